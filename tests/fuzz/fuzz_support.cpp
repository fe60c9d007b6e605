/* fuzz_support.cpp -- the shared part of the fuzz targets: the set-up of a
 * fuzz process, the binding of the module to the reference host, failure
 * reports, and the watch over T:. */
#include "fuzz_support.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "platform/platform.h"

namespace fuzz {

const Target TARGETS[8] = {
    {"scanner", FuzzScanner}, {"text", FuzzText},       {"formula", FuzzFormula},
    {"styles", FuzzStyles},   {"content", FuzzContent}, {"archive", FuzzArchive},
    {"names", FuzzNames},     {"formats", FuzzFormats},
};

namespace {

IOType io;
HostFunc table[HOST_FUNCTIONS];

/* The palette service: one pen for every colour, nothing remembered. */
colorPen *KeepNoPen(STRPTR, ULONG red, ULONG green, ULONG blue)
{
    static colorPen pen;
    pen.cp_Red = static_cast<UBYTE>(red);
    pen.cp_Green = static_cast<UBYTE>(green);
    pen.cp_Blue = static_cast<UBYTE>(blue);
    return &pen;
}

void AbortOnFailure(const char *what)
{
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

FailureHandler handler = AbortOnFailure;

} // namespace

void SetUpProcess()
{
    platform::Settings &s = platform::settings();
    s.tickMicros = 0;
    s.language = "english";
    s.codeset = "ISO-8859-1";
    s.debugSink.clear();
    platform::SetCurrentDirPath(ODS_SOURCE_DIR);
    Bind();
}

void Bind()
{
    std::memcpy(table, host::FunctionTable(), sizeof(table));
    table[7] = reinterpret_cast<HostFunc>(KeepNoPen);   /* AddPen */
    host::Interfaces ifs = host::DefaultInterfaces();
    ::InitModule(&io, table, nullptr, ifs.exec, ifs.dos, ifs.utility, ifs.locale, nullptr,
                 nullptr, nullptr, nullptr, 0);
}

IOType &Module()
{
    return io;
}

void SetFailureHandler(FailureHandler h)
{
    handler = h != nullptr ? h : AbortOnFailure;
}

void Check(bool ok, const char *what)
{
    if (!ok)
        handler(what);
}

namespace {

/* The names in a folder (sorted), without "." and "..", and without those
 * that begin with skip when it is given. */
std::vector<std::string> Entries(const std::string &folder, const char *skip)
{
    std::vector<std::string> names;
    DIR *d = opendir(folder.c_str());
    if (d == nullptr)
        return names;
    while (struct dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        if (skip != nullptr && std::strncmp(e->d_name, skip, std::strlen(skip)) == 0)
            continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::vector<std::string> TempEntries()
{
    return Entries(platform::TempDir(), nullptr);
}

std::vector<std::string> ParentEntries()
{
    const std::string &t = platform::TempDir();
    return Entries(t.substr(0, t.rfind('/')), "ods-");
}

void CheckTempUnchanged(const std::vector<std::string> &before, const char *what)
{
    Check(TempEntries() == before, what);
}

void LoadChecked(const std::string &posixPath)
{
    const long strings = host::LiveStrings();
    const int handles = platform::OpenHandles();
    const int locks = platform::OpenLocks();
    {
        host::Document doc;
        LONG rc = host::LoadFile(io, posixPath, doc);
        Check(rc == RETURN_OK || rc == RETURN_FAIL, "load: a result other than 0 or 20");
        for (Page *page : doc.pages()) {
            Check(page->pg_Node.ln_Name != nullptr, "load: a page without a name");
            for (MinNode *n = page->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
                const Cell *c = reinterpret_cast<const Cell *>(n);
                Check(c->c_Col >= 1 && c->c_Col <= host::MAX_COLUMNS && c->c_Row >= 1 &&
                          c->c_Row <= host::MAX_ROWS,
                      "load: a cell outside the sheet");
            }
        }
    }
    Check(host::LiveStrings() == strings, "load: host strings left after the document was released");
    Check(platform::OpenHandles() == handles, "load: a file handle left open");
    Check(platform::OpenLocks() == locks, "load: a lock left");
}

bool WriteBytes(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0)
        ok = false;
    return ok;
}

/* TRUE when every '&' of text starts one of the five entities (or, in an
 * attribute, a reference to a tab or line end), none of the characters
 * they stand for is there raw, and no forbidden control character is. */
bool WellFormed(const char *text, bool attribute)
{
    static constexpr CONST_STRPTR entities[] = {"&amp;", "&apos;", "&quot;", "&lt;", "&gt;"};
    static constexpr CONST_STRPTR references[] = {"&#9;", "&#10;", "&#13;"};
    for (const char *p = text; *p != '\0'; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (*p == '<' || *p == '>' || *p == '"' || *p == '\'')
            return false;
        if (c == '\t' || c == '\n' || c == '\r') {
            if (attribute)
                return false;
            continue;
        }
        if (c < 0x20)
            return false;
        if (*p != '&')
            continue;
        bool known = false;
        for (CONST_STRPTR e : entities)
            if (std::strncmp(p, e, std::strlen(e)) == 0)
                known = true;
        for (CONST_STRPTR r : references)
            if (attribute && std::strncmp(p, r, std::strlen(r)) == 0)
                known = true;
        if (!known)
            return false;
    }
    return true;
}

} // namespace fuzz
