/* marker_writer.cpp -- writes tags from printf-style markers.
 *
 * Nothing here decides what is written, only how: no line breaks, no
 * indentation, and every write is attempted even after one has failed,
 * the failure only turning the result FALSE.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "xml_tools.h"

namespace {

inline bool PutC(BPTR fp, LONG ch)
{
    return IDOS->FPutC(fp, ch) != -1;
}

inline bool Puts(BPTR fp, CONST_STRPTR s)
{
    return IDOS->FPuts(fp, s != nullptr ? s : "") == 0;
}

/* Writes m in decimal (with a '-' before it when negative) at the end of
 * space (size bytes); returns the start and stores the length. */
const char *Digits(unsigned long m, bool negative, char *space, size_t size, size_t *len)
{
    char *e = space + size;
    char *q = e;
    do
        *--q = static_cast<char>('0' + m % 10);
    while ((m /= 10) != 0);
    if (negative)
        *--q = '-';
    *len = static_cast<size_t>(e - q);
    return q;
}

/* Formats marker into buf (size bytes) for the conversions the writers'
 * markers use: %s, %d, %ld, %u, %lu and %%.  Returns the length, or -1
 * when the marker holds any other conversion, a text is NULL or the result
 * does not fit; the caller then formats with the C library, which knows
 * them all.  A table row costs a few dozen markers, and the library's
 * general formatter is several times slower on them. */
int FormatMarker(char *buf, size_t size, CONST_STRPTR marker, va_list args)
{
    size_t n = 0;
    for (const char *p = marker; *p != '\0'; p++) {
        if (*p != '%') {
            /* the literal text up to the next conversion in one piece */
            const char *q = std::strchr(p, '%');
            size_t run = q != nullptr ? static_cast<size_t>(q - p) : std::strlen(p);
            if (n + run >= size)
                return -1;
            std::memcpy(buf + n, p, run);
            n += run;
            p += run - 1;
            continue;
        }
        p++;
        bool islong = false;
        if (*p == 'l') {
            islong = true;
            p++;
        }
        char number[24];
        const char *piece = nullptr;
        size_t len = 0;
        switch (*p) {
        case '%':
            if (islong)
                return -1;
            piece = "%";
            len = 1;
            break;
        case 's':
            if (islong)
                return -1;
            piece = va_arg(args, const char *);
            if (piece == nullptr)
                return -1;
            len = std::strlen(piece);
            break;
        case 'd': {
            long v = islong ? va_arg(args, long) : va_arg(args, int);
            piece = Digits(v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v),
                           v < 0, number, sizeof(number), &len);
            break;
        }
        case 'u':
            piece = Digits(islong ? va_arg(args, unsigned long) : va_arg(args, unsigned), false,
                           number, sizeof(number), &len);
            break;
        default:
            return -1;
        }
        if (n + len >= size)
            return -1;
        std::memcpy(buf + n, piece, len);
        n += len;
    }
    buf[n] = '\0';
    return static_cast<int>(n);
}

} // namespace

/* Writes "<", marker formatted with the arguments (printf-style), and
 * ">".  A marker that fits MARKER_BUFSIZE is formatted on the stack; a
 * longer one goes into a new text made by VASPrintf.  TRUE when all three
 * were written; FALSE on a write error or when the text could not be made
 * (then only the "<" has been written). */
BOOL WriteXMLMarker(BPTR fpw, CONST_STRPTR marker, ...)
{
    constexpr size_t MARKER_BUFSIZE = 1024;
    bool ok = PutC(fpw, '<');
    char local[MARKER_BUFSIZE];
    va_list args;
    va_start(args, marker);
    int len = FormatMarker(local, sizeof(local), marker, args);
    va_end(args);
    if (len < 0) {
        va_start(args, marker);
        len = std::vsnprintf(local, sizeof(local), marker, args);
        va_end(args);
    }
    if (len < 0)
        return FALSE;
    STRPTR text = local;
    if (static_cast<size_t>(len) >= sizeof(local)) {
        va_start(args, marker);
        text = IUtility->VASPrintf(marker, args);
        va_end(args);
        if (text == nullptr)
            return FALSE;
    }
    ok = Puts(fpw, text) && ok;
    ok = PutC(fpw, '>') && ok;
    if (text != local)
        IExec->FreeVec(text);
    return ok ? TRUE : FALSE;
}
