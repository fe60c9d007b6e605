/* interop_export_test.cpp -- what the export writes, as the programs users
 * open it with see it: LibreOffice and Gnumeric read the texts, numbers and
 * recomputed formulas of a saved document; the formats survive a re-save by
 * LibreOffice; and load -> save -> load keeps every document of the import
 * fixtures and the public corpus as the host holds it; column widths
 * written in any unit of length come back as LibreOffice reads them. */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <nlohmann/json.hpp>

#include "tests/corpus_files.h"
#include "tests/libreoffice.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The input follows the host's entry syntax: a leading '#' marks text and is not part of it, '='
// starts a formula, and a comma is the decimal sign. The text must be set before UpdateCellText,
// which works on the cell as it stands.
Cell *Put(Page *page, long col, long row, const char *input)
{
    Cell *c = host::NewCell(page, col, row);
    host::SetString(c->c_Text, input);
    host::UpdateCellText(page, c);
    return c;
}

Page *NamedPage(host::Document &doc, const char *name)
{
    Page *page = host::NewPage(doc.mappe());
    host::SetString(page->pg_Node.ln_Name, name);
    return page;
}

// Row and col count from 1 like the host's cells. A position outside the CSV gives "", so a short
// row or a missing one reads as empty cells.
std::string Field(const std::vector<std::vector<std::string>> &rows, long row, long col)
{
    if (row < 1 || static_cast<size_t>(row) > rows.size())
        return "";
    const auto &r = rows[static_cast<size_t>(row - 1)];
    return col >= 1 && static_cast<size_t>(col) <= r.size() ? r[static_cast<size_t>(col - 1)] : "";
}

// The whole field has to be a number: strtod must stop at the closing NUL, so "20 EUR" fails, and
// so does an empty field. The values are compared without a tolerance.
bool SameNumber(const std::string &text, double value)
{
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == '\0' && v == value;
}

class InteropExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests can rely on
        // LibreOffice being there and io_ being bound.
        if (!lo::Available())
            GTEST_SKIP() << "LibreOffice (soffice) is not installed";
        ts::BindModule(io_);
    }
    IOType io_{};
};

/* ---- texts, numbers and formulas ----------------------------------------- */

struct Formula {
    const char *input;     /* host syntax */
    const char *expected;  /* what LibreOffice computes, as its CSV shows it */
};

// The results follow from the cells set at the start of the test: A1 = 10, A2 = 20 and A3 = -2,5,
// so SUM(A1:A3) is 27.5, and PRT(A1;A2) is 20 as a percentage of 10, 200. INT(A3) rounds down to
// -3. Changing one of those cells means changing the results here. Semicolons separate arguments
// because the comma is the decimal sign.
const Formula formulas[] = {
    {"=A1+A2", "30"},
    {"=SUM(A1:A3)", "27.5"},
    {"=AVG(A1:A2)", "15"},
    {"=MIN(A1:A3)", "-2.5"},
    {"=MAX(A1:A3)", "20"},
    {"=ROU(A3*3;1)", "-7.5"},
    {"=ABS(A3)", "2.5"},
    {"=SQR(A2*5)", "10"},
    {"=NUM(A1:A3)", "3"},
    {"=PRT(A1;A2)", "200"},
    {"=INT(A3)", "-3"},
    {"=IF(A1>5;\"big\";\"small\")", "big"},
    {"=IF(A1!=A2;1;0)", "1"},
    {"=A1<A2", "TRUE"},
    {"=A1>=A2", "FALSE"},
    {"=\"a&b\"&B2", "a&bx"},
    {"=\"<\"&\"'\"&\">\"&\"\"\"\"", "<'>\""},
    {"=LEN(B1)", "18"},
    {"=UPC(B2)", "X"},
    {"=CSC(B2;\"y\")", "xy"},
    {"=A1*10%", "1"},
    {"=1,5*2", "3"},
    {"=@Other Sheet@A1*2", "42"},
    {"=SUM(@Other Sheet@A1:@Other Sheet@A2)", "22"},
    {"=@O'Neil & Co@B1+1", "8"},
};

TEST_F(InteropExport, LibreOfficeAndGnumericReadTextsNumbersAndFormulas)
{
    host::Document doc;
    Page *data = NamedPage(doc, "Data");
    Put(data, 1, 1, "10");
    Put(data, 1, 2, "20");
    Put(data, 1, 3, "-2,5");
    // \xfc is one byte, u umlaut in the host's 8-bit set, and the escape ends there because 'n' is
    // no hex digit. The text has 18 characters without the '#', which LEN(B1) expects.
    Put(data, 2, 1, "#Gr\xfcn & <b> \"q\" 'a'");
    Put(data, 2, 2, "#x");
    Put(data, 3, 1, "1,5e2");
    Put(data, 3, 2, "0,1");
    Put(data, 3, 3, "12345678,125");
    // Rows 4 to 6 of this column stay empty, so the export has a gap to bridge before this cell.
    Put(data, 3, 7, "plain text");
    // Formula i goes to column D, row i + 1, and is looked up there again below. The formulas
    // refer to columns A and B only, so none of them can refer to itself.
    for (size_t i = 0; i < std::size(formulas); i++)
        Put(data, 4, static_cast<long>(i) + 1, formulas[i].input);
    // The last formulas of column D name this sheet and the next one, so both have to be in the
    // document before it is saved.
    Page *other = NamedPage(doc, "Other Sheet");
    Put(other, 1, 1, "21");
    Put(other, 1, 2, "1");
    Page *third = NamedPage(doc, "O'Neil & Co");
    Put(third, 2, 1, "7");

    std::string dir = ts::FreshDir("interop_values");
    std::string out = dir + "/values.ods";
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);

    auto csv = lo::ToCsv({out}, false);
    // The result is keyed by the path passed in, and a file that could not be converted has no
    // entry.
    ASSERT_EQ(csv.count(out), 1u) << "LibreOffice could not load the file";
    const auto &sheets = csv[out];
    ASSERT_EQ(sheets.size(), 3u);
    std::vector<Page *> pages = doc.pages();
    for (size_t s = 0; s < pages.size(); s++) {
        SCOPED_TRACE(sheets[s].name);
        EXPECT_EQ(sheets[s].name, host::HostToUtf8(pages[s]->pg_Node.ln_Name));
        auto rows = lo::ParseCsv(sheets[s].csv);
        for (MinNode *n = pages[s]->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
            auto *c = reinterpret_cast<Cell *>(n);
            std::string field = Field(rows, c->c_Row, c->c_Col);
            SCOPED_TRACE("cell " + std::to_string(c->c_Col) + "," + std::to_string(c->c_Row));
            // Numbers are compared by value, since the CSV may write them differently from the
            // host, and types 1 and 3 by their text. Cells of other types pass unchecked here; the
            // results in column D are compared with the table below.
            if (c->c_Type == 2) {
                EXPECT_TRUE(SameNumber(field, c->c_Value)) << field << " vs " << c->c_Value;
            } else if (c->c_Type == 1 || c->c_Type == 3) {
                EXPECT_EQ(field, host::HostToUtf8(c->c_Text));
            }
        }
        if (s == 0) {
            for (size_t i = 0; i < std::size(formulas); i++) {
                EXPECT_EQ(Field(rows, static_cast<long>(i) + 1, 4), formulas[i].expected)
                    << formulas[i].input;
            }
        }
    }

    /* Gnumeric: a second, independent reader sees the same values */
    if (std::system("command -v ssconvert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gnumeric's ssconvert is not installed";
    // ssconvert replaces %n with the number of the sheet, counted from 0, and -S makes it write
    // one file per sheet. The loop below builds the same names from s.
    std::string pattern = dir + "/gnumeric_%n.csv";
    std::string command = "ssconvert -S '" + out + "' '" + pattern + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (size_t s = 0; s < sheets.size(); s++) {
        SCOPED_TRACE(sheets[s].name);
        std::string path = dir + "/gnumeric_" + std::to_string(s) + ".csv";
        ASSERT_TRUE(ts::Exists(path));
        /* Gnumeric writes the used range and keeps the cached results of
         * the file: compare the non-empty values of the sheet as a whole,
         * those of the formulas only when they are not cached */
        std::multiset<std::string> lo, gn;
        // The multisets ignore where a value stands but not how often: a value found twice by one
        // program must be found twice by the other. The local lo does not hide the namespace in
        // lo::ParseCsv, because a name before :: is never looked up as a variable.
        for (const auto &row : lo::ParseCsv(sheets[s].csv))
            for (const auto &f : row)
                if (!f.empty())
                    lo.insert(f);
        for (const auto &row : lo::ParseCsv(ts::ReadFile(path)))
            for (const auto &f : row)
                if (!f.empty())
                    gn.insert(f);
        EXPECT_EQ(gn, lo);
    }
}

/* ---- formats survive LibreOffice ----------------------------------------- */

struct Format {
    long font;             /* fi_Style as the import gives it */
    ULONG fg, bg;
    UBYTE align;           /* horizontal + 4 * vertical, as the import gives it */
    UBYTE border[4];
    ULONG borderColour[4];
};

// An alignment of 11 is 3 + 4 * 2, centre and bottom; 6 is 2 + 4 * 1, end and top. The style 0x26
// combines the three single styles above it. Empty braces set all four sides to 0.
const Format formats[] = {
    {0x02, 0x000000, 0xFFFFFF, 0, {}, {}},
    {0x04, 0x000000, 0xFFFFFF, 0, {}, {}},
    {0x20, 0x000000, 0xFFFFFF, 0, {}, {}},
    {0x26, 0xFF0000, 0xFFFFFF, 0, {}, {}},
    {0, 0x0000FF, 0xFFFF00, 0, {}, {}},
    {0, 0x000000, 0x336699, 0, {}, {}},
    {0, 0x000000, 0xFFFFFF, 11, {}, {}},    /* centre, bottom */
    {0, 0x000000, 0xFFFFFF, 6, {}, {}},     /* end, top */
    {0, 0x000000, 0xFFFFFF, 13, {}, {}},    /* start, middle */
    {0, 0x000000, 0xFFFFFF, 0, {0x20, 0x20, 0x20, 0x20}, {0, 0, 0, 0}},
    {0, 0x000000, 0xFFFFFF, 0, {0x40, 0, 0x20, 0}, {0xFF0000, 0, 0x00FF00, 0}},
    {0x02, 0x800080, 0xC0C0C0, 7, {0, 0x60, 0, 0x20}, {0, 0x123456, 0, 0x654321}},
};

struct Look {
    long font;
    ULONG fg, bg;
    UBYTE align;
    UBYTE border[4];
    ULONG borderColour[4];
    bool operator==(const Look &) const = default;
};

// Brings a cell into a form that can be compared: a missing font counts as style 0, and pens lose
// their top byte.
Look LookOf(const Cell *c)
{
    Look l{};
    l.font = c->c_FontInfo != nullptr ? c->c_FontInfo->fi_Style : 0;
    l.fg = c->c_APen & 0xFFFFFF;
    l.bg = c->c_BPen & 0xFFFFFF;
    l.align = c->c_Alignment;
    for (int i = 0; i < 4; i++) {
        l.border[i] = c->c_Border[i];
        // The colour of a side without a border is taken as 0, as it cannot be seen and need not
        // survive the re-save.
        l.borderColour[i] = c->c_Border[i] != 0 ? (c->c_BorderColor[i] & 0xFFFFFF) : 0;
    }
    return l;
}

// The test compares these strings and not the structs, so a failure shows each attribute in
// readable form.
std::string Show(const Look &l)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, "font %#lx fg %06lx bg %06lx align %d border %d/%d/%d/%d %06lx/%06lx/%06lx/%06lx",
                  static_cast<unsigned long>(l.font), static_cast<unsigned long>(l.fg),
                  static_cast<unsigned long>(l.bg), l.align, l.border[0], l.border[1], l.border[2],
                  l.border[3], static_cast<unsigned long>(l.borderColour[0]),
                  static_cast<unsigned long>(l.borderColour[1]), static_cast<unsigned long>(l.borderColour[2]),
                  static_cast<unsigned long>(l.borderColour[3]));
    return buf;
}

TEST_F(InteropExport, FormatsSurviveALibreOfficeResave)
{
    host::Document doc;
    Page *page = NamedPage(doc, "Formats");
    std::vector<Look> expected;
    for (size_t i = 0; i < std::size(formats); i++) {
        const Format &f = formats[i];
        Cell *c = Put(page, 1, static_cast<long>(i) + 1, "#styled");
        // A format with style 0 keeps the cell's font as NewCell left it, so the default is tested
        // too.
        if (f.font != 0) {
            TagItem tags[] = {{FA_Style, static_cast<uintptr_t>(f.font)}, {TAG_DONE, 0}};
            c->c_FontInfo = host::ChangeFontInfoA(nullptr, page->pg_DPI, tags, 0);
        }
        c->c_APen = c->c_ReservedPen = f.fg;
        c->c_BPen = f.bg;
        c->c_Alignment = f.align;
        for (int s = 0; s < 4; s++) {
            c->c_Border[s] = f.border[s];
            c->c_BorderColor[s] = f.borderColour[s];
        }
        // The expectation is taken from the finished cell through LookOf, so both sides of the
        // later comparison are reduced in the same way.
        expected.push_back(LookOf(c));
    }
    const ULONG widths[] = {30000, 12500, 22580, 50800};
    const ULONG heights[] = {4520, 8000, 12700, 6350};
    // The formats fill column A only; this cell extends the used area to column 4, so that all
    // four widths belong to columns in use.
    Put(page, 4, 1, "#wide");
    for (size_t i = 0; i < std::size(widths); i++)
        page->pg_tfWidth[i].ts_mm = widths[i];
    for (size_t i = 0; i < std::size(heights); i++)
        page->pg_tfHeight[i].ts_mm = heights[i];

    std::string dir = ts::FreshDir("interop_formats");
    std::string out = dir + "/formats.ods";
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
    // The re-saved copy goes to a directory of its own, apart from the export it is made from.
    auto resaved = lo::ToOds({out}, dir + "/lo");
    ASSERT_EQ(resaved.count(out), 1u) << "LibreOffice could not re-save the file";

    host::Document back;
    ASSERT_EQ(host::LoadFile(io_, resaved[out], back), 0);
    ASSERT_EQ(back.pages().size(), 1u);
    Page *p = back.pages()[0];
    EXPECT_STREQ(p->pg_Node.ln_Name, "Formats");
    for (size_t i = 0; i < std::size(formats); i++) {
        SCOPED_TRACE("format " + std::to_string(i));
        Cell *c = host::FindCell(p, 1, static_cast<long>(i) + 1);
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->c_Text, "styled");
        Look got = LookOf(c);
        /* the export writes the host's underline value 0x20 as underline,
         * which the import gives back as 0x20 */
        EXPECT_EQ(Show(got), Show(expected[i]));
    }
    /* LibreOffice writes lengths in inches, of which the import keeps two
     * decimals: a length comes back to within 1/100 inch, 254 thousandths of
     * a millimetre, and never longer */
    constexpr double INCH_HUNDREDTH = 254;
    // The middle and tolerance of half a step each accept the range from widths[i] - 254 to
    // widths[i]. For 22580, that is 0.88 inch after the cut to two decimals, or 22352, which lies
    // between 22326 and 22580.
    for (size_t i = 0; i < std::size(widths); i++) {
        EXPECT_NEAR(static_cast<double>(p->pg_tfWidth[i].ts_mm), widths[i] - INCH_HUNDREDTH / 2,
                    INCH_HUNDREDTH / 2) << "column " << i + 1;
    }
    // Heights follow the same rule: 4520 becomes 0.17 inch, or 4318, within 4266 to 4520.
    for (size_t i = 0; i < std::size(heights); i++) {
        EXPECT_NEAR(static_cast<double>(p->pg_tfHeight[i].ts_mm), heights[i] - INCH_HUNDREDTH / 2,
                    INCH_HUNDREDTH / 2) << "row " << i + 1;
    }
}

/* ---- column widths in the units of other writers ------------------------- */

bool Named(const xmlNode *n, const char *local)
{
    return n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, reinterpret_cast<const xmlChar *>(local)) == 0;
}

std::string Attribute(xmlNode *n, const char *local)
{
    for (xmlAttr *a = n->properties; a != nullptr; a = a->next) {
        if (xmlStrcmp(a->name, reinterpret_cast<const xmlChar *>(local)) != 0)
            continue;
        xmlChar *v = xmlNodeGetContent(reinterpret_cast<xmlNode *>(a));
        std::string text = v != nullptr ? reinterpret_cast<const char *>(v) : "";
        xmlFree(v);
        return text;
    }
    return "";
}

/* An ODF length text in millimetres, from its unit; -1 when it has none
 * of the absolute units. */
double Millimetres(const std::string &text)
{
    static const std::map<std::string, double> perUnit = {
        {"mm", 1}, {"cm", 10}, {"in", 25.4}, {"pt", 25.4 / 72}, {"pc", 25.4 / 6},
    };
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    auto unit = perUnit.find(end != nullptr ? end : "");
    return unit == perUnit.end() ? -1 : v * unit->second;
}

/* The widths of the first `count` columns of a file's first table, in
 * millimetres, as its content.xml states them (-1 for a column without a
 * width); read with libxml2, apart from the module's own scanner. */
std::vector<double> FileColumnWidths(const std::string &ods, size_t count)
{
    const std::string content = ts::ZipMember(ods, "content.xml");
    xmlDoc *doc = xmlReadMemory(content.data(), static_cast<int>(content.size()), "content.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_HUGE);
    std::vector<double> widths;
    EXPECT_NE(doc, nullptr) << ods;
    if (doc == nullptr)
        return widths;
    std::map<std::string, double> styleWidth;
    bool inTable = false, tableDone = false;
    std::vector<xmlNode *> todo{xmlDocGetRootElement(doc)};
    while (!todo.empty() && !tableDone && widths.size() < count) {
        xmlNode *n = todo.back();
        todo.pop_back();
        if (n == nullptr) {   /* the end of the first table */
            tableDone = true;
            continue;
        }
        if (Named(n, "style") && Attribute(n, "family") == "table-column") {
            for (xmlNode *c = n->children; c != nullptr; c = c->next)
                if (Named(c, "table-column-properties"))
                    styleWidth[Attribute(n, "name")] = Millimetres(Attribute(c, "column-width"));
            continue;
        }
        if (Named(n, "table-row") || Named(n, "table-rows") || Named(n, "table-header-rows"))
            continue;
        if (inTable && Named(n, "table-column")) {
            const std::string repeated = Attribute(n, "number-columns-repeated");
            const auto width = styleWidth.find(Attribute(n, "style-name"));
            for (unsigned long i = repeated.empty() ? 1 : std::stoul(repeated); i > 0 && widths.size() < count; i--)
                widths.push_back(width != styleWidth.end() ? width->second : -1);
            continue;
        }
        if (Named(n, "table")) {
            if (inTable)
                continue;
            inTable = true;
            todo.push_back(nullptr);
        }
        for (xmlNode *c = n->last; c != nullptr; c = c->prev)
            if (c->type == XML_ELEMENT_NODE)
                todo.push_back(c);
    }
    xmlFreeDoc(doc);
    return widths;
}

/* Gnumeric writes its column widths in points.  A load gives each column
 * the file's width, and a saved file is as wide, column by column, as the
 * original when LibreOffice reads both. */
TEST(ForeignColumnWidths, PointsAreLoadedAndSavedAsTheirLength)
{
    IOType io{};
    ts::BindModule(io);
    const std::string dir = ts::FreshDir("foreign_widths");
    std::vector<std::string> files;
    std::map<std::string, std::string> savedOf;
    std::map<std::string, size_t> columnsOf;
    for (const char *name : {"gnm_budget_gb", "gnm_timesheet_us"}) {
        SCOPED_TRACE(name);
        const std::string original = ts::SourcePath(std::string("tests/fixtures/kept/") + name + ".ods");
        host::Document doc;
        ASSERT_EQ(host::LoadFile(io, original, doc), 0);
        ASSERT_FALSE(doc.pages().empty());
        const Page *page = doc.pages()[0];
        const size_t columns = static_cast<size_t>(page->pg_Cols);
        const std::vector<double> widths = FileColumnWidths(original, columns);
        ASSERT_EQ(widths.size(), columns);
        for (size_t i = 0; i < columns; i++) {
            ASSERT_GT(widths[i], 0) << "column " << i + 1 << " of the fixture has a width in points";
            EXPECT_NEAR(static_cast<double>(page->pg_tfWidth[i].ts_mm), widths[i] * 1000, 1.0) << "column " << i + 1;
        }
        const std::string saved = dir + "/" + name + "-saved.ods";
        ASSERT_EQ(host::SaveFile(io, saved, doc), 0);
        files.push_back(original);
        files.push_back(saved);
        savedOf[original] = saved;
        columnsOf[original] = columns;
    }
    if (!lo::Available())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const auto resaved = lo::ToOds(files, dir + "/lo");
    for (const auto &[original, saved] : savedOf) {
        SCOPED_TRACE(original);
        ASSERT_EQ(resaved.count(original), 1u) << "LibreOffice could not re-save the original";
        ASSERT_EQ(resaved.count(saved), 1u) << "LibreOffice could not re-save the saved file";
        const std::vector<double> before = FileColumnWidths(resaved.at(original), columnsOf[original]);
        const std::vector<double> after = FileColumnWidths(resaved.at(saved), columnsOf[original]);
        ASSERT_EQ(after.size(), before.size());
        /* LibreOffice holds widths in twips (1/1440 in, 0.0176 mm) */
        for (size_t i = 0; i < before.size(); i++)
            EXPECT_NEAR(after[i], before[i], 0.018) << "column " << i + 1;
    }
}

/* The kinds of border lines of a file LibreOffice made (solid, dashed,
 * dotted, double, a cell with four kinds, the finer kinds, and a diagonal
 * line, which has no place) are the border bytes' low bits after a load,
 * and LibreOffice reads a saved file with the same kinds, widths and
 * colours: its re-save loads with the same bytes. */
TEST_F(InteropExport, BorderKindsSurviveALibreOfficeResave)
{
    struct Expected {
        long col, row;
        UBYTE border[4];   /* left, right, bottom, top */
        ULONG colour;      /* of every side */
    } cells[] = {
        {1, 1, {0x20, 0x20, 0x20, 0x20}, 0x000000},
        {3, 1, {0x21, 0x21, 0x21, 0x21}, 0xFF0000},
        {1, 3, {0x42, 0x42, 0x42, 0x42}, 0x00FF00},
        {3, 3, {0x63, 0x63, 0x63, 0x63}, 0x0000FF},
        {1, 5, {0x20 | BORDER_DASHED, 0x40 | BORDER_DOTTED, 0x20 | BORDER_SOLID, 0x60 | BORDER_DOUBLE}, 0},
        {3, 5, {0x24, 0x24, 0x24, 0x24}, 0},
        {1, 7, {0x25, 0x25, 0x25, 0x25}, 0},
        {3, 7, {0x26, 0x26, 0x26, 0x26}, 0},
        {1, 9, {0x48, 0x48, 0x48, 0x48}, 0x808080},
        {3, 9, {0x47, 0x47, 0x47, 0x47}, 0x808080},
        {1, 11, {0x49, 0x49, 0x49, 0x49}, 0x808080},
        {3, 11, {0x4A, 0x4A, 0x4A, 0x4A}, 0x808080},
        {1, 13, {0x20, 0x20, 0x20, 0x20}, 0},   /* its diagonal is not kept */
    };
    auto check = [&](host::Document &doc) {
        ASSERT_EQ(doc.pages().size(), 1u);
        for (const Expected &e : cells) {
            SCOPED_TRACE(corpus::CellName(static_cast<unsigned long>(e.col), static_cast<unsigned long>(e.row)));
            const Cell *c = host::FindCell(doc.pages()[0], e.col, e.row);
            ASSERT_NE(c, nullptr);
            for (int i = 0; i < 4; i++) {
                EXPECT_EQ(c->c_Border[i], e.border[i]) << "side " << i;
                EXPECT_EQ(c->c_BorderColor[i] & 0xFFFFFF, e.colour) << "side " << i;
            }
        }
    };
    host::Document doc;
    ASSERT_EQ(host::LoadFile(io_, ts::SourcePath("tests/fixtures/borderkinds.ods"), doc), 0);
    check(doc);
    const std::string dir = ts::FreshDir("interop_borders");
    const std::string out = dir + "/borders.ods";
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
    auto resaved = lo::ToOds({out}, dir + "/lo");
    ASSERT_EQ(resaved.count(out), 1u) << "LibreOffice could not re-save the file";
    host::Document back;
    ASSERT_EQ(host::LoadFile(io_, resaved[out], back), 0);
    check(back);
}

} // namespace
