/* import_cells_test.cpp -- the table and row structure scan, the cell
 * reader's outcomes, cell creation (alignment, fonts, colours, borders) and
 * column widths, on fragments of content.xml written to T:. */
#include "import_test_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using imp::ImportFixture;

// The names matter to the tests as much as the formats. ce1 (bold) and ce4 (italic) change a
// cell's font, while ce2 (background) and ce3 (border) are formats the pre-scan counts as use of
// an empty cell. In the expected strings bold shows as font style 2 and italic as 4. The names
// co9, co1234567 and ce99, which some tests use, are deliberately absent here, so a look-up of
// them finds no style.
const char *const STYLES =
    R"(<style:style style:name="ce1" style:family="table-cell"><style:text-properties fo:font-weight="bold"/></style:style>)"
    R"(<style:style style:name="ce2" style:family="table-cell"><style:table-cell-properties fo:background-color="#ff0000"/></style:style>)"
    R"(<style:style style:name="ce3" style:family="table-cell"><style:table-cell-properties fo:border="0.06pt solid #0000ff"/></style:style>)"
    R"(<style:style style:name="ce4" style:family="table-cell"><style:text-properties fo:font-style="italic"/></style:style>)"
    R"(<style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="2.5cm"/></style:style>)"
    R"(<style:style style:name="co2" style:family="table-column"><style:table-column-properties style:column-width="100px"/></style:style>)"
    R"(<style:style style:name="ro1" style:family="table-row"><style:table-row-properties style:row-height="1cm"/></style:style>)"
    R"(<style:style style:name="ro2" style:family="table-row"><style:table-row-properties style:row-height="30px"/></style:style>)"
    R"(<style:style style:name="ro123456789" style:family="table-row"><style:table-row-properties style:row-height="2cm"/></style:style>)";

// Fixture for the scans over columns and rows. The styles are read before each test because the
// pre-scan has to tell a background or border, which puts an empty cell in use, from a mere font
// style, which does not.
class ImportTableScan : public ImportFixture {
protected:
    void SetUp() override
    {
        // An override replaces the base method, so the base fixture's preparation has to be called
        // by hand, and before anything that builds on it.
        ImportFixture::SetUp();
        ReadStyles(STYLES);
    }
    // Finds the record of a column by its number, counted from 0, not by its place in cslist, so
    // the tests do not depend on the order of the list. Returns nullptr when the column has no
    // record.
    CSNode *Column(uint32 index)
    {
        // An Exec list ends in a tail node whose ln_Succ is null. Testing ln_Succ instead of the
        // node itself keeps that tail from being read as a CSNode, and an empty list runs the loop
        // zero times.
        for (Node *n = cslist.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ)
            if (reinterpret_cast<CSNode *>(n)->column == index)
                return reinterpret_cast<CSNode *>(n);
        return nullptr;
    }
};

// Columns are numbered from 0 through plain and grouped column elements alike: one for co1, one
// for co2 inside the header group, three for the repeated element and one for the last make 1 + 1
// + 3 + 1 = 6. The forms element before them must not count.
TEST_F(ImportTableScan, ColumnElementsNumberTheColumns)
{
    BPTR fh = Feed(R"(<office:forms form:automatic-focus="false"/>)"
                   R"(<table:table-column table:style-name="co1" table:default-cell-style-name="Default"/>)"
                   R"(<table:table-header-columns><table:table-column table:style-name="co2"/></table:table-header-columns>)"
                   R"(<table:table-column table:style-name="co1" table:number-columns-repeated="3" table:default-cell-style-name="ce1"/>)"
                   R"(<table:table-column table:style-name="co1234567" table:default-cell-style-name="ce2"/>)"
                   R"(<table:table-row table:style-name="ro1"><table:table-cell/></table:table-row>)");
    EXPECT_EQ(GetTableColumnInfos(fh, page_), 6u);
    ASSERT_EQ(Count(&cslist), 6u);
    // A default cell style called "Default" is stored as the empty name, just like a missing one,
    // as columns 0 and 1 show. Column 5 checks that a nine-character column style name is kept
    // whole even though no such style is defined.
    struct Case {
        uint32 column;
        const char *stylename, *colstyle;
    } cases[] = {{0, "", "co1"},  {1, "", "co2"},  {2, "ce1", "co1"},
                 {3, "ce1", "co1"}, {4, "ce1", "co1"}, {5, "ce2", "co1234567"}};
    for (const Case &c : cases) {
        CSNode *cs = Column(c.column);
        ASSERT_NE(cs, nullptr) << c.column;
        EXPECT_STREQ(cs->stylename, c.stylename) << c.column;
        EXPECT_STREQ(cs->colstyle, c.colstyle) << c.column;
    }
    char name[8] = "x";
    // Column 3 is the middle one of the repeated element (columns 2 to 4), so this also shows that
    // a repeat writes a full record for its inner columns.
    EXPECT_TRUE(GetColumnStandardStyle(3, name));
    EXPECT_STREQ(name, "ce1");
    // The records end at column 5, so 6 is the first number without one. The name must still hold
    // the result of the call before.
    EXPECT_FALSE(GetColumnStandardStyle(6, name));
    EXPECT_STREQ(name, "ce1") << "a failed look-up leaves the name alone";
    // The scan has to look at the row tag to know that the columns are over, yet must leave it
    // unread, or the reading of the rows would miss the first one. The blank at the end of the
    // prefix rules out a longer element name.
    EXPECT_EQ(NextTag(fh).rfind("table:table-row ", 0), 0u) << "the first row stays in the stream";
}

TEST_F(ImportTableScan, ColumnCountsAreHeldToTheSheet)
{
    BPTR fh = Feed(R"(<table:table-column table:number-columns-repeated="999999999"/>)"
                   R"(<table:table-column table:number-columns-repeated="5"/><table:table-row/>)");
    // The first element alone asks for far more columns than the sheet has and is cut to
    // MAX_COLUMNS. The five columns of the second then find no room and add neither to the result
    // nor to the list.
    EXPECT_EQ(GetTableColumnInfos(fh, page_), MAX_COLUMNS);
    EXPECT_EQ(Count(&cslist), static_cast<size_t>(MAX_COLUMNS));
}

TEST_F(ImportTableScan, PreScanFindsTheColumnsAndRowsInUse)
{
    // Each row gives one reason why a cell counts as in use or not. The column bound of a row is
    // its last cell in use, not its last cell written, so row 1 with 1 + 1 + 1 + 1021 = 1024 cells
    // has the bound 3.
    const std::string rows =
        /* row 1: a value in column 3, then styled but plain cells to 1024 */
        R"(<table:table-row><table:table-cell/><table:table-cell table:style-name="ce1"/>)"
        R"(<table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce1" table:number-columns-repeated="1021"/></table:table-row>)"
        /* rows 2-4: empty */
        R"(<table:table-row table:number-rows-repeated="3"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>)"
        /* row 5: a covered cell (never in use), a background at column 7 */
        R"(<table:table-row><table:covered-table-cell table:number-columns-repeated="2"/>)"
        R"(<table:table-cell table:number-columns-repeated="4"/><table:table-cell table:style-name="ce2"/></table:table-row>)"
        /* row 6: shorter than the table; a border in column 2 */
        R"(<table:table-row><table:table-cell/><table:table-cell table:style-name="ce3"/></table:table-row>)"
        /* row 7: a formula in column 1 */
        R"(<table:table-row><table:table-cell table:formula="of:=1"><text:p>1</text:p></table:table-cell></table:table-row>)"
        R"(<table:table-row table:number-rows-repeated="100"><table:table-cell/></table:table-row>)"
        R"(<table:named-expressions/></table:table>)";
    BPTR fh = Feed(rows);
    // The pattern is no plausible column count, so an entry that the scan fails to write shows up
    // in the comparison instead of passing with a leftover from an earlier scan.
    std::memset(ncolcache, 0xEE, 20 * sizeof(ncolcache[0]));
    uint32 lastused = 0;
    // The widest row is row 5: two covered cells, four empty ones and the coloured cell give 2 + 4
    // + 1 = 7. That replaces the declared 1024 columns, so the load need not walk the empty ones.
    EXPECT_EQ(GetRealNumberofColumnsRows(fh, 1024, &lastused), 7u);
    // Rows 1, 2 to 4, 5, 6 and 7 add up to 7. The hundred empty rows after the formula do not move
    // the last row in use.
    EXPECT_EQ(lastused, 7u);
    // Rows count from 1, so entry 0 is a placeholder that is not compared. A row with nothing in
    // use has the bound 1 rather than 0, as rows 2 to 4 and row 8 show.
    const uint16 expect[] = {0, 3, 1, 1, 1, 7, 2, 1, 1};
    for (uint32 r = 1; r <= 8; r++)
        EXPECT_EQ(ncolcache[r], expect[r]) << "row " << r;
    // The pre-scan reads through the whole table and then goes back, since the same rows are read
    // a second time to make the cells.
    EXPECT_EQ(NextTag(fh), "table:table-row") << "the stream is back at the first row";
}

/* Every row of an element over several rows holds its cells: each has
 * the element's column bound, and the element counts to the table's
 * column count and, with its last row, to the last row in use; also when
 * it reaches past the pre-scan's per-row entries. */
TEST_F(ImportTableScan, RepeatedRowsInUseCountForEachOfTheirRows)
{
    // The repeats are chosen so that the first row of an element, its inner rows and its last row
    // can be told apart: 1 + 3 + 2 + 2 = 8 rows come before the long element, which therefore
    // covers rows 9 to 20008.
    const std::string rows =
        /* row 1: a value in column 2 */
        R"(<table:table-row><table:table-cell/><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell></table:table-row>)"
        /* rows 2-4: a text in column 5 */
        R"(<table:table-row table:number-rows-repeated="3"><table:table-cell table:number-columns-repeated="4"/>)"
        R"(<table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>)"
        /* rows 5-6: a background in column 3 */
        R"(<table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="2"/><table:table-cell table:style-name="ce2"/></table:table-row>)"
        /* rows 7-8: nothing in use */
        R"(<table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="9"/></table:table-row>)"
        /* rows 9-20008: a formula in column 4 */
        R"(<table:table-row table:number-rows-repeated="20000"><table:table-cell table:number-columns-repeated="3"/><table:table-cell table:formula="of:=1"/></table:table-row>)"
        R"(</table:table>)";
    BPTR fh = Feed(rows);
    // The whole array is filled here, not just its first entries, because the last element of the
    // table is checked up to the array's end.
    std::memset(ncolcache, 0xEE, sizeof(ncolcache));
    uint32 lastused = 0;
    // Four empty cells and the text make 5, more than the 2 columns passed in. The declared count
    // is no upper bound for cells in use.
    EXPECT_EQ(GetRealNumberofColumnsRows(fh, 2, &lastused), 5u) << "the widest row counts";
    // The element starts at row 9 and has 20000 rows, so its last row is 8 + 20000 = 20008, beyond
    // the rows that have an entry in ncolcache. The last row in use must not be limited by that
    // array.
    EXPECT_EQ(lastused, 20008u) << "the last row of the last element in use";
    const uint16 expect[] = {0, 2, 5, 5, 5, 3, 3, 1, 1, 4, 4};
    for (uint32 r = 1; r <= 10; r++)
        EXPECT_EQ(ncolcache[r], expect[r]) << "row " << r;
    // This entry belongs to a row inside the long element, whose formula stands in column 4. It
    // must be filled without the scan writing past it for the rows that follow.
    EXPECT_EQ(ncolcache[NCOLCACHE_SIZE - 1], 4u) << "the last per-row entry";
}

TEST_F(ImportTableScan, TableWithoutColumnElementsOrCellsInUse)
{
    uint32 lastused = 0;
    BPTR fh = Feed(R"(<table:table-row><table:table-cell/><table:table-cell office:value-type="string">)"
                   R"(<text:p>x</text:p></table:table-cell></table:table-row></table:table>)");
    // Passing 0 stands for a table without column elements. The text in column 2 must still be
    // found, or the table would be taken for an empty one.
    EXPECT_EQ(GetRealNumberofColumnsRows(fh, 0, &lastused), 2u) << "no declared columns: cells still count";
    EXPECT_EQ(lastused, 1u);

    fh = Feed(R"(<table:table-row table:number-rows-repeated="4"><table:table-cell table:style-name="ce1"/>)"
              R"(</table:table-row></table:table>)");
    // A bold style alone does not put a cell in use, so no row gives a width and the declared 12
    // is returned unchanged. The last used row is then 1, although the element spans four rows.
    EXPECT_EQ(GetRealNumberofColumnsRows(fh, 12, &lastused), 12u) << "nothing in use: the declared count";
    EXPECT_EQ(lastused, 1u);
}

/* A cell without a value type that holds a text is a text cell: the
 * pre-scan counts it in use, as far as its repeat reaches; so is one that
 * holds a comment, which makes the cell; one whose content holds neither
 * (an empty paragraph, a comment without a paragraph) is not. */
TEST_F(ImportTableScan, TextWithoutValueTypeIsInUse)
{
    // The cells carry no value type, so the scan has to look into their content to decide. Row 3
    // uses single quotes for the repeat and puts a comment first, so neither the quote character
    // nor the order of the child elements may matter.
    const std::string rows =
        /* row 1: a text in column 2 */
        R"(<table:table-row><table:table-cell/><table:table-cell><text:p>abc</text:p></table:table-cell>)"
        R"(<table:table-cell table:number-columns-repeated="10"/></table:table-row>)"
        /* row 2: a comment alone, an empty paragraph, a paragraph of one blank space element */
        R"(<table:table-row><table:table-cell><office:annotation><text:p>note</text:p></office:annotation>)"
        R"(</table:table-cell><table:table-cell><text:p/></table:table-cell>)"
        R"(<table:table-cell><text:p><text:s/></text:p></table:table-cell></table:table-row>)"
        /* row 3: a repeated text up to column 4, single-quoted, after a comment */
        R"(<table:table-row><table:table-cell table:number-columns-repeated='4'><office:annotation/>)"
        R"(<text:p text:style-name='P1'>r</text:p></table:table-cell></table:table-row>)"
        /* row 4: a comment alone on an empty cell, in column 2 */
        R"(<table:table-row><table:table-cell><office:annotation><dc:creator>A</dc:creator></office:annotation>)"
        R"(</table:table-cell><table:table-cell><office:annotation><text:p>n</text:p></office:annotation>)"
        R"(</table:table-cell></table:table-row>)"
        /* row 5: nothing in use; the table's last row in use is row 4 */
        R"(<table:table-row><table:table-cell><text:p></text:p></table:table-cell></table:table-row>)"
        R"(</table:table>)";
    BPTR fh = Feed(rows);
    uint32 lastused = 0;
    // The 4 comes from row 3, whose single text repeats up to column 4. The last row in use is 4,
    // where a comment alone is enough.
    EXPECT_EQ(GetRealNumberofColumnsRows(fh, 12, &lastused), 4u);
    EXPECT_EQ(lastused, 4u);
    // Row 2 reaches 3 because a space element counts as text, while the empty paragraph in column
    // 2 would not. Row 4 reaches 2 because its first comment has only a creator and no paragraph.
    // Row 5 falls back to 1.
    const uint16 expect[] = {0, 2, 3, 4, 2, 1};
    for (uint32 r = 1; r <= 5; r++)
        EXPECT_EQ(ncolcache[r], expect[r]) << "row " << r;
}

/* A cell tag far longer than the common buffer (a long formula) is read
 * whole: its self-closing end and its later attributes count. */
TEST_F(ImportTableScan, LongCellTagIsReadWhole)
{
    // With its prefix the formula is 5004 characters long, and the value attribute of the cell
    // before it has 3000. The value type stands behind that long attribute, so a scan that read
    // just the start of the tag would miss both the type and the closing slash.
    const std::string formula = "of:=" + std::string(5000, '1');
    const std::string rows =
        "<table:table-row><table:table-cell office:string-value=\"" + std::string(3000, 'v') +
        "\" office:value-type=\"string\"/><table:table-cell table:formula=\"" + formula +
        "\"/><table:table-cell/></table:table-row>"
        "<table:table-row><table:table-cell office:value-type=\"float\"><text:p>1</text:p></table:table-cell>"
        "</table:table-row></table:table>";
    BPTR fh = Feed(rows);
    uint32 lastused = 0;
    EXPECT_EQ(GetRealNumberofColumnsRows(fh, 3, &lastused), 2u);
    EXPECT_EQ(lastused, 2u);
    // The formula in column 2 sets the bound, not the empty third cell. Had the slash of a long
    // tag been lost, the cell after it would have been taken for content and the count would be
    // off.
    EXPECT_EQ(ncolcache[1], 2u);
    EXPECT_EQ(ncolcache[2], 1u);
}

/* The pre-scan reads a cell whose tag stands whole in the stream's window
 * there, and any other through the scanner's calls: wherever the window's
 * ends fall among the tags (a small window, and the 64 KB one of an
 * attached stream), the rows give the same results. */
TEST_F(ImportTableScan, PreScanAgreesWhereverTheWindowEnds)
{
    // The mix is meant to send cells down both ways of reading: short tags that can stand whole in
    // the window, a tag of over 1500 characters, and content that has to be looked into. The
    // results must not show which way was taken.
    const std::string rows =
        /* row 1: a value in column 2 after a styled cell, covered cells holding a text, a long tag of a text in column 5 */
        R"(<table:table-row><table:table-cell table:style-name="ce1"/>)"
        R"(<table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell>)"
        R"(<table:covered-table-cell table:number-columns-repeated="2"><text:p>hidden</text:p></table:covered-table-cell>)"
        "<table:table-cell office:value-type=\"string\" office:string-value=\"" + std::string(1500, 'v') +
        R"("/><table:table-cell table:number-columns-repeated="5"/></table:table-row>)"
        /* row 2: a text without a value type in column 3, a border in column 4 */
        R"(<table:table-row><table:table-cell table:number-columns-repeated="2"/><table:table-cell>)"
        R"(<text:p>abc</text:p></table:table-cell><table:table-cell table:style-name="ce3"/></table:table-row>)"
        /* row 3: an empty paragraph and a styled run: nothing in use */
        R"(<table:table-row><table:table-cell><text:p/></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce1" table:number-columns-repeated="30"/></table:table-row>)"
        /* row 4: a comment makes column 2 */
        R"(<table:table-row><table:table-cell/><table:table-cell><office:annotation><text:p>n</text:p>)"
        R"(</office:annotation></table:table-cell></table:table-row></table:table>)";
    // Row 1 counts 1 + 1 + 2 + 1 = 5: the covered cells take up columns 3 and 4 and the text after
    // them stands in column 5. Row 2 ends at its border in column 4, row 3 has nothing in use and
    // row 4 is made by its comment.
    const uint16 expect[] = {0, 5, 4, 1, 2};
    // Runs the same scan on a stream that the caller has already placed and, for the large window,
    // attached. The text in where names the placement, as many hundreds of them share these
    // checks.
    auto check = [&](BPTR fh, const std::string &where) {
        // Refilled on each call, because the rows before gave the same numbers and a scan that
        // wrote nothing would otherwise pass on the old ones.
        std::memset(ncolcache, 0xEE, 8 * sizeof(ncolcache[0]));
        uint32 lastused = 0;
        // The 3 passed in is less than the 5 in use, so the right answer can come only from the
        // cells and not from the declared count.
        EXPECT_EQ(GetRealNumberofColumnsRows(fh, 3, &lastused), 5u) << where;
        EXPECT_EQ(lastused, 4u) << where;
        for (uint32 r = 1; r <= 4; r++)
            EXPECT_EQ(ncolcache[r], expect[r]) << where << ", row " << r;
        // Going back to the first row must also work when the window has moved on during the scan,
        // which is the case that differs between the placements.
        EXPECT_EQ(NextTag(fh).rfind("table:table-row", 0), 0u) << where;
    };
    // Each turn pushes the tags three bytes further, from 0 to 519 blanks, so that the window's
    // ends fall at different places in names, attributes and closing brackets.
    for (uint32 pad = 0; pad < 520; pad += 3)
        check(Feed(std::string(pad, ' ') + rows), "small window, " + std::to_string(pad) + " blanks before");
    // Here the blanks shrink instead. With back at 37 the first 65536 bytes hold 65499 blanks and
    // the first 37 bytes of the rows. The unsigned subtraction relies on the rows being shorter
    // than 65536 bytes, as they are.
    for (uint32 back = 0; back < static_cast<uint32>(rows.size()); back += 37) {
        BPTR fh = Feed(std::string(65536 - back, ' ') + rows);
        // Attaching and detaching are paired within the turn, so that the next stream is fed and
        // attached from a detached state.
        ASSERT_TRUE(AttachXMLStream(fh));
        check(fh, "attached, the window ends " + std::to_string(back) + " bytes into the rows");
        DetachXMLStream(fh);
    }
}

TEST_F(ImportTableScan, RowHeightsApplyBelowTheLastUsedRow)
{
    BPTR fh = Feed(R"(<table:table-row table:style-name="ro1" table:number-rows-repeated="3"><table:table-cell/></table:table-row>)"
                   R"(<table:table-row table:style-name="ro2" table:number-rows-repeated="4"><table:table-cell/></table:table-row>)"
                   R"(<table:table-row table:style-name="ro123456789"><table:table-cell/></table:table-row>)");
    uint32 row = 0;
    // The call without a page reads the next row element and adds its repeat to row: 0 + 3 = 3,
    // and for the second element 3 + 4 = 7. The call with the page then gives that element's rows
    // their height, so the two calls belong together in this order.
    ProcessRowDatas(fh, &row, nullptr, 0);
    EXPECT_EQ(row, 3u);
    ProcessRowDatas(fh, &row, page_, 5);
    ProcessRowDatas(fh, &row, nullptr, 0);
    EXPECT_EQ(row, 7u);
    // The element covers rows 4 to 7, but the limit passed is 5. Only rows 4 and 5 are sized, and
    // rows 6 and 7 keep the height 0.
    ProcessRowDatas(fh, &row, page_, 5);
    ProcessRowDatas(fh, &row, nullptr, 0);
    ProcessRowDatas(fh, &row, page_, 100);
    for (int i = 0; i < 3; i++) {
        // A height of 1cm is 10000 in ts_mm, so the unit is a thousandth of a millimetre. The
        // array counts from 0 and entry 0 is row 1.
        EXPECT_EQ(page_->pg_tfHeight[i].ts_mm, 10000u);
        // The pixel size is derived through the host's own conversion instead of a fixed number.
        // The last argument is FALSE for heights, while the column width test passes TRUE.
        EXPECT_EQ(page_->pg_tfHeight[i].ts_Pixel, host::pixel(page_, 10000, FALSE));
    }
    for (int i = 3; i < 5; i++) {
        // A height given in pixels goes the other way: the 30 is kept exactly and the length is
        // computed from it, so no rounding can change the pixel size.
        EXPECT_EQ(page_->pg_tfHeight[i].ts_Pixel, 30);
        EXPECT_EQ(page_->pg_tfHeight[i].ts_mm, static_cast<ULONG>(host::mm(page_, 30, FALSE)));
    }
    for (int i = 5; i < 8; i++)
        EXPECT_EQ(page_->pg_tfHeight[i].ts_mm, 0u) << "row " << i + 1 << " is not sized";
}

TEST_F(ImportTableScan, HugeRowRepeatStaysInTheSheet)
{
    BPTR fh = Feed(R"(<table:table-row table:number-rows-repeated="999999999"><table:table-cell/></table:table-row>)"
                   R"(<table:table-row><table:table-cell/></table:table-row>)");
    uint32 row = 0;
    ProcessRowDatas(fh, &row, nullptr, 0);
    // The repeat of 999999999 is held to the sheet, so row ends exactly on the last row.
    EXPECT_EQ(row, MAX_ROWS);
    char end[XML_BUFSIZE];
    // Moves the stream past the end of the first row, so that the next call starts at the second
    // row element and not among the cells of the first.
    SkipRowEnd(fh, end, XML_BUFSIZE);
    ProcessRowDatas(fh, &row, nullptr, 0);
    // The row after a full sheet is counted on rather than held to MAX_ROWS. Holding it would make
    // it look like the last valid row, and its cells would overwrite that row.
    EXPECT_GT(row, MAX_ROWS) << "a row past the sheet is marked as such";
}

TEST_F(ImportTableScan, RowWalkLeavesTheTablesNamesToTheLoad)
{
    /* names that end the table: the walk stops before them, for the load */
    for (const char *xml : {"<table:named-expressions/></table:table>",
                            "<table:named-expressions><table:named-range table:name=\"a\"/>"
                            "</table:named-expressions></table:table>"}) {
        BPTR fh = Feed(xml);
        // No row follows the names, so the walk reports the end of the table. Both the self-closed
        // form and the one with content are tried, since they are skipped differently.
        EXPECT_FALSE(NextRowInTable(fh));
        // The section's tag must still be waiting in the stream. If the walk had consumed it while
        // looking for a row, the load could not read the names.
        EXPECT_TRUE(CheckofSection(fh, "table:named-expressions")) << xml;
    }
    /* names between rows are passed over to the next row */
    BPTR fh = Feed("<table:named-expressions><table:named-range table:name=\"a\"/>"
                   "</table:named-expressions><table:table-row/></table:table>");
    // The same names followed by a row give the opposite answer: the walk passes over the section
    // with its content and stops before the row.
    EXPECT_TRUE(NextRowInTable(fh));
    EXPECT_TRUE(CheckofSection(fh, "table:table-row"));
}

/* ---- the cell reader --------------------------------------------------- */

class ImportCellReader : public ImportFixture {
protected:
    // The order matters: the base state first, then the styles, then the column records that refer
    // to those styles by name. Tests that replay many cases call this again for each of them.
    void SetUp() override
    {
        ImportFixture::SetUp();
        ReadStyles(STYLES);
        /* columns 0-1 default to ce4 (italic), column 3 to ce2 */
        CreateDefaultStyleData(0, "ce4", "co1", 2);
        // In these calls the last argument is the repeat, and 0 stands for a single column.
        // "Default" gives column 2 no style of its own, which ColumnDefaultsInRuns uses to see the
        // style before it carried on.
        CreateDefaultStyleData(2, "Default", "co1", 0);
        CreateDefaultStyleData(3, "ce2", "co1", 0);
    }

    struct Outcome {
        // TRUE means that a cell at col is left for the caller to make from data. FALSE means that
        // nothing is left to do, either because the reader made the cells itself or because there
        // was none to make.
        BOOL result;
        // The number of the last column the element covers. Passing in 4 means that four columns
        // are already done, so a single cell comes back as 5.
        uint32 col;
        // A leading # marks a text and a leading = marks a formula; a number stands without a
        // mark. The field stays empty where the cells of a repeat were made by the reader.
        std::string data;
        std::string cells;   /* "col:text:style;" of the cells the reader made */
    };

    // Reads one element as part of row 1, starting after column col. The page keeps the cells it
    // makes, so a second call in the same test adds to those of the first.
    Outcome Read(const std::string &xml, uint32 col)
    {
        BPTR fh = Feed(xml);
        Outcome o;
        char data[XML_BUFSIZE];
        CFNode fdata;
        BOOL trunc = FALSE;
        uint32 row = 1;
        o.result = GetCellDatas(fh, &col, &row, data, XML_BUFSIZE, &trunc, &fdata, page_, TRUE, nullptr, nullptr);
        o.col = col;
        o.data = data;
        return o;
    }

    // Writes the cells of the page as one string in list order, so that number, order, content and
    // format are compared at once. An r after the style marks the red background of ce2, as in
    // 4::0r; for an empty red cell in column 4.
    std::string Cells()
    {
        std::string out;
        for (MinNode *m = page_->pg_Table.mlh_Head; m->mln_Succ != nullptr; m = m->mln_Succ) {
            auto *c = reinterpret_cast<Cell *>(m);
            long style = c->c_FontInfo != nullptr ? c->c_FontInfo->fi_Style : 0;
            // c_Original holds the input where the host kept it apart from what it shows, so it is
            // preferred. c_Text serves the cells without one.
            out += std::to_string(c->c_Col) + ":" + (c->c_Original ? c->c_Original : c->c_Text) + ":" +
                   std::to_string(style) + (c->c_BPen == 0xFF0000 ? "r" : "") + ";";
        }
        return out;
    }
};

TEST_F(ImportCellReader, OutcomesByKindOfElement)
{
    struct Case {
        const char *what;
        const char *xml;
        uint32 col;           /* on entry */
        BOOL result;
        // The entry column plus the repeat, so 2 with a repeat of 3 gives 5. A repeat that is
        // negative or no number counts as 1. A repeat of 0 counts as 1 for a value but adds
        // nothing for an empty styled run, which stays at 4. The row's end is told as MAX_COLUMNS,
        // after which no column is left.
        uint32 colOut;
        const char *data;
        // A repeated formula is made in its first columns and its last one is left to the caller:
        // columns 3 and 4 appear here and 5 comes back in colOut. A styled empty run of 5 is made
        // cell by cell, whereas one of 41 makes none and is reported with TRUE.
        const char *cells;
    } cases[] = {
        {"text cell", R"(<table:table-cell office:value-type="string"><text:p>Hello</text:p></table:table-cell>)",
         2, FALSE, 3, "#Hello", "3:#Hello:0;"},
        {"value type in capitals", R"(<table:table-cell office:value-type="STRING"><text:p>Hi</text:p></table:table-cell>)",
         2, FALSE, 3, "#Hi", "3:#Hi:0;"},
        {"float: the paragraph read, the cell made of the value", R"(<table:table-cell office:value-type="float" office:value="1.5"><text:p>1,50</text:p></table:table-cell>)",
         2, FALSE, 3, "1,50", "3:1.5:0;"},
        {"formula repeated: in each of its columns, the cells after it keep theirs",
         R"(<table:table-cell table:formula="of:=[.A1]+1" table:number-columns-repeated="3" office:value-type="float"><text:p>2</text:p></table:table-cell>)",
         2, TRUE, 5, "=A1+1", "3:=A1+1:0;4:=A1+1:0;"},
        {"empty self-closed cell", R"(<table:table-cell/>)", 2, TRUE, 3, "", ""},
        {"covered, repeat 3", R"(<table:covered-table-cell table:number-columns-repeated="3"/>)", 2, FALSE, 5, "", ""},
        {"covered, holding a text without a value type",
         R"(<table:covered-table-cell><text:p>x</text:p></table:covered-table-cell><table:table-cell/>)",
         2, TRUE, 3, "#x", ""},
        {"covered with only a style: nothing",
         R"(<table:covered-table-cell table:style-name="ce1"><text:p/></table:covered-table-cell>)",
         2, FALSE, 3, "", ""},
        {"covered, holding the text a merge hid: kept",
         R"(<table:covered-table-cell office:value-type="string"><text:p>hidden</text:p></table:covered-table-cell>)",
         2, FALSE, 3, "#hidden", "3:#hidden:0;"},
        {"string repeated 3 times", R"(<table:table-cell office:value-type="string" table:number-columns-repeated="3"><text:p>ab</text:p></table:table-cell>)",
         4, FALSE, 7, "", "5:#ab:0;6:#ab:0;7:#ab:0;"},
        {"empty run without style", R"(<table:table-cell table:number-columns-repeated="5"/>)", 4, TRUE, 9, "", ""},
        {"styled run of 5", R"(<table:table-cell table:style-name="ce1" table:number-columns-repeated="5"/>)",
         4, FALSE, 9, "", "5::2;6::2;7::2;8::2;9::2;"},
        {"styled run of 41", R"(<table:table-cell table:style-name="ce1" table:number-columns-repeated="41"/>)",
         4, TRUE, 45, "", ""},
        {"styled run of 0", R"(<table:table-cell table:style-name="ce1" table:number-columns-repeated="0"/>)",
         4, FALSE, 4, "", ""},
        {"run count below 1", R"(<table:table-cell table:number-columns-repeated="-3"/>)", 4, TRUE, 5, "", ""},
        {"run count no number", R"(<table:table-cell table:style-name="ce1" table:number-columns-repeated="abc"/>)",
         4, FALSE, 5, "", "5::2;"},
        {"value count 0 counts 1", R"(<table:table-cell office:value-type="float" table:number-columns-repeated="0"><text:p>7</text:p></table:table-cell>)",
         4, FALSE, 5, "", "5:7:0;"},
        {"unknown style", R"(<table:table-cell table:style-name="ce99" office:value-type="float"><text:p>1</text:p></table:table-cell>)",
         4, FALSE, 5, "1", "5:1:0;"},
        {"entities and spaces", R"(<table:table-cell office:value-type="string"><text:p>a &lt;b&gt;<text:s text:c="2"/>&quot;c&quot;</text:p></table:table-cell>)",
         4, FALSE, 5, "#a <b>  \"c\"", "5:#a <b>  \"c\":0;"},
        {"comment before the text", R"(<table:table-cell office:value-type="string"><office:annotation><text:p>note</text:p></office:annotation><text:p>val</text:p></table:table-cell>)",
         4, FALSE, 5, "#val", "5:#val:0;"},
        {"row end", R"(</table:table-row>)", 4, FALSE, MAX_COLUMNS, "", ""},
        {"end of stream", "", 4, TRUE, 5, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the page between the cases, or the cells of one would turn up in the string of
        // the next. The loop ends after a SetUp, so the TearDown that the test framework runs at
        // the end still has its partner.
        imp::ImportFixture::TearDown();
        SetUp();
        Outcome o = Read(c.xml, c.col);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.col, c.colOut);
        EXPECT_EQ(o.data, c.data);
        EXPECT_EQ(Cells(), c.cells);
    }
}

/* Self-closed cells that carry a value type or a formula have no paragraph:
 * they get the empty text, and the next cell keeps its own. */
TEST_F(ImportCellReader, SelfClosedCellTakesNoLaterParagraph)
{
    // The three cells are read from one stream with no tag between them, because the fault to be
    // caught is a cell that searches past its own end for a paragraph.
    BPTR fh = Feed(R"(<table:table-cell office:value-type="string"/>)"
                   R"(<table:table-cell table:formula="of:=1"/>)"
                   R"(<table:table-cell office:value-type="string"><text:p>next</text:p></table:table-cell>)");
    char data[XML_BUFSIZE];
    CFNode fdata;
    BOOL trunc = FALSE;
    uint32 col = 0, row = 1;
    EXPECT_FALSE(GetCellDatas(fh, &col, &row, data, XML_BUFSIZE, &trunc, &fdata, page_, TRUE, nullptr, nullptr));
    // The bare mark is an empty text. A reader that looked on for a paragraph would return #next
    // here and leave the third cell without its content.
    EXPECT_STREQ(data, "#");
    EXPECT_TRUE(GetCellDatas(fh, &col, &row, data, XML_BUFSIZE, &trunc, &fdata, page_, TRUE, nullptr, nullptr));
    EXPECT_STREQ(data, "=1");
    EXPECT_FALSE(GetCellDatas(fh, &col, &row, data, XML_BUFSIZE, &trunc, &fdata, page_, TRUE, nullptr, nullptr));
    EXPECT_STREQ(data, "#next");
    // Each of the three calls moved on by one column, from 0 to 3.
    EXPECT_EQ(col, 3u);
}

/* A number cell's office:value, found as an attribute of its own whatever
 * the order, quotes and blanks of the tag, is the host's value and, as its
 * fewest digits, its text, whatever the cell shows; a date, a time and a
 * truth value are numbers too (days after the null date, 1 or 0); strings,
 * and values that are none, leave the shown text to the host. */
TEST_F(ImportCellReader, NumberCellsTakeTheirOfficeValue)
{
    // Attributes and shown text differ on purpose in many cases, so the result tells which of the
    // two the reader used. Where the attribute is missing or unusable, the shown text has to
    // survive unchanged.
    const struct {
        const char *what;
        const char *attributes;   /* of the cell, shown "x" unless given in shown */
        const char *shown;
        // 2 is a number, 1 a text marked with #, and 3 a shown text that the host could not read
        // as a number. The value is 0 in the last two.
        int type;                 /* the host cell's c_Type */
        // Day numbers count from 30 December 1899, which makes 15 March 2024 day 45366. A time is
        // a part of a day: 18:00 adds 0.75, and 36 hours are 36 / 24 = 1.5.
        double value;
        const char *input;        /* c_Original, else c_Text */
    } cases[] = {
        {"the value before its value type", R"(office:value="0.25" office:value-type="percentage")", "25%", 2,
         0.25, "0.25"},
        {"a value type in capitals", R"(office:value-type="CURRENCY" office:value="95")", "95,00 EUR", 2, 95, "95"},
        {"single quotes and blanks", R"(office:value-type="float" office:value = ' 7.5 ')", "x", 2, 7.5, "7.5"},
        {"a plus sign", R"(office:value-type="float" office:value="+3")", "three", 2, 3, "3"},
        {"17 significant digits", R"(office:value-type="float" office:value="0.30000000000000004")", "0.3", 2,
         0.30000000000000004, "0.30000000000000004"},
        {"a three-digit exponent", R"(office:value-type="float" office:value="1E-020")", "1.00E-20", 2, 1e-20,
         "1e-20"},
        {"a display the host reads as the value gives way to the value", R"(office:value-type="float" office:value="1.5")",
         "1,50", 2, 1.5, "1.5"},
        {"an empty display", R"(office:value-type="float" office:value="0")", "", 2, 0, "0"},
        {"no office:value", R"(office:value-type="float")", "12,346", 2, 12.346, "12,346"},
        {"the name inside another attribute's value",
         R"(office:value-type="float" table:content-validation-name='office:value="7"')", "x", 3, 0, "x"},
        {"a value that is no number", R"(office:value-type="float" office:value="1,5")", "x", 3, 0, "x"},
        {"a value that is not finite", R"(office:value-type="float" office:value="INF")", "inf", 3, 0, "inf"},
        {"a boolean is 1 or 0", R"(office:value-type="boolean" office:boolean-value="true" office:value="0")",
         "TRUE", 2, 1, "1"},
        {"a false boolean", R"(office:value-type="boolean" office:boolean-value="false")", "FALSE", 2, 0, "0"},
        {"a boolean without its value keeps its display", R"(office:value-type="boolean")", "TRUE", 3, 0, "TRUE"},
        {"a string keeps its text", R"(office:value-type="string" office:value="5")", "five", 1, 0, "#five"},
        {"a date is its day number", R"(office:value-type="date" office:date-value="2024-03-15")", "15.03.2024", 2,
         45366, "45366"},
        {"a date and time", R"(office:value-type="date" office:date-value="2024-03-15T18:00:00")", "x", 2,
         45366.75, "45366.75"},
        {"a time is its fraction of days", R"(office:value-type="time" office:time-value="PT36H00M00S")", "36:00", 2,
         1.5, "1.5"},
        {"a date that is none keeps its display", R"(office:value-type="date" office:date-value="15.03.2024")",
         "15.03.2024", 3, 0, "15.03.2024"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        imp::ImportFixture::TearDown();
        SetUp();
        // An empty display is written as a self-closed paragraph, to show that the value is used
        // even when there is no text to read.
        const std::string para = c.shown[0] != '\0' ? std::string("<text:p>") + c.shown + "</text:p>" : "<text:p/>";
        // The outcome is not looked at here, since what counts is the cell on the page. Starting
        // at 0 puts it in column 1.
        Read(std::string("<table:table-cell ") + c.attributes + ">" + para + "</table:table-cell>", 0);
        Cell *cell = host::FindCell(page_, 1, 1);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->c_Type, c.type);
        // The comparison is exact on purpose. The value must be the double that the attribute
        // names, so that 0.30000000000000004 is not mistaken for the 0.3 on display.
        EXPECT_EQ(cell->c_Value, c.value);
        EXPECT_STREQ(cell->c_Original != nullptr ? cell->c_Original : cell->c_Text, c.input);
    }

    /* a repeated value gives every cell the value */
    imp::ImportFixture::TearDown();
    SetUp();
    Read(R"(<table:table-cell table:number-columns-repeated="3" office:value-type="float" office:value="2.675">)"
         R"(<text:p>2.68</text:p></table:table-cell>)", 0);
    for (long col = 1; col <= 3; col++) {
        Cell *cell = host::FindCell(page_, col, 1);
        ASSERT_NE(cell, nullptr);
        // The attribute's 2.675 and not the rounded 2.68 shown must reach all three columns, so a
        // repeat may not fall back on the display.
        EXPECT_EQ(cell->c_Value, 2.675) << col;
    }
}

/* The whole content of a cell: every paragraph, texts without a value
 * type, comments anywhere, single-quoted attributes. */
TEST_F(ImportCellReader, ParagraphsCommentsAndQuotes)
{
    struct Case {
        const char *what;
        const char *xml;
        // Cells with a value type are made by the reader and give FALSE. A single cell without one
        // is left to the caller and gives TRUE, as does a formula. A repeated text without a value
        // type is made by the reader after all.
        BOOL result;
        // Paragraphs are joined by line feeds, and an empty one keeps its line: one, an empty
        // paragraph and three give "#one\n\nthree". The span inside the last paragraph leaves no
        // trace.
        const char *data;
        // Empty where the result is TRUE, because the content is then in data and no cell exists
        // yet.
        const char *cells;
    } cases[] = {
        {"lines of a multi-line cell",
         R"(<table:table-cell office:value-type="string"><text:p>one</text:p><text:p/><text:p>th<text:span text:style-name="T1">r</text:span>ee</text:p></table:table-cell>)",
         FALSE, "#one\n\nthree", "5:#one\n\nthree:0;"},
        {"a comment after the text",
         R"(<table:table-cell office:value-type="string"><text:p>val</text:p><office:annotation><text:p>note</text:p></office:annotation></table:table-cell>)",
         FALSE, "#val", "5:#val:0;"},
        {"a comment between the lines",
         R"(<table:table-cell office:value-type="string"><text:p>a</text:p><office:annotation><text:p>n</text:p></office:annotation><text:p>b</text:p></table:table-cell>)",
         FALSE, "#a\nb", "5:#a\nb:0;"},
        {"no value type: a text cell",
         R"(<table:table-cell><text:p>abc</text:p></table:table-cell>)", TRUE, "#abc", ""},
        {"no value type, several lines and a style",
         R"(<table:table-cell table:style-name="ce1"><text:p>a</text:p><text:p>b</text:p></table:table-cell>)",
         TRUE, "#a\nb", ""},
        {"no value type, only a comment: empty",
         R"(<table:table-cell><office:annotation><text:p>note</text:p></office:annotation></table:table-cell>)",
         TRUE, "", ""},
        {"no value type, an empty paragraph: empty", R"(<table:table-cell><text:p/></table:table-cell>)", TRUE, "",
         ""},
        {"no value type, repeated",
         R"(<table:table-cell table:number-columns-repeated="2"><text:p>rep</text:p></table:table-cell>)", FALSE, "",
         "5:#rep:0;6:#rep:0;"},
        {"no value type, repeated without text: a run", R"(<table:table-cell table:number-columns-repeated="2"><text:p/></table:table-cell>)",
         TRUE, "", ""},
        {"single-quoted attributes",
         R"(<table:table-cell table:style-name='ce1' office:value-type='string'><text:p>q</text:p></table:table-cell>)",
         FALSE, "#q", "5:#q:2;"},
        {"single-quoted formula holding double quotes",
         R"(<table:table-cell table:formula='of:="x"&amp;[.A1]' office:value-type='string' office:string-value='x1'><text:p>x1</text:p></table:table-cell>)",
         TRUE, "=\"x\"&A1", ""},
        {"a CDATA section is the text, XML comments are none",
         R"(<table:table-cell office:value-type="string"><text:p><![CDATA[A&B <c>]]><!-- no --><?pi no?></text:p></table:table-cell>)",
         FALSE, "#A&B <c>", "5:#A&B <c>:0;"},
        {"CDATA without a value type: a text cell",
         R"(<table:table-cell><text:p><![CDATA[x]]></text:p></table:table-cell>)", TRUE, "#x", ""},
        {"CDATA in a repeated value",
         R"(<table:table-cell table:number-columns-repeated="2" office:value-type="string"><text:p><![CDATA[r]]></text:p></table:table-cell>)",
         FALSE, "", "5:#r:0;6:#r:0;"},
        {"text only in office:string-value",
         R"(<table:table-cell office:value-type="string" office:string-value="only &amp; here"/>)", FALSE,
         "#only & here", "5:#only & here:0;"},
        {"office:string-value with an empty paragraph",
         R"(<table:table-cell office:value-type="string" office:string-value="sv"><text:p/></table:table-cell>)",
         FALSE, "#sv", "5:#sv:0;"},
        {"office:string-value repeated",
         R"(<table:table-cell table:number-columns-repeated="2" office:value-type="string" office:string-value="two"/>)",
         FALSE, "", "5:#two:0;6:#two:0;"},
        {"paragraphs and office:string-value: the paragraphs are the text",
         R"(<table:table-cell office:value-type="string" office:string-value="value"><text:p>shown</text:p></table:table-cell>)",
         FALSE, "#shown", "5:#shown:0;"},
        {"office:string-value of a float cell is no text",
         R"(<table:table-cell office:value-type="float" office:value="3" office:string-value="x"/>)", FALSE,
         "", "5:3:0;"},
        {"a formula's name inside another attribute's value is no formula",
         R"(<table:table-cell office:value-type="string" table:content-validation-name='a table:formula="of:=1"'><text:p>t</text:p></table:table-cell>)",
         FALSE, "#t", "5:#t:0;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        imp::ImportFixture::TearDown();
        SetUp();
        // Reading starts after column 4 because SetUp gives columns 1 to 4 their records. From
        // column 5 on no default applies, and the style in the string comes from the element
        // itself.
        Outcome o = Read(c.xml, 4);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.data, c.data);
        EXPECT_EQ(Cells(), c.cells);
    }
}

/* Texts and formulas up to CELLTEXT_MAX characters arrive whole, in the
 * buffer of that size the load gives; a longer one, or one longer than the
 * caller's buffer, is cut and the cut is reported at the load's end. */
TEST_F(ImportCellReader, LongTextsAndFormulas)
{
    // Neighbouring characters differ, so a text that was cut or joined at the wrong place does not
    // compare equal. Every tenth character is an ampersand. A shorter pattern is the beginning of
    // a longer one, which the cut texts below rely on.
    auto pattern = [](size_t n) {
        std::string s;
        for (size_t i = 0; s.size() < n; i++)
            s += i % 10 == 9 ? '&' : static_cast<char>('a' + i % 26);
        return s;
    };
    // Writes the text as it stands in XML. Each ampersand grows from one character to five, so the
    // 40000 characters used below become 56000, and a limit applied to the raw XML would show as a
    // text that is too short.
    auto escaped = [](const std::string &text) {
        std::string x;
        for (char c : text)
            x += c == '&' ? std::string("&amp;") : std::string(1, c);
        return x;
    };
    std::vector<char> data(CELLTEXT_SIZE);
    CFNode fdata;
    BOOL trunc = FALSE;
    // Reads one cell with a buffer size chosen by the caller. The z element after the cell serves
    // as a marker: finding it next proves that the rest of a cut text was skipped and not left for
    // the next cell.
    auto read = [&](const std::string &xml, uint32 size) {
        BPTR fh = Feed(xml + "<z/>");
        uint32 col = 0, row = 1;
        BOOL result = GetCellDatas(fh, &col, &row, data.data(), size, &trunc, &fdata, page_, TRUE, nullptr, nullptr);
        EXPECT_EQ(NextTag(fh), "z/") << "the cell is read to its end";
        return result;
    };
    // Gives the loss report of what was read since the last call, or an empty string. Reports
    // already waiting are thrown away first, and the counters are set back afterwards, so that
    // each check sees its own cut and no earlier one.
    auto cuts = [&] {
        (void)host::TakeReports();
        ReportLoadLosses();
        std::vector<std::string> reports = host::TakeReports();
        ResetLoadLosses();
        return reports.empty() ? std::string() : reports.front();
    };
    // The counts of losses outlive a single load, so what earlier tests left behind is cleared
    // before the first check.
    ResetLoadLosses();

    for (size_t n : {size_t{3199}, size_t{CELLTEXT_MAX}}) {
        SCOPED_TRACE(n);
        const std::string text = pattern(n);
        // The character in the middle is left out and the line feed between the paragraphs takes
        // its place, so the total stays at n. For 3199 that is 1599 + 1 + 1599, and at
        // CELLTEXT_MAX the text fits to the last character.
        EXPECT_TRUE(read("<table:table-cell><text:p>" + escaped(text.substr(0, n / 2)) + "</text:p><text:p>" +
                             escaped(text.substr(n / 2 + 1)) + "</text:p></table:table-cell>",
                         CELLTEXT_SIZE));
        EXPECT_EQ(std::string(data.data()), "#" + text.substr(0, n / 2) + "\n" + text.substr(n / 2 + 1));
        EXPECT_EQ(cuts(), "");
    }

    /* beyond the limit: cut at it */
    const std::string longer = pattern(40000);
    EXPECT_TRUE(read("<table:table-cell><text:p>" + escaped(longer) + "</text:p></table:table-cell>", CELLTEXT_SIZE));
    // The mark is not counted towards the limit: the result is # and then CELLTEXT_MAX characters
    // of text.
    EXPECT_EQ(std::string(data.data()), "#" + longer.substr(0, CELLTEXT_MAX));
    EXPECT_EQ(cuts(), "1 cell texts or formulas were cut to 32767 characters");

    /* the caller's buffer cuts too, and says so */
    EXPECT_FALSE(read("<table:table-cell office:value-type=\"string\"><text:p>" + escaped(pattern(3199)) +
                          "</text:p></table:table-cell>", XML_BUFSIZE));
    // With the smaller buffer the mark does count, so # and XML_MAXTEXT - 1 characters of text are
    // kept.
    EXPECT_EQ(std::string(data.data()), "#" + pattern(XML_MAXTEXT - 1));
    EXPECT_EQ(cuts(), "1 cell texts or formulas were cut to 32767 characters");

    /* a formula of 6000 characters in a tag of more, with a long cached
     * result after it */
    std::string ods = "of:=", hostform = "=";
    // Builds a sum of 1000 references in both notations. The document's form has 4 + 5 + 999 * 6 =
    // 6003 characters and the host's 1 + 2 + 999 * 3 = 3000, so neither is near the limit though
    // the tag is long.
    for (int i = 0; i < 1000; i++) {
        ods += i > 0 ? "+[.B1]" : "[.B1]";
        hostform += i > 0 ? "+B1" : "B1";
    }
    EXPECT_TRUE(read("<table:table-cell table:formula=\"" + ods + "\" office:value-type=\"string\" office:string-value=\"" +
                         std::string(5000, 's') + "\"><text:p>" + std::string(5000, 's') + "</text:p></table:table-cell>",
                     CELLTEXT_SIZE));
    // The formula must come through whole and must win over the cached result of 5000 characters,
    // which is given both as an attribute and as a paragraph.
    EXPECT_EQ(std::string(data.data()), hostform);
    EXPECT_EQ(cuts(), "");
}

/* A cell's comments (office:annotation) become the notes of the cells it
 * makes: every paragraph of them joined by line feeds, read as cell texts
 * are (spans flattened, spaces, tabs and line breaks expanded, entities and
 * characters converted), without author and date, wherever they stand in
 * the cell.  A comment on an empty cell makes the cell; the note of the
 * cell left to the caller is in the note buffer. */
TEST_F(ImportCellReader, CommentsBecomeNotes)
{
    struct Case {
        const char *what;
        const char *xml;
        BOOL result;
        const char *data;    /* the content left to the caller */
        // Paragraphs of one comment and of several are joined in the same way, so "in" and "after"
        // become "in\nafter". The character reference E4 arrives as the single byte of the host's
        // character set, and a space element with a count of 2 becomes two blanks.
        const char *note;    /* the element's comment in the note buffer */
        // A formula or an empty cell that is left to the caller makes no entry here. Its note must
        // then be taken from the note buffer, or it would be lost.
        const char *notes;   /* "col:text:note;" of the cells the reader made */
    } cases[] = {
        {"a text",
         R"(<table:table-cell office:value-type="string"><office:annotation><dc:creator>Ann</dc:creator><dc:date>2024-03-15T10:00:00</dc:date><text:p>on a text</text:p></office:annotation><text:p>t</text:p></table:table-cell>)",
         FALSE, "#t", "on a text", "5:#t:on a text;"},
        {"a number",
         R"(<table:table-cell office:value-type="float" office:value="42"><office:annotation><text:p>n</text:p></office:annotation><text:p>42</text:p></table:table-cell>)",
         FALSE, "42", "n", "5:42:n;"},
        {"a formula: left to the caller with its note",
         R"(<table:table-cell table:formula="of:=1+1" office:value-type="float" office:value="2"><office:annotation><text:p>f</text:p></office:annotation><text:p>2</text:p></table:table-cell>)",
         TRUE, "=1+1", "f", ""},
        {"an empty cell: left to the caller with its note",
         R"(<table:table-cell><office:annotation><text:p>only</text:p></office:annotation></table:table-cell>)", TRUE,
         "", "only", ""},
        {"lines, spans, spaces, a tab, a line break, entities",
         R"(<table:table-cell office:value-type="string"><office:annotation><text:p>one</text:p><text:p/><text:p>a <text:span text:style-name="T1">b</text:span><text:s text:c="2"/>c<text:tab/>d<text:line-break/>&lt;&amp;&gt; &#xE4;</text:p></office:annotation><text:p>x</text:p></table:table-cell>)",
         FALSE, "#x", "one\n\na b  c\td\n<&> \xE4", "5:#x:one\n\na b  c\td\n<&> \xE4;"},
        {"a list in a comment",
         R"(<table:table-cell office:value-type="string"><office:annotation><text:list><text:list-item><text:p>i1</text:p></text:list-item><text:list-item><text:p>i2</text:p></text:list-item></text:list></office:annotation><text:p>x</text:p></table:table-cell>)",
         FALSE, "#x", "i1\ni2", "5:#x:i1\ni2;"},
        {"a comment after the text, and one inside a paragraph",
         R"(<table:table-cell office:value-type="string"><text:p>a<office:annotation><text:p>in</text:p></office:annotation>b</text:p><office:annotation><text:p>after</text:p></office:annotation></table:table-cell>)",
         FALSE, "#ab", "in\nafter", "5:#ab:in\nafter;"},
        {"a self-closed comment is none",
         R"(<table:table-cell office:value-type="string"><office:annotation/><text:p>x</text:p></table:table-cell>)",
         FALSE, "#x", "", "5:#x:;"},
        {"a comment without paragraphs is none",
         R"(<table:table-cell><office:annotation><dc:creator>Ann</dc:creator></office:annotation></table:table-cell>)",
         TRUE, "", "", ""},
        {"a repeated value: each cell has it",
         R"(<table:table-cell office:value-type="string" table:number-columns-repeated="2"><office:annotation><text:p>r</text:p></office:annotation><text:p>v</text:p></table:table-cell>)",
         FALSE, "", "r", "5:#v:r;6:#v:r;"},
        {"a repeated empty cell: each cell is made with it",
         R"(<table:table-cell table:number-columns-repeated="3"><office:annotation><text:p>e</text:p></office:annotation></table:table-cell>)",
         FALSE, "", "e", "5::e;6::e;7::e;"},
        {"a covered cell with a comment is read as a cell",
         R"(<table:covered-table-cell><office:annotation><text:p>c</text:p></office:annotation></table:covered-table-cell>)",
         TRUE, "", "c", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        imp::ImportFixture::TearDown();
        SetUp();
        BPTR fh = Feed(std::string(c.xml) + "<z/>");
        char data[XML_BUFSIZE];
        char note[XML_BUFSIZE];
        CFNode fdata;
        BOOL trunc = FALSE;
        uint32 col = 4, row = 1;
        // The last two arguments hand over the note buffer. The calls in the other tests leave
        // them out, and LongComments passes a null pointer to show that this is allowed.
        BOOL result = GetCellDatas(fh, &col, &row, data, sizeof(data), &trunc, &fdata, page_, TRUE, nullptr,
                                   nullptr, note, sizeof(note));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::string(data), c.data);
        EXPECT_EQ(std::string(note), c.note);
        EXPECT_EQ(NextTag(fh), "z/") << "the cell is read to its end";
        // Put together here because Cells() shows the font style and not the note.
        std::string made;
        for (MinNode *m = page_->pg_Table.mlh_Head; m->mln_Succ != nullptr; m = m->mln_Succ) {
            auto *cell = reinterpret_cast<Cell *>(m);
            made += std::to_string(cell->c_Col) + ":" + (cell->c_Original ? cell->c_Original : cell->c_Text) + ":" +
                    (cell->c_Note != nullptr ? cell->c_Note : "") + ";";
        }
        EXPECT_EQ(made, c.notes);
    }
}

/* A comment is bound like a cell text: up to CELLTEXT_MAX characters whole
 * (read again beyond the buffer on the stack), a longer one cut there and
 * the cut reported; a caller without a note buffer gets none. */
TEST_F(ImportCellReader, LongComments)
{
    std::vector<char> data(CELLTEXT_SIZE), note(CELLTEXT_SIZE);
    // Reads a cell with a short text and the given comment. A null notebuf goes with the size 0.
    auto read = [&](const std::string &comment, STRPTR notebuf) {
        BPTR fh = Feed("<table:table-cell><office:annotation><text:p>" + comment +
                       "</text:p></office:annotation><text:p>t</text:p></table:table-cell><z/>");
        CFNode fdata;
        BOOL trunc = FALSE;
        uint32 col = 0, row = 1;
        // A mark that a note of any length overwrites. After a call without a buffer it must still
        // be there.
        note[0] = 'x';
        EXPECT_TRUE(GetCellDatas(fh, &col, &row, data.data(), CELLTEXT_SIZE, &trunc, &fdata, page_, TRUE, nullptr,
                                 nullptr, notebuf, notebuf != nullptr ? CELLTEXT_SIZE : 0));
        EXPECT_EQ(NextTag(fh), "z/");
        // However long the comment is, none of it may spill into the cell's own text.
        EXPECT_EQ(std::string(data.data()), "#t");
    };
    auto cuts = [&] {
        (void)host::TakeReports();
        ReportLoadLosses();
        std::vector<std::string> reports = host::TakeReports();
        ResetLoadLosses();
        return reports.empty() ? std::string() : reports.front();
    };
    ResetLoadLosses();
    // Exactly the limit: the whole comment must arrive and no loss may be reported. The 40000
    // characters further down lie beyond it and are counted as one cut.
    const std::string whole(CELLTEXT_MAX, 'n');
    read(whole, note.data());
    EXPECT_EQ(std::string(note.data()), whole);
    EXPECT_EQ(cuts(), "");
    read(std::string(40000, 'm'), note.data());
    EXPECT_EQ(std::string(note.data()), std::string(CELLTEXT_MAX, 'm'));
    EXPECT_EQ(cuts(), "1 cell texts or formulas were cut to 32767 characters");
    // Leaving the buffer out is the caller's choice and no loss, so nothing is reported.
    read("short", nullptr);
    EXPECT_EQ(note[0], 'x') << "no note buffer: nothing is written";
    EXPECT_EQ(cuts(), "");
}

// A repeated empty cell makes cells only where the columns bring a format with them. The same
// element further right, in columns without defaults, makes none in OutcomesByKindOfElement.
TEST_F(ImportCellReader, ColumnDefaultsInRuns)
{
    /* a run without its own style: each cell takes its own column's default
     * (columns 1-2 italic, column 3 none so the one before, column 4 red) */
    Outcome o = Read(R"(<table:table-cell table:number-columns-repeated="4"/>)", 0);
    EXPECT_FALSE(o.result);
    // ce4 gives italic (4) in columns 1 and 2, column 3 has no style and carries the 4 on, and ce2
    // in column 4 brings its red background with the font style 0.
    EXPECT_EQ(Cells(), "1::4;2::4;3::4;4::0r;");

    /* a run with its own style keeps it */
    imp::ImportFixture::TearDown();
    SetUp();
    o = Read(R"(<table:table-cell table:style-name="ce1" table:number-columns-repeated="3"/>)", 0);
    // Bold (2) in all three columns: the italic default of columns 1 and 2 neither replaces the
    // run's own style nor adds to it, which would give 6.
    EXPECT_EQ(Cells(), "1::2;2::2;3::2;");

    /* a repeated value with its own style keeps it in every column it
     * covers, as LibreOffice reads it (the columns' defaults do not
     * replace it) */
    imp::ImportFixture::TearDown();
    SetUp();
    o = Read(R"(<table:table-cell table:style-name="ce1" office:value-type="string" table:number-columns-repeated="3">)"
             R"(<text:p>v</text:p></table:table-cell>)", 0);
    EXPECT_EQ(Cells(), "1:#v:2;2:#v:2;3:#v:2;");
}

// Two columns are free at the start, so two cells may be made however large the repeat is.
TEST_F(ImportCellReader, RepeatedValueStopsAtTheSheetEdge)
{
    Outcome o = Read(R"(<table:table-cell office:value-type="string" table:number-columns-repeated="999999999">)"
                     R"(<text:p>X</text:p></table:table-cell>)", MAX_COLUMNS - 2);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(doc_.cellCount(), 2u);
    // The repeat is held to MAX_COLUMNS and then added to the entry column, (MAX_COLUMNS - 2) +
    // MAX_COLUMNS. The result can lie past the sheet, so a caller has to test for reaching the
    // edge and not for meeting it exactly.
    EXPECT_EQ(o.col, 2 * MAX_COLUMNS - 2);

    o = Read(R"(<table:table-cell table:number-columns-repeated="9"/>)", MAX_COLUMNS - 2);
    // An empty run would normally leave its last cell to the caller with TRUE. Here that cell
    // would be in column MAX_COLUMNS + 7, so nothing may be left.
    EXPECT_FALSE(o.result) << "no cell beyond the sheet is left to the caller";
}

/* ---- cell creation and column widths ---------------------------------- */

class ImportCellCreation : public ImportFixture {};

TEST_F(ImportCellCreation, AlignmentCodes)
{
    struct Case {
        uint32 format;
        // The code is a sum of two parts. The vertical part is 4 for top, 8 for bottom and 12 for
        // middle, and the horizontal part is 1 for none, 2 for end and 3 for centre. Without a
        // vertical flag a horizontal one goes with bottom: end alone is 8 + 2 = 10, end with
        // middle is 12 + 2 = 14.
        int alignment;   /* -1: the host's value stays */
    } cases[] = {
        {0, -1},
        {IMP_VTOP, 5},           {IMP_VBOTTOM, 9},         {IMP_VMIDDLE, 13},
        {IMP_HEND, 10},          {IMP_HEND | IMP_VTOP, 6}, {IMP_HEND | IMP_VMIDDLE, 14},
        {IMP_HCENTER, 11},       {IMP_HCENTER | IMP_VTOP, 7}, {IMP_HCENTER | IMP_VMIDDLE, 15},
        {0x0300, 11},            {0x0400, -1},            {0x0800 | IMP_VTOP, -1},
        {0x6000, -1},            {0x8000, -1},            {IMP_HEND | 0x8000, -1},
    };
    // Each case gets a column of its own, so that a case expecting an untouched value does not
    // find the alignment of the one before.
    long col = 1;
    for (const Case &c : cases) {
        // The braces set every member to zero, so the format is the one thing that can influence
        // the cell.
        CFNode f{};
        f.format = c.format;
        ASSERT_TRUE(CreateKelCell(page_, static_cast<uint32>(col), 1, f, "#x", FALSE, 0, CELL_NO_VALUE, nullptr));
        Cell *cell = host::FindCell(page_, col, 1);
        ASSERT_NE(cell, nullptr);
        // A format with an unknown combination is not applied in part: end together with 0x8000
        // leaves the 0 of a new cell instead of 10.
        EXPECT_EQ(cell->c_Alignment, c.alignment < 0 ? 0 : c.alignment) << std::hex << c.format;
        col++;
    }
}

TEST_F(ImportCellCreation, FontColoursAndBorders)
{
    ReadStyles(STYLES);
    CFNode f{};
    // The font and the text colour come from the node, while the borders come from the style it
    // names, so the name has to be one that was read from STYLES. The cast is needed because
    // ln_Name is not const; the literal itself must not be written to.
    f.node.ln_Name = const_cast<STRPTR>("ce3");
    f.format = IMP_BOLD | IMP_ITALIC | IMP_HCENTER;
    f.fc = TRUE;
    f.fcolor = 0x00C000;
    ASSERT_TRUE(CreateKelCell(page_, 1, 1, f, "#Hello", FALSE, 0, CELL_NO_VALUE, nullptr));
    Cell *c = host::FindCell(page_, 1, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->c_Text, "Hello") << "the host evaluated the text";
    EXPECT_EQ(c->c_Type, 1);
    ASSERT_NE(c->c_FontInfo, nullptr);
    // The style bits add up: bold 2 and italic 4 give 6.
    EXPECT_EQ(c->c_FontInfo->fi_Style, 6);
    EXPECT_EQ(c->c_APen, 0x00C000u);
    EXPECT_EQ(c->c_ReservedPen, 0x00C000u);
    EXPECT_EQ(c->c_BPen, 0xFFFFFFu) << "no background colour: the host's pen stays";
    EXPECT_EQ(c->c_Alignment, 11);
    for (int i = 0; i < 4; i++) {
        // The single fo:border attribute of ce3 applies to all four sides, so the line and its
        // colour must be in every entry.
        EXPECT_EQ(c->c_Border[i], 0x20);
        EXPECT_EQ(c->c_BorderColor[i], 0x0000FFu);
    }

    // A node without a style name: the underline still reaches the cell, but no border may appear.
    CFNode plain{};
    plain.format = IMP_UNDERLINE;
    ASSERT_TRUE(CreateKelCell(page_, 2, 1, plain, "", FALSE, 0, CELL_NO_VALUE, nullptr));
    c = host::FindCell(page_, 2, 1);
    ASSERT_NE(c, nullptr);
    // An empty cell must have an empty string here and not a null pointer, since Cells() and
    // others read c_Text when there is no c_Original.
    ASSERT_NE(c->c_Text, nullptr);
    EXPECT_STREQ(c->c_Text, "");
    EXPECT_EQ(c->c_Type, 0) << "empty content is not evaluated";
    ASSERT_NE(c->c_FontInfo, nullptr);
    EXPECT_EQ(c->c_FontInfo->fi_Style, 0x20);
    EXPECT_EQ(c->c_Border[0], 0);
}

TEST_F(ImportCellCreation, RefusedCellIsReported)
{
    host::Settings saved = host::settings();
    // The limit is set to the number of cells already there, so the next one is the first too
    // many. The settings are shared by the whole program and are put back below. The check in
    // between is an EXPECT, which goes on after a failure, so the old limit returns in any case.
    host::settings().maxCells = doc_.cellCount();
    CFNode f{};
    EXPECT_FALSE(CreateKelCell(page_, 1, 1, f, "1", FALSE, 0, CELL_NO_VALUE, nullptr));
    host::settings() = saved;
}

TEST_F(ImportCellCreation, ColumnWidthsFromColumnStyles)
{
    ReadStyles(STYLES);
    // These records count columns from 0, whereas SetColumnFormat below counts from 1. Column 1
    // there uses record 0 and writes pg_tfWidth[0].
    CreateDefaultStyleData(0, "", "co1", 0);
    CreateDefaultStyleData(1, "", "co2", 0);
    CreateDefaultStyleData(2, "", "co9", 0);
    // Values that no style gives, so that a width left alone can be told from one that was set to
    // a default.
    page_->pg_tfWidth[2].ts_mm = 1234;
    page_->pg_tfWidth[3].ts_mm = 4321;
    for (uint32 c = 1; c <= 4; c++)
        SetColumnFormat(c, page_);
    // 2.5cm is 25000 thousandths of a millimetre, and the pixels are derived from it. For co2 the
    // 100 pixels are kept exactly and the length is derived instead.
    EXPECT_EQ(page_->pg_tfWidth[0].ts_mm, 25000u);
    EXPECT_EQ(page_->pg_tfWidth[0].ts_Pixel, host::pixel(page_, 25000, TRUE));
    EXPECT_EQ(page_->pg_tfWidth[1].ts_Pixel, 100);
    EXPECT_EQ(page_->pg_tfWidth[1].ts_mm, static_cast<ULONG>(host::mm(page_, 100, TRUE)));
    EXPECT_EQ(page_->pg_tfWidth[2].ts_mm, 1234u) << "a style collist does not hold";
    EXPECT_EQ(page_->pg_tfWidth[3].ts_mm, 4321u) << "a column without a record";
}

} // namespace

namespace {

// A fixture without the styles, as the test below depends on the value type and the repeat alone.
class ImportTableLimits : public imp::ImportFixture {};

/* A value repeated past the sheet's width counts to its last column, which
 * ncolcache holds without wrapping. */
TEST_F(ImportTableLimits, WideRowIsHeldToTheSheet)
{
    BPTR fh = Feed(R"(<table:table-row><table:table-cell office:value-type="string" table:number-columns-repeated="999999999">)"
                   R"(<text:p>X</text:p></table:table-cell></table:table-row></table:table>)");
    uint32 lastused = 0;
    // No columns are declared and the row asks for 999999999, so the sheet's width is the one
    // bound left. It must hold for the table's count as well as for the row's entry in ncolcache.
    EXPECT_EQ(GetRealNumberofColumnsRows(fh, 0, &lastused), MAX_COLUMNS);
    EXPECT_EQ(ncolcache[1], MAX_COLUMNS);
    EXPECT_EQ(lastused, 1u);
}

} // namespace
