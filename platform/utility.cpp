/* utility.cpp -- utility of the platform layer: bounded strings, case rules
 * of the ISO-8859-1 locale, formatted text in new memory, and UTF-8.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace {

// Fills one function table, utilityIFace, whose address Utility() hands out, so callers reach
// these functions through its pointers. The helpers build on each other: StrlcatImpl appends
// through StrlcpyImpl, both case-blind comparisons map each byte with ToUpperImpl, and
// ASPrintfImpl passes its arguments to VASPrintfImpl. The bounded copies return the length they
// wanted to write, while the two UTF converters return the count they did write, without the
// terminator.
ULONG StrlenImpl(CONST_STRPTR s)
{
    return s != nullptr ? static_cast<ULONG>(std::strlen(s)) : 0;
}

// size counts the whole buffer with its terminator. The result is the full length of src, so a
// result of size or more means a cut: "hello" with size 4 stores "hel" and returns 5. Size 0
// writes nothing.
ULONG StrlcpyImpl(STRPTR dst, CONST_STRPTR src, ULONG size)
{
    size_t len = std::strlen(src);
    if (size > 0) {
        size_t n = len < size - 1 ? len : size - 1;
        std::memmove(dst, src, n);
        dst[n] = '\0';
    }
    return static_cast<ULONG>(len);
}

// size is again the whole buffer, not the room left. With "ab" in dst, "cdef" and size 5, three
// bytes remain, dst becomes "abcd" and the result is 6, which shows the cut.
ULONG StrlcatImpl(STRPTR dst, CONST_STRPTR src, ULONG size)
{
    size_t have = strnlen(dst, size);
    if (have == size)   /* no terminator within size: nothing can be added */
        return static_cast<ULONG>(size + std::strlen(src));
    return static_cast<ULONG>(have + StrlcpyImpl(dst + have, src, static_cast<ULONG>(size - have)));
}

/* ISO-8859-1 case mapping: a-z, and the accented letters 0xE0-0xFE except
 * the division sign 0xF7; sharp s and y with diaeresis have no capital. */
ULONG ToUpperImpl(ULONG c)
{
    if (c >= 'a' && c <= 'z')
        return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 32;
    return c;
}

LONG StrnicmpImpl(CONST_STRPTR a, CONST_STRPTR b, LONG n)
{
    for (LONG i = 0; i < n; i++) {
        // The cast keeps bytes from 0x80 up positive; a signed char would turn 0xE4 into a huge
        // ULONG that misses the accented range.
        ULONG ca = ToUpperImpl(static_cast<unsigned char>(a[i]));
        ULONG cb = ToUpperImpl(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
    return 0;
}

// Has no length limit, so both strings need a terminator. The shorter of two otherwise equal
// strings sorts first: "ab" against "ABC" compares 0 with 'C' and gives -1.
LONG StricmpImpl(CONST_STRPTR a, CONST_STRPTR b)
{
    for (size_t i = 0;; i++) {
        ULONG ca = ToUpperImpl(static_cast<unsigned char>(a[i]));
        ULONG cb = ToUpperImpl(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

void ClearMemImpl(APTR mem, ULONG size)
{
    if (size > 0)
        std::memset(mem, 0, size);
}

STRPTR VASPrintfImpl(CONST_STRPTR fmt, va_list args)
{
    va_list copy;
    // The measuring pass uses up its list, and args is needed again for the real formatting.
    va_copy(copy, args);
    int len = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (len < 0)
        return nullptr;
    // The block has room for the terminator and passes to the caller, who must free it.
    auto *text = static_cast<STRPTR>(
        platform::Exec()->AllocVecTags(static_cast<ULONG>(len) + 1, TAG_DONE));
    if (text == nullptr)
        return nullptr;
    std::vsnprintf(text, static_cast<size_t>(len) + 1, fmt, args);
    return text;
}

STRPTR ASPrintfImpl(CONST_STRPTR fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    STRPTR text = VASPrintfImpl(fmt, ap);
    va_end(ap);
    return text;
}

/* Decodes one UTF-8 sequence at s; returns its length (0 at the NUL) and
 * the code point, or -1 as the code point for an invalid sequence (then
 * the length is 1, so decoding resumes at the next byte). */
int DecodeUTF8(const unsigned char *s, LONG *cp)
{
    unsigned c = s[0];
    // cp stays unset here, so a caller has to test the length before it looks at the code point.
    if (c == 0)
        return 0;
    if (c < 0x80) {
        *cp = static_cast<LONG>(c);
        return 1;
    }
    int len;
    LONG value, min;
    // The lead byte gives the length and the top bits; min is the smallest value that needs that
    // length. C3 A4 starts with 3 and ends as (3 << 6) | 0x24 = 0xE4.
    if ((c & 0xE0) == 0xC0) { len = 2; value = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; value = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; value = c & 0x07; min = 0x10000; }
    else { *cp = -1; return 1; }
    for (int i = 1; i < len; i++) {
        // A NUL fails this test too, so a sequence cut off by the end of the string is not read
        // past it.
        if ((s[i] & 0xC0) != 0x80) {
            *cp = -1;
            return 1;
        }
        value = (value << 6) | (s[i] & 0x3F);
    }
    // Refuses overlong forms, such as C0 80 for 0, as well as surrogates and values beyond
    // Unicode.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        *cp = -1;
        return 1;
    }
    *cp = value;
    return len;
}

LONG UTF8toUCS4Impl(CONST_STRPTR src, LONG *dst, LONG dstsize, ULONG flags)
{
    if (dstsize <= 0)
        return 0;
    const auto *s = reinterpret_cast<const unsigned char *>(src);
    LONG n = 0;
    while (n < dstsize - 1) {
        LONG cp;
        int len = DecodeUTF8(s, &cp);
        if (len == 0)
            break;
        if (cp < 0) {
            // Without the flag the conversion ends here, and what came before is kept and
            // terminated.
            if (!(flags & UTF_INVALID_SUBST_FFFD))
                break;
            cp = 0xFFFD;
        }
        dst[n++] = cp;
        s += len;
    }
    dst[n] = 0;
    return n;
}

LONG UCS4toUTF8Impl(const LONG *src, STRPTR dst, LONG dstsize, ULONG flags)
{
    if (dstsize <= 0)
        return 0;
    LONG n = 0;
    for (; *src != 0; src++) {
        LONG cp = *src;
        if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            if (!(flags & UTF_INVALID_SUBST_FFFD))
                break;
            cp = 0xFFFD;
        }
        unsigned char buf[4];
        int len;
        if (cp < 0x80) { buf[0] = static_cast<unsigned char>(cp); len = 1; }
        else if (cp < 0x800) {
            buf[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            buf[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 2;
        } else if (cp < 0x10000) {
            buf[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            buf[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            buf[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 3;
        } else {
            buf[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            buf[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            buf[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            buf[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 4;
        }
        // One byte stays reserved for the NUL: with dstsize 4 and n 2, a two-byte sequence would
        // need 4 > 3 and is left out.
        if (n + len > dstsize - 1)   /* a sequence is never cut */
            break;
        std::memcpy(dst + n, buf, static_cast<size_t>(len));
        n += len;
    }
    dst[n] = '\0';
    return n;
}

// The entries go by position and must follow the member order of UtilityIFace; StrlcpyImpl and
// StrlcatImpl share a signature, so swapping them would still compile.
UtilityIFace utilityIFace = {
    StrlcpyImpl, StrlcatImpl, StrlenImpl, StricmpImpl, StrnicmpImpl, ToUpperImpl,
    ClearMemImpl, ASPrintfImpl, VASPrintfImpl, UTF8toUCS4Impl, UCS4toUTF8Impl,
};

} // namespace

namespace platform {

UtilityIFace *Utility()
{
    return &utilityIFace;
}

} // namespace platform
