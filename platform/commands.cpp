/* commands.cpp -- the built-in commands of the platform layer: c:unzip
 * (UnpackArchive), c:zip (PackArchive) and delete (DeletePath), done with
 * libzip and POSIX calls in this process, never through a shell or another
 * program.
 *
 * Unpacking treats the archive as hostile: every entry name is checked
 * before anything is written, files are created relative to a descriptor
 * of the destination with O_NOFOLLOW, and the bytes really inflated are
 * counted against settings().unpackLimit.  Removal never follows a
 * symbolic link.  The files written here take their bytes from the disk
 * space a test may limit (SetDiskSpace), like every write of dos.cpp.
 */
#include "commands.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include "internal.h"

namespace platform::detail {
namespace {

constexpr size_t kChunk = 64 * 1024;   /* bytes inflated and written per step */
/* Deflated entries up to this size are inflated in one piece in memory
 * (libdeflate: about twice as fast as zlib's stream, and a faster
 * checksum); larger ones are streamed in steps of kChunk. */
constexpr zip_uint64_t kWholeEntry = zip_uint64_t{512} << 20;
constexpr LONG kFailed = RETURN_ERROR; /* return code of a failed command */
constexpr zip_uint32_t kDeflateLevel = 6;   /* the level of "zip" without an option */

/* closes a descriptor when it goes out of scope */
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { if (fd >= 0) close(fd); }
};

struct ZipDiscard {
    void operator()(zip_t *z) const { if (z) zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
    void operator()(zip_file_t *f) const { if (f) zip_fclose(f); }
};

/* Writes n bytes; FALSE on an error or when the disk is full (what fits of
 * the bytes is written first, as a filling disk would). */
bool WriteAll(int fd, const char *p, size_t n)
{
    size_t room = ClaimDiskSpace(n);
    bool full = room < n;
    n = room;
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    if (full) errno = ENOSPC;
    return !full;
}

/* Names of a directory's entries (without "." and ".."), sorted. */
bool ListDir(int dirfd, std::vector<std::string> &names)
{
    int dup = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return false;
    DIR *d = fdopendir(dup);
    if (!d) { close(dup); return false; }
    while (struct dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return true;
}

/* Removes everything inside the open directory dirfd; links are removed,
 * never followed. */
bool RemoveContents(int dirfd)
{
    std::vector<std::string> names;
    if (!ListDir(dirfd, names)) return false;
    bool ok = true;
    for (const std::string &n : names) {
        struct stat st;
        if (fstatat(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) { ok = false; continue; }
        if (S_ISDIR(st.st_mode)) {
            Fd sub(openat(dirfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.fd < 0 || !RemoveContents(sub.fd)) ok = false;
            if (unlinkat(dirfd, n.c_str(), AT_REMOVEDIR) != 0) ok = false;
        } else if (unlinkat(dirfd, n.c_str(), 0) != 0) {
            ok = false;
        }
    }
    return ok;
}

/* ---- entry names of an archive ------------------------------------------ */

/* Splits an entry name into its path components; FALSE for a name that
 * could reach outside the destination (absolute, "..", backslash, drive
 * letter) or holds nothing. */
bool SafeComponents(const char *name, std::vector<std::string> &parts)
{
    parts.clear();
    if (!name || !*name || name[0] == '/') return false;
    if (std::strchr(name, '\\')) return false;
    if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':')
        return false;
    std::string cur;
    for (const char *p = name;; ++p) {
        if (*p == '/' || *p == '\0') {
            if (cur == "..") return false;
            if (!cur.empty() && cur != ".") parts.push_back(cur);
            cur.clear();
            if (!*p) break;
        } else if (static_cast<unsigned char>(*p) < 0x20) {
            return false;
        } else {
            cur += *p;
        }
    }
    return true;
}

struct Entry {
    zip_uint64_t index;             /* index in the archive */
    std::vector<std::string> parts; /* checked path components */
    bool dir;                       /* a directory entry */
    zip_uint64_t size;              /* the size the header claims */
};

/* Reads and checks every entry of the archive; FALSE when one is unsafe. */
bool CheckEntries(zip_t *za, std::vector<Entry> &entries)
{
    zip_int64_t n = zip_get_num_entries(za, 0);
    if (n < 0) return false;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(n); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) return false;
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return false;
        Entry e{i, {}, false, (st.valid & ZIP_STAT_SIZE) ? st.size : 0};
        if (!SafeComponents(st.name, e.parts)) return false;
        size_t len = std::strlen(st.name);
        e.dir = len > 0 && st.name[len - 1] == '/';
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        if (zip_file_get_external_attributes(za, i, 0, &opsys, &attr) != 0) return false;
        if (opsys == ZIP_OPSYS_UNIX) {
            mode_t type = static_cast<mode_t>(attr >> 16) & S_IFMT;
            if (type == S_IFDIR) e.dir = true;
            else if (type != 0 && type != S_IFREG) return false;  /* links, devices, pipes */
        }
        if (e.parts.empty()) {
            if (e.dir) continue;   /* "./" names the destination itself */
            return false;
        }
        entries.push_back(std::move(e));
    }
    return true;
}

bool MakeDirs(const std::string &path, bool &createdLast)
{
    createdLast = false;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string cur = path.substr(0, j);
        if (!cur.empty()) {
            if (mkdir(cur.c_str(), 0755) == 0) createdLast = (j == path.size());
            else if (errno != EEXIST) return false;
        }
        i = j + 1;
    }
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* What one unpack created, relative to the destination, for removal. */
struct Written {
    std::vector<std::string> files;  /* files created or overwritten */
    std::vector<std::string> dirs;   /* directories created, parents first */

    void Undo(int destfd) const
    {
        for (auto it = files.rbegin(); it != files.rend(); ++it) unlinkat(destfd, it->c_str(), 0);
        for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
            unlinkat(destfd, it->c_str(), AT_REMOVEDIR);
    }
};

/* Opens (creating when missing) the directory of the first `count`
 * components below destfd; -1 when one is not a real directory. */
int OpenDirPath(int destfd, const std::vector<std::string> &parts, size_t count, Written &w)
{
    int cur = fcntl(destfd, F_DUPFD_CLOEXEC, 0);
    std::string rel;
    for (size_t k = 0; k < count && cur >= 0; ++k) {
        rel += (k ? "/" : "") + parts[k];
        if (mkdirat(cur, parts[k].c_str(), 0755) == 0) w.dirs.push_back(rel);
        else if (errno != EEXIST) { close(cur); return -1; }
        int next = openat(cur, parts[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(cur);
        cur = next;
    }
    return cur;
}

/* A mapped region, unmapped when it goes (p is NULL when there is none). */
struct Mapping {
    void *p = nullptr;
    size_t n = 0;
    Mapping() = default;
    Mapping(void *m, size_t len) : p(m == MAP_FAILED ? nullptr : m), n(len) {}
    Mapping(Mapping &&o) noexcept : p(std::exchange(o.p, nullptr)), n(o.n) {}
    Mapping &operator=(Mapping &&o) noexcept
    {
        if (this != &o) {
            if (p) munmap(p, n);
            p = std::exchange(o.p, nullptr);
            n = o.n;
        }
        return *this;
    }
    ~Mapping() { if (p) munmap(p, n); }
    /* len bytes of zero-filled memory; none for 0 */
    static Mapping Anonymous(size_t len)
    {
        if (len == 0) return {};
        return {mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0), len};
    }
};

struct DecompressorFree {
    void operator()(libdeflate_decompressor *d) const { if (d) libdeflate_free_decompressor(d); }
};

enum class Whole { Done, Failed, NotSuitable };

/* Inflates a deflated entry of at most kWholeEntry bytes in one piece and
 * writes it to out: the raw data is read through libzip, inflated into a
 * buffer of exactly the declared size and checked against the entry's
 * checksum.  Data that inflates to more or less than the entry declares,
 * or that is damaged, fails.  NotSuitable: the entry is left to the
 * stream (another method, encrypted, too large, no memory). */
Whole ExtractWhole(zip_t *za, const Entry &e, int outfd, uint64_t &total, uint64_t limit)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, e.index, 0, &st) != 0) return Whole::NotSuitable;
    const zip_uint64_t need = ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_COMP_SIZE |
                              ZIP_STAT_SIZE | ZIP_STAT_CRC;
    if ((st.valid & need) != need || st.comp_method != ZIP_CM_DEFLATE ||
        st.encryption_method != ZIP_EM_NONE || st.size != e.size || e.size > kWholeEntry ||
        st.comp_size > kWholeEntry)
        return Whole::NotSuitable;
    if (e.size > limit - std::min(total, limit)) return Whole::Failed;

    std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    Mapping in = Mapping::Anonymous(static_cast<size_t>(st.comp_size));
    if (!d || (st.comp_size > 0 && !in.p)) return Whole::NotSuitable;

    std::unique_ptr<zip_file_t, ZipFileClose> zf(zip_fopen_index(za, e.index, ZIP_FL_COMPRESSED));
    if (!zf) return Whole::Failed;
    zip_uint64_t have = 0;
    while (have < st.comp_size) {
        zip_int64_t n = zip_fread(zf.get(), static_cast<char *>(in.p) + have, st.comp_size - have);
        if (n <= 0) return Whole::Failed;   /* the archive ends inside the data */
        have += static_cast<zip_uint64_t>(n);
    }
    if (zip_fclose(zf.release()) != 0) return Whole::Failed;

    /* the output: the file's own pages, when its blocks can be reserved
     * first (so that writing them cannot meet a full disk), which spares
     * a copy through a buffer; else a buffer written out afterwards */
    const size_t size = static_cast<size_t>(e.size);
    static char none;   /* a place to point at for an empty entry */
    void *to = &none;
    bool direct = false;
    Mapping out;
    if (size > 0) {
        if (fallocate(outfd, 0, 0, static_cast<off_t>(size)) == 0) {
            out = Mapping(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, outfd, 0), size);
            if (out.p) {
                direct = true;
                if (ClaimDiskSpace(size) < size) {
                    errno = ENOSPC;
                    return Whole::Failed;
                }
            } else if (ftruncate(outfd, 0) != 0) {
                return Whole::Failed;
            }
        } else if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
            return Whole::Failed;   /* the disk is full, or the file cannot grow */
        }
        if (!direct) {
            out = Mapping::Anonymous(size);
            if (!out.p) return Whole::NotSuitable;
            (void)madvise(out.p, size, MADV_HUGEPAGE);
        }
        to = out.p;
    }

    size_t got = 0;
    if (libdeflate_deflate_decompress(d.get(), in.p ? in.p : &none, static_cast<size_t>(st.comp_size),
                                      to, size, &got) != LIBDEFLATE_SUCCESS)
        return Whole::Failed;   /* damaged, or more data than declared */
    if (got != e.size) return Whole::Failed;
    if (libdeflate_crc32(0, to, got) != st.crc) return Whole::Failed;
    total += got;
    if (direct) return Whole::Done;
    return WriteAll(outfd, static_cast<const char *>(to), got) ? Whole::Done : Whole::Failed;
}

bool ExtractFile(zip_t *za, const Entry &e, int destfd, Written &w, uint64_t &total, uint64_t limit)
{
    Fd dir(OpenDirPath(destfd, e.parts, e.parts.size() - 1, w));
    if (dir.fd < 0) return false;
    const std::string &leaf = e.parts.back();
    Fd out(openat(dir.fd, leaf.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.fd < 0) return false;
    std::string rel;
    for (const std::string &p : e.parts) rel += (rel.empty() ? "" : "/") + p;
    w.files.push_back(rel);

    if (Whole whole = ExtractWhole(za, e, out.fd, total, limit); whole != Whole::NotSuitable)
        return whole == Whole::Done && close(std::exchange(out.fd, -1)) == 0;

    std::unique_ptr<zip_file_t, ZipFileClose> zf(zip_fopen_index(za, e.index, 0));
    if (!zf) return false;
    std::unique_ptr<char[]> buf(new char[kChunk]);
    uint64_t got = 0;
    for (;;) {
        zip_int64_t n = zip_fread(zf.get(), buf.get(), kChunk);
        if (n < 0) return false;        /* damaged data or a bad checksum */
        if (n == 0) break;
        got += static_cast<uint64_t>(n);
        total += static_cast<uint64_t>(n);
        if (total > limit) return false;
        if (got > e.size) return false;   /* more data than the entry declares */
        if (!WriteAll(out.fd, buf.get(), static_cast<size_t>(n))) return false;
    }
    if (zip_fclose(zf.release()) != 0) return false;
    if (got != e.size) return false;
    return close(std::exchange(out.fd, -1)) == 0;
}

/* ---- packing --------------------------------------------------------------- */

struct PackItem {
    std::string rel;   /* name in the archive, '/'-separated */
    bool dir;          /* a directory */
    mode_t mode;       /* permission bits */
};

struct PackWalk {
    std::string base;             /* directory the names are relative to */
    dev_t skipDev = 0;            /* the archive itself, if it exists */
    ino_t skipIno = 0;
    bool skip = false;
    std::vector<PackItem> items;

    bool Add(const std::string &rel)
    {
        std::string full = base + "/" + rel;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) return false;
        if (skip && st.st_dev == skipDev && st.st_ino == skipIno) return true;
        if (S_ISREG(st.st_mode)) {
            items.push_back({rel, false, st.st_mode & 07777});
            return true;
        }
        if (!S_ISDIR(st.st_mode)) return true;   /* links and specials stay out */
        items.push_back({rel, true, st.st_mode & 07777});
        Fd d(open(full.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        std::vector<std::string> names;
        if (d.fd < 0 || !ListDir(d.fd, names)) return false;
        for (const std::string &n : names)
            if (!Add(rel + "/" + n)) return false;
        return true;
    }
};

/* ---- deflating for the pack ------------------------------------------------ */

/* Files from this size on are deflated here (below kInPiecesFrom with
 * libdeflate, larger ones in pieces, see below) and handed to libzip as
 * deflated data, which it stores as it is; smaller ones are left to
 * libzip.  libdeflate's level 7 gives smaller archives than zlib's level 6
 * (the zip program's default) on content.xml and takes about two thirds of
 * its time (its level 6 is faster but larger than zlib's); files up to
 * kStrongerBelow take level 8, smaller again, whose extra time is small
 * there.  Level 7 is left for large files that cannot go in pieces. */
constexpr off_t kDeflateHere = 4096;
constexpr int kLibdeflateLevel = 7;
constexpr int kLibdeflateSmallLevel = 8;
constexpr size_t kStrongerBelow = size_t{4} << 20;

/* Files from kInPiecesFrom on are deflated in pieces of kPiece bytes on
 * several threads, as one deflate stream: each piece is deflated with the
 * 32 KB before it as its dictionary and ends byte-aligned (a sync flush),
 * the last one ends the stream, and the pieces are put one after another.
 * zlib at the zip program's level gives that stream about the size of a
 * single-threaded one. */
constexpr size_t kInPiecesFrom = kStrongerBelow;
constexpr size_t kPiece = size_t{1} << 20;
constexpr size_t kWindow = 32768;
constexpr unsigned kMostThreads = 16;
static_assert(kPiece >= kWindow, "a piece's dictionary lies inside the piece before it");

struct CompressorFree {
    void operator()(libdeflate_compressor *c) const { if (c) libdeflate_free_compressor(c); }
};

/* One file deflated in memory: what the libzip source below hands out. */
struct Deflated {
    Mapping data;              /* room for the deflated bytes */
    size_t size = 0;           /* deflated bytes */
    zip_uint64_t plain = 0;    /* the file's size */
    zip_uint32_t crc = 0;
    time_t mtime = 0;
    size_t pos = 0;            /* read position of the source */
    zip_error_t error;
    Deflated() { zip_error_init(&error); }
    Deflated(const Deflated &) = delete;
    Deflated &operator=(const Deflated &) = delete;
    ~Deflated() { zip_error_fini(&error); }
};

/* Deflates n bytes (at least kInPiecesFrom) in pieces on threads into
 * out->data and sets out->size; FALSE when it cannot (nothing else is
 * changed then). */
bool DeflateInPieces(const unsigned char *in, size_t n, Deflated *out)
{
    const unsigned threads = std::min(kMostThreads, std::thread::hardware_concurrency());
    if (threads < 2) return false;
    const size_t pieces = (n + kPiece - 1) / kPiece;
    const size_t room = compressBound(static_cast<uLong>(kPiece)) + 64;   /* a piece's output at most */
    Mapping work = Mapping::Anonymous(pieces * room);   /* pages are touched only where written */
    if (!work.p) return false;
    std::vector<size_t> sizes(pieces, 0);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};

    auto deflatePieces = [&] {
        z_stream z{};
        if (deflateInit2(&z, static_cast<int>(kDeflateLevel), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            failed = true;
            return;
        }
        for (size_t k = next++; k < pieces && !failed; k = next++) {
            const size_t at = k * kPiece, len = std::min(kPiece, n - at);
            const bool last = k + 1 == pieces;
            unsigned char *to = static_cast<unsigned char *>(work.p) + k * room;
            if (deflateReset(&z) != Z_OK ||
                (k > 0 && deflateSetDictionary(&z, in + at - kWindow, static_cast<uInt>(kWindow)) != Z_OK)) {
                failed = true;
                break;
            }
            z.next_in = const_cast<unsigned char *>(in + at);
            z.avail_in = static_cast<uInt>(len);
            z.next_out = to;
            z.avail_out = static_cast<uInt>(room);
            const int r = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
            if (r != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0 || z.avail_out == 0) {
                failed = true;   /* a piece that did not fit: the whole file goes the plain way */
                break;
            }
            sizes[k] = room - z.avail_out;
        }
        deflateEnd(&z);
    };
    std::vector<std::thread> helpers;
    try {
        for (unsigned t = 1; t < threads; t++) helpers.emplace_back(deflatePieces);
    } catch (const std::system_error &) {
        /* fewer helpers: the pieces are shared among those there are */
    }
    deflatePieces();
    for (std::thread &t : helpers) t.join();
    if (failed) return false;

    /* the pieces moved together at the start of the work area, which
     * becomes the data (no piece moves up, so they can go in order) */
    auto *base = static_cast<unsigned char *>(work.p);
    size_t at = 0;
    for (size_t k = 0; k < pieces; k++) {
        std::memmove(base + at, base + k * room, sizes[k]);
        at += sizes[k];
    }
    out->data = std::move(work);
    out->size = at;
    return true;
}

/* Deflates the regular file at path (at least kDeflateHere bytes);
 * nullptr when it cannot (then libzip deflates it). */
std::unique_ptr<Deflated> DeflateFile(const std::string &path)
{
    Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (fd.fd < 0 || fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kDeflateHere)
        return nullptr;
    const size_t n = static_cast<size_t>(st.st_size);
    Mapping in(mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd.fd, 0), n);
    if (!in.p) return nullptr;
    (void)madvise(in.p, n, MADV_SEQUENTIAL);

    auto out = std::make_unique<Deflated>();
    if (n < kInPiecesFrom || !DeflateInPieces(static_cast<const unsigned char *>(in.p), n, out.get())) {
        std::unique_ptr<libdeflate_compressor, CompressorFree> c(
            libdeflate_alloc_compressor(n < kStrongerBelow ? kLibdeflateSmallLevel : kLibdeflateLevel));
        if (!c) return nullptr;
        out->data = Mapping::Anonymous(libdeflate_deflate_compress_bound(c.get(), n));
        if (!out->data.p) return nullptr;
        out->size = libdeflate_deflate_compress(c.get(), in.p, n, out->data.p, out->data.n);
        if (out->size == 0) return nullptr;
    }
    out->plain = n;
    out->crc = static_cast<zip_uint32_t>(libdeflate_crc32(0, in.p, n));
    out->mtime = st.st_mtime;
    return out;
}

/* libzip source of a Deflated: its stat names the data deflated, with the
 * file's size and checksum, so that libzip writes it without compressing
 * it again. */
zip_int64_t DeflatedSource(void *user, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto *d = static_cast<Deflated *>(user);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        d->pos = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        size_t take = std::min(static_cast<size_t>(len), d->size - d->pos);
        std::memcpy(data, static_cast<const char *>(d->data.p) + d->pos, take);
        d->pos += take;
        return static_cast<zip_int64_t>(take);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = static_cast<zip_stat_t *>(data);
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                    ZIP_STAT_MTIME | ZIP_STAT_ENCRYPTION_METHOD;
        st->size = d->plain;
        st->comp_size = d->size;
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->crc = d->crc;
        st->mtime = d->mtime;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&d->error, data, len);
    case ZIP_SOURCE_FREE:
        delete d;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&d->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

LONG DeletePath(const std::string &path, bool recursive)
{
    try {
        if (path.empty() || path == "/") return RETURN_FAIL;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? RETURN_WARN : kFailed;
        if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0 ? RETURN_OK : kFailed;
        bool ok = true;
        if (recursive) {
            Fd d(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            ok = d.fd >= 0 && RemoveContents(d.fd);
        }
        if (rmdir(path.c_str()) != 0) ok = false;
        return ok ? RETURN_OK : kFailed;
    } catch (...) {
        return RETURN_FAIL;
    }
}

LONG UnpackArchive(const std::string &archive, const std::string &destDir)
{
    try {
        int err = 0;
        ZipPtr za(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
        if (!za) return kFailed;
        std::vector<Entry> entries;
        if (!CheckEntries(za.get(), entries)) return kFailed;
        if (zip_get_num_entries(za.get(), 0) <= 0) return kFailed;   /* an empty file or archive */

        /* entries that declare more than the limit in all are refused before
         * anything is inflated; one that inflates to more than it declares
         * is stopped when it does (ExtractFile) */
        const uint64_t limit = settings().unpackLimit;
        uint64_t declared = 0;
        for (const Entry &e : entries)
            if (!e.dir) {
                if (e.size > limit - declared) return kFailed;
                declared += e.size;
            }

        bool createdDest = false;
        if (!MakeDirs(destDir, createdDest)) return kFailed;
        Fd dest(open(destDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dest.fd < 0) return kFailed;

        Written w;
        uint64_t total = 0;
        bool ok = true;
        for (const Entry &e : entries) {
            if (e.dir) {
                Fd d(OpenDirPath(dest.fd, e.parts, e.parts.size(), w));
                ok = d.fd >= 0;
            } else {
                ok = ExtractFile(za.get(), e, dest.fd, w, total, limit);
            }
            if (!ok) break;
        }
        if (ok) return RETURN_OK;
        w.Undo(dest.fd);
        if (createdDest) rmdir(destDir.c_str());
        return kFailed;
    } catch (...) {
        return RETURN_FAIL;
    }
}

LONG PackArchive(const std::string &archive, const std::string &baseDir,
                 const std::vector<std::string> &items)
{
    try {
        PackWalk walk;
        walk.base = baseDir;
        struct stat ast;
        if (stat(archive.c_str(), &ast) == 0) {
            walk.skip = true;
            walk.skipDev = ast.st_dev;
            walk.skipIno = ast.st_ino;
        }
        for (const std::string &item : items) {
            if (item == "#?" || item == "*") {
                Fd d(open(baseDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                std::vector<std::string> names;
                if (d.fd < 0 || !ListDir(d.fd, names)) return kFailed;
                for (const std::string &n : names)
                    if (!walk.Add(n)) return kFailed;
            } else {
                std::string rel = item;
                while (rel.size() > 1 && rel.back() == '/') rel.pop_back();
                if (rel.empty() || rel[0] == '/') return kFailed;
                if (!walk.Add(rel)) return kFailed;
            }
        }
        if (walk.items.empty()) return kFailed;   /* nothing to do */
        /* a mimetype member goes first, stored, as OpenDocument readers expect */
        std::stable_partition(walk.items.begin(), walk.items.end(),
                              [](const PackItem &i) { return !i.dir && i.rel == "mimetype"; });

        int err = 0;
        ZipPtr za(zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
        if (!za) return kFailed;
        for (const PackItem &i : walk.items) {
            zip_int64_t idx;
            mode_t type;
            if (i.dir) {
                idx = zip_dir_add(za.get(), i.rel.c_str(), ZIP_FL_ENC_GUESS);
                type = S_IFDIR;
            } else {
                std::string full = baseDir + "/" + i.rel;
                zip_source_t *src = nullptr;
                if (i.rel != "mimetype") {
                    if (std::unique_ptr<Deflated> d = DeflateFile(full)) {
                        src = zip_source_function(za.get(), DeflatedSource, d.get());
                        if (src) d.release();   /* the source owns it now */
                    }
                }
                if (!src) src = zip_source_file(za.get(), full.c_str(), 0, -1);
                if (!src) return kFailed;
                idx = zip_file_add(za.get(), i.rel.c_str(), src, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
                if (idx < 0) { zip_source_free(src); return kFailed; }
                /* deflate at the zip program's default level; libzip's own
                 * default is the best (and about three times slower) one */
                zip_int32_t method = i.rel == "mimetype" ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
                zip_uint32_t level = method == ZIP_CM_DEFLATE ? kDeflateLevel : 0;
                if (zip_set_file_compression(za.get(), static_cast<zip_uint64_t>(idx), method, level) != 0)
                    return kFailed;
                type = S_IFREG;
            }
            if (idx < 0) return kFailed;
            zip_uint32_t attr = static_cast<zip_uint32_t>(type | i.mode) << 16;
            if (zip_file_set_external_attributes(za.get(), static_cast<zip_uint64_t>(idx), 0,
                                                 ZIP_OPSYS_UNIX, attr) != 0)
                return kFailed;
        }
        if (zip_close(za.get()) != 0) return kFailed;   /* za is discarded by its guard */
        za.release();
        /* libzip writes the archive itself: its bytes are taken from the
         * disk's space afterwards, and an archive that does not fit is
         * removed, as a failed write would have left none */
        struct stat written;
        if (stat(archive.c_str(), &written) != 0) return kFailed;
        size_t size = static_cast<size_t>(written.st_size);
        if (ClaimDiskSpace(size) < size) {
            unlink(archive.c_str());
            return kFailed;
        }
        return RETURN_OK;
    } catch (...) {
        return RETURN_FAIL;
    }
}

} // namespace platform::detail
