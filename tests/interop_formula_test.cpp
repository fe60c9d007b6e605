/* interop_formula_test.cpp -- formulas that refer to sheets whose names
 * need quotes ("My Sheet", "Bob's & Co", "Daten Übersicht"), and the other
 * formula forms LibreOffice and Gnumeric write, through a load and a save
 * by the module: the host reads each reference as the sheet's name in its
 * own syntax, and LibreOffice, computing every formula of the saved file
 * anew on load, finds the values it finds in the file that was read. */
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/formula_eval.h"
#include "tests/libreoffice.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

class InteropFormula : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!lo::Available())
            GTEST_SKIP() << "LibreOffice (soffice) is not installed";
        ts::BindModule(io_);
    }
    IOType io_{};
};

/* The formulas of the fixture's sheet "Main" in the host's syntax (the
 * host's 8-bit set); gnumeric: Gnumeric writes the formula too (it keeps
 * whole columns and rows only as values). */
struct Wanted {
    long col, row;
    const char *input;
    bool gnumeric;
};

const Wanted WANTED[] = {
    {1, 1, "=@My Sheet@A1", true},
    {1, 2, "=@My Sheet@$B$2", true},
    {1, 3, "=SUM(@My Sheet@A1:@My Sheet@B3)", true},
    {1, 4, "=SUM(@My Sheet@$A$1:@My Sheet@A2)", true},
    {1, 5, "=@Bob's & Co@A1*2", true},
    {1, 6, "=SUM(@Bob's & Co@A1:@Bob's & Co@A2)", true},
    {1, 7, "=@Daten \xDC" "bersicht@D6", true},
    {1, 8, "=SUM(@Daten \xDC" "bersicht@D6:@Daten \xDC" "bersicht@E7)", true},
    {1, 9, "=@My Sheet@A1&\" & \"&@Bob's & Co@B1", true},
    {1, 10, "=SUM(@My Sheet@A1:@Daten \xDC" "bersicht@B2)", true},
    {2, 1, "=\"abc\"", true},
    {2, 2, "=\"a\"\"b\"", true},
    {2, 3, "=MOD(7;3)+MOD(-7;3)*10", true},
    {2, 4, "=SUM(@My Sheet@A$1:@My Sheet@A$1048576)", false},
    {2, 5, "=SUM(@My Sheet@$A$1:@My Sheet@$XFD$1)", false},
    {2, 6, "=IF(@My Sheet@A1!=2;\"x;[y]\";\"no\")", true},
    {2, 8, "=\"COUNTA(\"&NUM(@My Sheet@A1:@My Sheet@B3)", true},
    {2, 9, "=AAA1+1", true},
};

/* What LibreOffice shows for "Main" of the fixture, row by row. */
const std::vector<std::vector<std::string>> MAIN_VALUES = {
    {"1", "abc"},   {"4", "a\"b"},  {"21", "21"},         {"4", "9"},       {"20", "3"},
    {"30", "x;[y]"}, {"100", "TRUE"}, {"700", "COUNTA(6"}, {"1 & Bob", "1"}, {"85", "35"},
};

TEST_F(InteropFormula, QuotedSheetReferencesSurviveALoadAndASave)
{
    const std::string dir = ts::FreshDir("interop_sheetnames");
    struct File {
        std::string original, saved;
        bool gnumeric;
    };
    std::vector<File> files = {{ts::SourcePath("tests/fixtures/sheetnames.ods"), dir + "/saved-lo.ods", false}};
    if (std::system("command -v ssconvert >/dev/null 2>&1") == 0) {
        /* the same document as Gnumeric writes it: literal apostrophes */
        const std::string gnumeric = dir + "/gnumeric.ods";
        std::string command = "ssconvert " + ts::ShellQuote(files[0].original) + " " + ts::ShellQuote(gnumeric) +
                              " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ASSERT_NE(ts::ZipMember(gnumeric, "content.xml").find("[$'Bob''s &amp; Co'.A1]"), std::string::npos);
        files.push_back({gnumeric, dir + "/saved-gnumeric.ods", true});
    }

    for (const File &f : files) {
        SCOPED_TRACE(f.original);
        host::Document doc;
        ASSERT_EQ(host::LoadFile(io_, f.original, doc), 0);
        std::vector<Page *> pages = doc.pages();
        ASSERT_GE(pages.size(), 4u);
        EXPECT_STREQ(pages[1]->pg_Node.ln_Name, "My Sheet");
        EXPECT_STREQ(pages[2]->pg_Node.ln_Name, "Bob's & Co");
        EXPECT_STREQ(pages[3]->pg_Node.ln_Name, "Daten \xDC" "bersicht");
        for (const Wanted &w : WANTED) {
            if (f.gnumeric && !w.gnumeric)
                continue;
            Cell *c = host::FindCell(pages[0], w.col, w.row);
            ASSERT_NE(c, nullptr) << w.input;
            EXPECT_STREQ(c->c_Original, w.input);
        }
        /* the host computes what LibreOffice shows */
        host::ComputeFormulas(doc);
        for (size_t r = 0; r < MAIN_VALUES.size(); r++)
            for (size_t k = 0; k < MAIN_VALUES[r].size(); k++) {
                Cell *c = host::FindCell(pages[0], static_cast<long>(k) + 1, static_cast<long>(r) + 1);
                ASSERT_NE(c, nullptr);
                EXPECT_EQ(host::HostToUtf8(c->c_Text), MAIN_VALUES[r][k]) << "row " << r + 1 << " col " << k + 1;
            }
        ASSERT_EQ(host::SaveFile(io_, f.saved, doc), 0);
        const std::string content = ts::ZipMember(f.saved, "content.xml");
        EXPECT_NE(content.find("of:=[$&apos;Bob&apos;&apos;s &amp; Co&apos;.A1]*2"), std::string::npos);
        EXPECT_NE(content.find("of:=[$&apos;Daten \xC3\x9C" "bersicht&apos;.D6]"), std::string::npos);
    }

    std::vector<std::string> all;
    for (const File &f : files) {
        all.push_back(f.original);
        all.push_back(f.saved);
    }
    auto csv = lo::ToCsv(all, false, lo::Recalc::Always);
    for (const File &f : files) {
        SCOPED_TRACE(f.saved);
        ASSERT_EQ(csv.count(f.original), 1u) << "LibreOffice could not load the file read";
        ASSERT_EQ(csv.count(f.saved), 1u) << "LibreOffice could not load the saved file";
        const auto &before = csv[f.original];
        const auto &after = csv[f.saved];
        ASSERT_EQ(before.size(), after.size());
        for (size_t s = 0; s < before.size(); s++) {
            SCOPED_TRACE(before[s].name);
            EXPECT_EQ(after[s].name, before[s].name);
            EXPECT_EQ(lo::ParseCsv(after[s].csv), lo::ParseCsv(before[s].csv));
        }
        EXPECT_EQ(lo::ParseCsv(before[0].csv), MAIN_VALUES);
    }
}

} // namespace
