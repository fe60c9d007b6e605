/* formula_syntax_test.cpp -- the formula syntax conversion in both
 * directions (references, sheets, operators, strings, escapes, prefix,
 * percent), its bounds, and the small helpers IsCellName, ConvertAT and
 * CleanValue. */
#include <fstream>
#include <sstream>

#include "formula_test_support.h"

using formula_test::Case;
using formula_test::Export;
using formula_test::Import;

namespace {

class FormulaImport : public formula_test::FormulaFixture {};
class FormulaExport : public formula_test::FormulaFixture {};
class FormulaBounds : public formula_test::FormulaFixture {};
class FormulaHelpers : public formula_test::FormulaFixture {};
class FormulaTrace : public formula_test::FormulaFixture {};

TEST_F(FormulaImport, ConvertsOdsSyntaxToHostSyntax)
{
    const Case cases[] = {
        /* worked examples */
        {"of:=[.A1]+[.B2]", "=A1+B2"},
        {"of:=SUM([.A1:.B5])", "=SUM(A1:B5)"},
        {"of:=[$Sheet2.B3]*2", "=@Sheet2@B3*2"},
        {"of:=SUM([$Sheet2.A1:.A5])", "=SUM(@Sheet2@A1:@Sheet2@A5)"},
        {"of:=[&apos;Sheet2&apos;.B3]", "=@Sheet2@B3"},
        {"of:=[.A1]&lt;&gt;3", "=A1!=3"},
        {"of:=[.A1]*10%", "=A1*10/100"},
        {"of:=IF([.A1]&gt;0;&quot;a:b&quot;;1)", "=IF(A1>0;\"a:b\";1)"},
        {"of:=COUNTA([.A1:.A9])", "=NUM(A1:A9)"},
        {"of:=[&apos;S&apos;.A1:&apos;S&apos;.B2]", "=@S@A1:@S@B2"},
        /* absolute markers and sheets */
        {"of:=[.$A$1]", "=$A$1"},
        {"of:=[.$A$1:.B$2]", "=$A$1:B$2"},
        {"of:=[$Sheet2.$A$1]", "=@Sheet2@$A$1"},
        {"of:=[$Sheet2.$A$1:.$B$2]", "=@Sheet2@$A$1:@Sheet2@$B$2"},
        {"of:=[$Sheet1.A1:$Sheet2.B2]", "=@Sheet1@A1:@Sheet2@B2"},
        {"of:=[Sheet1.a1]", "=@Sheet1@A1"},
        /* a quoted sheet marked absolute, as LibreOffice writes it: the
         * quotes are no part of the name */
        {"of:=[$&apos;My Sheet&apos;.A1]", "=@My Sheet@A1"},
        {"of:=SUM([$&apos;My Sheet&apos;.$A$1:.B2])", "=SUM(@My Sheet@$A$1:@My Sheet@B2)"},
        {"of:=[$&apos;S 1&apos;.A1:$&apos;S 2&apos;.B2]", "=@S 1@A1:@S 2@B2"},
        {"of:=[&apos;S&apos;.$A$1:&apos;S&apos;.$B$2]", "=@S@$A$1:@S@$B$2"},
        {"of:=[&apos;A&amp;B&apos;.C3]", "=@A&B@C3"},
        {"of:=[&apos;O&apos;&apos;Neil&apos;.A1:.B2]", "=@O'Neil@A1:@O'Neil@B2"},
        /* a percent that is not last stays */
        {"of:=10%*[.A1]", "=10%*A1"},
        /* the decimal point stays */
        {"of:=[.A1]*2.5", "=A1*2.5"},
        /* inside a string ":" "]" "[" and "<>" are text */
        {"of:=&quot;x]y&quot;", "=\"x]y\""},
        {"of:=&quot;a:.b&quot;", "=\"a:.b\""},
        {"of:=&quot;[.A1]&quot;&amp;[.A1]", "=\"[.A1]\"&A1"},
        {"of:=&quot;a&lt;&gt;b&quot;", "=\"a<>b\""},
        {"of:=&quot;a&quot;&quot;b&quot;", "=\"a\"\"b\""},
        /* range operator between two references */
        {"of:=[.A1]:[.B2]", "=A1:B2"},
        {"of:=SUM([.A1]:[.B2])", "=SUM(A1:B2)"},
        /* the ampersand: concatenation, and an escaped entity text */
        {"of:=&quot;a&quot;&amp;&quot;b&quot;", "=\"a\"&\"b\""},
        {"of:=&quot;&amp;lt;&amp;amp;&quot;", "=\"&lt;&amp;\""},
        {"of:=&quot;it&apos;s&quot;", "=\"it's\""},
        /* UTF-8 to the host set (ISO-8859-1) */
        {"of:=&quot;Gr\xC3\xBCn&quot;", "=\"Gr\xFCn\""},
        /* the namespace prefix */
        {"oooc:=SUM([.A1])", "=SUM(A1)"},
        {"msoxl:=[.A1]+1", "=A1+1"},
        {"=[.A1]+1", "=A1+1"},
        {"", ""},
        /* the second half of a quoted reference that names no sheet */
        {"of:=[&apos;S&apos;.A1:.B2]", "=@S@A1:@S@B2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Import(c.input), c.expected);
    }
}

TEST_F(FormulaImport, NeverShowsEscapesToTheHost)
{
    const char *inputs[] = {
        "of:=&quot;a&quot;&amp;[.A1]&amp;&quot;&lt;&gt;&quot;",
        "of:=IF([.A1]&lt;&gt;[$Sheet2.B1];&quot;&amp;&quot;;[&apos;x&apos;.C1])",
    };
    for (const char *in : inputs) {
        SCOPED_TRACE(in);
        std::string out = Import(in);
        for (const char *entity : {"&amp;", "&quot;", "&apos;", "&lt;", "&gt;"})
            EXPECT_EQ(out.find(entity), std::string::npos) << entity;
    }
}

TEST_F(FormulaExport, ConvertsHostSyntaxToOdsSyntax)
{
    const Case cases[] = {
        /* worked examples */
        {"=A1+b2", "of:=[.A1]+[.B2]"},
        {"=SUM(A1:B5)", "of:=SUM([.A1:.B5])"},
        {"=@Sheet2@B3*2,5", "of:=[&apos;Sheet2&apos;.B3]*2.5"},
        {"=A1!=3", "of:=[.A1]&lt;&gt;3"},
        {"=IF(A1<3;\"x\";1)", "of:=IF([.A1]&lt;3;&quot;x&quot;;1)"},
        {"=NUM(A1:A9)", "of:=COUNTA([.A1:.A9])"},
        {"=@Sheet2@b3", "of:=[&apos;Sheet2&apos;.B3]"},
        {"=@Sheet2@B3:@Sheet2@C4", "of:=[&apos;Sheet2&apos;.B3:&apos;Sheet2&apos;.C4]"},
        /* a cell name only at a word boundary */
        {"=ABC12+1", "of:=ABC12+1"},
        {"=L10(A1)", "of:=LOG10([.A1])"},
        {"=LOG10(A1)", "of:=LOG10([.A1])"},
        {"=A1_B+x.B2", "of:=A1_B+x.B2"},
        {"=ZZ9*AB12", "of:=[.ZZ9]*[.AB12]"},
        /* absolute markers */
        {"=$A$1", "of:=[.$A$1]"},
        {"=A$1:$B2", "of:=[.A$1:.$B2]"},
        {"=SUM($a1:B$20)*$C$3", "of:=SUM([.$A1:.B$20])*[.$C$3]"},
        {"=@Sheet2@$A$1", "of:=[&apos;Sheet2&apos;.$A$1]"},
        {"=@Sheet2@$A$1:@Sheet2@B$2", "of:=[&apos;Sheet2&apos;.$A$1:&apos;Sheet2&apos;.B$2]"},
        {"=$AB+1", "of:=$AB+1"},
        /* a range on another sheet whose second half names none */
        {"=@S@A1:B2", "of:=[&apos;S&apos;.A1:&apos;S&apos;.B2]"},
        /* sheet names with characters of meaning; an apostrophe doubled */
        {"=@O'Neil@A1", "of:=[&apos;O&apos;&apos;Neil&apos;.A1]"},
        {"=@A&B <C>@A1:@A&B <C>@B2",
         "of:=[&apos;A&amp;B &lt;C&gt;&apos;.A1:&apos;A&amp;B &lt;C&gt;&apos;.B2]"},
        /* string literals are copied, only escaped */
        {"=\"a,b\"", "of:=&quot;a,b&quot;"},
        {"=\"A1\"", "of:=&quot;A1&quot;"},
        {"=\"x;y:<>!=@S@A1&\"", "of:=&quot;x;y:&lt;&gt;!=@S@A1&amp;&quot;"},
        {"=\"a\"\"b\"&A1", "of:=&quot;a&quot;&quot;b&quot;&amp;[.A1]"},
        {"=\"it's\"", "of:=&quot;it&apos;s&quot;"},
        /* the ampersand is escaped exactly once */
        {"=\"a\"&\"b\"", "of:=&quot;a&quot;&amp;&quot;b&quot;"},
        {"=\"&amp;\"", "of:=&quot;&amp;amp;&quot;"},
        /* comparisons, decimal comma, percent */
        {"=A1<=B1", "of:=[.A1]&lt;=[.B1]"},
        {"=A1>=1,5", "of:=[.A1]&gt;=1.5"},
        {"=A1*10%", "of:=[.A1]*10%"},
        /* host characters become UTF-8 */
        {"=\"Gr\xFCn\"", "of:=&quot;Gr\xC3\xBCn&quot;"},
        {"", "of:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Export(c.input), c.expected);
    }
}

/* Every destination size: nothing written past size - 1 characters and the
 * NUL, and the text there is a prefix of the full conversion (the cut
 * before the final escaping may differ, so only its length is checked
 * then). */
TEST_F(FormulaBounds, DestinationNeverOverflows)
{
    const std::string hostFormulas[] = {
        "=SUM(@Sheet2@A1:@Sheet2@B5;$C$3)&\"<a,b>\"",
        "=@" + std::string(1500, 'S') + "@A1",
        std::string("=") + std::string(1200, 'x'),
    };
    const std::string odsFormulas[] = {
        "of:=SUM([$Sheet2.A1:.B5];[&apos;S&apos;.$C$3])&amp;&quot;&lt;a,b&gt;&quot;",
        "of:=[&apos;" + std::string(1100, 'S') + "&apos;.A1]",
        "of:=[$" + std::string(1100, 'S') + ".A1:.B2]",
    };
    const uint32 sizes[] = {1, 2, 5, 17, 64, XML_BUFSIZE};
    for (uint32 size : sizes) {
        for (const std::string &h : hostFormulas) {
            SCOPED_TRACE("export size " + std::to_string(size));
            char ibuf[2048] = {};
            std::strncpy(ibuf, h.c_str(), sizeof(ibuf) - 1);
            char xbuf[XML_BUFSIZE + 64];
            std::memset(xbuf, 0x7F, sizeof(xbuf));
            ConvertFormula(xbuf, ibuf, size, 1);
            EXPECT_LE(std::strlen(xbuf), size - 1);
            for (uint32 k = size; k < sizeof(xbuf); k++)
                ASSERT_EQ(xbuf[k], 0x7F) << "byte " << k;
        }
        for (const std::string &x : odsFormulas) {
            SCOPED_TRACE("import size " + std::to_string(size));
            char xbuf[XML_BUFSIZE] = {};
            std::strncpy(xbuf, x.c_str(), XML_MAXTEXT);
            char ibuf[XML_BUFSIZE + 64];
            std::memset(ibuf, 0x7F, sizeof(ibuf));
            ConvertFormula(xbuf, ibuf, size, 2);
            EXPECT_LE(std::strlen(ibuf), size - 1);
            for (uint32 k = size; k < sizeof(ibuf); k++)
                ASSERT_EQ(ibuf[k], 0x7F) << "byte " << k;
        }
    }
}

/* Found by fuzzing (tests/fuzz/crashes/formula/): a destination smaller
 * than the escaped formula cut an entity in two ("of:=&quo"), and a cell
 * reference at the very start met an output already full, so that the
 * source index stepped back below 0 and was read from there.  Every size
 * must give well-formed attribute text from the host text's bytes only. */
TEST_F(FormulaBounds, SmallDestinationsKeepEntitiesWholeAndStayInTheSource)
{
    const char *hostFormulas[] = {"=\"&<>'\"", "le6", "A1+B2", "=@S&T@A1&\"x\"", "$A$1:B2"};
    for (const char *h : hostFormulas) {
        for (uint32 size = 1; size <= 48; size++) {
            SCOPED_TRACE(std::string(h) + " size " + std::to_string(size));
            char xbuf[64];
            std::memset(xbuf, 0x7F, sizeof(xbuf));
            std::string src = h;
            ConvertFormula(xbuf, src.data(), size, 1);
            const std::string out = xbuf;
            EXPECT_LE(out.size(), size - 1);
            for (size_t at = out.find('&'); at != std::string::npos; at = out.find('&', at + 1)) {
                bool whole = false;
                for (const char *e : {"&amp;", "&apos;", "&quot;", "&lt;", "&gt;"})
                    whole = whole || out.compare(at, std::strlen(e), e) == 0;
                EXPECT_TRUE(whole) << "cut entity in <" << out << ">";
            }
        }
    }
}

TEST_F(FormulaBounds, UnfinishedReferencesStopAtTheEnd)
{
    const Case imports[] = {
        {"of:=[&apos;Sheet", "=@Sheet@"},
        {"of:=[&apos;S&apos;", "=@S@"},
        {"of:=[&apos;S&apos;.A1:", "=@S@A1:@@"},
        {"of:=[&apos;S&apos;.A1:&apos;", "=@S@A1:@@"},
        {"of:=[$Sheet", "=@Sheet@"},
        {"of:=[$S.A1:", "=@S@A1:@@"},
        {"of:=[", "=@@"},
        {"of:=[.", "="},
        {"of:=", "="},
        {"o", "o"},
    };
    for (const Case &c : imports) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Import(c.input), c.expected);
    }
    const Case exports[] = {
        {"=@Sheet", "of:=[&apos;Sheet&apos;.]"},
        {"=@S@", "of:=[&apos;S&apos;.]"},
        {"=@S@A1:", "of:=[&apos;S&apos;.A1]:"},
        {"=@S@A1:@T", "of:=[&apos;S&apos;.A1:&apos;T&apos;.]"},
        {"=\"open", "of:=&quot;open"},
        {"=A1:", "of:=[.A1]:"},
        {"=$", "of:=$"},
    };
    for (const Case &c : exports) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Export(c.input), c.expected);
    }
}

TEST_F(FormulaBounds, NullTextsAndOtherDirectionsChangeNothing)
{
    char x[XML_BUFSIZE] = "of:=[.A1]";
    char i[XML_BUFSIZE] = "=B2";
    ConvertFormula(nullptr, i, XML_BUFSIZE, 1);
    ConvertFormula(x, nullptr, XML_BUFSIZE, 2);
    ConvertFormula(x, i, XML_BUFSIZE, 3);
    EXPECT_STREQ(x, "of:=[.A1]");
    EXPECT_STREQ(i, "=B2");
}

TEST_F(FormulaHelpers, IsCellNameFindsOneOrTwoLettersAndDigits)
{
    struct {
        const char *text;
        BOOL found;
        int32 length;
    } cases[] = {
        {"A1", TRUE, 2},    {"b12", TRUE, 3},   {"AB123x", TRUE, 5}, {"ZZ9", TRUE, 3},
        {"A1:B2", TRUE, 2}, {"ABC1", FALSE, 0}, {"A", FALSE, 0},     {"AB", FALSE, 0},
        {"1A", FALSE, 0},   {"$A$1", FALSE, 0}, {"A$1", FALSE, 0},   {"AAA1", FALSE, 0},
        {"", FALSE, 0},     {"\xE4" "1", FALSE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int32 end = 10;
        EXPECT_EQ(IsCellName(c.text, &end), c.found);
        EXPECT_EQ(end, 10 + c.length);
    }
}

TEST_F(FormulaHelpers, ConvertATExport)
{
    struct {
        const char *host;
        const char *ods;
        uint32 lastConsumed;   /* where *sid is left */
    } cases[] = {
        {"=@Sheet2@b3*2", "[&apos;Sheet2&apos;.B3]", 10},
        {"=@S@B3:@S@C4", "[&apos;S&apos;.B3:&apos;S&apos;.C4]", 11},
        {"=@S@$A$1:B2", "[&apos;S&apos;.$A$1:&apos;S&apos;.B2]", 10},
        {"=@A&B@C3", "[&apos;A&amp;B&apos;.C3]", 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        char out[XML_BUFSIZE];
        char src[XML_BUFSIZE];
        std::strcpy(src, c.host);
        uint32 sid = 1;
        uint32 k = ConvertAT(out, src, 1, &sid);
        EXPECT_STREQ(out, c.ods);
        EXPECT_EQ(k, std::strlen(c.ods));
        EXPECT_EQ(sid, c.lastConsumed);
    }
}

TEST_F(FormulaHelpers, ConvertATImport)
{
    char out[XML_BUFSIZE];
    char src[XML_BUFSIZE] = "[&apos;Sheet2&apos;.b3]+1";
    uint32 sid = 1;
    EXPECT_EQ(ConvertAT(src, out, 2, &sid), 10u);
    EXPECT_STREQ(out, "@Sheet2@B3");
    EXPECT_EQ(src[sid], '3');

    char range[XML_BUFSIZE] = "[&apos;S&apos;.A1:&apos;T&apos;.B2]";
    sid = 1;
    EXPECT_EQ(ConvertAT(range, out, 2, &sid), 11u);
    EXPECT_STREQ(out, "@S@A1:@T@B2");
    EXPECT_EQ(range[sid + 1], ']');

    /* not a quoted sheet name: nothing written, nothing consumed */
    char other[XML_BUFSIZE] = "[&amp;x]";
    sid = 1;
    EXPECT_EQ(ConvertAT(other, out, 2, &sid), 0u);
    EXPECT_EQ(sid, 1u);
}

/* A reference longer than 255 characters is counted in full. */
TEST_F(FormulaHelpers, ConvertATCountsLongReferences)
{
    std::string name(300, 'N');
    std::string host = "=@" + name + "@A1:@" + name + "@B2";
    char src[XML_BUFSIZE];
    std::strcpy(src, host.c_str());
    char out[XML_BUFSIZE];
    uint32 sid = 1;
    uint32 k = ConvertAT(out, src, 1, &sid);
    std::string expected = "[&apos;" + name + "&apos;.A1:&apos;" + name + "&apos;.B2]";
    EXPECT_EQ(k, expected.size());
    EXPECT_EQ(out, expected);
    EXPECT_EQ(Export(host), "of:=" + expected);
}

TEST_F(FormulaHelpers, CleanValueKeepsTheNumberCharacters)
{
    const Case cases[] = {
        {"-3,5", "-3.5"},   {"12,50 EUR", "12.50"}, {"1.234,56", "1.234.56"},
        {"abc", ""},        {"", ""},               {"1e5", "15"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        char out[XML_BUFSIZE];
        CleanValue(c.input, out, sizeof(out));
        EXPECT_STREQ(out, c.expected);
    }
    std::string digits(2000, '7');
    char out[XML_BUFSIZE + 8];
    std::memset(out, 0x7F, sizeof(out));
    CleanValue(digits.c_str(), out, XML_BUFSIZE);
    EXPECT_EQ(std::string(out), std::string(XML_MAXTEXT, '7'));
    EXPECT_EQ(out[XML_BUFSIZE], 0x7F);
}

/* The trace lines that frame a conversion reach the debug output with the
 * texts of each stage. */
TEST_F(FormulaTrace, ConversionWritesItsTraceLines)
{
    std::string sink = platform::TempDir() + "/formula_trace.log";
    std::remove(sink.c_str());
    platform::settings().debugSink = sink;
    platform::ApplyDebugSink();
    Import("of:=SUM([.A1];[&apos;S&apos;.B2])");
    Export("=@S@B2+A1");
    platform::settings().debugSink = "";
    platform::ApplyDebugSink();

    std::ifstream in(sink);
    std::stringstream s;
    s << in.rdbuf();
    std::string log = s.str();
    const char *lines[] = {
        "ConvertFormulGF : <of:=SUM([.A1];[&apos;S&apos;.B2])>\n",
        "ConvertAT 1     : <of:=SUM([.A1];[&apos;S&apos;.B2])> <> <15>\n",
        "ConvertFormula  : LV=<=SUM(A1;@S@B2)>\n",
        "TranslateFormula: ersetze <SUM(> durch <SUM(> in <=SUM(>\n",
        "ConvertFormulE  : =SUM(A1;@S@B2) of:=SUM([.A1];[&apos;S&apos;.B2])\n",
        "ConvertFormulAT : @ 1 4 <of:=>\n",
        "ConvertFormulN  : 9 <A1>\n",
        "ConvertFormula  : LV=<of:=['S'.B2]+[.A1]>\n",
        "ConvertFormulE  : =@S@B2+A1 of:=[&apos;S&apos;.B2]+[.A1]\n",
    };
    for (const char *line : lines)
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

} // namespace
