/* import_load_test.cpp -- the load hook on real files: the fixtures of
 * tests/fixtures against their expected dumps, hostile repeat counts, and
 * the failure paths, which must leave nothing behind for the next load. */
#include "import_test_support.h"

#include <filesystem>
#include <fstream>

namespace {

/* Where a dump that differs from its expected form is written, to diff. */
const std::string ACTUAL_DIR = std::string(ODS_BIN_DIR) + "/../import-actual";

class ImportLoad : public ::testing::TestWithParam<const char *> {};

TEST_P(ImportLoad, FixtureMatchesItsDump)
{
    const std::string name = GetParam();
    host::Document doc;
    ASSERT_EQ(imp::Load(ts::SourcePath("tests/fixtures/" + name + ".ods"), doc), 0);
    const std::string actual = imp::Dump(doc);
    const std::string expected = ts::ReadFile(ts::SourcePath("tests/fixtures/" + name + ".expected"));
    if (actual != expected) {
        std::filesystem::create_directories(ACTUAL_DIR);
        std::ofstream(ACTUAL_DIR + "/" + name + ".actual") << actual;
    }
    EXPECT_EQ(actual, expected) << "actual dump written to " << ACTUAL_DIR;
}

INSTANTIATE_TEST_SUITE_P(Import, ImportLoad,
                         ::testing::Values("styles", "sizes", "units", "repeats", "sheets",
                                           "formulas", "structure", "mixed"));

/* A row repeated 999,999,999 times holding a string repeated 999,999,999
 * columns: the counts are held to the sheet, whose every row then holds
 * the string in every column (17 billion cells).  The host's cell limit
 * ends the repetition: the cells up to the limit are made row by row, the
 * rest is reported as not loaded, and the load ends at once instead of
 * running for hours. */
TEST(ImportHostile, RepeatCountBombStopsAtTheHostsLimit)
{
    constexpr uint64_t LIMIT = 100000;
    const uint64_t hostLimit = host::settings().maxCells;
    host::settings().maxCells = LIMIT;
    (void)host::TakeReports();
    host::Document doc;
    const LONG rc = imp::Load(ts::SourcePath("../shared/corpus/calamine/issue_594_dos.ods"), doc);
    host::settings().maxCells = hostLimit;
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(doc.pages().size(), 1u);
    Page *page = doc.pages()[0];
    EXPECT_EQ(doc.cellCount(), LIMIT);
    const uint64_t sheet = uint64_t{MAX_COLUMNS} * MAX_ROWS;
    const std::vector<std::string> reports = host::TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::to_string(sheet - LIMIT) + " cells were not loaded: the document holds no more cells");
    /* 100000 cells: six rows of 16384 and 1696 of the seventh */
    const long full = static_cast<long>(LIMIT / MAX_COLUMNS), rest = static_cast<long>(LIMIT % MAX_COLUMNS);
    ASSERT_NE(host::FindCell(page, static_cast<long>(MAX_COLUMNS), full), nullptr);
    EXPECT_STREQ(host::FindCell(page, static_cast<long>(MAX_COLUMNS), full)->c_Text, "X");
    EXPECT_NE(host::FindCell(page, rest, full + 1), nullptr);
    EXPECT_EQ(host::FindCell(page, rest + 1, full + 1), nullptr);
}

/* ---- failure paths ------------------------------------------------------ */

int pagesAllowed = 0;

Page *LimitedNewPage(Mappe *mp)
{
    if (pagesAllowed-- <= 0)
        return nullptr;
    return host::NewPage(mp);
}

class ImportFailure : public ::testing::Test {
protected:
    void BindWithLimitedPages(int pages)
    {
        pagesAllowed = pages;
        HostFunc *base = host::FunctionTable();
        for (int i = 0; i < HOST_FUNCTIONS; i++)
            table_[i] = base[i];
        table_[1] = reinterpret_cast<HostFunc>(&LimitedNewPage);
        host::Interfaces ifs = host::DefaultInterfaces();
        ASSERT_TRUE(::InitModule(&io_, table_, nullptr, ifs.exec, ifs.dos, ifs.utility, ifs.locale,
                                 nullptr, nullptr, nullptr, nullptr, 0));
    }
    static bool ListEmpty(List &l) { return l.lh_Head == nullptr || l.lh_Head->ln_Succ == nullptr; }

    IOType io_{};
    HostFunc table_[HOST_FUNCTIONS];
};

TEST_F(ImportFailure, RefusedPageLeavesNothingBehind)
{
    const std::string file = ts::SourcePath("tests/fixtures/sheets.ods");
    for (int allowed : {0, 1}) {
        SCOPED_TRACE(allowed);
        const int handles = platform::OpenHandles();
        BindWithLimitedPages(allowed);
        host::Document doc;
        EXPECT_EQ(host::LoadFile(io_, file, doc), 20);
        EXPECT_EQ(doc.pages().size(), static_cast<size_t>(allowed)) << "pages made so far stay";
        EXPECT_FALSE(ts::Exists(ts::TempPath("ODS"))) << "the working tree is removed";
        EXPECT_EQ(platform::OpenHandles(), handles) << "the stream is closed";
        for (List *l : {&flist, &clist, &cslist, &collist, &rowlist, &borderlist})
            EXPECT_TRUE(ListEmpty(*l));
    }
    /* and the next load works */
    host::Document doc;
    ASSERT_EQ(imp::Load(file, doc), 0);
    EXPECT_EQ(doc.pages().size(), 3u);
}

TEST(ImportFailures, NotAnOdsFile)
{
    const std::string junk = ts::TempPath("junk.ods");
    ts::WriteFile(junk, "this is no archive");
    host::Document doc;
    EXPECT_EQ(imp::Load(junk, doc), 20);
    EXPECT_FALSE(ts::Exists(ts::TempPath("ODS")));
    EXPECT_EQ(imp::Load(ts::SourcePath("tests/fixtures/sizes.ods"), doc), 0);
}

TEST(ImportLoadTwice, SecondLoadGivesTheSameDocument)
{
    host::Document a, b;
    ASSERT_EQ(imp::Load(ts::SourcePath("tests/fixtures/styles.ods"), a), 0);
    ASSERT_EQ(imp::Load(ts::SourcePath("tests/fixtures/styles.ods"), b), 0);
    EXPECT_EQ(imp::Dump(a), imp::Dump(b));
}

} // namespace

/* A character the host's 8-bit set lacks becomes "?", and the load says
 * so: the file's one cell is a sushi emoji. */
TEST(ImportLoad, CharactersOutsideTheCharacterSetAreReported)
{
    (void)host::TakeReports();
    host::Document doc;
    ASSERT_EQ(imp::Load(ts::SourcePath("../shared/corpus/sheetjs/sushi.ods"), doc), 0);
    ASSERT_EQ(doc.pages().size(), 1u);
    const Cell *a1 = host::FindCell(doc.pages()[0], 1, 1);
    ASSERT_NE(a1, nullptr);
    EXPECT_STREQ(a1->c_Text, "?");
    EXPECT_EQ(host::TakeReports(),
              std::vector<std::string>{"1 texts held characters outside the host's character set, shown as ?"});

    /* a file whose texts all fit reports nothing */
    host::Document plain;
    ASSERT_EQ(imp::Load(ts::SourcePath("../shared/corpus/calamine/date.ods"), plain), 0);
    EXPECT_TRUE(host::TakeReports().empty());
}
