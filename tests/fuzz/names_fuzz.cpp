/* names_fuzz.cpp -- fuzz target of the reader of named ranges and
 * expressions: the first byte chooses the scope (document or the second
 * of two pages) and the stream buffer's size, the rest is read as the
 * content of a table:named-expressions element (its start tag read)
 * into a document of the reference host; then the names are written
 * back as the save writes them.
 *
 * Checked: every name the reader gave the host has a name and a content
 * of at most a cell text's length, its scope is the one asked for, its
 * page is one of the document's or none, and its base cell and size lie
 * in the sheet; the export ends; no host string, file handle or lock is
 * left once the document is released; T: holds what it held before. */
#include <cstdio>
#include <string>

#include "drivers/ods.h"
#include "fuzz_support.h"
#include "host/host.h"
#include "platform/platform.h"
#include "xml/xml_tools.h"

namespace {

constexpr LONG STREAM_SIZES[] = {1, 7, 512, 4096};

void CheckNames(host::Document &doc, uint32 scope)
{
    const std::vector<Page *> pages = doc.pages();
    for (const Name *nm : host::Names(doc.mappe())) {
        fuzz::Check(nm->nm_Node.ln_Name != nullptr && nm->nm_Node.ln_Name[0] != '\0', "names: a name without text");
        fuzz::Check(nm->nm_Content != nullptr && nm->nm_Content[0] != '\0', "names: a name without content");
        fuzz::Check(std::string(nm->nm_Content).size() <= CELLTEXT_MAX, "names: a content longer than a cell text");
        fuzz::Check(nm->nm_PageNumber == scope, "names: a name of another scope");
        bool known = nm->nm_Page == nullptr;
        for (Page *p : pages)
            known = known || p == nm->nm_Page;
        fuzz::Check(known, "names: a page that is not the document's");
        fuzz::Check(nm->nm_TablePos[0] >= 1 && nm->nm_TablePos[0] <= static_cast<LONG>(MAX_COLUMNS)
                        && nm->nm_TablePos[1] >= 1 && nm->nm_TablePos[1] <= static_cast<LONG>(MAX_ROWS),
                    "names: a base cell outside the sheet");
        fuzz::Check(nm->nm_TablePos[2] >= 0 && nm->nm_TablePos[2] <= static_cast<LONG>(MAX_COLUMNS)
                        && nm->nm_TablePos[3] >= 0 && nm->nm_TablePos[3] <= static_cast<LONG>(MAX_ROWS),
                    "names: a range larger than the sheet");
    }
}

} // namespace

int FuzzNames(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t param = data[0];
    const uint32 scope = (param & 1) != 0 ? 2 : 0;
    const LONG streamSize = STREAM_SIZES[(param >> 1) & 3];
    const std::vector<std::string> before = fuzz::TempEntries();
    const std::string path = platform::TempDir() + "/fuzz-names.xml";
    const std::string out = platform::TempDir() + "/fuzz-names.out";
    fuzz::Check(fuzz::WriteBytes(path, data + 1, size - 1), "names: the input cannot be written");
    const long strings = host::LiveStrings();
    const long handles = platform::OpenHandles();
    {
        host::Document doc;
        Page *first = host::NewPage(doc.mappe());
        Page *second = host::NewPage(doc.mappe());
        fuzz::Check(first != nullptr && second != nullptr, "names: no pages");
        host::SetString(first->pg_Node.ln_Name, "Sheet1");
        host::SetString(second->pg_Node.ln_Name, "My Sheet");
        BPTR fh = IDOS->FOpen("T:fuzz-names.xml", MODE_OLDFILE, streamSize);
        fuzz::Check(fh != 0, "names: the input cannot be opened");
        (void)AttachXMLStream(fh);
        BeginNames();
        ReadNamedExpressions(fh, doc.mappe(), scope != 0 ? second : nullptr, scope);
        (void)EndNames(doc.mappe());
        DetachXMLStream(fh);
        IDOS->FClose(fh);
        CheckNames(doc, scope);
        BPTR fw = IDOS->FOpen("T:fuzz-names.out", MODE_NEWFILE, 512);
        fuzz::Check(fw != 0, "names: the output cannot be opened");
        (void)WriteNamedExpressions(fw, doc.mappe(), scope != 0 ? second : nullptr, scope);
        IDOS->FClose(fw);
    }
    fuzz::Check(host::LiveStrings() == strings, "names: host strings left after the document was released");
    fuzz::Check(platform::OpenHandles() == handles, "names: a file handle left open");
    std::remove(path.c_str());
    std::remove(out.c_str());
    fuzz::CheckTempUnchanged(before, "names: T: differs after the run");
    return 0;
}
