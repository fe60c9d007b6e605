/* named_ranges.cpp -- the named ranges and expressions of a document:
 * table:named-expressions of the spreadsheet (document scope) and of a
 * table (table scope) read into the host's names through AddName, and the
 * document's mp_Names written back as such elements.
 *
 * A name's content is kept in the host's formula syntax without its "=":
 * a named range as the reference it names ("@Prices@$A$2:@Prices@$A$9"),
 * an expression as its formula ("@Rates@$B$2*2", "0.19").  Relative
 * references count from the base cell, in the file and in the host alike,
 * so they are taken as they stand.  A name the host cannot take (no name,
 * no address or expression, an address that is no reference of the
 * host's syntax, an expression longer than a cell text, a second name of
 * the same text in the same scope, a refusal of AddName) is left out with
 * a trace line and counted for the load's report.
 */
#include <cstring>

#include "ods.h"
#include "../convert/ods_tools.h"
#include "../xml/xml_tools.h"

namespace {

/* ---- the names seen in this load: one entry per scope and name -------- */

/* Names compare without regard to letter case, as LibreOffice compares
 * them; the set is hashed, so that a file of tens of thousands of names
 * costs no quadratic search. */
struct SeenName {
    SeenName *next;
    uint32    scope;
    char      text[1];   /* the upper-cased name, as long as it is */
};

constexpr uint32 SEEN_BUCKETS = 16384;
SeenName **seen = nullptr;

/* A name whose base cell names a sheet that was not read yet (names may
 * stand before the tables): its page is looked up at the load's end. */
struct PendingPage {
    PendingPage *next;
    Name        *name;
    char         sheet[1];
};

PendingPage *pending = nullptr;

uint32 HashName(CONST_STRPTR upper, uint32 scope)
{
    uint32 h = 2166136261u ^ scope;
    for (; *upper != '\0'; upper++)
        h = (h ^ static_cast<uint8>(*upper)) * 16777619u;
    return h % SEEN_BUCKETS;
}

/* TRUE when the name is new in its scope, and then remembers it; also
 * TRUE when no memory can be had for the set (the host is asked then). */
bool FirstOfItsScope(CONST_STRPTR name, uint32 scope)
{
    if (seen == nullptr) {
        seen = static_cast<SeenName **>(
            IExec->AllocVecTags(SEEN_BUCKETS * sizeof(SeenName *), AVT_ClearWithValue, 0, TAG_DONE));
        if (seen == nullptr)
            return true;
    }
    const uint32 len = IUtility->Strlen(name);
    auto *entry = static_cast<SeenName *>(IExec->AllocVecTags(sizeof(SeenName) + len, TAG_DONE));
    if (entry == nullptr)
        return true;
    for (uint32 i = 0; i < len; i++)
        entry->text[i] = static_cast<char>(IUtility->ToUpper(static_cast<uint8>(name[i])));
    entry->text[len] = '\0';
    entry->scope = scope;
    const uint32 h = HashName(entry->text, scope);
    for (SeenName *s = seen[h]; s != nullptr; s = s->next)
        if (s->scope == scope && std::strcmp(s->text, entry->text) == 0) {
            IExec->FreeVec(entry);
            return false;
        }
    entry->next = seen[h];
    seen[h] = entry;
    return true;
}

void ForgetSeenNames(void)
{
    if (seen == nullptr)
        return;
    for (uint32 i = 0; i < SEEN_BUCKETS; i++)
        for (SeenName *s = seen[i]; s != nullptr;) {
            SeenName *next = s->next;
            IExec->FreeVec(s);
            s = next;
        }
    IExec->FreeVec(seen);
    seen = nullptr;
}

/* The page of mp whose name is sheet (a host string), or NULL. */
Page *PageNamed(Mappe *mp, CONST_STRPTR sheet)
{
    if (sheet[0] == '\0' || mp->mp_Pages.mlh_Head == nullptr)
        return nullptr;
    for (MinNode *n = mp->mp_Pages.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
        Page *page = reinterpret_cast<Page *>(n);
        if (page->pg_Node.ln_Name != nullptr && std::strcmp(page->pg_Node.ln_Name, sheet) == 0)
            return page;
    }
    return nullptr;
}

void RememberPending(Name *name, CONST_STRPTR sheet)
{
    const uint32 len = IUtility->Strlen(sheet);
    auto *p = static_cast<PendingPage *>(IExec->AllocVecTags(sizeof(PendingPage) + len, TAG_DONE));
    if (p == nullptr)
        return;
    IUtility->Strlcpy(p->sheet, sheet, len + 1);
    p->name = name;
    p->next = pending;
    pending = p;
}

/* One attribute of a tag into a buffer taken for it (the attribute may be
 * as long as the tag); NULL when none can be had.  *present tells whether
 * the tag holds it. */
STRPTR TakeAttribute(CONST_STRPTR attr, const TagText &tag, bool *present)
{
    auto *value = static_cast<STRPTR>(IExec->AllocVecTags(tag.len + 1, TAG_DONE));
    if (value == nullptr)
        return nullptr;
    BOOL cut = FALSE;
    GetTagParameter(attr, IUtility->Strlen(attr), tag.text, tag.len, tag.len + 1, value, &cut);
    *present = value[0] != '\0';
    return value;
}

uint64 notLoaded = 0;

void Refuse(CONST_STRPTR name, CONST_STRPTR why)
{
    IExec->DebugPrintF("Name nicht geladen: <%s> %s\n", name, why);
    notLoaded++;
}

/* Takes one table:named-range (range TRUE) or table:named-expression
 * whose whole start tag is text into mp.  page: the table of a name of
 * table scope (NULL for document scope), pagenr its number from 1. */
void LoadName(CONST_STRPTR text, bool range, Mappe *mp, Page *page, uint32 pagenr)
{
    const TagText tag = MeasureTag(text);
    char xname[XML_BUFSIZE];
    char name[XML_BUFSIZE];
    BOOL cut = FALSE;
    GetTagParameter("table:name", 10, tag.text, tag.len, XML_BUFSIZE, xname, &cut);
    if (cut || xname[0] == '\0') {
        Refuse(xname, cut ? "name too long" : "no name");
        return;
    }
    ConvertText(xname, name, XML_BUFSIZE, 2);

    /* the base cell: relative references count from it */
    char xbase[XML_BUFSIZE];
    char hostbase[XML_BUFSIZE];
    char basesheet[XML_BUFSIZE];
    LONG basepos[4] = {1, 1, 1, 1};
    cut = FALSE;
    GetTagParameter("table:base-cell-address", 23, tag.text, tag.len, XML_BUFSIZE, xbase, &cut);
    basesheet[0] = '\0';
    bool hasBase = false;
    if (xbase[0] != '\0' && !cut) {
        hasBase = ImportRangeAddress(xbase, hostbase, XML_BUFSIZE, basesheet, XML_BUFSIZE, basepos) != FALSE;
        if (!hasBase)
            IExec->DebugPrintF("Name Basiszelle : <%s> <%s> not read, A1 taken\n", name, xbase);
    }
    if (!hasBase) {
        basepos[0] = 1;
        basepos[1] = 1;
    }

    bool present = false;
    STRPTR value = TakeAttribute(range ? "table:cell-range-address" : "table:expression", tag, &present);
    if (value == nullptr) {
        Refuse(name, "no memory");
        return;
    }
    if (!present) {
        IExec->FreeVec(value);
        Refuse(name, range ? "no address" : "no expression");
        return;
    }
    auto *content = static_cast<STRPTR>(IExec->AllocVecTags(CELLTEXT_SIZE, TAG_DONE));
    if (content == nullptr) {
        IExec->FreeVec(value);
        Refuse(name, "no memory");
        return;
    }
    LONG rangepos[4] = {0, 0, 0, 0};
    char rangesheet[XML_BUFSIZE];
    rangesheet[0] = '\0';
    CONST_STRPTR body = content;
    bool ok;
    if (range) {
        ok = ImportRangeAddress(value, content, CELLTEXT_SIZE, rangesheet, XML_BUFSIZE, rangepos) != FALSE;
        if (!ok)
            IExec->DebugPrintF("Name Bereich    : <%s> <%s> is no reference\n", name, value);
    } else {
        ok = ConvertFormula(value, content, CELLTEXT_SIZE, 2) != FALSE;
        if (!ok)
            IExec->DebugPrintF("Name Ausdruck   : <%s> longer than %ld characters\n", name,
                               static_cast<long>(CELLTEXT_MAX));
        if (body[0] == '=')
            body++;
        if (ok && body[0] == '\0') {
            IExec->DebugPrintF("Name Ausdruck   : <%s> empty\n", name);
            ok = false;
        }
    }
    IExec->FreeVec(value);
    if (!ok) {
        IExec->FreeVec(content);
        Refuse(name, range ? "address not read" : "expression not read");
        return;
    }
    if (!FirstOfItsScope(name, pagenr)) {
        IExec->FreeVec(content);
        Refuse(name, "defined twice in its scope");
        return;
    }
    /* the page of a table's name is its table; else that of its base cell
     * (or, without one, of the range it names) */
    CONST_STRPTR sheet = hasBase ? basesheet : rangesheet;
    Page *target = page != nullptr ? page : PageNamed(mp, sheet);
    Name *nm = AddName(mp, name, const_cast<STRPTR>(body), target);
    IExec->FreeVec(content);
    if (nm == nullptr) {
        Refuse(name, "refused by the host");
        return;
    }
    nm->nm_PageNumber = pagenr;
    nm->nm_TablePos[0] = basepos[0];
    nm->nm_TablePos[1] = basepos[1];
    nm->nm_TablePos[2] = range ? rangepos[2] : 0;
    nm->nm_TablePos[3] = range ? rangepos[3] : 0;
    if (target == nullptr && sheet[0] != '\0')
        RememberPending(nm, sheet);
    IExec->DebugPrintF("Name            : <%s> = <%s> scope %ld\n", name, nm->nm_Content,
                       static_cast<long>(pagenr));
}

} // namespace

void BeginNames(void)
{
    ForgetSeenNames();
    notLoaded = 0;
}

uint64 EndNames(Mappe *mp)
{
    while (pending != nullptr) {
        PendingPage *p = pending;
        pending = p->next;
        p->name->nm_Page = PageNamed(mp, p->sheet);
        if (p->name->nm_Page == nullptr)
            IExec->DebugPrintF("Name Tabelle    : <%s> sheet <%s> not in the document\n",
                               p->name->nm_Node.ln_Name, p->sheet);
        IExec->FreeVec(p);
    }
    ForgetSeenNames();
    const uint64 n = notLoaded;
    notLoaded = 0;
    return n;
}

void ReadNamedExpressions(BPTR fpr, Mappe *mp, Page *page, uint32 pagenr)
{
    char buffer[XML_BUFSIZE];
    for (;;) {
        BOOL t = FALSE, closed = FALSE;
        const int64 pos = IDOS->GetFilePosition(fpr);
        if (!FindXMLSection(fpr, "", XML_BUFSIZE, buffer, &t, &closed))
            return;
        if (TagNameIs(buffer, "/table:named-expressions"))
            return;
        if (TagNameIs(buffer, "table:table") || TagNameIs(buffer, "/table:table")
            || TagNameIs(buffer, "/office:spreadsheet")) {
            /* the element was never closed: what follows is read as usual */
            IDOS->ChangeFilePosition(fpr, pos, OFFSET_BEGINNING);
            return;
        }
        const bool range = TagNameIs(buffer, "table:named-range") != FALSE;
        if (!range && !TagNameIs(buffer, "table:named-expression"))
            continue;
        STRPTR text = buffer;
        if (t) {
            /* a long expression: the tag again, whole */
            auto *whole = static_cast<STRPTR>(IExec->AllocVecTags(CELLTAG_SIZE, TAG_DONE));
            BOOL c = FALSE;
            t = FALSE;
            if (whole != nullptr && IDOS->ChangeFilePosition(fpr, pos, OFFSET_BEGINNING) != DOSFALSE
                && FindXMLSection(fpr, "", CELLTAG_SIZE, whole, &t, &c)) {
                text = whole;
            } else {
                IExec->FreeVec(whole);
                t = TRUE;
            }
        }
        if (t) {
            IExec->DebugPrintF("Name            : tag longer than %ld bytes\n", static_cast<long>(CELLTAG_SIZE));
            notLoaded++;
        } else {
            LoadName(text, range, mp, page, pagenr);
        }
        if (text != buffer)
            IExec->FreeVec(text);
        /* the end tag of one that is not self-closed is passed over as any
         * other tag: searching for it could read past the element's end
         * where it is missing */
    }
}

/* ---- export ---------------------------------------------------------------- */

namespace {

/* TRUE when the host name may stand as table:name of a named range or
 * expression in LibreOffice: letters, digits, "_" and ".", starting with a
 * letter or "_", and no cell name ("A1", "TAX2019"). */
bool ValidOdsName(CONST_STRPTR name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    for (uint32 i = 0; name[i] != '\0'; i++) {
        const uint32 cp = ucsmap[static_cast<uint8>(name[i])];
        const bool letter = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || cp == '_'
            || cp == 0xAA || cp == 0xB5 || cp == 0xBA || (cp >= 0xC0 && cp != 0xD7 && cp != 0xF7);
        const bool digit = cp >= '0' && cp <= '9';
        if (!letter && !(i > 0 && (digit || cp == '.')))
            return false;
    }
    /* a cell name: one to three letters naming a column, then a row */
    uint32 i = 0, col = 0;
    while (i < 3 && IUtility->ToUpper(static_cast<uint8>(name[i])) >= 'A'
           && IUtility->ToUpper(static_cast<uint8>(name[i])) <= 'Z') {
        col = col * 26 + (IUtility->ToUpper(static_cast<uint8>(name[i])) - 'A' + 1);
        i++;
    }
    if (i == 0 || col > MAX_COLUMNS || name[i] < '1' || name[i] > '9')
        return true;
    uint32 row = 0;
    for (; name[i] >= '0' && name[i] <= '9'; i++)
        if ((row = row * 10 + static_cast<uint32>(name[i] - '0')) > MAX_ROWS)
            return true;
    return name[i] != '\0';
}

/* The host reference of a cell: "@Sheet@$B$3" into out (size bytes). */
void HostCell(CONST_STRPTR sheet, LONG col, LONG row, STRPTR out, uint32 size)
{
    char letters[4];
    int n = 0;
    for (ULONG c = static_cast<ULONG>(col); c > 0 && n < 3; c = (c - 1) / 26)
        letters[n++] = static_cast<char>('A' + (c - 1) % 26);
    char col_text[5];
    int k = 0;
    while (n > 0)
        col_text[k++] = letters[--n];
    col_text[k] = '\0';
    char num[NUMSTR_SIZE];
    ULongToStr(static_cast<ULONG>(row), num);
    IUtility->Strlcpy(out, "@", size);
    IUtility->Strlcat(out, sheet, size);
    IUtility->Strlcat(out, "@$", size);
    IUtility->Strlcat(out, col_text, size);
    IUtility->Strlcat(out, "$", size);
    IUtility->Strlcat(out, num, size);
}

BOOL WriteName(BPTR fpw, Name *nm, Page *scopePage)
{
    CONST_STRPTR name = nm->nm_Node.ln_Name;
    if (!ValidOdsName(name)) {
        IExec->DebugPrintF("Name nicht geschrieben: <%s> is no valid name\n", name != nullptr ? name : "");
        return TRUE;
    }
    CONST_STRPTR content = nm->nm_Content != nullptr ? nm->nm_Content : "";
    if (content[0] == '=')
        content++;
    Page *basePage = nm->nm_Page != nullptr ? nm->nm_Page : scopePage;
    CONST_STRPTR basesheet = basePage != nullptr && basePage->pg_Node.ln_Name != nullptr
        ? basePage->pg_Node.ln_Name : nullptr;

    char xname[XML_BUFSIZE];
    char local[XML_BUFSIZE];
    IUtility->Strlcpy(local, name, XML_BUFSIZE);
    ConvertText(xname, local, XML_BUFSIZE, 3);

    /* the base cell, always absolute, as LibreOffice writes it */
    char xbase[4 * XML_BUFSIZE];
    xbase[0] = '\0';
    if (basesheet != nullptr && nm->nm_TablePos[0] >= 1 && nm->nm_TablePos[0] <= static_cast<LONG>(MAX_COLUMNS)
        && nm->nm_TablePos[1] >= 1 && nm->nm_TablePos[1] <= static_cast<LONG>(MAX_ROWS)) {
        char hostbase[2 * XML_BUFSIZE];
        HostCell(basesheet, nm->nm_TablePos[0], nm->nm_TablePos[1], hostbase, sizeof(hostbase));
        if (!ExportRangeAddress(hostbase, nullptr, xbase, sizeof(xbase)))
            xbase[0] = '\0';
    }
    char baseattr[4 * XML_BUFSIZE + 40];
    baseattr[0] = '\0';
    if (xbase[0] != '\0') {
        IUtility->Strlcpy(baseattr, " table:base-cell-address=\"", sizeof(baseattr));
        IUtility->Strlcat(baseattr, xbase, sizeof(baseattr));
        IUtility->Strlcat(baseattr, "\"", sizeof(baseattr));
    }

    char xaddr[4 * XML_BUFSIZE];
    if (ExportRangeAddress(content, basesheet, xaddr, sizeof(xaddr)))
        return WriteXMLMarker(fpw, "table:named-range table:name=\"%s\"%s table:cell-range-address=\"%s\"/",
                              xname, baseattr, xaddr);

    /* an expression: the formula export of "=content" */
    const uint32 clen = IUtility->Strlen(content);
    auto *formula = static_cast<STRPTR>(IExec->AllocVecTags(clen + 2, TAG_DONE));
    if (formula == nullptr)
        return FALSE;
    formula[0] = '=';
    IUtility->Strlcpy(formula + 1, content, clen + 1);
    const uint32 size = FormulaExportSize(formula);
    auto *xexpr = static_cast<STRPTR>(IExec->AllocVecTags(size, TAG_DONE));
    if (xexpr == nullptr) {
        IExec->FreeVec(formula);
        return FALSE;
    }
    BOOL ok = TRUE;
    if (!ConvertFormula(xexpr, formula, size, 1))
        IExec->DebugPrintF("Name nicht geschrieben: <%s> expression not converted\n", name);
    else
        ok = WriteXMLMarker(fpw, "table:named-expression table:name=\"%s\"%s table:expression=\"%s\"/", xname,
                            baseattr, xexpr);
    IExec->FreeVec(xexpr);
    IExec->FreeVec(formula);
    return ok;
}

} // namespace

BOOL WriteNamedExpressions(BPTR fpw, Mappe *mp, Page *page, uint32 pagenr)
{
    if (mp->mp_Names.mlh_Head == nullptr)
        return TRUE;
    bool open = false;
    for (MinNode *n = mp->mp_Names.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
        auto *nm = reinterpret_cast<Name *>(n);
        if (nm->nm_PageNumber != pagenr)
            continue;
        if (!open) {
            if (!WriteXMLMarker(fpw, "table:named-expressions"))
                return FALSE;
            open = true;
        }
        if (!WriteName(fpw, nm, page))
            return FALSE;
    }
    return open ? WriteXMLMarker(fpw, "/table:named-expressions") : TRUE;
}
