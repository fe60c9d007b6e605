/* odf_cells_test.cpp -- the tests' own reading of content.xml (the
 * reference the corpus value check compares the module's load with): which
 * cells it gives, with which values and texts, where repeats put them, and
 * that a hostile repeat count is counted rather than walked through. */
#include "odf_cells.h"

#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

const std::string HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" office:version=\"1.2\">"
    "<office:body><office:spreadsheet>";
const std::string TAIL = "</office:spreadsheet></office:body></office:document-content>";

/* One line per cell given: sheet, row, column, what it holds, "R" for a
 * repeated row. */
std::string Dump(const std::string &xml, uint64_t limit, odf::Reading &reading)
{
    std::string out;
    odf::Visitor v;
    v.table = [&](size_t sheet, const std::string &name) {
        out += "sheet " + std::to_string(sheet) + " " + name + "\n";
    };
    v.cell = [&](size_t sheet, uint64_t row, uint64_t col, const odf::FileCell &cell, bool repeated) {
        char value[40];
        std::snprintf(value, sizeof value, "%.17g", cell.value);
        std::string text;
        for (char c : cell.text)
            text += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
        out += std::to_string(sheet) + " " + std::to_string(row) + " " + std::to_string(col) + " " +
               (cell.kind == odf::FileCell::Kind::Number ? std::string("number ") + value
                                                         : "text \"" + text + "\"") +
               (repeated ? " R" : "") + "\n";
    };
    reading = odf::ReadCells(xml, limit, v);
    return out;
}

TEST(OdfCells, GivesNumbersAndWholeTextsWhereTheRepeatsPutThem)
{
    const std::string xml =
        HEAD +
        /* the cached tables of a DDE link are no sheets */
        "<table:dde-links><table:dde-link><table:table table:name=\"cache\"><table:table-row>"
        "<table:table-cell office:value-type=\"float\" office:value=\"9\"/></table:table-row>"
        "</table:table></table:dde-link></table:dde-links>"
        "<table:table table:name=\"One\"><table:table-column table:number-columns-repeated=\"8\"/>"
        "<table:table-header-rows><table:table-row>"
        "<table:table-cell office:value-type=\"float\" office:value=\"0.1\"><text:p>0.10</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"percentage\" office:value=\"0.125\"><text:p>13%</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"currency\" office:value=\" -95 \"><text:p>-95,00 &#x20AC;</text:p></table:table-cell>"
        "</table:table-row></table:table-header-rows>"
        /* a repeated row of a repeated cell and a covered cell: every
         * paragraph, counted spaces, tabs, line breaks, spans and links;
         * no comment, no shape */
        "<table:table-row table:number-rows-repeated=\"2\">"
        "<table:table-cell table:number-columns-repeated=\"2\" office:value-type=\"string\">"
        "<text:p>a<text:s text:c=\"3\"/>b<text:tab/>c<text:line-break/>d <text:span>e<text:a>f&amp;</text:a></text:span></text:p>"
        "<text:p/><text:p>g<text:s/></text:p>"
        "<office:annotation><text:p>note</text:p></office:annotation>"
        "<draw:frame><draw:text-box><text:p>shape</text:p></draw:text-box></draw:frame></table:table-cell>"
        "<table:covered-table-cell><text:p>covered</text:p></table:covered-table-cell></table:table-row>"
        /* formulas and the results an array formula spans, booleans,
         * dates: not given */
        "<table:table-row>"
        "<table:table-cell table:formula=\"of:=1+1\" office:value-type=\"float\" office:value=\"2\"><text:p>2</text:p></table:table-cell>"
        "<table:table-cell table:formula=\"of:=MUNIT(2)\" table:number-matrix-columns-spanned=\"2\" "
        "table:number-matrix-rows-spanned=\"2\" office:value-type=\"float\" office:value=\"1\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"0\"/>"
        "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"><text:p>TRUE</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-03-15\"><text:p>03/15/24</text:p></table:table-cell>"
        "<table:table-cell><text:p>no type</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\" office:string-value=\"attribute\"/>"
        "<table:table-cell office:value-type=\"float\"><text:p>12</text:p></table:table-cell>"
        "</table:table-row>"
        "<table:table-row><table:table-cell/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"0\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"0\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"1e-320\"/></table:table-row>"
        "</table:table>"
        /* empty rows cost nothing; the last row of the sheet holds the last
         * column, and what lies beyond both is counted */
        "<table:table table:name=\"Two\">"
        "<table:table-row table:number-rows-repeated=\"1048575\"><table:table-cell "
        "table:number-columns-repeated=\"16384\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"3\"><table:table-cell table:number-columns-repeated=\"16383\"/>"
        "<table:table-cell table:number-columns-repeated=\"2\" office:value-type=\"float\" office:value=\"5\"/>"
        "</table:table-row></table:table>" +
        TAIL;
    odf::Reading reading;
    EXPECT_EQ(Dump(xml, UINT64_MAX, reading),
              "sheet 0 One\n"
              "0 1 1 number 0.10000000000000001\n"
              "0 1 2 number 0.125\n"
              "0 1 3 number -95\n"
              "0 2 1 text \"a   b\\tc\\nd ef&\\n\\ng \" R\n"
              "0 2 2 text \"a   b\\tc\\nd ef&\\n\\ng \" R\n"
              "0 2 3 text \"covered\" R\n"
              "0 3 1 text \"a   b\\tc\\nd ef&\\n\\ng \" R\n"
              "0 3 2 text \"a   b\\tc\\nd ef&\\n\\ng \" R\n"
              "0 3 3 text \"covered\" R\n"
              "0 4 6 text \"no type\"\n"
              "0 4 7 text \"attribute\"\n"
              "0 5 4 number 9.9998886718268301e-321\n"
              "sheet 1 Two\n"
              "1 1048576 16384 number 5 R\n");
    EXPECT_TRUE(reading.wellFormed) << reading.error;
    EXPECT_EQ(reading.sheets, 2u);
    EXPECT_EQ(reading.given, 13u);
    EXPECT_EQ(reading.notGiven.noValue, 1u);
    /* column 16385 in three rows, column 16384 in the two rows beyond */
    EXPECT_EQ(reading.notGiven.beyondSheet, 5u);
    EXPECT_EQ(reading.notGiven.beyondLimit, 0u);

    /* the limit of cells: the rest is counted */
    EXPECT_EQ(Dump(xml, 3, reading),
              "sheet 0 One\n"
              "0 1 1 number 0.10000000000000001\n"
              "0 1 2 number 0.125\n"
              "0 1 3 number -95\n"
              "sheet 1 Two\n");
    EXPECT_EQ(reading.given, 3u);
    EXPECT_EQ(reading.notGiven.beyondLimit, 10u);
}

TEST(OdfCells, HostileRepeatsAreCountedNotWalked)
{
    const std::string xml = HEAD +
                            "<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"999999999\">"
                            "<table:table-cell table:number-columns-repeated=\"999999999\" office:value-type=\"string\">"
                            "<text:p>X<text:s text:c=\"4000000000\"/></text:p></table:table-cell>"
                            "<table:table-cell table:number-columns-repeated=\"999999999\" office:value-type=\"string\">"
                            "<text:p>Y</text:p></table:table-cell></table:table-row></table:table>" +
                            TAIL;
    odf::Reading reading;
    auto start = std::chrono::steady_clock::now();
    std::string dump = Dump(xml, 1000, reading);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0) << "the repeats were walked through";
    EXPECT_TRUE(reading.wellFormed) << reading.error;
    EXPECT_EQ(reading.given, 0u) << dump;
    /* the text with a space counted four thousand million times is too long
     * to give; the other cell lies beyond the sheet's last column */
    const uint64_t sheet = odf::SHEET_COLUMNS * odf::SHEET_ROWS;
    EXPECT_EQ(reading.notGiven.longText, sheet);
    EXPECT_EQ(reading.notGiven.beyondSheet, 999999999ull * 999999999ull * 2 - sheet);

    /* a text that fits: the first cells, up to the limit */
    const std::string fits = HEAD +
                             "<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"999999999\">"
                             "<table:table-cell table:number-columns-repeated=\"999999999\" office:value-type=\"string\">"
                             "<text:p>X</text:p></table:table-cell></table:table-row></table:table>" +
                             TAIL;
    dump = Dump(fits, 1000, reading);
    EXPECT_EQ(reading.given, 1000u);
    EXPECT_EQ(reading.notGiven.beyondLimit, sheet - 1000);
    EXPECT_EQ(reading.notGiven.beyondSheet, 999999999ull * 999999999ull - sheet);
    EXPECT_NE(dump.find("0 1 1000 text \"X\" R\n"), std::string::npos);
}

TEST(OdfCells, NotWellFormedIsSaid)
{
    odf::Reading reading;
    (void)Dump(HEAD + "<table:table table:name=\"S\"><table:table-row>" + TAIL, UINT64_MAX, reading);
    EXPECT_FALSE(reading.wellFormed);
    EXPECT_FALSE(reading.error.empty());
}

} // namespace
