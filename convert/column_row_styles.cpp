/* column_row_styles.cpp -- the column and row styles of a save: one
 * "co" style per distinct column width and one "ro" style per distinct row
 * height over all pages, the table:table-column elements and the
 * table:table-row start tags that name them, and ULongToStr, the decimal
 * writer of every style number and repeat count of the export.
 *
 * The style records are CFNodes in flist (ln_Type 1 columns, 2 rows; their
 * format word holds the length in thousandths of a millimetre, for a row
 * with ROWKEY_OPTIMAL when its height is left to the reader, written as
 * style:use-optimal-row-height="true"); they own their names and are
 * released with flist at the end of the save.
 */
#include "ods_tools.h"
#include "../xml/xml_tools.h"

namespace {

constexpr UBYTE COLUMN_STYLE = 1;   /* ln_Type and ln_Pri of a column style */
constexpr UBYTE ROW_STYLE    = 2;   /* ln_Type and ln_Pri of a row style */

/* The largest power of ten below 2^32: the first digit ULongToStr looks at. */
constexpr uint32 TOP_POWER = 1000000000u;
static_assert(NUMSTR_SIZE == 11, "ten digits of a 32-bit number and the NUL");
static_assert(STYLENAME_SIZE == 13, "\"ce\" + ten digits + NUL");

/* A page's entry of the size array, or NULL when the page has none. */
inline const tableSize *SizeEntry(const tableSize *sizes, uint32 index)
{
    return sizes != nullptr ? &sizes[index] : nullptr;
}

/* Makes a style record of the given kind for the length size, named prefix
 * and number.  NULL when the record or its name cannot be allocated (then
 * nothing is left allocated). */
CFNode *NewSizeStyle(CONST_STRPTR prefix, uint32 number, UBYTE kind, uint32 size)
{
    CFNode *node = static_cast<CFNode *>(AllocRecord(sizeof(CFNode)));
    if (node == nullptr)
        return nullptr;
    char sstr[STYLENAME_SIZE];
    IUtility->Strlcpy(sstr, prefix, STYLENAME_SIZE);
    ULongToStr(number, sstr + 2);
    node->node.ln_Name = AllocString(sstr);
    if (node->node.ln_Name == nullptr) {
        IExec->FreeVec(node);
        return nullptr;
    }
    node->node.ln_Type = kind;
    node->node.ln_Pri = static_cast<BYTE>(kind);
    node->format = size;
    return node;
}

/* The column style record for width, or NULL. */
CFNode *FindColumnStyle(uint32 width)
{
    for (Node *n = flist.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ) {
        CFNode *cf = reinterpret_cast<CFNode *>(n);
        if (n->ln_Type == COLUMN_STYLE && cf->format == width)
            return cf;
    }
    return nullptr;
}

inline Page *FirstPage(Mappe *mp)
{
    MinNode *n = mp->mp_Pages.mlh_Head;
    return n->mln_Succ != nullptr ? reinterpret_cast<Page *>(n) : nullptr;
}

inline Page *NextPage(Page *page)
{
    Node *n = page->pg_Node.ln_Succ;
    return n->ln_Succ != nullptr ? reinterpret_cast<Page *>(n) : nullptr;
}

} // namespace

/* Writes num in decimal without leading zeros: 0 gives "0", 305 "305",
 * 4294967295 "4294967295".  str needs NUMSTR_SIZE bytes. */
void ULongToStr(uint32 num, STRPTR str)
{
    uint32 n = 0;
    bool started = false;
    for (uint32 power = TOP_POWER; power >= 10; power /= 10) {
        uint32 digit = num / power;
        if (digit != 0 || started) {
            str[n++] = static_cast<char>('0' + digit);
            num -= digit * power;
            started = true;
        }
    }
    str[n++] = static_cast<char>('0' + num % 10);
    str[n] = '\0';
}

/* The length a style writes for a width or height: a length of ODF is
 * positive, so a size of 0 is written as the least one (0.001mm, which
 * reads back as 0 in the hundredths the import keeps). */
namespace {
inline uint32 Positive(uint32 length)
{
    return length != 0 ? length : 1;
}
} // namespace

/* Writes one "co" style per distinct column width of all pages to the
 * style stream fp and records it in flist, numbered from 1 in order of
 * first appearance.  FALSE when a record cannot be made or a write fails;
 * the records made so far stay in flist. */
BOOL WriteColumnFormats(BPTR fp, Mappe *mp)
{
    uint32 conr = 1;
    for (Page *page = FirstPage(mp); page != nullptr; page = NextPage(page)) {
        for (long i = 0; i < page->pg_Cols; i++) {
            const tableSize *ts = SizeEntry(page->pg_tfWidth, static_cast<uint32>(i));
            if (ts == nullptr)
                break;
            uint32 width = ts->ts_mm;
            if (FindColumnStyle(width) != nullptr)
                continue;
            CFNode *node = NewSizeStyle("co", conr++, COLUMN_STYLE, width);
            if (node == nullptr)
                return FALSE;
            LONG written = IDOS->FPrintf(fp,
                "<style:style style:name=\"%s\" style:family=\"table-column\">"
                "<style:table-column-properties style:column-width=\"%ld.%03ldmm\" "
                "fo:break-before=\"auto\"/></style:style>",
                node->node.ln_Name, static_cast<long>(Positive(width) / 1000),
                static_cast<long>(Positive(width) % 1000));
            IExec->Enqueue(&flist, &node->node);
            if (written < 0)
                return FALSE;
        }
    }
    return TRUE;
}

/* The same for the row heights: one "ro" style per distinct height and
 * optimal flag (RowHeightKey). */
BOOL WriteRowFormats(BPTR fp, Mappe *mp)
{
    uint32 conr = 1;
    for (Page *page = FirstPage(mp); page != nullptr; page = NextPage(page)) {
        for (long i = 0; i < page->pg_Rows; i++) {
            const tableSize *ts = SizeEntry(page->pg_tfHeight, static_cast<uint32>(i));
            if (ts == nullptr)
                break;
            const uint32 height = RowHeightKey(*ts);
            bool found = false;
            for (Node *n = flist.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ) {
                CFNode *cf = reinterpret_cast<CFNode *>(n);
                IExec->DebugPrintF("WriteRowFormats 1: type=%d format=%d\n",
                                   static_cast<int>(n->ln_Type), static_cast<int>(cf->format));
                if (n->ln_Type == ROW_STYLE && cf->format == height) {
                    found = true;
                    break;
                }
            }
            if (found)
                continue;
            CFNode *node = NewSizeStyle("ro", conr++, ROW_STYLE, height);
            if (node == nullptr)
                return FALSE;
            IExec->DebugPrintF("WriteRowFormats 2: type=%d format=%d style=%s\n",
                               static_cast<int>(ROW_STYLE), static_cast<int>(height),
                               node->node.ln_Name);
            const uint32 mmv = height & ~ROWKEY_OPTIMAL;
            LONG written = IDOS->FPrintf(fp,
                "<style:style style:name=\"%s\" style:family=\"table-row\">"
                "<style:table-row-properties fo:break-before=\"auto\" "
                "style:use-optimal-row-height=\"%s\" style:row-height=\"%ld.%03ldmm\"/>"
                "</style:style>",
                node->node.ln_Name, (height & ROWKEY_OPTIMAL) != 0 ? "true" : "false",
                static_cast<long>(Positive(mmv) / 1000), static_cast<long>(Positive(mmv) % 1000));
            IExec->Enqueue(&flist, &node->node);
            ForgetRowStyles();
            if (written < 0)
                return FALSE;
        }
    }
    return TRUE;
}

/* Writes one table:table-column element per column of page to the cell
 * stream, each naming the style of its width.  A column whose width has no
 * style gets no element; a table left without any gets one plain column
 * element, since a table of ODF has at least one.  FALSE as soon as a
 * write fails. */
BOOL WriteColumnFormat(BPTR fpc, Page *page)
{
    long written = 0;
    for (long i = 0; i < page->pg_Cols; i++) {
        const tableSize *ts = SizeEntry(page->pg_tfWidth, static_cast<uint32>(i));
        if (ts == nullptr)
            break;
        uint32 width = ts->ts_mm;
        for (Node *n = flist.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ) {
            CFNode *cf = reinterpret_cast<CFNode *>(n);
            IExec->DebugPrintF("WriteColFormat: Col=%d format=%d type=%d width=%d\n",
                               static_cast<int>(i), static_cast<int>(cf->format),
                               static_cast<int>(n->ln_Type), static_cast<int>(width));
            if (n->ln_Type == COLUMN_STYLE && cf->format == width) {
                if (!WriteXMLMarker(fpc, "table:table-column table:style-name=\"%s\" "
                                         "table:default-cell-style-name=\"Default\"/",
                                    n->ln_Name))
                    return FALSE;
                written++;
                break;
            }
        }
    }
    if (written == 0)
        return WriteXMLMarker(fpc, "table:table-column table:default-cell-style-name=\"Default\"/");
    return TRUE;
}

/* Opens a table:table-row for the 1-based row and the n rows it stands for
 * (table:number-rows-repeated when n is above 1), naming the style of the
 * row's height.  A row beyond pg_Rows, or one whose height has no style,
 * is opened without a style name, so that the row is always written.
 * TRUE when the tag was written. */
namespace {

/* The row styles while a page is written in pieces: the pieces look row
 * styles up while the loading task adds the page's cell styles to flist,
 * so they read this copy, made before, instead of walking the list.  A
 * cell style never matches a row's height, so the copy finds what the
 * walk would: the first row style of that height. */
struct RowStyle {
    uint32 height;
    CONST_STRPTR name;
};
RowStyle *frozenRows = nullptr;
uint32 frozenCount = 0;
bool frozen = false;

} // namespace

BOOL FreezeRowStyles(void)
{
    uint32 count = 0;
    for (Node *node = flist.lh_Head; node->ln_Succ != nullptr; node = node->ln_Succ)
        if (node->ln_Type == ROW_STYLE)
            count++;
    frozenRows = nullptr;
    if (count > 0) {
        frozenRows = static_cast<RowStyle *>(AllocRecord(count * sizeof(RowStyle)));
        if (frozenRows == nullptr)
            return FALSE;
    }
    frozenCount = 0;
    for (Node *node = flist.lh_Head; node->ln_Succ != nullptr; node = node->ln_Succ)
        if (node->ln_Type == ROW_STYLE)
            frozenRows[frozenCount++] = RowStyle{reinterpret_cast<CFNode *>(node)->format, node->ln_Name};
    frozen = true;
    return TRUE;
}

void ThawRowStyles(void)
{
    IExec->FreeVec(frozenRows);
    frozenRows = nullptr;
    frozenCount = 0;
    frozen = false;
}

BOOL WriteRowFormat(BPTR fpc, Page *page, uint32 row, uint32 n)
{
    CONST_STRPTR name = nullptr;
    const tableSize *ts = nullptr;
    if (row >= 1 && static_cast<long>(row) <= page->pg_Rows)
        ts = SizeEntry(page->pg_tfHeight, row - 1);
    BOOL known = FALSE;
    const uint32 key = ts != nullptr ? RowHeightKey(*ts) : 0;
    if (ts != nullptr)
        name = RowStyleMemo(key, &known);
    if (ts != nullptr && !known && frozen) {
        for (uint32 i = 0; i < frozenCount; i++)
            if (frozenRows[i].height == key) {
                name = frozenRows[i].name;
                break;
            }
        NoteRowStyle(key, name);
    } else if (ts != nullptr && !known) {
        const uint32 height = key;
        for (Node *node = flist.lh_Head; node->ln_Succ != nullptr; node = node->ln_Succ) {
            CFNode *cf = reinterpret_cast<CFNode *>(node);
            IExec->DebugPrintF("WriteRowFormat: row=%d format=%d type=%d height=%d n=%d\n",
                               static_cast<int>(row), static_cast<int>(cf->format),
                               static_cast<int>(node->ln_Type), static_cast<int>(height),
                               static_cast<int>(n));
            if (node->ln_Type == ROW_STYLE && cf->format == height) {
                name = node->ln_Name;
                break;
            }
        }
        NoteRowStyle(height, name);
    }
    if (name == nullptr) {
        if (n == 1)
            return WriteXMLMarker(fpc, "table:table-row");
        return WriteXMLMarker(fpc, "table:table-row table:number-rows-repeated=\"%ld\"",
                              static_cast<long>(n));
    }
    if (n == 1)
        return WriteXMLMarker(fpc, "table:table-row table:style-name=\"%s\"", name);
    return WriteXMLMarker(fpc, "table:table-row table:style-name=\"%s\" table:number-rows-repeated=\"%ld\"",
                          name, static_cast<long>(n));
}
