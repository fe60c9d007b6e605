/* data_style_writer.cpp -- the data styles of a save: each distinct number
 * format code of the document's cells (c_Format, in the host's character
 * set, LibreOffice's en-US notation) becomes one ODF 1.2 data style in the
 * automatic styles of content.xml, named "N" and a number, written once
 * into the style stream just before the first cell style that names it.
 * A code of several sections becomes the style of its last section with a
 * style:map per further section, each pointing at a style of its own
 * ("N1P0", "N1P1", ...), as LibreOffice writes them.  Also the value type
 * a code gives a cell (float, percentage, currency with its ISO code,
 * date, time, boolean) and the texts of date and time values.
 *
 * A code that has no form in ODF 1.2 (a calendar or numeral modifier, a
 * sixth section, text inside the decimals, a day name's first letter...)
 * writes nothing: its cells are saved under General with their value, the
 * code is traced, and the save reports how many codes it left out.
 * Owns the table of the codes met in one save (records chained by hash),
 * emptied with the style lists.
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data_styles.h"
#include "ods_tools.h"
#include "../module/format_locales.h"
#include "../xml/xml_tools.h"

namespace {

/* ---- the codes of a save ----------------------------------------------- */

struct DataStyle {
    DataStyle *next;      /* the next record of the same hash */
    uint32     number;    /* n of "N<n>"; 0: the code could not be written */
    ValueForm  form;
    char       code[1];   /* the code, NUL-terminated (allocated to its length) */
};

constexpr uint32 BUCKETS = 1024;
DataStyle *buckets[BUCKETS];
uint32 nextNumber = 1;
uint32 notWritten = 0;    /* distinct codes that could not be written */

uint32 CodeHash(CONST_STRPTR code)
{
    uint32 h = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(code); *p != 0; p++) {
        h ^= *p;
        h *= 16777619u;
    }
    return h;
}

/* ---- a growing output text ---------------------------------------------- */

struct Out {
    STRPTR text = nullptr;
    uint32 len = 0, size = 0;
    bool failed = false;   /* no memory */
};

void Put(Out *o, CONST_STRPTR s, uint32 n)
{
    if (o->failed)
        return;
    if (o->len + n + 1 > o->size) {
        uint32 size = o->size == 0 ? 1024 : o->size;
        while (o->len + n + 1 > size)
            size *= 2;
        auto *bigger = static_cast<STRPTR>(IExec->AllocVecTags(size, TAG_DONE));
        if (bigger == nullptr) {
            o->failed = true;
            return;
        }
        if (o->len > 0)
            IExec->CopyMem(o->text, bigger, o->len);
        IExec->FreeVec(o->text);
        o->text = bigger;
        o->size = size;
    }
    IExec->CopyMem(s, o->text + o->len, n);
    o->len += n;
    o->text[o->len] = '\0';
}

void Put(Out *o, CONST_STRPTR s)
{
    Put(o, s, static_cast<uint32>(std::strlen(s)));
}

void PutNumber(Out *o, uint32 v)
{
    char num[NUMSTR_SIZE];
    ULongToStr(v, num);
    Put(o, num);
}

/* ---- tokens of a code ----------------------------------------------------- */

enum TokenKind : uint8 {
    TK_LITERAL,    /* host characters code[pos, pos+len); sub 1: one blank instead */
    TK_DIGIT,      /* 0 # ?: sub is the character */
    TK_DOT,
    TK_COMMA,
    TK_PERCENT,
    TK_SLASH,
    TK_EXP,        /* E+ or E-: sub is the count of exponent digits */
    TK_CURRENCY,   /* [$SYM-LCID]: the symbol at pos, len; lcid (0 none) */
    TK_GENERAL,
    TK_BOOLEAN,
    TK_TEXT,       /* @ */
    TK_YEAR,       /* sub 1: long */
    TK_MONTH,      /* sub 0 short, 1 long, 2 short name, 3 long name */
    TK_DAY,        /* sub 1: long */
    TK_WEEKDAY,    /* sub 1: long; sub 2: long and its separator */
    TK_QUARTER,    /* sub 1: long */
    TK_WEEK,
    TK_ERA,        /* sub 1: long */
    TK_HOURS,      /* sub 1: long */
    TK_MINUTES,    /* sub 1: long */
    TK_SECONDS,    /* sub 1: long; lcid holds the decimal places */
    TK_AMPM,
};

struct Token {
    uint8  kind;
    uint8  sub;
    uint16 lcid;
    uint32 pos, len;
};

inline bool IsDateKind(uint8 k)
{
    return k >= TK_YEAR && k <= TK_ERA;
}

inline bool IsTimeKind(uint8 k)
{
    return k >= TK_HOURS && k <= TK_AMPM;
}

/* What a section is written as. */
enum SectionKind : uint8 { SK_NUMBER, SK_PERCENT, SK_CURRENCY, SK_DATE, SK_TIME, SK_BOOLEAN, SK_TEXT };

constexpr uint32 SECTIONS_MAX = 4;
/* A longer code is no format a reader would take (LibreOffice's dialog
 * makes codes of a few dozen characters): it is not written. */
constexpr uint32 CODE_MAX = 4096;
constexpr uint32 CONDITION_MAX = 32;

struct Section {
    uint32 first, count;             /* its tokens */
    uint32 start, end;               /* its characters in the code */
    uint8  kind;
    bool   elapsed;                  /* [H], [MM]...: time over its unit */
    uint16 lcid;                     /* its locale, 0 none named */
    const char *color;               /* fo:color text, NULL none */
    char   condition[CONDITION_MAX]; /* "value()>=0" (XML-escaped), "" none */
};

struct Code {
    CONST_STRPTR text;
    Token  *tokens;
    uint32  ntokens;
    Section sections[SECTIONS_MAX];
    uint32  nsections;
};

struct NamedColor {
    const char *name;
    const char *rgb;
};
constexpr NamedColor COLORS[] = {
    {"BLACK", "#000000"}, {"BLUE", "#0000ff"},    {"CYAN", "#00ffff"},  {"GREEN", "#00ff00"},
    {"MAGENTA", "#ff00ff"}, {"RED", "#ff0000"},   {"WHITE", "#ffffff"}, {"YELLOW", "#ffff00"},
};

inline char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/* The length of the run of letter c (either case) at s. */
uint32 RunOf(CONST_STRPTR s, char c)
{
    uint32 n = 0;
    while (Upper(s[n]) == c)
        n++;
    return n;
}

bool StartsWithWord(CONST_STRPTR s, uint32 avail, CONST_STRPTR word)
{
    const uint32 n = static_cast<uint32>(std::strlen(word));
    return n <= avail && IUtility->Strnicmp(s, word, static_cast<LONG>(n)) == 0;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Upper(c);
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void AddToken(Code *code, uint8 kind, uint8 sub, uint32 pos, uint32 len, uint16 lcid = 0)
{
    code->tokens[code->ntokens++] = {kind, sub, lcid, pos, len};
}

/* The condition of a bracket ("<=-1", ">0", "<>5") as an ODF condition
 * into s->condition; FALSE when it is none that can be written. */
bool ReadCondition(CONST_STRPTR in, uint32 len, Section *s)
{
    uint32 i = 0;
    const char *op;
    if (len >= 2 && in[0] == '<' && in[1] == '>')
        op = "!=", i = 2;
    else if (len >= 2 && in[0] == '<' && in[1] == '=')
        op = "&lt;=", i = 2;
    else if (len >= 2 && in[0] == '>' && in[1] == '=')
        op = "&gt;=", i = 2;
    else if (in[0] == '<')
        op = "&lt;", i = 1;
    else if (in[0] == '>')
        op = "&gt;", i = 1;
    else if (in[0] == '=')
        op = "=", i = 1;
    else
        return false;
    /* the number: a sign, digits, a point and digits */
    const uint32 from = i;
    if (i < len && in[i] == '-')
        i++;
    uint32 digits = 0;
    while (i < len && ((in[i] >= '0' && in[i] <= '9') || in[i] == '.')) {
        if (in[i] != '.')
            digits++;
        i++;
    }
    if (i != len || digits == 0 || len - from > 16)
        return false;
    IUtility->Strlcpy(s->condition, "value()", CONDITION_MAX);
    IUtility->Strlcat(s->condition, op, CONDITION_MAX);
    const uint32 at = static_cast<uint32>(std::strlen(s->condition));
    IExec->CopyMem(in + from, s->condition + at, len - from);
    s->condition[at + len - from] = '\0';
    return true;
}

/* Reads the bracket of code->text[at+1, close) into a token or the
 * section's colour, condition or locale.  FALSE for one ODF cannot say. */
bool ReadBracket(Code *code, Section *s, uint32 at, uint32 close)
{
    CONST_STRPTR in = code->text + at + 1;
    const uint32 len = close - at - 1;
    if (len == 0)
        return false;
    if (in[0] == '$') {
        /* [$SYM-LCID], [$SYM] or [$-LCID] */
        uint32 dash = 1;
        while (dash < len && in[dash] != '-')
            dash++;
        uint32 lcid = 0;
        if (dash < len) {
            if (dash + 1 == len || len - dash - 1 > 8)
                return false;
            for (uint32 k = dash + 1; k < len; k++) {
                int v = HexValue(in[k]);
                if (v < 0)
                    return false;
                lcid = lcid * 16 + static_cast<uint32>(v);
            }
        }
        const uint16 locale = static_cast<uint16>(lcid & 0xFFFF);
        if (s->lcid == 0 && FindFormatLocale(locale) != nullptr)
            s->lcid = locale;
        if (dash > 1)
            AddToken(code, TK_CURRENCY, 0, at + 2, dash - 1, locale);
        return true;
    }
    if (in[0] == '<' || in[0] == '>' || in[0] == '=')
        return s->condition[0] == '\0' && ReadCondition(in, len, s);
    for (const NamedColor &c : COLORS)
        if (std::strlen(c.name) == len && IUtility->Strnicmp(in, c.name, static_cast<LONG>(len)) == 0) {
            s->color = c.rgb;
            return true;
        }
    const char unit = Upper(in[0]);
    if ((unit == 'H' || unit == 'M' || unit == 'S') && RunOf(in, unit) == len && len <= 2) {
        s->elapsed = true;
        AddToken(code, unit == 'H' ? TK_HOURS : unit == 'M' ? TK_MINUTES : TK_SECONDS,
                 len == 2 ? 1 : 0, at, close - at + 1);
        return true;
    }
    return false;   /* calendars, numeral systems, palette colours */
}

/* The last token of the section that is neither a literal nor a digit. */
const Token *LastTimeToken(const Code *code, const Section *s)
{
    for (uint32 k = code->ntokens; k > s->first; k--) {
        const Token &t = code->tokens[k - 1];
        if (IsDateKind(t.kind) || IsTimeKind(t.kind))
            return &t;
    }
    return nullptr;
}

/* Splits the section code->text[s->start, s->end) into tokens.  FALSE for
 * what cannot be written. */
bool ReadSection(Code *code, Section *s)
{
    CONST_STRPTR t = code->text;
    s->first = code->ntokens;
    uint32 i = s->start;
    while (i < s->end) {
        const char c = t[i];
        const uint32 avail = s->end - i;
        if (c == '"') {
            uint32 close = i + 1;
            while (close < s->end && t[close] != '"')
                close++;
            if (close > i + 1)
                AddToken(code, TK_LITERAL, 0, i + 1, close - i - 1);
            i = close < s->end ? close + 1 : close;
        } else if (c == '\\') {
            if (i + 1 < s->end)
                AddToken(code, TK_LITERAL, 0, i + 1, 1);
            i += 2;
        } else if (c == '_') {
            AddToken(code, TK_LITERAL, 1, i, 1);   /* a blank as wide as the next character */
            i += 2;
        } else if (c == '*') {
            i += 2;   /* a fill character: ODF 1.2 has none; the cell shows without it */
        } else if (c == '[') {
            uint32 close = i + 1;
            while (close < s->end && t[close] != ']')
                close++;
            if (close >= s->end || !ReadBracket(code, s, i, close))
                return false;
            i = close + 1;
        } else if (c == '0' || c == '#' || c == '?') {
            AddToken(code, TK_DIGIT, static_cast<uint8>(c), i, 1);
            i++;
        } else if (c == '.') {
            const Token *last = LastTimeToken(code, s);
            if (last != nullptr && last->kind == TK_SECONDS && avail > 1 && t[i + 1] == '0') {
                uint32 n = RunOf(t + i + 1, '0');
                if (n > 9)
                    return false;
                code->tokens[last - code->tokens].lcid = static_cast<uint16>(n);
                i += 1 + n;
            } else {
                AddToken(code, TK_DOT, 0, i, 1);
                i++;
            }
        } else if (c == ',') {
            AddToken(code, TK_COMMA, 0, i, 1);
            i++;
        } else if (c == '%') {
            AddToken(code, TK_PERCENT, 0, i, 1);
            i++;
        } else if (c == '/') {
            AddToken(code, TK_SLASH, 0, i, 1);
            i++;
        } else if (c == '@') {
            AddToken(code, TK_TEXT, 0, i, 1);
            i++;
        } else if ((c == 'E' || c == 'e') && avail > 1 && (t[i + 1] == '+' || t[i + 1] == '-')) {
            uint32 n = 0;
            while (i + 2 + n < s->end && (t[i + 2 + n] == '0' || t[i + 2 + n] == '#'))
                n++;
            if (n == 0 || n > 9)
                return false;
            AddToken(code, TK_EXP, static_cast<uint8>(n), i, 2 + n);
            i += 2 + n;
        } else if (StartsWithWord(t + i, avail, "GENERAL")) {
            AddToken(code, TK_GENERAL, 0, i, 7);
            i += 7;
        } else if (StartsWithWord(t + i, avail, "BOOLEAN")) {
            AddToken(code, TK_BOOLEAN, 0, i, 7);
            i += 7;
        } else if (StartsWithWord(t + i, avail, "AM/PM")) {
            AddToken(code, TK_AMPM, 0, i, 5);
            i += 5;
        } else if (StartsWithWord(t + i, avail, "A/P")) {
            AddToken(code, TK_AMPM, 0, i, 3);
            i += 3;
        } else {
            const char u = Upper(c);
            uint32 n = (u >= 'A' && u <= 'Z') ? RunOf(t + i, u) : 1;
            if (i + n > s->end)
                n = s->end - i;
            switch (u) {
            case 'Y':
                AddToken(code, TK_YEAR, n > 2 ? 1 : 0, i, n);
                break;
            case 'M':
                if (n > 4)
                    return false;   /* the first letter of a month's name */
                AddToken(code, TK_MONTH, static_cast<uint8>(n - 1), i, n);
                break;
            case 'D':
                if (n > 4)
                    return false;
                if (n <= 2)
                    AddToken(code, TK_DAY, n == 2 ? 1 : 0, i, n);
                else
                    AddToken(code, TK_WEEKDAY, n == 4 ? 1 : 0, i, n);
                break;
            case 'N':
                if (n < 2 || n > 4)
                    return false;
                AddToken(code, TK_WEEKDAY, static_cast<uint8>(n - 2), i, n);
                break;
            case 'Q':
                if (n > 2)
                    return false;
                AddToken(code, TK_QUARTER, n == 2 ? 1 : 0, i, n);
                break;
            case 'W':
                if (n > 2)
                    return false;
                AddToken(code, TK_WEEK, 0, i, n);
                break;
            case 'G':
                if (n > 3)
                    return false;
                AddToken(code, TK_ERA, n > 1 ? 1 : 0, i, n);
                break;
            case 'H':
                if (n > 2)
                    return false;
                AddToken(code, TK_HOURS, n == 2 ? 1 : 0, i, n);
                break;
            case 'S':
                if (n > 2)
                    return false;
                AddToken(code, TK_SECONDS, n == 2 ? 1 : 0, i, n);
                break;
            case 'E':
            case 'R':
                return false;   /* years of other calendars */
            default:
                for (uint32 k = 0; k < n; k++)
                    AddToken(code, TK_LITERAL, 0, i + k, 1);
                break;
            }
            i += n;
        }
    }
    s->count = code->ntokens - s->first;
    return true;
}

/* A month token next to hours or seconds is minutes. */
void FindMinutes(Code *code, const Section *s)
{
    for (uint32 k = s->first; k < s->first + s->count; k++) {
        Token &t = code->tokens[k];
        if (t.kind != TK_MONTH || t.sub > 1)
            continue;
        const Token *before = nullptr, *after = nullptr;
        for (uint32 j = k; j > s->first; j--) {
            const Token &b = code->tokens[j - 1];
            if (IsDateKind(b.kind) || IsTimeKind(b.kind)) {
                before = &b;
                break;
            }
        }
        for (uint32 j = k + 1; j < s->first + s->count; j++) {
            const Token &a = code->tokens[j];
            if (IsDateKind(a.kind) || IsTimeKind(a.kind)) {
                after = &a;
                break;
            }
        }
        if ((before != nullptr && before->kind == TK_HOURS) || (after != nullptr && after->kind == TK_SECONDS))
            t.kind = TK_MINUTES;
    }
}

/* The kind of a section from its tokens; FALSE when they do not go
 * together. */
bool ClassifySection(Code *code, Section *s)
{
    FindMinutes(code, s);
    bool date = false, time = false, number = false, text = false, boolean = false, currency = false,
         percent = false;
    for (uint32 k = s->first; k < s->first + s->count; k++) {
        const uint8 kind = code->tokens[k].kind;
        date |= IsDateKind(kind);
        time |= IsTimeKind(kind);
        number |= kind == TK_DIGIT || kind == TK_EXP || kind == TK_GENERAL;
        text |= kind == TK_TEXT;
        boolean |= kind == TK_BOOLEAN;
        currency |= kind == TK_CURRENCY;
        percent |= kind == TK_PERCENT;
    }
    if (date || time) {
        if (text || boolean || currency)
            return false;
        s->kind = date ? SK_DATE : SK_TIME;
        /* digits, points, commas and slashes of a date are its text */
        for (uint32 k = s->first; k < s->first + s->count; k++) {
            Token &t = code->tokens[k];
            if (t.kind == TK_DIGIT || t.kind == TK_DOT || t.kind == TK_COMMA || t.kind == TK_SLASH
                || t.kind == TK_PERCENT)
                t.kind = TK_LITERAL, t.sub = 0;
        }
        return true;
    }
    if (boolean)
        s->kind = SK_BOOLEAN;
    else if (text)
        s->kind = SK_TEXT;
    else if (currency)
        s->kind = SK_CURRENCY;
    else if (percent && number)
        s->kind = SK_PERCENT;
    else
        s->kind = SK_NUMBER;
    if ((boolean || text) && (number || currency))
        return false;
    if (boolean && text)
        return false;
    return true;
}

/* Splits and reads the whole code; FALSE for what cannot be written. */
bool ReadCode(Code *code)
{
    CONST_STRPTR t = code->text;
    const uint32 len = static_cast<uint32>(std::strlen(t));
    code->nsections = 0;
    for (uint32 start = 0;;) {
        uint32 j = start;
        while (j < len && t[j] != ';') {
            if (t[j] == '"') {
                j++;
                while (j < len && t[j] != '"')
                    j++;
                j++;
            } else if (t[j] == '\\') {
                j += 2;
            } else if (t[j] == '[') {
                while (j < len && t[j] != ']')
                    j++;
                j++;
            } else {
                j++;
            }
        }
        if (j > len)
            j = len;
        if (code->nsections == SECTIONS_MAX)
            return false;
        Section &s = code->sections[code->nsections++];
        s = {};
        s.start = start;
        s.end = j;
        if (!ReadSection(code, &s) || !ClassifySection(code, &s))
            return false;
        if (j >= len)
            break;
        start = j + 1;
    }
    /* a text section: written when it is the plain text, left to the
     * reader's own showing of texts otherwise would change them */
    uint32 textsec = SECTIONS_MAX;
    for (uint32 k = 0; k < code->nsections; k++)
        if (code->sections[k].kind == SK_TEXT) {
            if (textsec != SECTIONS_MAX)
                return false;
            textsec = k;
        }
    if (textsec != SECTIONS_MAX && code->nsections > 1) {
        const Section &s = code->sections[textsec];
        if (textsec != code->nsections - 1)
            return false;
        if (code->nsections == 2 && s.count == 1 && s.color == nullptr) {
            /* "DD.MM.YYYY;@": the text style is the main one, mapping the
             * numbers (value()>=0) to theirs, as LibreOffice writes it and
             * a load reads it back */
            return true;
        }
        if (s.count == 1 && s.color == nullptr) {
            code->nsections--;   /* "@" shows a text as it is: the default */
        } else if (code->nsections == SECTIONS_MAX) {
            /* positive, negative, zero and a text of its own look: the text
             * style is the main one, mapping the three numbers to theirs */
            return true;
        } else {
            return false;
        }
    }
    if (code->nsections == SECTIONS_MAX)
        return false;   /* four sections of numbers */
    return true;
}

/* ---- writing --------------------------------------------------------------- */

/* The locale of section k: its own, else that of the first section, else
 * en-US. */
const FormatLocale *LocaleOf(const Code *code, uint32 k)
{
    const FormatLocale *l = FindFormatLocale(code->sections[k].lcid);
    if (l == nullptr)
        l = FindFormatLocale(code->sections[0].lcid);
    if (l == nullptr)
        l = FindFormatLocale(0x0409);
    return l;
}

/* TRUE when section k shows a currency symbol that names no locale
 * ("[$$]") and the code names none either: its style then names none, as
 * a reader gives a symbol without a locale of its own the style's. */
bool BareSymbolOnly(const Code *code, uint32 k)
{
    const Section &s = code->sections[k];
    if (s.lcid != 0 || code->sections[0].lcid != 0)
        return false;
    for (uint32 i = s.first; i < s.first + s.count && i < code->ntokens; i++)
        if (code->tokens[i].kind == TK_CURRENCY && code->tokens[i].lcid == 0)
            return true;
    return false;
}

void PutLocale(Out *o, const FormatLocale *l)
{
    if (l == nullptr)
        return;
    Put(o, " number:language=\"");
    Put(o, l->language);
    Put(o, "\"");
    if (l->country[0] != '\0') {
        Put(o, " number:country=\"");
        Put(o, l->country);
        Put(o, "\"");
    }
}

/* Host characters src[0, n) as escaped UTF-8. */
bool PutHostText(Out *o, CONST_STRPTR src, uint32 n)
{
    char host[XML_BUFSIZE];
    char conv[6 * XML_BUFSIZE];
    for (uint32 done = 0; done < n;) {
        uint32 piece = n - done < XML_BUFSIZE - 1 ? n - done : XML_BUFSIZE - 1;
        IExec->CopyMem(src + done, host, piece);
        host[piece] = '\0';
        if (!ConvertText(conv, host, sizeof(conv), 1))
            return false;
        Put(o, conv);
        done += piece;
    }
    return true;
}

/* The pieces a section is written as: texts (merged), and the one number,
 * currency symbol, date or time element each. */
struct Items {
    Out   text;          /* the text gathered since the last element */
    Out  *o;
    bool  any;           /* an element was written */
    bool  ok;
};

void FlushText(Items *it)
{
    if (it->text.len == 0)
        return;
    Put(it->o, "<number:text>");
    Put(it->o, it->text.text);
    Put(it->o, "</number:text>");
    it->text.len = 0;
}

void AddText(Items *it, const Code *code, const Token &t)
{
    if (t.kind == TK_LITERAL && t.sub == 1)
        Put(&it->text, " ");
    else if (!PutHostText(&it->text, code->text + t.pos, t.len))
        it->ok = false;
}

void Element(Items *it, CONST_STRPTR xml)
{
    FlushText(it);
    Put(it->o, xml);
    it->any = true;
}

/* The number of a number section: tokens [from, to] of the section (the
 * first and last of its digits, exponent and the points and commas that
 * belong to them), written as number:number, number:scientific-number or
 * number:fraction.  FALSE for a form ODF 1.2 has none of. */
bool WriteNumber(Items *it, const Code *code, uint32 from, uint32 to, bool plainOnly)
{
    const Token *tk = code->tokens;
    bool fraction = false, exponent = false;
    uint32 slash = 0;
    for (uint32 k = from; k <= to; k++) {
        if (tk[k].kind == TK_SLASH)
            fraction = true, slash = k;
        if (tk[k].kind == TK_EXP)
            exponent = true;
    }
    if (tk[from].kind == TK_GENERAL) {
        Element(it, "<number:number number:min-integer-digits=\"1\"/>");
        return true;
    }
    if ((fraction || exponent) && plainOnly)
        return false;
    Out *o = it->o;
    FlushText(it);
    it->any = true;
    if (fraction) {
        /* [integer digits] blank numerator / denominator digits or value */
        uint32 groups = 0, intZeros = 0, numDigits = 0, denDigits = 0, denValue = 0;
        bool grouping = false, inGroup = false;
        for (uint32 k = from; k < slash; k++) {
            if (tk[k].kind == TK_DIGIT && !inGroup)
                groups++;
            inGroup = tk[k].kind == TK_DIGIT;
        }
        if (groups > 2)
            return false;
        uint32 group = 0;
        inGroup = false;
        for (uint32 k = from; k < slash; k++) {
            const Token &t = tk[k];
            if (t.kind == TK_DIGIT) {
                if (!inGroup)
                    group++;
                inGroup = true;
                if (groups == 2 && group == 1)
                    intZeros += t.sub == '0';
                else
                    numDigits++;
                continue;
            }
            inGroup = false;
            if (t.kind == TK_COMMA && groups == 2 && group == 1)
                grouping = true;
            else if (!(t.kind == TK_LITERAL && (t.sub == 1 || code->text[t.pos] == ' ')))
                return false;
        }
        for (uint32 k = slash + 1; k <= to; k++) {
            const Token &t = tk[k];
            if (t.kind == TK_DIGIT && denValue == 0)
                denDigits++;
            else if (t.kind == TK_DIGIT && t.sub == '0' && denDigits == 0 && denValue < 100000)
                denValue = denValue * 10;   /* the 0 of a fixed "?/10" */
            else if (t.kind == TK_LITERAL && t.len == 1 && code->text[t.pos] >= '0' && code->text[t.pos] <= '9'
                     && denDigits == 0 && denValue < 100000)
                denValue = denValue * 10 + static_cast<uint32>(code->text[t.pos] - '0');
            else
                return false;
        }
        if (numDigits == 0 || (denDigits == 0 && denValue == 0))
            return false;
        Put(o, "<number:fraction");
        if (groups == 2) {
            Put(o, " number:min-integer-digits=\"");
            PutNumber(o, intZeros);
            Put(o, "\"");
        }
        if (grouping)
            Put(o, " number:grouping=\"true\"");
        Put(o, " number:min-numerator-digits=\"");
        PutNumber(o, numDigits);
        Put(o, "\"");
        if (denValue != 0) {
            Put(o, " number:denominator-value=\"");
            PutNumber(o, denValue);
            Put(o, "\" number:min-denominator-digits=\"");
            uint32 n = 0;
            for (uint32 v = denValue; v != 0; v /= 10)
                n++;
            PutNumber(o, n);
        } else {
            Put(o, " number:min-denominator-digits=\"");
            PutNumber(o, denDigits);
        }
        Put(o, "\"/>");
        return true;
    }

    /* integer part, decimals, commas, embedded texts */
    uint32 dot = to + 1;
    for (uint32 k = from; k <= to; k++)
        if (tk[k].kind == TK_DOT) {
            dot = k;
            break;
        }
    uint32 lastInt = from;   /* the last integer digit, from when none */
    bool anyInt = false;
    uint32 intZeros = 0, intDigits = 0;
    for (uint32 k = from; k < dot && k <= to; k++)
        if (tk[k].kind == TK_DIGIT) {
            intDigits++;
            intZeros += tk[k].sub == '0';
            lastInt = k;
            anyInt = true;
        }
    bool grouping = false;
    uint32 factorCommas = 0;
    uint32 decimals = 0, expDigits = 0;
    for (uint32 k = from; k <= to; k++) {
        const Token &t = tk[k];
        if (t.kind == TK_COMMA) {
            if (k < dot && anyInt && k < lastInt)
                grouping = true;
            else
                factorCommas++;   /* after the last digit of a part: divides by 1000 */
        } else if (t.kind == TK_DIGIT && k > dot) {
            decimals++;
        } else if (t.kind == TK_EXP) {
            expDigits = t.sub;
            if (k != to)
                return false;
        } else if (t.kind == TK_LITERAL && (k > dot || exponent)) {
            return false;   /* text among the decimals or in a scientific number */
        } else if (t.kind == TK_DOT && k != dot) {
            return false;
        } else if (t.kind != TK_DIGIT && t.kind != TK_DOT && t.kind != TK_LITERAL) {
            return false;
        }
    }
    if (factorCommas > 3)
        return false;
    Put(o, exponent ? "<number:scientific-number" : "<number:number");
    Put(o, " number:decimal-places=\"");
    PutNumber(o, decimals);
    Put(o, "\" number:min-integer-digits=\"");
    PutNumber(o, intZeros);
    Put(o, "\"");
    if (grouping)
        Put(o, " number:grouping=\"true\"");
    if (exponent) {
        Put(o, " number:min-exponent-digits=\"");
        PutNumber(o, expDigits);
        Put(o, "\"/>");
        return true;
    }
    if (factorCommas > 0) {
        Put(o, " number:display-factor=\"");
        Put(o, factorCommas == 1 ? "1000" : factorCommas == 2 ? "1000000" : "1000000000");
        Put(o, "\"");
    }
    /* texts among the integer digits: each at the count of digits right of it */
    bool embedded = false;
    Out text;
    uint32 digitsRight = intDigits;
    for (uint32 k = from; k < dot && k <= to; k++) {
        const Token &t = tk[k];
        if (t.kind == TK_DIGIT)
            digitsRight--;
        if (t.kind != TK_LITERAL)
            continue;
        if (t.sub == 1)
            Put(&text, " ");
        else if (!PutHostText(&text, code->text + t.pos, t.len))
            it->ok = false;
        if (k + 1 <= to && k + 1 < dot && tk[k + 1].kind == TK_LITERAL)
            continue;   /* one element for a run of texts */
        if (!embedded)
            Put(o, ">");
        embedded = true;
        Put(o, "<number:embedded-text number:position=\"");
        PutNumber(o, digitsRight);
        Put(o, "\">");
        Put(o, text.text != nullptr ? text.text : "");
        Put(o, "</number:embedded-text>");
        text.len = 0;
    }
    IExec->FreeVec(text.text);
    Put(o, embedded ? "</number:number>" : "/>");
    return true;
}

/* The tokens of a number section in the order the schema takes them:
 * text, the number, text (and for a currency the symbol before or after
 * the number, each with its text). */
bool WriteNumberItems(Items *it, const Code *code, const Section *s)
{
    const Token *tk = code->tokens;
    const uint32 first = s->first, last = s->first + s->count;
    uint32 from = last, to = last;
    for (uint32 k = first; k < last; k++)
        if (tk[k].kind == TK_DIGIT || tk[k].kind == TK_EXP || tk[k].kind == TK_GENERAL) {
            if (from == last)
                from = k;
            to = k;
        }
    if (from != last) {
        /* a point before the first digit, commas (and a point) after the
         * last, and the denominator's figures after a slash */
        if (from > first && tk[from - 1].kind == TK_DOT)
            from--;
        while (to + 1 < last && (tk[to + 1].kind == TK_COMMA || tk[to + 1].kind == TK_DOT))
            to++;
        bool slash = false;
        for (uint32 k = from; k <= to; k++)
            slash |= tk[k].kind == TK_SLASH;
        if (!slash && to + 1 < last && tk[to + 1].kind == TK_SLASH) {
            to++;   /* a fixed denominator: "# ??/16" */
            slash = true;
        }
        if (slash)
            while (to + 1 < last && tk[to + 1].kind == TK_LITERAL && tk[to + 1].len == 1
                   && code->text[tk[to + 1].pos] >= '0' && code->text[tk[to + 1].pos] <= '9')
                to++;
        for (uint32 k = from; k <= to; k++)
            if (tk[k].kind == TK_CURRENCY || tk[k].kind == TK_PERCENT || (tk[k].kind == TK_GENERAL && k != from))
                return false;
    }
    uint32 symbols = 0;
    for (uint32 k = first; k < last;) {
        const Token &t = tk[k];
        if (k == from) {
            if (!WriteNumber(it, code, from, to, s->kind != SK_NUMBER))
                return false;
            k = to + 1;
            continue;
        }
        if (t.kind == TK_CURRENCY) {
            if (++symbols > 1)
                return false;
            FlushText(it);
            Put(it->o, "<number:currency-symbol");
            PutLocale(it->o, FindFormatLocale(t.lcid));
            Put(it->o, ">");
            if (!PutHostText(it->o, code->text + t.pos, t.len))
                return false;
            Put(it->o, "</number:currency-symbol>");
            it->any = true;
        } else if (t.kind == TK_DOT) {
            Put(&it->text, ".");
        } else if (t.kind == TK_COMMA) {
            Put(&it->text, ",");
        } else if (t.kind == TK_SLASH) {
            Put(&it->text, "/");
        } else if (t.kind == TK_PERCENT) {
            Put(&it->text, "%");
        } else {
            AddText(it, code, t);
        }
        k++;
    }
    FlushText(it);
    return it->ok;
}

bool WriteDateItems(Items *it, const Code *code, const Section *s)
{
    char xml[128];
    for (uint32 k = s->first; k < s->first + s->count; k++) {
        const Token &t = code->tokens[k];
        const char *style = t.sub >= 1 ? " number:style=\"long\"" : "";
        switch (t.kind) {
        case TK_YEAR:
            Element(it, t.sub ? "<number:year number:style=\"long\"/>" : "<number:year/>");
            break;
        case TK_MONTH:
            Element(it, t.sub == 0   ? "<number:month/>"
                        : t.sub == 1 ? "<number:month number:style=\"long\"/>"
                        : t.sub == 2 ? "<number:month number:textual=\"true\"/>"
                                     : "<number:month number:style=\"long\" number:textual=\"true\"/>");
            break;
        case TK_DAY:
            Element(it, t.sub ? "<number:day number:style=\"long\"/>" : "<number:day/>");
            break;
        case TK_WEEKDAY:
            Element(it, t.sub ? "<number:day-of-week number:style=\"long\"/>" : "<number:day-of-week/>");
            if (t.sub == 2)
                Put(&it->text, ", ");
            break;
        case TK_QUARTER:
            Element(it, t.sub ? "<number:quarter number:style=\"long\"/>" : "<number:quarter/>");
            break;
        case TK_WEEK:
            Element(it, "<number:week-of-year/>");
            break;
        case TK_ERA:
            Element(it, t.sub ? "<number:era number:style=\"long\"/>" : "<number:era/>");
            break;
        case TK_HOURS:
            Element(it, t.sub ? "<number:hours number:style=\"long\"/>" : "<number:hours/>");
            break;
        case TK_MINUTES:
            Element(it, t.sub ? "<number:minutes number:style=\"long\"/>" : "<number:minutes/>");
            break;
        case TK_SECONDS:
            if (t.lcid > 0) {
                IUtility->Strlcpy(xml, "<number:seconds", sizeof(xml));
                IUtility->Strlcat(xml, style, sizeof(xml));
                IUtility->Strlcat(xml, " number:decimal-places=\"", sizeof(xml));
                char num[NUMSTR_SIZE];
                ULongToStr(t.lcid, num);
                IUtility->Strlcat(xml, num, sizeof(xml));
                IUtility->Strlcat(xml, "\"/>", sizeof(xml));
                Element(it, xml);
            } else {
                Element(it, t.sub ? "<number:seconds number:style=\"long\"/>" : "<number:seconds/>");
            }
            break;
        case TK_AMPM:
            Element(it, "<number:am-pm/>");
            break;
        default:
            AddText(it, code, t);
            break;
        }
    }
    FlushText(it);
    return it->ok && it->any;
}

bool WriteOtherItems(Items *it, const Code *code, const Section *s)
{
    for (uint32 k = s->first; k < s->first + s->count; k++) {
        const Token &t = code->tokens[k];
        if (t.kind == TK_BOOLEAN) {
            if (it->any)
                return false;
            Element(it, "<number:boolean/>");
        } else if (t.kind == TK_TEXT) {
            Element(it, "<number:text-content/>");
        } else if (t.kind == TK_DOT) {
            Put(&it->text, ".");
        } else if (t.kind == TK_COMMA) {
            Put(&it->text, ",");
        } else if (t.kind == TK_SLASH) {
            Put(&it->text, "/");
        } else if (t.kind == TK_PERCENT) {
            Put(&it->text, "%");
        } else if (t.kind == TK_LITERAL) {
            AddText(it, code, t);
        } else {
            return false;
        }
    }
    FlushText(it);
    return it->ok;
}

constexpr CONST_STRPTR ELEMENT[] = {"number:number-style", "number:percentage-style", "number:currency-style",
                                    "number:date-style",   "number:time-style",       "number:boolean-style",
                                    "number:text-style"};

/* One style element for section k, named name (and, for the main style,
 * with the maps of the other sections). */
bool WriteSectionStyle(Out *o, const Code *code, uint32 k, CONST_STRPTR name, bool main)
{
    const Section &s = code->sections[k];
    Put(o, "<");
    Put(o, ELEMENT[s.kind]);
    Put(o, " style:name=\"");
    Put(o, name);
    Put(o, "\"");
    PutLocale(o, BareSymbolOnly(code, k) ? nullptr : LocaleOf(code, k));
    if (s.kind == SK_TIME && s.elapsed)
        Put(o, " number:truncate-on-overflow=\"false\"");
    Put(o, ">");
    if (s.color != nullptr) {
        Put(o, "<style:text-properties fo:color=\"");
        Put(o, s.color);
        Put(o, "\"/>");
    }
    Items it{};
    it.o = o;
    it.ok = true;
    bool ok;
    switch (s.kind) {
    case SK_DATE:
    case SK_TIME:
        ok = WriteDateItems(&it, code, &s);
        break;
    case SK_BOOLEAN:
    case SK_TEXT:
        ok = WriteOtherItems(&it, code, &s);
        break;
    default:
        ok = WriteNumberItems(&it, code, &s);
        break;
    }
    IExec->FreeVec(it.text.text);
    if (!ok)
        return false;
    if (main)
        for (uint32 j = 0; j + 1 < code->nsections; j++) {
            const Section &sub = code->sections[j];
            /* the usual meaning of the sections without conditions */
            CONST_STRPTR condition = sub.condition;
            if (condition[0] == '\0')
                condition = code->nsections == 2 ? "value()&gt;=0"
                    : j == 0                     ? "value()&gt;0"
                    : j == 1                     ? "value()&lt;0"
                                                 : "value()=0";
            Put(o, "<style:map style:condition=\"");
            Put(o, condition);
            Put(o, "\" style:apply-style-name=\"");
            Put(o, name);
            Put(o, "P");
            PutNumber(o, j);
            Put(o, "\"/>");
        }
    Put(o, "</");
    Put(o, ELEMENT[s.kind]);
    Put(o, ">");
    return true;
}

/* ---- the value a code gives a cell ---------------------------------------- */

struct IsoCurrency {
    const char *symbol;   /* UTF-8 */
    uint16      lcid;     /* 0: any; NO_LCID: only a symbol that names none */
    const char *iso;
};
constexpr uint16 NO_LCID = 0xFFFF;
constexpr IsoCurrency CURRENCIES[] = {
    {"\xE2\x82\xAC", 0, "EUR"},  {"$", 0x0409, "USD"},      {"$", 0x1009, "CAD"},
    {"$", 0x0C09, "AUD"},        {"$", 0x1409, "NZD"},      {"$", 0x080A, "MXN"},
    {"$", NO_LCID, "USD"},        {"US$", 0, "USD"},         {"\xC2\xA3", 0, "GBP"},
    {"\xC2\xA5", 0x0804, "CNY"}, {"\xC2\xA5", 0, "JPY"},    {"\xEF\xBF\xA5", 0, "JPY"},
    {"CHF", 0, "CHF"},           {"Fr.", 0, "CHF"},         {"kr", 0x0406, "DKK"},
    {"kr.", 0x0406, "DKK"},      {"kr", 0x0414, "NOK"},     {"kr", 0x041D, "SEK"},
    {"z\xC5\x82", 0, "PLN"},     {"K\xC4\x8D", 0, "CZK"},   {"Ft", 0, "HUF"},
    {"\xE2\x82\xA9", 0, "KRW"},  {"\xE2\x82\xBD", 0, "RUB"}, {"R$", 0, "BRL"},
    {"R", 0x1C09, "ZAR"},        {"\xE2\x82\xBA", 0, "TRY"}, {"TL", 0, "TRY"},
    {"\xE2\x82\xB9", 0, "INR"},  {"\xE2\x82\xAA", 0, "ILS"},
};

void IsoCodeOf(const Code *code, const Token &t, char *iso)
{
    iso[0] = '\0';
    char host[16];
    char utf8[96];
    if (t.len >= sizeof(host))
        return;
    IExec->CopyMem(code->text + t.pos, host, t.len);
    host[t.len] = '\0';
    if (!ConvertText(utf8, host, sizeof(utf8), 1))
        return;
    /* a symbol that is an ISO code itself */
    if (std::strlen(utf8) == 3 && utf8[0] >= 'A' && utf8[0] <= 'Z' && utf8[1] >= 'A' && utf8[1] <= 'Z'
        && utf8[2] >= 'A' && utf8[2] <= 'Z') {
        IUtility->Strlcpy(iso, utf8, 4);
        return;
    }
    for (const IsoCurrency &c : CURRENCIES)
        if (std::strcmp(c.symbol, utf8) == 0
            && (c.lcid == 0 || c.lcid == t.lcid || (c.lcid == NO_LCID && t.lcid == 0))) {
            IUtility->Strlcpy(iso, c.iso, 4);
            return;
        }
}

void FormOf(const Code *code, ValueForm *form)
{
    const Section &s = code->sections[0];
    form->currency[0] = '\0';
    switch (s.kind) {
    case SK_PERCENT:
        form->kind = VALUE_PERCENTAGE;
        break;
    case SK_CURRENCY:
        form->kind = VALUE_CURRENCY;
        for (uint32 k = s.first; k < s.first + s.count; k++)
            if (code->tokens[k].kind == TK_CURRENCY) {
                IsoCodeOf(code, code->tokens[k], form->currency);
                break;
            }
        break;
    case SK_DATE:
        form->kind = VALUE_DATE;
        break;
    case SK_TIME:
        form->kind = VALUE_TIME;
        break;
    case SK_BOOLEAN:
        form->kind = VALUE_BOOLEAN;
        break;
    default:
        form->kind = VALUE_FLOAT;
        break;
    }
}

/* The whole of a data style for code into o; FALSE when it has no form. */
bool BuildDataStyle(Out *o, CONST_STRPTR name, CONST_STRPTR text, ValueForm *form)
{
    const uint32 len = static_cast<uint32>(std::strlen(text));
    if (len > CODE_MAX)
        return false;
    Code code{};
    code.text = text;
    code.tokens = static_cast<Token *>(AllocRecord((len + 1) * sizeof(Token)));
    if (code.tokens == nullptr) {
        o->failed = true;   /* no memory: not a code without a form */
        return false;
    }
    bool ok = ReadCode(&code);
    if (ok) {
        FormOf(&code, form);
        char subname[STYLENAME_SIZE + NUMSTR_SIZE + 2];
        for (uint32 k = 0; ok && k + 1 < code.nsections; k++) {
            IUtility->Strlcpy(subname, name, sizeof(subname));
            IUtility->Strlcat(subname, "P", sizeof(subname));
            char num[NUMSTR_SIZE];
            ULongToStr(k, num);
            IUtility->Strlcat(subname, num, sizeof(subname));
            ok = WriteSectionStyle(o, &code, k, subname, false);
        }
        if (ok)
            ok = WriteSectionStyle(o, &code, code.nsections - 1, name, true);
    }
    IExec->FreeVec(code.tokens);
    return ok && !o->failed;
}

/* No format set: no data style.  "General" set explicitly has one (a
 * number without decimals), which keeps LibreOffice from giving a formula
 * the format its arguments imply. */
bool NoFormat(CONST_STRPTR code)
{
    return code == nullptr || code[0] == '\0';
}

/* The seconds of total (seconds, at least 0) at so many decimals: the
 * whole seconds in *secs and, with decimals, the fraction as "0.ddd" in
 * part (40 bytes; "" without decimals).  FALSE when the fraction rounds
 * to a whole second, which fewer decimals write. */
bool SecondsAt(double total, int decimals, long long *secs, char *part)
{
    const double scale = std::pow(10.0, decimals);
    const double ticks = std::floor(total * scale + 0.5);
    *secs = static_cast<long long>(std::floor(ticks / scale));
    double frac = total - static_cast<double>(*secs);
    if (frac < 0)
        frac = 0;
    part[0] = '\0';
    if (decimals == 0)
        return true;
    std::snprintf(part, 40, "%.*f", decimals, frac);
    return part[0] == '0';
}

/* The texts written for a value, offered one by one: the one that reads
 * back nearest to the value is kept, the first of equal ones. */
struct NearestText {
    char best[96] = "";
    double error = 0;
    /* Offers text, which reads back as back; TRUE when that is the value. */
    bool Offer(CONST_STRPTR text, double back, double value)
    {
        if (best[0] == '\0' || std::fabs(back - value) < error) {
            IUtility->Strlcpy(best, text, sizeof(best));
            error = std::fabs(back - value);
        }
        return back == value;
    }
    /* The kept text into dst (size bytes); FALSE when none or it is too long. */
    BOOL Take(STRPTR dst, uint32 size) const
    {
        if (best[0] == '\0' || IUtility->Strlen(best) >= size)
            return FALSE;
        IUtility->Strlcpy(dst, best, size);
        return TRUE;
    }
};

} // namespace

uint8 FormatKindOf(CONST_STRPTR text)
{
    if (NoFormat(text) || IUtility->Stricmp(text, "General") == 0)
        return FORMAT_OTHER;
    const uint32 len = static_cast<uint32>(std::strlen(text));
    if (len > CODE_MAX)
        return FORMAT_OTHER;
    Code code{};
    code.text = text;
    code.tokens = static_cast<Token *>(AllocRecord((len + 1) * sizeof(Token)));
    if (code.tokens == nullptr)
        return FORMAT_OTHER;
    uint8 kind = FORMAT_OTHER;
    if (ReadCode(&code)) {
        const Section &s = code.sections[0];
        switch (s.kind) {
        case SK_PERCENT: kind = FORMAT_PERCENT; break;
        case SK_CURRENCY: kind = FORMAT_CURRENCY; break;
        case SK_DATE: kind = FORMAT_DATE; break;
        case SK_TIME: kind = FORMAT_TIME; break;
        case SK_BOOLEAN: kind = FORMAT_BOOLEAN; break;
        case SK_NUMBER:
            for (uint32 k = s.first; k < s.first + s.count; k++) {
                if (code.tokens[k].kind == TK_EXP)
                    kind = FORMAT_SCIENTIFIC;
                else if (code.tokens[k].kind == TK_SLASH && kind == FORMAT_OTHER)
                    kind = FORMAT_FRACTION;
            }
            break;
        default: break;
        }
    }
    IExec->FreeVec(code.tokens);
    return kind;
}

BOOL WriteDataStyle(BPTR fps, CONST_STRPTR name, CONST_STRPTR code, ValueForm *form)
{
    form->kind = VALUE_FLOAT;
    form->currency[0] = '\0';
    if (NoFormat(code))
        return FALSE;
    Out o;
    ValueForm found{};
    bool ok = BuildDataStyle(&o, name, code, &found);
    if (ok)
        ok = IDOS->FPuts(fps, o.text) == 0;
    IExec->FreeVec(o.text);
    if (ok)
        *form = found;
    return ok ? TRUE : FALSE;
}

uint32 DataStyleFor(BPTR fps, CONST_STRPTR code, ValueForm *form, BOOL *failed)
{
    form->kind = VALUE_FLOAT;
    form->currency[0] = '\0';
    if (NoFormat(code))
        return 0;
    const uint32 slot = CodeHash(code) & (BUCKETS - 1);
    for (DataStyle *d = buckets[slot]; d != nullptr; d = d->next)
        if (std::strcmp(d->code, code) == 0) {
            *form = d->form;
            return d->number;
        }
    const uint32 len = static_cast<uint32>(std::strlen(code));
    auto *d = static_cast<DataStyle *>(AllocRecord(sizeof(DataStyle) + len));
    if (d == nullptr) {
        *failed = TRUE;
        return 0;
    }
    IExec->CopyMem(code, d->code, len + 1);
    char name[STYLENAME_SIZE];
    name[0] = 'N';
    ULongToStr(nextNumber, name + 1);
    Out o;
    bool ok = nextNumber <= DATA_STYLES_MAX && BuildDataStyle(&o, name, code, &d->form);
    if (ok) {
        if (IDOS->FPuts(fps, o.text) != 0)
            *failed = TRUE;
        d->number = nextNumber++;
        IExec->DebugPrintF("Datenstil %s: <%s>\n", name, code);
    } else {
        if (o.failed)
            *failed = TRUE;   /* no memory: the save cannot go on */
        d->number = 0;
        d->form.kind = VALUE_FLOAT;
        d->form.currency[0] = '\0';
        notWritten++;
        IExec->DebugPrintF("Zahlenformat nicht geschrieben: <%s>, die Zellen als Standard\n", code);
    }
    IExec->FreeVec(o.text);
    d->next = buckets[slot];
    buckets[slot] = d;
    *form = d->form;
    return d->number;
}

void FreeDataStyles(void)
{
    for (DataStyle *&head : buckets) {
        while (head != nullptr) {
            DataStyle *next = head->next;
            IExec->FreeVec(head);
            head = next;
        }
    }
    nextNumber = 1;
    notWritten = 0;
}

uint32 DataStylesNotWritten(void)
{
    return notWritten;
}

BOOL DateValueText(double days, LONG nulldate, STRPTR dst, uint32 size)
{
    using namespace std::chrono;
    dst[0] = '\0';
    if (!std::isfinite(days) || std::fabs(days) > 3e6)
        return FALSE;
    const sys_days base = sys_days(year(1899) / December / 30) + std::chrono::days(nulldate);
    const double day = std::floor(days);
    const double total = (days - day) * 86400.0;   /* seconds of the day */
    /* the day alone, whole seconds, or milliseconds and as many more
     * decimals as the load needs to read back the same value; where none
     * does, the nearest with the fewest */
    char text[96];
    NearestText nearest;
    for (int decimals = 0; decimals <= 17; decimals = decimals == 0 ? 3 : decimals + 1) {
        long long secs = 0;
        char part[40];
        if (!SecondsAt(total, decimals, &secs, part))
            continue;
        if (decimals > 0 && std::strspn(part + 2, "0") == std::strlen(part + 2))
            part[0] = '\0';   /* whole seconds: written as such */
        double whole = day;
        if (secs >= 86400) {
            whole += 1;
            secs -= 86400;
        }
        const year_month_day ymd(base + std::chrono::days(static_cast<long>(whole)));
        const int y = static_cast<int>(ymd.year());
        if (!ymd.ok() || y < 1 || y > 9999)
            return FALSE;
        int n;
        if (secs == 0 && part[0] == '\0')
            n = std::snprintf(text, sizeof(text), "%04d-%02u-%02u", y, static_cast<unsigned>(ymd.month()),
                              static_cast<unsigned>(ymd.day()));
        else
            n = std::snprintf(text, sizeof(text), "%04d-%02u-%02uT%02lld:%02lld:%02lld%s", y,
                              static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), secs / 3600,
                              secs / 60 % 60, secs % 60, part[0] != '\0' ? part + 1 : "");
        if (n < 0 || static_cast<size_t>(n) >= sizeof(text))
            return FALSE;
        double back = 0;
        if (DateValueDays(text, static_cast<uint32>(n), nulldate, &back) && nearest.Offer(text, back, days))
            break;
    }
    return nearest.Take(dst, size);
}

BOOL TimeValueText(double days, STRPTR dst, uint32 size)
{
    dst[0] = '\0';
    if (!std::isfinite(days) || std::fabs(days) > 1e9)
        return FALSE;
    const bool negative = days < 0;
    const double total = std::fabs(days) * 86400.0;
    /* whole seconds, or milliseconds and as many more decimals as the load
     * needs to read back the same number of days; where no decimals do (a
     * value no seconds divided by 86400 give), the nearest with the fewest */
    char text[96];
    NearestText nearest;
    for (int decimals = 0; decimals <= 17; decimals = decimals == 0 ? 3 : decimals + 1) {
        long long secs = 0;
        char part[40];
        if (!SecondsAt(total, decimals, &secs, part))
            continue;
        const bool zero = secs == 0 && (decimals == 0 || std::strspn(part + 2, "0") == std::strlen(part + 2));
        const int n = std::snprintf(text, sizeof(text), "%sPT%02lldH%02lldM%02lld%sS", negative && !zero ? "-" : "",
                                    secs / 3600, secs / 60 % 60, secs % 60, decimals > 0 ? part + 1 : "");
        if (n < 0 || static_cast<size_t>(n) >= sizeof(text))
            return FALSE;
        double back = 0;
        if (DurationDays(text, static_cast<uint32>(n), &back) && nearest.Offer(text, back, days))
            break;
    }
    return nearest.Take(dst, size);
}
