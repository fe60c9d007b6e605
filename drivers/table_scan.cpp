/* table_scan.cpp -- the structure of one table of content.xml: its column
 * elements (default cell styles and column styles into cslist), a pre-scan
 * of its rows that finds the last column in use per row (ncolcache), the
 * last row in use and the real column count, the row elements with their
 * heights.
 *
 * Owns ncolcache and the state of the row element read last.  Every count
 * read from the file is limited to the host's sheet size (ods_limits.h), so
 * that no repeat count, however large, makes work beyond that size.
 */
#include <cstring>

#include "ods.h"
#include "../convert/ods_tools.h"
#include "../xml/stream_reader.h"
#include "../xml/xml_tools.h"

uint16 ncolcache[NCOLCACHE_SIZE];

namespace {

/* The row element read last by ProcessRowDatas (page NULL), kept for the
 * second call for the same element (page given) and for SkipRowEnd.  Each
 * task has its own: the pre-scan of a table may read its rows beside the
 * cell pass (row_scan.cpp). */
constexpr uint32 ROWSTYLE_KEEP = 8;              /* a row style name keeps 8 characters */
thread_local char   sname[ROWSTYLE_KEEP + 1];    /* the row's style name */
thread_local uint32 srow;                        /* rows before the element */
thread_local uint32 n;                           /* rows the element covers */
thread_local BOOL   rowclosed;                   /* the element was self-closed (or missing) */

/* TRUE when text begins with prefix (tag names compare case-sensitively). */
bool StartsWith(CONST_STRPTR text, CONST_STRPTR prefix)
{
    while (*prefix != '\0')
        if (*text++ != *prefix++)
            return false;
    return true;
}

/* Passes a column element's end tag when it is not self-closed. */
void SkipColumnContent(BPTR fpr, BOOL closed)
{
    if (closed)
        return;
    (void)SkipXMLSection(fpr, "/table:table-column");
}

/* TRUE when the cell whose tag has attrs counts as in use: it has a
 * value type or a formula, or its style (its own, else its column's default)
 * has a background colour or borders.  column is counted from 0.  (A cell
 * without any of these is in use too when its content holds a text; the
 * caller looks at that.) */
bool CellInUse(const CellAttributes &attrs, uint32 column)
{
    if (CellTagHoldsValue(attrs))
        return true;
    char value[XML_BUFSIZE];
    CopyTagValue(attrs.stylename, value, sizeof(value));
    if (value[0] == '\0' && !GetColumnStandardStyle(column, value))
        return false;
    if (value[0] == '\0')
        return false;
    auto *format = reinterpret_cast<CFNode *>(FindStyle(&flist, value));
    if (format != nullptr && format->bc)
        return true;
    return FindStyle(&borderlist, value) != nullptr;
}

/* TRUE when the content of a cell that is not self-closed holds a text
 * (a cell without a value type is a text cell then) or a comment (which
 * makes the cell); of each only its first character is kept. */
bool ContentHoldsText(BPTR fpr)
{
    char first[2];
    char note[2];
    (void)GetXMLTextNote(fpr, first, sizeof(first), note, sizeof(note), nullptr);
    return first[0] != '\0' || note[0] != '\0';
}

/* The column the cell covers up to (from 1, at most MAX_COLUMNS) when it
 * is in use, 0 when not: pos is the columns of the row before the cell,
 * width those it covers. */
uint32 UsedUpTo(bool used, uint32 pos, uint32 width)
{
    if (!used)
        return 0;
    const uint32 end = pos + width;
    return end < MAX_COLUMNS ? end : MAX_COLUMNS;
}

/* Whether the cell of kind with attrs counts as in use by its tag alone
 * (column counted from 0): a covered cell is in use only through content
 * a merge hid, never through its style. */
bool TagInUse(int kind, const CellAttributes &attrs, uint32 column)
{
    return kind == CELL_TAG ? CellInUse(attrs, column) : CellTagHoldsValue(attrs) != FALSE;
}

/* The width of a cell by its attributes: its number-columns-repeated. */
uint32 CellWidth(const CellAttributes &attrs)
{
    char value[XML_BUFSIZE];
    CopyTagValue(attrs.repeated, value, sizeof(value));
    return value[0] != '\0' ? RepeatCount(value, MAX_COLUMNS, FALSE) : 1;
}

/* Reads the next cell of the row through the scanner's calls, whatever
 * its tag: *pos advances by its width, *rowmax takes the column it covers
 * up to when it is in use.  FALSE when the row ends here (nothing of the
 * next element consumed). */
bool ScanCell(BPTR fpr, uint32 *pos, uint32 *rowmax)
{
    char buffer[XML_BUFSIZE];
    BOOL closed = FALSE, cut = FALSE;
    STRPTR text = buffer;
    const int kind = ReadWholeCellTag(fpr, buffer, &closed, &text, &cut);
    if (kind != CELL_TAG && kind != CELL_COVERED)
        return false;
    CellAttributes attrs;
    ReadCellAttributes(MeasureTag(text), &attrs);
    const uint32 width = CellWidth(attrs);
    bool used = TagInUse(kind, attrs, *pos);
    if (text != buffer)
        IExec->FreeVec(text);
    if (!used && !closed)
        used = ContentHoldsText(fpr);
    if (!closed)
        (void)SkipXMLSection(fpr, kind == CELL_TAG ? "/table:table-cell" : "/table:covered-table-cell");
    const uint32 last = UsedUpTo(used, *pos, width);
    *pos += width;
    if (last > *rowmax)
        *rowmax = last;
    return true;
}

/* Passes the next tag that begins with name (len characters) in the
 * reader, up to and including its '>', as SkipXMLSection does. */
void SkipInReader(StreamReader *r, CONST_STRPTR name, uint32 len)
{
    while (ReaderSkipPast(r, '<'))
        if (ReaderMatchName(r, name, len)) {
            (void)ReaderSkipPast(r, '>');
            return;
        }
}

/* Scans the cells of the row just read and returns the column number
 * (from 1) of its last cell in use, 0 when none is.  Stops at the row's
 * end, so that a row shorter than the table never reaches into the next.
 * A cell whose start tag stands whole in the stream's window is read
 * there, in one scanner call for the row; one whose tag does not (a tag
 * across the window's end, a long formula) goes through ScanCell, and so
 * does the content of a cell that only its text can put in use. */
uint32 ScanRowCells(BPTR fpr)
{
    static constexpr char CELL_END[] = "/table:table-cell";
    static constexpr char COVERED_END[] = "/table:covered-table-cell";
    char buffer[XML_BUFSIZE];
    uint32 pos = 0, rowmax = 0;
    LocalReader local;
    StreamReader *r = BeginScan(fpr, &local);

    while (pos < MAX_COLUMNS) {
        const int64 before = ReaderTell(r);
        uint32 len = 0;
        bool inwindow = false;
        if (ReaderSkipPast(r, '<')) {
            const uint32 avail = r->len - r->cur;
            const uint32 look = avail < XML_BUFSIZE ? avail : XML_BUFSIZE;
            const void *gt = std::memchr(r->buf + r->cur, '>', look);
            if (gt != nullptr) {
                len = static_cast<uint32>(static_cast<const unsigned char *>(gt) - (r->buf + r->cur));
                inwindow = len < XML_BUFSIZE;
            }
        }
        if (!inwindow) {
            ReaderSeek(r, before);
            EndScan(r);
            const bool more = ScanCell(fpr, &pos, &rowmax);
            r = BeginScan(fpr, &local);
            if (!more)
                break;
            continue;
        }
        std::memcpy(buffer, r->buf + r->cur, len);
        buffer[len] = '\0';
        int kind = CELL_ROWEND;
        if (TagNameIs(buffer, "table:table-cell"))
            kind = CELL_TAG;
        else if (TagNameIs(buffer, "table:covered-table-cell"))
            kind = CELL_COVERED;
        if (kind == CELL_ROWEND) {
            ReaderSeek(r, before);   /* the row ends here */
            break;
        }
        r->cur += len + 1;
        const bool closed = len > 0 && buffer[len - 1] == '/';
        CellAttributes attrs;
        ReadCellAttributes(MeasureTag(buffer), &attrs);   /* up to a NUL, as a stored tag */
        const uint32 width = CellWidth(attrs);
        bool used = TagInUse(kind, attrs, pos);
        if (!used && !closed) {
            EndScan(r);
            used = ContentHoldsText(fpr);
            r = BeginScan(fpr, &local);
        }
        if (!closed) {
            if (kind == CELL_TAG)
                SkipInReader(r, CELL_END, sizeof(CELL_END) - 1);
            else
                SkipInReader(r, COVERED_END, sizeof(COVERED_END) - 1);
        }
        const uint32 last = UsedUpTo(used, pos, width);
        pos += width;
        if (last > rowmax)
            rowmax = last;
    }
    EndScan(r);
    return rowmax;
}

} // namespace

/* Reads the column elements that stand between the table's start tag and
 * its first row into cslist, and returns how many columns they declare (at
 * most MAX_COLUMNS).  The stream is left before the first row (or the end of
 * the table).  A link of the table to another file (table:table-source)
 * that the page's name does not show is counted as not kept. */
uint32 GetTableColumnInfos(BPTR fpr, Page *page)
{
    char buffer[XML_BUFSIZE];
    char repeat[XML_BUFSIZE], dstyle[XML_BUFSIZE], cstyle[XML_BUFSIZE];
    BOOL t = FALSE, closed = FALSE;
    uint32 counter = 0;

    for (;;) {
        int64 pos = IDOS->GetFilePosition(fpr);
        if (!FindXMLSection(fpr, "", XML_BUFSIZE, buffer, &t, &closed))
            break;
        if (TagNameIs(buffer, "table:table-column")) {
            const TagText tag = MeasureTag(buffer);
            TagAttribute("table:number-columns-repeated", tag, repeat);
            TagAttribute("table:default-cell-style-name", tag, dstyle);
            TagAttribute("table:style-name", tag, cstyle);
            uint32 count = repeat[0] != '\0' ? RepeatCount(repeat, MAX_COLUMNS, FALSE) : 0;
            uint32 width = count == 0 ? 1 : count;
            if (counter < MAX_COLUMNS) {
                uint32 room = MAX_COLUMNS - counter;
                CreateDefaultStyleData(counter, dstyle, cstyle, width > room ? room : count);
                counter += width > room ? room : width;
            }
            SkipColumnContent(fpr, closed);
            continue;
        }
        if (TagNameIs(buffer, "table:table-source")) {
            /* the table holds the cached copy of another file: the host
             * keeps its cells, and the link only where the page's name
             * shows it ("'URL'#Sheet", written back by a save) */
            char url[XML_BUFSIZE], sheet[XML_BUFSIZE];
            CONST_STRPTR name = page != nullptr && page->pg_Node.ln_Name != nullptr ? page->pg_Node.ln_Name : "";
            if (!LinkedTableName(name, url, sizeof(url), sheet, sizeof(sheet))) {
                IExec->DebugPrintF("Tabellenquelle  : <%s> nicht behalten\n", name);
                NoteLinkNotKept();
            }
            continue;
        }
        /* rows, the end of the table or another table: the columns are over */
        if (StartsWith(buffer, "table:table-row")
            || TagNameIs(buffer, "table:table-header-rows")
            || TagNameIs(buffer, "/table:table") || TagNameIs(buffer, "table:table")) {
            IDOS->ChangeFilePosition(fpr, pos, OFFSET_BEGINNING);
            break;
        }
    }
    return counter;
}

/* The pre-scan of a table's rows: fills ncolcache (entry r: the last column
 * in use of row r, 1 when none; the rows of an element over several rows
 * all have its entry), stores the last row in use (1 when none)
 * through lastusedrow and returns the table's real column count (maxcol
 * when no cell is in use).  The stream is set back to where it stood. */
uint32 GetRealNumberofColumnsRows(BPTR fpr, uint32 maxcol, uint32 *lastusedrow)
{
    return ScanTableRows(fpr, maxcol, lastusedrow, nullptr);
}

uint32 ScanTableRows(BPTR fpr, uint32 maxcol, uint32 *lastusedrow, RowProgress *progress)
{
    int64 start = IDOS->GetFilePosition(fpr);
    int64 lastpos = -1;
    uint32 tablemax = 0, row = 0;
    char buffer[XML_BUFSIZE];

    *lastusedrow = 1;
    while (NextRowInTable(fpr)) {
        int64 pos = IDOS->GetFilePosition(fpr);
        if (pos == lastpos) {
            IExec->DebugPrintF("Break Loop      :\n");
            break;
        }
        lastpos = pos;
        if (progress != nullptr)
            PublishRowStart(progress, pos, row);
        const uint32 before = row;
        ProcessRowDatas(fpr, &row, nullptr, 0);
        if (row > MAX_ROWS)
            break;   /* beyond the sheet: nothing further can be in use */
        uint32 rowmax = ScanRowCells(fpr);
        if (rowmax > 0)
            *lastusedrow = row;
        /* every row the element covers holds its cells */
        const uint16 bound = static_cast<uint16>(rowmax == 0 ? 1 : rowmax);
        for (uint32 r = before + 1; r <= row && r < NCOLCACHE_SIZE; r++)
            ncolcache[r] = bound;
        if (rowmax > tablemax)
            tablemax = rowmax;
        if (progress != nullptr)
            PublishRowProgress(progress, row, *lastusedrow, tablemax);
        SkipRowEnd(fpr, buffer, XML_BUFSIZE);
    }
    IDOS->ChangeFilePosition(fpr, start, OFFSET_BEGINNING);
    if (maxcol > MAX_COLUMNS)
        maxcol = MAX_COLUMNS;
    return tablemax == 0 ? maxcol : tablemax;
}

/* page NULL: reads the next row element, remembers its style and the rows
 * it covers, and advances *row to the last of them (at most MAX_ROWS; a row
 * that starts beyond the sheet gives MAX_ROWS + 1).  With a page: gives the
 * rows of that element below maxrow (and within the sheet) the height of
 * its row style. */
void ProcessRowDatas(BPTR fpr, uint32 *row, Page *page, uint32 maxrow)
{
    if (page == nullptr) {
        char buffer[XML_BUFSIZE];
        char value[XML_BUFSIZE];
        BOOL t = FALSE, closed = FALSE;
        bool found;
        do
            found = FindXMLSection(fpr, "table:table-row", XML_BUFSIZE, buffer, &t, &closed);
        while (found && !TagNameIs(buffer, "table:table-row"));
        if (!found)
            buffer[0] = '\0';
        rowclosed = found ? closed : TRUE;
        IExec->DebugPrintF("Row-Section  S1 : %s\n", buffer);
        const TagText tag = MeasureTag(buffer);
        TagAttribute("number-rows-repeated", tag, value);
        n = value[0] != '\0' ? RepeatCount(value, MAX_ROWS, FALSE) : 1;
        TagAttribute("table:style-name", tag, value);
        IUtility->Strlcpy(sname, value, sizeof(sname));
        srow = *row;
        if (srow >= MAX_ROWS)
            *row = MAX_ROWS + 1;
        else
            *row = (MAX_ROWS - srow < n) ? MAX_ROWS : srow + n;
        return;
    }

    IExec->DebugPrintF("Row-Section S2  : style=%s row=%d srow=%d n=%d maxrow=%d\n", sname,
                       static_cast<int>(*row), static_cast<int>(srow), static_cast<int>(n),
                       static_cast<int>(maxrow));
    EmitRowHeights(page, sname, srow, n, maxrow);
}

void SetRowHeights(Page *page, CONST_STRPTR sname, uint32 srow, uint32 n, uint32 maxrow)
{
    auto *style = reinterpret_cast<ROWFNode *>(FindStyle(&rowlist, sname));
    if (style == nullptr)
        return;
    uint32 limit = maxrow < MAX_ROWS ? maxrow : MAX_ROWS;
    uint32 end = (srow < MAX_ROWS && MAX_ROWS - srow >= n) ? srow + n : MAX_ROWS;
    UWORD px;
    ULONG mmv;
    if (style->rowheight >= 0) {
        LONG p = pixel(page, static_cast<ULONG>(style->rowheight), FALSE);
        px = static_cast<UWORD>(p < 0 ? 0 : (p > 0xFFFF ? 0xFFFF : p));
        mmv = static_cast<ULONG>(style->rowheight);
    } else {
        px = static_cast<UWORD>(style->rowpheight);
        LONG m = mm(page, static_cast<ULONG>(style->rowpheight), FALSE);
        mmv = static_cast<ULONG>(m < 0 ? 0 : m);
    }
    /* the host's size arrays cover the rows of its cells (NewCell); rows
     * sized before their cells arrive, or without any, are asked for */
    const uint32 last = end < limit ? end : limit;
    if (last > srow && static_cast<long>(last) > page->pg_Rows)
        SetTableSize(page, page->pg_Cols, static_cast<long>(last));
    uint32 i = srow;
    Cell *const optimal = style->node.ln_Type == ROWSTYLE_OPTIMAL ? TS_OPTIMAL_HEIGHT : nullptr;
    for (; i < end && i < limit; i++) {
        page->pg_tfHeight[i].ts_Pixel = px;
        page->pg_tfHeight[i].ts_mm = mmv;
        page->pg_tfHeight[i].ts_Cell = optimal;
    }
    IExec->DebugPrintF("Row-Section S3  : style=%s srow=%d i=%d maxrow=%d\n", sname,
                       static_cast<int>(srow), static_cast<int>(i), static_cast<int>(maxrow));
}

BOOL NextRowInTable(BPTR fpr)
{
    char buffer[XML_BUFSIZE];
    BOOL t = FALSE, closed = FALSE;
    int64 names = -1;   /* where named expressions began that no row followed yet */
    for (;;) {
        int64 pos = IDOS->GetFilePosition(fpr);
        if (!FindXMLSection(fpr, "", XML_BUFSIZE, buffer, &t, &closed))
            return FALSE;
        if (TagNameIs(buffer, "table:table-row")) {
            IDOS->ChangeFilePosition(fpr, pos, OFFSET_BEGINNING);
            return TRUE;
        }
        if (TagNameIs(buffer, "table:named-expressions") && names < 0)
            names = pos;
        if (TagNameIs(buffer, "/table:table") || TagNameIs(buffer, "table:table")) {
            /* the table's names stand after its rows: the load reads them */
            IDOS->ChangeFilePosition(fpr, names >= 0 ? names : pos, OFFSET_BEGINNING);
            return FALSE;
        }
    }
}

void SkipRowEnd(BPTR fpr, STRPTR buffer, uint32 size)
{
    if (size > 0)
        buffer[0] = '\0';
    if (rowclosed)
        return;
    BOOL t = FALSE, closed = FALSE;
    (void)FindXMLSection(fpr, "/table:table-row", size, buffer, &t, &closed);
}
