/* content_streams_test.cpp -- opening, closing and joining the content.xml
 * streams: the layout of an assembled content.xml, the tails written even
 * after a failure, and the read stream's position after opening. */
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "convert/ods_tools.h"
#include "drivers/ods.h"
#include "test_support.h"

namespace {

// Runs OpenODS, CloseODS and CreateContentXML over a copy of the DOS table in which four writing
// functions are replaced by recorders. Each recorder adds its text to attempted, then passes the
// call to the real DOS or, while failWrites is set, returns -1. The fixture binds that table and
// resets both globals before each test, and binds the module anew afterwards. The tests then judge
// the files, the attempted texts, the open handles or the place where a read stream stands.
bool failWrites = false;
std::string attempted;   /* every text a write was asked to write */

// The text is noted before failWrites is looked at, so a refused write still shows in attempted;
// the other recorders keep this order.
LONG RecFPutC(BPTR fh, LONG ch)
{
    attempted += static_cast<char>(ch);
    return failWrites ? -1 : platform::DOS()->FPutC(fh, ch);
}
LONG RecFPuts(BPTR fh, CONST_STRPTR s)
{
    attempted += s;
    return failWrites ? -1 : platform::DOS()->FPuts(fh, s);
}
LONG RecVFPrintf(BPTR fh, CONST_STRPTR fmt, va_list args)
{
    char buf[4096];
    va_list copy;
    // Formatting for the record uses up a list, so it works on a copy and leaves args whole for
    // the real call.
    va_copy(copy, args);
    vsnprintf(buf, sizeof buf, fmt, copy);
    va_end(copy);
    attempted += buf;
    return failWrites ? -1 : platform::DOS()->VFPrintf(fh, fmt, args);
}
// Goes through RecVFPrintf, which records the text once and decides on failure.
LONG RecFPrintf(BPTR fh, CONST_STRPTR fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    LONG r = RecVFPrintf(fh, fmt, ap);
    va_end(ap);
    return r;
}

class ContentStreams : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The whole table is copied first, so the functions not replaced below work as usual.
        dos = *platform::DOS();
        dos.FPutC = RecFPutC;
        dos.FPuts = RecFPuts;
        dos.FPrintf = RecFPrintf;
        dos.VFPrintf = RecVFPrintf;
        host::Interfaces ifs = host::DefaultInterfaces();
        // Points into the fixture itself, so the module must be bound to something else before the
        // fixture goes away; TearDown does that last.
        ifs.dos = &dos;
        ts::BindModule(io, ifs);
        failWrites = false;
        attempted.clear();
        InitStyleLists();
        // Fails if the directory already exists, so each test depends on the cleanup of the one
        // before.
        ASSERT_EQ(mkdir(ts::TempPath("ODS").c_str(), 0700), 0);
    }
    void TearDown() override
    {
        RemoveODSEnv();
        // A test that never reaches CreateContentXML can leave these part files behind.
        IDOS->Delete("T:styles.tmp");
        IDOS->Delete("T:cells.tmp");
        ts::BindModule(io);
    }
    IOType io{};
    DOSIFace dos{};
};

TEST_F(ContentStreams, AssembledContentHasItsLayout)
{
    BPTR fps = 0;
    // Write mode opens two streams: the cell stream is returned and the style stream comes back
    // through fps.
    BPTR fpc = OpenODS(0, ODS_WRITE, &fps);
    ASSERT_NE(fpc, 0);
    ASSERT_NE(fps, 0);
    ASSERT_TRUE(CloseODS(FID_STYLES, fps));
    ASSERT_TRUE(CloseODS(FID_CELLS, fpc));
    // Joins the two parts, so both streams are closed first; afterwards the part files must be
    // gone.
    ASSERT_TRUE(CreateContentXML());
    EXPECT_FALSE(ts::Exists(ts::TempPath("styles.tmp")));
    EXPECT_FALSE(ts::Exists(ts::TempPath("cells.tmp")));

    std::string xml = ts::ReadFile(ts::TempPath("ODS/content.xml"));
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content xmlns:office=";
    EXPECT_EQ(xml.substr(0, head.size()), head);
    const std::string tail =
        "<office:scripts/><office:automatic-styles>"
        "<style:style style:name=\"ta1\" style:family=\"table\" style:master-page-name=\"Default\">"
        "<style:table-properties style:writing-mode=\"lr-tb\" table:display=\"true\"/></style:style>"
        "</office:automatic-styles><office:body><office:spreadsheet>"
        "</office:spreadsheet></office:body></office:document-content>";
    // Without this check a short file would make the unsigned subtraction below wrap round.
    ASSERT_GE(xml.size(), tail.size());
    EXPECT_EQ(xml.substr(xml.size() - tail.size()), tail);
    EXPECT_NE(xml.find(" office:version=\"1.2\"><office:scripts/>"), std::string::npos);
    EXPECT_EQ(xml.find('\n'), std::string::npos);

    // The check for well-formed XML runs only where xmllint is installed.
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        std::string cmd = "xmllint --noout '" + ts::TempPath("ODS/content.xml") + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
}

TEST_F(ContentStreams, CellTailIsWrittenWholeAfterAFailure)
{
    BPTR fps = 0;
    BPTR fpc = OpenODS(0, ODS_WRITE, &fps);
    ASSERT_NE(fpc, 0);
    ASSERT_TRUE(CloseODS(FID_STYLES, fps));
    // Drops what opening and the style tail wrote, so the texts found below can come only from
    // closing the cell stream.
    attempted.clear();
    failWrites = true;
    // Closing must report the failure and yet try every closing tag, not stop at the first refused
    // write.
    EXPECT_FALSE(CloseODS(FID_CELLS, fpc));
    failWrites = false;
    EXPECT_NE(attempted.find("/office:spreadsheet"), std::string::npos);
    EXPECT_NE(attempted.find("/office:body"), std::string::npos);
    EXPECT_NE(attempted.find("/office:document-content"), std::string::npos);
}

TEST_F(ContentStreams, FailedOpenLeavesNoStream)
{
    int handles = platform::OpenHandles();
    BPTR fps = 0;
    failWrites = true;
    EXPECT_EQ(OpenODS(0, ODS_WRITE, &fps), 0);
    failWrites = false;
    // A failed open has to close whatever it had opened, so the handle count returns to its start.
    EXPECT_EQ(platform::OpenHandles(), handles);
    EXPECT_FALSE(ts::Exists(ts::TempPath("styles.tmp")));
    EXPECT_EQ(OpenODS(0, 7, &fps), 0);   /* no such mode */
}

TEST_F(ContentStreams, ReadStreamWithoutSpreadsheetStandsAtItsEnd)
{
    ts::WriteFile(ts::TempPath("ODS/content.xml"),
                  "<?xml version=\"1.0\"?><office:document-content><office:body>"
                  "</office:body></office:document-content>");
    BPTR fpr = OpenODS(FID_CONTENT, ODS_READ, nullptr);
    ASSERT_NE(fpr, 0);
    // With no spreadsheet element to stop at, opening still gives a stream, but the first read is
    // already the end of the file.
    EXPECT_EQ(IDOS->FGetC(fpr), -1);
    EXPECT_TRUE(CloseODS(FID_CONTENT, fpr));
}

TEST_F(ContentStreams, ReadStreamStandsInsideTheSpreadsheet)
{
    ts::WriteFile(ts::TempPath("ODS/content.xml"),
                  "<?xml version=\"1.0\"?><office:document-content><office:automatic-styles>"
                  "<style:style style:name=\"ce1\" style:family=\"table-cell\"/>"
                  "</office:automatic-styles><office:body><office:spreadsheet><table:table table:name=\"A\">");
    BPTR fpr = OpenODS(FID_CONTENT, ODS_READ, nullptr);
    ASSERT_NE(fpr, 0);
    // Opening for reading also collects the style names it passes on the way to the spreadsheet.
    EXPECT_NE(IExec->FindName(&flist, "ce1"), nullptr);
    // Eight zeroed bytes for seven characters leave a terminator for the string comparison.
    char next[8] = {};
    for (int i = 0; i < 7; i++)
        next[i] = static_cast<char>(IDOS->FGetC(fpr));
    EXPECT_STREQ(next, "<table:");
    EXPECT_TRUE(CloseODS(FID_CONTENT, fpr));
    // Closing the content stream must have emptied the style list.
    EXPECT_EQ(IExec->RemHead(&flist), nullptr);
}

} // namespace
