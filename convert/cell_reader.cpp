/* cell_reader.cpp -- reads one cell element of a table row from the
 * content.xml stream and turns it into host cell content: "#" and the text
 * for a text cell, the shown paragraph for other values, the formula in the
 * host's syntax, or nothing; with the cell format found for its style.
 *
 * It creates the host cells of repeated cells itself and leaves a single
 * cell to its caller (the load driver).  A number cell carries its
 * office:value beside the shown text, so that the cell's creation can check
 * the host's reading of the text against it.  It owns no state between calls;
 * all text lives in fixed buffers of XML_BUFSIZE bytes.  Also home of the
 * small helpers the import readers share (repeat counts, tag names).
 */
#include <charconv>
#include <cmath>

#include "ods_tools.h"
#include "../drivers/ods.h"
#include "../xml/xml_tools.h"

namespace {

/* Runs of empty styled cells up to this length become one host cell each;
 * a longer run becomes a single cell at its end. */
constexpr uint32 STYLED_RUN_MAX = 40;

/* Passes the rest of a cell element up to and including its end tag. */
void SkipCellContent(BPTR fpr, CONST_STRPTR endtag)
{
    char buffer[XML_BUFSIZE];
    BOOL t = FALSE, c = FALSE;
    (void)FindXMLSection(fpr, endtag, XML_BUFSIZE, buffer, &t, &c);
}

/* Reads the cell's first paragraph into dst (XML_BUFSIZE bytes).  A
 * self-closed cell has none; a comment (office:annotation) before the
 * paragraph is passed over, so that its text is not taken for the cell's. */
void ReadParagraph(BPTR fpr, BOOL closed, STRPTR dst)
{
    dst[0] = '\0';
    if (closed)
        return;
    GetXMLText(fpr, dst, XML_BUFSIZE);
    if (dst[0] == '\0' && CheckofSection(fpr, "office:annotation")) {
        char buffer[XML_BUFSIZE];
        BOOL t = FALSE, c = FALSE;
        if (FindXMLSection(fpr, "office:annotation", XML_BUFSIZE, buffer, &t, &c) && !c)
            (void)FindXMLSection(fpr, "/office:annotation", XML_BUFSIZE, buffer, &t, &c);
        GetXMLText(fpr, dst, XML_BUFSIZE);
    }
}

/* Looks a style name up in flist and copies its record into *fdata; TRUE
 * when found.  tag is the trace label ("style-name      " or
 * "style-name RC   "). */
bool TakeStyle(CONST_STRPTR name, CFNode *fdata, bool rc)
{
    if (name[0] == '\0')
        return false;
    IExec->DebugPrintF(rc ? "style-name RC   : %s\n" : "style-name      : %s\n", name);
    Node *node = FindStyle(&flist, name);
    if (node == nullptr)
        return false;
    IExec->DebugPrintF(rc ? "style-name RC   : found\n" : "style-name      : found\n");
    IExec->CopyMem(node, fdata, sizeof(CFNode));
    return true;
}

/* Takes the default style of column col (from 0) when it has one in flist. */
bool TakeColumnStyle(uint32 col, CFNode *fdata, bool rc)
{
    char name[XML_BUFSIZE];
    if (!GetColumnStandardStyle(col, name))
        return false;
    return TakeStyle(name, fdata, rc);
}

bool IsTagBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* The value of the attribute named exactly name (case counts, as in XML)
 * in the tag text, walked attribute by attribute, so that neither a longer
 * name ("office:value-type") nor the text inside another value is taken
 * for it.  *len: the value's length; NULL when the tag has no such
 * attribute, its value is cut off with the tag, or the attributes before
 * it are not well formed. */
template <uint32 N>
CONST_STRPTR ExactAttribute(const TagText &tag, const char (&name)[N], uint32 *len)
{
    constexpr uint32 namelen = N - 1;
    CONST_STRPTR t = tag.text;
    const uint32 n = tag.len;
    uint32 i = 0;
    while (i < n && !IsTagBlank(t[i]))
        i++;   /* the element's name */
    for (;;) {
        while (i < n && IsTagBlank(t[i]))
            i++;
        const uint32 start = i;
        while (i < n && t[i] != '=' && !IsTagBlank(t[i]) && t[i] != '/')
            i++;
        const uint32 end = i;
        while (i < n && IsTagBlank(t[i]))
            i++;
        if (end == start || i >= n || t[i] != '=')
            return nullptr;   /* the end of the tag, or no attribute */
        i++;
        while (i < n && IsTagBlank(t[i]))
            i++;
        if (i >= n || (t[i] != '"' && t[i] != '\''))
            return nullptr;
        const char quote = t[i++];
        const uint32 value = i;
        while (i < n && t[i] != quote)
            i++;
        if (i >= n)
            return nullptr;
        if (end - start == namelen && __builtin_memcmp(t + start, name, namelen) == 0) {
            *len = i - value;
            return t + value;
        }
        i++;
    }
}

/* Puts "#" before a text cell's content; returns the prefix length. */
uint32 TextPrefix(CONST_STRPTR valuetype, STRPTR dst)
{
    if (IUtility->Stricmp(valuetype, "string") == 0) {
        dst[0] = '#';
        dst[1] = '\0';
        return 1;
    }
    return 0;
}

} // namespace

uint32 RepeatCount(CONST_STRPTR text, uint32 limit, BOOL zero)
{
    LONG value = 0;
    if (IDOS->StrToLong(text, &value) < 0)
        return 1;
    if (value == 0 && zero)
        return 0;
    if (value < 1)
        return 1;
    if (static_cast<uint32>(value) > limit)
        return limit;
    return static_cast<uint32>(value);
}

int ReadCellTag(BPTR fpr, STRPTR buffer, BOOL *closed)
{
    BOOL cut = FALSE;
    int64 pos = IDOS->GetFilePosition(fpr);
    if (!FindXMLSection(fpr, "", XML_BUFSIZE, buffer, &cut, closed))
        return CELL_EOF;
    if (TagNameIs(buffer, "table:table-cell"))
        return CELL_TAG;
    if (TagNameIs(buffer, "table:covered-table-cell"))
        return CELL_COVERED;
    IDOS->ChangeFilePosition(fpr, pos, OFFSET_BEGINNING);
    buffer[0] = '\0';
    return CELL_ROWEND;
}

BOOL CellNumberValue(const TagText &tag, CONST_STRPTR valuetype, double *value)
{
    if (IUtility->Stricmp(valuetype, "float") != 0 && IUtility->Stricmp(valuetype, "percentage") != 0 &&
        IUtility->Stricmp(valuetype, "currency") != 0)
        return FALSE;
    uint32 len = 0;
    CONST_STRPTR text = ExactAttribute(tag, "office:value", &len);
    if (text == nullptr)
        return FALSE;
    /* an xsd:double: blanks around it, a "+" before it may stand */
    CONST_STRPTR end = text + len;
    while (text < end && IsTagBlank(*text))
        text++;
    while (end > text && IsTagBlank(end[-1]))
        end--;
    if (text < end && *text == '+' && end - text > 1 && text[1] != '-')
        text++;
    double v = 0;
    std::from_chars_result r = std::from_chars(text, end, v);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        return FALSE;
    *value = v;
    return TRUE;
}

/* Reads the next cell element of the row.  *col: in, the columns of the row
 * consumed so far; out, advanced by the columns the element covers.  TRUE:
 * the caller creates one cell at *col from data and *fdata.  FALSE: nothing
 * is left for the caller (the cells were made here, or there are none).  At
 * the end of the row (the next tag is no cell) nothing is consumed, *col is
 * set to MAX_COLUMNS and FALSE returned; no cell beyond MAX_COLUMNS is made
 * or left to the caller. */
BOOL GetCellDatas(BPTR fpr, uint32 *col, uint32 *row, STRPTR data, uint32 size,
                  BOOL *trunc, CFNode *fdata, Page *page, BOOL frow)
{
    (void)trunc;
    char buffer[XML_BUFSIZE];
    char pbuffer[XML_BUFSIZE];
    char ibuf[XML_BUFSIZE];
    BOOL cmpl = FALSE;
    uint32 textsize = size < XML_BUFSIZE ? size : XML_BUFSIZE;

    if (size > 0)
        IUtility->ClearMem(data, size);
    IUtility->ClearMem(fdata, sizeof(CFNode));

    const int kind = ReadCellTag(fpr, buffer, &cmpl);
    const BOOL closed = cmpl;

    /* a cell covered by a spanning neighbour: nothing to create */
    if (kind == CELL_COVERED) {
        if (!closed)
            SkipCellContent(fpr, "/table:covered-table-cell");
        TagAttribute("number-columns-repeated", MeasureTag(buffer), pbuffer);
        uint32 n = pbuffer[0] != '\0' ? RepeatCount(pbuffer, MAX_COLUMNS, FALSE) : 1;
        *col += n;
        IExec->DebugPrintF("CoverSection    : col=%d n=%d pbuffer=<%s>\n", static_cast<int>(*col),
                           static_cast<int>(n), pbuffer);
        return FALSE;
    }
    if (kind == CELL_ROWEND) {
        /* the row ends: its end tag is left to the caller */
        if (*col < MAX_COLUMNS)
            *col = MAX_COLUMNS;
        return FALSE;
    }
    if (kind == CELL_EOF) {
        /* the end of the stream reads as an empty cell */
        *col += 1;
        return *col <= MAX_COLUMNS ? TRUE : FALSE;
    }

    IExec->DebugPrintF("Section         : %s\n", buffer);
    const TagText tag = MeasureTag(buffer);
    TagAttribute("table:style-name", tag, pbuffer);
    IExec->DebugPrintF("Sectionparam    : %s (%d)\n", pbuffer,
                       static_cast<int>(IUtility->Strlen(pbuffer)));

    /* the format: the cell's own style, else its column's default */
    bool csformat = false, nsformat = false;
    if (pbuffer[0] != '\0') {
        if (TakeStyle(pbuffer, fdata, false))
            csformat = nsformat = true;
    } else {
        csformat = TakeColumnStyle(*col, fdata, false);
    }

    /* a formula: the caller makes the cell */
    TagAttribute("table:formula", tag, pbuffer);
    if (pbuffer[0] != '\0') {
        IExec->DebugPrintF("xml-formula     : %s\n", pbuffer);
        ReadParagraph(fpr, closed, ibuf);   /* the cached result, not kept */
        *col += 1;
        if (!closed)
            SkipCellContent(fpr, "/table:table-cell");
        ConvertFormula(pbuffer, data, size, 2);
        IExec->DebugPrintF("kel-formula     : %s\n", data);
        return *col <= MAX_COLUMNS ? TRUE : FALSE;
    }

    TagAttribute("number-columns-repeated", tag, pbuffer);
    if (pbuffer[0] != '\0') {
        uint32 n = RepeatCount(pbuffer, MAX_COLUMNS, TRUE);
        const uint32 start = *col;
        TagAttribute("value-type", tag, pbuffer);
        if (pbuffer[0] != '\0') {
            /* one value repeated over n columns */
            if (n == 0)
                n = 1;
            IExec->DebugPrintF("value-type      : <%s>\n", pbuffer);
            double value = CELL_NO_VALUE;
            (void)CellNumberValue(tag, pbuffer, &value);
            uint32 plen = TextPrefix(pbuffer, ibuf);
            ReadParagraph(fpr, closed, pbuffer);
            ConvertText(pbuffer, ibuf + plen, XML_BUFSIZE - plen, 2);
            IExec->DebugPrintF("repeat-value    : <%s/%s>\n", pbuffer, ibuf);
            if (!closed)
                SkipCellContent(fpr, "/table:table-cell");
            for (uint32 i = 0; i < n && *col < MAX_COLUMNS; i++) {
                if (csformat)
                    (void)TakeColumnStyle(*col + 1, fdata, false);
                *col += 1;
                EmitKelCell(page, *col, *row, fdata, ibuf, frow, *col - 1, value);
            }
            *col = start + n;
            return FALSE;
        }

        /* a run of n empty cells */
        if (!closed)
            SkipCellContent(fpr, "/table:table-cell");
        if (!csformat || n > STYLED_RUN_MAX) {
            if (n == 0)
                n = 1;
            *col += n;
            return *col <= MAX_COLUMNS ? TRUE : FALSE;
        }
        if (n == 0)
            return FALSE;
        for (uint32 i = 0; i < n && *col < MAX_COLUMNS; i++) {
            *col += 1;
            EmitKelCell(page, *col, *row, fdata, "", frow, *col - 1, CELL_NO_VALUE);
            if (!nsformat)
                (void)TakeColumnStyle(*col, fdata, true);
        }
        *col = start + n;
        return FALSE;
    }

    /* a single value */
    TagAttribute("value-type", tag, pbuffer);
    if (pbuffer[0] != '\0') {
        IExec->DebugPrintF("value-type      : <%s>\n", pbuffer);
        double value = CELL_NO_VALUE;
        (void)CellNumberValue(tag, pbuffer, &value);
        uint32 plen = textsize > 1 ? TextPrefix(pbuffer, data) : 0;
        ReadParagraph(fpr, closed, pbuffer);
        if (textsize > plen)
            ConvertText(pbuffer, data + plen, textsize - plen, 2);
        *col += 1;
        if (!closed)
            SkipCellContent(fpr, "/table:table-cell");
        if (*col <= MAX_COLUMNS)
            EmitKelCell(page, *col, *row, fdata, data, frow, *col - 1, value);
        return FALSE;
    }

    /* an empty cell: the caller makes it, with the style found */
    if (!closed)
        SkipCellContent(fpr, "/table:table-cell");
    *col += 1;
    return *col <= MAX_COLUMNS ? TRUE : FALSE;
}
