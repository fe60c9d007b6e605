/* cell_writer.cpp -- the tables of a save: the table:table element of each
 * page with its columns, its rows (gaps as repeated empty rows, every row
 * filled up to the page's column count) and its cells with value types,
 * values, formulas, text and cell style names.
 *
 * Writes to the cell stream (T:cells.tmp); new cell styles go through
 * WriteCellFormats to the style stream.  A large page is written in pieces
 * by several tasks, the pieces after the first into files that are
 * spliced into the cell stream (see "a large page in pieces" below).  Owns
 * no state beyond one call apart from the size of pieces: the row and
 * column cursor of WriteCellData lives for one page.  Numbers are written
 * in the C locale, always as a valid xsd:double; a number cell's value is
 * the host's number, in the shortest text that reads back as it.
 */
#include <charconv>
#include <cmath>
#include <cstring>

#include "ods_tools.h"
#include "../xml/xml_tools.h"

namespace {

bool MarkWhiteSpace(CONST_STRPTR text, STRPTR out, uint32 size);
uint32 MarkedSize(CONST_STRPTR text);

constexpr long FONT_STYLE_BITS = EXP_UNDERLINE | EXP_BOLD | EXP_ITALIC;
constexpr long HOST_UNDERLINE = 0x20;     /* the import's underline value */
constexpr UBYTE BORDER_MARK = 1;          /* bdata's ln_Type when a border is set */

/* The table style every table names (written with the style stream's head). */
constexpr CONST_STRPTR TABLE_STYLE = "ta1";

inline CONST_STRPTR Text(CONST_STRPTR s)
{
    return s != nullptr ? s : "";
}

/* What a formula's result is, as the host keeps it: the text it shows in
 * c_Text and, for a number or a truth value, the number in c_Value (a text
 * or an error has none: c_Value is 0).  A formula the host has not
 * computed shows its own source: it has no result yet. */
enum class FormulaResult { None, Number, Truth, Error, Text };

} // namespace

bool ShowsZero(CONST_STRPTR text)
{
    uint32 i = 0;
    while (text[i] == ' ')
        i++;
    if (text[i] == '-' || text[i] == '+')
        i++;
    if (text[i++] != '0')
        return false;
    if (text[i] == '.' || text[i] == ',')
        while (text[++i] == '0') {
        }
    while (text[i] == ' ')
        i++;
    if (text[i] == '%')
        i++;
    while (text[i] == ' ')
        i++;
    return text[i] == '\0';
}

bool IsErrorText(CONST_STRPTR text)
{
    static constexpr CONST_STRPTR named[] = {
        "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A",
    };
    for (CONST_STRPTR e : named)
        if (std::strcmp(text, e) == 0)
            return true;
    if (std::strncmp(text, "Err:", 4) != 0 || text[4] == '\0')
        return false;
    for (uint32 i = 4; text[i] != '\0'; i++)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

namespace {

/* The kind of a formula's result: the host's where it tells it (c_Type 5
 * a text, 6 an error; a number with the format BOOLEAN a truth value).
 * Type 4 is a number, or no result yet; a host that gives every formula
 * type 4 has its texts, errors and truth values told by what it shows. */
bool IsBooleanFormat(CONST_STRPTR format)
{
    return format != nullptr && IUtility->Stricmp(format, "BOOLEAN") == 0;
}

FormulaResult ResultOf(const Cell *c)
{
    CONST_STRPTR text = c->c_Text;
    if (c->c_Type == 5)
        return FormulaResult::Text;
    if (c->c_Type == 6)
        return FormulaResult::Error;
    if (text == nullptr)
        return IsBooleanFormat(c->c_Format) ? FormulaResult::Truth : FormulaResult::Number;
    if (c->c_Original != nullptr && std::strcmp(text, c->c_Original) == 0)
        return FormulaResult::None;
    if (IsBooleanFormat(c->c_Format))
        return FormulaResult::Truth;
    if ((c->c_Value == 1 && std::strcmp(text, "TRUE") == 0)
        || (c->c_Value == 0 && std::strcmp(text, "FALSE") == 0))
        return FormulaResult::Truth;
    /* a number shown through its format (the standard format set
     * explicitly shows texts and errors as they are) */
    if (c->c_Format != nullptr && c->c_Format[0] != '\0' && std::strcmp(c->c_Format, "@") != 0
        && IUtility->Stricmp(c->c_Format, "General") != 0)
        return FormulaResult::Number;
    if (c->c_Value != 0 || ShowsZero(text))
        return FormulaResult::Number;
    if (IsErrorText(text))
        return FormulaResult::Error;
    return FormulaResult::Text;
}

/* The value attributes of a number v under the value form of its format,
 * into dst (XML_BUFSIZE bytes): office:value-type and the attribute(s)
 * that hold the value.  A date or time that has no text of its type (a
 * year beyond 9999) is written as the number it is. */
void NumberAttributes(double v, const ValueForm &form, LONG nulldate, STRPTR dst)
{
    char num[NUMBER_TEXT_SIZE];
    char when[64];
    switch (form.kind) {
    case VALUE_DATE:
        if (DateValueText(v, nulldate, when, sizeof(when))) {
            IUtility->Strlcpy(dst, "office:value-type=\"date\" office:date-value=\"", XML_BUFSIZE);
            IUtility->Strlcat(dst, when, XML_BUFSIZE);
            IUtility->Strlcat(dst, "\"", XML_BUFSIZE);
            return;
        }
        break;
    case VALUE_TIME:
        if (TimeValueText(v, when, sizeof(when))) {
            IUtility->Strlcpy(dst, "office:value-type=\"time\" office:time-value=\"", XML_BUFSIZE);
            IUtility->Strlcat(dst, when, XML_BUFSIZE);
            IUtility->Strlcat(dst, "\"", XML_BUFSIZE);
            return;
        }
        break;
    case VALUE_BOOLEAN:
        IUtility->Strlcpy(dst, v != 0 ? "office:value-type=\"boolean\" office:boolean-value=\"true\""
                                      : "office:value-type=\"boolean\" office:boolean-value=\"false\"",
                          XML_BUFSIZE);
        return;
    default:
        break;
    }
    ShortestNumberText(v, num, sizeof(num));
    if (form.kind == VALUE_PERCENTAGE) {
        IUtility->Strlcpy(dst, "office:value-type=\"percentage\" office:value=\"", XML_BUFSIZE);
    } else if (form.kind == VALUE_CURRENCY) {
        IUtility->Strlcpy(dst, "office:value-type=\"currency\" ", XML_BUFSIZE);
        if (form.currency[0] != '\0') {
            IUtility->Strlcat(dst, "office:currency=\"", XML_BUFSIZE);
            IUtility->Strlcat(dst, form.currency, XML_BUFSIZE);
            IUtility->Strlcat(dst, "\" ", XML_BUFSIZE);
        }
        IUtility->Strlcat(dst, "office:value=\"", XML_BUFSIZE);
    } else {
        IUtility->Strlcpy(dst, "office:value-type=\"float\" office:value=\"", XML_BUFSIZE);
    }
    IUtility->Strlcat(dst, num, XML_BUFSIZE);
    IUtility->Strlcat(dst, "\"", XML_BUFSIZE);
}

/* The value attributes of formula cell c of result kind r: its value type,
 * the name of the attribute that holds the value (after "office:") and the
 * value itself, written into dst (XML_BUFSIZE bytes) where it is a text.
 * A text result is its own value; an error has the empty text as its
 * value and shows its name in the paragraph, as LibreOffice writes it.
 * No result has no value attributes (*type NULL). */
void FormulaValue(const Cell *c, FormulaResult r, STRPTR dst, CONST_STRPTR *type,
                  CONST_STRPTR *attribute, STRPTR *own)
{
    *own = nullptr;
    dst[0] = '\0';
    *type = *attribute = nullptr;
    switch (r) {
    case FormulaResult::None:
        return;
    case FormulaResult::Number:
        *type = "float";
        *attribute = "value";
        /* the full double the host computed, whatever it shows */
        ShortestNumberText(c->c_Value, dst, XML_BUFSIZE);
        return;
    case FormulaResult::Truth:
        *type = "boolean";
        *attribute = "boolean-value";
        IUtility->Strlcpy(dst, c->c_Value != 0 ? "true" : "false", XML_BUFSIZE);
        return;
    case FormulaResult::Error:
        *type = "string";
        *attribute = "string-value";
        return;
    case FormulaResult::Text: {
        *type = "string";
        *attribute = "string-value";
        if (!ConvertText(dst, c->c_Text, XML_BUFSIZE, 3)) {
            /* a long text: into a buffer that takes it whole (an escaped
             * character takes at most 6 bytes, "&quot;") */
            const uint32 need = 6 * IUtility->Strlen(c->c_Text) + 1;
            *own = static_cast<STRPTR>(IExec->AllocVecTags(need, TAG_DONE));
            if (*own != nullptr)
                (void)ConvertText(*own, c->c_Text, need, 3);
        }
        return;
    }
    }
}

/* Writes num empty cells: one repeated element, or a plain one for a count
 * of one (or less, so that a row never stays without a cell). */
BOOL WriteEmptyCells(BPTR fpc, long num, bool alwaysRepeat)
{
    if (num < 1 || (num == 1 && !alwaysRepeat))
        return WriteXMLMarker(fpc, "table:table-cell/");
    char nums[NUMSTR_SIZE];
    ULongToStr(static_cast<uint32>(num), nums);
    return WriteXMLMarker(fpc, "table:table-cell table:number-columns-repeated=\"%s\"/", nums);
}

/* Fills the open row from lastcol to the page's last column and closes it. */
BOOL CloseRow(BPTR fpc, const Page *page, uint32 lastcol)
{
    if (static_cast<long>(lastcol) <= page->pg_Cols
        && !WriteEmptyCells(fpc, page->pg_Cols + 1 - static_cast<long>(lastcol), false))
        return FALSE;
    return WriteXMLMarker(fpc, "/table:table-row");
}

/* The height key of a row: its ts_mm and whether it is optimal
 * (RowHeightKey), or none for a row beyond pg_Rows. */
bool RowHeight(const Page *page, uint32 row, uint32 *height)
{
    if (row < 1 || static_cast<long>(row) > page->pg_Rows || page->pg_tfHeight == nullptr)
        return false;
    *height = RowHeightKey(page->pg_tfHeight[row - 1]);
    return true;
}

bool SameHeight(const Page *page, uint32 a, uint32 b)
{
    uint32 ha = 0, hb = 0;
    bool sa = RowHeight(page, a, &ha), sb = RowHeight(page, b, &hb);
    return sa == sb && ha == hb;
}

/* Writes the empty rows first..last (1-based, first <= last) as runs of rows
 * of equal height, each run one row element with the style of its height
 * and one empty cell repeated over the page's width. */
BOOL WriteEmptyRows(BPTR fpc, Page *page, uint32 first, uint32 last)
{
    uint32 r = first;
    while (r <= last) {
        uint32 end = r;
        while (end < last && SameHeight(page, end + 1, r))
            end++;
        if (!WriteRowFormat(fpc, page, r, end - r + 1))
            return FALSE;
        if (!WriteEmptyCells(fpc, page->pg_Cols, true))
            return FALSE;
        if (!WriteXMLMarker(fpc, "/table:table-row"))
            return FALSE;
        r = end + 1;
    }
    return TRUE;
}

/* Collects the cell's format into fdata and bdata; TRUE when the cell needs
 * a style.  Folds the host's underline value 0x20 into 0x01 in the cell's
 * own FontInfo. */
bool CollectFormat(Cell *c, uint32 dfcol, uint32 dbcol, CFNode *fdata, BNode *bdata)
{
    IUtility->ClearMem(fdata, sizeof(CFNode));
    IUtility->ClearMem(bdata, sizeof(BNode));
    long style = c->c_FontInfo != nullptr ? c->c_FontInfo->fi_Style : 0;
    IExec->DebugPrintF("WriteCellData : Font-Format-Flags=0x%08X\n", static_cast<unsigned>(style));
    if (c->c_FontInfo != nullptr && (style & HOST_UNDERLINE)) {
        style = (style & ~HOST_UNDERLINE) | EXP_UNDERLINE;
        c->c_FontInfo->fi_Style = style;
    }
    bool cform = false;
    if (style & FONT_STYLE_BITS) {
        /* only the font style bits: higher bits of the host's word would
         * read as colour or alignment flags */
        fdata->format = static_cast<uint32>(style & FONT_STYLE_BITS);
        cform = true;
    }
    IExec->DebugPrintF("WriteCellData : Pens 0x%08X 0x%08X 0x%08X 0x%08X\n",
                       static_cast<unsigned>(c->c_APen), static_cast<unsigned>(dfcol),
                       static_cast<unsigned>(c->c_BPen), static_cast<unsigned>(dbcol));
    if (c->c_APen != dfcol) {
        fdata->format |= EXP_FCOLOR;
        fdata->fcolor = c->c_APen;
        IExec->DebugPrintF("WriteCellData : Font-color is not default\n");
        cform = true;
    }
    if (c->c_BPen != dbcol) {
        fdata->format |= EXP_BCOLOR;
        fdata->bcolor = c->c_BPen;
        IExec->DebugPrintF("WriteCellData : Back-color is not default\n");
        cform = true;
    }
    if (c->c_Alignment != 0) {
        fdata->format |= (static_cast<uint32>(c->c_Alignment) & 3) << 8;
        fdata->format |= (static_cast<uint32>(c->c_Alignment) & 0x0C) << 12;
        IExec->DebugPrintF("WriteCellData : Write cell alignment 0x%08X\n",
                           static_cast<unsigned>(fdata->format & 0xFF00));
        cform = true;
    }
    if (c->c_FontInfo != nullptr) {
        /* the font's size and family, where the cell has its own */
        if (c->c_FontInfo->fi_FontSize != nullptr) {
            fdata->fontsize = static_cast<const FontSize *>(c->c_FontInfo->fi_FontSize)->fs_PointHeight;
            cform = cform || fdata->fontsize != 0;
        }
        Node *family = c->c_FontInfo->fi_Family;
        if (family != nullptr && family->ln_Name != nullptr && family->ln_Name[0] != '\0') {
            fdata->family = family;
            cform = true;
        }
    }
    if (c->c_Border[0] != 0 || c->c_Border[1] != 0 || c->c_Border[2] != 0 || c->c_Border[3] != 0) {
        for (int i = 0; i < 4; i++) {
            bdata->border[i] = c->c_Border[i];
            bdata->fcborder[i] = c->c_BorderColor[i];
        }
        bdata->node.ln_Type = BORDER_MARK;
        cform = true;
    }
    return cform;
}

/* The paragraph text of host text: escaped and its white space marked,
 * into local (XML_BUFSIZE bytes) or, when it is longer, into a buffer
 * taken for it (*own, released by the caller with FreeVec).  NULL when no
 * memory could be had for it. */
CONST_STRPTR ParagraphText(CONST_STRPTR text, STRPTR local, STRPTR *own)
{
    char conv[XML_BUFSIZE];
    STRPTR escaped = conv;
    STRPTR longer = nullptr;
    *own = nullptr;
    if (!ConvertText(conv, const_cast<STRPTR>(text), sizeof(conv), 1)) {
        /* an escaped character takes at most 6 bytes ("&quot;") */
        const uint32 need = 6 * IUtility->Strlen(text) + 1;
        longer = static_cast<STRPTR>(IExec->AllocVecTags(need, TAG_DONE));
        if (longer == nullptr || !ConvertText(longer, const_cast<STRPTR>(text), need, 1)) {
            IExec->FreeVec(longer);
            return nullptr;
        }
        escaped = longer;
    }
    CONST_STRPTR para = local;
    if (!MarkWhiteSpace(escaped, local, XML_BUFSIZE)) {
        const uint32 need = MarkedSize(escaped);
        *own = static_cast<STRPTR>(IExec->AllocVecTags(need, TAG_DONE));
        if (*own == nullptr || !MarkWhiteSpace(escaped, *own, need)) {
            IExec->FreeVec(*own);
            *own = nullptr;
            para = nullptr;
        } else {
            para = *own;
        }
    }
    IExec->FreeVec(longer);
    return para;
}

/* TRUE when the cell has a comment to write. */
bool HasNote(const Cell *c)
{
    return c->c_Note != nullptr && c->c_Note[0] != '\0';
}

/* Writes the cell's comment as LibreOffice does, the first child of the
 * cell element: an office:annotation with one paragraph per line (its
 * white space kept as in a cell text).  No author or date: the host keeps
 * none. */
BOOL WriteNote(BPTR fpc, const Cell *c)
{
    char local[XML_BUFSIZE];
    STRPTR longer = nullptr;
    CONST_STRPTR para = ParagraphText(c->c_Note, local, &longer);
    if (para == nullptr)
        return FALSE;
    IExec->DebugPrintF("WriteCellData : Note=<%s>\n", para);
    BOOL ok = WriteXMLMarker(fpc, "office:annotation") && WriteXMLMarker(fpc, "text:p>%s</text:p", para)
        && WriteXMLMarker(fpc, "/office:annotation");
    IExec->FreeVec(longer);
    return ok;
}

/* Writes the start tag of a cell (and, for a cell with content, its text
 * and end tag).  cformat is the style name or NULL; vform the value type
 * of the cell's format, nulldate the document's null date.  A comment is
 * the cell's first child, also of a cell without content. */
BOOL WriteCell(BPTR fpc, Cell *c, CONST_STRPTR cformat, const ValueForm &vform, LONG nulldate)
{
    char form[XML_BUFSIZE];
    char convtext[XML_BUFSIZE];
    char value[XML_BUFSIZE];
    BOOL ok;
    FormulaResult result = FormulaResult::Number;
    switch (c->c_Type) {
    case 3:
        /* a truth value as the host keeps it (a boolean cell's shown text,
         * entered without the "#" of a text): a boolean again, so that
         * formulas on it still read a truth value */
        if (c->c_Text != nullptr && (IUtility->Stricmp(c->c_Text, "TRUE") == 0
                                     || IUtility->Stricmp(c->c_Text, "FALSE") == 0)) {
            CONST_STRPTR truth = IUtility->Stricmp(c->c_Text, "TRUE") == 0 ? "true" : "false";
            ok = cformat != nullptr
                ? WriteXMLMarker(fpc, "table:table-cell table:style-name=\"%s\" office:value-type=\"%s\" "
                                      "office:boolean-value=\"%s\"", cformat, "boolean", truth)
                : WriteXMLMarker(fpc, "table:table-cell office:value-type=\"%s\" office:boolean-value=\"%s\"",
                                 "boolean", truth);
            break;
        }
        [[fallthrough]];
    case 1:
        ok = cformat != nullptr
            ? WriteXMLMarker(fpc, "table:table-cell table:style-name=\"%s\" office:value-type=\"%s\"",
                             cformat, "string")
            : WriteXMLMarker(fpc, "table:table-cell office:value-type=\"%s\"", "string");
        break;
    case 2:
        /* the host's value itself: its input or display may mean another
         * number than the host made of it ("12,346" read as 12.346) */
        NumberAttributes(c->c_Value, vform, nulldate, value);
        ok = cformat != nullptr
            ? WriteXMLMarker(fpc, "table:table-cell table:style-name=\"%s\" %s", cformat, value)
            : WriteXMLMarker(fpc, "table:table-cell %s", value);
        break;
    case 4:
    case 5:
    case 6: {
        char none[1] = {'\0'};
        STRPTR source = c->c_Original != nullptr ? c->c_Original : none;
        STRPTR formula = form;
        STRPTR own = nullptr;
        form[0] = '\0';
        if (!ConvertFormula(form, source, XML_BUFSIZE, 1)) {
            /* a long formula: again, into a buffer that takes it whole */
            const uint32 need = FormulaExportSize(source);
            own = static_cast<STRPTR>(IExec->AllocVecTags(need, TAG_DONE));
            if (own == nullptr || !ConvertFormula(own, source, need, 1)) {
                IExec->FreeVec(own);
                return FALSE;
            }
            formula = own;
        }
        CONST_STRPTR type, attribute;
        STRPTR longvalue = nullptr;
        result = ResultOf(c);
        FormulaValue(c, result, convtext, &type, &attribute, &longvalue);
        CONST_STRPTR resultvalue = longvalue != nullptr ? longvalue : convtext;
        if (result == FormulaResult::Number) {
            NumberAttributes(c->c_Value, vform, nulldate, value);
            ok = cformat != nullptr
                ? WriteXMLMarker(fpc, "table:table-cell table:style-name=\"%s\" table:formula=\"%s\" %s",
                                 cformat, formula, value)
                : WriteXMLMarker(fpc, "table:table-cell table:formula=\"%s\" %s", formula, value);
        } else if (type == nullptr)   /* not computed: the formula alone */
            ok = cformat != nullptr
                ? WriteXMLMarker(fpc, "table:table-cell table:style-name=\"%s\" table:formula=\"%s\"",
                                 cformat, formula)
                : WriteXMLMarker(fpc, "table:table-cell table:formula=\"%s\"", formula);
        else
            ok = cformat != nullptr
                ? WriteXMLMarker(fpc, "table:table-cell table:style-name=\"%s\" table:formula=\"%s\" "
                                      "office:value-type=\"%s\" office:%s=\"%s\"",
                                 cformat, formula, type, attribute, resultvalue)
                : WriteXMLMarker(fpc, "table:table-cell table:formula=\"%s\" office:value-type=\"%s\" "
                                      "office:%s=\"%s\"", formula, type, attribute, resultvalue);
        IExec->FreeVec(longvalue);
        IExec->FreeVec(own);
        break;
    }
    default:
        /* no content (type 0), or a type without a value form: an empty
         * cell that keeps its style (and its comment) */
        if (HasNote(c)) {
            ok = cformat != nullptr ? WriteXMLMarker(fpc, "table:table-cell table:style-name=\"%s\"", cformat)
                                    : WriteXMLMarker(fpc, "table:table-cell");
            return ok && WriteNote(fpc, c) && WriteXMLMarker(fpc, "/table:table-cell");
        }
        return cformat != nullptr
            ? WriteXMLMarker(fpc, "table:table-cell table:style-name=\"%s\"/", cformat)
            : WriteXMLMarker(fpc, "table:table-cell/");
    }
    if (!ok)
        return FALSE;
    if (HasNote(c) && !WriteNote(fpc, c))
        return FALSE;
    if (c->c_Text != nullptr && result != FormulaResult::None) {
        STRPTR longer = nullptr;
        CONST_STRPTR para = ParagraphText(c->c_Text, convtext, &longer);
        if (para == nullptr)
            return FALSE;
        IExec->DebugPrintF("WriteCellData : Text=<%s>\n", para);
        ok = WriteXMLMarker(fpc, "text:p>%s</text:p", para);
        IExec->FreeVec(longer);
        if (!ok)
            return FALSE;
    }
    return WriteXMLMarker(fpc, "/table:table-cell");
}

/* The longest element MarkWhiteSpace writes for one character of white
 * space ("</text:p><text:p>"; a run of blanks takes less per blank). */
constexpr uint32 MARK_ELEMENT_MAX = 17;

/* The size that takes MarkWhiteSpace's form of text whole. */
uint32 MarkedSize(CONST_STRPTR text)
{
    uint32 len = 0, white = 0;
    for (; text[len] != '\0'; len++)
        if (text[len] == ' ' || text[len] == '\t' || text[len] == '\n')
            white++;
    return len + white * (MARK_ELEMENT_MAX - 1) + 1;
}

/* Marks the white space of a paragraph text (escaped UTF-8) into out (size
 * bytes) the way ODF keeps it: readers fold a run of blanks into one and
 * drop blanks at the start of a paragraph, so every blank after the first
 * of a run, and a run at the start, becomes a counted space element; a tab
 * becomes text:tab.  A line feed ends the paragraph and begins the next,
 * as LibreOffice writes a cell of several lines (it reads no line break
 * element inside a cell's paragraph).  The result holds at most size-1
 * characters; an element is written whole or not at all.  TRUE when all
 * of text was written. */
bool MarkWhiteSpace(CONST_STRPTR text, STRPTR out, uint32 size)
{
    const uint32 limit = size - 1;
    uint32 n = 0;
    bool full = false;
    auto put = [&](CONST_STRPTR piece) {
        uint32 len = IUtility->Strlen(piece);
        if (full || n + len > limit) {
            full = true;
            return;
        }
        IExec->CopyMem(piece, out + n, len);
        n += len;
    };
    for (uint32 i = 0; text[i] != '\0' && !full;) {
        char ch = text[i];
        if (ch == '\t') {
            put("<text:tab/>");
            i++;
        } else if (ch == '\n') {
            put("</text:p><text:p>");
            i++;
        } else if (ch == ' ') {
            uint32 run = 0;
            while (text[i + run] == ' ')
                run++;
            uint32 counted = run;
            if (i > 0 && text[i - 1] != '\n' && text[i - 1] != '\t') {
                put(" ");   /* the first blank of a run inside the text stays */
                counted--;
            }
            if (counted == 1) {
                put("<text:s/>");
            } else if (counted > 1) {
                char element[32];
                char num[NUMSTR_SIZE];
                ULongToStr(counted, num);
                IUtility->Strlcpy(element, "<text:s text:c=\"", sizeof(element));
                IUtility->Strlcat(element, num, sizeof(element));
                IUtility->Strlcat(element, "\"/>", sizeof(element));
                put(element);
            }
            i += run;
        } else {
            char one[2] = {ch, '\0'};
            put(one);
            i++;
        }
    }
    out[n] = '\0';
    return !full;
}

/* The fewest digits of value the quick way, for the numbers most cells
 * hold: a whole number below 2^53 is its own digits, and a number with at
 * most nine decimals is n / 10^k for the least k at which the whole number
 * n nearest value * 10^k (below 1E15, where the product is off by less
 * than a quarter) divides back to value; the division rounds as reading
 * the text does.  The text is then what std::to_chars writes in fixed
 * form.  FALSE (dst untouched) for every other value: zero (its sign),
 * fractions below 1E-7 (exponent form), longer digits. */
bool FewDigitsText(double value, STRPTR dst, uint32 size)
{
    static constexpr double POW10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    const double a = std::fabs(value);
    if (!(a >= 1e-7 && a < 9007199254740992.0) || size < NUMBER_TEXT_SIZE)
        return false;
    uint64 n = 0;
    int k = 0;
    if (a == std::trunc(a)) {
        n = static_cast<uint64>(a);
    } else {
        for (k = 1;; k++) {
            if (k > 9)
                return false;
            const double m = std::nearbyint(a * POW10[k]);
            if (m >= 1e15)
                return false;
            if (m / POW10[k] == a) {
                n = static_cast<uint64>(m);
                break;
            }
        }
        if (n % 10 == 0)
            return false;   /* cannot be the fewest; left to the full form */
    }
    char digits[24];
    char *end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    int count = static_cast<int>(end - digits);
    char *out = dst;
    if (value < 0)
        *out++ = '-';
    if (count <= k) {
        /* 0.00ddd: the zeros after the point first */
        *out++ = '0';
        *out++ = '.';
        for (int z = count; z < k; z++)
            *out++ = '0';
        std::memcpy(out, digits, static_cast<size_t>(count));
        out += count;
    } else {
        std::memcpy(out, digits, static_cast<size_t>(count - k));
        out += count - k;
        if (k > 0) {
            *out++ = '.';
            std::memcpy(out, end - k, static_cast<size_t>(k));
            out += k;
        }
    }
    *out = '\0';
    return true;
}

} // namespace

void ShortestNumberText(double value, STRPTR dst, uint32 size)
{
    if (FewDigitsText(value, dst, size))
        return;
    if (!std::isfinite(value))
        value = 0;
    /* fixed notation where it stays readable (4000000, not 4e+06) */
    const double a = std::fabs(value);
    const std::chars_format form = a == 0 || (a >= 1e-7 && a < 1e21) ? std::chars_format::fixed
                                                                      : std::chars_format::scientific;
    std::to_chars_result r = std::to_chars(dst, dst + size - 1, value, form);
    if (r.ec != std::errc())
        r.ptr = dst;   /* cannot happen with NUMBER_TEXT_SIZE; leaves "" */
    *r.ptr = '\0';
    if (r.ptr == dst)
        IUtility->Strlcpy(dst, "0", size);
}

/* Writes the start of a table named tname (host characters, converted to
 * escaped UTF-8) with the table style, or, for a NULL tname, the end of
 * the table.  TRUE when the tag was written. */
BOOL WriteTableData(BPTR fpw, CONST_STRPTR tname)
{
    if (tname == nullptr)
        return WriteXMLMarker(fpw, "/table:table");
    char ctname[XML_BUFSIZE];
    char name[XML_BUFSIZE];
    IUtility->Strlcpy(name, tname, XML_BUFSIZE);
    ConvertText(ctname, name, XML_BUFSIZE, 3);
    return WriteXMLMarker(fpw, "table:table table:name=\"%s\" table:style-name=\"%s\"", ctname,
                          TABLE_STYLE);
}

namespace {

/* Where the writing of a page's cells stands: the last row begun (0 before
 * the first), the next column of that row, and whether the row is open. */
struct WriterState {
    uint32 lastrow = 0;
    uint32 lastcol = 1;
    bool openrow = false;
};

/* Moves the writing to the cell at row, col: closes the open row when the
 * cell starts another, writes the skipped rows, opens the cell's row and
 * writes the skipped columns.  With fpc 0 nothing is written and only the
 * state moves, so that a piece can learn where it begins. */
BOOL MoveTo(BPTR fpc, Page *page, uint32 row, long col, WriterState *st)
{
    const bool write = fpc != 0;
    if (row != st->lastrow && st->openrow) {
        if (write && !CloseRow(fpc, page, st->lastcol))
            return FALSE;
        st->openrow = false;
    }
    if (static_cast<long>(row) - static_cast<long>(st->lastrow) > 1) {
        if (write && !WriteEmptyRows(fpc, page, st->lastrow + 1, row - 1))
            return FALSE;
        st->lastrow = row - 1;
    }
    if (st->lastrow != row) {
        if (write && !WriteRowFormat(fpc, page, row, 1))
            return FALSE;
        st->lastrow = row;
        st->lastcol = 1;
        st->openrow = true;
    }
    long gap = col - static_cast<long>(st->lastcol);
    if (gap > 1) {
        if (write && !WriteEmptyCells(fpc, gap, true))
            return FALSE;
        st->lastcol = static_cast<uint32>(col);
    } else if (gap == 1) {
        if (write && !WriteXMLMarker(fpc, "table:table-cell/"))
            return FALSE;
        st->lastcol++;
    }
    return TRUE;
}

/* The document's null date, for the date values of a page's cells. */
LONG NullDateOfPage(const Page *page)
{
    return page->pg_Mappe != nullptr ? NullDateOf(page->pg_Mappe->mp_Prefs) : 0;
}

/* Writes cell c with style (NULL: none) and the value form of its format
 * where the writing stands. */
BOOL PutCell(BPTR fpc, Cell *c, CONST_STRPTR style, const ValueForm &form, LONG nulldate, WriterState *st)
{
    IExec->DebugPrintF("WriteCellData : Type=%d Flags=0x%08X\n", static_cast<int>(c->c_Type),
                       static_cast<unsigned>(c->c_Flags));
    if (!WriteCell(fpc, c, style, form, nulldate))
        return FALSE;
    st->lastcol++;
    return TRUE;
}

/* The one row of a table without cells: a table of ODF has at least one
 * row, and a row at least one cell. */
BOOL WriteEmptyTableRow(BPTR fpc, Page *page)
{
    return WriteRowFormat(fpc, page, 1, 1) && WriteEmptyCells(fpc, page->pg_Cols, false)
        && WriteXMLMarker(fpc, "/table:table-row");
}

/* Ends the page's last row. */
BOOL EndCells(BPTR fpc, Page *page, const WriterState *st)
{
    IExec->DebugPrintF("WriteCellData : Cols=%d LCol=%d\n", static_cast<int>(page->pg_Cols),
                       static_cast<int>(st->lastcol));
    if (!st->openrow)
        return WriteEmptyTableRow(fpc, page);   /* no cell had a place in the table */
    return CloseRow(fpc, page, st->lastcol);
}

/* Whether cell c has a place in a table at all. */
bool HasPlace(const Cell *c)
{
    return c->c_Row >= 1 && c->c_Col >= 1 && c->c_Row <= static_cast<long>(MAX_ROWS);
}

/* The traces of a cell before it is placed, and whether it has a place. */
bool Placeable(const Page *page, const Cell *c, const WriterState *st)
{
    IExec->DebugPrintF("WriteCellData : Cols=%d Rows=%d Col=%d Row=%d LCol=%d LRow=%d\n",
                       static_cast<int>(page->pg_Cols), static_cast<int>(page->pg_Rows),
                       static_cast<int>(c->c_Col), static_cast<int>(c->c_Row),
                       static_cast<int>(st->lastcol), static_cast<int>(st->lastrow));
    IExec->DebugPrintF("WriteCellData : Text=%s Original=%s Format=%s\n", Text(c->c_Text),
                       Text(c->c_Original), Text(c->c_Format));
    return HasPlace(c);
}

/* The style name of cell c: found or made (new styles, and the data style
 * of its number format, go to fps), copied into cformat; NULL for a cell
 * without a style, and *failed set when the style could not be had.
 * *form: the value type of the cell's format. */
CONST_STRPTR CellStyle(BPTR fps, Cell *c, uint32 dfcol, uint32 dbcol, STRPTR cformat, ValueForm *form,
                       bool *failed)
{
    CFNode fdata;
    BNode bdata;
    bool cform = CollectFormat(c, dfcol, dbcol, &fdata, &bdata);
    BOOL dfailed = FALSE;
    const uint32 dstyle = DataStyleFor(fps, c->c_Format, form, &dfailed);
    if (dfailed) {
        *failed = true;
        return nullptr;
    }
    if (dstyle != 0) {
        fdata.format |= dstyle << EXP_DSTYLE_SHIFT;   /* part of the key of the cell style */
        cform = true;
    }
    if (!cform)
        return nullptr;
    IExec->DebugPrintF("WriteCellData : format=0x%08X fcolor=0x%08X bcolor=0x%08X \n",
                       static_cast<unsigned>(fdata.format), static_cast<unsigned>(fdata.fcolor),
                       static_cast<unsigned>(fdata.bcolor));
    STRPTR name = WriteCellFormats(fps, &fdata, &bdata);
    if (name == nullptr) {
        *failed = true;
        return nullptr;
    }
    IUtility->Strlcpy(cformat, name, STYLENAME_SIZE);
    IExec->DebugPrintF("WriteCellData : Cell-Format-Name=<%s>\n", cformat);
    return cformat;
}

/* ---- a large page in pieces ------------------------------------------------
 * The cells of a large page cost about a microsecond each to write, most of
 * it the text of their elements.  Their styles are found first, in order,
 * since a new style takes the next name; the cells are written in pieces
 * that begin at row starts, each by a task of its own as soon as the styles
 * of its cells are known, the first into the cell stream and the others
 * each into a file of its own, and the files are spliced into the cell
 * stream at the place where the first piece ends.  Each piece begins in
 * the state the writing would have there, so the bytes are those of one
 * writing from start to end. */

constexpr uint32 PIECES = 6;                   /* pieces of a page at most */
constexpr uint32 PIECE_CELLS = 16384;          /* cells of a piece at least */
uint32 pieceCells = PIECE_CELLS;               /* a page of fewer than twice as many is written whole */

struct PlacedCell {
    Cell *cell;
    char  style[STYLENAME_SIZE];   /* empty: none */
    ValueForm form;                /* the value type of its format */
};

struct Piece {
    const PlacedCell *cells;
    uint32 from, to;               /* the piece's cells */
    WriterState start;             /* where the writing stands before them */
    bool   last;                   /* the page's last piece: it ends the last row */
    BPTR   fh;
    Page  *page;
    BOOL   ok;
};

BOOL WritePiece(Piece *p)
{
    WriterState st = p->start;
    for (uint32 i = p->from; i < p->to; i++) {
        Cell *c = p->cells[i].cell;
        CONST_STRPTR style = p->cells[i].style[0] != '\0' ? p->cells[i].style : nullptr;
        if (!MoveTo(p->fh, p->page, static_cast<uint32>(c->c_Row), c->c_Col, &st)
            || !PutCell(p->fh, c, style, p->cells[i].form, NullDateOfPage(p->page), &st))
            return FALSE;
    }
    return p->last ? EndCells(p->fh, p->page, &st) : TRUE;
}

void PieceTask(APTR data)
{
    auto *p = static_cast<Piece *>(data);
    p->ok = WritePiece(p);
}

/* Writes the cells of page (count of them have a place) in pieces; FALSE
 * at the first failure.  *tried is FALSE when the page was not touched
 * (no memory or no piece files): it is then written whole. */
BOOL WriteInPieces(BPTR fpc, BPTR fps, Page *page, uint32 count, uint32 dfcol, uint32 dbcol,
                   bool *tried)
{
    *tried = false;
    auto *cells = static_cast<PlacedCell *>(AllocRecord(count * sizeof(PlacedCell)));
    if (cells == nullptr)
        return TRUE;
    Piece pieces[PIECES] = {};
    uint32 firstFile = 0, files = 0;
    uint32 wanted = count / pieceCells < PIECES ? count / pieceCells : PIECES;
    for (uint32 k = 1; k < wanted; k++) {
        uint32 index = 0;
        BPTR fh = OpenCellPiece(&index);
        if (fh == 0)
            break;
        if (k == 1)
            firstFile = index;
        pieces[k].fh = fh;
        files++;
    }
    if (files == 0 || !FreezeRowStyles()) {
        for (uint32 k = 1; k <= files; k++)
            (void)IDOS->FClose(pieces[k].fh);   /* empty files: spliced nowhere, deleted with the rest */
        IExec->FreeVec(cells);
        return TRUE;
    }
    *tried = true;

    /* the styles in order, and where each piece begins; a piece is written
     * by a task of its own as soon as the start of the next one is known */
    const uint32 npieces = files + 1;
    pieces[0].fh = fpc;
    for (uint32 i = 0; i < npieces; i++) {
        pieces[i].cells = cells;
        pieces[i].page = page;
        pieces[i].ok = TRUE;
    }
    APTR tasks[PIECES] = {};
    auto launch = [&](uint32 i, uint32 to, bool last) {
        pieces[i].to = to;
        pieces[i].last = last;
        tasks[i] = IExec->StartTask(PieceTask, &pieces[i]);
    };
    WriterState st;
    uint32 n = 0, k = 1;
    bool failed = false;
    for (MinNode *node = page->pg_Table.mlh_Head; node->mln_Succ != nullptr && n < count;
         node = node->mln_Succ) {
        Cell *c = reinterpret_cast<Cell *>(node);
        if (!Placeable(page, c, &st))
            continue;
        if (k < npieces && n > 0 && n >= k * (count / npieces) && c->c_Row != cells[n - 1].cell->c_Row) {
            pieces[k].from = n;
            pieces[k].start = st;
            launch(k - 1, n, false);
            k++;
        }
        cells[n].cell = c;
        cells[n].style[0] = '\0';
        (void)CellStyle(fps, c, dfcol, dbcol, cells[n].style, &cells[n].form, &failed);
        if (failed)
            break;
        (void)MoveTo(0, page, static_cast<uint32>(c->c_Row), c->c_Col, &st);
        st.lastcol++;
        n++;
    }
    /* pieces that found no row start of their own stay empty, and so do
     * their files; a piece without a task is written here */
    const uint32 used = k;
    if (!failed)
        launch(used - 1, n, true);
    for (uint32 i = 0; i < used; i++) {
        if (tasks[i] != nullptr)
            IExec->WaitTask(tasks[i]);
        else if (!failed)
            pieces[i].ok = WritePiece(&pieces[i]);
    }
    ThawRowStyles();
    BOOL ok = failed ? FALSE : TRUE;
    for (uint32 i = 0; i < npieces; i++) {
        if (!pieces[i].ok)
            ok = FALSE;
        if (i > 0 && IDOS->FClose(pieces[i].fh) == DOSFALSE)
            ok = FALSE;
    }
    IExec->FreeVec(cells);
    if (!ok)
        return FALSE;
    return SpliceCellPieces(fpc, firstFile, files);
}

} // namespace

void SetTableWriterPieces(uint32 cells)
{
    pieceCells = cells == 0 ? PIECE_CELLS : cells;
}

/* Writes the columns, rows and cells of page to the cell stream fpc, new
 * cell styles to the style stream fps.  Relies on pg_Table being ordered by
 * row, then column.  FALSE at the first failed write or style lookup. */
BOOL WriteCellData(BPTR fpc, BPTR fps, Page *page)
{
    uint32 dfcol = FindColorPen(0, 0, 0);
    uint32 dbcol = FindColorPen(255, 255, 255);
    if (!WriteColumnFormat(fpc, page))
        return FALSE;
    if (page->pg_Table.mlh_Head->mln_Succ == nullptr)
        return WriteEmptyTableRow(fpc, page);

    uint32 count = 0;
    for (MinNode *n = page->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ)
        if (HasPlace(reinterpret_cast<const Cell *>(n)))
            count++;
    if (count >= 2 * pieceCells) {
        bool tried = false;
        BOOL ok = WriteInPieces(fpc, fps, page, count, dfcol, dbcol, &tried);
        if (tried || !ok)
            return ok;
    }

    WriterState st;
    char cformat[STYLENAME_SIZE];
    const LONG nulldate = NullDateOfPage(page);
    for (MinNode *n = page->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
        Cell *c = reinterpret_cast<Cell *>(n);
        if (!Placeable(page, c, &st))
            continue;   /* no place in a table */
        if (!MoveTo(fpc, page, static_cast<uint32>(c->c_Row), c->c_Col, &st))
            return FALSE;
        bool failed = false;
        ValueForm form;
        CONST_STRPTR style = CellStyle(fps, c, dfcol, dbcol, cformat, &form, &failed);
        if (failed)
            return FALSE;
        if (!PutCell(fpc, c, style, form, nulldate, &st))
            return FALSE;
    }
    return EndCells(fpc, page, &st);
}
