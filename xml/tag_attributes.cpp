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
#include <cstring>

#include "xml_tools.h"

namespace {

inline bool IsTagBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline bool IsQuote(char c)
{
    return c == '"' || c == '\'';
}

/* Equal ignoring the case of ASCII letters (both texts are ASCII). */
inline bool SameAsciiIgnoringCase(CONST_STRPTR a, CONST_STRPTR b, uint32 n)
{
    for (uint32 k = 0; k < n; k++) {
        unsigned char ca = static_cast<unsigned char>(a[k]);
        unsigned char cb = static_cast<unsigned char>(b[k]);
        if (ca == cb)
            continue;
        if ((ca ^ cb) != 0x20)
            return false;
        ca = static_cast<unsigned char>(ca | 0x20);
        if (ca < 'a' || ca > 'z')
            return false;
    }
    return true;
}

/* Walks the tag text into the table; FALSE when the tag is not of the
 * plain form the table can stand for. */
bool WalkTag(TagAttributes *ta)
{
    CONST_STRPTR t = ta->text;
    const uint32 n = ta->len;
    uint32 i = 0;
    /* the element name: no quote and no '=' in it */
    while (i < n && !IsTagBlank(t[i])) {
        if (IsQuote(t[i]) || t[i] == '=')
            return false;
        i++;
    }
    for (;;) {
        const uint32 blanks = i;
        while (i < n && IsTagBlank(t[i]))
            i++;
        if (i == n || (t[i] == '/' && i + 1 == n))
            return true;
        if (i == blanks)
            return false;   /* a name right after a value */
        const uint32 name = i;
        uint32 local = i;
        while (i < n && !IsTagBlank(t[i]) && t[i] != '=' && !IsQuote(t[i])) {
            if ((static_cast<unsigned char>(t[i]) & 0x80) != 0)
                return false;
            if (t[i] == ':')
                local = i + 1;
            i++;
        }
        if (i == name)
            return false;
        const uint32 nameEnd = i;
        while (i < n && IsTagBlank(t[i]))
            i++;
        if (i == n || t[i] != '=')
            return false;
        i++;
        while (i < n && IsTagBlank(t[i]))
            i++;
        if (i == n || !IsQuote(t[i]))
            return false;
        const uint32 value = i + 1;
        const void *close = std::memchr(t + value, t[i], n - value);
        if (close == nullptr || ta->count == TAG_ATTRIBUTES_MAX)
            return false;
        const uint32 valueEnd = static_cast<uint32>(static_cast<const char *>(close) - t);
        TagAttribute *a = &ta->at[ta->count++];
        a->name = name;
        a->namelen = nameEnd - name;
        a->local = local;
        a->locallen = nameEnd - local;
        a->value = value;
        a->valuelen = valueEnd - value;
        i = valueEnd + 1;
    }
}

/* TRUE when name (len characters) is a plain ASCII attribute name, the
 * kind the table is looked up by; *prefixed tells whether it has a ':'. */
bool PlainName(CONST_STRPTR name, uint32 len, bool *prefixed)
{
    bool colon = false;
    if (len == 0)
        return false;
    for (uint32 k = 0; k < len; k++) {
        const char c = name[k];
        if ((static_cast<unsigned char>(c) & 0x80) != 0 || c == '\0' || IsTagBlank(c) || c == '='
            || IsQuote(c))
            return false;
        colon = colon || c == ':';
    }
    *prefixed = colon;
    return true;
}

} // namespace

void IndexTagAttributes(TagAttributes *ta, CONST_STRPTR text)
{
    IndexTagAttributesLength(ta, text, static_cast<uint32>(std::strlen(text)));
}

void IndexTagAttributesLength(TagAttributes *ta, CONST_STRPTR text, uint32 len)
{
    ta->text = text;
    ta->len = len;
    ta->count = 0;
    ta->indexed = WalkTag(ta) ? TRUE : FALSE;
    if (!ta->indexed)
        ta->count = 0;
}

BOOL FindTagAttribute(const TagAttributes *ta, CONST_STRPTR name, uint32 namelen,
                      CONST_STRPTR *value, uint32 *len)
{
    bool prefixed = false;
    if (!ta->indexed || !PlainName(name, namelen, &prefixed))
        return FindTagParameter(name, namelen, ta->text, ta->len, value, len);
    CONST_STRPTR t = ta->text;
    for (uint32 k = 0; k < ta->count; k++) {
        const TagAttribute *a = &ta->at[k];
        /* a name with a prefix stands only as a whole name; one without
         * also after the prefix of a longer one */
        const bool whole = a->namelen == namelen && SameAsciiIgnoringCase(t + a->name, name, namelen);
        const bool after = !prefixed && a->locallen == namelen && a->local != a->name
                           && SameAsciiIgnoringCase(t + a->local, name, namelen);
        if (whole || after) {
            *value = t + a->value;
            *len = a->valuelen;
            return TRUE;
        }
    }
    return FALSE;
}

void GetTagAttribute(const TagAttributes *ta, CONST_STRPTR name, uint32 size, STRPTR buffer,
                     BOOL *trunc)
{
    if (size == 0)
        return;
    buffer[0] = '\0';
    CONST_STRPTR value = nullptr;
    uint32 len = 0;
    if (!FindTagAttribute(ta, name, static_cast<uint32>(std::strlen(name)), &value, &len))
        return;
    if (len > size - 1) {
        len = size - 1;
        *trunc = TRUE;
    }
    std::memcpy(buffer, value, len);
    buffer[len] = '\0';
}
