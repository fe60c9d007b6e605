/* sheet_names.cpp -- the sheet names a save writes.
 *
 * A page name the host holds need not be a sheet name other readers
 * accept: LibreOffice refuses "[", "]", "*", "?", ":", "/" and "\" (a
 * character outside the host's character set arrives as "?"), an empty
 * name and an apostrophe at either end, and takes two names that differ
 * only in letter case for the same sheet; it renames such a sheet, and
 * every reference to it breaks.  Before the tables are written, every
 * page gets the name it is written with: its own where that is valid and
 * unique, else with each such character replaced by "_" and, where it
 * would meet a name already given, "_2", "_3", ... added; a trace line
 * names each change.  Every reference to a page (formulas of all pages,
 * named ranges and expressions, their base cells) is written with the
 * same name, looked up here by the name the host gives it.
 *
 * A page named as LibreOffice names a table that holds the cached copy of
 * another file, "'URL'#Sheet", keeps its name (LibreOffice finds the
 * cached copy by it) and is written with its link (table:table-source).
 *
 * The names live from BeginSheetNames to EndSheetNames, one save at a
 * time; the table writers of a save only read them.
 */
#include <cstring>

#include "ods_tools.h"
#include "../xml/xml_tools.h"

namespace {

/* The name of one page as the save writes it. */
struct SheetName {
    const Page  *page;
    CONST_STRPTR host;      /* the page's name ("" for none) */
    STRPTR       written;   /* the name written in its place; NULL: the host's */
};

SheetName *names = nullptr;   /* one per page, in page order */
uint32 count = 0;

inline bool Forbidden(char c)
{
    return c == '[' || c == ']' || c == '*' || c == '?' || c == ':' || c == '/' || c == '\\';
}

/* The valid name nearest to name: each forbidden character, and an
 * apostrophe at either end, as "_"; "Sheet" for an empty name.  Into dst
 * (size bytes). */
void ValidForm(CONST_STRPTR name, STRPTR dst, uint32 size)
{
    if (name[0] == '\0') {
        IUtility->Strlcpy(dst, "Sheet", size);
        return;
    }
    IUtility->Strlcpy(dst, name, size);
    const uint32 len = IUtility->Strlen(dst);
    for (uint32 k = 0; k < len; k++)
        if (Forbidden(dst[k]) || (dst[k] == '\'' && (k == 0 || k + 1 == len)))
            dst[k] = '_';
}

/* TRUE when a page before the k-th (or, with all, any other page) is
 * written with a name equal to text ignoring case.  Pages after k count
 * with their own names, which they keep when those need no change. */
bool Taken(CONST_STRPTR text, uint32 k, const bool *keeps)
{
    for (uint32 i = 0; i < count; i++) {
        if (i == k)
            continue;
        CONST_STRPTR other = nullptr;
        if (i < k)
            other = names[i].written != nullptr ? names[i].written : names[i].host;
        else if (keeps[i])
            other = names[i].host;
        if (other != nullptr && IUtility->Stricmp(other, text) == 0)
            return true;
    }
    return false;
}

} // namespace

BOOL LinkedTableName(CONST_STRPTR name, STRPTR url, uint32 urlsize, STRPTR sheet, uint32 sheetsize)
{
    if (name == nullptr || name[0] != '\'' || urlsize == 0 || sheetsize == 0)
        return FALSE;
    /* the URL in apostrophes, an apostrophe of it doubled, then "#" */
    uint32 n = 0;
    CONST_STRPTR p = name + 1;
    for (;; p++) {
        if (*p == '\0')
            return FALSE;
        if (*p == '\'') {
            if (p[1] == '\'') {
                p++;
            } else {
                break;
            }
        }
        if (n + 1 >= urlsize)
            return FALSE;
        url[n++] = *p;
    }
    url[n] = '\0';
    if (n == 0 || p[1] != '#' || p[2] == '\0')
        return FALSE;
    IUtility->Strlcpy(sheet, p + 2, sheetsize);
    return IUtility->Strlen(p + 2) < sheetsize ? TRUE : FALSE;
}

BOOL BeginSheetNames(Mappe *mp)
{
    EndSheetNames();
    uint32 pages = 0;
    for (MinNode *n = mp->mp_Pages.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ)
        pages++;
    if (pages == 0)
        return TRUE;
    names = static_cast<SheetName *>(AllocRecord(pages * sizeof(SheetName)));
    auto *keeps = static_cast<bool *>(AllocRecord(pages * sizeof(bool)));
    if (names == nullptr || keeps == nullptr) {
        IExec->FreeVec(names);
        IExec->FreeVec(keeps);
        names = nullptr;
        return FALSE;
    }
    count = pages;

    /* the names that need no change, the first of names equal but for
     * letter case among them */
    char url[XML_BUFSIZE], sheet[XML_BUFSIZE], valid[XML_BUFSIZE];
    uint32 k = 0;
    for (MinNode *n = mp->mp_Pages.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ, k++) {
        const Page *page = reinterpret_cast<const Page *>(n);
        names[k].page = page;
        names[k].host = page->pg_Node.ln_Name != nullptr ? page->pg_Node.ln_Name : "";
        if (LinkedTableName(names[k].host, url, sizeof(url), sheet, sizeof(sheet))) {
            keeps[k] = true;
            continue;
        }
        ValidForm(names[k].host, valid, sizeof(valid));
        keeps[k] = std::strcmp(valid, names[k].host) == 0;
    }
    for (k = 0; k < count; k++)
        for (uint32 i = 0; i < k && keeps[k]; i++)
            if (keeps[i] && IUtility->Stricmp(names[i].host, names[k].host) == 0)
                keeps[k] = false;

    /* the others: the valid form, numbered until it meets no other */
    BOOL ok = TRUE;
    for (k = 0; k < count && ok; k++) {
        if (keeps[k])
            continue;
        ValidForm(names[k].host, valid, sizeof(valid));
        char candidate[XML_BUFSIZE + 16];
        IUtility->Strlcpy(candidate, valid, sizeof(candidate));
        for (uint32 number = 2; Taken(candidate, k, keeps); number++) {
            char digits[16];
            ULongToStr(number, digits);
            IUtility->Strlcpy(candidate, valid, sizeof(candidate));
            IUtility->Strlcat(candidate, "_", sizeof(candidate));
            IUtility->Strlcat(candidate, digits, sizeof(candidate));
        }
        const uint32 len = IUtility->Strlen(candidate);
        names[k].written = static_cast<STRPTR>(IExec->AllocVecTags(len + 1, TAG_DONE));
        if (names[k].written == nullptr) {
            ok = FALSE;
            break;
        }
        IUtility->Strlcpy(names[k].written, candidate, len + 1);
        IExec->DebugPrintF("Tabellenname    : <%s> geschrieben als <%s>\n", names[k].host, names[k].written);
    }
    IExec->FreeVec(keeps);
    if (!ok)
        EndSheetNames();
    return ok;
}

void EndSheetNames(void)
{
    for (uint32 k = 0; k < count; k++)
        IExec->FreeVec(names[k].written);
    IExec->FreeVec(names);
    names = nullptr;
    count = 0;
}

CONST_STRPTR PageNameToWrite(const Page *page)
{
    for (uint32 k = 0; k < count; k++)
        if (names[k].page == page)
            return names[k].written != nullptr ? names[k].written : names[k].host;
    return page->pg_Node.ln_Name != nullptr ? page->pg_Node.ln_Name : "";
}

CONST_STRPTR SheetNameToWrite(CONST_STRPTR name)
{
    if (count == 0 || name == nullptr)
        return name;
    /* the page the host finds by this name: the first of that name, else
     * the first of that name but for letter case */
    for (uint32 k = 0; k < count; k++)
        if (std::strcmp(names[k].host, name) == 0)
            return names[k].written != nullptr ? names[k].written : name;
    for (uint32 k = 0; k < count; k++)
        if (IUtility->Stricmp(names[k].host, name) == 0)
            return names[k].written != nullptr ? names[k].written : name;
    return name;
}

BOOL WriteTableSource(BPTR fpw, CONST_STRPTR name)
{
    char url[XML_BUFSIZE], sheet[XML_BUFSIZE];
    if (!LinkedTableName(name, url, sizeof(url), sheet, sizeof(sheet)))
        return TRUE;
    char xurl[XML_BUFSIZE], xsheet[XML_BUFSIZE];
    ConvertText(xurl, url, sizeof(xurl), 3);
    ConvertText(xsheet, sheet, sizeof(xsheet), 3);
    IExec->DebugPrintF("Tabellenquelle  : <%s> Tabelle <%s>\n", url, sheet);
    return WriteXMLMarker(fpw,
                          "table:table-source xlink:type=\"simple\" xlink:href=\"%s\" table:table-name=\"%s\" "
                          "table:mode=\"copy-results-only\"/",
                          xurl, xsheet);
}
