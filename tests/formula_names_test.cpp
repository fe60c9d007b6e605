/* formula_names_test.cpp -- the function-name translation (pieces, the
 * longest-name rule, both directions, localised names), the whole table
 * in both directions with the names next to its names, and the round trip
 * of whole formulas host -> ODS -> host over every function that has an
 * ODS name. */
#include <set>
#include <vector>

#include "formula_test_support.h"
#include "test_support.h"

using formula_test::Case;
using formula_test::Export;
using formula_test::Import;

namespace {

class FormulaNames : public formula_test::FormulaFixture {};
class FormulaRoundTrip : public formula_test::FormulaFixture {};
class FormulaGerman : public formula_test::FormulaFixture {};
class FormulaTable : public formula_test::FormulaFixture {};

std::string Translate(const std::string &text, uint32 d)
{
    char buf[XML_BUFSIZE] = {};
    std::strncpy(buf, text.c_str(), XML_MAXTEXT);
    TranslateFormula(buf, d);
    return buf;
}

/* The host's name of code i: the code without its "_" padding. */
std::string HostCode(int i)
{
    std::string code(isname + 3 * i, 3);
    if (code.back() == '_')
        code.pop_back();
    return code;
}

TEST_F(FormulaNames, InStringIgnoresCase)
{
    struct {
        const char *text, *part;
        BOOL found;
    } cases[] = {
        {"=SUMME(", "summe(", TRUE}, {"abc", "c", TRUE},  {"abc", "", TRUE},
        {"", "", TRUE},              {"ab", "abc", FALSE}, {"abc", "d", FALSE},
        {"abc", "ac", FALSE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.part);
        EXPECT_EQ(InString(c.text, c.part), c.found);
    }
}

TEST_F(FormulaNames, SeperateFunctionCutsAtEachParenthesis)
{
    struct {
        const char *formula;
        std::vector<std::string> pieces;   /* all but the last end with "(" */
    } cases[] = {
        {"=SUM(A1;MAX(B1;B2))", {"=SUM(", "A1;MAX(", "B1;B2))"}},
        {"(A1)+PI()", {"(", "A1)+PI(", ")"}},
        {"=A1+1", {"=A1+1"}},
        {"", {""}},
        {"((", {"(", "(", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formula);
        char piece[XML_BUFSIZE];
        uint16 pos = 0;
        for (size_t k = 0; k < c.pieces.size(); k++) {
            BOOL call = SeperateFunction(c.formula, piece, &pos);
            EXPECT_EQ(piece, c.pieces[k]);
            EXPECT_EQ(call, k + 1 < c.pieces.size() ? TRUE : FALSE);
        }
    }
}

TEST_F(FormulaNames, ImportGivesHostCodes)
{
    const Case cases[] = {
        {"=COUNTA(A1:A9)", "=NUM(A1:A9)"},
        {"=SUM(A1;MAX(B1;B2))", "=SUM(A1;MAX(B1;B2))"},
        {"=ROUND(A1;2)", "=ROU(A1;2)"},
        {"=ATAN(A1)", "=ATN(A1)"},
        {"=PI()", "=PI()"},
        {"=pi()", "=PI()"},
        {"=A1+1", "=A1+1"},
        {"=TANH(A1)", "=TNH(A1)"},
        {"=TAN(A1)", "=TAN(A1)"},
        {"=ASIN(A1)+SIN(A1)", "=ASN(A1)+SIN(A1)"},
        {"=TODAY()-WEEKDAY(A1)", "=TDY()-WKD(A1)"},
        {"=CONCATENATE(A1;B1)", "=CSC(A1;B1)"},
        /* CONCAT joins ranges, CONCATENATE does not: no name of CSC */
        {"=COM.MICROSOFT.CONCAT(A1:B1)", "=COM.MICROSOFT.CONCAT(A1:B1)"},
        {"=LN(A1)+OR(A1;B1)", "=LN(A1)+OR(A1;B1)"},
        {"=LOG10(A1)", "=L10(A1)"},
        /* MOD is the remainder; MODE has no code */
        {"=MOD(7;3)", "=MOD(7;3)"},
        {"=MODE(A1:A3)", "=MODE(A1:A3)"},
        {"=ORG.OPENOFFICE.DAYSINYEAR(A1)+ORG.OPENOFFICE.WEEKSINYEAR(A1)", "=DOY(A1)+WEK(A1)"},
        {"=ORG.OPENOFFICE.ISLEAPYEAR(A1)", "=LEP(A1)"},
        {"=FOO(A1)+BAR(1)", "=FOO(A1)+BAR(1)"},
        {"(A1)+SQRT(4)", "(A1)+SQR(4)"},
        /* a table name inside a longer name is no function of its own */
        {"=SUMPRODUCT(A1:A2;B1:B2)", "=SUMPRODUCT(A1:A2;B1:B2)"},
        {"=EOMONTH(A1;1)+UNICHAR(65)", "=EOMONTH(A1;1)+UNICHAR(65)"},
        {"=NUMBERVALUE(A1)*ISOYEAR(1)", "=NUMBERVALUE(A1)*ISOYEAR(1)"},
        {"=X.SUM(1)", "=X.SUM(1)"},
        {"=A1*PRODUCT(B1:B2)", "=A1*PRT(B1:B2)"},
        /* a name inside a string, a kept reference or a sheet name is text */
        {"=\"COUNTA(\"&COUNTA(1)", "=\"COUNTA(\"&NUM(1)"},
        {"=\"a\"\"COUNTA(\"&COUNTA(1)", "=\"a\"\"COUNTA(\"&NUM(1)"},
        {"=['file:///COUNTA(1).ods'#$S.A1]+COUNTA(1)", "=['file:///COUNTA(1).ods'#$S.A1]+NUM(1)"},
        {"=@SUMME COUNTA(@A1+COUNTA(1)", "=@SUMME COUNTA(@A1+NUM(1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Translate(c.input, 2), c.expected);
    }
}

TEST_F(FormulaNames, ExportGivesOdsNames)
{
    const Case cases[] = {
        {"of:=NUM([.A1:.A9])", "of:=COUNTA([.A1:.A9])"},
        {"of:=ROU([.A1];2)", "of:=ROUND([.A1];2)"},
        /* a function without an ODS name keeps its name */
        {"of:=SMT([.A1])", "of:=SMT([.A1])"},
        {"of:=NPER(1;2;3)+ROW()", "of:=NPER(1;2;3)+ROW()"},
        {"of:=SUMPRODUCT([.A1:.A2])", "of:=SUMPRODUCT([.A1:.A2])"},
        {"of:=CSC(1;2)", "of:=CONCATENATE(1;2)"},
        {"of:=TNH(1)+tan(1)", "of:=TANH(1)+TAN(1)"},
        {"of:=L10(1)", "of:=LOG10(1)"},
        {"of:=MOD(7;3)", "of:=MOD(7;3)"},
        {"of:=MODE(1)", "of:=MODE(1)"},
        {"of:=PI()+LN(1)", "of:=PI()+LN(1)"},
        {"of:=DOY(1)", "of:=ORG.OPENOFFICE.DAYSINYEAR(1)"},
        /* a name inside a string or a reference is text */
        {"of:=\"ROU(\"&ROU(1)", "of:=\"ROU(\"&ROUND(1)"},
        {"of:=[$'ROU(x'.A1]+ROU(1)", "of:=[$'ROU(x'.A1]+ROUND(1)"},
        {"of:=[$'it''s ROU('.A1]+ROU(1)", "of:=[$'it''s ROU('.A1]+ROUND(1)"},
        {"of:=[.A1]+1", "of:=[.A1]+1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Translate(c.input, 1), c.expected);
    }
}

/* The table as a whole: every ODS name is read as one host code and
 * written as that name again; every code with an ODS name stands once with
 * one and is written as it; a code without one keeps its name both ways;
 * and a name next to a table name (longer, beginning with it, or shorter,
 * with which it begins) is never taken for it, in either direction. */
TEST_F(FormulaTable, EveryNameGoesToOneCodeAndBack)
{
    auto upper = [](std::string t) {
        for (char &ch : t)
            ch = static_cast<char>(IUtility->ToUpper(static_cast<uint8>(ch)));
        return t;
    };
    std::set<std::string> names;
    for (int i = 0; i < FUNCTION_COUNT; i++) {
        names.insert(HostCode(i));
        if (std::strcmp(osname[i], "???") != 0)
            names.insert(upper(osname[i]));
    }
    int withName = 0;
    for (int i = 0; i < FUNCTION_COUNT; i++) {
        const std::string code = HostCode(i);
        int first = i;
        for (int j = i - 1; j >= 0; j--)
            if (HostCode(j) == code)
                first = j;
        if (std::strcmp(osname[i], "???") == 0) {
            if (first != i)
                continue;
            SCOPED_TRACE(code);
            EXPECT_EQ(Translate("of:=" + code + "(1)", 1), "of:=" + code + "(1)");
            EXPECT_EQ(Import(Export("=" + code + "(A1)")), "=" + code + "(A1)");
            continue;
        }
        const std::string name = osname[i];
        SCOPED_TRACE(name + " / " + code);
        EXPECT_EQ(first, i) << "a code with an ODS name stands once";
        for (int j = i + 1; j < FUNCTION_COUNT; j++) {
            if (HostCode(j) == code) {
                EXPECT_STREQ(osname[j], "???") << "a second entry of the code with an ODS name";
            }
        }
        EXPECT_EQ(name, upper(name)) << "written in LibreOffice's upper case";
        EXPECT_EQ(Translate("=" + name + "(1)", 2), "=" + code + "(1)");
        EXPECT_EQ(Translate("of:=" + code + "(1)", 1), "of:=" + name + "(1)");
        EXPECT_EQ(Export(Import("of:=" + name + "([.A1])")), "of:=" + name + "([.A1])");
        EXPECT_EQ(Import(Export("=" + code + "(A1)")), "=" + code + "(A1)");
        withName++;
    }
    EXPECT_GT(withName, 60);

    std::vector<std::string> near;
    for (const std::string &n : names) {
        for (const char *more : {"A", "IF", "10", "X", "S"}) {
            near.push_back(n + more);
            near.push_back(more + n);
        }
        near.push_back("X." + n);
        if (n.size() > 1) {
            near.push_back(n.substr(0, n.size() - 1));
            near.push_back(n.substr(1));
        }
    }
    int tried = 0;
    for (const std::string &v : near) {
        if (names.count(v) != 0)
            continue;
        SCOPED_TRACE(v);
        EXPECT_EQ(Translate("=" + v + "(1)", 2), "=" + v + "(1)");
        EXPECT_EQ(Translate("of:=" + v + "(1)", 1), "of:=" + v + "(1)");
        tried++;
    }
    EXPECT_GT(tried, 500);

    /* names that begin with others, side by side in one formula */
    const Case pairs[] = {
        {"of:=MOD(7;3)+MODE([.A1:.A3])", "=MOD(7;3)+MODE(A1:A3)"},
        {"of:=SUM([.A1])+SUMIF([.A1:.A2];1)", "=SUM(A1)+SUMIF(A1:A2;1)"},
        {"of:=COUNT([.A1])+COUNTA([.A1])", "=COUNT(A1)+NUM(A1)"},
        {"of:=IF(1;2)+IFERROR(1;2)", "=IF(1;2)+IFERROR(1;2)"},
        {"of:=LOG(10)+LOG10(10)", "=LOG(10)+L10(10)"},
        {"of:=T([.A1])&amp;TEXT([.A1];&quot;0&quot;)", "=T(A1)&TXT(A1;\"0\")"},
        {"of:=SINH(1)+SIN(1)+ASIN(1)", "=SNH(1)+SIN(1)+ASN(1)"},
    };
    for (const Case &c : pairs) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Import(c.input), c.expected);
        EXPECT_EQ(Export(c.expected), c.input);
    }
}

/* Names that grow on export are cut at 1023 characters. */
TEST_F(FormulaNames, GrowingFormulaIsCut)
{
    std::string in;
    while (in.size() + 4 <= XML_MAXTEXT)
        in += "ROU(";
    std::string expected;
    while (expected.size() < XML_MAXTEXT)
        expected += "ROUND(";
    expected.resize(XML_MAXTEXT);
    EXPECT_EQ(Translate(in, 1), expected);
}

/* Formulas built from every function with an ODS name, with references to
 * the same and other sheets, ranges, absolute markers, strings holding the
 * characters that the syntax and XML give meaning to, and comparisons,
 * come back from a save and a load as they were. */
TEST_F(FormulaRoundTrip, HostFormulaSurvivesExportAndImport)
{
    /* "#" stands for the function's host name */
    const char *shapes[] = {
        "=#(A1)",
        "=#(@Sheet2@A1:@Sheet2@B5;$C$3)+#()",
        "=IF(#(A$1:$B2)!=0;\"a,b:c;d&<e>\"\"f\";#(1.5))&\"x\"",
        "=#(@My Sheet@$A$1)>=10",
        "=#(AB12<=ZZ99;@S@A1:@T@B2)<#(\"A1\")",
        "=\"[.A1]@S@\"&#(A1:B2)>1",
        "=#(@O'Neil & <Co>@A1:@O'Neil & <Co>@B2)",
    };
    int tried = 0;
    for (int i = 0; i < FUNCTION_COUNT; i++) {
        if (std::strcmp(osname[i], "???") == 0)
            continue;
        /* a code that stands twice exports to the name of its first entry */
        bool first = true;
        for (int j = 0; j < i; j++)
            first = first && std::strncmp(isname + 3 * j, isname + 3 * i, 3) != 0;
        if (!first)
            continue;
        const std::string code = HostCode(i);
        for (const char *shape : shapes) {
            std::string host = shape;
            for (size_t p = host.find("#("); p != std::string::npos;
                 p = host.find("#(", p + code.size()))
                host.replace(p, 1, code);
            SCOPED_TRACE(host);
            std::string ods = Export(host);

            /* well-formed as an attribute value, with the ODS name */
            EXPECT_EQ(ods.find_first_of("<>\"'"), std::string::npos) << ods;
            for (size_t a = ods.find('&'); a != std::string::npos; a = ods.find('&', a + 1)) {
                bool entity = false;
                for (const char *e : {"&amp;", "&quot;", "&apos;", "&lt;", "&gt;"})
                    entity = entity || ods.compare(a, std::strlen(e), e) == 0;
                EXPECT_TRUE(entity) << ods.substr(a);
            }
            std::string odsUpper = ods;
            for (char &ch : odsUpper)
                ch = static_cast<char>(IUtility->ToUpper(static_cast<uint8>(ch)));
            std::string name = std::string(osname[i]) + "(";
            for (char &ch : name)
                ch = static_cast<char>(IUtility->ToUpper(static_cast<uint8>(ch)));
            EXPECT_NE(odsUpper.find(name), std::string::npos) << ods;

            EXPECT_EQ(Import(ods), host) << ods;
            tried++;
        }
    }
    EXPECT_GT(tried, 0);
}

TEST_F(FormulaRoundTrip, PercentAndDecimalCommaNormalise)
{
    const Case cases[] = {
        {"=A1*10%", "=A1*10/100"},
        {"=A1*2,5", "=A1*2.5"},
        {"=\"2,5\"", "=\"2,5\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Import(Export(c.input)), c.expected);
    }
}

TEST_F(FormulaGerman, LocalisedNamesExportToOdsNames)
{
    ReadFunctionTable(ts::SourcePath("config/deutsch.functions").c_str());
    ASSERT_STREQ(tname[2], "SUMME(");
    const Case exports[] = {
        {"=SUMME(A1)", "of:=SUM([.A1])"},
        {"=MITTELWERT(A1:B2)", "of:=AVERAGE([.A1:.B2])"},
        {"=WENN(A1>0;ANZAHL2(B1:B9);0)", "of:=IF([.A1]&gt;0;COUNTA([.B1:.B9]);0)"},
        {"=RUNDEN(WURZEL(A1);2)", "of:=ROUND(SQRT([.A1]);2)"},
        {"=LOG10(A1)", "of:=LOG10([.A1])"},
        {"=GANZZAHL(A1)*BOGENMASS(A1)", "of:=INT([.A1])*RADIANS([.A1])"},
    };
    for (const Case &c : exports) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Export(c.input), c.expected);
    }
    /* the import gives host codes whatever the language, and the export
     * takes them too, so that a file read and saved keeps its names */
    EXPECT_EQ(Import("of:=SUM([.A1])+ROUND(1;2)"), "=SUM(A1)+ROU(1;2)");
    EXPECT_EQ(Export("=NUM(A1:A2)+SUMME(B1)+ROU(1;2)+PI()"),
              "of:=COUNTA([.A1:.A2])+SUM([.B1])+ROUND(1;2)+PI()");
    for (int i = 0; i < FUNCTION_COUNT; i++) {
        if (std::strcmp(osname[i], "???") == 0)
            continue;
        const std::string ods = "of:=" + std::string(osname[i]) + "(1)";
        SCOPED_TRACE(ods);
        EXPECT_EQ(Export(Import(ods)), ods);
    }
}

} // namespace
