/* working_tree_test.cpp -- the working tree T:ODS: unpacking the host's
 * file, the manifest of a save, packing into the host's file, and the
 * removal of the tree on every failure. */
#include <sys/stat.h>
#include <zip.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/ods.h"
#include "test_support.h"

namespace {

// The module names the tree T:ODS, while the tests look at the same directory through the host's
// file system under this path.
std::string Tree() { return ts::TempPath("ODS"); }

/* Makes a real ODS-like archive with the given members. */
void MakeZip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &members)
{
    int err = 0;
    zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (auto &m : members) {
        // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees
        // it. The strings in members must therefore live until zip_close, which is where the data
        // is read and the archive written.
        zip_source_t *src = zip_source_buffer(z, m.second.data(), m.second.size(), 0);
        ASSERT_GE(zip_file_add(z, m.first.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

// Gives the names of the file members as a set, so the order in the archive plays no part. An
// archive that cannot be opened gives an empty set, which makes a caller's comparison fail instead
// of ending the run.
std::set<std::string> ZipFiles(const std::string &path)
{
    std::set<std::string> out;
    zip_t *z = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
    if (z == nullptr)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); i++) {
        std::string name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        // Names ending in '/' are directory entries. Skipping them keeps the result the same
        // whether or not the packer stores an entry for META-INF itself.
        if (!name.empty() && name.back() != '/')
            out.insert(name);
    }
    zip_close(z);
    return out;
}

/* Counting and failing wrappers around the platform's own calls. */
int writeCalls = 0;
std::vector<LONG> writeSizes;
// Selects the handle whose write lengths go into writeSizes. A test sets it after opening its
// file, so that writes to the manifest or other files are counted in writeCalls but leave no
// length behind.
BPTR watchedHandle = 0;
bool failWrites = false;
bool failReads = false;
bool failCreateDir = false;

// Counts the call and notes its length before the failure switch is looked at, so attempts that
// fail are seen too. The real write goes through platform::DOS(), not the patched table, and so
// cannot come back here.
LONG CountingWrite(BPTR fh, CONST_APTR buf, LONG len)
{
    writeCalls++;
    if (fh == watchedHandle)
        writeSizes.push_back(len);
    if (failWrites)
        return -1;
    return platform::DOS()->Write(fh, buf, len);
}

LONG FailingRead(BPTR fh, APTR buf, LONG len)
{
    return failReads ? -1 : platform::DOS()->Read(fh, buf, len);
}

BPTR FailingCreateDir(CONST_STRPTR name)
{
    return failCreateDir ? 0 : platform::DOS()->CreateDir(name);
}

// Runs the module on a private copy of the DOS table in which Write, Read and CreateDir are
// replaced. Calls that a test makes through platform::DOS() itself bypass the wrappers and are
// neither counted nor failed.
class WorkingTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        dos = *platform::DOS();
        dos.Write = CountingWrite;
        dos.Read = FailingRead;
        dos.CreateDir = FailingCreateDir;
        host::Interfaces ifs = host::DefaultInterfaces();
        ifs.dos = &dos;
        ts::BindModule(io, ifs);
        // The counters and switches are globals and outlive a fixture, so each test has to start
        // by resetting them.
        writeCalls = 0;
        writeSizes.clear();
        watchedHandle = 0;
        failWrites = failReads = failCreateDir = false;
        // BuildODSEnv fails when the tree already exists, so a leftover from an earlier run would
        // make the tests fail for the wrong reason.
        ASSERT_FALSE(ts::Exists(Tree()));
    }
    void TearDown() override
    {
        // Clears the tree that a test leaves behind, as ExistingTreeFailsBothModesAndIsLeftAlone
        // does; otherwise the check in the next SetUp would fail. The rebinding then replaces ifs,
        // whose dos pointer leads into this fixture and dies with it.
        RemoveODSEnv();
        ts::BindModule(io);
    }
    /* Opens a real file for the host's handle. */
    BPTR OpenFile(const std::string &path, LONG mode) { return platform::DOS()->Open(path.c_str(), mode); }

    IOType io{};
    DOSIFace dos{};
    char filename[PATH_BUFSIZE];
};

TEST_F(WorkingTree, LoadUnpacksThePathAsItStands)
{
    /* quotes, blanks, $ and ; in the name must not change what is run */
    std::string path = ts::TempPath("we\"ird $HOME; name \xc3\xa4.ods");
    MakeZip(path, {{"content.xml", "<x/>"}, {"META-INF/manifest.xml", "<m/>"}});
    std::string trace = ts::TempPath("trace.txt");
    platform::settings().debugSink = trace;
    platform::ApplyDebugSink();
    BPTR fh = OpenFile(path, MODE_OLDFILE);
    ASSERT_NE(fh, 0);
    ASSERT_TRUE(BuildODSEnv(FALSE, fh, filename, PATH_BUFSIZE));
    // The sink is switched off again before the trace file is read and before RemoveODSEnv runs.
    platform::settings().debugSink.clear();
    platform::ApplyDebugSink();
    platform::DOS()->Close(fh);
    EXPECT_EQ(std::string(filename), path);
    EXPECT_EQ(ts::ReadFile(Tree() + "/content.xml"), "<x/>");
    EXPECT_EQ(ts::ReadFile(Tree() + "/META-INF/manifest.xml"), "<m/>");
    std::string lines = ts::ReadFile(trace);
    EXPECT_NE(lines.find("Dateiname: " + path + "\n"), std::string::npos);
    EXPECT_NE(lines.find("Verzeichnis T:ODS erstellt.\n"), std::string::npos);
    // The path is expected unchanged between the quotes, with its own quote, blanks, $ and ;
    // neither escaped nor dropped.
    EXPECT_NE(lines.find("Kommando: c:unzip \"" + path + "\" -d T:ODS 0\n"), std::string::npos);
    EXPECT_NE(lines.find("Load-Enviroment erstellt.\n"), std::string::npos);
    RemoveODSEnv();
    EXPECT_FALSE(ts::Exists(Tree()));
}

TEST_F(WorkingTree, ExistingTreeFailsBothModesAndIsLeftAlone)
{
    std::string path = ts::TempPath("a.ods");
    MakeZip(path, {{"content.xml", "<x/>"}});
    ASSERT_EQ(mkdir(Tree().c_str(), 0700), 0);
    ts::WriteFile(Tree() + "/keep", "old");
    BPTR fh = OpenFile(path, MODE_OLDFILE);
    EXPECT_FALSE(BuildODSEnv(FALSE, fh, filename, PATH_BUFSIZE));
    EXPECT_FALSE(BuildODSEnv(TRUE, fh, filename, PATH_BUFSIZE));
    platform::DOS()->Close(fh);
    // A failed set-up may remove just what it made itself: the older tree keeps its file, and
    // nothing was unpacked beside it.
    EXPECT_EQ(ts::ReadFile(Tree() + "/keep"), "old");
    EXPECT_FALSE(ts::Exists(Tree() + "/content.xml"));
}

TEST_F(WorkingTree, FailedSetUpsLeaveNoTree)
{
    /* an archive that the unpacker rejects */
    std::string bad = ts::TempPath("bad.ods");
    ts::WriteFile(bad, "this is not a zip archive");
    BPTR fh = OpenFile(bad, MODE_OLDFILE);
    EXPECT_FALSE(BuildODSEnv(FALSE, fh, filename, PATH_BUFSIZE));
    EXPECT_FALSE(ts::Exists(Tree()));

    /* the manifest cannot be written: every line is still tried, and the
     * mimetype is not written after it */
    failWrites = true;
    EXPECT_FALSE(BuildODSEnv(TRUE, fh, filename, PATH_BUFSIZE));
    int lines = 0;
    // An empty string ends metafile, so the table's length is counted here rather than assumed.
    while (metafile[lines][0] != '\0')
        lines++;
    // One Write per manifest line and none beyond them. The rejected archive above must not have
    // written through the module's table either, since writeCalls has run since SetUp.
    EXPECT_EQ(writeCalls, lines);
    EXPECT_EQ(lines, 7);
    EXPECT_FALSE(ts::Exists(Tree()));
    failWrites = false;

    /* T:ODS cannot be made */
    failCreateDir = true;
    EXPECT_FALSE(BuildODSEnv(TRUE, fh, filename, PATH_BUFSIZE));
    EXPECT_FALSE(ts::Exists(Tree()));
    platform::DOS()->Close(fh);
}

TEST_F(WorkingTree, CommandThatWouldNotFitFailsTheLoad)
{
    /* a real file whose full path makes the unpack command longer than
     * 1023 characters */
    std::string dir = ts::TempPath("deep");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::string part(200, 'd');
    // Each turn adds 201 characters, until dir has at least 1000. With "/x.ods" the path has at
    // least 1006, and c:unzip, the quotes and -d T:ODS add 19, which makes 1025. Parts of 200
    // characters stay below the usual limit of 255 for one name.
    while (dir.size() < 1000) {
        dir += "/" + part;
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    }
    std::string path = dir + "/x.ods";
    MakeZip(path, {{"content.xml", "<x/>"}});
    BPTR fh = OpenFile(path, MODE_OLDFILE);
    ASSERT_NE(fh, 0);
    EXPECT_FALSE(BuildODSEnv(FALSE, fh, filename, PATH_BUFSIZE));
    EXPECT_FALSE(ts::Exists(Tree()));
    platform::DOS()->Close(fh);
    std::string rm = "rm -rf '" + ts::TempPath("deep") + "'";
    ASSERT_EQ(system(rm.c_str()), 0);
}

TEST_F(WorkingTree, SaveWritesTheManifestAndPacksIntoTheHandle)
{
    std::string target = ts::TempPath("out.ods");
    BPTR fh = OpenFile(target, MODE_NEWFILE);
    ASSERT_NE(fh, 0);
    ASSERT_TRUE(BuildODSEnv(TRUE, fh, filename, PATH_BUFSIZE));
    std::string manifest;
    for (int i = 0; metafile[i][0] != '\0'; i++)
        manifest += metafile[i];
    EXPECT_EQ(ts::ReadFile(Tree() + "/META-INF/manifest.xml"), manifest);
    EXPECT_NE(manifest.find("manifest:full-path=\"content.xml\""), std::string::npos);
    /* the save driver writes them after content.xml */
    EXPECT_NE(manifest.find("manifest:full-path=\"meta.xml\""), std::string::npos);
    EXPECT_NE(manifest.find("manifest:full-path=\"styles.xml\""), std::string::npos);
    EXPECT_EQ(ts::ReadFile(Tree() + "/mimetype"), "application/vnd.oasis.opendocument.spreadsheet");

    /* a content.xml larger than one block, incompressible enough to give
     * an archive of several blocks */
    std::string content;
    uint32_t x = 12345;
    for (int i = 0; i < 4000; i++) {
        // The fixed seed gives the same letters on every run. 4000 letters out of 26 carry about
        // 4.7 bits each, some 2350 bytes, so the archive needs more than the three blocks asserted
        // below.
        x = x * 1103515245u + 12345u;   /* pseudo-random letters: deflate cannot shrink them much */
        content += static_cast<char>('a' + (x >> 16) % 26);
    }
    ts::WriteFile(Tree() + "/content.xml", content);

    /* the handle is written from its current position and stays open */
    ASSERT_EQ(platform::DOS()->Write(fh, "HEAD", 4), 4);
    watchedHandle = fh;
    ASSERT_TRUE(CreateODSFile(fh));
    // A write of no bytes that returns 0 shows that CreateODSFile has not closed the host's
    // handle.
    ASSERT_EQ(platform::DOS()->Write(fh, "", 0), 0);
    platform::DOS()->Close(fh);
    EXPECT_FALSE(ts::Exists(ts::TempPath("temp.zip")));

    ASSERT_GE(writeSizes.size(), 3u);
    // Blocks before the last must be full; the last one holds what remains, from 1 to 512 bytes.
    for (size_t i = 0; i + 1 < writeSizes.size(); i++)
        EXPECT_EQ(writeSizes[i], 512);
    EXPECT_GT(writeSizes.back(), 0);
    EXPECT_LE(writeSizes.back(), 512);

    std::string bytes = ts::ReadFile(target);
    ASSERT_EQ(bytes.substr(0, 4), "HEAD");
    std::string archive = ts::TempPath("archive.ods");
    ts::WriteFile(archive, bytes.substr(4));
    // meta.xml and styles.xml are named in the manifest but absent here, because this test puts
    // just content.xml into the tree.
    EXPECT_EQ(ZipFiles(archive),
              (std::set<std::string>{"content.xml", "META-INF/manifest.xml", "mimetype"}));
}

TEST_F(WorkingTree, FailedCopyRemovesThePackedArchive)
{
    std::string target = ts::TempPath("out2.ods");
    BPTR fh = OpenFile(target, MODE_NEWFILE);
    ASSERT_TRUE(BuildODSEnv(TRUE, fh, filename, PATH_BUFSIZE));
    ts::WriteFile(Tree() + "/content.xml", "<x/>");

    failWrites = true;
    EXPECT_FALSE(CreateODSFile(fh));
    EXPECT_FALSE(ts::Exists(ts::TempPath("temp.zip")));
    failWrites = false;

    failReads = true;
    // Set after the write failure above, whose attempts therefore left no length in writeSizes. An
    // entry found below can come from the failed read alone.
    watchedHandle = fh;
    EXPECT_FALSE(CreateODSFile(fh));
    EXPECT_TRUE(writeSizes.empty());   /* nothing that was not read is copied */
    EXPECT_FALSE(ts::Exists(ts::TempPath("temp.zip")));
    failReads = false;
    platform::DOS()->Close(fh);
}

} // namespace
