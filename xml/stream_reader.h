/* stream_reader.h -- the scanner's window on a read stream.
 *
 * The scanner looks at content.xml one byte at a time; going through the
 * dos interface for each byte costs a call per byte.  A StreamReader keeps
 * a block of the stream in memory (read with FRead) and hands out its bytes
 * inline.  Every scanner call begins by taking the handle's position and
 * ends by setting the handle to the position the scanner reached, so that
 * between calls the stream position remains the only state callers see:
 * they may read, seek or take positions on the handle themselves.
 *
 * A stream attached with AttachXMLStream keeps its block between calls (a
 * 64 KB window), so that the next call usually starts inside it; any other
 * handle gets a small window on the caller's stack for the one call.
 */
#ifndef XML_STREAM_READER_H
#define XML_STREAM_READER_H

#include <cstring>

#include "../module/iotype.h"

struct StreamReader {
    BPTR           fh;
    unsigned char *buf;     /* the window */
    uint32         cap;     /* its size */
    uint32         len;     /* valid bytes in the window */
    uint32         cur;     /* the cursor inside it */
    int64          start;   /* stream offset of buf[0] */
    int64          phys;    /* where the handle stands; -1 when unknown */
    bool           dead;    /* the handle gave no position: the stream is over */
    bool           failed;  /* a read ended in an error, not at the end of the file */
};

/* Window of a handle that is not attached: lives on the scanner's stack. */
constexpr uint32 LOCAL_WINDOW = 512;
struct LocalReader {
    StreamReader  r;
    unsigned char space[LOCAL_WINDOW];
};

/* Starts a scanner call on fh: the attached reader of fh, else local set
 * up on fh.  The cursor stands at the handle's position. */
StreamReader *BeginScan(BPTR fh, LocalReader *local);
/* Ends a scanner call: the handle is set to the cursor's position. */
void EndScan(StreamReader *r);
/* Reads the next window; FALSE at the end of the stream or on an error. */
bool RefillReader(StreamReader *r);

inline int64 ReaderTell(const StreamReader *r)
{
    return r->start + static_cast<int64>(r->cur);
}

/* Moves the cursor to pos (a position read before in this call). */
inline void ReaderSeek(StreamReader *r, int64 pos)
{
    if (pos >= r->start && pos <= r->start + static_cast<int64>(r->len)) {
        r->cur = static_cast<uint32>(pos - r->start);
        return;
    }
    r->start = pos;
    r->len = r->cur = 0;
}

/* The next byte, -1 at the end of the stream. */
inline LONG ReaderGet(StreamReader *r)
{
    if (__builtin_expect(r->cur < r->len, 1))
        return r->buf[r->cur++];
    if (!RefillReader(r))
        return -1;
    return r->buf[r->cur++];
}

/* Consumes bytes up to and including the next c; FALSE when the stream
 * ends first (all of it consumed). */
inline bool ReaderSkipPast(StreamReader *r, unsigned char c)
{
    for (;;) {
        if (r->cur < r->len) {
            const void *hit = std::memchr(r->buf + r->cur, c, r->len - r->cur);
            if (hit != nullptr) {
                r->cur = static_cast<uint32>(static_cast<const unsigned char *>(hit) - r->buf) + 1;
                return true;
            }
            r->cur = r->len;
        }
        if (!RefillReader(r))
            return false;
    }
}

/* Compares the next bytes of the stream with name, one byte per character;
 * consumes the bytes read, the first differing one included.  TRUE when all
 * characters matched (len is the length of name); FALSE at a difference or
 * at the end of the stream. */
inline bool ReaderMatchName(StreamReader *r, CONST_STRPTR name, uint32 len)
{
    /* the whole name inside the window: compared in place, and on a
     * difference (mostly at the first or second character) the bytes up
     * to the differing one are consumed */
    if (r->len - r->cur >= len) {
        const unsigned char *at = r->buf + r->cur;
        const unsigned char *want = reinterpret_cast<const unsigned char *>(name);
        if (len > 0 && at[0] != want[0]) {
            r->cur += 1;
            return false;
        }
        if (std::memcmp(at, want, len) == 0) {
            r->cur += len;
            return true;
        }
        uint32 k = 1;
        while (at[k] == want[k])
            k++;
        r->cur += k + 1;
        return false;
    }
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != 0; p++) {
        LONG c = ReaderGet(r);
        if (c != static_cast<LONG>(*p))
            return false;   /* also at the end of the stream (-1) */
    }
    return true;
}

/* The bytes the window holds from the cursor on, at least one unless the
 * stream is over (then 0). */
inline uint32 ReaderAvailable(StreamReader *r)
{
    if (r->cur < r->len || RefillReader(r))
        return r->len - r->cur;
    return 0;
}

#endif
