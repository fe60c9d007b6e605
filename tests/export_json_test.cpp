/* export_json_test.cpp -- building a host document from its JSON form
 * (odshost save): every field reaches its record, and bad input is refused
 * with a message that names its place; odshost then writes nothing. */
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "host/formula_eval.h"
#include "tests/test_support.h"

namespace {

// Exercises the JSON form of a document both ways: host::ReadDocumentJson fills a host::Document,
// whose records the tests then inspect, and host::PrintDocument turns it back into text. Refused
// input is judged by the error string alone, and the odshost program by its exit code and the file
// it leaves. PageAt gives null for an index past the last page. The limit in host::settings()
// outlives a single document, so the test that lowers it has to put it back.
Page *PageAt(host::Document &doc, size_t i)
{
    auto pages = doc.pages();
    return i < pages.size() ? pages[i] : nullptr;
}

TEST(ExportJson, EveryFieldReachesTheHostRecords)
{
    const std::string text = R"({"pages":[
      {"name":"Stra\u00dfe", "cols":4, "rows":2, "widths":[30000, 5000], "heights":[8000],
       "cells":[
        {"col":1, "row":1, "type":1, "input":"#abc", "text":"abc", "unknown":[1], "note":"Gr\u00fc\u00dfe\nline 2"},
        {"col":2, "row":1, "input":"1,5", "font":6, "fg":"#FF0000", "bg":"#00ff7f", "align":9},
        {"col":3, "row":3, "input":"=B1*2", "text":"3", "border":[32,0,64,224],
         "border_color":["#000001","#000002","#000003","#0000ff"]},
        {"col":1, "row":2, "input":"=A1", "text":"abc"},
        {"col":4, "row":2, "bg":"#ffff00"},
        {"col":2, "row":2, "note":"alone"}]},
      {"cells":[]}]})";
    host::Document doc;
    std::string error;
    ASSERT_TRUE(host::ReadDocumentJson(text, doc, error)) << error;
    // Stops here on a wrong page count, because the lines below dereference both pages.
    ASSERT_EQ(doc.pages().size(), 2u);
    Page *p = PageAt(doc, 0);
    // Host strings hold one byte per character, so the sharp s is 0xDF. The literal is split
    // because "\xdfe" would be read as one hex escape.
    EXPECT_STREQ(p->pg_Node.ln_Name, "Stra\xdf" "e");
    // A page without a name is called after its position, counted from 1.
    EXPECT_STREQ(PageAt(doc, 1)->pg_Node.ln_Name, "Page 2");
    EXPECT_EQ(p->pg_Cols, 4);
    EXPECT_EQ(p->pg_Rows, 3);   /* a cell beyond "rows" extends the page */
    EXPECT_EQ(p->pg_tfWidth[0].ts_mm, 30000u);
    // The JSON gives only the length; the pixel size must agree with what host::pixel derives from
    // it, with TRUE for widths and FALSE for heights.
    EXPECT_EQ(p->pg_tfWidth[0].ts_Pixel, host::pixel(p, 30000, TRUE));
    EXPECT_EQ(p->pg_tfWidth[1].ts_mm, 5000u);
    // "widths" may be shorter than the number of columns: two entries for four columns leave the
    // rest at the default. The same holds for row 3, which exists only because of its cell.
    EXPECT_EQ(p->pg_tfWidth[3].ts_mm, host::DEFAULT_WIDTH_MM);
    EXPECT_EQ(p->pg_tfHeight[0].ts_mm, 8000u);
    EXPECT_EQ(p->pg_tfHeight[0].ts_Pixel, host::pixel(p, 8000, FALSE));
    EXPECT_EQ(p->pg_tfHeight[2].ts_mm, host::DEFAULT_HEIGHT_MM);

    Cell *text1 = host::FindCell(p, 1, 1);
    ASSERT_NE(text1, nullptr);
    EXPECT_EQ(text1->c_Type, 1);
    // The leading # marks the input as text and is not part of the content.
    EXPECT_STREQ(text1->c_Text, "abc");
    // Without "fg", "bg" and "font" a cell is black on white and has no font record.
    EXPECT_EQ(text1->c_APen, 0x000000u);
    EXPECT_EQ(text1->c_BPen, 0xFFFFFFu);
    EXPECT_EQ(text1->c_FontInfo, nullptr);
    EXPECT_STREQ(text1->c_Note, "Gr\xfc\xdf" "e\nline 2");

    Cell *number = host::FindCell(p, 2, 1);
    // No "type" was given, so it follows from the input; "1,5" is read with a decimal comma.
    EXPECT_EQ(number->c_Type, 2);
    EXPECT_DOUBLE_EQ(number->c_Value, 1.5);
    ASSERT_NE(number->c_FontInfo, nullptr);
    EXPECT_EQ(number->c_FontInfo->fi_Style, 6);
    EXPECT_EQ(number->c_APen, 0xFF0000u);
    EXPECT_EQ(number->c_BPen, 0x00FF7Fu);
    EXPECT_EQ(number->c_Alignment, 9);

    // The formula itself is kept in c_Original, while c_Text holds the result given as "text".
    // ComputeFormulas is not called in this test.
    Cell *formula = host::FindCell(p, 3, 3);
    EXPECT_EQ(formula->c_Type, 4);
    EXPECT_STREQ(formula->c_Original, "=B1*2");
    EXPECT_STREQ(formula->c_Text, "3");
    EXPECT_DOUBLE_EQ(formula->c_Value, 3);
    const UBYTE border[4] = {32, 0, 64, 224};
    const ULONG colour[4] = {1, 2, 3, 0xFF};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(formula->c_Border[i], border[i]);
        // Red is the high byte and blue the low one, so "#0000ff" becomes 0xFF.
        EXPECT_EQ(formula->c_BorderColor[i], colour[i]);
    }
    Cell *textFormula = host::FindCell(p, 1, 2);
    EXPECT_STREQ(textFormula->c_Text, "abc");
    // A formula whose result is text has the numeric value 0.
    EXPECT_DOUBLE_EQ(textFormula->c_Value, 0);

    Cell *empty = host::FindCell(p, 4, 2);
    EXPECT_EQ(empty->c_Type, 0);
    // A cell with only a background has a null text, not an empty string.
    EXPECT_EQ(empty->c_Text, nullptr);
    EXPECT_EQ(empty->c_BPen, 0xFFFF00u);
    EXPECT_EQ(empty->c_Note, nullptr);

    Cell *noted = host::FindCell(p, 2, 2);
    ASSERT_NE(noted, nullptr) << "a note makes the cell";
    EXPECT_EQ(noted->c_Type, 0);
    EXPECT_STREQ(noted->c_Note, "alone");
}

/* A cell's format and the document's null date go out with --format json
 * and come back from it: numbers show through their formats, typed input
 * takes the format it implies, a format given is kept. */
TEST(ExportJson, FormatsAndTheNullDateComeBack)
{
    const std::string text = R"({"null_date":1462, "pages":[{"cells":[
        {"col":1, "row":1, "input":"1234.5", "format":"#,##0.00 [$\u20ac-407]"},
        {"col":2, "row":1, "input":"15.03.2024"},
        {"col":3, "row":1, "input":"19%", "format":"0.0%"},
        {"col":4, "row":1, "input":"=B1+14", "format":"DD.MM.YYYY"},
        {"col":5, "row":1, "input":"42"},
        {"col":6, "row":1, "input":"#abc", "format":"0;-0;0;\"<\"@\">\""}]}]})";
    host::Document doc;
    std::string error;
    ASSERT_TRUE(host::ReadDocumentJson(text, doc, error)) << error;
    EXPECT_EQ(NullDateOf(doc.mappe()->mp_Prefs), 1462);
    // The formula in column 4 comes without a "text", so it must be computed before its value and
    // shown text are compared.
    host::ComputeFormulas(doc);
    Page *p = PageAt(doc, 0);
    // Dates are stored as days from the null date: 15.03.2024 is 45366 - 1462 = 43904, and 14 days
    // later is 43918. Column 2 gave no format and takes the one its typed date implies; column 3
    // keeps "0.0%" although "19%" was typed.
    struct Want {
        long col;
        double value;
        const char *format, *shown;
    } wants[] = {
        {1, 1234.5, "#,##0.00 [$\xE2\x82\xAC-407]", "1.234,50 \xE2\x82\xAC"},
        {2, 45366 - 1462, "DD.MM.YYYY", "15.03.2024"},
        {3, 0.19, "0.0%", "19.0%"},
        {4, 45380 - 1462, "DD.MM.YYYY", "29.03.2024"},
    };
    for (const Want &w : wants) {
        Cell *c = host::FindCell(p, w.col, 1);
        ASSERT_NE(c, nullptr);
        EXPECT_DOUBLE_EQ(c->c_Value, w.value) << w.col;
        ASSERT_NE(c->c_Format, nullptr) << w.col;
        // The records hold host characters and the expected strings are UTF-8, so both sides are
        // compared as UTF-8.
        EXPECT_EQ(host::HostToUtf8(c->c_Format), w.format) << w.col;
        EXPECT_EQ(host::HostToUtf8(c->c_Text), w.shown) << w.col;
    }
    // A plain number implies no format, and the field stays null; accordingly the printed JSON
    // must not name "General" for it.
    EXPECT_EQ(host::FindCell(p, 5, 1)->c_Format, nullptr);
    /* a text keeps its content; it shows through the text section */
    EXPECT_STREQ(host::FindCell(p, 6, 1)->c_Text, "abc");

    std::ostringstream out;
    host::PrintDocument(doc, "json", 1, out);
    const std::string json = out.str();
    EXPECT_NE(json.find("\"null_date\": 1462"), std::string::npos) << json;
    EXPECT_NE(json.find("\"text\": \"1.234,50 \xE2\x82\xAC\",\n     \"format\": \"#,##0.00 [$\xE2\x82\xAC-407]\""),
              std::string::npos) << json;
    EXPECT_EQ(json.find("\"format\": \"General\""), std::string::npos);

    /* read back, the document is the same */
    host::Document again;
    ASSERT_TRUE(host::ReadDocumentJson(json, again, error)) << error;
    std::ostringstream out2;
    host::PrintDocument(again, "json", 1, out2);
    // Comparing whole strings also pins the order of members and the layout, so output that varies
    // between runs would fail here.
    EXPECT_EQ(out2.str(), json);

    std::ostringstream grid;
    host::PrintDocument(again, "grid", 1, grid);
    for (const Want &w : wants)
        EXPECT_NE(grid.str().find(w.shown), std::string::npos) << grid.str();
    // The fourth section of the format, "<"@">", wraps the text only when shown: c_Text is "abc",
    // the grid has "<abc>".
    EXPECT_NE(grid.str().find("<abc>"), std::string::npos) << grid.str();
}

TEST(ExportJson, BadInputNamesItsPlace)
{
    // Pairs of input and a part of the expected message. Syntax errors give line and column from
    // 1: the first text has 10 characters, so its end is column 11. Other errors give a path whose
    // indices count from 0, although "col" and "row" start at 1. Limits are tried one step
    // outside, such as 16385 for 16384 columns.
    const std::pair<const char *, const char *> cases[] = {
        {"{\"pages\":[", "line 1, column 11"},
        {"{\"pages\":[\n{\"name\":\"a\"},\n{\"cols\":1,}]}", "line 3, column 11"},
        {"[]", "document: must be an object"},
        {"{\"pages\":{}}", "pages: must be an array"},
        {"{\"pages\":[{\"name\":5}]}", "pages[0].name: must be a string"},
        {"{\"pages\":[{\"cols\":16385}]}", "pages[0].cols: must be from 0 to 16384"},
        {"{\"pages\":[{},{\"cells\":{}}]}", "pages[1].cells: must be an array"},
        {"{\"pages\":[{\"cells\":[{\"col\":\"1\",\"row\":1}]}]}", "pages[0].cells[0].col: must be an integer"},
        {"{\"pages\":[{\"cells\":[{\"col\":16385,\"row\":1}]}]}", "pages[0].cells[0].col: must be from 1 to 16384"},
        {"{\"pages\":[{\"cells\":[{\"col\":1,\"row\":0}]}]}", "pages[0].cells[0].row: must be from 1 to 1048576"},
        {"{\"pages\":[{\"cells\":[{\"col\":1,\"row\":1048577}]}]}", "pages[0].cells[0].row: must be from 1"},
        {"{\"pages\":[{\"cells\":[{\"col\":1,\"row\":1.5}]}]}", "pages[0].cells[0].row: must be an integer"},
        {"{\"pages\":[{\"cells\":[{\"row\":1}]}]}", "pages[0].cells[0].col: missing"},
        {"{\"pages\":[{\"cells\":[{\"col\":1,\"row\":1},{\"col\":1,\"row\":2,\"fg\":\"red\"}]}]}",
         "pages[0].cells[1].fg: must be a colour"},
        {"{\"pages\":[{\"cells\":[{\"col\":1,\"row\":1,\"bg\":\"#12345g\"}]}]}", "pages[0].cells[0].bg: must be a colour"},
        {"{\"pages\":[{\"cells\":[{\"col\":1,\"row\":1,\"input\":7}]}]}", "pages[0].cells[0].input: must be a string"},
        {"{\"pages\":[{\"cells\":[{\"col\":1,\"row\":1,\"note\":[]}]}]}", "pages[0].cells[0].note: must be a string"},
        {"{\"pages\":[{\"cells\":[{\"col\":1,\"row\":1,\"align\":16}]}]}", "pages[0].cells[0].align: must be from 0 to 15"},
        {"{\"pages\":[{\"cells\":[{\"col\":1,\"row\":1,\"font\":-1}]}]}", "pages[0].cells[0].font: must be from 0"},
        {"{\"pages\":[{\"cells\":[{\"col\":1,\"row\":1,\"border\":[1,2,3]}]}]}",
         "pages[0].cells[0].border: must be an array of 4 integers"},
        {"{\"pages\":[{\"cells\":[{\"col\":1,\"row\":1,\"border\":[1,2,3,256]}]}]}",
         "pages[0].cells[0].border[3]: must be an integer from 0 to 255"},
        {"{\"pages\":[{\"cells\":[{\"col\":1,\"row\":1,\"border_color\":[\"#000000\",\"#000000\",1,\"#000000\"]}]}]}",
         "pages[0].cells[0].border_color[2]: must be a colour"},
        {"{\"pages\":[{\"cells\":[{\"col\":2,\"row\":1},{\"col\":2,\"row\":1}]}]}",
         "pages[0].cells[1]: a second cell at column 2, row 1"},
        {"{\"pages\":[{\"cols\":2,\"widths\":[1,2,3]}]}", "pages[0].widths: has 3 entries for 2 columns"},
        {"{\"pages\":[{\"rows\":1,\"heights\":[-4]}]}", "pages[0].heights[0]: must be a length"},
        {"{\"pages\":[{\"cols\":1,\"widths\":[99999999]}]}", "pages[0].widths[0]: is too long"},
        {"{\"pages\":[{\"cells\":[{\"col\":1,\"row\":1,\"format\":2}]}]}", "pages[0].cells[0].format: must be a string"},
        {"{\"null_date\":\"1904\"}", "document.null_date: must be an integer"},
    };
    for (const auto &[text, expected] : cases) {
        // A fresh document and error string for each case keep one refusal from influencing the
        // next.
        host::Document doc;
        std::string error;
        EXPECT_FALSE(host::ReadDocumentJson(text, doc, error)) << text;
        // A substring is enough, so the table may shorten a message and leave out the parser's own
        // wording.
        EXPECT_NE(error.find(expected), std::string::npos) << text << "\n  gave: " << error;
    }
}

TEST(ExportJson, CellsBeyondTheHostsCapacityAreRefused)
{
    // The old limit is restored before the first expectation, and the result waits in ok until
    // then; leaving the test earlier would hold later tests to two cells. The third cell, index 2,
    // is the one refused.
    uint64_t saved = host::settings().maxCells;
    host::settings().maxCells = 2;
    host::Document doc;
    std::string error;
    bool ok = host::ReadDocumentJson(
        R"({"pages":[{"cells":[{"col":1,"row":1},{"col":2,"row":1},{"col":3,"row":1}]}]})", doc, error);
    host::settings().maxCells = saved;
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "pages[0].cells[2]: the document holds no more cells");
}

// Runs the built program through the shell and returns its exit code, or -1 if it did not exit
// normally. The arguments are not quoted, so paths must hold no spaces or shell characters.
int RunOdshost(const std::string &args)
{
    std::string command = std::string(ODS_BIN_DIR) + "/odshost " + args + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code; on Linux an exit with 2 arrives as
    // 512.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ExportJson, OdshostSaveWritesNothingForBadInput)
{
    std::string bad = ts::TempPath("export_bad.json"), good = ts::TempPath("export_good.json");
    std::string out = ts::TempPath("export_cli.ods");
    ts::WriteFile(bad, R"({"pages":[{"cells":[{"col":0,"row":1}]}]})");
    ts::WriteFile(good, R"({"pages":[{"name":"S","cells":[{"col":1,"row":1,"input":"#x"}]}]})");
    // A file left by an earlier run would make the check for its absence fail. For the same reason
    // the bad input is tried before the good one, which creates the file.
    std::remove(out.c_str());
    // Column 0 lies below the first column, so the reader refuses the document and the program
    // exits with 2.
    EXPECT_EQ(RunOdshost("save " + bad + " " + out), 2);
    EXPECT_FALSE(ts::Exists(out));
    EXPECT_EQ(RunOdshost("save " + good + " " + out), 0);
    // An .ods file is a ZIP package, and its first two bytes are "PK".
    EXPECT_EQ(ts::ReadFile(out).substr(0, 2), "PK");
}

} // namespace
