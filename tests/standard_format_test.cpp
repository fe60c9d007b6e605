/* standard_format_test.cpp -- the standard format (General) of a document:
 * the most decimal places its default cell style lets it show, and the
 * standard format set by a cell's own style, which keeps a formula from
 * taking the format its arguments imply.  Each through the host's display,
 * a load (the document and cells hold it), a save (styles.xml and the data
 * styles, valid ODF 1.2) and LibreOffice, which must show the saved file
 * as it shows the original. */
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/formula_eval.h"
#include "host/host.h"
#include "host/number_format.h"
#include "tests/libreoffice.h"
#include "tests/test_support.h"

namespace {

const std::string SCHEMA = "../shared/odf/OpenDocument-v1.2-os-schema.rng";

bool Have(const char *program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

/* jing's complaints about the file (empty when it is valid). */
std::string Jing(const std::string &file)
{
    ts::ShellRun r = ts::Shell("jing -i " + ts::ShellQuote(ts::SourcePath(SCHEMA)) + " " + ts::ShellQuote(file) +
                               " 2>/dev/null");
    return r.status == 0 ? "" : (r.output.empty() ? "jing failed" : r.output);
}

/* The host's CSV of every page of doc (rows without their line ends). */
std::vector<std::vector<std::vector<std::string>>> HostCsv(const host::Document &doc)
{
    std::vector<std::vector<std::vector<std::string>>> sheets;
    for (size_t s = 0; s < doc.pages().size(); s++) {
        std::ostringstream out;
        host::PrintDocument(doc, "csv", static_cast<int>(s + 1), out);
        sheets.push_back(lo::ParseCsv(out.str()));
    }
    return sheets;
}

/* LibreOffice's CSV (cells as shown, every formula computed) of each file,
 * sheet by sheet; a file it cannot load fails the test. */
std::vector<std::vector<std::vector<std::vector<std::string>>>> LibreOfficeCsv(const std::vector<std::string> &files)
{
    const auto csv = lo::ToCsv(files, true, lo::Recalc::Always);
    std::vector<std::vector<std::vector<std::vector<std::string>>>> all;
    for (const std::string &f : files) {
        auto it = csv.find(f);
        EXPECT_NE(it, csv.end()) << "LibreOffice cannot load " << f;
        all.emplace_back();
        if (it != csv.end())
            for (const lo::SheetCsv &sheet : it->second)
                all.back().push_back(lo::ParseCsv(sheet.csv));
    }
    return all;
}

/* Rows and fields as LibreOffice gives them: a full rectangle; the host
 * leaves out empty fields at the ends.  Trailing empty fields and rows go. */
std::vector<std::vector<std::string>> Trimmed(std::vector<std::vector<std::string>> rows)
{
    for (auto &r : rows)
        while (!r.empty() && r.back().empty())
            r.pop_back();
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

class StandardFormat : public ::testing::Test {
protected:
    void SetUp() override { ts::BindModule(io_); }
    IOType io_{};
};

/* ---- the decimal places of the standard format ------------------------------ */

/* As LibreOffice 7.4 shows each value in the standard format with the
 * document's decimal places set to 0, 2, 4 and 20 (measured: CSV as
 * shown of a file whose default cell style has style:decimal-places). */
TEST(StandardDecimals, ShownAsLibreOfficeRoundsThem)
{
    const struct {
        double value;
        const char *shown[4];   /* with 0, 2, 4, 20 places */
    } cases[] = {
        {76.3333333333333, {"76", "76.33", "76.3333", "76.3333333333333"}},
        {2e15, {"2E+15", "2.00E+15", "2.0000E+15", "2.00000000000000E+15"}},
        {1e20, {"1E+20", "1.00E+20", "1.0000E+20", "1.00000000000000E+20"}},
        {-1.5e16, {"-2E+16", "-1.50E+16", "-1.5000E+16", "-1.50000000000000E+16"}},
        {1e100, {"1E+100", "1.00E+100", "1.0000E+100", "1.00000000000000E+100"}},
        {-1.0000001e15, {"-1E+15", "-1.00E+15", "-1.0000E+15", "-1.00000010000000E+15"}},
        {-1e15, {"-1000000000000000", "-1000000000000000", "-1000000000000000", "-1000000000000000"}},
        {999999999999999.9, {"1000000000000000", "1000000000000000", "1000000000000000", "1000000000000000"}},
        {123456789012345.67, {"123456789012346", "123456789012346", "123456789012346", "123456789012346"}},
        {99999999999999.999, {"100000000000000", "100000000000000", "100000000000000", "100000000000000"}},
        {0.30000000000000004, {"0", "0.3", "0.3", "0.3"}},
        {1e-5, {"0", "0", "0", "0.00001"}},
        {-0.4, {"0", "-0.4", "-0.4", "-0.4"}},
        {0.5, {"1", "0.5", "0.5", "0.5"}},
        {2.5, {"3", "2.5", "2.5", "2.5"}},
        {0.125, {"0", "0.13", "0.125", "0.125"}},
        {1.005, {"1", "1.01", "1.005", "1.005"}},
        {1e-300, {"0", "0", "0", "0"}},
        {0.000123456789, {"0", "0", "0.0001", "0.000123456789"}},
        {3.14159265358979, {"3", "3.14", "3.1416", "3.14159265358979"}},
        {1234.5678901234567, {"1235", "1234.57", "1234.5679", "1234.56789012346"}},
        {-0.0049, {"0", "0", "-0.0049", "-0.0049"}},
        {99.995, {"100", "100", "99.995", "99.995"}},
        {12345678901.5, {"12345678902", "12345678901.5", "12345678901.5", "12345678901.5"}},
    };
    const int places[] = {0, 2, 4, 20};
    for (const auto &c : cases)
        for (size_t k = 0; k < 4; k++) {
            SCOPED_TRACE(std::to_string(c.value) + " with " + std::to_string(places[k]));
            EXPECT_EQ(host::FormatValue(c.value, nullptr, 0, places[k]), c.shown[k]);
            EXPECT_EQ(host::FormatValue(c.value, "General", 0, places[k]), c.shown[k]);
        }
    /* zero, and without a limit the standard format's 15 digits */
    EXPECT_EQ(host::FormatValue(0, nullptr, 0, 2), "0");
    EXPECT_EQ(host::FormatValue(-0.0, nullptr, 0, 0), "0");
    EXPECT_EQ(host::FormatValue(76.3333333333333, nullptr, 0, -1), "76.3333333333333");
    /* a format of its own is not limited */
    EXPECT_EQ(host::FormatValue(76.33333, "0.000", 0, 2), "76.333");
}

/* The fixture (saved by LibreOffice) sets 2 places in its default cell
 * style: numbers, formula results, large and small ones in the standard
 * format, a cell of 3 fixed decimals, a percentage. */
TEST_F(StandardFormat, DecimalPlacesAreLoadedShownAndSaved)
{
    const std::string fixture = ts::SourcePath("tests/fixtures/standard_decimals.ods");
    host::Document doc;
    ASSERT_EQ(host::LoadFile(io_, fixture, doc), 0);
    EXPECT_EQ(StandardDecimalsOf(doc.mappe()->mp_Prefs), 2);
    host::ComputeFormulas(doc);
    ASSERT_EQ(doc.pages().size(), 1u);
    Page *page = doc.pages()[0];
    const struct {
        long col, row;
        const char *shown;
    } cells[] = {
        {1, 1, "76.33"}, {2, 1, "76.33"}, {3, 1, "0.333"},   {1, 3, "-2.35"},     {1, 6, "1.23E+15"},
        {2, 7, "1.23E+20"}, {1, 8, "0.01"}, {2, 10, "0"},    {1, 14, "0.13"},     {1, 15, "0.33"},
        {2, 15, "1.15E+18"}, {3, 15, "-0.14"}, {4, 15, "12%"}, {1, 13, "1000000000000000"},
    };
    for (const auto &c : cells) {
        SCOPED_TRACE(std::to_string(c.col) + "/" + std::to_string(c.row));
        const Cell *cell = host::FindCell(page, c.col, c.row);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(host::DisplayText(cell, 0, 2), c.shown);
    }
    std::ostringstream json;
    host::PrintDocument(doc, "json", 0, json);
    EXPECT_NE(json.str().find("\"standard_decimals\": 2"), std::string::npos);

    /* the save writes them into the default cell style; a load of the
     * saved file has them again */
    const std::string out = ts::TempPath("standard_decimals_saved.ods");
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
    const std::string styles = ts::ZipMember(out, "styles.xml");
    EXPECT_NE(styles.find("<style:default-style style:family=\"table-cell\"><style:table-cell-properties "
                          "style:decimal-places=\"2\"/>"),
              std::string::npos)
        << styles;
    host::Document back;
    ASSERT_EQ(host::LoadFile(io_, out, back), 0);
    EXPECT_EQ(StandardDecimalsOf(back.mappe()->mp_Prefs), 2);

    /* a document without them: no limit, none written */
    host::Document plain;
    ASSERT_EQ(host::LoadFile(io_, ts::SourcePath("tests/fixtures/numbers.ods"), plain), 0);
    EXPECT_EQ(StandardDecimalsOf(plain.mappe()->mp_Prefs), -1);
    const std::string plainOut = ts::TempPath("standard_decimals_none.ods");
    ASSERT_EQ(host::SaveFile(io_, plainOut, plain), 0);
    EXPECT_EQ(ts::ZipMember(plainOut, "styles.xml").find("decimal-places"), std::string::npos);

    if (Have("jing")) {
        ts::WriteFile(ts::TempPath("standard_decimals_styles.xml"), styles);
        EXPECT_EQ(Jing(ts::TempPath("standard_decimals_styles.xml")), "");
    }
    if (!lo::Available())
        GTEST_SKIP() << "LibreOffice is not installed";
    /* LibreOffice shows the saved file as the original, and the host as
     * LibreOffice */
    const auto shown = LibreOfficeCsv({fixture, out});
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(shown[0].size(), 1u);
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(shown[0][0][0][0], "76.33");
    EXPECT_EQ(Trimmed(HostCsv(doc)[0]), Trimmed(shown[0][0]));
}

/* The JSON form carries the decimal places both ways. */
TEST(StandardDecimals, JsonFormCarriesThem)
{
    host::Document doc;
    std::string error;
    ASSERT_TRUE(host::ReadDocumentJson(
        R"({"standard_decimals":3,"pages":[{"name":"T","cells":[{"col":1,"row":1,"input":"=1/3"}]}]})", doc, error))
        << error;
    EXPECT_EQ(StandardDecimalsOf(doc.mappe()->mp_Prefs), 3);
    host::ComputeFormulas(doc);
    std::ostringstream json;
    host::PrintDocument(doc, "json", 0, json);
    EXPECT_NE(json.str().find("\"text\": \"0.333\""), std::string::npos) << json.str();
    EXPECT_NE(json.str().find("\"standard_decimals\": 3"), std::string::npos);
    host::Document bad;
    EXPECT_FALSE(host::ReadDocumentJson(R"({"standard_decimals":"2"})", bad, error));
    EXPECT_FALSE(host::ReadDocumentJson(R"({"standard_decimals":-2})", bad, error));
}

/* ---- the standard format set explicitly ------------------------------------- */

/* The fixture (made by hand as LibreOffice writes it): sums of percents,
 * of a date and days, of currencies, each in a cell without a style and
 * in cells whose own style sets the standard format (N0); references to
 * them; a truth value, a text and an error under N0; and a column whose
 * default cell style sets N0. */
TEST_F(StandardFormat, AnOwnStyleKeepsAFormulaFromTakingItsArgumentsFormat)
{
    const std::string fixture = ts::SourcePath("tests/fixtures/explicit_general.ods");
    host::Document doc;
    ASSERT_EQ(host::LoadFile(io_, fixture, doc), 0);
    ASSERT_EQ(doc.pages().size(), 2u);
    Page *page = doc.pages()[0];
    const struct {
        long col, row;
        const char *format;   /* NULL: none set */
    } loaded[] = {
        {4, 1, "General"}, {5, 1, "General"}, {6, 1, nullptr}, {4, 2, "General"}, {5, 2, "General"},
        {6, 2, nullptr},   {4, 3, "General"}, {5, 3, "General"}, {1, 4, "General"}, {3, 4, "General"},
    };
    for (const auto &c : loaded) {
        SCOPED_TRACE(std::to_string(c.col) + "/" + std::to_string(c.row));
        const Cell *cell = host::FindCell(page, c.col, c.row);
        ASSERT_NE(cell, nullptr);
        EXPECT_STREQ(cell->c_Format, c.format);
    }
    /* the column's default style does not set it for the formula */
    const Cell *column = host::FindCell(doc.pages()[1], 3, 1);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->c_Format, nullptr);

    host::ComputeFormulas(doc);
    const struct {
        long page, col, row;
        const char *shown;
    } computed[] = {
        {0, 3, 1, "35.00%"}, {0, 4, 1, "0.35"},  {0, 5, 1, "0.35"},    {0, 6, 1, "0.35"}, {0, 7, 1, "35.00%"},
        {0, 4, 2, "45373"},  {0, 5, 2, "45366"}, {0, 6, 2, "45374"},   {0, 4, 3, "5.5"},  {0, 6, 3, "5.5"},
        {0, 1, 4, "1"},      {0, 2, 4, "TRUE"},  {0, 3, 4, "ab"},      {0, 4, 4, "#DIV/0!"}, {1, 3, 1, "35.00%"},
    };
    for (const auto &c : computed) {
        SCOPED_TRACE(std::to_string(c.page) + ": " + std::to_string(c.col) + "/" + std::to_string(c.row));
        const Cell *cell = host::FindCell(doc.pages()[static_cast<size_t>(c.page)], c.col, c.row);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(host::DisplayText(cell, 0), c.shown);
    }

    /* the save writes the standard format as a data style of its own */
    const std::string out = ts::TempPath("explicit_general_saved.ods");
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
    const std::string content = ts::ZipMember(out, "content.xml");
    EXPECT_NE(content.find("\"><number:number number:min-integer-digits=\"1\"/></number:number-style>"),
              std::string::npos);
    host::Document back;
    ASSERT_EQ(host::LoadFile(io_, out, back), 0);
    for (const auto &c : loaded) {
        const Cell *cell = host::FindCell(back.pages()[0], c.col, c.row);
        ASSERT_NE(cell, nullptr);
        EXPECT_STREQ(cell->c_Format, c.format) << c.col << "/" << c.row << " after a save";
    }
    if (Have("jing")) {
        ts::WriteFile(ts::TempPath("explicit_general_content.xml"), content);
        EXPECT_EQ(Jing(ts::TempPath("explicit_general_content.xml")), "");
    }
    if (!lo::Available())
        GTEST_SKIP() << "LibreOffice is not installed";
    /* LibreOffice shows the saved file as the original, and the host as
     * LibreOffice */
    const auto shown = LibreOfficeCsv({fixture, out});
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(shown[0].size(), 2u);
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(shown[0][0][0][3], "0.35");
    const auto ours = HostCsv(doc);
    for (size_t s = 0; s < 2; s++)
        EXPECT_EQ(Trimmed(ours[s]), Trimmed(shown[0][s])) << "sheet " << s + 1;
}

} // namespace
