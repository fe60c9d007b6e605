/* import_view_test.cpp -- the output forms of odshost load (CSV and JSON)
 * on a loaded fixture, and the JSON form read back by the host. */
#include "import_test_support.h"

#include <sstream>

#include <nlohmann/json.hpp>

namespace {

std::string Print(const host::Document &doc, const std::string &format, int sheet = 1)
{
    std::ostringstream out;
    host::PrintDocument(doc, format, sheet, out);
    return out.str();
}

TEST(ImportView, CsvQuotesAndCutsToTheUsedArea)
{
    host::Document doc;
    ASSERT_EQ(imp::Load(ts::SourcePath("tests/fixtures/sheets.ods"), doc), 0);
    // Only the last field is quoted: it contains quotes, which are doubled inside the field.
    // Spaces and guillemets alone leave a field bare, and rows end in CR LF.
    EXPECT_EQ(Print(doc, "csv", 2),
              "Crème brûlée,« guillemets »\r\n"
              "a   b,\"<tag> \"\"q\"\" 's'\"\r\n");
    EXPECT_EQ(Print(doc, "csv", 1), "Äpfel & Birnen\r\n42\r\n");
    // A missing sheet and, below, an unknown format both give empty output.
    EXPECT_EQ(Print(doc, "csv", 9), "") << "no such sheet";
    EXPECT_EQ(Print(doc, "none"), "");
}

TEST(ImportView, GridShowsNamesLettersAndRows)
{
    host::Document doc;
    ASSERT_EQ(imp::Load(ts::SourcePath("tests/fixtures/sheets.ods"), doc), 0);
    std::string grid = Print(doc, "grid");
    // The pieces are searched one by one, so padding and column widths may change without breaking
    // the test. A failure shows the whole grid.
    for (const char *part : {"Sheet 2: Données 2", "| A ", "| B ", "Crème brûlée", "Sheet 3: Ñame's"})
        EXPECT_NE(grid.find(part), std::string::npos) << part << "\n" << grid;
}

/* load -> JSON -> the host's reader gives the same document */
TEST(ImportView, JsonReadsBackToTheSameDocument)
{
    for (const char *name : {"styles", "units", "sheets", "structure"}) {
        SCOPED_TRACE(name);
        host::Document doc;
        ASSERT_EQ(imp::Load(ts::SourcePath(std::string("tests/fixtures/") + name + ".ods"), doc), 0);
        std::string json = Print(doc, "json");
        // A second parser checks that the text is valid JSON and has one entry per page,
        // independently of the host's own reader.
        auto parsed = nlohmann::json::parse(json);
        ASSERT_EQ(parsed["pages"].size(), doc.pages().size());
        host::Document back;
        std::string error;
        ASSERT_TRUE(host::ReadDocumentJson(json, back, error)) << error;
        // The comparison covers what Dump prints, so a field that Dump leaves out can differ
        // unnoticed.
        EXPECT_EQ(imp::Dump(back), imp::Dump(doc));
    }
}

} // namespace
