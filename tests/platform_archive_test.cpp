/* platform_archive_test.cpp -- tests of the built-in commands c:zip,
 * c:unzip and delete of the platform layer: a pack/unpack round trip,
 * hostile archives (built here with libzip) that must be rejected with
 * nothing written, the unpack limit, an archive path full of shell
 * characters, a removal that must not follow links, and a disk that fills
 * up. */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "platform/platform.h"

namespace {

DOSIFace *D() { return platform::DOS(); }

// Gives the real path behind a T: name. The commands under test take the T: form, while the POSIX
// and libzip calls in these tests need the real one.
std::string T(const std::string &rel) { return platform::ResolvePath(("T:" + rel).c_str()); }

// Uses lstat, so a symbolic link counts as present even when its target is missing. With stat, a
// dangling link left behind would look like nothing at all.
bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A file that cannot be opened yields an empty string, just like an empty file. Comparing the
// result with non-empty text therefore also proves that the file exists.
std::string ReadPosix(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so the next statement can already read the data.
void WritePosix(const std::string &path, const std::string &data)
{
    std::ofstream(path, std::ios::binary) << data;
}

/* Every file and directory below root: relative name -> content ("/" for
 * a directory). */
void Snapshot(const std::string &root, const std::string &rel, std::map<std::string, std::string> &out)
{
    std::string dir = rel.empty() ? root : root + "/" + rel;
    std::vector<std::string> names;
    // A root that is missing leaves the map empty, exactly as an empty directory does. Tests that
    // expect nothing to be left over accept both.
    if (auto *d = opendir(dir.c_str())) {
        while (auto *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        // All names are collected and the directory closed before the recursion below, so one
        // directory handle is open at a time however deep the tree is.
        closedir(d);
    }
    for (const auto &n : names) {
        std::string r = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        // lstat keeps the walk inside root: a link to a directory is not S_ISDIR here, so it is
        // never descended into.
        lstat((root + "/" + r).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            out[r] = "/";
            Snapshot(root, r, out);
        } else {
            out[r] = ReadPosix(root + "/" + r);
        }
    }
}

LONG Unzip(const std::string &archive, const std::string &dest)
{
    // The archive name appears in the command text, but SYS_Argument is what hands over the path.
    // The destination has no tag and travels only in the text, unquoted, so callers pass names
    // without spaces.
    std::string cmd = "c:unzip \"" + archive + "\" -d " + dest;
    const TagItem tags[] = {{SYS_Input, 0}, {SYS_Output, 0}, {SYS_Error, 0},
                            {SYS_Argument, reinterpret_cast<uintptr_t>(archive.c_str())},
                            {TAG_DONE, 0}};
    return D()->SystemTags(cmd.c_str(), tags);
}

// One entry for BuildZip. For a symbolic link the data is the link's target path, because that is
// how a zip archive stores one.
struct Member {
    std::string name;
    std::string data;
    bool symlink = false;   /* marked as a unix symbolic link to `data` */
};

/* Writes an archive of the members with libzip, as a hostile archive may
 * hold them (any name, any attributes). */
void BuildZip(const std::string &path, const std::vector<Member> &members)
{
    // A failed ASSERT returns from this function only, which is why it has to be void; the calling
    // test carries on after it.
    int err = 0;
    zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const Member &m : members) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it no earlier than
        // zip_close, so members must stay alive and unchanged until then.
        zip_source_t *src = zip_source_buffer(za, m.data.data(), m.data.size(), 0);
        ASSERT_NE(src, nullptr);
        zip_int64_t idx = zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(idx, 0) << m.name << ": " << zip_strerror(za);
        if (m.symlink) {
            // Unix archives keep the file mode in the upper 16 bits of the external attributes:
            // S_IFLNK | 0777 is 0xA1FF, stored as 0xA1FF0000.
            ASSERT_EQ(zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16),
                      0);
        }
    }
    // The archive is written here; until this call the entries are only queued.
    ASSERT_EQ(zip_close(za), 0);
}

// Takes the limit when it is constructed, so it has to be declared before the test changes the
// setting. The destructor puts it back even when an ASSERT leaves the test early.
struct LimitGuard {
    uint64_t saved = platform::settings().unpackLimit;
    ~LimitGuard() { platform::settings().unpackLimit = saved; }
};

struct CurrentDirGuard {
    std::string saved = platform::CurrentDir();
    ~CurrentDirGuard() { platform::SetCurrentDirPath(saved); }
};

TEST(PlatformArchive, PackAndUnpackRoundTrip)
{
    const std::string src = T("rt-src");
    ASSERT_EQ(mkdir(src.c_str(), 0700), 0);
    mkdir((src + "/META-INF").c_str(), 0700);
    mkdir((src + "/sub").c_str(), 0700);
    mkdir((src + "/sub/deeper").c_str(), 0700);
    mkdir((src + "/emptydir").c_str(), 0700);
    WritePosix(src + "/content.xml", "<office:document-content/>");
    WritePosix(src + "/META-INF/manifest.xml", "<manifest:manifest/>");
    std::string bin;
    // The unsigned product wraps at 32 bits and the cast keeps the low byte of the shifted value:
    // i = 0 gives 0x00, i = 1 gives 0xBB. The result holds zero and high bytes, which text
    // handling would damage.
    for (int i = 0; i < 200000; ++i) bin += static_cast<char>((i * 2654435761u) >> 13);
    WritePosix(src + "/sub/deeper/data.bin", bin);
    WritePosix(src + "/sub/empty.txt", "");
    /* a large text, deflated by the pack itself like a big content.xml */
    std::string big;
    // Stops at the first cell that brings the text to 5 MiB (5242880 bytes) or more.
    for (int i = 0; big.size() < (size_t{5} << 20); ++i)
        big += "<table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(i) +
               "\"><text:p>" + std::to_string(i) + "</text:p></table:table-cell>";
    WritePosix(src + "/sub/big.xml", big);

    {
        CurrentDirGuard guard;
        BPTR lock = D()->Lock("T:rt-src", SHARED_LOCK);
        ASSERT_NE(lock, 0);
        // The pattern #? is matched in the current directory, so the entries get names relative to
        // rt-src instead of full paths.
        BPTR prev = D()->SetCurrentDir(lock);
        const TagItem tags[] = {{SYS_Input, 0}, {SYS_Output, 0}, {SYS_Error, 0}, {TAG_DONE, 0}};
        EXPECT_EQ(D()->SystemTags("c:zip -r t:rt.zip #?", tags), 0);
        // The old directory comes back before the lock is released, because until then the lock
        // stands for the current directory.
        D()->SetCurrentDir(prev);
        D()->UnLock(lock);
    }

    /* what the archive holds: relative names, directories, deflated files */
    int err = 0;
    zip_t *za = zip_open(T("rt.zip").c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(za, nullptr);
    std::map<std::string, int> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st), 0);
        // Keyed by name, since the order of the entries is not part of what is checked.
        names[st.name] = st.comp_method;
    }
    zip_close(za);
    // Directories carry a trailing slash and are stored. Every file is deflated, even the empty
    // one.
    const std::map<std::string, int> expected = {
        {"META-INF/", ZIP_CM_STORE},           {"META-INF/manifest.xml", ZIP_CM_DEFLATE},
        {"content.xml", ZIP_CM_DEFLATE},       {"emptydir/", ZIP_CM_STORE},
        {"sub/", ZIP_CM_STORE},                {"sub/deeper/", ZIP_CM_STORE},
        {"sub/deeper/data.bin", ZIP_CM_DEFLATE}, {"sub/empty.txt", ZIP_CM_DEFLATE},
        {"sub/big.xml", ZIP_CM_DEFLATE},
    };
    EXPECT_EQ(names, expected);
    /* another implementation agrees with the sizes and checksums stored */
    EXPECT_EQ(std::system(("unzip -tqq '" + T("rt.zip") + "'").c_str()), 0);

    EXPECT_EQ(Unzip(T("rt.zip"), "T:rt-out"), 0);
    std::map<std::string, std::string> a, b;
    Snapshot(src, "", a);
    Snapshot(T("rt-out"), "", b);
    // Five files and four directories. The count also rules out that two empty snapshots pass as
    // equal.
    EXPECT_EQ(a.size(), 9u);
    EXPECT_TRUE(a == b);
}

TEST(PlatformArchive, HostileArchivesAreRejectedWithNothingWritten)
{
    // A sibling of the unpack folders: from T:hostile0 the name ../hostile-outside/evil leads
    // exactly here, and from T:hostile1 so does sub/../../hostile-outside/evil.
    const std::string outside = T("hostile-outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    const Member ok{"ok.txt", "fine"};
    // Each case begins with a harmless entry, so an unpacker that writes entries until it meets
    // the bad one would leave ok.txt behind.
    const struct {
        const char *what;
        std::vector<Member> members;
    } cases[] = {
        {"parent", {ok, {"../hostile-outside/evil", "x"}}},
        {"nested parent", {ok, {"sub/../../hostile-outside/evil", "x"}}},
        {"absolute", {ok, {outside + "/evil", "x"}}},
        {"backslash", {ok, {"..\\hostile-outside\\evil", "x"}}},
        {"symlink", {ok, {"link", outside, true}}},
        {"through a symlink", {ok, {"link", outside, true}, {"link/evil", "x"}}},
    };
    // Every case gets its own archive and destination, so nothing left by one can be taken for the
    // result of another.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "hostile" + std::to_string(n++);
        BuildZip(T(name + ".zip"), c.members);
        EXPECT_NE(Unzip(T(name + ".zip"), "T:" + name), 0);
        EXPECT_FALSE(Exists(T(name) + "/ok.txt"));
        EXPECT_FALSE(Exists(T(name) + "/link"));
        EXPECT_FALSE(Exists(outside + "/evil"));
    }
}

TEST(PlatformArchive, DamagedArchivesFail)
{
    std::string big;
    // The largest product, 49999 * 7919, is below 2^31, so the multiplication stays within int.
    for (int i = 0; i < 50000; ++i) big += static_cast<char>((i * 7919) >> 5);
    BuildZip(T("good.zip"), {{"a.txt", "first"}, {"b.bin", big}});
    const std::string whole = ReadPosix(T("good.zip"));
    /* the last entry (b.bin) declares another size, in its local and its
     * central header alike, so that only its data tells */
    auto resized = [&whole](long delta) {
        std::string z = whole;
        // Zip fields are little-endian: 50000 (0xC350) is stored as 50 C3 00 00, and resized(-1)
        // turns it into 4F C3 00 00.
        auto put32 = [&z](size_t at, uint32_t v) {
            for (int k = 0; k < 4; k++)
                z[at + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
        };
        // rfind gives the headers of b.bin because it was added last. The uncompressed size is at
        // offset 22 of a local header and at offset 24 of a central one.
        const size_t local = z.rfind(std::string("PK\x03\x04", 4));
        const size_t central = z.rfind(std::string("PK\x01\x02", 4));
        put32(local + 22, static_cast<uint32_t>(50000 + delta));
        put32(central + 24, static_cast<uint32_t>(50000 + delta));
        return z;
    };
    std::string flipped = whole;
    // XOR with a non-zero mask changes the byte whatever its value was.
    flipped[whole.size() / 2] = static_cast<char>(flipped[whole.size() / 2] ^ 0x5A);
    // Dropping the last 10 bytes leaves the 22-byte end record incomplete. For resized the
    // argument is the change in the declared size, so -1 declares 49999 bytes while the data still
    // inflates to 50000.
    const struct { const char *what; std::string bytes; } cases[] = {
        {"cut in the middle", whole.substr(0, whole.size() / 2)},
        {"cut before the end record", whole.substr(0, whole.size() - 10)},
        {"not an archive", "PK\x03\x04 this is not really a zip file"},
        {"empty", ""},
        {"a byte of the packed data changed", flipped},
        {"the data inflates to more than the entry declares", resized(-1)},
        {"the data inflates to less than the entry declares", resized(+1)},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "damaged" + std::to_string(n++);
        WritePosix(T(name + ".zip"), c.bytes);
        EXPECT_NE(Unzip(T(name + ".zip"), "T:" + name), 0);
        std::map<std::string, std::string> left;
        Snapshot(T(name), "", left);
        EXPECT_TRUE(left.empty());
    }
    EXPECT_NE(Unzip(T("no-such.zip"), "T:damaged-missing"), 0);
}

TEST(PlatformArchive, UnpackStopsAtTheLimitAndRemovesWhatItWrote)
{
    LimitGuard guard;
    BuildZip(T("bomb.zip"), {{"first.txt", std::string(100, 'a')},
                             {"dir/second.txt", std::string(100, 'b')},
                             {"dir/big.bin", std::string(100000, '\0')}});
    // The first two entries need 200 bytes and fit; dir/big.bin alone goes beyond the limit. Its
    // zeros pack very small, so the size of the archive would not give it away.
    platform::settings().unpackLimit = 1000;
    EXPECT_NE(Unzip(T("bomb.zip"), "T:bomb-out"), 0);
    std::map<std::string, std::string> left;
    Snapshot(T("bomb-out"), "", left);
    EXPECT_TRUE(left.empty());

    platform::settings().unpackLimit = 100200;   /* exactly what the entries hold */
    EXPECT_EQ(Unzip(T("bomb.zip"), "T:bomb-fits"), 0);
    EXPECT_EQ(ReadPosix(T("bomb-fits/dir/big.bin")).size(), 100000u);
}

/* A disk that fills up during an unpack or a pack: the command fails and
 * leaves nothing of what it wrote, and the same command succeeds when the
 * space is just enough. */
TEST(PlatformArchive, CommandsOnAFullDiskFailAndLeaveNothing)
{
    struct Unlimited {
        ~Unlimited() { platform::SetDiskSpace(-1); }
    } unlimited;
    BuildZip(T("full.zip"), {{"first.txt", std::string(300, 'a')},
                             {"dir/second.txt", std::string(300, 'b')}});
    // No space at all, one byte short of the first file, room for just the first file, and one
    // byte short of both.
    for (int64_t space : {0, 299, 300, 599}) {
        SCOPED_TRACE(space);
        platform::SetDiskSpace(space);
        EXPECT_NE(Unzip(T("full.zip"), "T:full-out"), 0);
        // The destination folder itself must be gone, which is stricter than an empty snapshot.
        // The next round and the final success use the same name again.
        EXPECT_FALSE(Exists(T("full-out")));
    }
    platform::SetDiskSpace(600);
    EXPECT_EQ(Unzip(T("full.zip"), "T:full-out"), 0);
    // Only file contents are charged: 300 + 300 bytes use up all 600, and the directories cost
    // nothing.
    EXPECT_EQ(platform::DiskSpaceLeft(), 0);

    platform::SetDiskSpace(-1);
    CurrentDirGuard guard;
    BPTR lock = D()->Lock("T:full-out", SHARED_LOCK);
    ASSERT_NE(lock, 0);
    BPTR prev = D()->SetCurrentDir(lock);
    const TagItem tags[] = {{SYS_Input, 0}, {SYS_Output, 0}, {SYS_Error, 0}, {TAG_DONE, 0}};
    // A first pack without a limit finds out how large the archive gets. It is written to T:,
    // outside the folder being packed, so it cannot become one of its own entries.
    ASSERT_EQ(D()->SystemTags("c:zip -r t:full-packed.zip #?", tags), 0);
    const int64_t size = static_cast<int64_t>(ReadPosix(T("full-packed.zip")).size());
    platform::SetDiskSpace(size - 1);
    EXPECT_NE(D()->SystemTags("c:zip -r t:full-packed.zip #?", tags), 0);
    // An archive of this name existed from the first pack, so the failed command must leave
    // neither a partial file nor the earlier one.
    EXPECT_FALSE(Exists(T("full-packed.zip")));
    platform::SetDiskSpace(size);
    EXPECT_EQ(D()->SystemTags("c:zip -r t:full-packed.zip #?", tags), 0);
    D()->SetCurrentDir(prev);
    D()->UnLock(lock);
    EXPECT_EQ(static_cast<int64_t>(ReadPosix(T("full-packed.zip")).size()), size);
}

TEST(PlatformArchive, ArchivePathComesOnlyFromTheArgumentTag)
{
    const std::string dir = T("we ird $HOME; dir");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    /* a name that would run commands or move the destination if the
     * command text were parsed by a shell or read back for the path */
    const std::string archive = dir + "/a\"b $(touch x); `id` -d T:hijack.zip";
    BuildZip(archive, {{"content.xml", "<x/>"}});
    // The name contains a -d of its own, so the command text holds two; the destination has to be
    // the one after the quoted name.
    EXPECT_EQ(Unzip(archive, "T:quoted-out"), 0);
    EXPECT_EQ(ReadPosix(T("quoted-out/content.xml")), "<x/>");
    EXPECT_FALSE(Exists(T("hijack")));

    /* without the tag there is no archive to unpack */
    const TagItem none[] = {{SYS_Input, 0}, {TAG_DONE, 0}};
    std::string cmd = "c:unzip \"" + archive + "\" -d T:untagged";
    EXPECT_NE(D()->SystemTags(cmd.c_str(), none), 0);
    EXPECT_FALSE(Exists(T("untagged")));
}

TEST(PlatformArchive, DeleteRemovesTheTreeButNeverFollowsLinks)
{
    const std::string keep = T("del-keep");
    ASSERT_EQ(mkdir(keep.c_str(), 0700), 0);
    WritePosix(keep + "/precious.txt", "keep");
    const std::string tree = T("del-tree");
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    mkdir((tree + "/sub").c_str(), 0700);
    WritePosix(tree + "/sub/file.txt", "x");
    // One link to a directory below the top level and one to a file at the top, both leading out
    // of the tree. Following either could cost precious.txt.
    ASSERT_EQ(symlink(keep.c_str(), (tree + "/sub/dirlink").c_str()), 0);
    ASSERT_EQ(symlink((keep + "/precious.txt").c_str(), (tree + "/filelink").c_str()), 0);

    const TagItem tags[] = {{SYS_Input, 0}, {SYS_Output, 0}, {SYS_Error, 0}, {TAG_DONE, 0}};
    EXPECT_EQ(D()->SystemTags("delete T:del-tree all force", tags), 0);
    EXPECT_FALSE(Exists(tree));
    EXPECT_EQ(ReadPosix(keep + "/precious.txt"), "keep");

    /* a link as the target itself: the link goes, its target stays */
    ASSERT_EQ(symlink(keep.c_str(), T("del-link").c_str()), 0);
    EXPECT_EQ(D()->SystemTags("delete T:del-link all force", tags), 0);
    EXPECT_FALSE(Exists(T("del-link")));
    EXPECT_EQ(ReadPosix(keep + "/precious.txt"), "keep");

    EXPECT_NE(D()->SystemTags("delete T:del-tree all force", tags), 0);   /* nothing there */
}

} // namespace
