/* cell_reader.cpp -- reads one cell element of a table row from the
 * content.xml stream and turns it into host cell content: "#" and the text
 * for a text cell, the shown paragraph for other values, the formula in the
 * host's syntax, or nothing; with the cell format found for its style.
 *
 * It creates the host cells of repeated cells itself and leaves a single
 * cell to its caller (the load driver).  A number cell carries its
 * office:value beside the shown text, so that the cell's creation can check
 * the host's reading of the text against it.  A formula cell carries the
 * file's cached result (its shown text after the formula's NUL, and its
 * number), which the cell shows once the host took the formula, until the
 * host computes it.  It owns no state between
 * calls.  Tags and texts are read into buffers of XML_BUFSIZE bytes on the stack;
 * a longer tag or text is read again into a buffer taken for it alone
 * (ods_limits.h), so that texts and formulas up to CELLTEXT_MAX characters
 * arrive whole, and a longer one is cut there and the cut reported.  Also
 * home of the small helpers the import readers share (repeat counts, tag
 * names).
 */
#include <array>
#include <charconv>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "data_styles.h"
#include "ods_tools.h"
#include "../xml/xml_tools.h"

namespace {

/* Runs of empty styled cells up to this length become one host cell each;
 * a longer run becomes a single cell at its end. */
constexpr uint32 STYLED_RUN_MAX = 40;

/* Passes the rest of a cell element up to and including its end tag. */
void SkipCellContent(BPTR fpr, CONST_STRPTR endtag)
{
    (void)SkipXMLSection(fpr, endtag);
}

/* Reads the text of the cell's content (every paragraph, see GetXMLText)
 * as host characters into dst (size bytes): at most size-1 characters and
 * at most CELLTEXT_MAX; a text cut to fit is reported.  The text of the
 * cell's comments goes the same way into note (notesize bytes) when it is
 * given, else they are passed over.  A self-closed cell has no content.
 * A text or comment too long for the buffers on the stack is read again
 * into buffers taken for it. */
void ReadCellText(BPTR fpr, BOOL closed, STRPTR dst, uint32 size, STRPTR note = nullptr,
                  uint32 notesize = 0)
{
    const bool notes = note != nullptr && notesize > 0;
    if (notes)
        note[0] = '\0';
    if (size == 0)
        return;
    dst[0] = '\0';
    if (closed)
        return;
    char xml[XML_BUFSIZE];
    char notexml[XML_BUFSIZE];
    const int64 pos = IDOS->GetFilePosition(fpr);
    STRPTR text = xml;
    STRPTR notetext = notexml;
    STRPTR own = nullptr;
    STRPTR ownnote = nullptr;
    BOOL notewhole = TRUE;
    BOOL whole = GetXMLTextNote(fpr, xml, sizeof(xml), notes ? notexml : nullptr, sizeof(notexml), &notewhole);
    if ((!whole || !notewhole) && pos >= 0) {
        if (!whole)
            own = static_cast<STRPTR>(IExec->AllocVecTags(CELLTEXT_XMLSIZE, TAG_DONE));
        if (!notewhole)
            ownnote = static_cast<STRPTR>(IExec->AllocVecTags(CELLTEXT_XMLSIZE, TAG_DONE));
        if ((own != nullptr || ownnote != nullptr)
            && IDOS->ChangeFilePosition(fpr, pos, OFFSET_BEGINNING) != DOSFALSE) {
            if (own != nullptr)
                text = own;
            if (ownnote != nullptr)
                notetext = ownnote;
            whole = GetXMLTextNote(fpr, text, own != nullptr ? CELLTEXT_XMLSIZE : sizeof(xml),
                                   notes ? notetext : nullptr,
                                   ownnote != nullptr ? CELLTEXT_XMLSIZE : sizeof(notexml), &notewhole);
        }
    }
    const uint32 room = size < CELLTEXT_MAX + 1 ? size : CELLTEXT_MAX + 1;
    if (!ConvertText(text, dst, room, 2) || !whole)
        NoteTextCut();
    if (notes) {
        const uint32 noteroom = notesize < CELLTEXT_MAX + 1 ? notesize : CELLTEXT_MAX + 1;
        if (!ConvertText(notetext, note, noteroom, 2) || !notewhole)
            NoteTextCut();
    }
    IExec->FreeVec(own);
    IExec->FreeVec(ownnote);
}

/* The table:formula attribute of the cell tag into value (XML_BUFSIZE
 * bytes), or, for a formula too long for it, into a buffer taken for it
 * (*own, released with FreeVec).  The formula's text, or NULL when no
 * memory could be had for a long one (the formula is then cut). */
STRPTR CellFormula(const CellAttributes &attrs, STRPTR value, STRPTR *own)
{
    *own = nullptr;
    const TagValue &f = attrs.formula;
    if (f.text != nullptr && f.len >= XML_BUFSIZE) {
        *own = static_cast<STRPTR>(IExec->AllocVecTags(f.len + 1, TAG_DONE));
        if (*own != nullptr) {
            CopyTagValue(f, *own, f.len + 1);
            return *own;
        }
        CopyTagValue(f, value, XML_BUFSIZE);
        return nullptr;
    }
    CopyTagValue(f, value, XML_BUFSIZE);
    return value;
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

/* TRUE when the attribute name n[0, len) (ASCII) is name, ignoring
 * letter case. */
template <uint32 N>
bool NameIgnoringCase(CONST_STRPTR n, uint32 len, const char (&name)[N])
{
    if (len != N - 1)
        return false;
    for (uint32 k = 0; k < len; k++) {
        const unsigned char a = static_cast<unsigned char>(n[k]);
        const unsigned char b = static_cast<unsigned char>(name[k]);
        if (a != b && ((a ^ b) != 0x20 || (a | 0x20) < 'a' || (a | 0x20) > 'z'))
            return false;
    }
    return true;
}

template <uint32 N>
bool NameExactly(CONST_STRPTR n, uint32 len, const char (&name)[N])
{
    return len == N - 1 && __builtin_memcmp(n, name, N - 1) == 0;
}

/* Gives the attribute name[0, nlen) with its value to the fields it
 * fills, the first of each name only.  The names are told apart by their
 * length and last character first. */
void TakeAttribute(CellAttributes *a, CONST_STRPTR name, uint32 nlen, CONST_STRPTR value, uint32 vlen)
{
    auto take = [&](TagValue &field) {
        if (field.text == nullptr) {
            field.text = value;
            field.len = vlen;
        }
    };
    const char last = static_cast<char>(name[nlen - 1] | 0x20);
    if (last == 'e' && nlen >= 10 && (nlen == 10 || name[nlen - 11] == ':')
        && NameIgnoringCase(name + nlen - 10, 10, "value-type")) {
        take(a->valuetype);
        return;
    }
    if (nlen > 7 && name[0] == 'o' && __builtin_memcmp(name, "office:", 7) == 0) {
        TagValue *field = nullptr;
        if (NameExactly(name, nlen, "office:value"))
            field = &a->value;
        else if (NameExactly(name, nlen, "office:date-value"))
            field = &a->datevalue;
        else if (NameExactly(name, nlen, "office:time-value"))
            field = &a->timevalue;
        else if (NameExactly(name, nlen, "office:boolean-value"))
            field = &a->booleanvalue;
        else if (NameExactly(name, nlen, "office:string-value"))
            field = &a->stringvalue;
        else if (NameExactly(name, nlen, "office:currency"))
            field = &a->currency;
        if (field != nullptr) {
            take(*field);
            return;
        }
    }
    if (last == 'e' && nlen == 16 && NameIgnoringCase(name, nlen, "table:style-name"))
        take(a->stylename);
    else if (last == 'a' && nlen == 13 && NameIgnoringCase(name, nlen, "table:formula"))
        take(a->formula);
    else if (last == 'd' && nlen >= 23 && (nlen == 23 || name[nlen - 24] == ':')
             && NameIgnoringCase(name + nlen - 23, 23, "number-columns-repeated"))
        take(a->repeated);
}

/* Bytes of a tag text: blanks, bytes that may stand in an attribute name
 * of the walk, and the rest. */
enum : uint8 { TB_OTHER = 0, TB_BLANK = 1, TB_NAME = 2 };
constexpr std::array<uint8, 256> TAG_BYTES = [] {
    std::array<uint8, 256> t{};
    for (int c = 0x21; c < 0x80; c++)
        t[c] = TB_NAME;
    t['"'] = t['\''] = t['='] = t['/'] = TB_OTHER;
    t[' '] = t['\t'] = t['\r'] = t['\n'] = TB_BLANK;
    t[0x7f] = TB_OTHER;
    return t;
}();
inline bool TagBlank(char c)
{
    return TAG_BYTES[static_cast<unsigned char>(c)] == TB_BLANK;
}

/* The end of the attribute name that begins at i: the first place below n
 * whose byte is no TB_NAME byte, n when there is none.  With SSE2 the
 * bytes are classed 16 at a time while a whole block lies below n. */
inline uint32 NameEnd(CONST_STRPTR t, uint32 i, uint32 n)
{
#if defined(__SSE2__)
    const __m128i above = _mm_set1_epi8(0x20);
    const __m128i below = _mm_set1_epi8(0x7f);
    const __m128i dq = _mm_set1_epi8('"');
    const __m128i sq = _mm_set1_epi8('\'');
    const __m128i eq = _mm_set1_epi8('=');
    const __m128i sl = _mm_set1_epi8('/');
    while (i + 16 <= n) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i));
        /* 0x21 to 0x7e (a byte above 0x7f compares as negative) ... */
        const __m128i ascii = _mm_and_si128(_mm_cmpgt_epi8(b, above), _mm_cmplt_epi8(b, below));
        /* ... but for the quotes, '=' and '/' */
        const __m128i other = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, dq), _mm_cmpeq_epi8(b, sq)),
                                           _mm_or_si128(_mm_cmpeq_epi8(b, eq), _mm_cmpeq_epi8(b, sl)));
        const unsigned stop = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(other, ascii))) & 0xFFFFu;
        if (stop != 0)
            return i + static_cast<uint32>(__builtin_ctz(stop));
        i += 16;
    }
#endif
    while (i < n && TAG_BYTES[static_cast<unsigned char>(t[i])] == TB_NAME)
        i++;
    return i;
}

/* The end of the element's name at the start of t: the first blank,
 * quote or '=' below n, n when there is none. */
inline uint32 ElementNameEnd(CONST_STRPTR t, uint32 n)
{
    return BlankOrStopAt(t, 0, n, '"', '\'', '=');
}

/* The place of the first quote byte from i on below n, n when there is
 * none. */
inline uint32 QuoteAt(CONST_STRPTR t, uint32 i, uint32 n, char quote)
{
#if defined(__SSE2__)
    const __m128i q = _mm_set1_epi8(quote);
    while (i + 16 <= n) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i));
        const unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, q)));
        if (hit != 0)
            return i + static_cast<uint32>(__builtin_ctz(hit));
        i += 16;
    }
#endif
    const void *close = i < n ? __builtin_memchr(t + i, quote, n - i) : nullptr;
    return close != nullptr ? static_cast<uint32>(static_cast<CONST_STRPTR>(close) - t) : n;
}

/* The one walk over a tag written as XML writes it: the element's name,
 * then attributes, each after a blank, its name (ASCII, without quotes)
 * followed by '=' and a quoted value, blanks around the '=' allowed, and
 * at the end blanks or a '/'.  There the first place of a name as
 * GetTagParameter looks for it is its attribute, and the walk of
 * ExactAttribute meets the same attributes; FALSE for any other tag
 * text, which is then asked name by name. */
bool WalkCellAttributes(const TagText &tag, CellAttributes *a)
{
    CONST_STRPTR t = tag.text;
    const uint32 n = tag.len;
    uint32 i = ElementNameEnd(t, n);
    if (i < n && !TagBlank(t[i]))
        return false;   /* a quote or '=' in the element's name */
    for (;;) {
        const uint32 before = i;
        while (i < n && TagBlank(t[i]))
            i++;
        if (i >= n)
            return true;
        if (t[i] == '/')
            return i + 1 == n;
        if (i == before)
            return false;   /* no blank before the name */
        const uint32 start = i;
        i = NameEnd(t, i, n);
        const uint32 end = i;
        while (i < n && TagBlank(t[i]))
            i++;
        /* a name ends at '=' or a blank; a quote, '/' or a byte outside
         * ASCII in it leaves the tag to the lookups */
        if (end == start || i >= n || t[i] != '=' || (end < n && !TagBlank(t[end]) && t[end] != '='))
            return false;
        i++;
        while (i < n && TagBlank(t[i]))
            i++;
        if (i >= n || (t[i] != '"' && t[i] != '\''))
            return false;
        const char quote = t[i++];
        const uint32 vend = QuoteAt(t, i, n, quote);
        if (vend >= n)
            return false;
        TakeAttribute(a, t + start, end - start, t + i, vend - i);
        i = vend + 1;
    }
}

/* The office:string-value of the cell tag as host characters into dst
 * (size bytes, at most CELLTEXT_MAX; a cut is reported).  FALSE, dst as it
 * was, when the tag has none or no memory could be had for a long one. */
bool TakeStringValue(const CellAttributes &attrs, STRPTR dst, uint32 size)
{
    const uint32 len = attrs.stringvalue.len;
    CONST_STRPTR text = attrs.stringvalue.text;
    if (text == nullptr || size == 0)
        return false;
    char local[XML_BUFSIZE];
    STRPTR own = nullptr;
    STRPTR xml = local;
    if (len >= sizeof(local)) {
        own = static_cast<STRPTR>(IExec->AllocVecTags(len + 1, TAG_DONE));
        if (own == nullptr)
            return false;
        xml = own;
    }
    IExec->CopyMem(text, xml, len);
    xml[len] = '\0';
    const uint32 room = size < CELLTEXT_MAX + 1 ? size : CELLTEXT_MAX + 1;
    if (!ConvertText(xml, dst, room, 2))
        NoteTextCut();
    IExec->FreeVec(own);
    return true;
}

/* Reads the text of a cell of value type valuetype into dst (size bytes)
 * as ReadCellText does; a string cell whose content holds no text takes
 * its office:string-value (a table cached from another file is written
 * so), while a cell with both keeps its paragraphs. */
void ReadValueText(BPTR fpr, const CellAttributes &attrs, CONST_STRPTR valuetype, BOOL closed, STRPTR dst,
                   uint32 size, STRPTR note, uint32 notesize)
{
    ReadCellText(fpr, closed, dst, size, note, notesize);
    if (size > 0 && dst[0] == '\0' && IUtility->Stricmp(valuetype, "string") == 0)
        (void)TakeStringValue(attrs, dst, size);
}

/* The file's cached result of a formula cell whose start tag is tag: the
 * text it shows into dst (size bytes, host characters, at most
 * CELLTEXT_MAX), its number into *value; the stream is left after the
 * cell's paragraphs.  A number shows as the file shows it (its digits where
 * the file shows none, or shows a zero as something other than zero),
 * a truth value as TRUE or FALSE (1 or 0), a text as itself and an error as
 * its name (0): LibreOffice keeps an error as a float 0 or as the empty
 * string, with the name only in the paragraph, so a shown error name
 * decides.  Dates and times show their text (0), as date cells do.  FALSE
 * when the cell holds no result (no value type and no paragraph).  The
 * cell's comments go to note as ReadCellText reads them. */
BOOL ReadCachedResult(BPTR fpr, const CellAttributes &attrs, BOOL closed, STRPTR dst, uint32 size, double *value,
                      STRPTR note, uint32 notesize)
{
    char type[XML_BUFSIZE];
    CopyTagValue(attrs.valuetype, type, sizeof(type));
    ReadCellText(fpr, closed, dst, size, note, notesize);
    *value = 0;
    if (type[0] == '\0')
        return dst[0] != '\0' ? TRUE : FALSE;
    if (IsErrorText(dst))
        return TRUE;
    const bool isfloat = IUtility->Stricmp(type, "float") == 0;   /* the most frequent */
    if (!isfloat && IUtility->Stricmp(type, "boolean") == 0) {
        const uint32 len = attrs.booleanvalue.len;
        CONST_STRPTR b = attrs.booleanvalue.text;
        const bool truth = b != nullptr
            ? (len == 4 && IUtility->Strnicmp(b, "true", 4) == 0) || (len == 1 && b[0] == '1')
            : IUtility->Stricmp(dst, "TRUE") == 0;
        IUtility->Strlcpy(dst, truth ? "TRUE" : "FALSE", size);
        *value = truth ? 1 : 0;
        return TRUE;
    }
    if (!isfloat && IUtility->Stricmp(type, "string") == 0) {
        /* the text itself, where the file gives it apart from its display */
        (void)TakeStringValue(attrs, dst, size);
        return TRUE;
    }
    double number = 0;
    const BOOL numbered = CellNumberValue(attrs, type, &number);
    if (!numbered && dst[0] == '\0')
        return FALSE;   /* a value type without its value or a shown text: no result yet */
    if (numbered) {
        *value = number;
        const bool plain =
            isfloat || (IUtility->Stricmp(type, "date") != 0 && IUtility->Stricmp(type, "time") != 0);
        if (dst[0] == '\0' || (plain && number == 0 && !ShowsZero(dst))) {
            char digits[NUMBER_TEXT_SIZE];
            ShortestNumberText(number, digits, sizeof(digits));
            IUtility->Strlcpy(dst, digits, size);
        }
    }
    return TRUE;
}

/* Puts "#" before a text cell's content (a string value, or a cell of no
 * value type, whose content is text); returns the prefix length. */
uint32 TextPrefix(CONST_STRPTR valuetype, STRPTR dst)
{
    if (valuetype[0] == '\0' || IUtility->Stricmp(valuetype, "string") == 0) {
        dst[0] = '#';
        dst[1] = '\0';
        return 1;
    }
    return 0;
}

} // namespace

void ReadCellAttributes(const TagText &tag, CellAttributes *attrs)
{
    *attrs = CellAttributes{};
    if (WalkCellAttributes(tag, attrs))
        return;
    /* not written as XML writes a tag: each name as it is looked up alone */
    *attrs = CellAttributes{};
    auto find = [&](CONST_STRPTR name, uint32 len, TagValue &field) {
        if (!FindTagParameter(name, len, tag.text, tag.len, &field.text, &field.len))
            field.text = nullptr;
    };
    find("value-type", 10, attrs->valuetype);
    find("table:style-name", 16, attrs->stylename);
    find("table:formula", 13, attrs->formula);
    find("number-columns-repeated", 23, attrs->repeated);
    attrs->value.text = ExactAttribute(tag, "office:value", &attrs->value.len);
    attrs->datevalue.text = ExactAttribute(tag, "office:date-value", &attrs->datevalue.len);
    attrs->timevalue.text = ExactAttribute(tag, "office:time-value", &attrs->timevalue.len);
    attrs->booleanvalue.text = ExactAttribute(tag, "office:boolean-value", &attrs->booleanvalue.len);
    attrs->stringvalue.text = ExactAttribute(tag, "office:string-value", &attrs->stringvalue.len);
    attrs->currency.text = ExactAttribute(tag, "office:currency", &attrs->currency.len);
}

BOOL CellTagHoldsValue(const CellAttributes &attrs)
{
    return (attrs.valuetype.text != nullptr && attrs.valuetype.len > 0)
        || (attrs.formula.text != nullptr && attrs.formula.len > 0) ? TRUE : FALSE;
}

BOOL CellTagHoldsValue(const TagText &tag)
{
    CellAttributes attrs;
    ReadCellAttributes(tag, &attrs);
    return CellTagHoldsValue(attrs);
}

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
    STRPTR tag = buffer;
    return ReadWholeCellTag(fpr, buffer, closed, &tag, nullptr);
}

BOOL CellNumberValue(const TagText &tag, CONST_STRPTR valuetype, double *value)
{
    CellAttributes attrs;
    ReadCellAttributes(tag, &attrs);
    return CellNumberValue(attrs, valuetype, value);
}

BOOL CellNumberValue(const CellAttributes &attrs, CONST_STRPTR valuetype, double *value)
{
    uint32 len = 0;
    /* a float, the most frequent, is known at once */
    if (IUtility->Stricmp(valuetype, "float") != 0) {
        if (IUtility->Stricmp(valuetype, "date") == 0) {
            CONST_STRPTR text = attrs.datevalue.text;
            return text != nullptr ? DateValueDays(text, attrs.datevalue.len, ImportNullDate(), value) : FALSE;
        }
        if (IUtility->Stricmp(valuetype, "time") == 0) {
            CONST_STRPTR text = attrs.timevalue.text;
            return text != nullptr ? DurationDays(text, attrs.timevalue.len, value) : FALSE;
        }
        if (IUtility->Stricmp(valuetype, "boolean") == 0) {
            CONST_STRPTR b = attrs.booleanvalue.text;
            len = attrs.booleanvalue.len;
            if (b == nullptr)
                return FALSE;
            while (len > 0 && IsTagBlank(*b)) {
                b++;
                len--;
            }
            while (len > 0 && IsTagBlank(b[len - 1]))
                len--;
            if ((len == 4 && IUtility->Strnicmp(b, "true", 4) == 0) || (len == 1 && b[0] == '1'))
                *value = 1;
            else if ((len == 5 && IUtility->Strnicmp(b, "false", 5) == 0) || (len == 1 && b[0] == '0'))
                *value = 0;
            else
                return FALSE;
            return TRUE;
        }
        if (IUtility->Stricmp(valuetype, "percentage") != 0 && IUtility->Stricmp(valuetype, "currency") != 0)
            return FALSE;
    }
    CONST_STRPTR text = attrs.value.text;
    len = attrs.value.len;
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

int ReadWholeCellTag(BPTR fpr, STRPTR buffer, BOOL *closed, STRPTR *tag, BOOL *cut)
{
    BOOL t = FALSE;
    *tag = buffer;
    int64 pos = IDOS->GetFilePosition(fpr);
    if (!FindXMLSection(fpr, "", XML_BUFSIZE, buffer, &t, closed))
        return CELL_EOF;
    int kind = CELL_ROWEND;
    if (TagNameIs(buffer, "table:table-cell"))
        kind = CELL_TAG;
    else if (TagNameIs(buffer, "table:covered-table-cell"))
        kind = CELL_COVERED;
    if (kind == CELL_ROWEND) {
        IDOS->ChangeFilePosition(fpr, pos, OFFSET_BEGINNING);
        buffer[0] = '\0';
        return CELL_ROWEND;
    }
    if (cut == nullptr)
        return kind;
    *cut = t;
    if (t && pos >= 0) {
        /* a long formula or value: the tag again, whole */
        auto *whole = static_cast<STRPTR>(IExec->AllocVecTags(CELLTAG_SIZE, TAG_DONE));
        if (whole != nullptr && IDOS->ChangeFilePosition(fpr, pos, OFFSET_BEGINNING) != DOSFALSE) {
            BOOL c = FALSE;
            t = FALSE;
            if (FindXMLSection(fpr, "", CELLTAG_SIZE, whole, &t, &c)) {
                *closed = c;
                *cut = t;
                *tag = whole;
                return kind;
            }
        }
        IExec->FreeVec(whole);
    }
    return kind;
}

namespace {

/* TRUE when the covered cell whose start tag has attrs holds content: a
 * value type, a formula, or (not self-closed) a text or a comment; the stream stays
 * where it is. */
bool CoveredCellHolds(BPTR fpr, const CellAttributes &attrs, BOOL closed)
{
    if (CellTagHoldsValue(attrs))
        return true;
    if (closed)
        return false;
    const int64 pos = IDOS->GetFilePosition(fpr);
    char first[2];
    char note[2];
    (void)GetXMLTextNote(fpr, first, sizeof(first), note, sizeof(note), nullptr);
    IDOS->ChangeFilePosition(fpr, pos, OFFSET_BEGINNING);
    return first[0] != '\0' || note[0] != '\0';
}

/* A cell whose style gives it no format, or the standard one, takes the
 * format its value type implies, as LibreOffice gives it: a formula the
 * one of its cached result (a date, a time, a percentage, a currency, a
 * truth value); a constant only where it has a style (its own or its
 * column's: styled), the standard one of a date, a time, a percentage or
 * a truth value (without a style LibreOffice shows the bare value). */
void ImplyFormat(const CellAttributes &attrs, CFNode *fdata, bool formula, bool styled)
{
    if (fdata->datacode != nullptr && IUtility->Stricmp(fdata->datacode, "General") != 0)
        return;
    char type[XML_BUFSIZE], currency[16];
    CopyTagValue(attrs.valuetype, type, sizeof(type));
    if (!formula) {
        CONST_STRPTR standard = styled ? StyledValueFormat(type) : nullptr;
        if (standard != nullptr)
            fdata->datacode = standard;
        return;
    }
    const uint32 clen = attrs.currency.len;
    CONST_STRPTR cur = attrs.currency.text;
    currency[0] = '\0';
    if (cur != nullptr && clen < sizeof(currency)) {
        IExec->CopyMem(cur, currency, clen);
        currency[clen] = '\0';
    }
    const uint32 dlen = attrs.datevalue.len;
    CONST_STRPTR dv = attrs.datevalue.text;
    bool withtime = false;
    for (uint32 k = 0; dv != nullptr && k < dlen; k++)
        if (dv[k] == 'T')
            withtime = true;
    CONST_STRPTR implied = ImpliedFormat(type, currency, withtime);
    if (implied != nullptr)
        fdata->datacode = implied;
}

/* GetCellDatas once the cell's start tag is read: kind and closed as
 * ReadCellTag gives them, buffer the tag's text (tagcut: even the buffer
 * for a long tag cut it).  The cell's comment goes to note (notesize
 * bytes; NULL: comments are passed over) and with the cells made here. */
BOOL ReadCellElement(BPTR fpr, int kind, CONST_STRPTR buffer, BOOL closed, BOOL tagcut, uint32 *col,
                     uint32 *row, STRPTR data, uint32 size, CFNode *fdata, Page *page, BOOL frow,
                     double *resultvalue, CONST_STRPTR *resulttext, STRPTR note, uint32 notesize)
{
    /* the comment read with the cell's text, NULL when it has none */
    auto noted = [&]() -> CONST_STRPTR { return note != nullptr && note[0] != '\0' ? note : nullptr; };
    char pbuffer[XML_BUFSIZE];
    uint32 textsize = size < CELLTEXT_SIZE ? size : CELLTEXT_SIZE;

    /* a cell covered by a spanning neighbour: nothing to create, unless it
     * still holds a value, a formula or a text (the content a merge hid),
     * which is read as any cell's */
    CONST_STRPTR endtag = "/table:table-cell";
    CellAttributes attrs;
    if (kind == CELL_TAG || kind == CELL_COVERED)
        ReadCellAttributes(MeasureTag(buffer), &attrs);
    if (kind == CELL_COVERED && CoveredCellHolds(fpr, attrs, closed))
        endtag = "/table:covered-table-cell";
    else if (kind == CELL_COVERED) {
        if (!closed)
            SkipCellContent(fpr, "/table:covered-table-cell");
        CopyTagValue(attrs.repeated, pbuffer, sizeof(pbuffer));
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
    CopyTagValue(attrs.stylename, pbuffer, sizeof(pbuffer));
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

    /* a formula: the caller makes the cell; its paragraph and value are
     * the file's cached result, which follows the formula's NUL in data
     * (the room after the formula, at most CELLTEXT_SIZE) */
    STRPTR own = nullptr;
    STRPTR formula = CellFormula(attrs, pbuffer, &own);
    if (formula == nullptr || formula[0] != '\0') {
        /* NULL: a long formula without memory of its own, cut in pbuffer */
        BOOL whole = formula != nullptr && !tagcut;
        if (formula == nullptr)
            formula = pbuffer;
        IExec->DebugPrintF("xml-formula     : %s\n", formula);
        if (!ConvertFormula(formula, data, textsize, 2) || !whole)
            NoteTextCut();
        IExec->FreeVec(own);
        IExec->DebugPrintF("kel-formula     : %s\n", data);
        ImplyFormat(attrs, fdata, true, csformat);
        /* the standard format that a formula cell's own style sets stays
         * set ("General"): LibreOffice gives such a cell no format from its
         * arguments; a column's default style leaves that to the result */
        if (!nsformat && fdata->datacode != nullptr && IUtility->Stricmp(fdata->datacode, "General") == 0)
            fdata->datacode = nullptr;
        MatrixSpanOf(MeasureTag(buffer), fdata);
        CONST_STRPTR cached = nullptr;
        double cvalue = CELL_NO_VALUE;
        const uint32 flen = textsize > 0 ? IUtility->Strlen(data) : 0;
        if (size > flen + 2) {
            STRPTR result = data + flen + 1;
            const uint32 room = size - flen - 1 < CELLTEXT_SIZE ? size - flen - 1 : CELLTEXT_SIZE;
            if (ReadCachedResult(fpr, attrs, closed, result, room, &cvalue, note, notesize))
                cached = result;
            else
                cvalue = CELL_NO_VALUE;
        }
        if (!closed)
            SkipCellContent(fpr, endtag);
        if (resultvalue != nullptr)
            *resultvalue = cvalue;
        if (resulttext != nullptr)
            *resulttext = cached;
        /* a formula repeated over n columns stands in each of them, so
         * that the cells after it keep their columns */
        CopyTagValue(attrs.repeated, pbuffer, sizeof(pbuffer));
        const uint32 n = pbuffer[0] != '\0' ? RepeatCount(pbuffer, MAX_COLUMNS, FALSE) : 1;
        for (uint32 i = 1; i < n && *col + 1 < MAX_COLUMNS; i++) {
            *col += 1;
            EmitKelCell(page, *col, *row, fdata, data, frow, *col - 1, cvalue, cached, noted());
        }
        *col += 1;
        return *col <= MAX_COLUMNS ? TRUE : FALSE;
    }
    IExec->FreeVec(own);

    CopyTagValue(attrs.repeated, pbuffer, sizeof(pbuffer));
    if (pbuffer[0] != '\0') {
        uint32 n = RepeatCount(pbuffer, MAX_COLUMNS, TRUE);
        const uint32 start = *col;
        CopyTagValue(attrs.valuetype, pbuffer, sizeof(pbuffer));
        double value = CELL_NO_VALUE;
        (void)CellNumberValue(attrs, pbuffer, &value);
        /* a cell without a value type is a text cell when it holds a text */
        uint32 plen = textsize > 1 ? TextPrefix(pbuffer, data) : 0;
        if (textsize > plen)
            ReadValueText(fpr, attrs, pbuffer, closed, data + plen, textsize - plen, note, notesize);
        if (pbuffer[0] != '\0' || (textsize > plen && data[plen] != '\0') || noted() != nullptr) {
            /* one value repeated over n columns (or a comment on each of
             * n empty cells) */
            if (n == 0)
                n = 1;
            if (pbuffer[0] == '\0' && textsize > plen && data[plen] == '\0')
                data[0] = '\0';   /* no text: no text cell */
            IExec->DebugPrintF("value-type      : <%s>\n", pbuffer);
            IExec->DebugPrintF("repeat-value    : <%s>\n", data);
            if (!closed)
                SkipCellContent(fpr, endtag);
            ImplyFormat(attrs, fdata, false, csformat);
            for (uint32 i = 0; i < n && *col < MAX_COLUMNS; i++) {
                /* a cell without a style of its own takes each column's
                 * default; its own style stands in every column it covers */
                if (csformat && !nsformat) {
                    const bool styled = TakeColumnStyle(*col + 1, fdata, false);
                    ImplyFormat(attrs, fdata, false, styled);
                }
                *col += 1;
                EmitKelCell(page, *col, *row, fdata, data, frow, *col - 1, value, nullptr, noted());
            }
            *col = start + n;
            if (size > 0)
                data[0] = '\0';   /* the cells are made: nothing is left */
            return FALSE;
        }
        if (size > 0)
            data[0] = '\0';

        /* a run of n empty cells */
        if (!closed)
            SkipCellContent(fpr, endtag);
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
            EmitKelCell(page, *col, *row, fdata, "", frow, *col - 1, CELL_NO_VALUE, nullptr);
            if (!nsformat)
                (void)TakeColumnStyle(*col, fdata, true);
        }
        *col = start + n;
        return FALSE;
    }

    /* a single value */
    CopyTagValue(attrs.valuetype, pbuffer, sizeof(pbuffer));
    if (pbuffer[0] != '\0') {
        IExec->DebugPrintF("value-type      : <%s>\n", pbuffer);
        ImplyFormat(attrs, fdata, false, csformat);
        double value = CELL_NO_VALUE;
        (void)CellNumberValue(attrs, pbuffer, &value);
        uint32 plen = textsize > 1 ? TextPrefix(pbuffer, data) : 0;
        if (textsize > plen)
            ReadValueText(fpr, attrs, pbuffer, closed, data + plen, textsize - plen, note, notesize);
        *col += 1;
        if (!closed)
            SkipCellContent(fpr, endtag);
        if (*col <= MAX_COLUMNS)
            EmitKelCell(page, *col, *row, fdata, data, frow, *col - 1, value, nullptr, noted());
        return FALSE;
    }

    /* a cell without a value type: a text cell when it holds a text, else
     * an empty cell; the caller makes it, with the style found (and the
     * comment in note) */
    if (textsize > 1 && !closed) {
        TextPrefix(pbuffer, data);
        ReadCellText(fpr, closed, data + 1, textsize - 1, note, notesize);
        if (data[1] == '\0')
            data[0] = '\0';
    }
    if (!closed)
        SkipCellContent(fpr, endtag);
    *col += 1;
    return *col <= MAX_COLUMNS ? TRUE : FALSE;
}

} // namespace

/* Reads the next cell element of the row.  *col: in, the columns of the row
 * consumed so far; out, advanced by the columns the element covers.  TRUE:
 * the caller creates one cell at *col from data and *fdata.  FALSE: nothing
 * is left for the caller (the cells were made here, or there are none).  At
 * the end of the row (the next tag is no cell) nothing is consumed, *col is
 * set to MAX_COLUMNS and FALSE returned; no cell beyond MAX_COLUMNS is made
 * or left to the caller.  data (size bytes) takes the cell's content, at
 * most CELLTEXT_MAX characters after its "#"; a longer one is cut and the
 * cut reported.  A formula's cached result follows the formula's NUL in
 * the room left (the load gives room for two texts of CELLTEXT_MAX): for
 * the cell left to the caller *cached points at it and *value holds its
 * number (see ods_tools.h).  The cell's comment (office:annotation) goes
 * to note (notesize bytes, at most CELLTEXT_MAX characters, "" when it
 * has none; NULL: comments are passed over): the cells made here have it,
 * and the caller gives it to the one left to it. */
BOOL GetCellDatas(BPTR fpr, uint32 *col, uint32 *row, STRPTR data, uint32 size,
                  BOOL *trunc, CFNode *fdata, Page *page, BOOL frow,
                  double *value, CONST_STRPTR *cached, STRPTR note, uint32 notesize)
{
    (void)trunc;
    if (note != nullptr && notesize > 0)
        note[0] = '\0';
    if (value != nullptr)
        *value = CELL_NO_VALUE;
    if (cached != nullptr)
        *cached = nullptr;
    char buffer[XML_BUFSIZE];
    BOOL cmpl = FALSE, tagcut = FALSE;
    STRPTR tag = buffer;

    if (size > 0)
        data[0] = '\0';
    IUtility->ClearMem(fdata, sizeof(CFNode));

    const int kind = ReadWholeCellTag(fpr, buffer, &cmpl, &tag, &tagcut);
    BOOL result = ReadCellElement(fpr, kind, tag, cmpl, tagcut, col, row, data, size, fdata, page, frow,
                                  value, cached, note, notesize);
    if (tag != buffer)
        IExec->FreeVec(tag);
    return result;
}
