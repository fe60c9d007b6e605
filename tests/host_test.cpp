/* host_test.cpp -- the reference host's services: page and cell
 * bookkeeping in the order the export relies on, the input rules of
 * UpdateCellText, and the size arrays. */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/formula_eval.h"
#include "host/host.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

std::vector<std::pair<long, long>> Order(Page *page)
{
    std::vector<std::pair<long, long>> out;
    for (MinNode *n = page->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
        auto *c = reinterpret_cast<Cell *>(n);
        out.emplace_back(c->c_Row, c->c_Col);
    }
    return out;
}

TEST(Host, PagesGetDefaultNamesInOrder)
{
    host::Document doc;
    Page *p1 = host::NewPage(doc.mappe());
    Page *p2 = host::NewPage(doc.mappe());
    ASSERT_NE(p1, nullptr);
    EXPECT_STREQ(p1->pg_Node.ln_Name, "Page 1");
    EXPECT_STREQ(p2->pg_Node.ln_Name, "Page 2");
    EXPECT_EQ(doc.pages(), (std::vector<Page *>{p1, p2}));
    EXPECT_EQ(p1->pg_Cols, 0);
    EXPECT_EQ(p1->pg_Rows, 0);
}

TEST(Host, CellsStayOrderedByRowThenColumn)
{
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    Cell *a = host::NewCell(page, 2, 1);
    host::NewCell(page, 5, 3);
    host::NewCell(page, 1, 3);   /* out of order */
    host::NewCell(page, 7, 2);
    host::NewCell(page, 1, 1);
    EXPECT_EQ(host::NewCell(page, 2, 1), a);   /* the same place gives the same cell */
    EXPECT_EQ(Order(page), (std::vector<std::pair<long, long>>{{1, 1}, {1, 2}, {2, 7}, {3, 1}, {3, 5}}));
    EXPECT_EQ(page->pg_Cols, 7);
    EXPECT_EQ(page->pg_Rows, 3);
    EXPECT_EQ(doc.cellCount(), 5u);
    EXPECT_EQ(host::FindCell(page, 7, 2)->c_Col, 7);
    EXPECT_EQ(host::FindCell(page, 6, 2), nullptr);
}

/* A page of many cells in reading order, over many record blocks, finds
 * each of them and none between them; a cell out of order then keeps
 * every cell found and the table in order. */
TEST(Host, ManyCellsInReadingOrderAreFoundByPlace)
{
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    const long rows = 4000, cols[] = {1, 2, 5, 9};
    std::vector<Cell *> made;
    for (long r = 1; r <= rows; r++)
        for (long c : cols)
            made.push_back(host::NewCell(page, c, r));
    auto everyCellFound = [&]() {
        size_t i = 0;
        for (long r = 1; r <= rows; r++)
            for (long c : cols) {
                Cell *found = host::FindCell(page, c, r);
                if (found != made[i] || found->c_Row != r || found->c_Col != c)
                    return ::testing::AssertionFailure() << "row " << r << ", column " << c;
                for (long absent : {4L, 6L, 10L})
                    if (host::FindCell(page, absent, r) != nullptr)
                        return ::testing::AssertionFailure() << "a cell at row " << r << ", column " << absent;
                if (host::NewCell(page, c, r) != found)
                    return ::testing::AssertionFailure() << "a second cell at row " << r << ", column " << c;
                i++;
            }
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(everyCellFound());
    EXPECT_EQ(host::FindCell(page, 1, rows + 1), nullptr);
    EXPECT_EQ(host::FindCell(page, 3, 1), nullptr);
    EXPECT_EQ(doc.cellCount(), made.size());

    /* a cell between the others, then one before all of them */
    Cell *between = host::NewCell(page, 3, rows / 2);
    ASSERT_NE(between, nullptr);
    EXPECT_EQ(host::FindCell(page, 3, rows / 2), between);
    EXPECT_TRUE(everyCellFound());
    std::vector<std::pair<long, long>> order = Order(page);
    EXPECT_EQ(order.size(), made.size() + 1);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(order[static_cast<size_t>(rows / 2 - 1) * 4 + 2], (std::pair<long, long>{rows / 2, 3}));
    Cell *early = host::NewCell(page, 3, 1);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(host::FindCell(page, 3, 1), early);
    EXPECT_EQ(Order(page)[2], (std::pair<long, long>{1, 3}));
}

/* A number from a file shows in the standard format; its text is kept
 * where it is that already, and the input stays the original. */
TEST(Host, ANumberFromAFileShowsInTheStandardFormat)
{
    const struct {
        const char *input;
        const char *shown;
    } cases[] = {
        {"19", "19"},       {"2.65", "2.65"},     {"-0.5", "-0.5"},       {"1,5", "1.5"},
        {"0.10", "0.1"},    {"+5", "5"},          {"-3.25e2", "-325"},    {"1e-10", "1E-10"},
        {"1e16", "1E+016"}, {"0.000012345", "0.000012345"}, {"0.1234567890123456", "0.123456789012346"},
        {"-0", "0"},        {"1e-999", "0"},      {".5", "0.5"},
        /* whole numbers: the plain ones read apart, the others not */
        {"0", "0"},         {"-12", "-12"},       {"007", "7"},           {"00", "0"},
        {"999999999999999", "999999999999999"},   {"-100000000000000", "-100000000000000"},
        {"1234567890123456", "1234567890123456"}, {"12345678901234567", "1.23456789012346E+016"},
        {"12345678901234567890", "1.23456789012346E+019"},
    };
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    long col = 1;
    for (const auto &c : cases) {
        Cell *cell = host::NewCell(page, col++, 1);
        host::SetString(cell->c_Text, c.input);
        host::UpdateCellTextFromFile(page, cell);
        EXPECT_EQ(cell->c_Type, 2) << c.input;
        EXPECT_STREQ(cell->c_Text, c.shown) << c.input;
        EXPECT_STREQ(cell->c_Original, c.input) << c.input;
        EXPECT_EQ(cell->c_Format, nullptr) << c.input;
        if (std::strchr(c.input, ',') == nullptr) {
            EXPECT_EQ(cell->c_Value, std::strtod(c.input, nullptr)) << c.input;
        }
    }
}

TEST(Host, SizesCoverEveryCellAndKeepWhatWasSet)
{
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    /* sized before any cell reaches it: the module asks for the row */
    host::SetTableSize(page, 0, 5);
    EXPECT_EQ(page->pg_Rows, 0);   /* the rows in use are the cells' */
    page->pg_tfHeight[4].ts_mm = 9000;
    page->pg_tfHeight[4].ts_Pixel = 34;
    host::NewCell(page, 3, 6);
    EXPECT_EQ(page->pg_tfWidth[2].ts_mm, host::DEFAULT_WIDTH_MM);
    EXPECT_EQ(page->pg_tfHeight[0].ts_mm, host::DEFAULT_HEIGHT_MM);
    EXPECT_EQ(page->pg_tfHeight[4].ts_mm, 9000u);
    EXPECT_EQ(page->pg_tfHeight[5].ts_mm, host::DEFAULT_HEIGHT_MM);
    /* the arrays grow with the cells, keeping what was set */
    host::NewCell(page, 200, 70000);
    EXPECT_EQ(page->pg_tfHeight[4].ts_mm, 9000u);
    EXPECT_EQ(page->pg_tfHeight[69999].ts_mm, host::DEFAULT_HEIGHT_MM);
    EXPECT_EQ(page->pg_tfWidth[199].ts_mm, host::DEFAULT_WIDTH_MM);
    /* the last column and row of the sheet are addressable */
    host::SetTableSize(page, host::MAX_COLUMNS, host::MAX_ROWS);
    page->pg_tfWidth[host::MAX_COLUMNS - 1].ts_mm = 1;
    page->pg_tfHeight[host::MAX_ROWS - 1].ts_mm = 1;
    EXPECT_EQ(page->pg_Cols, 200);
}

/* A page costs what it holds: a document of 1,000 small pages loads in
 * the address space of a 32-bit process (4 GB here), where room for the
 * sheet's every column and row took 25 GB of it on a 64-bit one and ran out
 * after about 118 pages on a 32-bit one. */
TEST(Host, ManyPagesFitASmallAddressSpace)
{
    const std::string file = ts::SourcePath("../shared/corpus/libreoffice/loperf__111_scBigFile.ods");
#if !defined(__SANITIZE_ADDRESS__)
    const std::string bound = "ulimit -v 4000000 && ";
#else
    const std::string bound = "";   /* AddressSanitizer cannot start under any such bound */
#endif
    ts::ShellRun r = ts::Shell(bound + std::string(ODS_BIN_DIR) + "/odshost load " +
                               ts::ShellQuote(file) + " --format none 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

TEST(Host, LimitsOfTheSheetAndOfTheCellCount)
{
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    EXPECT_EQ(host::NewCell(page, 0, 1), nullptr);
    EXPECT_EQ(host::NewCell(page, host::MAX_COLUMNS + 1, 1), nullptr);
    EXPECT_EQ(host::NewCell(page, 1, host::MAX_ROWS + 1), nullptr);
    EXPECT_NE(host::NewCell(page, host::MAX_COLUMNS, host::MAX_ROWS), nullptr);
    uint64_t saved = host::settings().maxCells;
    host::settings().maxCells = 2;
    EXPECT_NE(host::NewCell(page, 1, 1), nullptr);
    EXPECT_EQ(host::NewCell(page, 2, 1), nullptr);
    host::settings().maxCells = saved;
}

TEST(Host, UpdateCellTextFollowsTheInputForm)
{
    struct Case { const char *input; int type; const char *text; const char *original; double value; };
    const Case cases[] = {
        {"", 0, "", nullptr, 0},
        {"#Hello", 1, "Hello", "#Hello", 0},
        {"#12", 1, "12", "#12", 0},
        {"=SUM(A1:A2)", 4, "=SUM(A1:A2)", "=SUM(A1:A2)", 0},
        {"1,5", 2, "1,5", "1,5", 1.5},
        {"-3.25e2", 2, "-3.25e2", "-3.25e2", -325},
        {"12,50 EUR", 3, "12,50 EUR", nullptr, 0},
        {"1.2.3", 3, "1.2.3", nullptr, 0},
        {"abc", 3, "abc", nullptr, 0},
        {"+5", 2, "+5", "+5", 5},
        {".5", 2, ".5", ".5", 0.5},
        {"5.", 2, "5.", "5.", 5},
        {"-0,03", 2, "-0,03", "-0,03", -0.03},
        {"1E-3", 2, "1E-3", "1E-3", 0.001},
        {"0.1", 2, "0.1", "0.1", 0.1},
        {"12345678901234567890", 2, "12345678901234567890", "12345678901234567890", 1.2345678901234567e19},
        {"1e999", 2, "1e999", "1e999", HUGE_VAL},
        {"-1e999", 2, "-1e999", "-1e999", -HUGE_VAL},
        {"1e-999", 2, "1e-999", "1e-999", 0},
        {"1e", 3, "1e", nullptr, 0},
        {"++1", 3, "++1", nullptr, 0},
    };
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    long col = 1;
    for (const Case &c : cases) {
        Cell *cell = host::NewCell(page, col++, 1);
        host::SetString(cell->c_Text, c.input);
        host::UpdateCellText(page, cell);
        EXPECT_EQ(cell->c_Type, c.type) << c.input;
        EXPECT_STREQ(cell->c_Text, c.text) << c.input;
        if (c.original == nullptr)
            EXPECT_EQ(cell->c_Original, nullptr) << c.input;
        else
            EXPECT_STREQ(cell->c_Original, c.original) << c.input;
        EXPECT_DOUBLE_EQ(cell->c_Value, c.value) << c.input;
    }
}

/* Typed input a spreadsheet reads as a number with a format: the value,
 * the format it implies (UTF-8 here) and the text shown through it.  The
 * same texts from a file (the module's entry) stay what they were. */
TEST(Host, TypedInputTakesTheFormatItImplies)
{
    struct Case {
        const char *input;
        double value;
        const char *format;
        const char *shown;
    } cases[] = {
        {"19%", 0.19, "0%", "19%"},
        {"12,5 %", 0.125, "0.00%", "12.50%"},
        {"95,00 \xE2\x82\xAC", 95, "#,##0.00 [$\xE2\x82\xAC-407];[RED]-#,##0.00 [$\xE2\x82\xAC-407]", "95,00 \xE2\x82\xAC"},
        {"-1.234,50 \xE2\x82\xAC", -1234.5, "#,##0.00 [$\xE2\x82\xAC-407];[RED]-#,##0.00 [$\xE2\x82\xAC-407]",
         "-1.234,50 \xE2\x82\xAC"},
        {"$1,234.50", 1234.5, "[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00", "$1,234.50"},
        {"-$5", -5, "[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00", "-$5.00"},
        {"\xC2\xA3" "12.5", 12.5, "[$\xC2\xA3-809]#,##0.00;[RED]-[$\xC2\xA3-809]#,##0.00", "\xC2\xA3" "12.50"},
        {"15.03.2024", 45366, "DD.MM.YYYY", "15.03.2024"},
        {"1.3.24", 45352, "DD.MM.YY", "01.03.24"},
        {"2024-03-15", 45366, "YYYY-MM-DD", "2024-03-15"},
        {"03/15/2024", 45366, "MM/DD/YYYY", "03/15/2024"},
        {"15/03/24", 45366, "DD/MM/YY", "15/03/24"},
        {"15.03.2024 12:30", 45366.520833333336, "DD.MM.YYYY HH:MM", "15.03.2024 12:30"},
        {"12:30", 0.52083333333333337, "HH:MM", "12:30"},
        {"7:05:09", 0.29524305555555558, "HH:MM:SS", "07:05:09"},
        {"1:05 PM", 0.54513888888888884, "HH:MM AM/PM", "01:05 PM"},
        {"25:30", 1.0625, "[HH]:MM", "25:30"},
        {"1,234.50", 1234.5, "#,##0.00", "1,234.50"},
        {"1,234,567", 1234567, "#,##0", "1,234,567"},
        {"1.234,56", 1234.56, "[$-407]#,##0.00", "1.234,56"},
    };
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    long col = 1;
    for (const Case &c : cases) {
        Cell *cell = host::NewCell(page, col, 1);
        host::SetString(cell->c_Text, host::Utf8ToHost(c.input).c_str());
        host::UpdateCellText(page, cell);
        EXPECT_EQ(cell->c_Type, 2) << c.input;
        EXPECT_DOUBLE_EQ(cell->c_Value, c.value) << c.input;
        ASSERT_NE(cell->c_Format, nullptr) << c.input;
        EXPECT_EQ(host::HostToUtf8(cell->c_Format), c.format) << c.input;
        EXPECT_EQ(host::HostToUtf8(cell->c_Text), c.shown) << c.input;
        EXPECT_EQ(host::HostToUtf8(cell->c_Original), c.input) << c.input;

        /* from a file: no format inferred, a text stays a text */
        Cell *file = host::NewCell(page, col++, 2);
        host::SetString(file->c_Text, host::Utf8ToHost(c.input).c_str());
        host::UpdateCellTextFromFile(page, file);
        EXPECT_EQ(file->c_Type, 3) << c.input;
        EXPECT_EQ(file->c_Format, nullptr) << c.input;
        EXPECT_EQ(host::HostToUtf8(file->c_Text), c.input) << c.input;
    }
    /* not numbers of any kind */
    for (const char *text : {"31.02.2024", "12:60", "13/13/2024", "1,23,4", "12 %x", "EUR", "$", "24:00 PM", "1.2.3.4"}) {
        Cell *cell = host::NewCell(page, col++, 1);
        host::SetString(cell->c_Text, text);
        host::UpdateCellText(page, cell);
        EXPECT_EQ(cell->c_Type, 3) << text;
        EXPECT_EQ(cell->c_Format, nullptr) << text;
    }
}

/* A format already set is kept, whatever the input implies; a number
 * shows through it and c_Komma takes its decimals; dates count from the
 * document's null date; a formula's number shows through its format. */
TEST(Host, AFormatSetBeforeIsKept)
{
    host::Document doc;
    doc.mappe()->mp_Prefs.pr_Reserved[0] = 1462;   /* 1904-01-01 */
    Page *page = host::NewPage(doc.mappe());
    struct Case {
        const char *format, *input, *shown;
        double value;
        int komma;
    } cases[] = {
        {"#,##0.00", "1234.5", "1,234.50", 1234.5, 2},
        {"0.000", "19%", "0.190", 0.19, 3},
        {"YYYY-MM-DD", "15.03.2024", "2024-03-15", 45366 - 1462, 0},
        {"DD.MM.YYYY", "0", "01.01.1904", 0, 0},
        {"BOOLEAN", "1", "TRUE", 1, 0},
        {"0.0%", "=1/8", "12.5%", 0.125, 1},
    };
    long col = 1;
    for (const Case &c : cases) {
        Cell *cell = host::NewCell(page, col++, 1);
        cell->c_Format = host::AllocString(c.format);
        host::SetString(cell->c_Text, c.input);
        host::UpdateCellText(page, cell);
        host::ComputeFormulas(doc);
        EXPECT_STREQ(cell->c_Format, c.format) << c.input;
        EXPECT_STREQ(cell->c_Text, c.shown) << c.input;
        EXPECT_STREQ(cell->c_Original, c.input) << c.input;
        EXPECT_DOUBLE_EQ(cell->c_Value, c.value) << c.input;
        EXPECT_EQ(cell->c_Komma, c.komma) << c.input;
    }
    /* a text keeps its text whatever the format */
    Cell *text = host::NewCell(page, col, 1);
    text->c_Format = host::AllocString("0.00");
    host::SetString(text->c_Text, "#abc");
    host::UpdateCellText(page, text);
    EXPECT_EQ(text->c_Type, 1);
    EXPECT_STREQ(text->c_Text, "abc");
}

/* Texts at the edge: the default set holds the euro sign, dashes and
 * typographic quotes; a character a set lacks becomes one "?", however
 * many bytes it has in UTF-8. */
TEST(Host, CharacterSetsAtTheEdge)
{
    const std::string saved = platform::settings().codeset;
    const std::string text = "a\xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x9Cq\xE2\x80\x9D \xC3\xA4 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
    platform::settings().codeset = platform::Settings{}.codeset;
    EXPECT_EQ(host::Utf8ToHost(text), "a\x80 \x96 \x93q\x94 \xE4 ?? ?");
    EXPECT_EQ(host::HostToUtf8(host::Utf8ToHost(text).c_str()),
              "a\xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x9Cq\xE2\x80\x9D \xC3\xA4 ?? ?");
    platform::settings().codeset = "ISO-8859-1";
    EXPECT_EQ(host::Utf8ToHost(text), "a? ? ?q? \xE4 ?? ?");
    platform::settings().codeset = saved;
}

TEST(Host, ColoursFontsAndUnits)
{
    EXPECT_EQ(host::FindColorPen(0x12, 0x34, 0x56), 0x123456u);
    EXPECT_EQ(host::FindColorPen(255, 255, 255), 0xFFFFFFu);
    char name[] = "AddOn-Color 00";
    host::AddPen(name, 1, 2, 3);
    name[0] = 'X';   /* the host keeps its own copy */
    EXPECT_EQ(host::PaletteNames().back(), "AddOn-Color 00");
    TagItem tags[] = {{FA_Style, 6}, {TAG_DONE, 0}};
    FontInfo *fi = host::ChangeFontInfoA(nullptr, 96, tags, 0);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->fi_Style, 6);
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    EXPECT_EQ(host::pixel(page, 25400, TRUE), 96);
    EXPECT_EQ(host::mm(page, 96, FALSE), 25400);
    host::FreeString(nullptr);
}

} // namespace

namespace {

/* The host's strings, cut from shared chunks or taken from the heap by
 * their length: freed in an order unlike the one they were made in, over
 * many chunks, each live string keeps its text, and the count of live
 * strings comes back to where it stood. */
TEST(Host, StringsKeepTheirTextWhateverIsFreedAroundThem)
{
    const long before = host::LiveStrings();
    std::vector<std::pair<STRPTR, std::string>> live;
    unsigned seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 3; round++) {
        for (int i = 0; i < 12000; i++) {
            std::string text(1 + next() % 400, static_cast<char>('a' + next() % 26));
            text[0] = static_cast<char>('A' + i % 26);
            STRPTR s = host::AllocString(text.c_str());
            ASSERT_NE(s, nullptr);
            live.emplace_back(s, text);
        }
        /* free about two of every three, from the far end inwards */
        std::vector<std::pair<STRPTR, std::string>> kept;
        for (size_t i = live.size(); i-- > 0;) {
            if (next() % 3 != 0)
                host::FreeString(live[i].first);
            else
                kept.push_back(live[i]);
        }
        live.swap(kept);
        for (const auto &[s, text] : live)
            ASSERT_EQ(std::string(s), text);
    }
    EXPECT_EQ(host::LiveStrings(), before + static_cast<long>(live.size()));
    for (const auto &entry : live)
        host::FreeString(entry.first);
    EXPECT_EQ(host::LiveStrings(), before);
}

} // namespace
