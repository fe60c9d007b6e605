/* text_conversion.cpp -- text between the host's 8-bit character set and
 * escaped UTF-8, and the bounded string replacement that the conversion,
 * the scanner and the formula translation share.
 *
 * Owns the character map ucsmap, the four entity strings and the reverse
 * character map (code point to host byte) that the import direction builds
 * from ucsmap and rebuilds whenever ucsmap has changed since.  A text is converted whatever its
 * length, into the size its destination has; a replacement that makes a
 * text longer treats it as a 1024-byte buffer (at most XML_MAXTEXT
 * characters and a NUL).
 */
#include <cstring>

#include "xml_tools.h"
#include "../platform/task_signal.h"

/* Filled by the locale refresh of every load and save (GetImportantData). */
uint32 ucsmap[UCSMAP_SIZE];

const char atsign[] = "&apos;";
const char gfuess[] = "&quot;";
const char lt[]     = "&lt;";
const char gt[]     = "&gt;";

namespace {

constexpr char AMPERSAND_ENTITY[] = "&amp;";

/* The work array of code points of one conversion; a longer text gets
 * one of its own. */
constexpr LONG UCSDATA_SIZE = 3072;

/* What a code point without a host character (or invalid UTF-8) becomes. */
constexpr char NO_HOST_CHAR = '?';

/* Texts converted to host characters in which a character had no host
 * byte and became NO_HOST_CHAR; read (and cleared) by TakeUnmappedTexts.
 * Conversions run in several tasks of a load at once. */
TaskCount unmapped;

inline uint32 TextLength(CONST_STRPTR s)
{
    uint32 n = 0;
    while (s[n] != '\0')
        n++;
    return n;
}

inline char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

/* ---- reverse character map -------------------------------------------- */

/* Host byte per code point, built from one content of ucsmap.  Where
 * several entries carry a code point the highest index wins, as a scan of
 * the whole map from 0 to 255 would give.  Index 0 is never a result: a
 * NUL cannot stand inside a host text. */
struct ReverseMap {
    uint32 source[UCSMAP_SIZE];   /* the ucsmap content the table was built from */
    bool   valid;                 /* FALSE until the first build */
    bool   asciiSame;             /* every ASCII code point is its own host byte */
    int16  low[256];              /* code points 0..255: host byte, or -1 */
    uint32 highcp[UCSMAP_SIZE];   /* code points >= 256, ascending, unique */
    uint8  highch[UCSMAP_SIZE];   /* host byte of highcp[i] */
    uint32 highcount;             /* entries used in highcp/highch */
};

ReverseMap rmap;

void BuildReverseMap()
{
    std::memcpy(rmap.source, ucsmap, sizeof(rmap.source));
    for (int16 &e : rmap.low)
        e = -1;
    rmap.highcount = 0;
    for (int idx = 1; idx < UCSMAP_SIZE; idx++) {
        uint32 cp = ucsmap[idx];
        if (cp < 256) {
            rmap.low[cp] = static_cast<int16>(idx);
            continue;
        }
        /* insert in ascending order; an equal code point takes the later
         * (higher) index */
        uint32 pos = rmap.highcount;
        while (pos > 0 && rmap.highcp[pos - 1] > cp)
            pos--;
        if (pos > 0 && rmap.highcp[pos - 1] == cp) {
            rmap.highch[pos - 1] = static_cast<uint8>(idx);
            continue;
        }
        for (uint32 k = rmap.highcount; k > pos; k--) {
            rmap.highcp[k] = rmap.highcp[k - 1];
            rmap.highch[k] = rmap.highch[k - 1];
        }
        rmap.highcp[pos] = cp;
        rmap.highch[pos] = static_cast<uint8>(idx);
        rmap.highcount++;
    }
    rmap.asciiSame = true;
    for (int c = 1; c < 0x80; c++)
        if (rmap.low[c] != c)
            rmap.asciiSame = false;
    rmap.valid = true;
}

/* TRUE when the n bytes of s are all ASCII. */
inline bool AllAscii(CONST_STRPTR s, size_t n)
{
    unsigned char any = 0;
    for (size_t i = 0; i < n; i++)
        any |= static_cast<unsigned char>(s[i]);
    return (any & 0x80) == 0;
}

/* Texts up to this length take the shortcut of ConvertText for ASCII. */
constexpr size_t ASCII_SHORTCUT_MAX = 256;

inline void RefreshReverseMap()
{
    if (!rmap.valid || std::memcmp(rmap.source, ucsmap, sizeof(rmap.source)) != 0)
        BuildReverseMap();
}

/* The host byte of a code point, or NO_HOST_CHAR when no entry carries it. */
inline char HostChar(LONG cp)
{
    if (cp >= 0 && cp < 256) {
        int16 ch = rmap.low[cp];
        return ch < 0 ? NO_HOST_CHAR : static_cast<char>(ch);
    }
    uint32 lo = 0, hi = rmap.highcount;
    uint32 key = static_cast<uint32>(cp);
    while (lo < hi) {
        uint32 mid = (lo + hi) / 2;
        if (rmap.highcp[mid] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < rmap.highcount && rmap.highcp[lo] == key)
        return static_cast<char>(rmap.highch[lo]);
    return NO_HOST_CHAR;
}

/* ---- entities ------------------------------------------------------------ */

struct NamedEntity {
    const char *text;
    uint8       length;
    char        ch;
};

constexpr NamedEntity namedEntities[] = {
    {"&apos;", 6, '\''},
    {"&quot;", 6, '"'},
    {"&lt;",   4, '<'},
    {"&gt;",   4, '>'},
    {"&amp;",  5, '&'},
};
static_assert(sizeof(namedEntities) / sizeof(namedEntities[0]) == 5,
              "the four escapes of the text and the ampersand");

/* Writes the UTF-8 form of cp at dst; returns its length (1 to 4). */
uint32 EncodeUTF8(uint32 cp, char *dst)
{
    if (cp < 0x80) {
        dst[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        dst[0] = static_cast<char>(0xC0 | (cp >> 6));
        dst[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        dst[0] = static_cast<char>(0xE0 | (cp >> 12));
        dst[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        dst[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    dst[0] = static_cast<char>(0xF0 | (cp >> 18));
    dst[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    dst[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    dst[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

/* Reads a numeric character reference "&#N;" or "&#xH;" at s (s[0] is the
 * '&').  TRUE with *cp and *length (characters of the reference) when it is
 * one; a value that is no character (0, a surrogate, beyond U+10FFFF)
 * becomes U+FFFD.  FALSE when s holds no complete reference. */
bool NumericReference(CONST_STRPTR s, uint32 *cp, uint32 *length)
{
    if (s[1] != '#')
        return false;
    bool hex = (s[2] == 'x');
    uint32 i = hex ? 3 : 2;
    uint32 first = i;
    uint32 value = 0;
    bool overflow = false;
    for (;; i++) {
        char c = s[i];
        uint32 digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<uint32>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<uint32>(c - 'A' + 10);
        else
            break;
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0x10FFFF) {
            overflow = true;
            value = 0x110000;   /* stays out of range, cannot wrap */
        }
    }
    if (i == first || s[i] != ';')
        return false;
    if (overflow || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        value = 0xFFFD;
    *cp = value;
    *length = i + 1;
    return true;
}

/* Decodes all entities of s in place, in one pass from left to right: the
 * five named entities (ignoring letter case) and numeric references (as
 * UTF-8).  Decoded text is never rescanned, so "&amp;lt;" gives "&lt;".
 * Every decoded form is shorter than its reference, so the text shrinks. */
void UnescapeInPlace(STRPTR s)
{
    uint32 r = 0, w = 0;
    while (s[r] != '\0') {
        if (s[r] != '&') {
            s[w++] = s[r++];
            continue;
        }
        bool done = false;
        for (const NamedEntity &e : namedEntities) {
            uint32 k = 1;
            while (k < e.length && AsciiLower(s[r + k]) == e.text[k])
                k++;
            if (k == e.length) {
                s[w++] = e.ch;
                r += e.length;
                done = true;
                break;
            }
        }
        if (done)
            continue;
        uint32 cp, length;
        if (NumericReference(s + r, &cp, &length)) {
            w += EncodeUTF8(cp, s + w);
            r += length;
            continue;
        }
        s[w++] = s[r++];
    }
    s[w] = '\0';
}

/* Length of the UTF-8 sequence that begins with byte c (1 for a stray byte). */
inline uint32 SequenceLength(unsigned char c)
{
    if (c >= 0xF0 && c < 0xF8)
        return 4;
    if (c >= 0xE0 && c < 0xF0)
        return 3;
    if (c >= 0xC0 && c < 0xE0)
        return 2;
    return 1;
}

/* Escapes the UTF-8 text src into dst (room for limit characters and a NUL):
 * '&' as "&amp;", then the apostrophe, double quote, '<' and '>' as their
 * entities; for an attribute value also the tab, line feed and carriage
 * return, as character references, since a reader turns each of them into
 * a blank when it normalises the value.  An entity or a UTF-8 sequence
 * that does not fit whole is left out with everything after it, so the
 * result stays well-formed.  TRUE when all of src was written. */
bool EscapeInto(CONST_STRPTR src, STRPTR dst, uint32 limit, bool attribute)
{
    uint32 r = 0, w = 0;
    while (src[r] != '\0') {
        const char *piece;
        uint32 plen;
        switch (src[r]) {
        case '&':  piece = AMPERSAND_ENTITY; plen = 5; break;
        case '\'': piece = atsign;           plen = 6; break;
        case '"':  piece = gfuess;           plen = 6; break;
        case '<':  piece = lt;               plen = 4; break;
        case '>':  piece = gt;               plen = 4; break;
        case '\t':
        case '\n':
        case '\r':
            if (attribute) {
                piece = src[r] == '\t' ? "&#9;" : (src[r] == '\n' ? "&#10;" : "&#13;");
                plen = src[r] == '\t' ? 4 : 5;
                break;
            }
            piece = src + r;
            plen = 1;
            break;
        default:
            piece = src + r;
            plen = SequenceLength(static_cast<unsigned char>(src[r]));
            for (uint32 k = 1; k < plen; k++)
                if (src[r + k] == '\0') {   /* cut sequence: keep the bytes there are */
                    plen = k;
                    break;
                }
            break;
        }
        if (w + plen > limit) {
            dst[w] = '\0';
            return false;
        }
        std::memcpy(dst + w, piece, plen);
        w += plen;
        r += (piece == src + r) ? plen : 1;
    }
    dst[w] = '\0';
    return true;
}

/* TRUE for a code point that XML 1.0 lets no document hold: a control
 * character other than the tab, line feed and carriage return, U+FFFE and
 * U+FFFF.  (A surrogate or a value beyond U+10FFFF becomes U+FFFD in the
 * UTF-8 encoding.) */
inline bool XMLForbids(uint32 cp)
{
    if (cp < 0x20)
        return cp != '\t' && cp != '\n' && cp != '\r';
    return cp == 0xFFFE || cp == 0xFFFF;
}

} // namespace

/* Replaces, in the NUL-terminated sstr, every occurrence of rstr (compared
 * ignoring letter case) by nstr, from left to right, without overlaps and
 * without searching the inserted text again.  When nstr is no longer than
 * rstr the text only shrinks and is changed in place, whatever its length.
 * Otherwise the result holds at most XML_MAXTEXT characters (more is
 * dropped) and replaces sstr, which must have room for XML_BUFSIZE bytes.
 * An empty rstr, or one longer than sstr, leaves sstr unchanged. */
void ReplaceString(STRPTR sstr, CONST_STRPTR rstr, CONST_STRPTR nstr)
{
    uint32 slen = TextLength(sstr);
    uint32 rlen = TextLength(rstr);
    if (rlen == 0 || rlen > slen)
        return;
    uint32 nlen = TextLength(nstr);

    /* Cheap test of the first character before the full comparison: for an
     * ASCII first character the only candidates are it and its other case;
     * for any other one the system comparison decides at every position. */
    char r0 = rstr[0];
    bool ascii = (static_cast<unsigned char>(r0) < 0x80);
    char r0a = r0;
    if (r0 >= 'a' && r0 <= 'z')
        r0a = static_cast<char>(r0 - ('a' - 'A'));
    else if (r0 >= 'A' && r0 <= 'Z')
        r0a = static_cast<char>(r0 + ('a' - 'A'));
    uint32 last = slen - rlen;   /* last position where rstr can begin */

    if (nlen <= rlen) {
        /* the writing never overtakes the reading */
        uint32 w = 0;
        for (uint32 i = 0; i < slen;) {
            char c = sstr[i];
            if (i <= last && (!ascii || c == r0 || c == r0a)
                && IUtility->Strnicmp(sstr + i, rstr, static_cast<LONG>(rlen)) == 0) {
                std::memmove(sstr + w, nstr, nlen);
                w += nlen;
                i += rlen;
            } else {
                sstr[w++] = c;
                i++;
            }
        }
        sstr[w] = '\0';
        return;
    }

    char work[XML_BUFSIZE];
    uint32 out = 0;
    uint32 i = 0;
    bool changed = false;
    while (i < slen && out < XML_MAXTEXT) {
        char c = sstr[i];
        if (i <= last && (!ascii || c == r0 || c == r0a)
            && IUtility->Strnicmp(sstr + i, rstr, static_cast<LONG>(rlen)) == 0) {
            uint32 room = XML_MAXTEXT - out;
            uint32 n = nlen < room ? nlen : room;
            std::memcpy(work + out, nstr, n);
            out += n;
            i += rlen;
            changed = true;
        } else {
            work[out++] = c;
            i++;
        }
    }
    if (!changed && i == slen)
        return;   /* nothing replaced and nothing cut: sstr is the result */
    work[out] = '\0';
    std::memcpy(sstr, work, out + 1);
}

/* Decodes every entity of text in place, in one pass (see UnescapeInPlace). */
void UnescapeText(STRPTR text)
{
    UnescapeInPlace(text);
}

/* The UTF-8 text xstr (entities are not decoded) as host characters in
 * istr: each code point as the host byte that ucsmap gives it (highest
 * index when several do, "?" when none does or the UTF-8 was invalid); at
 * most size-1 characters and a NUL.  istr may be xstr itself; size 0
 * leaves istr untouched.  TRUE when the whole text was converted. */
BOOL UTF8ToHost(CONST_STRPTR xstr, STRPTR istr, uint32 size)
{
    LONG ucsdata[UCSDATA_SIZE];
    if (size == 0)
        return xstr[0] == '\0' ? TRUE : FALSE;
    if (xstr[0] == '\0') {
        istr[0] = '\0';   /* no character to map (a cell without a comment) */
        return TRUE;
    }
    RefreshReverseMap();
    /* most cell texts are short ASCII, which a host character set that
     * keeps ASCII takes byte for byte */
    size_t len = std::strlen(xstr);
    if (rmap.asciiSame && len < ASCII_SHORTCUT_MAX && len < size && AllAscii(xstr, len)) {
        std::memmove(istr, xstr, len + 1);
        return TRUE;
    }
    /* a text has no more code points than bytes; one beyond what the
     * destination holds tells a cut */
    const size_t want = (len < size ? len : size) + 1;
    LONG *ucs = ucsdata;
    size_t room = UCSDATA_SIZE;
    if (want > room) {
        auto *own = static_cast<LONG *>(IExec->AllocVecTags(static_cast<ULONG>(want * sizeof(LONG)), TAG_DONE));
        if (own != nullptr) {
            ucs = own;
            room = want;
        }
    }
    LONG count = IUtility->UTF8toUCS4(xstr, ucs, static_cast<LONG>(room), UTF_INVALID_SUBST_FFFD);
    uint32 n = 0;
    bool lost = false;
    for (; n < static_cast<uint32>(count) && n < size - 1; n++) {
        istr[n] = HostChar(ucs[n]);
        if (istr[n] == NO_HOST_CHAR && ucs[n] != NO_HOST_CHAR)
            lost = true;
    }
    istr[n] = '\0';
    if (lost)
        unmapped.Add(1);
    /* a full work array that is smaller than wanted may hide more */
    bool whole = static_cast<uint32>(count) <= size - 1 && !(room < want && static_cast<size_t>(count) == room - 1);
    if (ucs != ucsdata)
        IExec->FreeVec(ucs);
    return whole ? TRUE : FALSE;
}

uint64 TakeUnmappedTexts(void)
{
    return unmapped.Take();
}

void AddUnmappedTexts(uint64 count)
{
    unmapped.Add(count);
}

/* Converts text between the XML side and the host side.
 * d == 2 (import): xstr, escaped UTF-8, is unescaped in place (the named
 *   entities and numeric references, "&amp;" last in effect since decoding
 *   is one pass), decoded, and each code point stored in istr as the host
 *   byte that ucsmap gives it (highest index when several do, "?" when
 *   none does or the UTF-8 was invalid); istr gets at most size-1
 *   characters and a NUL.
 * any other d (export): istr, host text, is mapped through ucsmap, encoded
 *   as UTF-8 and escaped ("&" first) into xstr, at most size-1 characters
 *   and a NUL; an entity or a sequence that does not fit is left out whole
 *   with everything after it.  A character that XML cannot hold (a control
 *   character other than the tab, line feed and carriage return) is left
 *   out: this is where every host text of a save becomes XML text.  d == 3
 *   makes an attribute value, with the tab, line feed and carriage return
 *   as character references; any other d element text, where they stay as
 *   they are.
 * size 0 leaves the destination untouched.  TRUE when the whole text was
 * converted, FALSE when the destination cut it (or a text too long for
 * the work arrays met no memory for larger ones). */
BOOL ConvertText(STRPTR xstr, STRPTR istr, uint32 size, int32 d)
{
    LONG ucsdata[UCSDATA_SIZE];

    if (d == 2) {
        UnescapeInPlace(xstr);
        return UTF8ToHost(xstr, istr, size);
    }

    if (size == 0)
        return istr[0] == '\0' ? TRUE : FALSE;
    const size_t len = std::strlen(istr);
    const uint32 limit = size - 1;
    /* each character takes a byte at least: one beyond the limit tells a
     * cut.  The UTF-8 form is never longer than its escaped form, so what
     * lies beyond the limit is not needed either, but for one sequence
     * more, so that a text cut there cannot look whole. */
    const size_t count = len < static_cast<size_t>(limit) + 1 ? len : static_cast<size_t>(limit) + 1;
    const size_t utf8size = (count * 4 < static_cast<size_t>(limit) + 4 ? count * 4 : static_cast<size_t>(limit) + 4) + 1;
    LONG *ucs = ucsdata;
    char local[XML_BUFSIZE + 8];
    char *utf8 = local;
    size_t mapped = count;
    bool fallback = false;
    if (count >= static_cast<size_t>(UCSDATA_SIZE) || utf8size > sizeof(local)) {
        ucs = static_cast<LONG *>(IExec->AllocVecTags(static_cast<ULONG>((count + 1) * sizeof(LONG)), TAG_DONE));
        utf8 = static_cast<char *>(IExec->AllocVecTags(static_cast<ULONG>(utf8size), TAG_DONE));
        if (ucs == nullptr || utf8 == nullptr) {
            /* what the work arrays on the stack hold */
            IExec->FreeVec(ucs);
            IExec->FreeVec(utf8);
            ucs = ucsdata;
            utf8 = local;
            fallback = true;
            if (mapped > static_cast<size_t>(XML_MAXTEXT))
                mapped = XML_MAXTEXT;
        }
    }
    size_t kept = 0;
    for (size_t n = 0; n < mapped; n++) {
        uint32 cp = ucsmap[static_cast<unsigned char>(istr[n])];
        if (cp == 0)
            cp = NO_HOST_CHAR;   /* a byte that the character set leaves undefined */
        else if (XMLForbids(cp))
            continue;            /* XML cannot hold it: left out */
        ucs[kept++] = static_cast<LONG>(cp);
    }
    ucs[kept] = 0;

    const size_t usize = utf8 == local && utf8size > sizeof(local) ? sizeof(local) : utf8size;
    IUtility->UCS4toUTF8(ucs, utf8, static_cast<LONG>(usize), UTF_INVALID_SUBST_FFFD);
    bool whole = EscapeInto(utf8, xstr, limit, d == 3) && mapped == len && !fallback;
    if (ucs != ucsdata)
        IExec->FreeVec(ucs);
    if (utf8 != local)
        IExec->FreeVec(utf8);
    return whole ? TRUE : FALSE;
}
