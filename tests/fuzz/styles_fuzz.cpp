/* styles_fuzz.cpp -- fuzz target of the automatic-styles reader: arbitrary
 * bytes as the start of content.xml, read into the style lists, indexed,
 * and used as the load uses them (cells made with every cell format,
 * column widths from the column styles), then released.
 *
 * Input: byte 0 chooses the stream buffer size; the rest is the stream.
 * Checked: the reader fails only when memory runs out (never here), every
 * named record is found again by name through the index, every border
 * record belongs to a cell format, and nothing is left in T:.  Leaks of
 * records or names are caught by the leak checker of the sanitizer build. */
#include <cstring>
#include <string>

#include "convert/data_styles.h"
#include "convert/ods_tools.h"
#include "drivers/ods.h"
#include "fuzz_support.h"
#include "host/host.h"
#include "platform/platform.h"
#include "xml/xml_tools.h"

namespace {

constexpr LONG STREAM_SIZES[] = {STREAM_BUFSIZE, STREAM_BUFSIZE, 1, 7};
/* Cells and columns made from the styles read, at most. */
constexpr uint32 USES = 64;

/* TRUE when FindStyle finds, for every named node of the list, a node of
 * that name. */
bool FoundByName(List *list)
{
    for (Node *n = list->lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ) {
        if (n->ln_Name == nullptr)
            continue;
        Node *found = FindStyle(list, n->ln_Name);
        if (found == nullptr || std::strcmp(found->ln_Name, n->ln_Name) != 0)
            return false;
    }
    return true;
}

} // namespace

int FuzzStyles(const uint8_t *data, size_t size)
{
    fuzz::Input in{data, size};
    const LONG streamSize = STREAM_SIZES[in.Byte() & 3];

    const std::vector<std::string> before = fuzz::TempEntries();
    const std::string path = platform::TempDir() + "/fuzz-styles.xml";
    if (!fuzz::WriteBytes(path, in.data, in.size))
        return 0;
    BPTR fh = IDOS->FOpen("T:fuzz-styles.xml", MODE_OLDFILE, streamSize);
    fuzz::Check(fh != 0, "the stream cannot be opened");
    if (fh == 0)
        return 0;

    InitStyleLists();
    const BOOL read = ReadAutomaticStyles(fh);
    fuzz::Check(read == TRUE, "ReadAutomaticStyles failed with memory to spare");
    IndexStyleLists();
    fuzz::Check(FoundByName(&flist) && FoundByName(&borderlist) && FoundByName(&collist) &&
                    FoundByName(&rowlist),
                "FindStyle misses a record of the list");
    for (Node *b = borderlist.lh_Head; b->ln_Succ != nullptr; b = b->ln_Succ)
        fuzz::Check(b->ln_Name == nullptr || FindStyle(&flist, b->ln_Name) != nullptr,
                    "a border record without its cell format");

    {
        host::Document doc;
        Page *page = NewPage(doc.mappe());
        fuzz::Check(page != nullptr, "no page");
        uint32 col = 0;
        for (Node *n = flist.lh_Head; page != nullptr && n->ln_Succ != nullptr && col < USES; n = n->ln_Succ)
            (void)CreateKelCell(page, ++col, 1, *reinterpret_cast<CFNode *>(n), "1", TRUE, 0, CELL_NO_VALUE, nullptr);
        col = 0;
        for (Node *n = collist.lh_Head; page != nullptr && n->ln_Succ != nullptr && col < USES; n = n->ln_Succ) {
            CreateDefaultStyleData(col, "", n->ln_Name, 1);
            SetColumnFormat(++col, page);
        }
    }

    FreeAllStyleLists();
    ResetDataStyles();   /* the data styles and style links the reader noted */
    (void)TakeUntranslatedFormats();
    IDOS->FClose(fh);
    IDOS->Delete("T:fuzz-styles.xml");
    fuzz::CheckTempUnchanged(before, "styles: T: differs after the run");
    return 0;
}
