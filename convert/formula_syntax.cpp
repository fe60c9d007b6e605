/* formula_syntax.cpp -- formulas between the OpenFormula syntax of the
 * table:formula attribute and the host's input syntax, in both directions:
 * cell, range and sheet references, not-equal, decimal commas, the
 * trailing percent and the XML escapes, with the function names handed to
 * TranslateFormula (function_names.cpp).  Also the number cleaning of the
 * export (CleanValue).
 *
 * Owns no state: every conversion works in the caller's buffers and a few
 * XML_BUFSIZE work buffers on the stack, or, for a long formula, work
 * buffers taken for the call.  No output ever grows beyond the size the
 * caller gives (size - 1 characters and a NUL).
 *
 * Host side: "=A1+@Sheet2@B3:@Sheet2@C4", strings in double quotes with ""
 * for a quote, "!=" for not-equal, "," as the decimal comma.
 * ODS side:  "of:=[.A1]+[&apos;Sheet2&apos;.B3:&apos;Sheet2&apos;.C4]",
 * escaped for an XML attribute, "." as the decimal point.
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

/* Length of a cell name with optional absolute markers at s ("A1", "$A$1",
 * "A$1", "$a1"), or 0.  Nothing after the digits is examined. */
uint32 MarkedCellLength(CONST_STRPTR s)
{
    uint32 i = 0;
    if (s[i] == '$')
        i++;
    if (!IsLetter(At(s, i)))
        return 0;
    i++;
    if (IsLetter(At(s, i)))
        i++;
    if (s[i] == '$')
        i++;
    uint32 digits = i;
    while (IsDigit(At(s, i)))
        i++;
    return i > digits ? i : 0;
}

/* Length of a cell reference of the host text that starts at index pos of
 * src, or 0: a marked cell name standing as a word of its own, that is
 * not preceded by a letter, digit, "_", ".", "@" or "$", and not followed
 * by a letter, digit, "_" or "(" (so "ABC12", "LOG10(" and "L10(" are no
 * references). */
uint32 HostCellRef(CONST_STRPTR src, uint32 pos)
{
    if (pos > 0) {
        uint8 p = At(src, pos - 1);
        if (IsWordChar(p) || p == '.' || p == '@' || p == '$')
            return 0;
    }
    uint32 n = MarkedCellLength(src + pos);
    if (n == 0)
        return 0;
    uint8 next = At(src, pos + n);
    if (IsWordChar(next) || next == '(')
        return 0;
    return n;
}

/* Copies n characters of src from *idx, upper-cased, and moves *idx on. */
void CopyUpper(OutText *o, CONST_STRPTR src, uint32 *idx, uint32 n)
{
    for (uint32 k = 0; k < n && src[*idx] != '\0'; k++) {
        if (!OutChar(o, static_cast<char>(IUtility->ToUpper(At(src, *idx)))))
            return;
        (*idx)++;
    }
}

/* Copies the cell name (with markers) that stands at *idx, upper-cased. */
void CopyCellName(OutText *o, CONST_STRPTR src, uint32 *idx)
{
    CopyUpper(o, src, idx, MarkedCellLength(src + *idx));
}

/* TRUE when s begins with "&apos;" (letter case ignored). */
inline BOOL AtApos(CONST_STRPTR s)
{
    return IUtility->Strnicmp(s, atsign, 6) == 0;
}

/* Skips a closing "&apos;" and the "." after it, as far as they are there. */
void SkipQuoteDot(CONST_STRPTR src, uint32 *idx)
{
    if (AtApos(src + *idx))
        *idx += 6;
    if (src[*idx] == '.')
        (*idx)++;
}

/* Copies a quoted sheet name of the ODS text from *idx up to its closing
 * "&apos;" (or the end) into o and into name (room for XML_BUFSIZE).  An
 * apostrophe of the name itself stands doubled, "&apos;&apos;". */
void CopyQuotedSheet(OutText *o, CONST_STRPTR src, uint32 *idx, STRPTR name)
{
    uint32 n = 0;
    while (src[*idx] != '\0') {
        char c = src[*idx];
        if (AtApos(src + *idx)) {
            if (!AtApos(src + *idx + 6))
                break;
            c = '\'';
            *idx += 11;
        }
        if (n < XML_MAXTEXT)
            name[n++] = c;
        OutChar(o, c);
        (*idx)++;
    }
    name[n] = '\0';
}

/* The escaped form of the characters that a sheet name cannot hold as
 * they are inside an attribute; an apostrophe of a quoted name stands
 * doubled. */
struct NameEscape {
    char        ch;
    const char *text;
};
constexpr NameEscape nameEscapes[] = {
    {'&', "&amp;"}, {'\'', "&apos;&apos;"}, {'"', "&quot;"}, {'<', "&lt;"}, {'>', "&gt;"},
};

/* Copies a host sheet name from *idx up to the "@" that ends it (or the
 * end) into o as the escaped inside of a quoted ODS name, and, when name
 * is given, into name as it stands. */
void CopyHostSheet(OutText *o, CONST_STRPTR src, uint32 *idx, STRPTR name)
{
    uint32 n = 0;
    for (; src[*idx] != '\0' && src[*idx] != '@'; (*idx)++) {
        char c = src[*idx];
        if (name != nullptr && n < XML_MAXTEXT)
            name[n++] = c;
        const char *escaped = nullptr;
        for (const NameEscape &e : nameEscapes)
            if (e.ch == c)
                escaped = e.text;
        if (escaped != nullptr)
            OutString(o, escaped);
        else
            OutChar(o, c);
    }
    if (name != nullptr)
        name[n] = '\0';
}

/* Writes a sheet name remembered as it stands in the host text as the
 * inside of a quoted ODS name. */
void PutHostSheet(OutText *o, CONST_STRPTR name)
{
    uint32 idx = 0;
    CopyHostSheet(o, name, &idx, nullptr);
}

/* Copies a plain sheet name of the ODS text from *idx up to the "." that
 * ends it (or a "]" or the end) into o and, when name is given, into name. */
void CopyPlainSheet(OutText *o, CONST_STRPTR src, uint32 *idx, STRPTR name)
{
    uint32 n = 0;
    while (src[*idx] != '\0' && src[*idx] != '.' && src[*idx] != ']') {
        if (name != nullptr && n < XML_MAXTEXT)
            name[n++] = src[*idx];
        OutChar(o, src[*idx]);
        (*idx)++;
    }
    if (name != nullptr)
        name[n] = '\0';
}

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

/* A work text of a conversion: the caller's buffer on the stack
 * (XML_BUFSIZE bytes) when need bytes fit it, else one taken for the call;
 * when none can be had, the stack one, and the conversion is cut. */
struct WorkText {
    STRPTR text;
    uint32 size;
    bool   own;
};

bool WorkInit(WorkText *w, STRPTR local, uint32 need)
{
    w->text = local;
    w->size = XML_BUFSIZE;
    w->own = false;
    if (need <= XML_BUFSIZE)
        return true;
    auto *text = static_cast<STRPTR>(IExec->AllocVecTags(need, TAG_DONE));
    if (text == nullptr)
        return false;
    w->text = text;
    w->size = need;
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
uint32 TranslatedSize(CONST_STRPTR text)
{
    uint32 len = 0, parens = 0;
    for (; text[len] != '\0'; len++)
        if (text[len] == '(')
            parens++;
    return len + parens * OSNAME_FIELD + 1;
}

/* ---- import: ODS to host ------------------------------------------------ */

/* A reference with a plain sheet name, "[$Sheet2.A1]" or "[Sheet1.A1:$Sheet2.B2]";
 * *is stands on the "[".  Leaves *is on the last character consumed. */
void ImportPlainSheetRef(CONST_STRPTR xstyle, STRPTR istyle, OutText *o, uint32 *is)
{
    char sheet[XML_BUFSIZE];   /* a sheet name of XML_MAXTEXT characters or more cuts the formula */

    OutChar(o, '@');
    (*is)++;
    if (xstyle[*is] == '$')
        (*is)++;
    CopyPlainSheet(o, xstyle, is, sheet);
    OutChar(o, '@');
    if (xstyle[*is] == '.')
        (*is)++;
    IExec->DebugPrintF("ConvertFormulQ1 : <%s> <%s> %d %d\n", xstyle + *is, istyle,
                       (int)o->len, (int)*is);
    CopyCellName(o, xstyle, is);
    IExec->DebugPrintF("ConvertFormulQ2 : <%s> <%s> %d %d\n", xstyle + *is, istyle,
                       (int)o->len, (int)*is);
    if (xstyle[*is] == ':') {
        OutChar(o, ':');
        OutChar(o, '@');
        (*is)++;
        if (xstyle[*is] == '.') {
            /* the second half names no sheet: it is the first one's */
            if (IUtility->Strlen(sheet) >= XML_MAXTEXT)
                o->cut = true;
            OutString(o, sheet);
        } else {
            if (xstyle[*is] == '$')
                (*is)++;
            CopyPlainSheet(o, xstyle, is, nullptr);
        }
        OutChar(o, '@');
        if (xstyle[*is] == '.')
            (*is)++;
        IExec->DebugPrintF("ConvertFormulQ3 : <%s> <%s> %d %d\n", xstyle + *is, istyle,
                           (int)o->len, (int)*is);
        CopyCellName(o, xstyle, is);
        IExec->DebugPrintF("ConvertFormulQ4 : <%s> <%s> %d %d\n", xstyle + *is, istyle,
                           (int)o->len, (int)*is);
    }
    (*is)--;
}

BOOL ImportFormula(STRPTR xstyle, STRPTR istyle, uint32 size)
{
    /* "&lt;&gt;" becomes "!=" in the scan below, outside strings only, so
     * that a "<>" inside a string literal stays what it is.  "&apos;" and
     * "&amp;" are left for ConvertText, which decodes all entities in one
     * pass, so "&amp;lt;" keeps its meaning "&lt;". */
    ReplaceString(xstyle, lt, "<");
    ReplaceString(xstyle, gt, ">");
    ReplaceString(xstyle, gfuess, "\"");
    IExec->DebugPrintF("ConvertFormulGF : <%s>\n", xstyle);

    /* the host syntax, still in escaped UTF-8: at most three times as long
     * as the ODS form (a range's second half repeats the sheet its first
     * half named), and a trailing percent grows by three */
    uint32 srclen = IUtility->Strlen(xstyle);
    char local[XML_BUFSIZE];
    WorkText work;
    bool whole = WorkInit(&work, local, 3 * srclen + 8);
    OutText o;
    OutInit(&o, work.text, work.size - 5);
    BOOL instring = FALSE;
    uint32 is = ExpressionStart(xstyle);

    for (; is < srclen && o.len < o.limit; is++) {
        char c = xstyle[is];
        if (c == '"') {
            instring = !instring;
            OutChar(&o, c);
        } else if (instring && c != ':') {
            OutChar(&o, c);
        } else if (c == ']') {
            /* the end of a reference: dropped */
        } else if (c == ':') {
            OutChar(&o, c);
            /* the "." of ":.B2" belongs to the reference, a "[" after the
             * range operator "[.A1]:[.B2]" does not */
            if (!instring && xstyle[is + 1] == '.')
                is++;
            IExec->DebugPrintF("ConvertFormulQ4 : <%s> <%s> %d %d %d\n", xstyle + is, work.text,
                               (int)o.len, (int)is, (int)size);
        } else if (c == '[' && xstyle[is + 1] == '.') {
            /* same sheet: the cell name is copied by the ordinary rule */
            is++;
        } else if (c == '[' && (xstyle[is + 1] == '&' ||
                                (xstyle[is + 1] == '$' && AtApos(xstyle + is + 2)))) {
            /* a quoted sheet name, also when marked absolute ("[$'My Sheet'.A1]"
             * as LibreOffice writes it): the quotes are no part of the name */
            is += xstyle[is + 1] == '$' ? 2 : 1;
            IExec->DebugPrintF("ConvertFormulV  : <%s> <%s> %d %d\n", xstyle + is, work.text,
                               (int)o.len, (int)is);
            char ref[XML_BUFSIZE];
            uint32 k = ConvertAT(xstyle, ref, 2, &is);
            if (k >= XML_MAXTEXT)
                o.cut = true;   /* the reference did not fit */
            for (uint32 n = 0; n < k && OutChar(&o, ref[n]); n++)
                ;
            IExec->DebugPrintF("ConvertFormulN  : <%s> <%s> %d %d\n", xstyle + is, work.text,
                               (int)o.len, (int)is);
        } else if (c == '[') {
            ImportPlainSheetRef(xstyle, work.text, &o, &is);
        } else if (c == '<' && xstyle[is + 1] == '>') {
            OutString(&o, "!=");
            is++;
        } else {
            OutChar(&o, c);
        }
    }
    if (is < srclen || o.cut)
        whole = false;

    /* a trailing percent is a division by 100 in the host (the work text
     * keeps room for it) */
    if (o.len > 0 && work.text[o.len - 1] == '%') {
        work.text[o.len - 1] = '\0';
        IUtility->Strlcat(work.text, "/100", work.size);
    }

    IExec->DebugPrintF("ConvertFormula  : LV=<%s>\n", work.text);
    char localnames[XML_BUFSIZE];
    WorkText names;
    if (!WorkInit(&names, localnames, TranslatedSize(work.text)))
        whole = false;
    if (!TranslateFormulaInto(work.text, names.text, names.size, 2))
        whole = false;
    WorkFree(&work);
    IExec->DebugPrintF("ConvertFormula  : SV=<%s>\n", names.text);
    /* UTF-8 to host characters; the remaining entities ("&apos;", "&amp;")
     * become their characters */
    if (!ConvertText(names.text, istyle, size, 2))
        whole = false;
    WorkFree(&names);
    return whole ? TRUE : FALSE;
}

/* ---- export: host to ODS ------------------------------------------------ */

/* Copies a reference that ConvertAT wrote into the output with its
 * entities decoded ("&apos;" "&amp;" "&quot;" "&lt;" "&gt;", in one pass):
 * the whole formula is escaped once at the end, so that every "&" of the
 * host text becomes "&amp;" exactly once. */
void PutSheetRef(OutText *o, CONST_STRPTR ref, uint32 k)
{
    static constexpr NameEscape entities[] = {
        {'\'', "&apos;"}, {'&', "&amp;"}, {'"', "&quot;"}, {'<', "&lt;"}, {'>', "&gt;"},
    };
    for (uint32 n = 0; n < k;) {
        char c = ref[n];
        uint32 used = 1;
        if (c == '&') {
            for (const NameEscape &e : entities) {
                uint32 len = IUtility->Strlen(e.text);
                if (n + len <= k && IUtility->Strnicmp(ref + n, e.text, static_cast<LONG>(len)) == 0) {
                    c = e.ch;
                    used = len;
                    break;
                }
            }
        }
        if (!OutChar(o, c))
            return;
        n += used;
    }
}

BOOL ExportFormula(STRPTR xstyle, STRPTR istyle, uint32 size)
{
    /* the ODS form before its escaping: at most five times as long as the
     * host form (a bare "@" becomes "[''.]") and its "of:" */
    uint32 srclen = IUtility->Strlen(istyle);
    char local[XML_BUFSIZE];
    WorkText work;
    bool whole = WorkInit(&work, local, 5 * srclen + 8);
    OutText o;
    OutInit(&o, work.text, work.size - 1);
    OutString(&o, "of:");
    BOOL instring = FALSE;

    uint32 is = 0;
    for (; is < srclen && o.len < o.limit; is++) {
        uint8 c = At(istyle, is);
        if (c == '"') {
            /* a quote inside a string is written "" and toggles twice */
            instring = !instring;
            OutChar(&o, static_cast<char>(c));
        } else if (instring) {
            OutChar(&o, static_cast<char>(c));
        } else if (IsLetter(c) || (c == '$' && IsLetter(At(istyle, is + 1)))) {
            IExec->DebugPrintF("ConvertFormulV  : %d <%s>\n", (int)is, istyle + is);
            uint32 n = HostCellRef(istyle, is);
            if (n > 0) {
                uint32 npos = is + n;
                IExec->DebugPrintF("ConvertFormulN  : %d <%s>\n", (int)npos, istyle + is);
                OutChar(&o, '[');
                OutChar(&o, '.');
                CopyUpper(&o, istyle, &is, n);
                IExec->DebugPrintF("ConvertFormulH  : %d <%s>\n", (int)npos, istyle + is);
                if (istyle[is] == ':') {
                    uint32 m = HostCellRef(istyle, is + 1);
                    if (m > 0) {
                        OutChar(&o, ':');
                        OutChar(&o, '.');
                        is++;
                        CopyUpper(&o, istyle, &is, m);
                    }
                }
                /* back on the last character consumed; when the output
                 * was full before the reference, none was */
                if (is > 0)
                    is--;
                OutChar(&o, ']');
            } else {
                OutChar(&o, static_cast<char>(c));
            }
            IExec->DebugPrintF("ConvertFormulU  : %d <%c>\n", (int)is,
                               (int)IUtility->ToUpper(At(istyle, is)));
        } else if (c == '@') {
            IExec->DebugPrintF("ConvertFormulAT : @ %d %d <%s>\n", (int)is, (int)o.len, work.text);
            char ref[XML_BUFSIZE];
            uint32 k = ConvertAT(ref, istyle, 1, &is);
            if (k >= XML_MAXTEXT)
                o.cut = true;   /* the reference did not fit */
            PutSheetRef(&o, ref, k);
            IExec->DebugPrintF("ConvertFormulAT : @ %d %d <%s> <%s>\n", (int)is, (int)o.len,
                               work.text, istyle + is);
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
        whole = false;

    IExec->DebugPrintF("ConvertFormula  : LV=<%s>\n", work.text);
    char localnames[XML_BUFSIZE];
    WorkText names;
    if (!WorkInit(&names, localnames, TranslatedSize(work.text)))
        whole = false;
    if (!TranslateFormulaInto(work.text, names.text, names.size, 1))
        whole = false;
    WorkFree(&work);
    IExec->DebugPrintF("ConvertFormula  : SV=<%s>\n", names.text);
    /* host characters to UTF-8, escaped once: "&" "'" '"' "<" ">"; an
     * entity that does not fit the destination is left out whole */
    if (!ConvertText(xstyle, names.text, size, 1))
        whole = false;
    WorkFree(&names);
    return whole ? TRUE : FALSE;
}

} // namespace

/* Converts a formula between the two syntaxes, whatever its length.
 * d == 2: the attribute text xstyle (changed in place; it never grows)
 * into the host text istyle; d == 1: the host text istyle into the
 * attribute text xstyle.  size is the destination's size; any other d
 * converts nothing.  TRUE when the formula was converted whole, FALSE when
 * the destination cut it (or work memory for a long one could not be
 * had); a NULL text or a size of 0 returns FALSE at once. */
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
 * "(" take at most OSNAME_FIELD characters more for each "(", counted
 * twice, since a range may repeat a sheet name; escaping makes a character
 * at most 6 bytes ("&quot;"). */
uint32 FormulaExportSize(CONST_STRPTR istyle)
{
    uint32 len = 0, parens = 0;
    for (; istyle[len] != '\0'; len++)
        if (istyle[len] == '(')
            parens++;
    return 6 * (5 * len + 8 + 2 * parens * OSNAME_FIELD) + 1;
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

/* Converts a reference to another sheet.
 * d == 1 (export): *sid stands on the "@" of "@Sheet@A1" or
 *   "@Sheet@A1:@Sheet@B2" in istr; the ODS form "[&apos;Sheet&apos;.A1]"
 *   is written to xstr.  A second half without its sheet ("@S@A1:B2")
 *   reuses the first sheet name.
 * any other d (import): *sid stands on the "&" of "[&apos;Sheet&apos;.A1"
 *   in xstr; the host form "@Sheet@A1" is written to istr.  A second half
 *   that names no sheet ("&apos;S&apos;.A1:.B2") reuses the first name.
 *   When the text at *sid is no "&apos;", nothing is written and *sid
 *   stays.
 * Cell names keep their absolute markers and are upper-cased.  The output
 * holds at most XML_MAXTEXT characters and a NUL; *sid is left on the last
 * character consumed.  Returns the number of characters written. */
uint32 ConvertAT(STRPTR xstr, STRPTR istr, uint32 d, uint32 *sid)
{
    char sheet[XML_BUFSIZE];
    OutText o;

    if (d == 1) {
        OutInit(&o, xstr, XML_MAXTEXT);
        IExec->DebugPrintF("ConvertAT       : <%s> <%s>\n", xstr, istr);
        OutChar(&o, '[');
        OutString(&o, atsign);
        if (istr[*sid] == '@')
            (*sid)++;
        CopyHostSheet(&o, istr, sid, sheet);
        OutString(&o, atsign);
        OutChar(&o, '.');
        if (istr[*sid] == '@')
            (*sid)++;
        CopyCellName(&o, istr, sid);
        if (istr[*sid] == ':'
            && (istr[*sid + 1] == '@' || MarkedCellLength(istr + *sid + 1) > 0)) {
            OutChar(&o, ':');
            OutString(&o, atsign);
            (*sid)++;
            if (istr[*sid] == '@') {
                (*sid)++;
                CopyHostSheet(&o, istr, sid, nullptr);
                if (istr[*sid] == '@')
                    (*sid)++;
            } else {
                PutHostSheet(&o, sheet);
            }
            OutString(&o, atsign);
            OutChar(&o, '.');
            CopyCellName(&o, istr, sid);
        }
        OutChar(&o, ']');
        (*sid)--;
        return o.len;
    }

    OutInit(&o, istr, XML_MAXTEXT);
    IExec->DebugPrintF("ConvertAT 1     : <%s> <%s> <%d>\n", xstr, istr, (int)*sid);
    if (!AtApos(xstr + *sid))
        return 0;
    OutChar(&o, '@');
    *sid += 6;
    CopyQuotedSheet(&o, xstr, sid, sheet);
    OutChar(&o, '@');
    SkipQuoteDot(xstr, sid);
    IExec->DebugPrintF("ConvertAT 2     : <%s> <%s> <%d>\n", xstr, istr, (int)*sid);
    CopyCellName(&o, xstr, sid);
    if (xstr[*sid] == ':') {
        OutChar(&o, ':');
        OutChar(&o, '@');
        (*sid)++;
        if (xstr[*sid] == '$')
            (*sid)++;
        if (AtApos(xstr + *sid)) {
            *sid += 6;
            CopyQuotedSheet(&o, xstr, sid, sheet);
            SkipQuoteDot(xstr, sid);
        } else if (xstr[*sid] == '.') {
            OutString(&o, sheet);
            (*sid)++;
        } else {
            CopyPlainSheet(&o, xstr, sid, nullptr);
            if (xstr[*sid] == '.')
                (*sid)++;
        }
        OutChar(&o, '@');
        CopyCellName(&o, xstr, sid);
    }
    (*sid)--;
    IExec->DebugPrintF("ConvertAT 3     : <%s> <%s> <%d>\n", xstr, istr, (int)*sid);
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
