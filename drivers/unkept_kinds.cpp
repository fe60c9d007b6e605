/* unkept_kinds.cpp -- what content.xml holds that the host's document has
 * no place for: merged ranges, drawings, diagonal border lines, validity
 * rules, conditional formats, hidden or filtered rows and columns, link
 * targets, protected sheets, database ranges and pivot tables.  A pass of
 * its own counts them in the unpacked content.xml, in a task beside the
 * load (or, without one, at its end); the load then tells the host one
 * line per kind with its count, through the host's error report.
 *
 * The pass reads the raw bytes through a window of its own and skims
 * them from '<' to '<': a tag is looked at by its first characters, and
 * only the few names that count are read whole.  Of a cell, row, column,
 * table or cell property element (the cells are most of a file) the
 * attributes are walked only when the word their counted attributes share
 * ("spanned", "visibility", ...) stands before the next '<', which ends
 * the tag since an attribute value holds no '<'.  It knows the elements
 * by their usual prefixes, as the rest of the module does.
 */
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ods.h"
#include "../convert/ods_tools.h"

namespace {

/* The kinds, in the order they are reported. */
enum Kind {
    UK_MERGED = 0, UK_DRAWINGS, UK_DIAGONALS, UK_VALIDITY, UK_CONDITIONAL, UK_STYLEMAPS,
    UK_HIDDEN, UK_LINKS, UK_PROTECTED, UK_DATABASE, UK_PIVOT, UK_COUNT
};

/* The window: read in blocks; a tag it counts is looked at whole when it
 * fits into TAG_MAX bytes (a longer one, a cell with a formula of some
 * hundred thousand characters, is passed over). */
constexpr uint32 READ_BLOCK = 256 * 1024;
constexpr uint32 TAG_MAX = 1024 * 1024;
constexpr uint32 WINDOW_SIZE = TAG_MAX + READ_BLOCK;

/* Elements that draw: a frame (image, chart, object) or a shape; one
 * inside another (a group's shapes, a frame's image) is not counted again. */
constexpr CONST_STRPTR DRAWINGS[] = {
    "draw:frame", "draw:rect", "draw:line", "draw:polyline", "draw:polygon",
    "draw:regular-polygon", "draw:path", "draw:circle", "draw:ellipse", "draw:g",
    "draw:page-thumbnail", "draw:measure", "draw:caption", "draw:connector", "draw:control",
    "draw:custom-shape", "dr3d:scene",
};

struct Counter {
    uint64 counts[UK_COUNT];
    uint32 drawdepth;    /* drawing elements open around the position */
    bool   instyle;      /* inside a style:style */
    BOOL   failed;       /* content.xml could not be read */
    APTR   task;
};

Counter counter;

bool NameIs(CONST_STRPTR name, uint32 n, CONST_STRPTR what)
{
    return std::strlen(what) == n && std::memcmp(name, what, n) == 0;
}

bool IsDrawing(CONST_STRPTR name, uint32 n)
{
    for (CONST_STRPTR d : DRAWINGS)
        if (NameIs(name, n, d))
            return true;
    return false;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/* The bytes that end a tag's name: the blanks, '>' and '/'. */
constexpr std::array<bool, 256> NAME_ENDS = [] {
    std::array<bool, 256> t{};
    t[' '] = t['\t'] = t['\n'] = t['\r'] = t['>'] = t['/'] = true;
    return t;
}();

/* The length of the tag name at d (d[0, avail) readable), known to be at
 * least n: up to the first byte of NAME_ENDS. */
uint32 NameLength(CONST_STRPTR d, uint32 n, uint32 avail)
{
    return BlankOrStopAt(d, n, avail, '>', '/', '/');
}

/* The value of the attribute attr in the tag text tag[0, len) (after its
 * name): *value and *vlen, false when the tag has none. */
bool Attribute(CONST_STRPTR tag, uint32 len, CONST_STRPTR attr, CONST_STRPTR *value, uint32 *vlen)
{
    const uint32 an = static_cast<uint32>(std::strlen(attr));
    uint32 i = 0;
    while (i < len) {
        /* an attribute name begins after a blank */
        if (!IsSpace(tag[i])) {
            i++;
            continue;
        }
        while (i < len && IsSpace(tag[i]))
            i++;
        uint32 start = i;
        while (i < len && tag[i] != '=' && !IsSpace(tag[i]) && tag[i] != '/' && tag[i] != '>')
            i++;
        const uint32 nlen = i - start;
        while (i < len && IsSpace(tag[i]))
            i++;
        if (i >= len || tag[i] != '=')
            continue;
        i++;
        while (i < len && IsSpace(tag[i]))
            i++;
        if (i >= len || (tag[i] != '"' && tag[i] != '\''))
            continue;
        const char quote = tag[i++];
        const uint32 vstart = i;
        while (i < len && tag[i] != quote)
            i++;
        if (nlen == an && std::memcmp(tag + start, attr, an) == 0) {
            *value = tag + vstart;
            *vlen = i - vstart;
            return true;
        }
        i++;
    }
    return false;
}

bool AttributeIs(CONST_STRPTR tag, uint32 len, CONST_STRPTR attr, CONST_STRPTR what)
{
    CONST_STRPTR v = nullptr;
    uint32 n = 0;
    return Attribute(tag, len, attr, &v, &n) && n == std::strlen(what)
        && IUtility->Strnicmp(v, what, static_cast<LONG>(n)) == 0;
}

/* A count attribute: 1 when absent or not a number, at most limit. */
uint64 CountAttribute(CONST_STRPTR tag, uint32 len, CONST_STRPTR attr, uint64 limit)
{
    CONST_STRPTR v = nullptr;
    uint32 n = 0;
    if (!Attribute(tag, len, attr, &v, &n))
        return 1;
    uint64 value = 0;
    uint32 k = 0;
    for (; k < n && v[k] >= '0' && v[k] <= '9'; k++) {
        value = value * 10 + static_cast<uint64>(v[k] - '0');
        if (value > limit)
            return limit;
    }
    return k == 0 || value == 0 ? 1 : value;
}

/* A diagonal line's attribute that draws one: a border value ("0.5pt
 * solid #000000") that is not empty, names no style "none" or "hidden" and
 * gives no width of 0 ("0.000cm none #c7c7c7", as Gnumeric writes). */
bool DrawsLine(CONST_STRPTR tag, uint32 len, CONST_STRPTR attr)
{
    CONST_STRPTR v = nullptr;
    uint32 n = 0;
    if (!Attribute(tag, len, attr, &v, &n))
        return false;
    bool any = false;
    uint32 i = 0;
    while (i < n) {
        while (i < n && IsSpace(v[i]))
            i++;
        const uint32 start = i;
        while (i < n && !IsSpace(v[i]))
            i++;
        const uint32 tn = i - start;
        if (tn == 0)
            break;
        any = true;
        CONST_STRPTR t = v + start;
        if ((tn == 4 && IUtility->Strnicmp(t, "none", 4) == 0) || (tn == 6 && IUtility->Strnicmp(t, "hidden", 6) == 0))
            return false;
        if ((t[0] >= '0' && t[0] <= '9') || t[0] == '.') {
            bool zero = true;
            for (uint32 k = 0; k < tn && ((t[k] >= '0' && t[k] <= '9') || t[k] == '.'); k++)
                if (t[k] >= '1' && t[k] <= '9')
                    zero = false;
            if (zero)
                return false;
        }
    }
    return any;
}

/* Counts one start tag: name[0, n), the whole tag text tag[0, len) (NULL
 * when it was too long to be looked at), empty when self-closed. */
void CountStartTag(Counter *c, CONST_STRPTR name, uint32 n, CONST_STRPTR tag, uint32 len, bool empty)
{
    if (IsDrawing(name, n)) {
        if (c->drawdepth == 0)
            c->counts[UK_DRAWINGS]++;
        if (!empty)
            c->drawdepth++;
        return;
    }
    if (NameIs(name, n, "text:a")) {
        /* a link inside a drawing goes with the drawing */
        if (c->drawdepth == 0)
            c->counts[UK_LINKS]++;
        return;
    }
    if (NameIs(name, n, "style:style")) {
        c->instyle = !empty;
        return;
    }
    if (NameIs(name, n, "style:map")) {
        if (c->instyle)
            c->counts[UK_STYLEMAPS]++;
        return;
    }
    if (NameIs(name, n, "table:content-validation")) {
        c->counts[UK_VALIDITY]++;
        return;
    }
    if (NameIs(name, n, "calcext:conditional-format")) {
        c->counts[UK_CONDITIONAL]++;
        return;
    }
    if (NameIs(name, n, "table:database-range")) {
        c->counts[UK_DATABASE]++;
        return;
    }
    if (NameIs(name, n, "table:data-pilot-table")) {
        c->counts[UK_PIVOT]++;
        return;
    }
    if (tag == nullptr)
        return;
    if (NameIs(name, n, "table:table-cell")) {
        if (CountAttribute(tag, len, "table:number-columns-spanned", MAX_COLUMNS) > 1
            || CountAttribute(tag, len, "table:number-rows-spanned", MAX_ROWS) > 1)
            c->counts[UK_MERGED]++;
        return;
    }
    if (NameIs(name, n, "table:table-row") || NameIs(name, n, "table:table-column")) {
        const bool row = name[12] == 'r';
        if (AttributeIs(tag, len, "table:visibility", "collapse")
            || AttributeIs(tag, len, "table:visibility", "filter"))
            c->counts[UK_HIDDEN] += row ? CountAttribute(tag, len, "table:number-rows-repeated", MAX_ROWS)
                                        : CountAttribute(tag, len, "table:number-columns-repeated", MAX_COLUMNS);
        return;
    }
    if (NameIs(name, n, "table:table")) {
        if (AttributeIs(tag, len, "table:protected", "true"))
            c->counts[UK_PROTECTED]++;
        return;
    }
    if (NameIs(name, n, "style:table-cell-properties")) {
        if (DrawsLine(tag, len, "style:diagonal-bl-tr"))
            c->counts[UK_DIAGONALS]++;
        if (DrawsLine(tag, len, "style:diagonal-tl-br"))
            c->counts[UK_DIAGONALS]++;
    }
}

/* What a start tag's name makes of it for the count. */
enum TagClass {
    TC_OTHER,       /* nothing that counts */
    TC_PLAIN,       /* counts by its name alone (a link, a style map, a validity rule, ...) */
    TC_WHOLE,       /* counts by its name and whether it is self-closed (a drawing, a style) */
    TC_CELL,        /* the elements that count by their attributes: ...  */
    TC_ROW,
    TC_TABLE,
    TC_CELLPROPS,
};

/* The class of the start tag named name[0, n). */
TagClass Classify(CONST_STRPTR name, uint32 n)
{
    switch (name[0]) {
    case 'd':
        return n > 2 && name[1] == 'r' && IsDrawing(name, n) ? TC_WHOLE : TC_OTHER;
    case 't':
        if (n > 6 && std::memcmp(name, "table:", 6) == 0) {
            if (NameIs(name, n, "table:table-cell"))
                return TC_CELL;
            if (NameIs(name, n, "table:table-row") || NameIs(name, n, "table:table-column"))
                return TC_ROW;
            if (NameIs(name, n, "table:table"))
                return TC_TABLE;
            if (NameIs(name, n, "table:content-validation") || NameIs(name, n, "table:database-range")
                || NameIs(name, n, "table:data-pilot-table"))
                return TC_PLAIN;
            return TC_OTHER;
        }
        return NameIs(name, n, "text:a") ? TC_PLAIN : TC_OTHER;
    case 's':
        if (NameIs(name, n, "style:style"))
            return TC_WHOLE;
        if (NameIs(name, n, "style:map"))
            return TC_PLAIN;
        return NameIs(name, n, "style:table-cell-properties") ? TC_CELLPROPS : TC_OTHER;
    case 'c':
        return NameIs(name, n, "calcext:conditional-format") ? TC_PLAIN : TC_OTHER;
    default:
        return TC_OTHER;
    }
}

/* The word that every attribute counted of an element of this class holds
 * in its name, with its length. */
struct CountedWord {
    CONST_STRPTR text;
    uint32 len;
};

template <std::size_t N>
constexpr CountedWord Word(const char (&text)[N])
{
    return {text, static_cast<uint32>(N - 1)};
}

CountedWord CountedWordOf(TagClass tc)
{
    switch (tc) {
    case TC_CELL:
        return Word("spanned");      /* table:number-columns-spanned, -rows-spanned */
    case TC_ROW:
        return Word("visibility");   /* table:visibility */
    case TC_TABLE:
        return Word("protected");    /* table:protected */
    default:
        return Word("diagonal");     /* style:diagonal-bl-tr, -tl-br */
    }
}

/* TRUE when word (wn characters) stands in d[0, n). */
bool Holds(CONST_STRPTR d, uint32 n, CONST_STRPTR word, uint32 wn)
{
    uint32 i = 0;
    while (i + wn <= n) {
        const void *hit = std::memchr(d + i, word[0], n - wn + 1 - i);
        if (hit == nullptr)
            return false;
        i = static_cast<uint32>(static_cast<CONST_STRPTR>(hit) - d);
        if (std::memcmp(d + i, word, wn) == 0)
            return true;
        i++;
    }
    return false;
}

struct Window {
    BPTR   fh;
    STRPTR buf;
    uint32 len;
    uint32 pos;
    bool   eof;
    bool   failed;
};

/* Moves the bytes from pos on to the start and reads more behind them;
 * false when nothing more came. */
bool Refill(Window *w)
{
    if (w->eof)
        return false;
    if (w->pos > 0) {
        std::memmove(w->buf, w->buf + w->pos, w->len - w->pos);
        w->len -= w->pos;
        w->pos = 0;
    }
    if (w->len + READ_BLOCK > WINDOW_SIZE)
        return false;
    LONG got = IDOS->Read(w->fh, w->buf + w->len, static_cast<LONG>(READ_BLOCK));
    if (got < 0)
        w->failed = true;
    if (got <= 0) {
        w->eof = true;
        return false;
    }
    w->len += static_cast<uint32>(got);
    return true;
}

/* The index of the first occurrence of what from w->pos on, reading on as
 * needed (the bytes before it may be dropped); false at the end. */
bool Seek(Window *w, CONST_STRPTR what)
{
    const uint32 n = static_cast<uint32>(std::strlen(what));
    for (;;) {
        while (w->len - w->pos >= n) {
            const void *hit = std::memchr(w->buf + w->pos, what[0], w->len - w->pos - (n - 1));
            if (hit == nullptr) {
                w->pos = w->len - (n - 1);
                break;
            }
            w->pos = static_cast<uint32>(static_cast<CONST_STRPTR>(hit) - w->buf);
            if (std::memcmp(w->buf + w->pos, what, n) == 0)
                return true;
            w->pos++;
        }
        if (!Refill(w))
            return false;
    }
}

/* Whether the '<' at d[0] may start a tag the count looks at (d[1..6]
 * readable): a comment or CDATA section, a start tag whose name begins
 * with d, s or c, "ta" or "te" with an 'a' after "text:"'s place (table:...,
 * text:a), or the end tag of a style or (in a drawing) of a drawing.  Every
 * other tag is passed over by the skim without a count or a change. */
bool MayCount(CONST_STRPTR d, bool drawing)
{
    const char n1 = d[1];
    const char n2 = d[2];
    switch (n1) {
    case '!':
    case 'd':
    case 's':
    case 'c':
        return true;
    case 't':
        return n2 == 'a' || (n2 == 'e' && d[6] == 'a');
    case '/':
        return n2 == 's' || (drawing && n2 == 'd');
    default:
        return false;
    }
}

/* Seek for a tag's '<' that may count (see MayCount); the others are
 * passed over 16 bytes at a time where the processor has SSE2, one by one
 * through memchr elsewhere.  Near the window's end every '<' is handed on. */
bool SeekTag(Window *w, bool drawing)
{
    for (;;) {
#if defined(__SSE2__)
        const __m128i lt = _mm_set1_epi8('<');
        while (w->pos + 32 <= w->len) {
            CONST_STRPTR d = w->buf + w->pos;
            uint32 mask = static_cast<uint32>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d)), lt)));
            while (mask != 0) {
                const uint32 k = static_cast<uint32>(__builtin_ctz(mask));
                if (MayCount(d + k, drawing)) {
                    w->pos += k;
                    return true;
                }
                mask &= mask - 1;
            }
            w->pos += 16;
        }
#endif
        while (w->pos < w->len) {
            const void *hit = std::memchr(w->buf + w->pos, '<', w->len - w->pos);
            if (hit == nullptr) {
                w->pos = w->len;
                break;
            }
            w->pos = static_cast<uint32>(static_cast<CONST_STRPTR>(hit) - w->buf);
            if (w->len - w->pos < 7 || MayCount(w->buf + w->pos, drawing))
                return true;
            w->pos++;
        }
        if (!Refill(w))
            return false;
    }
}

/* The index of the first '>', '"' or '\'' of buf[i, len), len when there
 * is none; 16 bytes at a time where the processor has SSE2. */
uint32 NextTagMark(CONST_STRPTR buf, uint32 i, uint32 len)
{
#if defined(__SSE2__)
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i dq = _mm_set1_epi8('"');
    const __m128i sq = _mm_set1_epi8('\'');
    for (; i + 16 <= len; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + i));
        const uint32 mask = static_cast<uint32>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(b, gt), _mm_or_si128(_mm_cmpeq_epi8(b, dq), _mm_cmpeq_epi8(b, sq)))));
        if (mask != 0)
            return i + static_cast<uint32>(__builtin_ctz(mask));
    }
#endif
    for (; i < len; i++)
        if (buf[i] == '>' || buf[i] == '"' || buf[i] == '\'')
            return i;
    return len;
}

/* The end ('>', outside quotes) of the tag at w->pos, as an index, reading
 * on while the tag is shorter than TAG_MAX; false when it does not end
 * within that (or within the file).  From mark to mark: a quote's value is
 * passed over whole. */
bool TagEnd(Window *w, uint32 *end)
{
    uint32 i = w->pos + 1;
    char quote = 0;
    for (;;) {
        while (i < w->len) {
            if (quote != 0) {
                const void *hit = std::memchr(w->buf + i, quote, w->len - i);
                if (hit == nullptr) {
                    i = w->len;
                    break;
                }
                i = static_cast<uint32>(static_cast<CONST_STRPTR>(hit) - w->buf) + 1;
                quote = 0;
                continue;
            }
            i = NextTagMark(w->buf, i, w->len);
            if (i == w->len)
                break;
            if (w->buf[i] == '>') {
                *end = i;
                return true;
            }
            quote = w->buf[i++];
        }
        if (i - w->pos >= TAG_MAX)
            return false;
        const uint32 before = w->pos;
        if (!Refill(w))
            return false;
        i -= before;
    }
}

/* Whether the tag at w->pos (its name from, the bytes after the name
 * from from on) may hold the word cw: false only when the next '<' is in the
 * window and word does not stand before it; *next is then that '<' (as an
 * index), where the skim goes on.  The window may be read on; the tag
 * stays at w->pos. */
bool MayHold(Window *w, uint32 from, CountedWord cw, uint32 *next)
{
    constexpr uint32 LOOK_AHEAD = 4096;
    while (w->len - w->pos < LOOK_AHEAD && Refill(w)) {
    }
    const uint32 start = w->pos + from;
    if (start >= w->len)
        return true;
    CONST_STRPTR word = cw.text;
    const uint32 wn = cw.len;
    uint32 i = start;
#if defined(__SSE2__)
    /* 16 bytes at a time: the first '<' and, before it, the places where
     * the word's first two characters stand */
    const __m128i ltv = _mm_set1_epi8('<');
    const __m128i w0 = _mm_set1_epi8(word[0]);
    const __m128i w1 = _mm_set1_epi8(word[1]);
    while (i + 17 <= w->len) {
        CONST_STRPTR d = w->buf + i;
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 1));
        const uint32 ltmask = static_cast<uint32>(_mm_movemask_epi8(_mm_cmpeq_epi8(b0, ltv)));
        uint32 pair = static_cast<uint32>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(b0, w0), _mm_cmpeq_epi8(b1, w1))));
        if (ltmask != 0)
            pair &= (ltmask & (0u - ltmask)) - 1;   /* the places before the first '<' */
        while (pair != 0) {
            const uint32 k = i + static_cast<uint32>(__builtin_ctz(pair));
            if (k + wn > w->len || std::memcmp(w->buf + k, word, wn) == 0)
                return true;
            pair &= pair - 1;
        }
        if (ltmask != 0) {
            *next = i + static_cast<uint32>(__builtin_ctz(ltmask));
            return false;
        }
        i += 16;
    }
#endif
    const void *lt = std::memchr(w->buf + i, '<', w->len - i);
    if (lt == nullptr)
        return true;
    const uint32 n = static_cast<uint32>(static_cast<CONST_STRPTR>(lt) - w->buf);
    /* every place before i has been decided above */
    if (Holds(w->buf + i, n - i, word, wn))
        return true;
    *next = n;
    return false;
}

void CountFile(Counter *c)
{
    Window w{};
    w.fh = IDOS->Open(CONTENT_XML, MODE_OLDFILE);
    if (w.fh == 0) {
        c->failed = TRUE;
        return;
    }
    w.buf = static_cast<STRPTR>(IExec->AllocVecTags(WINDOW_SIZE, TAG_DONE));
    if (w.buf == nullptr) {
        IDOS->Close(w.fh);
        c->failed = TRUE;
        return;
    }
    while (SeekTag(&w, c->drawdepth > 0)) {
        /* the tag's name: read on until it is whole */
        while (w.len - w.pos < 64 && Refill(&w)) {
        }
        CONST_STRPTR p = w.buf + w.pos + 1;
        const uint32 avail = w.len - w.pos - 1;
        if (avail >= 3 && p[0] == '!' && p[1] == '-' && p[2] == '-') {
            w.pos += 4;
            if (!Seek(&w, "-->"))
                break;
            w.pos += 3;
            continue;
        }
        if (avail >= 8 && std::memcmp(p, "![CDATA[", 8) == 0) {
            w.pos += 9;
            if (!Seek(&w, "]]>"))
                break;
            w.pos += 3;
            continue;
        }
        /* an end tag counts only for an open drawing or a style */
        const bool endtag = avail > 0 && p[0] == '/';
        if (endtag && !(avail > 1 && (p[1] == 's' || (p[1] == 'd' && c->drawdepth > 0)))) {
            w.pos += 2;
            continue;
        }
        /* a start tag counts only with one of these first characters */
        if (!endtag && !(avail > 0 && (p[0] == 'd' || p[0] == 't' || p[0] == 's' || p[0] == 'c'))) {
            w.pos += 1;
            continue;
        }
        uint32 n = 0;
        const uint32 from = endtag ? 1 : 0;
        /* a cell's name, the most frequent, is known at once */
        constexpr uint32 CELL_NAME = sizeof("table:table-cell") - 1;
        if (!endtag && avail > CELL_NAME && std::memcmp(p, "table:table-cell", CELL_NAME) == 0
            && NAME_ENDS[static_cast<unsigned char>(p[CELL_NAME])])
            n = CELL_NAME;
        n = NameLength(p + from, n, avail - from);
        CONST_STRPTR name = p + from;
        if (endtag) {
            if (IsDrawing(name, n) && c->drawdepth > 0)
                c->drawdepth--;
            else if (NameIs(name, n, "style:style"))
                c->instyle = false;
            w.pos += 1 + from + n;
            continue;
        }
        const TagClass tc = Classify(name, n);
        if (tc == TC_OTHER) {
            w.pos += 1 + n;
            continue;
        }
        if (tc == TC_PLAIN) {
            CountStartTag(c, name, n, nullptr, 0, true);
            w.pos += 1 + n;
            continue;
        }
        uint32 next = 0;
        if (tc != TC_WHOLE && !MayHold(&w, 1 + n, CountedWordOf(tc), &next)) {
            w.pos = next;   /* the next tag: nothing before it counts */
            continue;
        }
        /* the whole tag; the window may move while it is read */
        const uint32 nameoff = 1 + n;
        uint32 end = 0;
        if (!TagEnd(&w, &end)) {
            /* too long to look at: its name still counts */
            CountStartTag(c, w.buf + w.pos + 1, n, nullptr, 0, false);
            w.pos += nameoff;
            continue;
        }
        CONST_STRPTR tag = w.buf + w.pos + nameoff;
        const uint32 len = end - (w.pos + nameoff);
        const bool empty = end > w.pos && w.buf[end - 1] == '/';
        CountStartTag(c, w.buf + w.pos + 1, n, tag, len, empty);
        w.pos = end + 1;
    }
    if (w.failed)
        c->failed = TRUE;
    IExec->FreeVec(w.buf);
    IDOS->Close(w.fh);
}

void CountTask(APTR data)
{
    CountFile(static_cast<Counter *>(data));
}

/* The report of each kind: the host's message and the trace line. */
struct KindText {
    Kind kind;
    CONST_STRPTR message;
    CONST_STRPTR trace;
};
constexpr KindText KIND_TEXTS[] = {
    {UK_MERGED, "%s merged ranges were not kept (their content is in the first cell)", "verbundene Bereiche"},
    {UK_DRAWINGS, "%s drawings (images, charts, shapes) were not kept", "Zeichnungen"},
    {UK_DIAGONALS, "%s diagonal border lines of cell styles were not kept", "Diagonalen"},
    {UK_VALIDITY, "%s validity rules were not kept", "Gueltigkeitsregeln"},
    {UK_CONDITIONAL, "%s conditional formats were not kept", "bedingte Formate"},
    {UK_HIDDEN, "%s hidden or filtered rows and columns were not kept hidden (they are shown)",
     "ausgeblendete Zeilen und Spalten"},
    {UK_LINKS, "%s link targets were not kept (their text is)", "Verweisziele"},
    {UK_PROTECTED, "%s protected sheets were not kept protected", "geschuetzte Tabellen"},
    {UK_DATABASE, "%s database ranges and their filters were not kept", "Datenbankbereiche"},
    {UK_PIVOT, "%s pivot tables were not kept (their cells are)", "Pivot-Tabellen"},
};

} // namespace

void StartUnkeptCount(void)
{
    IUtility->ClearMem(&counter, sizeof(counter));
    /* beside the load where another processor can take it; on one
     * processor FinishUnkeptCount counts in the loading task itself */
    if (LoadProcessors() > 1)
        counter.task = IExec->StartTask(CountTask, &counter);
}

BOOL FinishUnkeptCount(void)
{
    if (counter.task != nullptr) {
        IExec->WaitTask(counter.task);
        counter.task = nullptr;
    } else {
        CountFile(&counter);
    }
    if (counter.failed) {
        /* the task could not read content.xml (no memory, no handle): once
         * more here, from the start */
        IUtility->ClearMem(&counter, sizeof(counter));
        CountFile(&counter);
    }
    /* the conditional formats of LibreOffice's own elements, else those of
     * ODF's style maps (LibreOffice writes both for one format) */
    if (counter.counts[UK_CONDITIONAL] == 0)
        counter.counts[UK_CONDITIONAL] = counter.counts[UK_STYLEMAPS];
    counter.counts[UK_STYLEMAPS] = 0;
    if (counter.failed) {
        IExec->DebugPrintF("Nicht gezaehlt  : content.xml nicht lesbar\n");
        IUtility->ClearMem(&counter, sizeof(counter));
        return FALSE;
    }
    return TRUE;
}

void ReportUnkeptKinds(void)
{
    char num[COUNT_TEXT_SIZE];
    for (const KindText &k : KIND_TEXTS) {
        const uint64 count = counter.counts[k.kind];
        if (count == 0)
            continue;
        Decimal(count, num);
        IExec->DebugPrintF("Nicht behalten  : %s %s\n", num, k.trace);
        ReportError(k.message, num);
    }
}
