/* tag_attributes.cpp -- the attributes of one stored tag text, found in one
 * walk over it, so that a reader asking a tag for many attributes does not
 * search the whole tag for each of them.
 *
 * The walk only takes a tag written the way XML writers write one: the
 * element name, then attributes, each after white space, as name, '='
 * (white space allowed around it) and a value in " or ' that is closed
 * inside the tag, then white space and a '/' at most.  For such a tag the
 * first attribute whose name is the one asked for (or, for a name without
 * a prefix, whose name after its prefix is) is exactly the one the search
 * of FindTagParameter finds.  Any other tag -- more attributes than the
 * table holds, a quote or '=' out of place, a value without its closing
 * quote, a byte outside ASCII in an attribute name -- and any name asked
 * for that is not a plain ASCII attribute name is looked up by that
 * search instead.
 */
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xml_tools.h"

namespace {

/* What a character is to the walk: part of a name, a name's ':', white
 * space, a quote, '=', a byte outside ASCII or the closing NUL. */
enum : uint8 { C_NAME, C_COLON, C_BLANK, C_QUOTE, C_EQUALS, C_HIGH, C_END };

constexpr std::array<uint8, 256> CHAR_CLASS = [] {
    std::array<uint8, 256> t{};
    for (uint32 c = 0; c < 256; c++)
        t[c] = c >= 0x80 ? C_HIGH : C_NAME;
    t[0] = C_END;
    t[':'] = C_COLON;
    t[' '] = t['\t'] = t['\r'] = t['\n'] = C_BLANK;
    t['"'] = t['\''] = C_QUOTE;
    t['='] = C_EQUALS;
    return t;
}();

inline uint8 ClassOf(char c)
{
    return CHAR_CLASS[static_cast<unsigned char>(c)];
}

/* Walks the tag text (NUL-terminated) into the table; FALSE when the tag
 * is not of the plain form the table can stand for. */
bool WalkTag(TagAttributes *ta)
{
    CONST_STRPTR t = ta->text;
    const uint32 n = ta->len;
    uint32 i = 0;
    /* the element name: no quote and no '=' in it */
    for (;;) {
        const uint8 c = ClassOf(t[i]);
        if (c == C_BLANK || c == C_END)
            break;
        if (c == C_QUOTE || c == C_EQUALS)
            return false;
        i++;
    }
    for (;;) {
        const uint32 blanks = i;
        while (ClassOf(t[i]) == C_BLANK)
            i++;
        if (i == n || (t[i] == '/' && i + 1 == n))
            return true;
        if (i == blanks)
            return false;   /* a name right after a value */
        const uint32 name = i;
        uint32 local = i;
        uint8 c = 0;
        for (;;) {
            c = ClassOf(t[i]);
            if (c == C_NAME) {
                i++;
            } else if (c == C_COLON) {
                local = ++i;
            } else {
                break;
            }
        }
        if (i == name || c == C_HIGH)
            return false;
        const uint32 nameEnd = i;
        while (ClassOf(t[i]) == C_BLANK)
            i++;
        if (t[i] != '=')
            return false;
        i++;
        while (ClassOf(t[i]) == C_BLANK)
            i++;
        if (ClassOf(t[i]) != C_QUOTE)
            return false;
        const uint32 value = i + 1;
        /* values are short: a loop costs less than a call */
        const char quote = t[i];
        uint32 valueEnd = value;
        while (t[valueEnd] != quote && t[valueEnd] != '\0')
            valueEnd++;
        if (valueEnd == n || ta->count == TAG_ATTRIBUTES_MAX)
            return false;
        TagAttribute *a = &ta->at[ta->count++];
        a->name = name;
        a->namelen = nameEnd - name;
        a->local = local;
        a->locallen = nameEnd - local;
        a->wholekey = TagNameKey(t + name, a->namelen);
        a->localkey = a->locallen > 0 ? TagNameKey(t + local, a->locallen) : 0;
        a->value = value;
        a->valuelen = valueEnd - value;
        i = valueEnd + 1;
    }
}

/* The first attribute of the table that the plain name stands for: a name
 * with a prefix only as a whole name; one without as a whole name without
 * prefix or as the part after the prefix of a longer one. */
BOOL LookUp(const TagAttributes *ta, const TagName *name, CONST_STRPTR *value, uint32 *vlen)
{
    CONST_STRPTR t = ta->text;
    const uint32 key = name->key;
    const uint32 len = name->len;
    for (uint32 k = 0; k < ta->count; k++) {
        const TagAttribute *a = &ta->at[k];
        const bool match = name->prefixed
                               ? a->wholekey == key && SameIgnoringCase(t + a->name, name->text, len)
                               : a->localkey == key && SameIgnoringCase(t + a->local, name->text, len);
        if (match) {
            *value = t + a->value;
            *vlen = a->valuelen;
            return TRUE;
        }
    }
    return FALSE;
}

} // namespace

uint32 BlankOrStopAt(CONST_STRPTR t, uint32 i, uint32 n, char a, char b, char c)
{
#if defined(__SSE2__)
    const __m128i sp = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i sa = _mm_set1_epi8(a);
    const __m128i sb = _mm_set1_epi8(b);
    const __m128i sc = _mm_set1_epi8(c);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i));
        const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, sp), _mm_cmpeq_epi8(v, tab)),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, sa), _mm_cmpeq_epi8(v, sb)),
                                          _mm_cmpeq_epi8(v, sc));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(blank, stop)));
        if (mask != 0)
            return i + static_cast<uint32>(__builtin_ctz(mask));
    }
#endif
    for (; i < n; i++) {
        const char x = t[i];
        if (ClassOf(x) == C_BLANK || x == a || x == b || x == c)
            return i;
    }
    return n;
}

void IndexTagAttributes(TagAttributes *ta, CONST_STRPTR text)
{
    ta->text = text;
    ta->len = static_cast<uint32>(std::strlen(text));
    ta->count = 0;
    ta->indexed = WalkTag(ta) ? TRUE : FALSE;
    if (!ta->indexed)
        ta->count = 0;
}

BOOL FindTagAttribute(const TagAttributes *ta, const TagName *name, CONST_STRPTR *value, uint32 *len)
{
    if (!ta->indexed || !name->plain)
        return FindTagParameter(name->text, name->len, ta->text, ta->len, value, len);
    return LookUp(ta, name, value, len);
}

void GetTagAttribute(const TagAttributes *ta, const TagName *name, uint32 size, STRPTR buffer,
                     BOOL *trunc)
{
    if (size == 0)
        return;
    buffer[0] = '\0';
    CONST_STRPTR value = nullptr;
    uint32 len = 0;
    if (!FindTagAttribute(ta, name, &value, &len))
        return;
    if (len > size - 1) {
        len = size - 1;
        *trunc = TRUE;
    }
    std::memcpy(buffer, value, len);
    buffer[len] = '\0';
}

void GetTagAttribute(const TagAttributes *ta, CONST_STRPTR name, uint32 size, STRPTR buffer,
                     BOOL *trunc)
{
    const TagName n = TagNameOf(name);
    GetTagAttribute(ta, &n, size, buffer, trunc);
}
