/* formula_syntax.cpp -- formulas between the OpenFormula syntax of the
 * table:formula attribute and the host's input syntax, in both directions:
 * cell, range, whole column and row and sheet references, not-equal,
 * decimal commas, the trailing percent and the XML escapes, with the
 * function names handed to TranslateFormula (function_names.cpp).  Also
 * the number cleaning of the export (CleanValue).
 *
 * Owns no state: every conversion works in the caller's buffers and a few
 * XML_BUFSIZE work buffers on the stack; a formula too long for them gets
 * work buffers taken for the call, so that formulas of any length up to
 * the cell text limit convert whole.  No output ever grows beyond the
 * size the caller gives (size - 1 characters and a NUL), and a cut is
 * told to the caller.
 *
 * Host side: "=A1+@My Sheet@B3:@My Sheet@C4", a sheet name as it stands
 *   between two "@" (blanks, apostrophes and all), strings in double
 *   quotes with "" for a quote, "!=" for not-equal, "," as the decimal
 *   comma.  A whole column is the range of all its rows (A$1:A$1048576),
 *   a whole row that of all its columns ($A1:$XFD1).
 * ODS side:  "of:=[.A1]+[$Sheet2.A1]+[$&apos;My Sheet&apos;.B3:.C4]",
 *   escaped for an XML attribute, a sheet name quoted where LibreOffice
 *   quotes it, an apostrophe of a quoted name doubled, "." as the decimal
 *   point; whole columns and rows as [.A:.A] and [.1:.1].
 * The attribute's entities are decoded before its syntax is read, so that
 * a quote written "'" (Gnumeric) and one written "&apos;" (LibreOffice)
 * are the same.  A reference that the host's syntax cannot hold (one into
 * another document, a deleted cell "#REF!", a sheet name with an "@") is
 * kept in the host text as it stands in the file, brackets and all: the
 * host shows an error for it, and the export writes it back unchanged.
 */
#include "ods_tools.h"
#include "../xml/xml_tools.h"

namespace {

/* A bounded output text: always NUL-terminated, never more than limit
 * characters. */
struct OutText {
    STRPTR text;    /* destination buffer, limit + 1 bytes at least */
    uint32 len;     /* characters written so far */
    uint32 limit;   /* most characters it may hold */
    bool   cut;     /* a character did not fit */
};

void OutInit(OutText *o, STRPTR text, uint32 limit)
{
    o->text = text;
    o->len = 0;
    o->limit = limit;
    o->cut = false;
    text[0] = '\0';
}

/* Appends one character; FALSE (and nothing written) when the text is full. */
BOOL OutChar(OutText *o, char c)
{
    if (o->len >= o->limit) {
        o->cut = true;
        return FALSE;
    }
    o->text[o->len++] = c;
    o->text[o->len] = '\0';
    return TRUE;
}

void OutString(OutText *o, CONST_STRPTR s)
{
    while (*s != '\0' && OutChar(o, *s))
        s++;
}

/* Appends n characters of s, upper-cased. */
void OutUpper(OutText *o, CONST_STRPTR s, uint32 n)
{
    for (uint32 k = 0; k < n; k++)
        if (!OutChar(o, static_cast<char>(IUtility->ToUpper(static_cast<uint8>(s[k])))))
            return;
}

inline uint8 At(CONST_STRPTR s, uint32 i)
{
    return static_cast<uint8>(s[i]);
}

inline BOOL IsLetter(uint8 c)
{
    ULONG u = IUtility->ToUpper(c);
    return u >= 'A' && u <= 'Z';
}

inline BOOL IsDigit(uint8 c)
{
    return c >= '0' && c <= '9';
}

/* A character that continues a word or a number: a cell name standing
 * next to one is part of a longer name, not a reference.  Bytes of the
 * upper half are the locale's letters. */
inline BOOL IsWordChar(uint8 c)
{
    return IsLetter(c) || IsDigit(c) || c == '_' || c >= 0x80;
}

/* ---- cell names ----------------------------------------------------------- */

/* The most digits of a row number, as the host reads them. */
constexpr uint32 ROW_DIGITS_MAX = 8;

/* The column of a cell name at s: "$"? and one to three letters, as the
 * host reads them, naming a column of the sheet.  Its length (0 when there
 * is none); *col gets its number. */
uint32 ReadColumn(CONST_STRPTR s, uint32 *col)
{
    uint32 i = s[0] == '$' ? 1 : 0;
    uint32 first = i;
    uint32 value = 0;
    while (i - first < 3 && IsLetter(At(s, i))) {
        value = value * 26 + (IUtility->ToUpper(At(s, i)) - 'A' + 1);
        i++;
    }
    if (i == first || IsLetter(At(s, i)) || value > MAX_COLUMNS)
        return 0;
    *col = value;
    return i;
}

/* The row of a cell name at s: "$"? and up to eight digits naming a row of
 * the sheet.  Its length (0 when there is none); *row gets its number. */
uint32 ReadRow(CONST_STRPTR s, uint32 *row)
{
    uint32 i = s[0] == '$' ? 1 : 0;
    uint32 first = i;
    uint32 value = 0;
    while (IsDigit(At(s, i))) {
        if (i - first >= ROW_DIGITS_MAX)
            return 0;
        value = value * 10 + (At(s, i) - '0');
        i++;
    }
    if (i == first || value < 1 || value > MAX_ROWS)
        return 0;
    *row = value;
    return i;
}

/* One half of a reference: its sheet, and a cell, a whole column (no row)
 * or a whole row (no column).  The column and row texts point into the
 * source, with their "$". */
struct RefHalf {
    BOOL         hasSheet;
    char         sheet[XML_BUFSIZE];   /* the name as it stands, no quotes */
    CONST_STRPTR colText;
    uint32       colLen;               /* 0: no column */
    CONST_STRPTR rowText;
    uint32       rowLen;               /* 0: no row */
    uint32       col, row;
};

/* A reference: one half, or a range of two. */
struct Reference {
    RefHalf first;
    RefHalf second;
    BOOL    range;
};

/* Reads the column and row of a half at src + *i; TRUE when there is at
 * least one of them. */
BOOL ReadCellPart(CONST_STRPTR src, uint32 *i, RefHalf *h)
{
    h->colText = src + *i;
    h->colLen = ReadColumn(src + *i, &h->col);
    *i += h->colLen;
    h->rowText = src + *i;
    h->rowLen = ReadRow(src + *i, &h->row);
    *i += h->rowLen;
    return h->colLen > 0 || h->rowLen > 0;
}

/* TRUE when the two halves make a range of the host's syntax: two cells,
 * two whole columns or two whole rows. */
BOOL SameShape(const RefHalf *a, const RefHalf *b)
{
    return (a->colLen > 0) == (b->colLen > 0) && (a->rowLen > 0) == (b->rowLen > 0);
}

BOOL HasChar(CONST_STRPTR s, char c)
{
    for (; *s != '\0'; s++)
        if (*s == c)
            return TRUE;
    return FALSE;
}

/* TRUE when both halves name the same sheet (or neither names one). */
BOOL SameSheet(const RefHalf *a, const RefHalf *b)
{
    if (a->hasSheet != b->hasSheet)
        return FALSE;
    if (!a->hasSheet)
        return TRUE;
    uint32 k = 0;
    while (a->sheet[k] != '\0' && a->sheet[k] == b->sheet[k])
        k++;
    return a->sheet[k] == b->sheet[k];
}

/* ---- references of the ODS text ------------------------------------------ */

/* Reads the sheet of a half of an ODS reference at src + *i (the text with
 * its entities decoded): "$"? and a name in apostrophes ('' for one of the
 * name) or a plain name up to its "."; none at all when a "." stands there.
 * FALSE when the text is no sheet name the host can hold. */
BOOL ReadOdsSheet(CONST_STRPTR src, uint32 *i, RefHalf *h)
{
    uint32 k = *i;
    BOOL marked = src[k] == '$';
    if (marked)
        k++;
    uint32 n = 0;
    h->hasSheet = FALSE;
    h->sheet[0] = '\0';
    if (src[k] == '\'') {
        for (k++;; k++) {
            if (src[k] == '\0')
                return FALSE;
            if (src[k] == '\'') {
                if (src[k + 1] != '\'')
                    break;
                k++;
            }
            if (n >= XML_MAXTEXT)
                return FALSE;
            h->sheet[n++] = src[k];
        }
        k++;
    } else {
        for (; src[k] != '.'; k++) {
            char c = src[k];
            if (c == '\0' || c == ']' || c == '\'' || c == '#' || c == '$' || c == ':' ||
                c == '[' || c == '"' || n >= XML_MAXTEXT)
                return FALSE;
            h->sheet[n++] = c;
        }
    }
    h->sheet[n] = '\0';
    if (n > 0)
        h->hasSheet = TRUE;
    else if (marked || k > *i)
        return FALSE;   /* "$" or '' without a name */
    /* the host's sheet names end at an "@" */
    if (HasChar(h->sheet, '@'))
        return FALSE;
    *i = k;
    return TRUE;
}

/* Reads a half of an ODS reference at src + *i: its sheet, the ".", and a
 * cell, a column or a row. */
BOOL ReadOdsHalf(CONST_STRPTR src, uint32 *i, RefHalf *h)
{
    if (!ReadOdsSheet(src, i, h) || src[*i] != '.')
        return FALSE;
    (*i)++;
    return ReadCellPart(src, i, h);
}

/* Reads the ODS reference whose inside starts at src + start (after its
 * "["), in the text with its entities decoded.  TRUE when the host can
 * hold it, with *last on its "]". */
BOOL ReadOdsReference(CONST_STRPTR src, uint32 start, Reference *ref, uint32 *last)
{
    uint32 i = start;
    if (!ReadOdsHalf(src, &i, &ref->first))
        return FALSE;
    ref->range = FALSE;
    if (src[i] == ':') {
        i++;
        if (!ReadOdsHalf(src, &i, &ref->second) || !SameShape(&ref->first, &ref->second))
            return FALSE;
        ref->range = TRUE;
    } else if (ref->first.colLen == 0 || ref->first.rowLen == 0) {
        return FALSE;   /* a column or a row stands only in a range */
    }
    if (src[i] != ']')
        return FALSE;
    *last = i;
    return TRUE;
}

/* Index of the "]" that ends the reference in brackets that starts at
 * src + start (its "["), passing over quoted names; the index of the last
 * character when there is none. */
uint32 BracketEnd(CONST_STRPTR src, uint32 start)
{
    BOOL quoted = FALSE;
    uint32 i = start + 1;
    for (; src[i] != '\0'; i++) {
        if (src[i] == '\'')
            quoted = !quoted;
        else if (src[i] == ']' && !quoted)
            return i;
    }
    return i - 1;
}

/* Copies the reference in brackets that starts at src + start as it
 * stands; the index of its last character. */
uint32 CopyBracket(OutText *o, CONST_STRPTR src, uint32 start)
{
    uint32 last = BracketEnd(src, start);
    for (uint32 k = start; k <= last; k++)
        if (!OutChar(o, src[k]))
            break;
    return last;
}

/* Writes a half in the host's syntax; the sheet is written when sheet is
 * given.  A whole column gets the first and the last row, a whole row the
 * first and the last column, as absolute as the whole stays. */
void PutHostHalf(OutText *o, const RefHalf *h, CONST_STRPTR sheet, BOOL second)
{
    if (sheet != nullptr) {
        OutChar(o, '@');
        OutString(o, sheet);
        OutChar(o, '@');
    }
    if (h->colLen > 0)
        OutUpper(o, h->colText, h->colLen);
    else
        OutString(o, second ? "$XFD" : "$A");
    if (h->rowLen > 0)
        OutUpper(o, h->rowText, h->rowLen);
    else
        OutString(o, second ? "$1048576" : "$1");
}
static_assert(MAX_COLUMNS == 16384 && MAX_ROWS == 1048576, "the last column XFD and row 1048576");

/* Writes a reference in the host's syntax: a range's second half names
 * its sheet whenever the first does. */
void PutHostReference(OutText *o, const Reference *ref)
{
    const RefHalf *a = &ref->first;
    PutHostHalf(o, a, a->hasSheet ? a->sheet : nullptr, FALSE);
    if (!ref->range)
        return;
    OutChar(o, ':');
    const RefHalf *b = &ref->second;
    PutHostHalf(o, b, b->hasSheet ? b->sheet : a->hasSheet ? a->sheet : nullptr, TRUE);
}

/* ---- references of the host text ----------------------------------------- */

/* TRUE when a cell name may begin at index pos of src: it is not preceded
 * by a letter, digit, "_", ".", "@" or "$". */
BOOL CellMayStart(CONST_STRPTR src, uint32 pos)
{
    if (pos == 0)
        return TRUE;
    uint8 p = At(src, pos - 1);
    return !(IsWordChar(p) || p == '.' || p == '@' || p == '$');
}

/* Reads a half of a host reference at src + *i: "@Sheet@" or nothing, and
 * a cell name that is not followed by a letter, digit, "_", "." or "("
 * (so "ABC12x", "LOG10(" and "L10(" are no references). */
BOOL ReadHostHalf(CONST_STRPTR src, uint32 *i, RefHalf *h)
{
    uint32 k = *i;
    h->hasSheet = FALSE;
    if (src[k] == '@') {
        uint32 n = 0;
        for (k++; src[k] != '@'; k++) {
            if (src[k] == '\0' || n >= XML_MAXTEXT)
                return FALSE;
            h->sheet[n++] = src[k];
        }
        if (n == 0)
            return FALSE;
        h->sheet[n] = '\0';
        h->hasSheet = TRUE;
        k++;
    }
    if (!ReadCellPart(src, &k, h) || h->colLen == 0 || h->rowLen == 0)
        return FALSE;
    uint8 next = At(src, k);
    if (IsWordChar(next) || next == '.' || next == '(')
        return FALSE;
    *i = k;
    return TRUE;
}

/* Reads the host reference at src + start: a half, and a second one after
 * a ":" when one stands there.  TRUE with *last on its last character. */
BOOL ReadHostReference(CONST_STRPTR src, uint32 start, Reference *ref, uint32 *last)
{
    uint32 i = start;
    if (!ReadHostHalf(src, &i, &ref->first))
        return FALSE;
    ref->range = FALSE;
    if (src[i] == ':') {
        uint32 k = i + 1;
        if (ReadHostHalf(src, &k, &ref->second)) {
            ref->range = TRUE;
            i = k;
        }
    }
    *last = i - 1;
    return TRUE;
}

/* TRUE when a sheet name must stand in apostrophes in an ODS reference,
 * as LibreOffice decides it: unless it is made of letters, digits and "_"
 * alone and is no number of ASCII digits.  The letters beyond ASCII are
 * those of ISO-8859-1, by the code point the host's character gives; a
 * name with any other character is quoted, which is always right. */
BOOL NeedsQuotes(CONST_STRPTR name)
{
    BOOL digits = TRUE;
    for (CONST_STRPTR p = name; *p != '\0'; p++) {
        uint32 cp = ucsmap[At(p, 0)];
        BOOL digit = cp >= '0' && cp <= '9';
        BOOL letter = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || cp == '_' || cp == 0xAA ||
                      cp == 0xB5 || cp == 0xBA || (cp >= 0xC0 && cp <= 0xFF && cp != 0xD7 && cp != 0xF7);
        if (!digit && !letter)
            return TRUE;
        if (!digit)
            digits = FALSE;
    }
    return digits;
}

/* Writes a sheet of an ODS reference: "$" and the name the page is
 * written with (sheet_names.cpp), in apostrophes
 * where it needs them, an apostrophe of the name doubled (escaped for XML
 * with the rest of the formula). */
void PutOdsSheet(OutText *o, CONST_STRPTR name)
{
    name = SheetNameToWrite(name);   /* the name the save gives that page */
    OutChar(o, '$');
    if (!NeedsQuotes(name)) {
        OutString(o, name);
        return;
    }
    OutChar(o, '\'');
    for (; *name != '\0'; name++) {
        if (*name == '\'')
            OutChar(o, '\'');
        OutChar(o, *name);
    }
    OutChar(o, '\'');
}

/* Writes the column and row parts of a half that the reference needs. */
void PutOdsHalf(OutText *o, const RefHalf *h, BOOL column, BOOL row)
{
    OutChar(o, '.');
    if (column)
        OutUpper(o, h->colText, h->colLen);
    if (row)
        OutUpper(o, h->rowText, h->rowLen);
}

/* Writes a host reference as an ODS reference: a range's second half names
 * its sheet only where it differs from the first's, and a range over all
 * rows (or all columns) is written as whole columns (rows), as LibreOffice
 * writes them. */
void PutOdsReference(OutText *o, const Reference *ref)
{
    const RefHalf *a = &ref->first;
    const RefHalf *b = &ref->second;
    OutChar(o, '[');
    if (a->hasSheet)
        PutOdsSheet(o, a->sheet);
    if (!ref->range) {
        PutOdsHalf(o, a, TRUE, TRUE);
    } else {
        BOOL columns = a->row == 1 && b->row == MAX_ROWS;
        BOOL rows = !columns && a->col == 1 && b->col == MAX_COLUMNS;
        PutOdsHalf(o, a, !rows, !columns);
        OutChar(o, ':');
        if (b->hasSheet && !SameSheet(a, b))
            PutOdsSheet(o, b->sheet);
        PutOdsHalf(o, b, !rows, !columns);
    }
    OutChar(o, ']');
}

/* Escapes the characters of meaning in an attribute (as ConvertText
 * would, but byte for byte) from src into o. */
void PutEscaped(OutText *o, CONST_STRPTR src)
{
    for (; *src != '\0'; src++) {
        switch (*src) {
        case '&':  OutString(o, "&amp;"); break;
        case '\'': OutString(o, "&apos;"); break;
        case '"':  OutString(o, "&quot;"); break;
        case '<':  OutString(o, "&lt;"); break;
        case '>':  OutString(o, "&gt;"); break;
        default:   OutChar(o, *src); break;
        }
    }
}

/* ---- the formula ---------------------------------------------------------- */

/* Index of the "=" that starts the expression of an ODS formula: the
 * namespace prefix is whatever name stands before the first ":=" ("of:",
 * "oooc:", "msoxl:"); a formula that starts with "=", or has no such
 * prefix, starts at 0. */
uint32 ExpressionStart(CONST_STRPTR x)
{
    if (x[0] == '=')
        return 0;
    for (uint32 i = 0; x[i] != '\0'; i++) {
        uint8 c = At(x, i);
        if (c == ':' && x[i + 1] == '=')
            return i + 1;
        if (!(IsLetter(c) || IsDigit(c) || c == '-' || c == '_' || c == '.'))
            break;
    }
    return 0;
}

/* Copies the string literal that starts at src + start (its quote) up to
 * and with its closing quote (or the end); the index of its last
 * character.  A quote inside it stands doubled and reads as the end of
 * one literal and the start of the next. */
uint32 CopyString(OutText *o, CONST_STRPTR src, uint32 start)
{
    OutChar(o, src[start]);
    uint32 i = start + 1;
    for (; src[i] != '\0'; i++) {
        OutChar(o, src[i]);
        if (src[i] == '"')
            return i;
    }
    return i - 1;
}

/* A work text of a conversion: the caller's buffer on the stack
 * (XML_BUFSIZE bytes) when need bytes fit it, else one taken for the call;
 * when none can be had, the stack one, and the conversion is cut. */
struct WorkText {
    STRPTR text;
    uint32 size;
    bool   own;
};

bool WorkInit(WorkText *w, STRPTR local, uint64 need)
{
    w->text = local;
    w->size = XML_BUFSIZE;
    w->own = false;
    if (need <= XML_BUFSIZE)
        return true;
    if (need > 0x7FFFFFFF)
        return false;
    auto *text = static_cast<STRPTR>(IExec->AllocVecTags(static_cast<ULONG>(need), TAG_DONE));
    if (text == nullptr)
        return false;
    w->text = text;
    w->size = static_cast<uint32>(need);
    w->own = true;
    return true;
}

void WorkFree(WorkText *w)
{
    if (w->own)
        IExec->FreeVec(w->text);
}

/* The size that takes the function-name translation of text whole: a
 * name and its "(" take at most OSNAME_FIELD characters after it, where
 * the piece gave at least the "(". */
uint64 TranslatedSize(CONST_STRPTR text)
{
    uint64 len = 0, parens = 0;
    for (; text[len] != '\0'; len++)
        if (text[len] == '(')
            parens++;
    return len + parens * OSNAME_FIELD + 1;
}

/* The function names of the work text translated (d as TranslateFormulaInto)
 * into names, its buffer local (XML_BUFSIZE bytes) or one taken for it;
 * the work text is released.  FALSE when the translation was cut. */
bool TranslateNames(WorkText *work, uint32 d, STRPTR local, WorkText *names)
{
    IExec->DebugPrintF("ConvertFormula  : LV=<%s>\n", work->text);
    bool whole = WorkInit(names, local, TranslatedSize(work->text));
    if (!TranslateFormulaInto(work->text, names->text, names->size, d))
        whole = false;
    WorkFree(work);
    IExec->DebugPrintF("ConvertFormula  : SV=<%s>\n", names->text);
    return whole;
}

/* The host form is never longer than the decoded ODS form but for the
 * whole columns and rows it spells out ("[.A:.A]" as "A$1:A$1048576") and
 * the "/100" of a trailing percent: room for three times the source. */
BOOL ImportFormula(CONST_STRPTR xstyle, STRPTR istyle, uint32 size)
{
    IExec->DebugPrintF("ConvertFormulGF : <%s>\n", xstyle);
    BOOL whole = TRUE;
    const uint64 xlen = IUtility->Strlen(xstyle);
    char localsrc[XML_BUFSIZE];
    WorkText srcw;
    if (!WorkInit(&srcw, localsrc, xlen + 1))
        whole = FALSE;
    IUtility->Strlcpy(srcw.text, xstyle, srcw.size);
    STRPTR src = srcw.text;
    UnescapeText(src);

    char localhost[XML_BUFSIZE];
    WorkText work;
    if (!WorkInit(&work, localhost, 3 * xlen + 16))
        whole = FALSE;
    STRPTR host = work.text;
    OutText o;
    OutInit(&o, host, work.size - 5);   /* room for "/100" */
    uint32 srclen = IUtility->Strlen(src);

    uint32 is = ExpressionStart(src);
    for (; is < srclen && o.len < o.limit; is++) {
        char c = src[is];
        if (c == '"') {
            is = CopyString(&o, src, is);
        } else if (c == '[') {
            Reference ref;
            uint32 last;
            if (ReadOdsReference(src, is + 1, &ref, &last)) {
                PutHostReference(&o, &ref);
                is = last;
            } else {
                /* no reference of the host's syntax: kept as it stands */
                IExec->DebugPrintF("ConvertFormulK  : <%s> %d\n", src + is, (int)is);
                is = CopyBracket(&o, src, is);
            }
        } else if (c == '<' && src[is + 1] == '>') {
            OutString(&o, "!=");
            is++;
        } else {
            OutChar(&o, c);
        }
    }
    if (is < srclen || o.cut)
        whole = FALSE;
    WorkFree(&srcw);

    /* a trailing percent is a division by 100 in the host */
    if (o.len > 0 && host[o.len - 1] == '%') {
        host[o.len - 1] = '\0';
        IUtility->Strlcat(host, "/100", work.size);
    }

    char localnames[XML_BUFSIZE];
    WorkText names;
    if (!TranslateNames(&work, 2, localnames, &names))
        whole = FALSE;
    /* UTF-8 to host characters; the entities were decoded above */
    if (!UTF8ToHost(names.text, istyle, size))
        whole = FALSE;
    WorkFree(&names);
    return whole;
}

/* The ODS form before its escaping is at most five times as long as the
 * host form (a bare "@" becomes "[$''.]") and its "of:". */
BOOL ExportFormula(STRPTR xstyle, CONST_STRPTR istyle, uint32 size)
{
    BOOL whole = TRUE;
    const uint64 srclen = IUtility->Strlen(istyle);
    char localods[XML_BUFSIZE];
    WorkText work;
    if (!WorkInit(&work, localods, 5 * srclen + 16))
        whole = FALSE;
    STRPTR ods = work.text;
    OutText o;
    OutInit(&o, ods, work.size - 1);
    OutString(&o, "of:");

    uint32 is = 0;
    for (; is < srclen && o.len < o.limit; is++) {
        uint8 c = At(istyle, is);
        if (c == '"') {
            is = CopyString(&o, istyle, is);
        } else if (c == '[') {
            /* a reference the import kept in its ODS form */
            is = CopyBracket(&o, istyle, is);
        } else if (c == '@' || ((IsLetter(c) || c == '$') && CellMayStart(istyle, is))) {
            Reference ref;
            uint32 last;
            if (ReadHostReference(istyle, is, &ref, &last)) {
                IExec->DebugPrintF("ConvertFormulR  : %d <%s>\n", (int)is, istyle + is);
                PutOdsReference(&o, &ref);
                is = last;
            } else {
                OutChar(&o, static_cast<char>(c));
            }
        } else if (c == '!' && istyle[is + 1] == '=') {
            /* not-equal; escaped to "&lt;&gt;" below */
            OutString(&o, "<>");
            is++;
        } else if (c == ',') {
            OutChar(&o, '.');
        } else {
            OutChar(&o, static_cast<char>(c));
        }
    }
    if (is < srclen || o.cut)
        whole = FALSE;

    char localnames[XML_BUFSIZE];
    WorkText names;
    if (!TranslateNames(&work, 1, localnames, &names))
        whole = FALSE;
    /* host characters to UTF-8, escaped once: "&" "'" '"' "<" ">"; within
     * the destination's bound, so that an entity that does not fit is left
     * out whole instead of being cut */
    if (!ConvertText(xstyle, names.text, size, 3))
        whole = FALSE;
    WorkFree(&names);
    return whole;
}

} // namespace

/* Converts a formula between the two syntaxes, whatever its length.
 * d == 2: the attribute text xstyle (as it stands in the file, entities
 * and all; not changed) into the host text istyle; d == 1: the host text
 * istyle into the attribute text xstyle.  size is the destination's size;
 * any other d converts nothing.  TRUE when the formula was converted
 * whole, FALSE when the destination cut it (or work memory for a long one
 * could not be had); a NULL text or a size of 0 returns FALSE at once. */
BOOL ConvertFormula(STRPTR xstyle, STRPTR istyle, uint32 size, int32 d)
{
    if (xstyle == nullptr || istyle == nullptr || size == 0)
        return FALSE;
    BOOL whole = TRUE;
    if (d == 2)
        whole = ImportFormula(xstyle, istyle, size);
    else if (d == 1)
        whole = ExportFormula(xstyle, istyle, size);
    IExec->DebugPrintF("ConvertFormulE  : %s %s\n", istyle, xstyle);
    return whole;
}

/* The destination size that takes the export of the host formula istyle
 * whole: before its escaping the ODS form is at most five times as long as
 * the host form and its "of:" (see ExportFormula); a function name and its
 * "(" take at most OSNAME_FIELD characters more for each "("; escaping
 * makes a character at most 6 bytes ("&quot;"). */
uint32 FormulaExportSize(CONST_STRPTR istyle)
{
    uint64 len = 0, parens = 0;
    for (; istyle[len] != '\0'; len++)
        if (istyle[len] == '(')
            parens++;
    const uint64 need = 6 * (5 * len + 8 + parens * OSNAME_FIELD) + 1;
    return need > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<uint32>(need);
}

/* TRUE when str begins with a cell name: one or two letters and at least
 * one digit; *end is then increased by its length.  Absolute markers are
 * not part of it, and nothing after the digits is examined ("AB123x" has
 * the name "AB123"). */
BOOL IsCellName(CONST_STRPTR str, int32 *end)
{
    if (!IsLetter(At(str, 0)))
        return FALSE;
    uint32 i = IsLetter(At(str, 1)) ? 2 : 1;
    while (IsDigit(At(str, i)))
        i++;
    if (i > 1 && IsDigit(At(str, i - 1))) {
        *end += static_cast<int32>(i);
        return TRUE;
    }
    return FALSE;
}

/* Converts one reference.
 * d == 1 (export): *sid stands on the first character of a host reference
 *   in istr ("@Sheet@A1", "@S@A1:@T@B2", "A1:B2"); its ODS form
 *   ("[$&apos;Sheet&apos;.A1]") is written to xstr, escaped for XML.
 * any other d (import): *sid stands on the first character inside the
 *   brackets of an ODS reference in xstr, in the text with its entities
 *   decoded ("'Sheet'.A1]", "$Sheet.A1:.B2]"); its host form ("@Sheet@A1")
 *   is written to istr.  A second half that names no sheet gets the first
 *   one's.
 * Cell names keep their absolute markers and are upper-cased.  When the
 * text at *sid is no reference of the host's syntax, nothing is written
 * and *sid stays; else *sid is left on the last character consumed (the
 * one before the "]" on import).  The output holds at most XML_MAXTEXT
 * characters and a NUL.  Returns the number of characters written. */
uint32 ConvertAT(STRPTR xstr, STRPTR istr, uint32 d, uint32 *sid)
{
    Reference ref;
    uint32 last;
    OutText o;

    if (d == 1) {
        OutInit(&o, xstr, XML_MAXTEXT);
        IExec->DebugPrintF("ConvertAT       : <%s> <%d>\n", istr, (int)*sid);
        if (!ReadHostReference(istr, *sid, &ref, &last))
            return 0;
        char raw[XML_BUFSIZE];
        OutText r;
        OutInit(&r, raw, XML_MAXTEXT);
        PutOdsReference(&r, &ref);
        PutEscaped(&o, raw);
        *sid = last;
        return o.len;
    }

    OutInit(&o, istr, XML_MAXTEXT);
    IExec->DebugPrintF("ConvertAT 1     : <%s> <%d>\n", xstr, (int)*sid);
    if (!ReadOdsReference(xstr, *sid, &ref, &last))
        return 0;
    PutHostReference(&o, &ref);
    *sid = last - 1;
    IExec->DebugPrintF("ConvertAT 3     : <%s> <%d>\n", istr, (int)*sid);
    return o.len;
}

/* Copies the characters of a plain decimal number from src into dst (size
 * bytes): digits, "." and "-" as they are, "," as "."; everything else is
 * dropped.  "12,50 EUR" gives "12.50". */
void CleanValue(CONST_STRPTR src, STRPTR dst, uint32 size)
{
    if (dst == nullptr || size == 0)
        return;
    uint32 n = 0;
    for (uint32 i = 0; src != nullptr && src[i] != '\0' && n < size - 1; i++) {
        char c = src[i];
        if (IsDigit(static_cast<uint8>(c)) || c == '.' || c == '-')
            dst[n++] = c;
        else if (c == ',')
            dst[n++] = '.';
    }
    dst[n] = '\0';
}

/* ---- addresses of named ranges ------------------------------------------- */

/* Reads an ODS cell or range address as table:cell-range-address and
 * table:base-cell-address hold it ("$Sheet1.$D$9:.$D$11",
 * "Sheet1.$C$7:Sheet1.$E$8", "$'My Sheet'.A1"; the attribute text with its
 * entities) into the host's syntax: host (size bytes) gets
 * "@Sheet1@$D$9:@Sheet1@$D$11", sheet (sheetsize bytes) the first half's
 * sheet in host characters ("" when it names none), pos the first cell's
 * column and row (from 1) and the width and height of the range (1 and 1
 * for a cell; a whole column or row counts all the rows or columns of the
 * sheet).  FALSE, with host empty, when the text is no single reference of
 * the host's syntax or did not fit. */
BOOL ImportRangeAddress(CONST_STRPTR xaddr, STRPTR host, uint32 size, STRPTR sheet, uint32 sheetsize,
                        LONG pos[4])
{
    if (xaddr == nullptr || host == nullptr || size == 0 || sheet == nullptr || sheetsize == 0)
        return FALSE;
    host[0] = '\0';
    sheet[0] = '\0';
    const uint64 xlen = IUtility->Strlen(xaddr);
    char localsrc[XML_BUFSIZE];
    WorkText srcw;
    if (xlen == 0 || !WorkInit(&srcw, localsrc, xlen + 3))
        return FALSE;
    STRPTR src = srcw.text;
    src[0] = '[';
    IUtility->Strlcpy(src + 1, xaddr, srcw.size - 1);
    UnescapeText(src + 1);
    IUtility->Strlcat(src, "]", srcw.size);

    Reference ref;
    uint32 last = 0;
    BOOL ok = ReadOdsReference(src, 1, &ref, &last) && src[last + 1] == '\0';
    if (ok) {
        char localhost[XML_BUFSIZE];
        WorkText work;
        ok = WorkInit(&work, localhost, 3 * xlen + 64) ? TRUE : FALSE;
        if (ok) {
            OutText o;
            OutInit(&o, work.text, work.size - 1);
            PutHostReference(&o, &ref);
            ok = !o.cut && UTF8ToHost(work.text, host, size);
            WorkFree(&work);
        }
    }
    if (ok && ref.first.hasSheet)
        ok = UTF8ToHost(ref.first.sheet, sheet, sheetsize);
    if (ok) {
        const RefHalf *a = &ref.first;
        const RefHalf *b = ref.range ? &ref.second : &ref.first;
        const uint32 c1 = a->colLen > 0 ? a->col : 1, r1 = a->rowLen > 0 ? a->row : 1;
        const uint32 c2 = b->colLen > 0 ? b->col : (ref.range ? MAX_COLUMNS : c1);
        const uint32 r2 = b->rowLen > 0 ? b->row : (ref.range ? MAX_ROWS : r1);
        pos[0] = static_cast<LONG>(c1 < c2 ? c1 : c2);
        pos[1] = static_cast<LONG>(r1 < r2 ? r1 : r2);
        pos[2] = static_cast<LONG>(c1 < c2 ? c2 - c1 + 1 : c1 - c2 + 1);
        pos[3] = static_cast<LONG>(r1 < r2 ? r2 - r1 + 1 : r1 - r2 + 1);
    } else {
        host[0] = '\0';
        sheet[0] = '\0';
    }
    WorkFree(&srcw);
    return ok;
}

/* Writes the host text content, when it is one cell or range reference
 * and nothing else ("@Prices@$A$2:@Prices@$A$9", "$B$2"), as the ODS
 * address of a named range into xaddr (size bytes), escaped for an
 * attribute: "$Prices.$A$2:.$A$9", the sheet quoted where LibreOffice
 * quotes it.  A reference that names no sheet gets sheet (a host string;
 * none when NULL).  FALSE, with xaddr empty, when content is no single
 * reference or the address did not fit. */
BOOL ExportRangeAddress(CONST_STRPTR content, CONST_STRPTR sheet, STRPTR xaddr, uint32 size)
{
    if (content == nullptr || xaddr == nullptr || size == 0)
        return FALSE;
    xaddr[0] = '\0';
    Reference ref;
    uint32 last = 0;
    if (!ReadHostReference(content, 0, &ref, &last) || content[last + 1] != '\0')
        return FALSE;
    if (!ref.first.hasSheet && sheet != nullptr && sheet[0] != '\0') {
        if (HasChar(sheet, '@') || IUtility->Strlen(sheet) >= XML_BUFSIZE)
            return FALSE;
        IUtility->Strlcpy(ref.first.sheet, sheet, XML_BUFSIZE);
        ref.first.hasSheet = TRUE;
    }
    char raw[4 * XML_BUFSIZE];
    OutText o;
    OutInit(&o, raw, sizeof(raw) - 1);
    if (ref.first.hasSheet)
        PutOdsSheet(&o, ref.first.sheet);
    PutOdsHalf(&o, &ref.first, TRUE, TRUE);
    if (ref.range) {
        OutChar(&o, ':');
        if (ref.second.hasSheet && !SameSheet(&ref.first, &ref.second))
            PutOdsSheet(&o, ref.second.sheet);
        PutOdsHalf(&o, &ref.second, TRUE, TRUE);
    }
    if (o.cut || !ConvertText(xaddr, raw, size, 3)) {
        xaddr[0] = '\0';
        return FALSE;
    }
    return TRUE;
}
