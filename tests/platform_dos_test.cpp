/* platform_dos_test.cpp -- tests of the dos interface of the platform
 * layer on real files in the private temporary directory: buffered reads
 * and seeks across buffer boundaries, FGets limits, the Open/Read/Write
 * position contract, directories, locks and the current directory, the
 * mapping of T: and relative paths, DevNameFromFH, number parsing, and a
 * disk that fills up. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

DOSIFace *D() { return platform::DOS(); }

std::string WriteTemp(const std::string &name, const std::string &data)
{
    std::string path = platform::ResolvePath(("T:" + name).c_str());
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

std::string ReadPosix(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Pattern(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('!' + (i * 7) % 90);
    return s;
}

/* Restores the layer's current directory when a test ends. */
struct CurrentDirGuard {
    std::string saved = platform::CurrentDir();
    ~CurrentDirGuard() { platform::SetCurrentDirPath(saved); }
};

TEST(PlatformDos, BufferedReadsAndSeeksAcrossBufferBoundaries)
{
    const std::string data = Pattern(100);
    WriteTemp("seek.txt", data);
    for (LONG bufsize : {1, 7, 64, 4096}) {
        SCOPED_TRACE(bufsize);
        int handles = platform::OpenHandles();
        BPTR fh = D()->FOpen("T:seek.txt", MODE_OLDFILE, bufsize);
        ASSERT_NE(fh, 0);
        EXPECT_EQ(platform::OpenHandles(), handles + 1);

        for (size_t i = 0; i < 30; ++i) {
            ASSERT_EQ(D()->GetFilePosition(fh), static_cast<int64>(i));
            ASSERT_EQ(D()->FGetC(fh), static_cast<unsigned char>(data[i]));
        }
        /* look-ahead pattern: read a few bytes, step back, read again, at
         * every position, so that each step back crosses a buffer start at
         * some point */
        for (int64 p = 30; p < 95; ++p) {
            ASSERT_EQ(D()->ChangeFilePosition(fh, p, OFFSET_BEGINNING), DOSTRUE);
            for (int k = 0; k < 5; ++k)
                ASSERT_EQ(D()->FGetC(fh), static_cast<unsigned char>(data[p + k])) << p;
            ASSERT_EQ(D()->GetFilePosition(fh), p + 5);
        }
        /* far back, before the buffer's start */
        ASSERT_EQ(D()->ChangeFilePosition(fh, 3, OFFSET_BEGINNING), DOSTRUE);
        EXPECT_EQ(D()->FGetC(fh), static_cast<unsigned char>(data[3]));
        ASSERT_EQ(D()->ChangeFilePosition(fh, 10, OFFSET_CURRENT), DOSTRUE);
        EXPECT_EQ(D()->GetFilePosition(fh), 14);
        EXPECT_EQ(D()->FGetC(fh), static_cast<unsigned char>(data[14]));

        /* block reads mixed with single bytes */
        char block[20];
        EXPECT_EQ(D()->FRead(fh, block, 4, 5), 5u);
        EXPECT_EQ(std::string(block, 20), data.substr(15, 20));
        EXPECT_EQ(D()->FGetC(fh), static_cast<unsigned char>(data[35]));

        /* the end: -1 from FGetC, partial blocks are not counted */
        ASSERT_EQ(D()->ChangeFilePosition(fh, -2, OFFSET_END), DOSTRUE);
        EXPECT_EQ(D()->GetFilePosition(fh), 98);
        EXPECT_EQ(D()->FRead(fh, block, 4, 1), 0u);
        EXPECT_EQ(D()->FGetC(fh), -1);
        EXPECT_EQ(D()->FGetC(fh), -1);
        EXPECT_EQ(D()->ChangeFilePosition(fh, 101, OFFSET_BEGINNING), DOSFALSE);
        EXPECT_EQ(D()->ChangeFilePosition(fh, -1, OFFSET_BEGINNING), DOSFALSE);
        EXPECT_EQ(D()->GetFilePosition(fh), 100);

        EXPECT_EQ(D()->FClose(fh), DOSTRUE);
        EXPECT_EQ(platform::OpenHandles(), handles);
    }
}

TEST(PlatformDos, SeekBackInsideTheBufferDoesNotReadTheFileAgain)
{
    const std::string path = WriteTemp("cached.txt", Pattern(64));
    BPTR fh = D()->FOpen("T:cached.txt", MODE_OLDFILE, 64);
    ASSERT_NE(fh, 0);
    for (int i = 0; i < 10; ++i) D()->FGetC(fh);
    /* change the file behind the handle: a re-read would show it */
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "XXXXXXXX", 8, 0), 8);
    close(fd);
    ASSERT_EQ(D()->ChangeFilePosition(fh, 2, OFFSET_BEGINNING), DOSTRUE);
    EXPECT_EQ(D()->FGetC(fh), static_cast<unsigned char>(Pattern(64)[2]));
    D()->FClose(fh);
}

TEST(PlatformDos, FGetsStopsAfterNewlineOrLimit)
{
    WriteTemp("lines.txt", "abc\nlonger line\n\nlast");
    BPTR fh = D()->FOpen("T:lines.txt", MODE_OLDFILE, 7);
    ASSERT_NE(fh, 0);
    const char *expected[] = {"abc\n", "long", "er l", "ine\n", "\n", "last"};
    char buf[5];
    for (const char *e : expected) ASSERT_STREQ(D()->FGets(fh, buf, sizeof buf), e);
    EXPECT_EQ(D()->FGets(fh, buf, sizeof buf), nullptr);
    D()->FClose(fh);
}

TEST(PlatformDos, OpenReadWriteKeepOnePosition)
{
    int handles = platform::OpenHandles();
    BPTR fh = D()->Open("T:rw.bin", MODE_NEWFILE);
    ASSERT_NE(fh, 0);
    EXPECT_EQ(D()->Write(fh, "0123456789", 10), 10);
    EXPECT_EQ(D()->GetFilePosition(fh), 10);
    /* buffered and unbuffered writes on one handle keep their order */
    EXPECT_EQ(D()->FPuts(fh, "abc"), 0);
    EXPECT_EQ(D()->FPutC(fh, 'd'), 'd');
    EXPECT_EQ(D()->FPrintf(fh, "<%d>", 42), 4);
    EXPECT_EQ(D()->GetFilePosition(fh), 18);
    EXPECT_EQ(D()->Write(fh, "Z", 1), 1);
    EXPECT_EQ(D()->GetFilePosition(fh), 19);

    ASSERT_EQ(D()->ChangeFilePosition(fh, 8, OFFSET_BEGINNING), DOSTRUE);
    EXPECT_EQ(D()->FGetC(fh), '8');
    char buf[32] = {};
    EXPECT_EQ(D()->Read(fh, buf, sizeof buf), 10);   /* continues after the '8' */
    EXPECT_STREQ(buf, "9abcd<42>Z");
    EXPECT_EQ(D()->Read(fh, buf, sizeof buf), 0);
    EXPECT_EQ(D()->Close(fh), DOSTRUE);
    EXPECT_EQ(platform::OpenHandles(), handles);
    EXPECT_EQ(ReadPosix(platform::ResolvePath("T:rw.bin")), "0123456789abcd<42>Z");

    /* MODE_NEWFILE truncates; MODE_OLDFILE reads and does not write */
    fh = D()->Open("T:rw.bin", MODE_NEWFILE);
    ASSERT_NE(fh, 0);
    EXPECT_EQ(D()->Write(fh, "new", 3), 3);
    D()->Close(fh);
    fh = D()->Open("T:rw.bin", MODE_OLDFILE);
    ASSERT_NE(fh, 0);
    EXPECT_EQ(D()->Write(fh, "x", 1), -1);
    EXPECT_EQ(D()->FPuts(fh, "x"), -1);
    EXPECT_EQ(D()->Read(fh, buf, sizeof buf), 3);
    D()->Close(fh);

    EXPECT_EQ(D()->Open("T:no-such-file", MODE_OLDFILE), 0);
    EXPECT_EQ(D()->FOpen("T:no-such-file", MODE_OLDFILE, 512), 0);
    EXPECT_EQ(D()->Delete("T:rw.bin"), DOSTRUE);
    EXPECT_EQ(D()->Delete("T:rw.bin"), DOSFALSE);
}

TEST(PlatformDos, BufferedWritesReachTheFileAcrossBufferBoundaries)
{
    BPTR fh = D()->FOpen("T:bw.txt", MODE_NEWFILE, 7);
    ASSERT_NE(fh, 0);
    std::string expect;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(D()->FPuts(fh, "line "), 0);
        EXPECT_EQ(D()->FPutC(fh, 'a' + i), 'a' + i);
        expect += "line " + std::string(1, static_cast<char>('a' + i));
    }
    std::string big(50, 'B');   /* longer than the buffer */
    EXPECT_EQ(D()->FPuts(fh, big.c_str()), 0);
    expect += big;
    EXPECT_EQ(D()->GetFilePosition(fh), static_cast<int64>(expect.size()));
    EXPECT_EQ(D()->FClose(fh), DOSTRUE);
    EXPECT_EQ(ReadPosix(platform::ResolvePath("T:bw.txt")), expect);
}

/* A disk that fills up: a write that crosses the limit stores what fits and
 * fails with ERROR_DISK_FULL, buffered writes fail when their buffer goes
 * out (FClose then reports it), and every write after that fails too. */
TEST(PlatformDos, WritesFailAsOnAFullDiskOnceTheSpaceGivenIsUsed)
{
    constexpr LONG ERROR_DISK_FULL = 221;
    struct Unlimited {
        ~Unlimited() { platform::SetDiskSpace(-1); }
    } unlimited;

    platform::SetDiskSpace(10);
    BPTR fh = D()->Open("T:full.bin", MODE_NEWFILE);
    ASSERT_NE(fh, 0);
    EXPECT_EQ(D()->Write(fh, "0123456", 7), 7);
    EXPECT_EQ(platform::DiskSpaceLeft(), 3);
    EXPECT_EQ(D()->Write(fh, "789abc", 6), -1);
    EXPECT_EQ(D()->IoErr(), ERROR_DISK_FULL);
    EXPECT_EQ(platform::DiskSpaceLeft(), 0);
    EXPECT_EQ(D()->Write(fh, "d", 1), -1);
    D()->Close(fh);
    EXPECT_EQ(ReadPosix(platform::ResolvePath("T:full.bin")), "0123456789");

    platform::SetDiskSpace(5);
    fh = D()->FOpen("T:full.txt", MODE_NEWFILE, 512);
    ASSERT_NE(fh, 0);
    EXPECT_EQ(D()->FPuts(fh, "buffered text"), 0);   /* still in the buffer */
    EXPECT_EQ(D()->FClose(fh), DOSFALSE);
    EXPECT_EQ(ReadPosix(platform::ResolvePath("T:full.txt")), "buffe");

    platform::SetDiskSpace(-1);
    EXPECT_LT(platform::DiskSpaceLeft(), 0);
    fh = D()->Open("T:full.bin", MODE_NEWFILE);
    ASSERT_NE(fh, 0);
    EXPECT_EQ(D()->Write(fh, "no limit", 8), 8);
    EXPECT_EQ(D()->Close(fh), DOSTRUE);
}

/* The space given is a 64-bit count: a budget beyond 4 GiB is not cut to
 * the low 32 bits where size_t is 32 bits wide (2^40 would become 0 and
 * refuse every write), and what a write takes leaves the rest whole. */
TEST(PlatformDos, DiskSpaceBeyondThirtyTwoBitsIsCountedWhole)
{
    struct Unlimited {
        ~Unlimited() { platform::SetDiskSpace(-1); }
    } unlimited;
    for (int64_t space : {int64_t{1} << 40, (int64_t{1} << 32) + 3, (int64_t{1} << 32) - 1}) {
        platform::SetDiskSpace(space);
        BPTR fh = D()->Open("T:large-budget.bin", MODE_NEWFILE);
        ASSERT_NE(fh, 0);
        EXPECT_EQ(D()->Write(fh, "0123456", 7), 7) << space;
        EXPECT_EQ(D()->Close(fh), DOSTRUE);
        EXPECT_EQ(platform::DiskSpaceLeft(), space - 7) << space;
        EXPECT_EQ(ReadPosix(platform::ResolvePath("T:large-budget.bin")), "0123456");
    }
}

TEST(PlatformDos, DirectoriesLocksAndCurrentDirectory)
{
    CurrentDirGuard guard;
    int locks = platform::OpenLocks();
    BPTR dir = D()->CreateDir("T:dirtest");
    ASSERT_NE(dir, 0);
    EXPECT_EQ(D()->CreateDir("T:dirtest"), 0);   /* exists */
    WriteTemp("plainfile", "x");
    EXPECT_EQ(D()->CreateDir("T:plainfile"), 0);
    D()->UnLock(dir);
    EXPECT_EQ(platform::OpenLocks(), locks);

    EXPECT_EQ(D()->Lock("T:no-such-dir", SHARED_LOCK), 0);
    BPTR lock = D()->Lock("T:dirtest", SHARED_LOCK);
    ASSERT_NE(lock, 0);
    EXPECT_EQ(platform::OpenLocks(), locks + 1);

    const std::string start = platform::CurrentDir();
    BPTR prev = D()->SetCurrentDir(lock);
    EXPECT_EQ(prev, 0);
    EXPECT_EQ(platform::CurrentDir(), platform::TempDir() + "/dirtest");
    /* relative names now resolve inside the directory */
    BPTR fh = D()->Open("inner.txt", MODE_NEWFILE);
    ASSERT_NE(fh, 0);
    D()->Close(fh);
    struct stat st;
    EXPECT_EQ(stat((platform::TempDir() + "/dirtest/inner.txt").c_str(), &st), 0);
    EXPECT_EQ(platform::ResolvePath("sub/x.xml"), platform::TempDir() + "/dirtest/sub/x.xml");

    EXPECT_EQ(D()->SetCurrentDir(prev), lock);
    EXPECT_EQ(platform::CurrentDir(), start);
    D()->UnLock(lock);
    EXPECT_EQ(platform::OpenLocks(), locks);
}

TEST(PlatformDos, PathMapping)
{
    const std::string t = platform::TempDir();
    ASSERT_FALSE(t.empty());
    struct stat st;
    ASSERT_EQ(lstat(t.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    if (const char *root = std::getenv("ODS_TMPDIR"); root && *root && platform::settings().tempRoot.empty()) {
        char *r = realpath(root, nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(t.rfind(std::string(r) + "/", 0), 0u) << t;
        std::free(r);
    }

    const struct { const char *in; std::string out; } cases[] = {
        {"T:temp.zip", t + "/temp.zip"},
        {"t:temp.zip", t + "/temp.zip"},
        {"T:ODS/content.xml", t + "/ODS/content.xml"},
        {"T:", t},
        {"/abs/path.ods", "/abs/path.ods"},
        {"config/english.functions", platform::CurrentDir() + "/config/english.functions"},
    };
    for (const auto &c : cases) EXPECT_EQ(platform::ResolvePath(c.in), c.out) << c.in;
}

TEST(PlatformDos, DevNameFromFHGivesTheFullPathOrFails)
{
    WriteTemp("devname.txt", "x");
    BPTR fh = D()->Open("t:devname.txt", MODE_OLDFILE);
    ASSERT_NE(fh, 0);
    const std::string full = platform::TempDir() + "/devname.txt";
    std::vector<char> buf(full.size() + 1, 'Q');
    EXPECT_NE(D()->DevNameFromFH(fh, buf.data(), static_cast<LONG>(buf.size()), DN_FULLPATH), 0);
    EXPECT_EQ(std::string(buf.data()), full);
    EXPECT_EQ(D()->DevNameFromFH(fh, buf.data(), static_cast<LONG>(full.size()), DN_FULLPATH), 0);
    EXPECT_EQ(D()->DevNameFromFH(0, buf.data(), static_cast<LONG>(buf.size()), DN_FULLPATH), 0);
    D()->Close(fh);
}

TEST(PlatformDos, NumberParsingReturnsCharactersUsed)
{
    const struct { const char *in; LONG count; LONG value; } dec[] = {
        {"42", 2, 42},        {"  -17x", 5, -17}, {"\t+5", 3, 5},
        {"007.5", 3, 7},      {" 12 34", 3, 12},  {"abc", -1, 0},
        {"", -1, 0},          {"  -", -1, 0},     {"-2147483648", 11, INT32_MIN},
    };
    for (const auto &c : dec) {
        LONG v = 99;
        EXPECT_EQ(D()->StrToLong(c.in, &v), c.count) << c.in;
        EXPECT_EQ(v, c.value) << c.in;
    }
    const struct { const char *in; LONG count; ULONG value; } hex[] = {
        {"ff", 2, 0xFF},  {" 1A2b;", 5, 0x1A2B}, {"00FF00", 6, 0x00FF00},
        {"xyz", -1, 0},   {"", -1, 0},
    };
    for (const auto &c : hex) {
        ULONG v = 99;
        EXPECT_EQ(D()->HexToLong(c.in, &v), c.count) << c.in;
        EXPECT_EQ(v, c.value) << c.in;
    }
}

TEST(PlatformDos, UnknownCommandFails)
{
    const TagItem tags[] = {{SYS_Input, 0}, {SYS_Output, 0}, {TAG_DONE, 0}};
    EXPECT_EQ(D()->SystemTags("c:list T:", tags), RETURN_FAIL);
    EXPECT_EQ(D()->SystemTags("", tags), RETURN_FAIL);
}

/* A child process gets its own T:, which is removed with everything in it
 * when the child ends, without following a link out of it. */
TEST(PlatformDos, TempDirIsPrivateAndRemovedAtExit)
{
    if (const char *out = std::getenv("ODS_PLATFORM_TEMP_CHILD")) {
        /* the child: fill T: and report it */
        const std::string t = platform::TempDir();
        WriteTemp("file.txt", "data");
        mkdir((t + "/sub").c_str(), 0700);
        WriteTemp("sub/inner.txt", "data");
        EXPECT_EQ(symlink(out, (t + "/sub/link").c_str()), 0);
        std::ofstream(std::string(out) + "/child-tempdir") << t;
        return;
    }
    const std::string keep = platform::TempDir() + "/keep-outside";
    mkdir(keep.c_str(), 0700);
    std::ofstream(keep + "/precious.txt") << "keep";

    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("ODS_PLATFORM_TEMP_CHILD", keep.c_str(), 1);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        const char *filter = "--gtest_filter=PlatformDos.TempDirIsPrivateAndRemovedAtExit";
        if (std::string(ODS_TEST_EMULATOR).empty()) {
            execl(self, self, filter, nullptr);
        } else {
            /* a cross build's tests run under an emulator, and so must the
             * child: the system here cannot start the target's binary */
            const std::string run = std::string(ODS_TEST_EMULATOR) + " '" + self + "' " + filter;
            execl("/bin/sh", "sh", "-c", run.c_str(), nullptr);
        }
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string childTemp = ReadPosix(keep + "/child-tempdir");
    ASSERT_FALSE(childTemp.empty());
    EXPECT_NE(childTemp, platform::TempDir());
    struct stat st;
    EXPECT_NE(lstat(childTemp.c_str(), &st), 0);   /* removed */
    EXPECT_EQ(ReadPosix(keep + "/precious.txt"), "keep");
}

} // namespace
