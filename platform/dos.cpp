/* dos.cpp -- the dos interface of the platform layer on POSIX: buffered and
 * unbuffered file handles, 64-bit positions, locks and the layer's current
 * directory, the mapping of system paths (T:, PROGDIR:) to POSIX paths, the
 * private temporary directory behind T:, number parsing, Delay and the
 * SystemTags dispatcher of the built-in commands (commands.cpp).
 *
 * A file handle (BPTR) points to a FileRec, a lock to a LockRec.  A
 * FileRec holds one buffer that serves either reads or writes; buffered
 * and unbuffered calls may be mixed on one handle, every unbuffered call
 * first settles the buffer (pending bytes written, read-ahead dropped).
 * The file descriptor is only used with pread/pwrite: the handle's
 * position is kept here, never in the descriptor.
 *
 * No C++ exception leaves an interface function: each catches at its
 * boundary and returns its failure value.
 */
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "commands.h"
#include "internal.h"
#include "platform.h"

namespace platform {
namespace {

/* dos error codes that IoErr reports */
enum : LONG {
    ERROR_NO_FREE_STORE        = 103,
    ERROR_BAD_NUMBER           = 115,
    ERROR_REQUIRED_ARG_MISSING = 116,
    ERROR_OBJECT_IN_USE        = 202,
    ERROR_OBJECT_EXISTS        = 203,
    ERROR_DIR_NOT_FOUND        = 204,
    ERROR_OBJECT_NOT_FOUND     = 205,
    ERROR_BAD_STREAM_NAME      = 206,
    ERROR_ACTION_NOT_KNOWN     = 209,
    ERROR_INVALID_LOCK         = 211,
    ERROR_OBJECT_WRONG_TYPE    = 212,
    ERROR_DIRECTORY_NOT_EMPTY  = 216,
    ERROR_SEEK_ERROR           = 219,
    ERROR_DISK_FULL            = 221,
    ERROR_DELETE_PROTECTED     = 222,
    ERROR_WRITE_PROTECTED      = 223,
    ERROR_READ_PROTECTED       = 224,
};

constexpr uint32_t kFileMagic = 0x46484E44u;    /* "FHND" */
constexpr uint32_t kLockMagic = 0x4C4F434Bu;    /* "LOCK" */
constexpr size_t kDefaultBuffer = 4096;         /* buffer of handles opened without a size */

thread_local LONG t_ioErr = 0;                  /* what IoErr returns */

void SetErr(LONG code) { t_ioErr = code; }

LONG ErrFromErrno(int e)
{
    switch (e) {
    case 0:         return 0;
    case ENOENT:    return ERROR_OBJECT_NOT_FOUND;
    case ENOTDIR:   return ERROR_DIR_NOT_FOUND;
    case EEXIST:    return ERROR_OBJECT_EXISTS;
    case EISDIR:    return ERROR_OBJECT_WRONG_TYPE;
    case ENOTEMPTY: return ERROR_DIRECTORY_NOT_EMPTY;
    case EBUSY:     return ERROR_OBJECT_IN_USE;
    case ENOSPC:    return ERROR_DISK_FULL;
    case EROFS:     return ERROR_WRITE_PROTECTED;
    case EACCES:
    case EPERM:     return ERROR_READ_PROTECTED;
    case ENOMEM:    return ERROR_NO_FREE_STORE;
    case EINVAL:    return ERROR_SEEK_ERROR;
    default:        return ERROR_ACTION_NOT_KNOWN;
    }
}

void SetErrno() { SetErr(ErrFromErrno(errno)); }

/* ---- space on the disk --------------------------------------------------- */

/* The bytes that may still be written, -1 no limit.  A 64-bit count under
 * a lock: a 32-bit processor has no lock-free 64-bit atomics. */
std::mutex g_diskLock;
int64_t g_diskSpace = -1;

/* ---- file handles ------------------------------------------------------ */

enum class BufState : uint8_t {
    Idle,    /* buffer holds nothing; the position is `pos` */
    Reading, /* buf[0..rlen) is the file from bufStart; cursor at rpos */
    Writing, /* buf[0..wlen) waits to be written at bufStart */
};

struct FileRec {
    /* the first fields are FGetC's fast path */
    uint32_t magic = kFileMagic;   /* kFileMagic while the handle is open */
    BufState state = BufState::Idle;
    size_t rpos = 0;               /* Reading: cursor into buf */
    size_t rlen = 0;               /* Reading: valid bytes in buf */
    unsigned char *buf = nullptr;  /* the buffer, bufSize bytes (owned by store) */
    int64 bufStart = 0;            /* Reading/Writing: file offset of buf[0] */
    size_t wlen = 0;               /* Writing: pending bytes in buf */
    int64 pos = 0;                 /* Idle: the handle's position */
    int64 reach = 0;               /* the furthest position known to lie within the file */
    size_t bufSize = 0;            /* size of buf; 0 until first buffered use */
    std::unique_ptr<unsigned char[]> store; /* owns buf */
    int fd = -1;                   /* the open file */
    bool readable = false;         /* opened for reading */
    bool writable = false;         /* opened for writing */
    bool failed = false;           /* a write failed since the handle was opened */
    std::string path;              /* full absolute path, for DevNameFromFH */

    int64 Position() const
    {
        switch (state) {
        case BufState::Reading: return bufStart + static_cast<int64>(rpos);
        case BufState::Writing: return bufStart + static_cast<int64>(wlen);
        default:                return pos;
        }
    }
};

struct LockRec {
    uint32_t magic = kLockMagic;   /* kLockMagic while the lock is held */
    bool exclusive = false;        /* EXCLUSIVE_LOCK or SHARED_LOCK */
    std::string path;              /* absolute POSIX path of the object */
};

struct Registry {
    std::mutex mu;                          /* guards all below */
    std::unordered_set<FileRec *> files;    /* open handles */
    std::unordered_set<LockRec *> locks;    /* held locks */
    std::string curDir;                     /* layer's current directory, "" = start dir */
    BPTR curLock = 0;                       /* lock given to SetCurrentDir, 0 = start dir */
};

Registry &Reg()
{
    static Registry *r = new Registry;      /* never destroyed: usable during exit */
    return *r;
}

FileRec *File(BPTR fh)
{
    auto *f = reinterpret_cast<FileRec *>(fh);
    if (!f) return nullptr;
    Registry &r = Reg();
    std::lock_guard<std::mutex> g(r.mu);
    return r.files.count(f) ? f : nullptr;
}

/* The record of a handle for the calls of the scanner's hot path (FGetC,
 * FPutC, positions): the magic word alone, without the registry's lock. */
inline FileRec *FastFile(BPTR fh)
{
    auto *f = reinterpret_cast<FileRec *>(fh);
    return f && f->magic == kFileMagic ? f : nullptr;
}

LockRec *LockOf(BPTR lock)
{
    auto *l = reinterpret_cast<LockRec *>(lock);
    if (!l) return nullptr;
    Registry &r = Reg();
    std::lock_guard<std::mutex> g(r.mu);
    return r.locks.count(l) ? l : nullptr;
}

bool EnsureBuffer(FileRec *f)
{
    if (f->buf) return true;
    if (f->bufSize == 0) f->bufSize = kDefaultBuffer;
    f->store.reset(new (std::nothrow) unsigned char[f->bufSize]);
    f->buf = f->store.get();
    if (!f->buf) { SetErr(ERROR_NO_FREE_STORE); return false; }
    return true;
}

bool WriteAll(int fd, const unsigned char *p, size_t n, int64 at)
{
    size_t room = detail::ClaimDiskSpace(n);
    bool full = room < n;
    n = room;
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, at);
        if (w < 0) {
            if (errno == EINTR) continue;
            SetErrno();
            return false;
        }
        if (w == 0) { SetErr(ERROR_DISK_FULL); return false; }
        p += w; n -= static_cast<size_t>(w); at += w;
    }
    if (full) { SetErr(ERROR_DISK_FULL); return false; }
    return true;
}

/* Reads up to n bytes at `at`, retrying short reads; -1 on error. */
ssize_t ReadFull(int fd, unsigned char *p, size_t n, int64 at)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, p + got, n - got, at + static_cast<int64>(got));
        if (r < 0) {
            if (errno == EINTR) continue;
            SetErrno();
            return -1;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

/* Writes pending bytes and drops read-ahead: afterwards the handle is Idle
 * at its logical position.  FALSE when pending bytes could not be written
 * (they are dropped then, and the handle is marked failed). */
bool Settle(FileRec *f)
{
    bool ok = true;
    int64 p = f->Position();
    if (f->state == BufState::Writing && f->wlen > 0) {
        ok = WriteAll(f->fd, f->buf, f->wlen, f->bufStart);
        if (!ok) f->failed = true;
    }
    f->state = BufState::Idle;
    f->pos = p;
    f->rpos = f->rlen = f->wlen = 0;
    return ok;
}

/* Fills the buffer from the handle's position.  FALSE at end of file or on
 * error (IoErr tells which: 0 at end of file). */
bool Refill(FileRec *f)
{
    if (!f->readable) { SetErr(ERROR_READ_PROTECTED); return false; }
    if (!Settle(f)) return false;
    if (!EnsureBuffer(f)) return false;
    ssize_t n = ReadFull(f->fd, f->buf, f->bufSize, f->pos);
    if (n <= 0) {
        if (n == 0) SetErr(0);
        return false;
    }
    f->state = BufState::Reading;
    f->bufStart = f->pos;
    f->rpos = 0;
    f->rlen = static_cast<size_t>(n);
    return true;
}

/* Makes the handle ready for buffered writing at its position. */
bool BeginWrite(FileRec *f)
{
    if (!f->writable) { SetErr(ERROR_WRITE_PROTECTED); return false; }
    if (f->state == BufState::Writing) return true;
    if (!Settle(f)) return false;
    if (!EnsureBuffer(f)) return false;
    f->state = BufState::Writing;
    f->bufStart = f->pos;
    f->wlen = 0;
    return true;
}

bool BufferedWrite(FileRec *f, const unsigned char *p, size_t n)
{
    if (!BeginWrite(f)) return false;
    while (n > 0) {
        if (f->wlen == f->bufSize) {
            if (!WriteAll(f->fd, f->buf, f->wlen, f->bufStart)) {
                f->failed = true;
                f->bufStart += static_cast<int64>(f->wlen);
                f->wlen = 0;
                return false;
            }
            f->bufStart += static_cast<int64>(f->wlen);
            f->wlen = 0;
        }
        if (f->wlen == 0 && n >= f->bufSize) {
            /* a block larger than the buffer goes out directly */
            if (!WriteAll(f->fd, p, n, f->bufStart)) { f->failed = true; return false; }
            f->bufStart += static_cast<int64>(n);
            return true;
        }
        size_t take = std::min(n, f->bufSize - f->wlen);
        std::memcpy(f->buf + f->wlen, p, take);
        f->wlen += take;
        p += take;
        n -= take;
    }
    return true;
}

std::string StartDirCapture()
{
    std::vector<char> b(PATH_MAX + 1);
    if (getcwd(b.data(), b.size())) return std::string(b.data());
    return "/";
}

const std::string &StartDir()
{
    static const std::string *s = new std::string(StartDirCapture());
    return *s;
}

/* the working directory is taken when the program starts, before anyone
 * could chdir */
[[maybe_unused]] const bool g_startTaken = (StartDir(), true);

bool HasPrefixNoCase(const char *s, const char *prefix)
{
    for (; *prefix; ++s, ++prefix)
        if (std::tolower(static_cast<unsigned char>(*s)) !=
            std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

std::string Join(const std::string &dir, const char *rest)
{
    while (*rest == '/') ++rest;
    if (!*rest) return dir;
    if (!dir.empty() && dir.back() == '/') return dir + rest;
    return dir + "/" + rest;
}

/* full absolute path of an existing object, for DevNameFromFH */
std::string Canonical(const std::string &p)
{
    char *r = realpath(p.c_str(), nullptr);
    if (!r) return p;
    std::string s(r);
    std::free(r);
    return s;
}

/* ---- the temporary directory ------------------------------------------ */

struct TempState {
    std::mutex mu;
    std::string dir;        /* the private directory, "" until made */
    pid_t owner = 0;        /* process that made it and removes it */
};

TempState &Temp()
{
    static TempState *t = new TempState;
    return *t;
}

void RemoveTempDir()
{
    TempState &t = Temp();
    if (t.dir.empty() || t.owner != getpid()) return;
    detail::DeletePath(t.dir, true);
}

bool MakeDirs(const std::string &path)
{
    std::string cur;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        cur = path.substr(0, j);
        if (!cur.empty() && mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        i = j + 1;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* ---- interface functions ----------------------------------------------- */

LONG OpenFlags(LONG mode, bool &readable, bool &writable)
{
    switch (mode) {
    case MODE_OLDFILE:   readable = true;  writable = false; return O_RDONLY;
    case MODE_NEWFILE:   readable = true;  writable = true;  return O_RDWR | O_CREAT | O_TRUNC;
    case MODE_READWRITE: readable = true;  writable = true;  return O_RDWR | O_CREAT;
    default:             return -1;
    }
}

BPTR OpenHandle(CONST_STRPTR name, LONG mode, size_t bufSize)
{
    try {
        bool readable = false, writable = false;
        int flags = OpenFlags(mode, readable, writable);
        if (!name || flags < 0) { SetErr(ERROR_REQUIRED_ARG_MISSING); return 0; }
        std::string path = ResolvePath(name);
        if (path.empty()) { SetErr(ERROR_BAD_STREAM_NAME); return 0; }
        int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (fd < 0) { SetErrno(); return 0; }
        struct stat st;
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            SetErr(ERROR_OBJECT_WRONG_TYPE);
            close(fd);
            return 0;
        }
        auto f = std::make_unique<FileRec>();
        f->fd = fd;
        f->readable = readable;
        f->writable = writable;
        f->bufSize = bufSize;
        f->path = Canonical(path);
        Registry &r = Reg();
        {
            std::lock_guard<std::mutex> g(r.mu);
            r.files.insert(f.get());
        }
        SetErr(0);
        return reinterpret_cast<BPTR>(f.release());
    } catch (...) {
        SetErr(ERROR_NO_FREE_STORE);
        return 0;
    }
}

LONG CloseHandle(BPTR fh)
{
    FileRec *f = File(fh);
    if (!f) { SetErr(ERROR_INVALID_LOCK); return DOSFALSE; }
    bool ok = Settle(f) && !f->failed;
    if (close(f->fd) != 0) { SetErrno(); ok = false; }
    {
        Registry &r = Reg();
        std::lock_guard<std::mutex> g(r.mu);
        r.files.erase(f);
    }
    f->magic = 0;
    f->state = BufState::Idle;
    delete f;
    return ok ? DOSTRUE : DOSFALSE;
}

BPTR D_FOpen(CONST_STRPTR name, LONG mode, LONG bufsize)
{
    /* a small buffer asked for costs a system call per few hundred bytes;
     * the layer's setting raises it (what is read or written stays the same) */
    size_t size = bufsize > 0 ? static_cast<size_t>(bufsize) : kDefaultBuffer;
    size_t least = settings().minStreamBuffer;
    return OpenHandle(name, mode, size < least ? least : size);
}

LONG D_FClose(BPTR fh) { return CloseHandle(fh); }

/* FGetC when the buffer is empty or the handle not yet reading: kept out
 * of line so that the common case below stays a few instructions. */
[[gnu::noinline]] LONG FGetCSlow(BPTR fh)
{
    FileRec *f = File(fh);
    if (!f) { SetErr(ERROR_INVALID_LOCK); return ENDSTREAMCH; }
    if (!Refill(f)) return ENDSTREAMCH;
    return f->buf[f->rpos++];
}

LONG D_FGetC(BPTR fh)
{
    auto *f = reinterpret_cast<FileRec *>(fh);
    if (__builtin_expect(f && f->magic == kFileMagic && f->state == BufState::Reading &&
                         f->rpos < f->rlen, 1))
        return f->buf[f->rpos++];
    return FGetCSlow(fh);
}

STRPTR D_FGets(BPTR fh, STRPTR buf, ULONG len)
{
    FileRec *f = File(fh);
    if (!f || !buf || len < 2) return nullptr;
    ULONG n = 0;
    while (n + 1 < len) {
        if (f->state != BufState::Reading || f->rpos >= f->rlen) {
            if (!Refill(f)) break;
        }
        unsigned char c = f->buf[f->rpos++];
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return n > 0 ? buf : nullptr;
}

ULONG D_FRead(BPTR fh, APTR block, ULONG blocklen, ULONG number)
{
    FileRec *f = File(fh);
    if (!f || !block || blocklen == 0 || number == 0) return 0;
    SetErr(0);   /* a short count with IoErr 0 is the end of the file */
    uint64_t want64 = static_cast<uint64_t>(blocklen) * number;
    if (want64 > static_cast<uint64_t>(SSIZE_MAX)) return 0;
    size_t want = static_cast<size_t>(want64);
    auto *out = static_cast<unsigned char *>(block);
    size_t got = 0;
    if (f->state == BufState::Reading && f->rpos < f->rlen) {
        size_t take = std::min(want, f->rlen - f->rpos);
        std::memcpy(out, f->buf + f->rpos, take);
        f->rpos += take;
        got = take;
    }
    while (got < want) {
        size_t rest = want - got;
        if (EnsureBuffer(f) && rest < f->bufSize) {
            if (!Refill(f)) break;
            size_t take = std::min(rest, f->rlen);
            std::memcpy(out + got, f->buf, take);
            f->rpos = take;
            got += take;
        } else {
            /* a large block is read directly past the buffer */
            if (!f->readable || !Settle(f)) break;
            ssize_t n = ReadFull(f->fd, out + got, rest, f->pos);
            if (n <= 0) break;
            f->pos += n;
            got += static_cast<size_t>(n);
        }
    }
    return static_cast<ULONG>(got / blocklen);
}

LONG D_FPutC(BPTR fh, LONG ch)
{
    auto *f = reinterpret_cast<FileRec *>(fh);
    if (f && f->magic == kFileMagic && f->state == BufState::Writing && f->wlen < f->bufSize) {
        f->buf[f->wlen++] = static_cast<unsigned char>(ch);
        return ch & 0xFF;
    }
    if (!File(fh)) { SetErr(ERROR_INVALID_LOCK); return ENDSTREAMCH; }
    unsigned char c = static_cast<unsigned char>(ch);
    return BufferedWrite(f, &c, 1) ? (ch & 0xFF) : ENDSTREAMCH;
}

LONG D_FPuts(BPTR fh, CONST_STRPTR str)
{
    FileRec *f = FastFile(fh);   /* the writers' hot path, like FPutC */
    if (!f || !str) return -1;
    return BufferedWrite(f, reinterpret_cast<const unsigned char *>(str), std::strlen(str)) ? 0 : -1;
}

LONG D_VFPrintf(BPTR fh, CONST_STRPTR fmt, va_list args)
{
    try {
        FileRec *f = FastFile(fh);
        if (!f || !fmt) return -1;
        va_list copy;
        va_copy(copy, args);
        char small[512];
        int n = std::vsnprintf(small, sizeof small, fmt, copy);
        va_end(copy);
        if (n < 0) return -1;
        const char *text = small;
        std::vector<char> big;
        if (static_cast<size_t>(n) >= sizeof small) {
            big.resize(static_cast<size_t>(n) + 1);
            std::vsnprintf(big.data(), big.size(), fmt, args);
            text = big.data();
        }
        if (!BufferedWrite(f, reinterpret_cast<const unsigned char *>(text), static_cast<size_t>(n)))
            return -1;
        return n;
    } catch (...) {
        SetErr(ERROR_NO_FREE_STORE);
        return -1;
    }
}

LONG D_FPrintf(BPTR fh, CONST_STRPTR fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    LONG n = D_VFPrintf(fh, fmt, ap);
    va_end(ap);
    return n;
}

LONG D_FFlush(BPTR fh)
{
    FileRec *f = File(fh);
    if (!f) return DOSFALSE;
    return Settle(f) ? DOSTRUE : DOSFALSE;
}

BPTR D_Open(CONST_STRPTR name, LONG mode) { return OpenHandle(name, mode, kDefaultBuffer); }

LONG D_Close(BPTR fh) { return CloseHandle(fh); }

LONG D_Read(BPTR fh, APTR buf, LONG len)
{
    FileRec *f = File(fh);
    if (!f || !buf || len < 0) { SetErr(ERROR_REQUIRED_ARG_MISSING); return -1; }
    if (!f->readable) { SetErr(ERROR_READ_PROTECTED); return -1; }
    if (!Settle(f)) return -1;
    ssize_t n = ReadFull(f->fd, static_cast<unsigned char *>(buf), static_cast<size_t>(len), f->pos);
    if (n < 0) return -1;
    f->pos += n;
    return static_cast<LONG>(n);
}

LONG D_Write(BPTR fh, CONST_APTR buf, LONG len)
{
    FileRec *f = File(fh);
    if (!f || (!buf && len > 0) || len < 0) { SetErr(ERROR_REQUIRED_ARG_MISSING); return -1; }
    if (!f->writable) { SetErr(ERROR_WRITE_PROTECTED); return -1; }
    if (!Settle(f)) return -1;
    if (!WriteAll(f->fd, static_cast<const unsigned char *>(buf), static_cast<size_t>(len), f->pos)) {
        f->failed = true;
        return -1;
    }
    f->pos += len;
    return len;
}

LONG D_Delete(CONST_STRPTR name)
{
    try {
        if (!name) return DOSFALSE;
        std::string path = ResolvePath(name);
        if (path.empty()) { SetErr(ERROR_BAD_STREAM_NAME); return DOSFALSE; }
        if (unlink(path.c_str()) == 0) return DOSTRUE;
        if ((errno == EISDIR || errno == EPERM) && rmdir(path.c_str()) == 0) return DOSTRUE;
        SetErrno();
        return DOSFALSE;
    } catch (...) {
        return DOSFALSE;
    }
}

int64 D_GetFilePosition(BPTR fh)
{
    FileRec *f = FastFile(fh);
    if (!f) { SetErr(ERROR_INVALID_LOCK); return -1; }
    return f->Position();
}

LONG D_ChangeFilePosition(BPTR fh, int64 pos, LONG mode)
{
    FileRec *f = FastFile(fh);
    if (!f) { SetErr(ERROR_INVALID_LOCK); return DOSFALSE; }
    /* the scanner's common case: an idle handle set to a place it reached */
    if (mode == OFFSET_BEGINNING && f->state == BufState::Idle && pos >= 0 &&
        (pos <= f->reach || pos <= f->pos)) {
        f->pos = pos;
        return DOSTRUE;
    }
    int64 target;
    if (mode == OFFSET_BEGINNING) {
        target = pos;
    } else if (mode == OFFSET_CURRENT) {
        target = f->Position() + pos;
    } else if (mode == OFFSET_END) {
        if (!Settle(f)) return DOSFALSE;
        struct stat st;
        if (fstat(f->fd, &st) != 0) { SetErrno(); return DOSFALSE; }
        target = static_cast<int64>(st.st_size) + pos;
    } else {
        SetErr(ERROR_SEEK_ERROR);
        return DOSFALSE;
    }
    if (target < 0) { SetErr(ERROR_SEEK_ERROR); return DOSFALSE; }
    /* the look-ahead of the scanner: a seek inside the read buffer only
     * moves the cursor */
    if (f->state == BufState::Reading && target >= f->bufStart &&
        target <= f->bufStart + static_cast<int64>(f->rlen)) {
        f->rpos = static_cast<size_t>(target - f->bufStart);
        return DOSTRUE;
    }
    if (f->state == BufState::Writing && target == f->Position()) return DOSTRUE;
    if (!Settle(f)) return DOSFALSE;
    /* a place up to the furthest one seen lies within the file: no need to
     * ask the file system for its size */
    if (f->pos > f->reach) f->reach = f->pos;
    if (target <= f->reach) {
        f->pos = target;
        return DOSTRUE;
    }
    struct stat st;
    if (fstat(f->fd, &st) != 0) { SetErrno(); return DOSFALSE; }
    f->reach = static_cast<int64>(st.st_size);
    if (target > f->reach) { SetErr(ERROR_SEEK_ERROR); return DOSFALSE; }
    f->pos = target;
    return DOSTRUE;
}

BPTR MakeLock(const std::string &path, bool exclusive)
{
    auto l = std::make_unique<LockRec>();
    l->exclusive = exclusive;
    l->path = Canonical(path);
    Registry &r = Reg();
    std::lock_guard<std::mutex> g(r.mu);
    r.locks.insert(l.get());
    return reinterpret_cast<BPTR>(l.release());
}

BPTR D_CreateDir(CONST_STRPTR name)
{
    try {
        if (!name) return 0;
        std::string path = ResolvePath(name);
        if (path.empty()) { SetErr(ERROR_BAD_STREAM_NAME); return 0; }
        if (mkdir(path.c_str(), 0755) != 0) { SetErrno(); return 0; }
        SetErr(0);
        return MakeLock(path, true);
    } catch (...) {
        SetErr(ERROR_NO_FREE_STORE);
        return 0;
    }
}

BPTR D_Lock(CONST_STRPTR name, LONG mode)
{
    try {
        if (!name) return 0;
        std::string path = ResolvePath(name);
        if (path.empty()) { SetErr(ERROR_BAD_STREAM_NAME); return 0; }
        struct stat st;
        if (stat(path.c_str(), &st) != 0) { SetErrno(); return 0; }
        SetErr(0);
        return MakeLock(path, mode == EXCLUSIVE_LOCK);
    } catch (...) {
        SetErr(ERROR_NO_FREE_STORE);
        return 0;
    }
}

void D_UnLock(BPTR lock)
{
    LockRec *l = LockOf(lock);
    if (!l) return;
    {
        Registry &r = Reg();
        std::lock_guard<std::mutex> g(r.mu);
        r.locks.erase(l);
    }
    l->magic = 0;
    delete l;
}

BPTR D_SetCurrentDir(BPTR lock)
{
    try {
        std::string path;
        if (lock) {
            LockRec *l = LockOf(lock);
            if (!l) { SetErr(ERROR_INVALID_LOCK); return 0; }
            path = l->path;
        }
        Registry &r = Reg();
        std::lock_guard<std::mutex> g(r.mu);
        BPTR prev = r.curLock;
        r.curLock = lock;
        r.curDir = path;
        return prev;
    } catch (...) {
        SetErr(ERROR_NO_FREE_STORE);
        return 0;
    }
}

/* The one outside argument of a command, or NULL. */
const char *ArgumentTag(const TagItem *tags)
{
    for (const TagItem *t = tags; t && t->ti_Tag != TAG_DONE; ++t)
        if (t->ti_Tag == SYS_Argument) return reinterpret_cast<const char *>(t->ti_Data);
    return nullptr;
}

/* Splits a fixed command text into words; "..." groups a word. */
std::vector<std::string> Words(const char *s)
{
    std::vector<std::string> out;
    while (*s) {
        while (*s == ' ' || *s == '\t') ++s;
        if (!*s) break;
        std::string w;
        if (*s == '"') {
            ++s;
            while (*s && *s != '"') w += *s++;
            if (*s == '"') ++s;
        } else {
            while (*s && *s != ' ' && *s != '\t') w += *s++;
        }
        out.push_back(w);
    }
    return out;
}

bool SameNoCase(const std::string &a, const char *b)
{
    return a.size() == std::strlen(b) && HasPrefixNoCase(a.c_str(), b);
}

LONG RunUnzip(CONST_STRPTR command, const TagItem *tags)
{
    const char *archive = ArgumentTag(tags);
    if (!archive || !*archive) { SetErr(ERROR_REQUIRED_ARG_MISSING); return RETURN_FAIL; }
    /* the destination follows the last " -d ": the archive path, which may
     * hold anything, stands before it */
    std::string text(command);
    size_t d = text.rfind(" -d ");
    if (d == std::string::npos) { SetErr(ERROR_REQUIRED_ARG_MISSING); return RETURN_FAIL; }
    std::vector<std::string> dest = Words(text.c_str() + d + 4);
    if (dest.size() != 1) { SetErr(ERROR_REQUIRED_ARG_MISSING); return RETURN_FAIL; }
    std::string destPath = ResolvePath(dest[0].c_str());
    std::string archivePath = ResolvePath(archive);
    if (destPath.empty() || archivePath.empty()) return RETURN_FAIL;
    return detail::UnpackArchive(archivePath, destPath);
}

LONG RunZip(const std::vector<std::string> &w)
{
    /* zip [-r] archive items... */
    size_t i = 1;
    bool recursive = false;
    while (i < w.size() && !w[i].empty() && w[i][0] == '-') {
        if (w[i] == "-r") recursive = true;
        ++i;
    }
    if (!recursive || i + 1 >= w.size()) { SetErr(ERROR_REQUIRED_ARG_MISSING); return RETURN_FAIL; }
    std::string archive = ResolvePath(w[i].c_str());
    if (archive.empty()) return RETURN_FAIL;
    std::vector<std::string> items(w.begin() + static_cast<long>(i) + 1, w.end());
    return detail::PackArchive(archive, CurrentDir(), items);
}

LONG RunDelete(const std::vector<std::string> &w)
{
    /* delete path [all] [force] */
    if (w.size() < 2) { SetErr(ERROR_REQUIRED_ARG_MISSING); return RETURN_FAIL; }
    bool all = false;
    for (size_t i = 2; i < w.size(); ++i) {
        if (SameNoCase(w[i], "all")) all = true;
        else if (!SameNoCase(w[i], "force") && !SameNoCase(w[i], "quiet")) return RETURN_FAIL;
    }
    std::string path = ResolvePath(w[1].c_str());
    if (path.empty() || path == "/") return RETURN_FAIL;
    return detail::DeletePath(path, all);
}

LONG D_SystemTags(CONST_STRPTR command, const TagItem *tags)
{
    try {
        if (!command) return RETURN_FAIL;
        std::vector<std::string> w = Words(command);
        if (w.empty()) return RETURN_FAIL;
        const std::string &cmd = w[0];
        if (SameNoCase(cmd, "c:unzip") || SameNoCase(cmd, "unzip")) return RunUnzip(command, tags);
        if (SameNoCase(cmd, "c:zip") || SameNoCase(cmd, "zip")) return RunZip(w);
        if (SameNoCase(cmd, "c:delete") || SameNoCase(cmd, "delete")) return RunDelete(w);
        SetErr(ERROR_OBJECT_NOT_FOUND);
        return RETURN_FAIL;
    } catch (...) {
        SetErr(ERROR_NO_FREE_STORE);
        return RETURN_FAIL;
    }
}

LONG D_DevNameFromFH(BPTR fh, STRPTR buf, LONG len, LONG /*mode*/)
{
    FileRec *f = File(fh);
    if (!f || !buf || len <= 0) return DOSFALSE;
    if (f->path.size() + 1 > static_cast<size_t>(len)) {
        buf[0] = '\0';
        SetErr(ERROR_BAD_STREAM_NAME);
        return DOSFALSE;
    }
    std::memcpy(buf, f->path.c_str(), f->path.size() + 1);
    return DOSTRUE;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

LONG D_StrToLong(CONST_STRPTR str, LONG *value)
{
    LONG dummy;
    if (!value) value = &dummy;
    *value = 0;
    if (!str) return -1;
    const char *p = str;
    while (*p == ' ' || *p == '\t') ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = (*p++ == '-');
    if (*p < '0' || *p > '9') { SetErr(ERROR_BAD_NUMBER); return -1; }
    int64 v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > static_cast<int64>(INT32_MAX) + 1) v = static_cast<int64>(INT32_MAX) + 1;
    }
    if (neg) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    *value = static_cast<LONG>(v);
    return static_cast<LONG>(p - str);
}

LONG D_HexToLong(CONST_STRPTR str, ULONG *value)
{
    ULONG dummy;
    if (!value) value = &dummy;
    *value = 0;
    if (!str) return -1;
    const char *p = str;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '$' && HexDigit(p[1]) >= 0) ++p;
    else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) p += 2;
    if (HexDigit(*p) < 0) { SetErr(ERROR_BAD_NUMBER); return -1; }
    ULONG v = 0;
    for (int d; (d = HexDigit(*p)) >= 0; ++p) v = (v << 4) | static_cast<ULONG>(d);
    *value = v;
    return static_cast<LONG>(p - str);
}

void D_Delay(ULONG ticks)
{
    if (ticks == 0) return;
    uint64_t us = static_cast<uint64_t>(ticks) * settings().tickMicros;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(us / 1000000u);
    ts.tv_nsec = static_cast<long>((us % 1000000u) * 1000u);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

LONG D_IoErr() { return t_ioErr; }

/* The present time from the host's clock (UTC), counted as the system
 * counts it: 1978-01-01 is 2922 days after 1970-01-01. */
DateStamp *D_DateStamp(DateStamp *ds)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t secs = static_cast<int64_t>(now.tv_sec) - int64_t{2922} * 86400;
    const int64_t s = secs < 0 ? 0 : secs;
    ds->ds_Days = static_cast<LONG>(s / 86400);
    ds->ds_Minute = static_cast<LONG>((s % 86400) / 60);
    ds->ds_Tick = static_cast<LONG>((s % 60) * TICKS_PER_SECOND + now.tv_nsec / (1000000000 / TICKS_PER_SECOND));
    return ds;
}

DOSIFace g_dos = {
    D_FOpen, D_FClose, D_FGets, D_FGetC, D_FRead, D_FPutC, D_FPuts, D_FPrintf, D_VFPrintf, D_FFlush,
    D_Open, D_Close, D_Read, D_Write, D_Delete,
    D_GetFilePosition, D_ChangeFilePosition,
    D_CreateDir, D_Lock, D_UnLock, D_SetCurrentDir,
    D_SystemTags,
    D_DevNameFromFH,
    D_StrToLong, D_HexToLong,
    D_Delay, D_IoErr,
    D_DateStamp,
};

} // namespace

DOSIFace *DOS() { return &g_dos; }

const std::string &TempDir()
{
    TempState &t = Temp();
    std::lock_guard<std::mutex> g(t.mu);
    if (!t.dir.empty()) return t.dir;
    try {
        std::string root = settings().tempRoot;
        if (root.empty()) {
            const char *e = std::getenv("ODS_TMPDIR");
            if (!e || !*e) e = std::getenv("TMPDIR");
            root = (e && *e) ? e : "/tmp";
        }
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        if (!MakeDirs(root)) return t.dir;
        std::string tmpl = Join(root, "ods-XXXXXX");
        std::vector<char> b(tmpl.begin(), tmpl.end());
        b.push_back('\0');
        if (!mkdtemp(b.data())) return t.dir;   /* mkdtemp makes it 0700 */
        t.dir = Canonical(b.data());
        t.owner = getpid();
        std::atexit(RemoveTempDir);
    } catch (...) {
        t.dir.clear();
    }
    return t.dir;
}

std::string ResolvePath(const char *path)
{
    try {
        if (!path) return std::string();
        if (HasPrefixNoCase(path, "T:")) {
            const std::string &t = TempDir();
            if (t.empty()) return std::string();
            return Join(t, path + 2);
        }
        if (HasPrefixNoCase(path, "PROGDIR:")) return Join(StartDir(), path + 8);
        if (path[0] == '/') return std::string(path);
        return Join(CurrentDir(), path);
    } catch (...) {
        return std::string();
    }
}

std::string CurrentDir()
{
    Registry &r = Reg();
    std::lock_guard<std::mutex> g(r.mu);
    return r.curDir.empty() ? StartDir() : r.curDir;
}

void SetCurrentDirPath(const std::string &posixPath)
{
    Registry &r = Reg();
    std::lock_guard<std::mutex> g(r.mu);
    r.curDir = posixPath;
    r.curLock = 0;
}

void SetDiskSpace(int64_t bytes)
{
    std::lock_guard<std::mutex> g(g_diskLock);
    g_diskSpace = bytes < 0 ? -1 : bytes;
}

int64_t DiskSpaceLeft()
{
    std::lock_guard<std::mutex> g(g_diskLock);
    return g_diskSpace;
}

size_t detail::ClaimDiskSpace(size_t n)
{
    std::lock_guard<std::mutex> g(g_diskLock);
    if (g_diskSpace < 0) return n;
    /* compared as 64-bit counts: the space left may exceed a 32-bit size_t */
    const uint64_t take = std::min<uint64_t>(n, static_cast<uint64_t>(g_diskSpace));
    g_diskSpace -= static_cast<int64_t>(take);
    return static_cast<size_t>(take);
}

int OpenHandles()
{
    Registry &r = Reg();
    std::lock_guard<std::mutex> g(r.mu);
    return static_cast<int>(r.files.size());
}

int OpenLocks()
{
    Registry &r = Reg();
    std::lock_guard<std::mutex> g(r.mu);
    return static_cast<int>(r.locks.size());
}

} // namespace platform
