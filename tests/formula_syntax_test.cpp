/* formula_syntax_test.cpp -- the formula syntax conversion in both
 * directions (references, sheets, quoted sheet names, whole columns and
 * rows, references kept as they stand, operators, strings, escapes,
 * prefix, percent), its bounds, and the small helpers IsCellName,
 * ConvertAT and CleanValue. */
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
class FormulaSheets : public formula_test::FormulaFixture {};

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
        /* UTF-8 to the host set (Windows-1252) */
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
        {"=@Sheet2@B3*2,5", "of:=[$Sheet2.B3]*2.5"},
        {"=A1!=3", "of:=[.A1]&lt;&gt;3"},
        {"=IF(A1<3;\"x\";1)", "of:=IF([.A1]&lt;3;&quot;x&quot;;1)"},
        {"=NUM(A1:A9)", "of:=COUNTA([.A1:.A9])"},
        {"=@Sheet2@b3", "of:=[$Sheet2.B3]"},
        /* a range's second half names its sheet only where it is another */
        {"=@Sheet2@B3:@Sheet2@C4", "of:=[$Sheet2.B3:.C4]"},
        {"=@S@A1:@T@B2", "of:=[$S.A1:$T.B2]"},
        {"=A1:@T@B2", "of:=[.A1:$T.B2]"},
        /* a cell name only at a word boundary; columns have up to three
         * letters, as the host reads them, up to XFD */
        {"=ABC12+1", "of:=[.ABC12]+1"},
        {"=XFD1048576+$aaa$1", "of:=[.XFD1048576]+[.$AAA$1]"},
        {"=XFE1+ABCD1+A0+A10485760", "of:=XFE1+ABCD1+A0+A10485760"},
        {"=AB12c+A1.5", "of:=AB12c+A1.5"},
        {"=L10(A1)", "of:=LOG10([.A1])"},
        {"=LOG10(A1)", "of:=LOG10([.A1])"},
        {"=A1_B+x.B2", "of:=A1_B+x.B2"},
        {"=ZZ9*AB12", "of:=[.ZZ9]*[.AB12]"},
        /* absolute markers */
        {"=$A$1", "of:=[.$A$1]"},
        {"=A$1:$B2", "of:=[.A$1:.$B2]"},
        {"=SUM($a1:B$20)*$C$3", "of:=SUM([.$A1:.B$20])*[.$C$3]"},
        {"=@Sheet2@$A$1", "of:=[$Sheet2.$A$1]"},
        {"=@Sheet2@$A$1:@Sheet2@B$2", "of:=[$Sheet2.$A$1:.B$2]"},
        {"=$AB+1", "of:=$AB+1"},
        /* a range on another sheet whose second half names none */
        {"=@S@A1:B2", "of:=[$S.A1:.B2]"},
        /* sheet names with characters of meaning; an apostrophe doubled */
        {"=@O'Neil@A1", "of:=[$&apos;O&apos;&apos;Neil&apos;.A1]"},
        {"=@A&B <C>@A1:@A&B <C>@B2",
         "of:=[$&apos;A&amp;B &lt;C&gt;&apos;.A1:.B2]"},
        /* string literals are copied, only escaped; a function name or a
         * reference inside one is text */
        {"=\"a,b\"", "of:=&quot;a,b&quot;"},
        {"=\"NUM(1);[.A1]\"&NUM(A1)", "of:=&quot;NUM(1);[.A1]&quot;&amp;COUNTA([.A1])"},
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

/* A sheet name that needs quotes, as LibreOffice writes it (apostrophes
 * as "&apos;") and as Gnumeric does (literal apostrophes), with and
 * without the absolute "$", an apostrophe of the name doubled, reaches the
 * host as the name itself between "@" and is saved in LibreOffice's form. */
TEST_F(FormulaSheets, QuotedSheetNamesBothWays)
{
    struct {
        const char *written;   /* the attribute as a program wrote it */
        const char *host;
        const char *saved;     /* the attribute the export writes */
    } cases[] = {
        {"of:=[$&apos;My Sheet&apos;.A1]", "=@My Sheet@A1", "of:=[$&apos;My Sheet&apos;.A1]"},
        {"of:=[$'My Sheet'.A1]", "=@My Sheet@A1", "of:=[$&apos;My Sheet&apos;.A1]"},
        {"of:=['My Sheet'.$A$1]", "=@My Sheet@$A$1", "of:=[$&apos;My Sheet&apos;.$A$1]"},
        {"of:=[&apos;My Sheet&apos;.A1]", "=@My Sheet@A1", "of:=[$&apos;My Sheet&apos;.A1]"},
        {"of:=[$&#39;My Sheet&#x27;.A1]", "=@My Sheet@A1", "of:=[$&apos;My Sheet&apos;.A1]"},
        {"of:=[$&apos;Bob&apos;&apos;s &amp; Co&apos;.A1]", "=@Bob's & Co@A1",
         "of:=[$&apos;Bob&apos;&apos;s &amp; Co&apos;.A1]"},
        {"of:=[$'Bob''s &amp; Co'.A1]", "=@Bob's & Co@A1", "of:=[$&apos;Bob&apos;&apos;s &amp; Co&apos;.A1]"},
        {"of:=['Bob&apos;'s &amp; Co'.B2]*2", "=@Bob's & Co@B2*2",
         "of:=[$&apos;Bob&apos;&apos;s &amp; Co&apos;.B2]*2"},
        {"of:=[$'''quoted'''.A1]", "=@'quoted'@A1", "of:=[$&apos;&apos;&apos;quoted&apos;&apos;&apos;.A1]"},
        /* ranges: the second half without a sheet, or with the same one */
        {"of:=SUM([$'My Sheet'.A1:.B3])", "=SUM(@My Sheet@A1:@My Sheet@B3)",
         "of:=SUM([$&apos;My Sheet&apos;.A1:.B3])"},
        {"of:=SUM(['My Sheet'.A1:'My Sheet'.B3])", "=SUM(@My Sheet@A1:@My Sheet@B3)",
         "of:=SUM([$&apos;My Sheet&apos;.A1:.B3])"},
        {"of:=SUM([$&apos;My Sheet&apos;.$A$1:$&apos;Bob&apos;&apos;s &amp; Co&apos;.B$3])",
         "=SUM(@My Sheet@$A$1:@Bob's & Co@B$3)",
         "of:=SUM([$&apos;My Sheet&apos;.$A$1:$&apos;Bob&apos;&apos;s &amp; Co&apos;.B$3])"},
        /* names beyond ASCII go through the host's 8-bit set */
        {"of:=[$'Daten \xC3\x9C" "bersicht'.D6]", "=@Daten \xDC" "bersicht@D6",
         "of:=[$&apos;Daten \xC3\x9C" "bersicht&apos;.D6]"},
        {"of:=[$&apos;Daten \xC3\x9C" "bersicht&apos;.D6:.E7]",
         "=@Daten \xDC" "bersicht@D6:@Daten \xDC" "bersicht@E7",
         "of:=[$&apos;Daten \xC3\x9C" "bersicht&apos;.D6:.E7]"},
        /* characters of the syntax inside a quoted name are the name's */
        {"of:=[$'a].b:c'.A1]", "=@a].b:c@A1", "of:=[$&apos;a].b:c&apos;.A1]"},
        {"of:=[$'say &quot;hi&quot;'.A1]&amp;&quot;x&quot;", "=@say \"hi\"@A1&\"x\"",
         "of:=[$&apos;say &quot;hi&quot;&apos;.A1]&amp;&quot;x&quot;"},
        {"of:=[$'COUNTA('.A1]+COUNTA(1)", "=@COUNTA(@A1+NUM(1)", "of:=[$&apos;COUNTA(&apos;.A1]+COUNTA(1)"},
        {"of:=[$'A1'.B2]", "=@A1@B2", "of:=[$A1.B2]"},
        /* plain names */
        {"of:=[$Data.A1]+[Data.B2]", "=@Data@A1+@Data@B2", "of:=[$Data.A1]+[$Data.B2]"},
        /* a name with "@" cannot stand in the host's syntax: kept as it came */
        {"of:=[$'a@b'.A1]", "=[$'a@b'.A1]", "of:=[$&apos;a@b&apos;.A1]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(Import(c.written), c.host);
        EXPECT_EQ(Export(c.host), c.saved);
        EXPECT_EQ(Import(c.saved), c.host);
    }
}

/* A sheet name is quoted where LibreOffice quotes it (as its own saves
 * show): unless it is letters, digits and "_" alone and no number. */
TEST_F(FormulaSheets, NamesAreQuotedWhereLibreOfficeQuotesThem)
{
    const Case cases[] = {
        {"=@\xDC" "bersicht@A1", "of:=[$\xC3\x9C" "bersicht.A1]"},
        {"=@A1@A1", "of:=[$A1.A1]"},
        {"=@x_1@A1", "of:=[$x_1.A1]"},
        {"=@1a@A1", "of:=[$1a.A1]"},
        {"=@2024@A1", "of:=[$&apos;2024&apos;.A1]"},
        {"=@Donn\xE9" "es 2@A1", "of:=[$&apos;Donn\xC3\xA9" "es 2&apos;.A1]"},
        {"=@a-b@A1", "of:=[$&apos;a-b&apos;.A1]"},
        {"=@a.b@A1", "of:=[$&apos;a.b&apos;.A1]"},
        {"=@x\xD7y@A1", "of:=[$&apos;x\xC3\x97y&apos;.A1]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Export(c.input), c.expected);
        EXPECT_EQ(Import(c.expected), c.input);
    }
}

/* Whole columns and rows, as LibreOffice writes them, are ranges over all
 * rows (columns) in the host, and such ranges are saved as whole columns
 * (rows) again. */
TEST_F(FormulaSheets, WholeColumnsAndRows)
{
    struct {
        const char *written;
        const char *host;
        const char *saved;
    } cases[] = {
        {"of:=SUM([.A:.A])", "=SUM(A$1:A$1048576)", "of:=SUM([.A:.A])"},
        {"of:=SUM([.$A:.$B])", "=SUM($A$1:$B$1048576)", "of:=SUM([.$A:.$B])"},
        {"of:=SUM([.1:.2])", "=SUM($A1:$XFD2)", "of:=SUM([.1:.2])"},
        {"of:=SUM([.$1:.$2])", "=SUM($A$1:$XFD$2)", "of:=SUM([.$1:.$2])"},
        {"of:=SUM([$Two.A:.A])", "=SUM(@Two@A$1:@Two@A$1048576)", "of:=SUM([$Two.A:.A])"},
        {"of:=SUM([$&apos;My Sheet&apos;.2:.3])", "=SUM(@My Sheet@$A2:@My Sheet@$XFD3)",
         "of:=SUM([$&apos;My Sheet&apos;.2:.3])"},
        {"of:=SUM([.B1:.B1048575])", "=SUM(B1:B1048575)", "of:=SUM([.B1:.B1048575])"},
        /* a column with a cell, or a column alone, is no range of the host */
        {"of:=SUM([.A:.B2])", "=SUM([.A:.B2])", "of:=SUM([.A:.B2])"},
        {"of:=SUM([.A])", "=SUM([.A])", "of:=SUM([.A])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(Import(c.written), c.host);
        EXPECT_EQ(Export(c.host), c.saved);
        EXPECT_EQ(Import(c.saved), c.host);
    }
    /* LibreOffice writes a range over all rows as whole columns too */
    EXPECT_EQ(Export("=SUM(A1:XFD1048576)"), "of:=SUM([.A:.XFD])");
    EXPECT_EQ(Export("=SUM(@S@$A1:@S@$XFD1)"), "of:=SUM([$S.1:.1])");
}

/* What LibreOffice and Gnumeric write is saved as it came, where the host
 * holds it whole; where the host cannot tell two forms apart, the form
 * LibreOffice writes is saved.  References the host cannot hold (another
 * document, deleted cells, columns beyond XFD) are kept as they stand. */
TEST_F(FormulaSheets, WrittenFormulasAreSavedAsTheyCame)
{
    const char *same[] = {
        "of:=[.A1]+[.B2]",
        "of:=SUM([.A1:.B5];[.$C$3];7)",
        "of:=[.A1]&lt;&gt;[.B1]",
        "of:=IF([.A1]&lt;=[.B1];[.A1]&gt;=2;[.A1]&lt;3)",
        "of:=&quot;a;[b]&quot;&amp;[.A1]&amp;&quot;it&apos;s&quot;",
        "of:=&quot;abc&quot;",
        "of:=&quot;a&quot;&quot;b&quot;",
        "of:=&quot;&quot;",
        "of:=&quot;SUM(1);[.A1]:@S@&quot;",
        "of:=MOD(7;3)+MODE([.A1:.A3])",
        "of:=[.AAA1]+[.$XFD$1048576]",
        "of:=[$S.A1:.B2]~[.C3]",
        "of:=ORG.OPENOFFICE.DAYSINYEAR([.A1])+ORG.OPENOFFICE.WEEKSINYEAR(1)",
        "of:=PI()*[.A1]*2.5",
        "of:=SUM([&apos;file:///x/extdata.ods&apos;#$Data.$A$1:.$AMJ$1048576])",
        "of:=COUNTA([&apos;file:///a(1).ods&apos;#$&apos;S 1&apos;.A1])",
        "of:=[.#REF!]+[.A#REF!]+[$#REF!.A1]",
        "of:=[.AAAA1]+[.A1048577]",
    };
    for (const char *x : same) {
        SCOPED_TRACE(x);
        EXPECT_EQ(Export(Import(x)), x);
    }
    const Case changed[] = {
        {"of:=[Two.A1]+[$Two.A1:$Two.B2]", "of:=[$Two.A1]+[$Two.A1:.B2]"},
        {"of:=Pi()", "of:=PI()"},
        {"oooc:=SUM([.A1])", "of:=SUM([.A1])"},
        {"of:=[.A1]*10%", "of:=[.A1]*10/100"},
    };
    for (const Case &c : changed) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Export(Import(c.input)), c.expected);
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

/* An unfinished reference is no reference: it is kept as it stands, so
 * that it is saved as it was read. */
TEST_F(FormulaBounds, UnfinishedReferencesStopAtTheEnd)
{
    const Case imports[] = {
        {"of:=[&apos;Sheet", "=['Sheet"},
        {"of:=[&apos;S&apos;", "=['S'"},
        {"of:=[&apos;S&apos;.A1:", "=['S'.A1:"},
        {"of:=[&apos;S&apos;.A1:&apos;", "=['S'.A1:'"},
        {"of:=[$Sheet", "=[$Sheet"},
        {"of:=[$S.A1:", "=[$S.A1:"},
        {"of:=[", "=["},
        {"of:=[.", "=[."},
        {"of:=", "="},
        {"o", "o"},
    };
    for (const Case &c : imports) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Import(c.input), c.expected);
        if (std::strncmp(c.input, "of:", 3) == 0) {
            EXPECT_EQ(Export(Import(c.input)), c.input) << "saved again";
        }
    }
    const Case exports[] = {
        {"=@Sheet", "of:=@Sheet"},
        {"=@S@", "of:=@S@"},
        {"=@@A1", "of:=@@A1"},
        {"=@S@A1:", "of:=[$S.A1]:"},
        {"=@S@A1:@T", "of:=[$S.A1]:@T"},
        {"=\"open", "of:=&quot;open"},
        {"=A1:", "of:=[.A1]:"},
        {"=$", "of:=$"},
        {"=[.A1", "of:=[.A1"},
    };
    for (const Case &c : exports) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Export(c.input), c.expected);
        EXPECT_EQ(Import(Export(c.input)), c.input) << "read again";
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
        {"=@Sheet2@b3*2", "[$Sheet2.B3]", 10},
        {"=@S@B3:@S@C4", "[$S.B3:.C4]", 11},
        {"=@S@$A$1:B2", "[$S.$A$1:.B2]", 10},
        {"=@A&B@C3", "[$&apos;A&amp;B&apos;.C3]", 7},
        {"=@S@A$1:B$1048576", "[$S.A:.B]", 16},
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

    /* no reference of the host: nothing written, nothing consumed */
    char out[XML_BUFSIZE];
    char src[XML_BUFSIZE] = "=@S@+1";
    uint32 sid = 1;
    EXPECT_EQ(ConvertAT(out, src, 1, &sid), 0u);
    EXPECT_EQ(sid, 1u);
}

/* The import's ConvertAT reads the reference with its entities decoded,
 * as the formula hands it over. */
TEST_F(FormulaHelpers, ConvertATImport)
{
    char out[XML_BUFSIZE];
    char src[XML_BUFSIZE] = "['Sheet2'.b3]+1";
    uint32 sid = 1;
    EXPECT_EQ(ConvertAT(src, out, 2, &sid), 10u);
    EXPECT_STREQ(out, "@Sheet2@B3");
    EXPECT_EQ(src[sid], '3');

    char range[XML_BUFSIZE] = "['S'.A1:'T'.B2]";
    sid = 1;
    EXPECT_EQ(ConvertAT(range, out, 2, &sid), 11u);
    EXPECT_STREQ(out, "@S@A1:@T@B2");
    EXPECT_EQ(range[sid + 1], ']');

    char marked[XML_BUFSIZE] = "[$'Bob''s & Co'.A1:.B3]";
    sid = 1;
    EXPECT_EQ(ConvertAT(marked, out, 2, &sid), 29u);
    EXPECT_STREQ(out, "@Bob's & Co@A1:@Bob's & Co@B3");
    EXPECT_EQ(marked[sid + 1], ']');

    /* not a reference of the host: nothing written, nothing consumed */
    for (const char *text : {"[&amp;x]", "['file:///a.ods'#$S.A1]", "[.#REF!]"}) {
        SCOPED_TRACE(text);
        char other[XML_BUFSIZE];
        std::strcpy(other, text);
        sid = 1;
        EXPECT_EQ(ConvertAT(other, out, 2, &sid), 0u);
        EXPECT_EQ(sid, 1u);
    }
}

/* A reference longer than 255 characters is counted in full. */
TEST_F(FormulaHelpers, ConvertATCountsLongReferences)
{
    std::string name(300, 'N');
    name[150] = ' ';   /* a name that needs quotes */
    std::string host = "=@" + name + "@A1:@" + name + "@B2";
    char src[XML_BUFSIZE];
    std::strcpy(src, host.c_str());
    char out[XML_BUFSIZE];
    uint32 sid = 1;
    uint32 k = ConvertAT(out, src, 1, &sid);
    std::string expected = "[$&apos;" + name + "&apos;.A1:.B2]";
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
        "ConvertFormula  : LV=<=SUM(A1;@S@B2)>\n",
        "TranslateFormula: ersetze <SUM(> durch <SUM(> in <=SUM(>\n",
        "ConvertFormulE  : =SUM(A1;@S@B2) of:=SUM([.A1];[&apos;S&apos;.B2])\n",
        "ConvertFormulR  : 1 <@S@B2+A1>\n",
        "ConvertFormulR  : 7 <A1>\n",
        "ConvertFormula  : LV=<of:=[$S.B2]+[.A1]>\n",
        "ConvertFormulE  : =@S@B2+A1 of:=[$S.B2]+[.A1]\n",
    };
    for (const char *line : lines)
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

} // namespace
