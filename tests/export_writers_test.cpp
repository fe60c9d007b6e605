/* export_writers_test.cpp -- the export writers on real streams: column and
 * row styles and their elements, cell styles, and the tables of the cell
 * stream (rows, gaps, fills, value types, values, formulas, text), with
 * the byte-exact texts of the worked examples. */
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/ods_tools.h"
#include "drivers/ods.h"
#include "tests/test_support.h"
#include "xml/xml_tools.h"

namespace {

// Builds small documents in memory, runs the export's write functions on two real files in T:,
// reads both files back and compares their text with literal expectations. A test that writes a
// table prepares the style lists, opens both streams, writes column styles, then row styles, then
// cells, and closes the streams before it looks at the result. That order matters: rows and
// columns refer to styles by number, so the numbers must exist before the table is written. Cell
// styles are made while the cells are written, which is why the cell writer gets both streams. The
// number tests need no document and call the conversion functions directly.
const std::string CO1 =
    "<table:table-column table:style-name=\"co1\" table:default-cell-style-name=\"Default\"/>";

// Fits only pages whose columns all have one width, since equal widths share co1. A page with a
// second width needs its column elements spelled out by the test. With n of 0 the result is empty.
std::string Columns(int n, const std::string &column = CO1)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += column;
    return s;
}

/* A cell with the given input, evaluated by the host. */
Cell *Put(Page *page, long col, long row, const char *input)
{
    Cell *c = host::NewCell(page, col, row);
    // The input has to be in c_Text before UpdateCellText evaluates it. The input is kept apart
    // from the shown text from then on: a test may replace c_Text or c_Value afterwards, and a
    // formula is still written from what was passed here.
    host::SetString(c->c_Text, input);
    host::UpdateCellText(page, c);
    return c;
}

// Makes a font record from style bits alone. The cases below show the bits at work: 2 is written
// as bold, 4 as italic and 0x20 as underline, and they combine with OR. The tag list must end in
// TAG_DONE, which is where the reading of tags stops.
FontInfo *Font(long style)
{
    TagItem tags[] = {{FA_Style, static_cast<uintptr_t>(style)}, {TAG_DONE, 0}};
    return host::ChangeFontInfoA(nullptr, host::DEFAULT_DPI, tags, 0);
}

// googletest makes a new fixture object for each test, so the document and the stream members
// start fresh. The style lists do not live here: flist and bflist are globals of the module, and
// SetUp and TearDown have to pair their creation and release around each test.
class ExportWriters : public ::testing::Test {
protected:
    void SetUp() override
    {
        ts::BindModule(io_);
        // A fatal failure in SetUp keeps googletest from running the test body, so no writer is
        // called when this step did not succeed.
        ASSERT_TRUE(GetImportantData());
        InitStyleLists();
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT leaves its streams open, and they are closed here.
        // After a normal CloseStreams both handles are 0 and are passed over, so no handle is
        // closed twice.
        for (BPTR fh : {fps_, fpc_})
            if (fh != 0)
                IDOS->FClose(fh);
        // The table-driven tests have already released their lists at the end of the last case, so
        // this function must also accept lists that were freed before.
        FreeAllStyleLists();
    }

    void OpenStreams()
    {
        // MODE_NEWFILE starts from an empty file, so the loops over many cases can use the same
        // two names again without text left over from the case before.
        fps_ = IDOS->FOpen("T:export_styles.xml", MODE_NEWFILE, STREAM_BUFSIZE);
        fpc_ = IDOS->FOpen("T:export_cells.xml", MODE_NEWFILE, STREAM_BUFSIZE);
        ASSERT_NE(fps_, 0);
        ASSERT_NE(fpc_, 0);
    }

    /* Closes both streams and reads what they received. */
    void CloseStreams()
    {
        // The streams are buffered, so the files are complete only after FClose. Reading them any
        // earlier could miss the end of the output.
        IDOS->FClose(fps_);
        IDOS->FClose(fpc_);
        // Zero marks the streams as closed for TearDown, which would otherwise close the same
        // handles again.
        fps_ = fpc_ = 0;
        styles_ = ts::ReadFile(ts::TempPath("export_styles.xml"));
        cells_ = ts::ReadFile(ts::TempPath("export_cells.xml"));
    }

    /* Runs the writers of a save over the document: column and row styles,
     * then each page's table. */
    void Write()
    {
        OpenStreams();
        // Columns go ahead of rows because the expected style text has the co styles first, and
        // both precede the tables, whose elements name those styles.
        ASSERT_TRUE(WriteColumnFormats(fps_, doc_.mappe()));
        ASSERT_TRUE(WriteRowFormats(fps_, doc_.mappe()));
        // No WriteTableData is called here, so cells_ holds the columns and rows of the pages one
        // after the other without a table element around them.
        for (Page *page : doc_.pages())
            ASSERT_TRUE(WriteCellData(fpc_, fps_, page));
        CloseStreams();
    }

    IOType io_{};
    host::Document doc_;
    // 0 stands for no open stream; OpenStreams sets both handles and CloseStreams clears them.
    BPTR fps_ = 0, fpc_ = 0;
    std::string styles_, cells_;
};

TEST(ExportNumbers, ULongToStrCoversTheWhole32BitRange)
{
    // The values sit where digit handling can go wrong: a lone zero, zeros inside and at the end
    // of a number, the step from six to seven digits (999999 to 1000000), and 4294967295, the
    // largest 32-bit value, with ten digits.
    const std::pair<uint32, const char *> cases[] = {
        {0, "0"}, {7, "7"}, {10, "10"}, {305, "305"}, {100000, "100000"}, {999999, "999999"},
        {1000000, "1000000"}, {1048575, "1048575"}, {4294967295u, "4294967295"},
    };
    for (const auto &[num, text] : cases) {
        char buf[NUMSTR_SIZE];
        // Filling the buffer with a visible character makes a missing terminator show up as
        // trailing x's, where a zero byte left in the buffer by chance would hide it.
        std::memset(buf, 'x', sizeof buf);
        ULongToStr(num, buf);
        EXPECT_STREQ(buf, text) << num;
    }
}

TEST_F(ExportWriters, ColumnAndRowStylesAreSharedAndNumberedInOrderOfFirstUse)
{
    Page *p1 = host::NewPage(doc_.mappe());
    Page *p2 = host::NewPage(doc_.mappe());
    // A cell makes its page reach as far as the cell: three columns and two rows on the first
    // page, two columns and one row on the second. The sizes set below are those of exactly these
    // columns and rows.
    host::NewCell(p1, 3, 2);
    host::NewCell(p2, 2, 1);
    // Sizes are thousandths of a millimetre, so 20000 becomes 20.000mm. The first page has widths
    // 20, 30 and 20, which gives co1, co2, co1. The second page starts with 30 and so takes co2
    // again before its new width becomes co3.
    p1->pg_tfWidth[0].ts_mm = 20000;
    p1->pg_tfWidth[1].ts_mm = 30000;
    p1->pg_tfWidth[2].ts_mm = 20000;
    p2->pg_tfWidth[0].ts_mm = 30000;
    // A value below one millimetre shows that the fraction is padded to three digits: 5 must come
    // out as 0.005mm, not as 0.5mm.
    p2->pg_tfWidth[1].ts_mm = 5;
    p1->pg_tfHeight[0].ts_mm = 5;       /* a height equal to a width: its own style */
    p1->pg_tfHeight[1].ts_mm = 25050;
    // The same height as row 2 of the first page, so this row has to reuse ro2 although it is on
    // another page.
    p2->pg_tfHeight[0].ts_mm = 25050;
    Write();
    EXPECT_EQ(styles_,
              "<style:style style:name=\"co1\" style:family=\"table-column\"><style:table-column-properties "
              "style:column-width=\"20.000mm\" fo:break-before=\"auto\"/></style:style>"
              "<style:style style:name=\"co2\" style:family=\"table-column\"><style:table-column-properties "
              "style:column-width=\"30.000mm\" fo:break-before=\"auto\"/></style:style>"
              "<style:style style:name=\"co3\" style:family=\"table-column\"><style:table-column-properties "
              "style:column-width=\"0.005mm\" fo:break-before=\"auto\"/></style:style>"
              "<style:style style:name=\"ro1\" style:family=\"table-row\"><style:table-row-properties "
              "fo:break-before=\"auto\" style:use-optimal-row-height=\"false\" style:row-height=\"0.005mm\"/>"
              "</style:style>"
              "<style:style style:name=\"ro2\" style:family=\"table-row\"><style:table-row-properties "
              "fo:break-before=\"auto\" style:use-optimal-row-height=\"false\" style:row-height=\"25.050mm\"/>"
              "</style:style>");
    auto column = [](const char *name) {
        return std::string("<table:table-column table:style-name=\"") + name +
               "\" table:default-cell-style-name=\"Default\"/>";
    };
    std::string page1 = column("co1") + column("co2") + column("co1");
    std::string page2 = column("co2") + column("co3");
    EXPECT_EQ(cells_.substr(0, page1.size()), page1);
    // The end tag in front of the searched text proves that the second page's columns follow
    // directly on the last row of the first page.
    EXPECT_NE(cells_.find("</table:table-row>" + page2), std::string::npos) << cells_;
    EXPECT_NE(cells_.find(page2 + "<table:table-row table:style-name=\"ro2\">"), std::string::npos);

    /* flist: row styles ahead of column styles */
    std::vector<std::string> names;
    // An Exec list ends in a tail marker that is no entry. Its ln_Succ is null, so testing the
    // successor instead of the node itself stops the walk before ln_Name of the marker would be
    // read.
    for (Node *n = flist.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ)
        names.push_back(n->ln_Name);
    EXPECT_EQ(names, (std::vector<std::string>{"ro1", "ro2", "co1", "co2", "co3"}));
}

TEST_F(ExportWriters, RowStartTags)
{
    Page *page = host::NewPage(doc_.mappe());
    // One cell in row 2 gives the page two rows of the same default height, hence a single style,
    // ro1. The calls below pass a row and a repeat count; a count of 1 writes no repeat attribute.
    // The tag is left open, because the cells of the row are to follow it.
    host::NewCell(page, 1, 2);
    OpenStreams();
    ASSERT_TRUE(WriteRowFormats(fps_, doc_.mappe()));
    ASSERT_TRUE(WriteRowFormat(fpc_, page, 1, 1));
    ASSERT_TRUE(WriteRowFormat(fpc_, page, 2, 2));
    ASSERT_TRUE(WriteRowFormat(fpc_, page, 3, 1));     /* beyond pg_Rows: no style */
    ASSERT_TRUE(WriteRowFormat(fpc_, page, 7, 4));
    CloseStreams();
    EXPECT_EQ(cells_, "<table:table-row table:style-name=\"ro1\">"
                      "<table:table-row table:style-name=\"ro1\" table:number-rows-repeated=\"2\">"
                      "<table:table-row>"
                      "<table:table-row table:number-rows-repeated=\"4\">");
}

/* The worked example of a table: page "Tab", three columns, one text cell
 * "x" at column 2, row 2. */
TEST_F(ExportWriters, WorkedExampleIsWrittenByteForByte)
{
    Page *page = host::NewPage(doc_.mappe());
    host::SetString(page->pg_Node.ln_Name, "Tab");
    Put(page, 2, 2, "#x");
    // The text cell makes the page only two columns wide, so the third column is added by hand.
    // Its width is copied from the first so that all three share co1, as Columns(3) expects.
    page->pg_Cols = 3;
    page->pg_tfWidth[2] = page->pg_tfWidth[0];
    OpenStreams();
    ASSERT_TRUE(WriteColumnFormats(fps_, doc_.mappe()));
    ASSERT_TRUE(WriteRowFormats(fps_, doc_.mappe()));
    // A name opens the table element and a null name, further down, closes it. The cell data has
    // to be written between the two calls.
    ASSERT_TRUE(WriteTableData(fpc_, page->pg_Node.ln_Name));
    ASSERT_TRUE(WriteCellData(fpc_, fps_, page));
    ASSERT_TRUE(WriteTableData(fpc_, nullptr));
    CloseStreams();
    EXPECT_EQ(cells_, "<table:table table:name=\"Tab\" table:style-name=\"ta1\">" + Columns(3) +
                          "<table:table-row table:style-name=\"ro1\">"
                          "<table:table-cell table:number-columns-repeated=\"3\"/></table:table-row>"
                          "<table:table-row table:style-name=\"ro1\"><table:table-cell/>"
                          "<table:table-cell office:value-type=\"string\"><text:p>x</text:p>"
                          "</table:table-cell><table:table-cell/></table:table-row></table:table>");
    // Three equal columns and two equal rows leave one style each. The text cell adds none, since
    // it has no format of its own.
    EXPECT_EQ(styles_,
              "<style:style style:name=\"co1\" style:family=\"table-column\"><style:table-column-properties "
              "style:column-width=\"22.580mm\" fo:break-before=\"auto\"/></style:style>"
              "<style:style style:name=\"ro1\" style:family=\"table-row\"><style:table-row-properties "
              "fo:break-before=\"auto\" style:use-optimal-row-height=\"false\" style:row-height=\"4.520mm\"/>"
              "</style:style>");
}

TEST_F(ExportWriters, TableNamesAreConvertedAndEscaped)
{
    OpenStreams();
    // Document text is one byte per character: E4 is the Latin-1 letter a with umlaut and must
    // arrive as the two UTF-8 bytes C3 A4. The name also carries the five characters XML reserves,
    // both kinds of quote included, because it is written inside an attribute.
    ASSERT_TRUE(WriteTableData(fpc_, "A&B <\"\xe4'>"));
    CloseStreams();
    EXPECT_EQ(cells_, "<table:table table:name=\"A&amp;B &lt;&quot;\xc3\xa4&apos;&gt;\" "
                      "table:style-name=\"ta1\">");
}

/* ---- rows and columns of a table ---------------------------------------- */

struct LayoutCase {
    // Passed to SCOPED_TRACE, so a failed comparison names the case it belongs to.
    const char *what;
    // Gets a new page without cells and may change anything on it, but the columns have to keep
    // one common width, because the loop puts Columns(pg_Cols) in front of the expected rows.
    std::function<void(Page *)> build;
    std::string rows;   /* the cell stream after the column elements */
};

// The style argument is attribute text that brings its own leading space, so an empty string gives
// a plain row tag, as expected for rows beyond pg_Rows.
std::string R(const std::string &style, const std::string &inside)
{
    return "<table:table-row" + style + ">" + inside + "</table:table-row>";
}

const std::string RO1 = " table:style-name=\"ro1\"";
// The complete element for the input "#a". The leading # marks a text and is not part of what is
// written.
const std::string STR = "<table:table-cell office:value-type=\"string\"><text:p>a</text:p></table:table-cell>";

TEST_F(ExportWriters, RowsAndColumnsOfATable)
{
    // Two kinds of gap are written differently. Inside a row with cells, a gap of one column is a
    // bare cell and a longer one carries a repeat count. A row without cells is one cell with a
    // repeat count, even when the page has a single column. Rows get a repeat count from two
    // upwards.
    const LayoutCase cases[] = {
        {"a page without cells has its columns and one empty row: a table of ODF has at least one",
         [](Page *p) { p->pg_Cols = 2; p->pg_tfWidth[1] = p->pg_tfWidth[0] = {85, 22580, nullptr, nullptr}; },
         "<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/></table:table-row>"},
        {"a first cell at A1 writes no gap", [](Page *p) { Put(p, 1, 1, "#a"); }, R(RO1, STR)},
        {"a first cell in row 4 follows one repeated row of three",
         [](Page *p) { Put(p, 1, 4, "#a"); },
         R(RO1 + " table:number-rows-repeated=\"3\"", "<table:table-cell table:number-columns-repeated=\"1\"/>") +
             R(RO1, STR)},
        {"a single skipped row has no repeat count",
         [](Page *p) { Put(p, 1, 1, "#a"); Put(p, 1, 3, "#a"); },
         R(RO1, STR) + R(RO1, "<table:table-cell table:number-columns-repeated=\"1\"/>") + R(RO1, STR)},
        {"column gaps of one and two, and a cell in the column before the last",
         [](Page *p) { Put(p, 2, 1, "#a"); Put(p, 5, 1, "#a"); Put(p, 6, 2, "#a"); },
         R(RO1, "<table:table-cell/>" + STR + "<table:table-cell table:number-columns-repeated=\"2\"/>" + STR +
                    "<table:table-cell/>") +
             R(RO1, "<table:table-cell table:number-columns-repeated=\"5\"/>" + STR)},
        {"skipped rows keep their own heights, in runs of equal height",
         [](Page *p) {
             Put(p, 1, 1, "#a");
             Put(p, 2, 6, "#a");
             // Heights are indexed from 0, so index 1 is row 2. Rows 2 and 3 share 9000 and become
             // one ro2 row repeated twice, row 4 is ro3, row 5 falls back to the default ro1, and
             // row 6, which holds the cell, is ro4. Merging rows 2 to 5 into one gap would lose
             // these heights.
             p->pg_tfHeight[1].ts_mm = 9000;
             p->pg_tfHeight[2].ts_mm = 9000;
             p->pg_tfHeight[3].ts_mm = 7000;
             p->pg_tfHeight[5].ts_mm = 6000;
         },
         R(RO1, STR + "<table:table-cell/>") +
             R(" table:style-name=\"ro2\" table:number-rows-repeated=\"2\"",
               "<table:table-cell table:number-columns-repeated=\"2\"/>") +
             R(" table:style-name=\"ro3\"", "<table:table-cell table:number-columns-repeated=\"2\"/>") +
             R(RO1, "<table:table-cell table:number-columns-repeated=\"2\"/>") +
             R(" table:style-name=\"ro4\"", "<table:table-cell/>" + STR)},
        {"a cell in a row beyond pg_Rows opens its row without a style",
         [](Page *p) { Put(p, 1, 1, "#a"); Put(p, 1, 3, "#a"); p->pg_Rows = 1; },
         R(RO1, STR) + R("", "<table:table-cell table:number-columns-repeated=\"1\"/>") + R("", STR)},
        {"the largest gaps the host can hold",
         [](Page *p) { Put(p, 16384, 1048576, "#a"); },
         R(RO1 + " table:number-rows-repeated=\"1048575\"",
           "<table:table-cell table:number-columns-repeated=\"16384\"/>") +
             R(RO1, "<table:table-cell table:number-columns-repeated=\"16383\"/>" + STR)},
        {"an empty cell without a style, and a cell of an unknown type, keep the row whole",
         [](Page *p) { host::NewCell(p, 1, 1); Put(p, 2, 1, "#a")->c_Type = 7; Put(p, 3, 1, "#a"); },
         R(RO1, "<table:table-cell/><table:table-cell/>" + STR)},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.what);
        host::Document doc;
        Page *page = host::NewPage(doc.mappe());
        c.build(page);
        // Style numbers start again at 1 for each case, which lets every expectation begin with
        // ro1. Without a new start, styles of the case before would shift the numbers.
        InitStyleLists();
        OpenStreams();
        ASSERT_TRUE(WriteColumnFormats(fps_, doc.mappe()));
        ASSERT_TRUE(WriteRowFormats(fps_, doc.mappe()));
        ASSERT_TRUE(WriteCellData(fpc_, fps_, page));
        CloseStreams();
        FreeAllStyleLists();
        // The column count is read from the page, so a case that sets pg_Cols by hand gets the
        // matching number of column elements.
        EXPECT_EQ(cells_, Columns(static_cast<int>(page->pg_Cols)) + c.rows);
    }
}

/* ---- cells: value types, values, formulas, text, styles ------------------- */

struct CellCase {
    const char *what;
    // The expected texts below cover one row and one column, so a second cell would also need
    // other column and row text.
    std::function<void(Page *)> build;   /* one cell at A1 */
    std::string cell;                    /* the cell's elements in the row */
    std::string styles;                  /* the style stream after the column and row styles */
};

// Only the opening tag; a case adds the property elements and the end tag itself. The number is
// fixed because a case makes at most one cell style.
const std::string CE1_HEAD =
    "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:parent-style-name=\"Default\">";

TEST_F(ExportWriters, CellsAndTheirStyles)
{
    // For number cells the value attribute comes from c_Value while the paragraph shows the text:
    // input 12,346 with value 12345.6789 is written with both. Formula results are sorted by what
    // they show: TRUE becomes a boolean, an error becomes a string with an empty value, and a
    // formula not yet computed gets no value type at all.
    const CellCase cases[] = {
        {"a plain text cell has no style", [](Page *p) { Put(p, 1, 1, "#a"); }, STR, ""},
        {"a number typed with a decimal comma",
         [](Page *p) { Put(p, 1, 1, "1,5"); },
         "<table:table-cell office:value-type=\"float\" office:value=\"1.5\"><text:p>1,5</text:p>"
         "</table:table-cell>",
         ""},
        {"a number the cleaned text does not give is written as the host's value",
         [](Page *p) { Put(p, 1, 1, "2,5e3"); },
         "<table:table-cell office:value-type=\"float\" office:value=\"2500\"><text:p>2,5e3</text:p>"
         "</table:table-cell>",
         ""},
        {"a number cell's value is the host's, with the digits it needs, whatever its input",
         [](Page *p) { Put(p, 1, 1, "0.3")->c_Value = 0.1 + 0.2; },
         "<table:table-cell office:value-type=\"float\" office:value=\"0.30000000000000004\"><text:p>0.3</text:p>"
         "</table:table-cell>",
         ""},
        {"a number whose input means another value is written as the host's value",
         [](Page *p) { Put(p, 1, 1, "12,346")->c_Value = 12345.6789; },
         "<table:table-cell office:value-type=\"float\" office:value=\"12345.6789\"><text:p>12,346</text:p>"
         "</table:table-cell>",
         ""},
        {"a formula's value is the full double, not its rounded shown text",
         [](Page *p) {
             // The document is not computed in this test, so shown text and value are set by hand.
             // The text has ten digits and the value attribute sixteen, which proves that the
             // value was not read back from the text.
             Cell *c = Put(p, 1, 1, "=A2/3");
             host::SetString(c->c_Text, "0.3333333333");
             c->c_Value = 1.0 / 3;
         },
         "<table:table-cell table:formula=\"of:=[.A2]/3\" office:value-type=\"float\" "
         "office:value=\"0.3333333333333333\"><text:p>0.3333333333</text:p></table:table-cell>",
         ""},
        {"a formula whose shown text is no number takes the host's value",
         [](Page *p) {
             Cell *c = Put(p, 1, 1, "=1/3");
             host::SetString(c->c_Text, "-");
             c->c_Value = 1.0 / 3;
         },
         "<table:table-cell table:formula=\"of:=1/3\" office:value-type=\"float\" "
         "office:value=\"0.3333333333333333\"><text:p>-</text:p></table:table-cell>",
         ""},
        {"a formula without text",
         [](Page *p) {
             // The pointer is cleared after the string is freed, so nothing later uses the
             // released text. The value -12.5 is deliberately not the result of 2-3: finding it in
             // the output shows that the writer takes the stored value and does not work out the
             // formula.
             Cell *c = Put(p, 1, 1, "=2-3");
             host::FreeString(c->c_Text);
             c->c_Text = nullptr;
             c->c_Value = -12.5;
         },
         "<table:table-cell table:formula=\"of:=2-3\" office:value-type=\"float\" "
         "office:value=\"-12.5\"></table:table-cell>",
         ""},
        {"a formula's text result is a string with its lines as paragraphs",
         [](Page *p) { host::SetString(Put(p, 1, 1, "=A2&B2")->c_Text, "a<\tb\nc"); },
         "<table:table-cell table:formula=\"of:=[.A2]&amp;[.B2]\" office:value-type=\"string\" "
         "office:string-value=\"a&lt;&#9;b&#10;c\"><text:p>a&lt;<text:tab/>b</text:p><text:p>c</text:p>"
         "</table:table-cell>",
         ""},
        {"an error result: an empty string value and the error shown",
         [](Page *p) { host::SetString(Put(p, 1, 1, "=1/0")->c_Text, "#DIV/0!"); },
         "<table:table-cell table:formula=\"of:=1/0\" office:value-type=\"string\" office:string-value=\"\">"
         "<text:p>#DIV/0!</text:p></table:table-cell>",
         ""},
        {"a truth value",
         [](Page *p) {
             // The shown text TRUE together with the value 1 makes the result a boolean. The cases
             // after this one show the limits: FALSE typed as input is a boolean too, while
             // "#TRUE" is a text.
             Cell *c = Put(p, 1, 1, "=A2>1");
             host::SetString(c->c_Text, "TRUE");
             c->c_Value = 1;
         },
         "<table:table-cell table:formula=\"of:=[.A2]&gt;1\" office:value-type=\"boolean\" "
         "office:boolean-value=\"true\"><text:p>TRUE</text:p></table:table-cell>",
         ""},
        {"a boolean cell's truth value stays a boolean",
         [](Page *p) { Put(p, 1, 1, "FALSE"); },
         "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\">"
         "<text:p>FALSE</text:p></table:table-cell>",
         ""},
        {"a text that reads TRUE stays a text",
         [](Page *p) { Put(p, 1, 1, "#TRUE"); },
         "<table:table-cell office:value-type=\"string\"><text:p>TRUE</text:p></table:table-cell>",
         ""},
        {"a formula the host has not computed is written without a result",
         [](Page *p) { Put(p, 1, 1, "=A2+1"); },
         "<table:table-cell table:formula=\"of:=[.A2]+1\"></table:table-cell>",
         ""},
        {"a text cell of several lines: one paragraph each",
         [](Page *p) { Put(p, 1, 1, "#one\n two\n\nfour"); },
         "<table:table-cell office:value-type=\"string\"><text:p>one</text:p><text:p><text:s/>two</text:p>"
         "<text:p></text:p><text:p>four</text:p></table:table-cell>",
         ""},
        {"text is escaped, the ampersand too",
         [](Page *p) { Put(p, 1, 1, "#a<b>\"c'd&e \xfc"); },
         "<table:table-cell office:value-type=\"string\"><text:p>a&lt;b&gt;&quot;c&apos;d&amp;e "
         "\xc3\xbc</text:p></table:table-cell>",
         ""},
        {"bold, a font colour and centred: the first style of a save",
         [](Page *p) {
             Cell *c = Put(p, 1, 1, "#a");
             // Each setting ends up in its own element: alignment in the paragraph properties,
             // font and pen in the text properties. The cell properties stay empty, since there is
             // neither background nor border. Alignment 3 in the low two bits is centred.
             c->c_FontInfo = Font(2);
             c->c_APen = 0xFF0000;
             c->c_Alignment = 3;
         },
         "<table:table-cell table:style-name=\"ce1\" office:value-type=\"string\"><text:p>a</text:p>"
         "</table:table-cell>",
         CE1_HEAD + "<style:table-cell-properties/><style:paragraph-properties fo:text-align=\"center\"/>"
                    "<style:text-properties style:font-weight-complex=\"bold\" "
                    "style:font-weight-asian=\"bold\" fo:font-weight=\"bold\" fo:color=\"#ff0000\" />"
                    "</style:style>"},
        {"a left border only",
         [](Page *p) {
             Cell *c = Put(p, 1, 1, "#a");
             // Index 0 is the left side. As soon as one side has a line, the other three are
             // written as none, so the output states all four sides. Colour 0 is black and not a
             // missing colour.
             c->c_Border[0] = 0x20;
             c->c_BorderColor[0] = 0;
         },
         "<table:table-cell table:style-name=\"ce1\" office:value-type=\"string\"><text:p>a</text:p>"
         "</table:table-cell>",
         CE1_HEAD + "<style:table-cell-properties fo:border-bottom=\"none\" fo:border-left=\"1.00pt solid #000000\" "
                    "fo:border-right=\"none\" fo:border-top=\"none\"/><style:text-properties /></style:style>"},
        {"the kind of each line, in the border byte's low bits; one beyond the known kinds is solid",
         [](Page *p) {
             Cell *c = Put(p, 1, 1, "#a");
             // The sides are left, right, bottom, top, while the attributes are written in
             // alphabetical order. The top three bits of a byte give the width in points and the
             // low bits the kind: 0x60 with BORDER_DOUBLE is 3.00pt double. 0x3F has width 1 and a
             // kind outside the known ones, which falls back to solid.
             const UBYTE border[4] = {0x20 | BORDER_DASHED, 0x40 | BORDER_DOTTED, 0x60 | BORDER_DOUBLE, 0x3F};
             for (int i = 0; i < 4; i++)
                 c->c_Border[i] = border[i];
         },
         "<table:table-cell table:style-name=\"ce1\" office:value-type=\"string\"><text:p>a</text:p>"
         "</table:table-cell>",
         CE1_HEAD + "<style:table-cell-properties fo:border-bottom=\"3.00pt double #000000\" "
                    "fo:border-left=\"1.00pt dashed #000000\" fo:border-right=\"2.00pt dotted #000000\" "
                    "fo:border-top=\"1.00pt solid #000000\"/><style:text-properties /></style:style>"},
        {"the finer kinds by their words",
         [](Page *p) {
             Cell *c = Put(p, 1, 1, "#a");
             // The same layout of width and kind as above: three sides of one point, and the top
             // with 0x40, which gives 2.00pt outset.
             const UBYTE border[4] = {0x20 | BORDER_FINE_DASHED, 0x20 | BORDER_DASH_DOT, 0x20 | BORDER_DASH_DOT_DOT,
                                      0x40 | BORDER_OUTSET};
             for (int i = 0; i < 4; i++)
                 c->c_Border[i] = border[i];
         },
         "<table:table-cell table:style-name=\"ce1\" office:value-type=\"string\"><text:p>a</text:p>"
         "</table:table-cell>",
         CE1_HEAD + "<style:table-cell-properties fo:border-bottom=\"1.00pt dash-dot-dot #000000\" "
                    "fo:border-left=\"1.00pt fine-dashed #000000\" fo:border-right=\"1.00pt dash-dot #000000\" "
                    "fo:border-top=\"2.00pt outset #000000\"/><style:text-properties /></style:style>"},
        {"four borders, a thin one and pens above 24 bits; vertical alignment alone",
         [](Page *p) {
             Cell *c = Put(p, 1, 1, "#a");
             // 0x10 is a line whose width bits are zero; it is still written, as 0.00pt, and not
             // dropped as none. 0xE0 is the widest, 7.00pt.
             const UBYTE border[4] = {0x40, 0x10, 0xE0, 0x20};
             for (int i = 0; i < 4; i++) {
                 c->c_Border[i] = border[i];
                 // The extra high byte must not reach the output: the bottom side gets 0x01333333
                 // and is written as #333333. The background 0xFF00FF00 is cut to #00ff00 in the
                 // same way.
                 c->c_BorderColor[i] = 0x01000000u + 0x111111u * static_cast<ULONG>(i + 1);
             }
             c->c_BPen = 0xFF00FF00u;
             // Vertical alignment sits above the two horizontal bits. Value 2 there means bottom,
             // and with the horizontal bits at 0 no paragraph properties are written.
             c->c_Alignment = 2 << 2;
         },
         "<table:table-cell table:style-name=\"ce1\" office:value-type=\"string\"><text:p>a</text:p>"
         "</table:table-cell>",
         CE1_HEAD + "<style:table-cell-properties fo:background-color=\"#00ff00\" "
                    "style:text-align-source=\"fix\" style:repeat-content=\"false\" "
                    "style:vertical-align=\"bottom\" fo:border-bottom=\"7.00pt solid #333333\" "
                    "fo:border-left=\"2.00pt solid #111111\" fo:border-right=\"0.00pt solid #222222\" "
                    "fo:border-top=\"1.00pt solid #444444\"/><style:text-properties /></style:style>"},
        {"the host's underline value is written as underline",
         [](Page *p) { Put(p, 1, 1, "7")->c_FontInfo = Font(0x20 | 4); },
         "<table:table-cell table:style-name=\"ce1\" office:value-type=\"float\" office:value=\"7\">"
         "<text:p>7</text:p></table:table-cell>",
         CE1_HEAD + "<style:table-cell-properties/><style:text-properties style:text-underline-color=\"font-color\" "
                    "style:text-underline-width=\"auto\" style:text-underline-style=\"solid\" "
                    "style:font-style-complex=\"italic\" style:font-style-asian=\"italic\" "
                    "fo:font-style=\"italic\"/></style:style>"},
        {"an empty cell with a background keeps its style",
         [](Page *p) { host::NewCell(p, 1, 1)->c_BPen = 0xFFFF00; },
         "<table:table-cell table:style-name=\"ce1\"/>",
         CE1_HEAD + "<style:table-cell-properties fo:background-color=\"#ffff00\"/><style:text-properties />"
                    "</style:style>"},
        {"a comment is the cell's first child, one paragraph per line, escaped and its spaces kept",
         [](Page *p) { host::SetString(Put(p, 1, 1, "#t")->c_Note, "a <b> & \"c\"\n  two\tx"); },
         "<table:table-cell office:value-type=\"string\"><office:annotation><text:p>a &lt;b&gt; &amp; "
         "&quot;c&quot;</text:p><text:p><text:s text:c=\"2\"/>two<text:tab/>x</text:p></office:annotation>"
         "<text:p>t</text:p></table:table-cell>",
         ""},
        {"a comment on a formula",
         [](Page *p) { host::SetString(Put(p, 1, 1, "=1+1")->c_Note, "f"); },
         "<table:table-cell table:formula=\"of:=1+1\">"
         "<office:annotation><text:p>f</text:p></office:annotation></table:table-cell>",
         ""},
        {"a comment on an empty cell opens the cell",
         [](Page *p) { host::SetString(host::NewCell(p, 1, 1)->c_Note, "e"); },
         "<table:table-cell><office:annotation><text:p>e</text:p></office:annotation></table:table-cell>", ""},
        {"a comment on an empty cell with a style",
         [](Page *p) {
             Cell *c = host::NewCell(p, 1, 1);
             c->c_BPen = 0xFFFF00;
             host::SetString(c->c_Note, "s");
         },
         "<table:table-cell table:style-name=\"ce1\"><office:annotation><text:p>s</text:p></office:annotation>"
         "</table:table-cell>",
         CE1_HEAD + "<style:table-cell-properties fo:background-color=\"#ffff00\"/><style:text-properties />"
                    "</style:style>"},
        {"an empty comment is none",
         [](Page *p) { host::SetString(Put(p, 1, 1, "#a")->c_Note, ""); }, STR, ""},
    };
    // Every case has one column and one row of default size, so the style stream starts with the
    // same co1 and ro1 and the case lists only what its cell adds.
    const std::string sizeStyles =
        "<style:style style:name=\"co1\" style:family=\"table-column\"><style:table-column-properties "
        "style:column-width=\"22.580mm\" fo:break-before=\"auto\"/></style:style>"
        "<style:style style:name=\"ro1\" style:family=\"table-row\"><style:table-row-properties "
        "fo:break-before=\"auto\" style:use-optimal-row-height=\"false\" style:row-height=\"4.520mm\"/>"
        "</style:style>";
    for (const CellCase &c : cases) {
        SCOPED_TRACE(c.what);
        host::Document doc;
        Page *page = host::NewPage(doc.mappe());
        c.build(page);
        InitStyleLists();
        OpenStreams();
        ASSERT_TRUE(WriteColumnFormats(fps_, doc.mappe()));
        ASSERT_TRUE(WriteRowFormats(fps_, doc.mappe()));
        ASSERT_TRUE(WriteCellData(fpc_, fps_, page));
        CloseStreams();
        FreeAllStyleLists();
        EXPECT_EQ(cells_, CO1 + R(RO1, c.cell));
        // Comparing the whole style stream also proves the cases without a style: an unwanted ce1
        // would follow sizeStyles and fail the test.
        EXPECT_EQ(styles_, sizeStyles + c.styles);
    }
}

/* The number text of a value: the fewest digits that read back as the same
 * double, fixed from 1e-7 up to 1e21, an exponent outside. */
TEST(ExportNumbers, ShortestNumberTextReadsBackAsTheValue)
{
    // Both ends of the fixed range are covered: 1e20 is written out and 1e21 gets an exponent,
    // 1e-7 is written out and 1e-20 is not. The longest text here is the fixed form of
    // -1.2345678901234566e-7 with 26 characters, so NUMBER_TEXT_SIZE has to hold that and the
    // terminator.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {-0.0, "-0"},
        {1.5, "1.5"},
        {-12.5, "-12.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3, "0.3333333333333333"},
        {4000000, "4000000"},
        {12345.6789, "12345.6789"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {6.02e23, "6.02e+23"},
        {1e-7, "0.0000001"},
        {-1.2345678901234566e-7, "-0.00000012345678901234566"},
        {1e-20, "1e-20"},
        {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto &c : cases) {
        char text[NUMBER_TEXT_SIZE];
        ShortestNumberText(c.value, text, sizeof text);
        EXPECT_STREQ(text, c.text);
        double back = 0;
        const char *end = text + std::strlen(text);
        std::from_chars_result r = std::from_chars(text, end, back);
        // The end pointer is checked as well, because from_chars stops at the first character it
        // cannot use and would report success for a number followed by other text.
        EXPECT_TRUE(r.ec == std::errc() && r.ptr == end) << text;
        EXPECT_EQ(back, c.value) << text;
    }
    char text[NUMBER_TEXT_SIZE];
    // Infinities and NaN have no decimal digits, so a fixed "0" is expected for them.
    for (double bad : {__builtin_inf(), -__builtin_inf(), __builtin_nan("")}) {
        ShortestNumberText(bad, text, sizeof text);
        EXPECT_STREQ(text, "0") << "no finite number: a valid xsd:double all the same";
    }
}

/* The quick path for short numbers writes what the full conversion
 * writes, over whole numbers up to 2^53, decimals of one to nine places at
 * every magnitude, the edges of the ranges, and doubles of every exponent
 * (most of which take the full path). */
TEST(ExportNumbers, ShortNumbersAreWrittenAsTheFullConversionWritesThem)
{
    auto reference = [](double v) {
        char buf[NUMBER_TEXT_SIZE];
        const double a = std::fabs(v);
        // Zero needs its own test, since it lies below 1e-7 and would otherwise get an exponent.
        // to_chars without a precision gives the shortest text that reads back as the same value.
        const std::chars_format form = a == 0 || (a >= 1e-7 && a < 1e21) ? std::chars_format::fixed
                                                                          : std::chars_format::scientific;
        *std::to_chars(buf, buf + sizeof buf - 1, v, form).ptr = '\0';
        return std::string(buf);
    };
    // Neighbours on both sides of a limit: 1e-7 and a value just below it, 2^53 - 1 and 2^53, 2^52
    // - 0.5 with its half, and decimals of nine and ten places.
    std::vector<double> values = {1e-7, 1.0000001e-7, 9.9999999e-8, 0.1, 0.5, 0.05, 123456789.123456789,
                                  999999999999999.9, 99999999999999.99, 9007199254740991.0, 9007199254740992.0,
                                  4503599627370495.5, 1e15 - 0.5, 0.123456789, 0.1234567891, 1.000000001};
    // A xorshift generator with a fixed start gives the same values on every run, so a mismatch
    // can be repeated. The start must not be 0, because shifts and XOR would then yield 0 for
    // ever.
    uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    static constexpr double POW10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
    for (int i = 0; i < 200000; i++) {
        const uint64_t r = next();
        const int places = static_cast<int>(r % 13);
        // The modulus runs from 2^1 to 2^49, so small and large digit counts both turn up, and the
        // integer always fits a double exactly. Divided by an exact power of ten it gives the
        // double nearest to a short decimal: digits 1234 with 2 places give 12.34.
        const uint64_t digits = (r >> 8) % (uint64_t{1} << (1 + (r >> 60) * 3 + (r >> 4) % 4));
        values.push_back(static_cast<double>(digits) / POW10[places]);
        uint64_t bits = next();
        double any;
        // Copies the bit pattern unchanged, so all exponents can occur. Some patterns are
        // infinities or NaN; the loop below leaves those out.
        std::memcpy(&any, &bits, sizeof any);
        values.push_back(any);
    }
    int mismatches = 0;
    for (double v : values) {
        for (double x : {v, -v}) {
            if (!std::isfinite(x))
                continue;
            char text[NUMBER_TEXT_SIZE];
            ShortestNumberText(x, text, sizeof text);
            // The count goes up only when the texts differ, and only the first ten differences are
            // printed; the check after the loop still sees the total.
            if (reference(x) != text && ++mismatches <= 10)
                ADD_FAILURE() << x << ": " << text << " instead of " << reference(x);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(ExportWriters, UnderlineIsFoldedInTheHostsFontRecord)
{
    Page *page = host::NewPage(doc_.mappe());
    Cell *c = Put(page, 1, 1, "#u");
    FontInfo fi{};
    fi.fi_Style = 0x20;
    c->c_FontInfo = &fi;
    Write();
    // The writer changes the record the cell points to, not a copy of it: bit 0x20 is replaced by
    // 0x01. Code that wants to compare a document before and after a save has to allow for this.
    EXPECT_EQ(fi.fi_Style, 0x01);
    EXPECT_NE(styles_.find("style:text-underline-style=\"solid\""), std::string::npos);
}

TEST_F(ExportWriters, EqualFormatsShareOneStyleAcrossPages)
{
    Page *p1 = host::NewPage(doc_.mappe());
    Page *p2 = host::NewPage(doc_.mappe());
    // Three sides keep the common colour and index 3, the top, takes the given one, so two cells
    // can differ in a single border colour and in nothing else.
    auto bordered = [](Page *p, long col, ULONG colour) {
        Cell *c = Put(p, col, 1, "#b");
        for (int i = 0; i < 4; i++) {
            c->c_Border[i] = 0x20;
            c->c_BorderColor[i] = 0x0000FF;
        }
        c->c_BorderColor[3] = colour;
    };
    bordered(p1, 1, 0x0000FF);
    bordered(p1, 2, 0x00FF00);   /* one border colour differs: a second style */
    Put(p1, 3, 1, "#c")->c_APen = 0x123456;
    bordered(p2, 1, 0x00FF00);
    Put(p2, 2, 1, "#c")->c_APen = 0x123456;
    bordered(p2, 3, 0x0000FF);
    Write();
    auto count = [&](const std::string &what) {
        size_t n = 0;
        for (size_t at = styles_.find(what); at != std::string::npos; at = styles_.find(what, at + 1))
            n++;
        return n;
    };
    EXPECT_EQ(count("style:family=\"table-cell\""), 3u);
    // Three cell styles exist, but only the one with four equal colours has a blue top, hence one
    // match although two cells on different pages use it.
    EXPECT_EQ(count("fo:border-top=\"1.00pt solid #0000ff\""), 1u);
    std::string names;
    for (size_t at = cells_.find("style-name=\"ce"); at != std::string::npos;
         at = cells_.find("style-name=\"ce", at + 1))
        names += cells_.substr(at + 12, 3) + " ";
    EXPECT_EQ(names, "ce1 ce2 ce3 ce2 ce3 ce1 ");

    /* one record pair per style, cell styles at the head of flist */
    int cellStyles = 0, borders = 0;
    // Cell styles have type 0, and the walk stops at the first node of another type, where the row
    // and column styles begin.
    for (Node *n = flist.lh_Head; n->ln_Succ != nullptr && n->ln_Type == 0; n = n->ln_Succ)
        cellStyles++;
    for (Node *n = bflist.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ)
        borders++;
    EXPECT_EQ(cellStyles, 3);
    // The style with only a font colour has a record in bflist as well, so the count equals the
    // number of cell styles and not the number of bordered ones.
    EXPECT_EQ(borders, 3);
}

/* Hundreds of formats met in a scrambled order, on two pages, with rows of
 * several heights: every cell names the style numbered by the first use of
 * its format, and each format is written once. */
TEST_F(ExportWriters, ManyFormatsAreNumberedInOrderOfFirstUse)
{
    constexpr int FORMATS = 700, CELLS = 3000;
    Page *pages[2] = {host::NewPage(doc_.mappe()), host::NewPage(doc_.mappe())};
    std::map<int, int> number;   /* format -> the n of "ce<n>" */
    std::string expected;
    for (int i = 0; i < CELLS; i++) {
        // A multiplicative hash on unsigned numbers, where wrapping is defined. The shift leaves
        // 25 bits, so the conversion to int cannot turn negative. It spreads the formats, but
        // nothing ensures that all 700 occur, which is why the check below uses number.size().
        int f = static_cast<int>((static_cast<unsigned>(i) * 2654435761u) >> 7) % FORMATS;
        Page *p = pages[i < CELLS / 2 ? 0 : 1];
        // Fills each page row by row from the left, ten cells to a row and 150 rows. Index 1503
        // lands on the second page in row 1, column 4. The loop thus visits the cells in the order
        // they are written, and the expected numbers depend on that.
        long row = 1 + (i % (CELLS / 2)) / 10, col = 1 + i % 10;
        Cell *c = Put(p, col, row, "#v");
        // The low 16 bits hold f itself, so two formats never share a pen. Every third format gets
        // borders as well, which also gives format 0, with pen 0, a style.
        c->c_APen = 0x010000u * static_cast<ULONG>(f % 7) + static_cast<ULONG>(f);
        if (f % 3 == 0)
            for (int k = 0; k < 4; k++) {
                c->c_Border[k] = 0x20;
                c->c_BorderColor[k] = static_cast<ULONG>(f);
            }
        if (row % 4 == 0)
            p->pg_tfHeight[row - 1].ts_mm = 5000 + static_cast<ULONG>(row % 3) * 100;
        // emplace leaves an existing entry alone and returns it. The size is taken before the
        // insertion, so a new format gets the next number, starting with 1, and a repeated one
        // keeps its first.
        auto at = number.emplace(f, static_cast<int>(number.size()) + 1).first;
        expected += "ce" + std::to_string(at->second) + " ";
    }
    Write();
    std::string names;
    for (size_t at = cells_.find("style-name=\"ce"); at != std::string::npos;
         at = cells_.find("style-name=\"ce", at + 1))
        names += cells_.substr(at + 12, cells_.find('"', at + 12) - at - 12) + " ";
    EXPECT_EQ(names, expected);
    size_t styles = 0;
    for (size_t at = styles_.find("style:family=\"table-cell\""); at != std::string::npos;
         at = styles_.find("style:family=\"table-cell\"", at + 1))
        styles++;
    EXPECT_EQ(styles, number.size());

    /* each row names the style of its own height */
    std::map<std::string, std::string> heightOf;   /* "roN" -> its row-height text */
    for (size_t at = styles_.find("style:name=\"ro"); at != std::string::npos;
         at = styles_.find("style:name=\"ro", at + 1)) {
        std::string name = styles_.substr(at + 12, styles_.find('"', at + 12) - at - 12);
        // 18 is the length of the searched attribute with its opening quote, so h is where the
        // height text starts.
        size_t h = styles_.find("style:row-height=\"", at) + 18;
        heightOf[name] = styles_.substr(h, styles_.find('"', h) - h);
    }
    std::string rows, expectedRows;
    for (size_t at = cells_.find("<table:table-row table:style-name=\""); at != std::string::npos;
         at = cells_.find("<table:table-row table:style-name=\"", at + 1)) {
        size_t n = at + 35;
        // Translates the style name into its height, so the check does not depend on how the row
        // styles are numbered, only on each row having the right one.
        rows += heightOf[cells_.substr(n, cells_.find('"', n) - n)] + " ";
    }
    for (int page = 0; page < 2; page++)
        for (long row = 1; row <= CELLS / 20; row++) {
            ULONG mm = pages[page]->pg_tfHeight[row - 1].ts_mm;
            // Adding 1000 and dropping the first digit pads the fraction to three places: 5100
            // gives 5 and 1100, cut to 100, and so 5.100mm.
            expectedRows += std::to_string(mm / 1000) + "." + std::to_string(mm % 1000 + 1000).substr(1) + "mm ";
        }
    EXPECT_EQ(rows, expectedRows);
}

} // namespace
