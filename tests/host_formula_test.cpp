/* host_formula_test.cpp -- the reference host's formula engine: a table of
 * formulas in the host's syntax with the values LibreOffice gives for them,
 * cycles and long chains of references, the display of numbers, and the
 * values computed for the formula cells of real files compared with
 * LibreOffice's CSV export of the same files. */
#include <algorithm>
#include <chrono>
#include <tuple>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/formula_eval.h"
#include "host/formula_parser.h"
#include "host/number_format.h"
#include "libreoffice.h"
#include "module/ods_limits.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

void Put(Page *page, long col, long row, const std::string &input)
{
    Cell *c = host::NewCell(page, col, row);
    ASSERT_NE(c, nullptr);
    host::SetString(c->c_Text, input.c_str());
    host::UpdateCellText(page, c);
}

std::string Shown(Page *page, long col, long row)
{
    Cell *c = host::FindCell(page, col, row);
    return c != nullptr && c->c_Text != nullptr ? c->c_Text : "<none>";
}

/* Sheet "Data": A1 3, B1 "abc", C1 empty, D1 the text "12", E1 2.5, F1
 * TRUE (typed, as the import gives a boolean cell), G1 the text "TRUE";
 * and three more sheets whose names need the @...@ form. */
struct Workbook {
    host::Document doc;
    Page *data, *mine, *oneil, *odd;
    Workbook()
    {
        data = host::NewPage(doc.mappe());
        mine = host::NewPage(doc.mappe());
        oneil = host::NewPage(doc.mappe());
        odd = host::NewPage(doc.mappe());
        host::SetString(data->pg_Node.ln_Name, "Data");
        host::SetString(mine->pg_Node.ln_Name, "My Sheet");
        host::SetString(oneil->pg_Node.ln_Name, "O'Neil");
        host::SetString(odd->pg_Node.ln_Name, "A&B <C>");
        Put(data, 1, 1, "3");
        Put(data, 2, 1, "abc");
        Put(data, 4, 1, "#12");
        Put(data, 5, 1, "2,5");
        Put(data, 6, 1, "TRUE");
        Put(data, 7, 1, "#TRUE");
        Put(mine, 1, 1, "10");
        Put(mine, 2, 2, "20");
        Put(oneil, 1, 1, "7");
        Put(odd, 3, 3, "5");
    }
};

struct Case {
    const char *formula;
    const char *shown;
};

/* Expected values as LibreOffice 7.4 computes the same formulas (checked
 * with its CSV export); the syntax errors are the host's own codes. */
const Case CASES[] = {
    /* operators, precedence, number forms */
    {"=1+2*3", "7"},
    {"=-2^2", "4"},
    {"=2^3^2", "64"},
    {"=(1+2)*3", "9"},
    {"=1,5+1.5", "3"},
    {"=A1*10/100", "0.3"},
    {"=50%", "50.00%"},
    {"=12.5%", "12.50%"},
    {"=5%*2", "0.1"},
    {"=0,1+0,2-0,3", "0"},
    {"=1/3", "0.333333333333333"},
    {"=1E20*10", "1E+021"},
    {"=1+2&3", "33"},
    {"=1/3&\"\"", "0.333333333333333"},
    {"=(-8)^(1/3)", "-2"},
    {"=0^0", "1"},
    {"=(-8)^0,5", "#NUM!"},
    {"=+\"abc\"", "abc"},
    {"=-\"3\"", "-3"},
    /* comparisons */
    {"=1<2", "TRUE"},
    {"=A1!=3", "FALSE"},
    {"=A1<>4", "TRUE"},
    {"=A1>=3", "TRUE"},
    {"=A1<=2", "FALSE"},
    {"=\"a\"=\"A\"", "FALSE"},
    {"=\"a\"<\"B\"", "TRUE"},
    {"=\"a\"<\"A\"", "TRUE"},
    {"=1<\"a\"", "TRUE"},
    {"=C1=0", "TRUE"},
    {"=C1=\"\"", "TRUE"},
    {"=D1=12", "FALSE"},
    {"=0,1+0,2=0,3", "TRUE"},
    /* references on this and other sheets */
    {"=A1+E1", "5.5"},
    {"=$A$1*2+a$1", "9"},
    {"=C1", "0"},
    {"=C1+1", "1"},
    {"=C1&\"x\"", "x"},
    {"=B1", "abc"},
    {"=D1+1", "13"},
    {"=B1+1", "#VALUE!"},
    {"=@My Sheet@A1+@My Sheet@B2", "30"},
    {"=SUM(@My Sheet@A1:@My Sheet@B2)", "30"},
    {"=SUM(@Data@A1:@My Sheet@B2)", "33"},
    {"=@O'Neil@A1", "7"},
    {"=@'O''Neil'@A1", "7"},
    {"=@A&B <C>@C3*2", "10"},
    {"=@data@A1", "3"},
    {"=@Nope@A1", "#REF!"},
    {"=IF(1;2;@Nope@A1)", "2"},
    /* strings */
    {"=\"a;b:c&d\"", "a;b:c&d"},
    {"=\"say \"\"hi\"\"\"", "say \"hi\""},
    {"=\"x\"&A1&\"y\"", "x3y"},
    {"=\"\"", ""},
    {"=\"A1:B2\"&\"@S@\"", "A1:B2@S@"},
    /* aggregates: text in ranges is ignored, text arguments are not */
    {"=SUM(A1:E1)", "5.5"},
    {"=SUM(A1;\"3\")", "#VALUE!"},
    {"=SUM(1;;2)", "3"},
    {"=SUM(B1)", "0"},
    {"=SUM(1/0;1)", "#DIV/0!"},
    {"=NUM(A1:E1)", "4"},
    {"=NUM(1;\"\";C1)", "2"},
    {"=PRT(A1;E1)", "7.5"},
    {"=PRT(B1)", "0"},
    {"=AVG(A1:E1)", "2.75"},
    {"=AVG(1;;3)", "1.33333333333333"},
    {"=AVG(B1)", "#DIV/0!"},
    {"=MED(1;2;3;4)", "2.5"},
    {"=MED(B1)", "#VALUE!"},
    {"=MIN(A1:E1)", "2.5"},
    {"=MAX(A1:E1)", "3"},
    {"=MAX(1;\"a\")", "Err:504"},
    /* MOD is the remainder, with the sign of the divisor */
    {"=MOD(7;3)", "1"},
    {"=MOD(-7;3)", "2"},
    {"=MOD(7;-3)", "-2"},
    {"=MOD(5,5;2)", "1.5"},
    {"=MOD(A1;\"2\")", "1"},
    {"=MOD(1;0)", "#DIV/0!"},
    {"=MOD(1;2;3)", "Err:508"},
    {"=VAR(1;2;3;4)", "1.66666666666667"},
    {"=VAR(1)", "#DIV/0!"},
    {"=GCD(12;18;27)", "3"},
    {"=GCD(\"4\";2)", "2"},
    {"=GCD(-2;4)", "Err:502"},
    /* mathematics */
    {"=ABS(-3)", "3"},
    {"=ABS(\"-3\")", "3"},
    {"=ABS(B1)", "#VALUE!"},
    {"=INT(-1,5)", "-2"},
    {"=INT(2.9999999999999996)", "3"},
    {"=ROU(2,675;2)", "2.68"},
    {"=ROU(-2,5)", "-3"},
    {"=ROU(-1,45;1)", "-1.5"},
    {"=ROU(1234,5;-2)", "1200"},
    {"=ROU(1,5;)", "2"},
    {"=SGN(-4)", "-1"},
    {"=SQR(16)", "4"},
    {"=SQR(-1)", "Err:502"},
    {"=EXP(0)", "1"},
    {"=EXP(1000)", "#NUM!"},
    {"=LN(0)", "Err:502"},
    {"=L10(1000)", "3"},
    {"=FAK(5)", "120"},
    {"=FAK(3,7)", "6"},
    {"=FAK(-1)", "Err:502"},
    {"=FAK(171)", "#VALUE!"},
    {"=COS(PI())", "-1"},
    {"=SIN(0)+TAN(0)+SNH(0)+TNH(0)", "0"},
    {"=CSH(0)", "1"},
    {"=ASN(1)*2", "3.14159265358979"},
    {"=ACS(2)", "#NUM!"},
    {"=ATN(1)*4", "3.14159265358979"},
    {"=DEG(PI())", "180"},
    {"=RAD(180)", "3.14159265358979"},
    /* logic */
    {"=IF(A1>2;\"big\";\"small\")", "big"},
    {"=IF(0;2)", "FALSE"},
    {"=IF(1;2)", "2"},
    {"=IF(0;2;)", "0"},
    {"=IF(\"a\";1;2)", "#VALUE!"},
    {"=IF(C1;1;2)", "2"},
    {"=IF(1;\"x\";1/0)", "x"},
    {"=SEL(2;\"a\";\"b\";\"c\")", "b"},
    {"=SEL(2,9;1;2;3)", "2"},
    {"=SEL(4;1;2)", "Err:502"},
    {"=AND(1;B1)", "TRUE"},
    {"=AND(1;0)", "FALSE"},
    {"=AND(B1)", "#VALUE!"},
    {"=AND(TRUE();\"\")", "#VALUE!"},
    {"=OR(0;FALSE())", "FALSE"},
    {"=OR(A1:E1)", "TRUE"},
    {"=XOR(1;1;1)", "TRUE"},
    {"=NOT(C1)", "TRUE"},
    {"=NOT(\"a\")", "#VALUE!"},
    {"=TRUE()+1", "2"},
    {"=TRUE()&\"\"", "1"},
    /* text */
    {"=LEN(\"abc\")", "3"},
    {"=LEN(1/3)", "17"},
    {"=LEF(\"abc\")", "a"},
    {"=LEF(\"abc\";-1)", "Err:502"},
    {"=LEF(1234;2)", "12"},
    {"=RIG(\"abc\";2)", "bc"},
    {"=MID(\"abcdef\";3;2)", "cd"},
    {"=MID(\"abcdef\";2,9;2,9)", "bc"},
    {"=MID(\"abcdef\";0;2)", "Err:502"},
    {"=MID(\"abc\";10;2)", ""},
    {"=UPC(\"ab\xE4\")", "AB\xC4"},
    {"=LWC(\"\xC4" "B\")", "\xE4" "b"},
    {"=TRI(\"  a   b  \")", "a b"},
    {"=CLN(\"a\"&CHR(7)&\"b\")", "ab"},
    {"=CSC(\"a\";1;TRUE())", "a11"},
    {"=REP(\"ab\";2,9)", "abab"},
    {"=REP(\"ab\";-1)", "Err:502"},
    {"=REP(\"x\";1E9)", "Err:513"},
    {"=CHR(65)&CHR(97)", "Aa"},
    {"=CHR(256)", "Err:502"},
    {"=VAL(\"1.5\")+1", "2.5"},
    {"=VAL(\" 12 \")", "12"},
    {"=VAL(\"1,5\")", "Err:502"},
    {"=\"1,000\"+0", "1000"},
    {"=\"5%\"+0", "0.05"},
    {"=ITX(D1)", "TRUE"},
    {"=F1", "TRUE"},
    {"=F1+1", "2"},
    {"=AND(F1;1)", "TRUE"},
    {"=NOT(F1)", "FALSE"},
    {"=ITX(F1)", "FALSE"},
    {"=ITX(G1)", "TRUE"},
    {"=ITX(\"\")", "TRUE"},
    {"=INM(D1)", "FALSE"},
    {"=INM(TRUE())", "TRUE"},
    {"=IEC(C1)", "TRUE"},
    {"=IEC(A1)", "FALSE"},
    {"=IEC(\"\")", "FALSE"},
    /* errors */
    {"=1/0", "#DIV/0!"},
    {"=1/0+\"a\"", "#DIV/0!"},
    {"=\"x\"&1/0", "#DIV/0!"},
    {"=abc", "#NAME?"},
    {"=ABS()", "Err:511"},
    {"=ABS(1;2)", "Err:508"},
    {"=(1+2", "Err:508"},
    {"=1+2)", "Err:508"},
    {"=1 2", "Err:509"},
    {"=1+", "Err:510"},
    {"=1+#", "Err:501"},
    {"=\"abc", "Err:501"},
    {"=", "Err:510"},
};

TEST(HostFormula, TableOfFormulas)
{
    Workbook wb;
    long row = 10;
    for (const Case &c : CASES)
        Put(wb.data, 7, row++, c.formula);
    host::ComputeFormulas(wb.doc);
    row = 10;
    for (const Case &c : CASES)
        EXPECT_EQ(Shown(wb.data, 7, row++), c.shown) << c.formula;

    /* computing again starts from the formulas, not from the shown text */
    host::ComputeFormulas(wb.doc);
    row = 10;
    for (const Case &c : CASES)
        EXPECT_EQ(Shown(wb.data, 7, row++), c.shown) << "second run: " << c.formula;
}

TEST(HostFormula, ValuesAndTypesOfResults)
{
    Workbook wb;
    Put(wb.data, 1, 3, "=A1*E1");
    Put(wb.data, 2, 3, "=\"7\"");
    Put(wb.data, 3, 3, "=A1>1");
    Put(wb.data, 4, 3, "=1/0");
    Put(wb.data, 5, 3, "=1/3");
    host::ComputeFormulas(wb.doc);
    struct Want { long col; const char *shown; double value; UBYTE type; };
    for (const Want &w : {Want{1, "7.5", 7.5, host::CELL_NUMBER_RESULT}, Want{2, "7", 0, host::CELL_TEXT_RESULT},
                          Want{3, "TRUE", 1, host::CELL_NUMBER_RESULT}, Want{4, "#DIV/0!", 0, host::CELL_ERROR_RESULT},
                          Want{5, "0.333333333333333", 1.0 / 3, host::CELL_NUMBER_RESULT}}) {
        Cell *c = host::FindCell(wb.data, w.col, 3);
        EXPECT_STREQ(c->c_Text, w.shown);
        EXPECT_DOUBLE_EQ(c->c_Value, w.value) << w.shown;
        EXPECT_EQ(c->c_Type, w.type) << w.shown;
    }
    EXPECT_STREQ(host::FindCell(wb.data, 1, 3)->c_Original, "=A1*E1");
}

TEST(HostFormula, RangesWhereOneValueIsWantedTakeTheFormulasRowOrColumn)
{
    Workbook wb;
    Put(wb.data, 1, 2, "4");
    Put(wb.data, 3, 2, "=A1:A3*2");    /* row 2 of column A */
    Put(wb.data, 5, 3, "=A1:E1");      /* column E of row 1 */
    Put(wb.data, 7, 5, "=A1:A3");      /* neither: no single cell */
    Put(wb.data, 8, 1, "=CSC(A1:B1)"); /* column H: outside the range */
    host::ComputeFormulas(wb.doc);
    EXPECT_EQ(Shown(wb.data, 3, 2), "8");
    EXPECT_EQ(Shown(wb.data, 5, 3), "2.5");
    EXPECT_EQ(Shown(wb.data, 7, 5), "#VALUE!");
    EXPECT_EQ(Shown(wb.data, 8, 1), "#VALUE!");
}

TEST(HostFormula, CyclesGiveErr522AndSoDoCellsThatDependOnThem)
{
    Workbook wb;
    Put(wb.data, 1, 5, "=B5+1");
    Put(wb.data, 2, 5, "=A5+1");
    Put(wb.data, 3, 5, "=A5*2");
    Put(wb.data, 4, 5, "=D5");
    Put(wb.data, 5, 5, "=SUM(A6:E6)");   /* a range that holds the cell itself */
    Put(wb.data, 5, 6, "=E5");
    Put(wb.data, 6, 5, "=IF(1;7;F5)");   /* a reference never evaluated closes no cycle */
    Put(wb.mine, 1, 5, "=@Data@A5");     /* across sheets */
    host::ComputeFormulas(wb.doc);
    for (long col = 1; col <= 5; col++)
        EXPECT_EQ(Shown(wb.data, col, 5), "Err:522") << col;
    EXPECT_EQ(Shown(wb.data, 5, 6), "Err:522");
    EXPECT_EQ(Shown(wb.data, 6, 5), "7");
    EXPECT_EQ(Shown(wb.mine, 1, 5), "Err:522");
}

/* Chains far longer than the recursion may go deep, in both directions,
 * and a cycle through all of them. */
TEST(HostFormula, LongChainsAndLongCyclesNeitherOverflowNorHang)
{
    constexpr long N = 100000;
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    for (long r = 1; r <= N; r++) {
        /* column A reads the row below, column B the row above */
        Put(page, 1, r, r < N ? "=A" + std::to_string(r + 1) + "+1" : "=1");
        Put(page, 2, r, r > 1 ? "=SUM(B" + std::to_string(r - 1) + ")+1" : "=1");
        /* column C is one cycle through all rows */
        Put(page, 3, r, "=C" + std::to_string(r < N ? r + 1 : 1));
    }
    host::ComputeFormulas(doc);
    EXPECT_EQ(Shown(page, 1, 1), std::to_string(N));
    EXPECT_EQ(Shown(page, 1, N / 2), std::to_string(N - N / 2 + 1));
    EXPECT_EQ(Shown(page, 2, N), std::to_string(N));
    for (long r : {1L, 2L, N / 2, N})
        EXPECT_EQ(Shown(page, 3, r), "Err:522") << r;
}

TEST(HostFormula, OverlongAndDeeplyNestedFormulasAreRefused)
{
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    std::string longSum = "=1";
    while (longSum.size() <= 9000)
        longSum += "+1";
    Put(page, 1, 1, longSum);
    Put(page, 2, 1, "=" + std::string(5000, '(') + "1" + std::string(5000, ')'));
    Put(page, 3, 1, "=" + std::string(5000, '-') + "1");
    Put(page, 4, 1, "=" + std::string(150, '(') + "1" + std::string(150, ')'));
    host::ComputeFormulas(doc);
    EXPECT_EQ(Shown(page, 1, 1), "Err:512");
    EXPECT_EQ(Shown(page, 2, 1), "Err:512");
    EXPECT_EQ(Shown(page, 3, 1), "Err:512");
    EXPECT_EQ(Shown(page, 4, 1), "1");
}

/* The functions that keep their ODS names, on a sheet "Data" of A1:A5 1, 2,
 * 3, 5, 8, B1:B5 one, two, three, five, eight, C1 Apple, C2 banana, C4 4,
 * C5 TRUE, D1 a.zip, D2 xazy; the values are those LibreOffice 7.4 shows
 * for the same formulas (its CSV export). */
const Case LIBRARY_CASES[] = {
    {"=ISERROR(1/0)", "TRUE"},
    {"=ISERROR(A1)", "FALSE"},
    {"=ISERR(NA())", "FALSE"},
    {"=ISNA(NA())", "TRUE"},
    {"=ISNA(1/0)", "FALSE"},
    {"=ISLOGICAL(1)", "FALSE"},
    {"=ISNONTEXT(C3)", "TRUE"},
    {"=ISNONTEXT(B1)", "FALSE"},
    {"=ISREF(A1)", "TRUE"},
    {"=ISREF(1)", "FALSE"},
    {"=ISEVEN(4)", "TRUE"},
    {"=ISODD(A2)", "FALSE"},
    {"=IFERROR(1/0;\"x\")", "x"},
    {"=IFERROR(A1;\"x\")", "1"},
    {"=IFNA(NA();5)", "5"},
    {"=IFNA(1/0;5)", "#DIV/0!"},
    {"=NA()", "#N/A"},
    {"=T(B1)", "one"},
    {"=T(A1)", ""},
    {"=N(C5)", "1"},
    {"=N(B1)", "0"},
    {"=SEARCH(\"an\";C2)", "2"},
    {"=SEARCH(\"AN\";C2;3)", "4"},
    {"=SEARCH(\"x\";C2)", "#VALUE!"},
    {"=SEARCH(\"p\";C1;9)", "#VALUE!"},
    {"=FIND(\"a\";C2)", "2"},
    {"=FIND(\"A\";C2)", "#VALUE!"},
    {"=SEARCH(\".zip\";D1)", "2"},
    {"=SEARCH(\"a.z\";D2)", "#VALUE!"},
    {"=ROW(C4)", "4"},
    {"=COLUMN(C4:E9)", "3"},
    {"=ROWS(A1:B5)", "5"},
    {"=COLUMNS(A1:B5)", "2"},
    {"=ROWS(7)", "Err:504"},
    {"=COUNT(A1:C5)", "7"},
    {"=COUNT(1;\"2\";\"x\")", "2"},
    {"=COUNTBLANK(A1:C5)", "1"},
    {"=COUNTIF(A1:A5;\">2\")", "3"},
    {"=COUNTIF(B1:B5;\"TWO\")", "1"},
    {"=COUNTIF(A1:A5;3)", "1"},
    {"=COUNTIF(A1:B5;\"<>3\")", "9"},
    {"=SUMIF(A1:A5;\">=3\")", "16"},
    {"=SUMIF(B1:B5;\"three\";A1:A5)", "3"},
    {"=AVERAGEIF(A1:A5;\"<5\")", "2"},
    {"=COUNTIFS(A1:A5;\">1\";B1:B5;\"<>two\")", "3"},
    {"=SUMIFS(A1:A5;A1:A5;\">1\";A1:A5;\"<8\")", "10"},
    {"=VLOOKUP(3;A1:B5;2;0)", "three"},
    {"=VLOOKUP(4;A1:B5;2)", "three"},
    {"=VLOOKUP(4;A1:B5;2;0)", "#N/A"},
    {"=VLOOKUP(0;A1:B5;2)", "#N/A"},
    {"=VLOOKUP(\"FIVE\";B1:B5;1;0)", "five"},
    {"=VLOOKUP(3;A1:B5;3;0)", "Err:502"},
    {"=HLOOKUP(2;A1:E2;2;0)", "#N/A"},
    {"=INDEX(A1:B5;4;2)", "five"},
    {"=INDEX(A1:A5;2)", "2"},
    {"=INDEX(A1:B5;6;1)", "Err:502"},
    {"=MATCH(5;A1:A5;0)", "4"},
    {"=MATCH(4;A1:A5)", "3"},
    {"=MATCH(\"three\";B1:B5;0)", "3"},
    {"=MATCH(9;A1:A5;0)", "#N/A"},
    {"=TXT(1234.567;\"0\")", "1235"},
    {"=TXT(1234.567;\"0.00\")", "1234.57"},
    {"=TXT(1234567.891;\"#,##0\")", "1,234,568"},
    {"=TXT(1234567.891;\"#,##0.00\")", "1,234,567.89"},
    {"=TXT(0.256;\"0%\")", "26%"},
    {"=TXT(0.256;\"0.0%\")", "25.6%"},
    {"=TXT(12345.678;\"0.00E+00\")", "1.23E+04"},
    {"=TXT(-0.000123;\"0.00E+00\")", "-1.23E-04"},
    {"=TXT(-2.5;\"0\")", "-3"},
    {"=TXT(\"abc\";\"0.00\")", "abc"},
    {"=TXT(\"abc\";\"0;-0;0;@\"\" kg\"\"\")", "abc kg"},
    {"=TXT(45366.5;\"YYYY-MM-DD HH:MM\")", "2024-03-15 12:00"},
    {"=TXT(45366;\"NNNNDD. MMMM YYYY\")", "Friday, 15. March 2024"},
    {"=TXT(1.0625;\"[HH]:MM\")", "25:30"},
    {"=TXT(5.25;\"# ?/?\")", "5 1/4"},
    {"=TXT(-95;\"[$$-409]#,##0.00;[RED]([$$-409]#,##0.00)\")", "($95.00)"},
    {"=TXT(12;\"00000\")", "00012"},
    {"=TXT(5;\"0\"\" days\"\"\")", "5 days"},
    {"=CODE(\"A\")", "65"},
    {"=ROUNDDOWN(2.78;1)", "2.7"},
    {"=ROUNDUP(2.71;1)", "2.8"},
    {"=ROUNDUP(-2.71)", "-3"},
    {"=SUMSQ(A1:A3)", "14"},
    {"=SUMPRODUCT(A1:A5;A1:A5)", "103"},
    {"=SUMPRODUCT(A1:A3;1-A1:A3)", "-8"},
    {"=SUMPRODUCT(A1:A5*2)", "38"},
    {"=SUMPRODUCT(A1:A5;B1:B5)", "0"},
    {"=SUMPRODUCT(A1:A2;A1:A3)", "#VALUE!"},
    {"=SUMPRODUCT(1/(A1:A3-2))", "#DIV/0!"},
    {"=HYPERLINK(\"http://x.org\";\"site\")", "site"},
    {"=HYPERLINK(\"http://x.org\")", "http://x.org"},
    {"=COM.MICROSOFT.CONCAT(B1:B2;\"-\";A1)", "onetwo-1"},
    {"=COM.MICROSOFT.TEXTJOIN(\",\";1;C1:C4)", "Apple,banana,4"},
    {"=COM.MICROSOFT.TEXTJOIN(\",\";0;C1:C4)", "Apple,banana,,4"},
};

TEST(HostFormula, FunctionsByTheirOdsNames)
{
    host::Document doc;
    Page *data = host::NewPage(doc.mappe());
    host::SetString(data->pg_Node.ln_Name, "Data");
    const char *cells[5][4] = {{"1", "one", "Apple", "a.zip"},
                               {"2", "two", "banana", "xazy"},
                               {"3", "three", "", ""},
                               {"5", "five", "4", ""},
                               {"8", "eight", "TRUE", ""}};
    for (long r = 0; r < 5; r++)
        for (long c = 0; c < 4; c++)
            if (cells[r][c][0] != '\0')
                Put(data, c + 1, r + 1, cells[r][c]);
    long row = 10;
    for (const Case &c : LIBRARY_CASES)
        Put(data, 8, row++, c.formula);
    Put(data, 9, 10, "=ROW()*100+COLUMN()");
    host::ComputeFormulas(doc);
    row = 10;
    for (const Case &c : LIBRARY_CASES)
        EXPECT_EQ(Shown(data, 8, row++), c.shown) << c.formula;
    EXPECT_EQ(Shown(data, 9, 10), "1009");
}

/* A formula the host cannot compute leaves the cell's result as it is: here
 * the text and value the import would hand over from the file's cache.
 * Formulas that need its result cannot be computed either; error traps do
 * not turn it into a value. */
TEST(HostFormula, WhatCannotBeComputedKeepsItsResult)
{
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    host::SetString(page->pg_Node.ln_Name, "Data");
    Put(page, 1, 1, "5");
    const std::pair<const char *, double> kept[] = {
        {"=FOO(1)", 42},
        {"=SUMPRT(A1)", 7.5},
        {"=@'file:///tmp/other.ods'#$Data@A1*2", 10},
        {"=DDE(\"soffice\";\"x.ods\";\"A1\")", 3},
        {"=SUM(['file:///tmp/other.ods'#$Data.A1:.B2])", 4},
        {"=ISERROR(FOO(1))", 0},
        {"=IFERROR(FOO(1);0)", 0},
        {"=B2+1", 43},
    };
    long row = 2;
    for (const auto &[formula, value] : kept) {
        Put(page, 2, row, formula);
        Cell *c = host::FindCell(page, 2, row++);
        host::SetString(c->c_Text, ("cached " + std::to_string(value)).c_str());
        c->c_Value = value;
    }
    Put(page, 3, 2, "=ISERROR(1/0)");
    host::ComputeFormulas(doc);
    row = 2;
    for (const auto &[formula, value] : kept) {
        Cell *c = host::FindCell(page, 2, row++);
        EXPECT_EQ(std::string(c->c_Text), "cached " + std::to_string(value)) << formula;
        EXPECT_EQ(c->c_Value, value) << formula;
    }
    EXPECT_EQ(Shown(page, 3, 2), "TRUE");
}

/* ---- named ranges and expressions ---- */

/* A name as the import adds it: content in the host's syntax, scope 0 (the
 * document) or the n-th page, the base cell and the size of the range. */
Name *AddName(host::Document &doc, const char *name, const char *content, Page *page, ULONG scope, long col,
              long row, long width = 0, long height = 0)
{
    Name *nm = host::AddName(doc.mappe(), const_cast<STRPTR>(name), const_cast<STRPTR>(content), page);
    EXPECT_NE(nm, nullptr);
    if (nm != nullptr) {
        nm->nm_PageNumber = scope;
        nm->nm_TablePos[0] = col;
        nm->nm_TablePos[1] = row;
        nm->nm_TablePos[2] = width;
        nm->nm_TablePos[3] = height;
    }
    return nm;
}

TEST(HostFormula, NamesStandForRangesCellsAndExpressions)
{
    host::Document doc;
    Page *prices = host::NewPage(doc.mappe());
    Page *other = host::NewPage(doc.mappe());
    host::SetString(prices->pg_Node.ln_Name, "Prices");
    host::SetString(other->pg_Node.ln_Name, "Other");
    for (long r = 2; r <= 9; r++)
        Put(prices, 1, r, std::to_string(r * 10));
    Put(prices, 2, 2, "4");
    Put(prices, 3, 1, "x");   /* the letters C1 .. C3 the relative name walks */
    Put(prices, 3, 2, "y");
    Put(prices, 3, 3, "z");
    AddName(doc, "Prices", "@Prices@$A$2:@Prices@$A$9", prices, 0, 1, 2, 1, 8);
    AddName(doc, "Twice", "@Prices@$B$2*2", prices, 0, 2, 2);
    AddName(doc, "Rate", "0,19", nullptr, 0, 0, 0);
    AddName(doc, "Gone", "@Prices@#REF!", prices, 0, 1, 1);
    /* relative: one column to the right of the cell that uses it, as
     * LibreOffice's base cell A1 with content B1 */
    AddName(doc, "Right", "@Prices@B1", prices, 0, 1, 1);
    AddName(doc, "Letter", "@Prices@C1", prices, 0, 1, 1);
    /* the same name at table scope of Other wins there */
    AddName(doc, "rate", "0,5", other, 2, 0, 0);
    AddName(doc, "Loop1", "Loop2+1", nullptr, 0, 0, 0);
    AddName(doc, "Loop2", "Loop1*2", nullptr, 0, 0, 0);
    AddName(doc, "Self", "@Prices@$E$1:@Prices@$E$3", prices, 0, 5, 1, 1, 3);

    const std::tuple<Page *, long, long, const char *, const char *> cases[] = {
        {prices, 5, 1, "=SUM(Prices)", "440"},
        {prices, 5, 2, "=MAX(prices)+COUNT(PRICES)", "98"},
        {prices, 5, 3, "=SUM(Self)", "Err:522"},
        {prices, 6, 1, "=VLOOKUP(50;Prices;1;0)", "50"},
        {prices, 6, 2, "=INDEX(Prices;3)", "40"},
        {prices, 6, 3, "=ROWS(Prices)", "8"},
        {prices, 7, 1, "=Twice+Rate", "8.19"},
        {prices, 7, 2, "=Gone", "#REF!"},
        {prices, 7, 3, "=Nowhere+1", "#NAME?"},
        {prices, 7, 4, "=Loop1", "Err:522"},
        {prices, 2, 5, "=Right", "0"},            /* C5 is empty */
        {prices, 1, 12, "=Right", "0"},
        {prices, 2, 3, "=Letter", "0"},           /* C1 moved by B3 - A1: D3, empty */
        {other, 1, 3, "=Letter&Right", "z0"},     /* @Prices@C3, and @Prices@B3: the formula above, 0 */
        {other, 1, 1, "=Rate", "0.5"},
        {other, 1, 2, "=SUM(Prices)*2", "880"},
    };
    for (const auto &[page, col, row, formula, shown] : cases)
        Put(page, col, row, formula);
    host::ComputeFormulas(doc);
    for (const auto &[page, col, row, formula, shown] : cases)
        EXPECT_EQ(Shown(page, col, row), shown) << formula;
}

/* 20,000 relative names, as LibreOffice's large test file has them, each
 * used once: the lookup is built once and costs little. */
TEST(HostFormula, ManyNamesAreLookedUpOnce)
{
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    host::SetString(page->pg_Node.ln_Name, "S");
    const long n = 20000;
    for (long i = 1; i <= n; i++) {
        std::string name = "name_" + std::to_string(i);
        AddName(doc, name.c_str(), "@S@B1", page, 0, 1, 1);
        Put(page, 2, i, std::to_string(i));
        Put(page, 1, i, "=" + name + "*2");
    }
    auto start = std::chrono::steady_clock::now();
    host::ComputeFormulas(doc);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (long i : {1L, 777L, n})
        EXPECT_EQ(Shown(page, 1, i), std::to_string(2 * i));
    EXPECT_LT(seconds, 5.0);
}

/* A chain of names deeper than the engine enters ends in an error, not in
 * a stack overflow. */
TEST(HostFormula, DeepChainsOfNamesEndInAnError)
{
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    host::SetString(page->pg_Node.ln_Name, "S");
    const int n = 100000;
    for (int i = 0; i < n; i++) {
        std::string name = "deep_" + std::to_string(i), next = "deep_" + std::to_string(i + 1) + "+1";
        AddName(doc, name.c_str(), i + 1 < n ? next.c_str() : "1", nullptr, 0, 0, 0);
    }
    Put(page, 1, 1, "=deep_0");
    Put(page, 1, 2, "=deep_99990");
    host::ComputeFormulas(doc);
    EXPECT_EQ(Shown(page, 1, 1), "Err:512");
    EXPECT_EQ(Shown(page, 1, 2), "10");
}

/* As LibreOffice 7.4 shows the same numbers in the standard format (its
 * CSV export of the cells as shown). */
TEST(HostFormula, NumbersAreShownInTheStandardFormat)
{
    const std::pair<double, const char *> cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {1.0 / 3, "0.333333333333333"},
        {-2.0 / 3, "-0.666666666666667"},
        {std::sqrt(2.0), "1.4142135623731"},
        {1.0 / 7, "0.142857142857143"},
        {123456.789012345, "123456.789012345"},
        {1234567890123.45, "1234567890123.45"},
        {99999999999999.9, "99999999999999.9"},
        {0.1 + 0.2, "0.3"},
        {9.99999999999, "9.99999999999"},
        {1e15, "1000000000000000"},
        {1e15 + 1, "1000000000000001"},
        {1.5e15, "1500000000000000"},
        {9007199254740991.0, "9007199254740991"},
        {-9007199254740991.0, "-9007199254740991"},
        {9007199254740994.0, "9.00719925474099E+015"},
        {1e16, "1E+016"},
        {123456789012345678.0, "1.23456789012346E+017"},
        {1e20, "1E+020"},
        {-1e20 / 7, "-1.42857142857143E+019"},
        {1e300, "1E+300"},
        {0.001, "0.001"},
        {0.0001, "0.0001"},
        {0.000123456789012345, "0.000123456789012345"},
        {1e-5, "0.00001"},
        {1.5e-7, "0.00000015"},
        {1e-9, "0.000000001"},
        {1e-10, "1E-10"},
        {1.5e-11, "1.5E-11"},
        {1.23456789e-9, "1.23456789E-09"},
        {1e-4 / 3, "3.33333333333333E-05"},
        {-1e-12, "-1E-12"},
        {1e-20, "1E-20"},
        {1e-307, "1E-307"},
    };
    for (const auto &[value, shown] : cases)
        EXPECT_EQ(host::FormatNumber(value), shown) << value;
}

/* ---- agreement with LibreOffice on real files ---- */

bool LooksLikeError(const std::string &s)
{
    return s == "#DIV/0!" || s == "#VALUE!" || s == "#NAME?" || s == "#REF!" || s == "#NUM!" ||
           s == "#N/A" || s == "#NULL!" || (s.rfind("Err:", 0) == 0 && s.size() == 7);
}

/* The host's own codes for a formula it cannot parse. */
/* TRUE when the host's parser reads the formula (one it does not read
 * keeps the result the file cached for it). */
bool InHostSyntax(const std::string &formula, int sheet, const std::map<std::string, int> &sheets)
{
    host::formula::Program p;
    host::formula::Parse(formula, sheet, [&sheets](const std::string &name) {
        auto it = sheets.find(name);
        return it == sheets.end() ? -1 : it->second;
    }, p);
    return p.error == host::formula::Err::None;
}

bool IsSyntaxError(const std::string &s)
{
    return s == "Err:501" || s == "Err:508" || s == "Err:509" || s == "Err:510" || s == "Err:511" ||
           s == "Err:512";
}

/* A number as LibreOffice's CSV writes raw values: plain or with an
 * exponent, or a percentage. */
bool CsvNumber(const std::string &s, double &out)
{
    if (s.empty())
        return false;
    std::string t = s;
    double scale = 1;
    if (t.back() == '%') {
        t.pop_back();
        scale = 0.01;
    }
    for (char c : t)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' || c == 'E'))
            return false;
    char *end = nullptr;
    out = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0' || !std::isfinite(out))
        return false;
    out *= scale;
    return true;
}

/* Truth values as a file's own boolean format may show them. */
bool SameTruth(const std::string &ours, const std::string &theirs)
{
    static const std::set<std::string> yes = {"TRUE", "VRAI", "WAHR", "VERO", "VERDADERO", "WAAR"};
    static const std::set<std::string> no = {"FALSE", "FAUX", "FALSCH", "FALSO", "ONWAAR"};
    return (ours == "TRUE" && yes.count(theirs) != 0) || (ours == "FALSE" && no.count(theirs) != 0);
}

/* UTF-8 text as the host's 8-bit set holds it, back in UTF-8: "?" for
 * each character beyond the set. */
std::string AsHostHolds(const std::string &utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        len = std::min(len, utf8.size() - i);
        const std::string ch = utf8.substr(i, len);
        out += len > 1 && host::Utf8ToHost(ch).find('?') != std::string::npos ? std::string("?") : ch;
        i += len;
    }
    return out;
}

/* Values LibreOffice shows that are not its own result for the formula
 * but what the file has cached, which 7.4 does not recompute (for
 * AND("test") it gives #VALUE! itself, as the host does), or that it
 * does not show at all. */
const char *const ISSUE2717 = "LibreOffice shows the text another program cached for TEXT of a date";

const char *const COLUMN_COMMON_STYLE =
    "LibreOffice shows the format of the column's default cell style, a common style the import does not keep";

const std::map<std::pair<std::string, std::string>, std::string> KNOWN = {
    {{"error-codes.ods", "B15"}, "LibreOffice shows the FALSE an older version cached"},
    {{"formula_stress_test.ods", "C38"}, "LibreOffice shows the value cached in the file, without its CHAR(7)"},
    /* the file's cached values, which LibreOffice shows, were computed by
     * another program: a truth value in a range is no number there, while
     * LibreOffice (and the host) count it; and a MATCH of type 1 over
     * unsorted labels found by a binary search, where the host searches in
     * order */
    {{"formula_stress_test.ods", "B63"}, "LibreOffice shows the cached value, which leaves out a TRUE cell"},
    {{"formula_stress_test.ods", "B68"}, "LibreOffice shows the cached value, which leaves out a TRUE cell"},
    {{"formula_stress_test.ods", "B65"}, "LibreOffice shows the cached value, which leaves out a TRUE cell"},
    {{"formula_stress_test.ods", "B20"}, "LibreOffice shows the cached value of a sorted MATCH over unsorted cells"},
    /* LibreOffice 7.4 keeps the formula of a row element over several rows
     * in its first row only and shows the others empty (the host has the
     * same formula in each, as the file holds it) */
    {{"rowruns.ods", "C3"}, "LibreOffice keeps a repeated row's formula in its first row only"},
    {{"rowruns.ods", "C4"}, "LibreOffice keeps a repeated row's formula in its first row only"},
    /* TEXT of dates and times whose cached texts another program computed
     * with its own calendar (a day 0 of January 1900, a 29 February 1900)
     * and seconds rounded: LibreOffice computing them anew shows the
     * host's texts (cut seconds, the next day only where a time rounds to
     * a whole day) */
    {{"issue2717__issue2717.ods", "E16"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "G16"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "E17"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "G17"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "E18"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "G18"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "E19"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "G19"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "E20"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "G20"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "E21"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "G21"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "E22"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "G22"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "E27"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "G27"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "E28"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "G28"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "E29"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "G29"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "E30"}, ISSUE2717},
    {{"issue2717__issue2717.ods", "G30"}, ISSUE2717},
    /* the fixture caches a stale text for TEXT of a date, which the host
     * computes */
    {{"cached.ods", "B1"}, "LibreOffice shows the stale text the fixture caches for TEXT of a date"},
    /* cells without a style of their own in a column whose default cell
     * style is the common style "high precision fixed" (15 decimals): the
     * import keeps a column's default cell style only when it is an
     * automatic one (its name begins with "c"), so the host shows them in
     * the standard format */
    {{"function__trend-growth.ods", "B7"}, COLUMN_COMMON_STYLE},
    {{"function__trend-growth.ods", "B8"}, COLUMN_COMMON_STYLE},
    {{"function__trend-growth.ods", "B9"}, COLUMN_COMMON_STYLE},
    {{"function__trend-growth.ods", "B10"}, COLUMN_COMMON_STYLE},
    {{"function__trend-growth.ods", "B11"}, COLUMN_COMMON_STYLE},
    {{"function__trend-growth.ods", "B12"}, COLUMN_COMMON_STYLE},
    {{"function__trend-growth.ods", "B13"}, COLUMN_COMMON_STYLE},
};

std::string CellName(long col, long row)
{
    std::string letters;
    for (long c = col; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row);
}

/* What a host formula uses, read outside its strings: the functions it
 * calls, the names that are neither cells nor TRUE/FALSE, and the cells
 * and ranges it reads (sheet -1 when the sheet is not known). */
struct Span {
    int sheet;
    long col1, row1, col2, row2;
};
struct Uses {
    std::vector<std::string> functions, names;
    std::vector<Span> spans;
};

Uses Scan(const std::string &f, int home, const std::map<std::string, int> &sheets)
{
    Uses u;
    size_t i = 0;
    auto cell = [&](size_t &p, long &col, long &row) {
        size_t q = p;
        if (q < f.size() && f[q] == '$')
            q++;
        size_t l = q;
        col = 0;
        while (q < f.size() && std::isalpha(static_cast<unsigned char>(f[q])) && q - l < 4)
            col = col * 26 + (std::toupper(static_cast<unsigned char>(f[q++])) - 'A' + 1);
        if (q - l < 1 || q - l > 3)
            return false;
        if (q < f.size() && f[q] == '$')
            q++;
        size_t d = q;
        row = 0;
        while (q < f.size() && std::isdigit(static_cast<unsigned char>(f[q])))
            row = row * 10 + (f[q++] - '0');
        if (q == d || (q < f.size() && (std::isalnum(static_cast<unsigned char>(f[q])) || f[q] == '(' ||
                                        f[q] == '_' || f[q] == '.')))
            return false;
        p = q;
        return true;
    };
    auto half = [&](size_t &p, int &sheet, long &col, long &row) {
        size_t q = p;
        if (q < f.size() && f[q] == '@') {
            size_t end = f.find('@', q + 1);
            if (end == std::string::npos)
                return false;
            auto it = sheets.find(f.substr(q + 1, end - q - 1));
            sheet = it == sheets.end() ? -1 : it->second;
            q = end + 1;
        }
        if (!cell(q, col, row))
            return false;
        p = q;
        return true;
    };
    while (i < f.size()) {
        char c = f[i];
        if (c == '"') {
            size_t end = i + 1;
            while (end < f.size() && !(f[end] == '"' && (end + 1 >= f.size() || f[end + 1] != '"')))
                end += f[end] == '"' ? 2 : 1;
            i = end + 1;
            continue;
        }
        int sheet = home;
        long col1, row1;
        size_t p = i;
        if ((c == '@' || c == '$' || std::isalpha(static_cast<unsigned char>(c))) &&
            (i == 0 || !std::isalnum(static_cast<unsigned char>(f[i - 1]))) && half(p, sheet, col1, row1)) {
            Span s{sheet, col1, row1, col1, row1};
            int sheet2 = sheet;
            long col2, row2;
            size_t q = p + 1;
            if (p < f.size() && f[p] == ':' && half(q, sheet2, col2, row2)) {
                s = {sheet2 == sheet ? sheet : -2, std::min(col1, col2), std::min(row1, row2),
                     std::max(col1, col2), std::max(row1, row2)};
                p = q;
            }
            u.spans.push_back(s);
            i = p;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::string word;
            while (i < f.size() && (std::isalnum(static_cast<unsigned char>(f[i])) || f[i] == '_' || f[i] == '.'))
                word += f[i++];
            size_t k = i;
            while (k < f.size() && f[k] == ' ')
                k++;
            if (k < f.size() && f[k] == '(')
                u.functions.push_back(word);
            else if (word != "TRUE" && word != "FALSE")
                u.names.push_back(word);
            continue;
        }
        i++;
    }
    return u;
}

std::vector<std::string> RealFiles()
{
    std::vector<std::string> files;
    for (const std::string &dir : {ts::SourcePath("../shared/corpus"), ts::SourcePath("tests/fixtures")}) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec))
            continue;
        for (const auto &e : fs::recursive_directory_iterator(dir, ec))
            if (e.is_regular_file() && e.path().extension() == ".ods" &&
                !ts::TooHeavyForSanitizer(e.path().string()))
                files.push_back(e.path().string());
    }
    files.push_back(ts::SourcePath("samples/sample.ods"));
    std::sort(files.begin(), files.end());
    return files;
}

struct FileReport {
    size_t formulas = 0, compared = 0, agreed = 0;
    std::map<std::string, std::vector<std::string>> skipped;   /* reason -> cells */
    std::vector<std::string> disagreements;
};

/* Compares the formula cells of one loaded and computed document with
 * LibreOffice's CSV of its sheets as shown, and with the raw values where
 * the shown texts differ: a number result agrees when its value is
 * LibreOffice's and the host's formatter shows LibreOffice's value as
 * LibreOffice shows it.  A formula is compared unless it
 * calls a function the host does not compute, uses a name, was cut by the
 * import, is not in the host's syntax, or reads (directly or through other
 * formulas) a cell that is not compared or whose value the host holds
 * otherwise than LibreOffice. */
FileReport Compare(const std::string &file, host::Document &doc, const std::vector<lo::SheetCsv> *rawCsv,
                   const std::vector<lo::SheetCsv> *shownCsv)
{
    FileReport rep;
    std::vector<Page *> pages = doc.pages();
    const long nullDate = NullDateOf(doc.mappe()->mp_Prefs);
    std::map<std::string, int> sheetIndex;
    for (size_t s = 0; s < pages.size(); s++)
        sheetIndex[pages[s]->pg_Node.ln_Name] = static_cast<int>(s);
    const bool converted = rawCsv != nullptr && shownCsv != nullptr;
    bool sheetsMatch = converted && rawCsv->size() == pages.size() && shownCsv->size() == pages.size();
    std::vector<std::vector<std::vector<std::string>>> rows(pages.size()), shownRows(pages.size());
    if (sheetsMatch)
        for (size_t s = 0; s < pages.size(); s++) {
            rows[s] = lo::ParseCsv((*rawCsv)[s].csv);
            shownRows[s] = lo::ParseCsv((*shownCsv)[s].csv);
        }
    auto at = [](const std::vector<std::vector<std::string>> &grid, const Cell *c) {
        size_t r = static_cast<size_t>(c->c_Row - 1), k = static_cast<size_t>(c->c_Col - 1);
        return r < grid.size() && k < grid[r].size() ? grid[r][k] : std::string();
    };
    auto theirsAt = [&](size_t s, const Cell *c) { return at(rows[s], c); };
    auto shownAt = [&](size_t s, const Cell *c) { return at(shownRows[s], c); };

    struct Item {
        size_t sheet;
        Cell *cell;
        std::string formula, why;
        Uses uses;
    };
    std::vector<Item> items;
    /* cells that no comparison may rest on: per sheet, column -> rows */
    std::vector<std::map<long, std::set<long>>> tainted(pages.size());
    for (size_t s = 0; s < pages.size(); s++) {
        for (MinNode *n = pages[s]->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
            auto *c = reinterpret_cast<Cell *>(n);
            std::string ours = host::HostToUtf8(c->c_Text), theirs = sheetsMatch ? theirsAt(s, c) : "";
            double lov;
            if (c->c_Type < 4 || c->c_Type > 6) {
                /* a number must be LibreOffice's number (a date or a time,
                 * which its raw values show as such, the same shown text),
                 * a text its text (a date, a formatted number or an error
                 * the import took as text is not) */
                bool alike;
                if (c->c_Type == 0)
                    alike = true;
                else if (c->c_Type == 2)
                    alike = CsvNumber(theirs, lov)
                                ? std::fabs(c->c_Value - lov) <= 1e-9 * std::max(std::fabs(lov), 1.0)
                                : sheetsMatch && host::DisplayText(c, nullDate) == AsHostHolds(shownAt(s, c));
                else
                    alike = !CsvNumber(theirs, lov) && !LooksLikeError(ours) && AsHostHolds(theirs) == ours;
                if (!alike)
                    tainted[s][c->c_Col].insert(c->c_Row);
                continue;
            }
            rep.formulas++;
            Item it{s, c, c->c_Original != nullptr ? c->c_Original : "", "", {}};
            it.uses = Scan(it.formula, static_cast<int>(s), sheetIndex);
            if (!sheetsMatch)
                it.why = !converted ? "LibreOffice could not convert the file" : "LibreOffice shows other sheets";
            for (const std::string &f : it.uses.functions)
                if (it.why.empty() && !host::IsComputedFunction(f))
                    it.why = "calls " + f + ", which the host does not compute";
                else if (it.why.empty() && host::IsVolatileFunction(f))
                    it.why = "calls " + f + ", which is volatile";
            if (it.why.empty() && !it.uses.names.empty() && host::Names(doc.mappe()).empty())
                it.why = "uses names, which the import has not loaded";
            if (it.why.empty() && c->c_Original != nullptr && c->c_Text != nullptr &&
                std::string(c->c_Text) == c->c_Original)
                it.why = "the host does not compute it and keeps the result it has";
            if (it.why.empty() && it.formula.size() > CELLTEXT_MAX)
                it.why = "the import cut the formula at 32767 characters";
            if (it.why.empty() && (IsSyntaxError(ours) || !InHostSyntax(it.formula, static_cast<int>(s), sheetIndex)))
                it.why = "not a formula in the host's syntax";
            auto known = KNOWN.find({fs::path(file).filename().string(), CellName(c->c_Col, c->c_Row)});
            if (it.why.empty() && known != KNOWN.end())
                it.why = known->second;
            for (const Span &sp : it.uses.spans)
                if (it.why.empty() && sp.sheet < 0)
                    it.why = sp.sheet == -1 ? "reads a sheet the host does not have"
                                            : "reads a range over several sheets";
            if (!it.why.empty())
                tainted[s][c->c_Col].insert(c->c_Row);
            items.push_back(std::move(it));
        }
    }
    auto reads = [&](const Span &sp) {
        const auto &cols = tainted[static_cast<size_t>(sp.sheet)];
        for (auto it = cols.lower_bound(sp.col1); it != cols.end() && it->first <= sp.col2; ++it) {
            auto r = it->second.lower_bound(sp.row1);
            if (r != it->second.end() && *r <= sp.row2)
                return true;
        }
        return false;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (Item &it : items) {
            if (!it.why.empty())
                continue;
            for (const Span &sp : it.uses.spans)
                if (reads(sp)) {
                    it.why = "reads cells that are not compared or that the import holds otherwise";
                    tainted[it.sheet][it.cell->c_Col].insert(it.cell->c_Row);
                    changed = true;
                    break;
                }
        }
    }

    for (const Item &it : items) {
        const Cell *c = it.cell;
        std::string where = CellName(c->c_Col, c->c_Row) + " of sheet " + std::to_string(it.sheet + 1);
        if (!it.why.empty()) {
            rep.skipped[it.why].push_back(where);
            continue;
        }
        std::string ours = host::DisplayText(c, nullDate);
        /* the host holds text in its 8-bit set: compare with what LibreOffice's
         * text becomes there */
        std::string theirs = AsHostHolds(shownAt(it.sheet, c)), raw = AsHostHolds(theirsAt(it.sheet, c));
        /* numbers agree to 9 digits; results below that precision of the
         * cells the formula reads (a difference of nearly equal numbers,
         * whose cached values carry 15 digits) agree with any such result */
        double scale = 1;
        for (const Span &sp : it.uses.spans)
            if (sp.sheet >= 0 && sp.col1 == sp.col2 && sp.row1 == sp.row2)
                if (Cell *r = host::FindCell(pages[static_cast<size_t>(sp.sheet)], sp.col1, sp.row1))
                    scale = std::max(scale, std::fabs(r->c_Value));
        double lov = 0;
        bool agree = ours == theirs || SameTruth(ours, theirs);
        if (!agree && c->c_Type == host::CELL_NUMBER_RESULT && !LooksLikeError(ours) && CsvNumber(raw, lov))
            agree = (std::fabs(c->c_Value - lov) <= 1e-9 * std::max(std::fabs(lov), 1.0) ||
                     std::max(std::fabs(c->c_Value), std::fabs(lov)) <= 1e-9 * scale) &&
                    host::HostToUtf8(host::FormatValue(lov, c->c_Format, nullDate).c_str()) == theirs;
        rep.compared++;
        if (agree)
            rep.agreed++;
        else
            rep.disagreements.push_back(where + ": " + host::HostToUtf8(it.formula.c_str()) + " host <" +
                                        ours + "> LibreOffice <" + theirs + ">" +
                                        (raw != theirs ? " (value " + raw + ")" : ""));
    }
    return rep;
}

TEST(HostFormulaLibreOffice, ComputedValuesAgreeWithLibreOfficeOnRealFiles)
{
    if (!lo::Available())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    IOType io{};
    ts::BindModule(io);
    {
        host::Document probe;
        if (host::LoadFile(io, ts::SourcePath("samples/sample.ods"), probe) != 0)
            GTEST_SKIP() << "the ODS import cannot load samples/sample.ods yet: nothing to compare";
    }

    /* load every file and keep the ones that hold formula cells */
    const ts::CellLimit limit(ts::CORPUS_CELL_LIMIT);
    std::map<std::string, std::unique_ptr<host::Document>> docs;
    std::vector<std::string> notLoaded;
    for (const std::string &f : RealFiles()) {
        auto doc = std::make_unique<host::Document>();
        if (host::LoadFile(io, f, *doc) != 0) {
            notLoaded.push_back(f);
            continue;
        }
        bool formulas = false;
        for (Page *p : doc->pages())
            for (MinNode *n = p->pg_Table.mlh_Head; n->mln_Succ != nullptr && !formulas; n = n->mln_Succ) {
                UBYTE type = reinterpret_cast<Cell *>(n)->c_Type;
                formulas = type >= 4 && type <= 6;
            }
        if (!formulas)
            continue;
        host::ComputeFormulas(*doc);
        docs[f] = std::move(doc);
    }
    ASSERT_FALSE(docs.empty());
    std::vector<std::string> names;
    for (const auto &entry : docs)
        names.push_back(entry.first);
    auto csv = lo::ToCsv(names, false);
    auto shown = lo::ToCsv(names, true);

    size_t formulas = 0, compared = 0, agreed = 0;
    for (const auto &[file, doc] : docs) {
        auto found = csv.find(file);
        auto foundShown = shown.find(file);
        FileReport rep = Compare(file, *doc, found == csv.end() ? nullptr : &found->second,
                                 foundShown == shown.end() ? nullptr : &foundShown->second);
        formulas += rep.formulas;
        compared += rep.compared;
        agreed += rep.agreed;
        std::cout << "[formulas] " << fs::path(file).filename().string() << ": " << rep.formulas
                  << " formula cells, " << rep.compared << " compared, " << rep.agreed << " agree\n";
        for (const auto &[why, cells] : rep.skipped)
            std::cout << "    not compared, " << cells.size() << " cells (" << cells.front()
                      << (cells.size() > 1 ? ", ..." : "") << "): " << why << "\n";
        for (size_t i = 0; i < rep.disagreements.size() && i < 20; i++)
            ADD_FAILURE() << fs::path(file).filename().string() << ": " << rep.disagreements[i];
        EXPECT_EQ(rep.agreed, rep.compared) << file << ": cells whose values differ";
    }
    for (const std::string &f : notLoaded)
        std::cout << "[formulas] " << fs::path(f).filename().string() << ": the import failed\n";
    std::cout << "[formulas] in all: " << docs.size() << " files with formulas, " << formulas
              << " formula cells, " << compared << " compared, " << agreed << " agree\n";
    EXPECT_GT(compared, 0u);
}

} // namespace
