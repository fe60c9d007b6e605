/* import_formats_test.cpp -- the number formats of a load: data styles
 * translated into format codes (element by element, and as LibreOffice,
 * Gnumeric and odfpy write them), date, time and truth values as numbers
 * after the document's null date, the parent chains of cell styles into
 * the common styles of styles.xml, and hostile data styles and chains
 * ending in bounded time with a trace line. */
#include "import_test_support.h"

#include "convert/data_styles.h"
#include "convert/date_defaults.h"
#include "host/number_format.h"

#include <zip.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

/* ---- the translation of single data styles ---------------------------- */

/* The sections other styles give a style's maps, by name. */
std::map<std::string, std::string> &Sections()
{
    // The map is built at the first call and lives until the process ends, so its entries outlast
    // a test. A test that fills it has to clear it, or a later map naming "POS" would find a
    // section from another test instead of being refused.
    static std::map<std::string, std::string> s;
    return s;
}
// TranslateDataStyle takes this as a plain function pointer with no argument for a context, which
// is why the sections stand in a static map and not in the test. The name is copied into a
// std::string for the lookup and so must end in a zero byte.
CONST_STRPTR SectionByName(CONST_STRPTR name)
{
    auto it = Sections().find(name);
    // The result points into the string the map owns. It holds until that entry is changed or the
    // map is cleared, so the sections must stay untouched while a Translate call runs. Null means
    // an unknown name, on which the "NOSUCH" case relies: the whole style is then refused.
    return it != Sections().end() ? it->second.c_str() : nullptr;
}

/* The code of a data style element, with the sections named; "" when it
 * is not translated. */
std::string Translate(const std::string &xml, uint16 deflcid = 0)
{
    // The translator writes into a buffer of fixed size and is told that size. A code that does
    // not fit counts as a failure and is not handed on cut short, as the tests with very long
    // styles expect.
    char code[FORMATCODE_SIZE];
    // The element is passed with its length, so a text cut in the middle of a tag can be passed
    // just as well as a whole one. A deflcid of 0 means that the document gives no default locale,
    // and no locale then stands in front unless the style names one.
    if (!TranslateDataStyle(xml.data(), static_cast<uint32>(xml.size()), deflcid, SectionByName, code,
                            sizeof(code)))
        return "";
    // The translator writes in the host's character set while the expected codes stand in this
    // source as UTF-8. The euro sign is the one byte 0x80 in Windows-1252 and three bytes in
    // UTF-8, so without this step each comparison with such a symbol would fail.
    return host::HostToUtf8(code);
}

/* The own section of a style (what a map of another style takes). */
std::string Section(const std::string &xml, uint16 deflcid = 0)
{
    char code[FORMATCODE_SIZE];
    // Null in place of the lookup function suits styles without maps, which is what the callers
    // pass. A section is a code of its own, without further sections inside it.
    if (!TranslateDataStyle(xml.data(), static_cast<uint32>(xml.size()), deflcid, nullptr, code,
                            sizeof(code)))
        return "";
    // The code goes back unconverted, in the host's character set, because it is pasted into
    // another code by SectionByName and Translate converts the finished whole. A conversion here
    // as well would turn the euro sign of "P0" into UTF-8 first and then convert those bytes once
    // more.
    return code;
}

/* The tests run with Windows-1252, which holds the euro sign. */
class CodesetWindows1252 {
protected:
    // The codeset is a setting of the whole process. The member initialiser saves the old value
    // before the body overwrites it, and the destructor puts it back, so tests of other fixtures
    // in the same binary see the setting they started with.
    CodesetWindows1252() : saved_(platform::settings().codeset) { platform::settings().codeset = "windows-1252"; }
    ~CodesetWindows1252() { platform::settings().codeset = saved_; }
    std::string saved_;
};

// Bases are constructed in the order they are listed and destroyed in reverse. The codeset
// therefore already stands when the ImportFixture part is set up and is restored after that part
// is gone. Swapping the two would run the fixture's setup and teardown under the other character
// set.
class DataStyles : public CodesetWindows1252, public imp::ImportFixture {};

// The digit counts map directly to placeholders. Three decimal places with at least one give
// "0.0##": one 0 for the required place and two # for the optional ones. Grouping needs a place
// before its comma, so one required integer digit is filled up with # to "#,##0", while five
// required digits without grouping are simply "00000".
TEST_F(DataStyles, EachElementBecomesItsPartOfTheCode)
{
    // The members point to string literals, which live as long as the program, so the table can be
    // built and copied freely. The text in what serves just to name the case in a failure message.
    struct Case {
        const char *what, *xml, *code;
    };
    const Case cases[] = {
        {"decimals and grouping",
         R"(<number:number-style style:name="a"><number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>)",
         "#,##0.00"},
        {"no integer digit",
         R"(<number:number-style style:name="a"><number:number number:decimal-places="2" number:min-integer-digits="0"/></number:number-style>)",
         "#.00"},
        {"leading zeros",
         R"(<number:number-style style:name="a"><number:number number:decimal-places="0" number:min-integer-digits="5"/></number:number-style>)",
         "00000"},
        {"optional decimals",
         R"(<number:number-style style:name="a"><number:number number:decimal-places="3" number:min-decimal-places="1" number:min-integer-digits="1"/></number:number-style>)",
         "0.0##"},
        {"decimal replacement",
         R"(<number:number-style style:name="a"><number:number number:decimal-places="2" number:decimal-replacement="-" number:min-integer-digits="1" number:grouping="true"/></number:number-style>)",
         "#,##0.--"},
        {"display factor of thousands",
         R"(<number:number-style style:name="a"><number:number number:decimal-places="0" number:min-integer-digits="1" number:display-factor="1000"/></number:number-style>)",
         "0,"},
        {"no decimal places is the standard format",
         R"(<number:number-style style:name="a"><number:number number:min-integer-digits="1"/></number:number-style>)",
         "General"},
        {"embedded text",
         R"(<number:number-style style:name="a"><number:number number:decimal-places="0" number:min-integer-digits="4"><number:embedded-text number:position="2">-</number:embedded-text></number:number></number:number-style>)",
         "00\"-\"00"},
        {"embedded text with grouping (LibreOffice shows 12,346 and a blank)",
         R"(<number:number-style style:name="a"><number:number number:decimal-places="0" number:min-integer-digits="1" number:grouping="true"><number:embedded-text number:position="0"> </number:embedded-text></number:number></number:number-style>)",
         "#,##0 "},
        {"grouping with a text after the digits",
         R"(<number:number-style style:name="a"><number:number number:decimal-places="0" number:min-integer-digits="1" number:grouping="true"><number:embedded-text number:position="0">)</number:embedded-text></number:number></number:number-style>)",
         "#,##0)"},
        {"embedded text after the last digit, no decimals: a text after the number, as number:text gives it",
         R"(<number:number-style style:name="a"><number:number number:decimal-places="0" number:min-integer-digits="1"><number:embedded-text number:position="0">)</number:embedded-text></number:number></number:number-style>)",
         "0)"},
        {"embedded text after the last digit, before the decimals",
         R"(<number:number-style style:name="a"><number:number number:decimal-places="1" number:min-integer-digits="1"><number:embedded-text number:position="0">)</number:embedded-text></number:number></number:number-style>)",
         "0\")\".0"},
        {"scientific",
         R"(<number:number-style style:name="a"><number:scientific-number number:decimal-places="2" number:min-integer-digits="1" number:min-exponent-digits="2"/></number:number-style>)",
         "0.00E+00"},
        {"fraction with integer",
         R"(<number:number-style style:name="a"><number:fraction number:min-integer-digits="0" number:min-numerator-digits="1" number:min-denominator-digits="1"/></number:number-style>)",
         "# ?/?"},
        {"fraction in sixteenths",
         R"(<number:number-style style:name="a"><number:fraction number:min-integer-digits="0" number:min-numerator-digits="2" number:denominator-value="16"/></number:number-style>)",
         "# ?\?/16"},
        {"fraction alone",
         R"(<number:number-style style:name="a"><number:fraction number:min-numerator-digits="1" number:min-denominator-digits="2"/></number:number-style>)",
         "?/??"},
        {"unit text in quotes",
         R"(<number:number-style style:name="a"><number:number number:decimal-places="1" number:min-integer-digits="1"/><number:text> °C</number:text></number:number-style>)",
         "0.0\" °C\""},
        {"a quote in a text",
         R"(<number:number-style style:name="a"><number:number number:decimal-places="0" number:min-integer-digits="1"/><number:text>"</number:text></number:number-style>)",
         "0\\\""},
        {"percent",
         R"(<number:percentage-style style:name="a"><number:number number:decimal-places="1" number:min-integer-digits="1"/><number:text>%</number:text></number:percentage-style>)",
         "0.0%"},
        {"currency symbol with its locale",
         R"(<number:currency-style style:name="a"><number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/><number:text> </number:text><number:currency-symbol number:language="de" number:country="DE">€</number:currency-symbol></number:currency-style>)",
         "#,##0.00 [$€-407]"},
        {"currency symbol without a locale",
         R"(<number:currency-style style:name="a"><number:currency-symbol>CHF</number:currency-symbol><number:text> </number:text><number:number number:decimal-places="2" number:min-integer-digits="1"/></number:currency-style>)",
         "[$CHF] 0.00"},
        {"currency symbol takes the style's locale",
         R"(<number:currency-style style:name="a" number:language="en" number:country="GB"><number:currency-symbol>£</number:currency-symbol><number:number number:decimal-places="2" number:min-integer-digits="1"/></number:currency-style>)",
         "[$£-809]0.00"},
        {"the style's locale in front",
         R"(<number:number-style style:name="a" number:language="de" number:country="DE"><number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>)",
         "[$-407]#,##0.00"},
        {"fill character",
         R"(<number:number-style style:name="a"><number:number number:decimal-places="0" number:min-integer-digits="1"/><number:fill-character> </number:fill-character></number:number-style>)",
         "0* "},
        {"section colour",
         R"(<number:number-style style:name="a"><style:text-properties fo:color="#0000FF"/><number:number number:decimal-places="0" number:min-integer-digits="1"/></number:number-style>)",
         "[BLUE]0"},
        {"date of a locale",
         R"(<number:date-style style:name="a" number:language="de" number:country="DE" number:automatic-order="true"><number:day number:style="long"/><number:text>.</number:text><number:month number:style="long"/><number:text>.</number:text><number:year number:style="long"/></number:date-style>)",
         "[$-407]DD.MM.YYYY"},
        {"day, month name and year in the reader's order (automatic-order, no locale)",
         R"(<number:date-style style:name="a" number:automatic-order="true"><number:day/><number:text> </number:text><number:month number:textual="true"/><number:text> </number:text><number:year/></number:date-style>)",
         "MMM D, YY"},
        {"the same in the order written",
         R"(<number:date-style style:name="a"><number:day/><number:text> </number:text><number:month number:textual="true"/><number:text> </number:text><number:year/></number:date-style>)",
         "D MMM YY"},
        {"short date of en-US",
         R"(<number:date-style style:name="a" number:language="en" number:country="US"><number:month number:style="long"/><number:text>/</number:text><number:day number:style="long"/><number:text>/</number:text><number:year/></number:date-style>)",
         "MM/DD/YY"},
        {"long weekday with its separator, month names",
         R"(<number:date-style style:name="a"><number:day-of-week number:style="long"/><number:text>, </number:text><number:day/><number:text>. </number:text><number:month number:textual="true" number:style="long"/><number:text> </number:text><number:year number:style="long"/></number:date-style>)",
         "NNNND. MMMM YYYY"},
        {"short weekday, short month name, possessive",
         R"(<number:date-style style:name="a"><number:day-of-week/><number:text> </number:text><number:day/><number:text> </number:text><number:month number:textual="true" number:possessive-form="true"/></number:date-style>)",
         "NN D MMM"},
        {"long weekday without separator",
         R"(<number:date-style style:name="a"><number:day-of-week number:style="long"/></number:date-style>)",
         "NNN"},
        {"long weekday before a day",
         R"(<number:date-style style:name="a"><number:day-of-week number:style="long"/><number:day/><number:text> </number:text><number:day-of-week number:style="long"/><number:text> - </number:text><number:year/></number:date-style>)",
         "NNND NNN - YY"},
        {"quarter, week, era",
         R"(<number:date-style style:name="a"><number:quarter/><number:text> </number:text><number:week-of-year/><number:text> </number:text><number:era number:style="long"/><number:year/></number:date-style>)",
         "Q WW GGYY"},
        {"literal word in a date",
         R"(<number:date-style style:name="a"><number:day/><number:text> de </number:text><number:month number:textual="true" number:style="long"/></number:date-style>)",
         "D\" de \"MMMM"},
        {"date and time",
         R"(<number:date-style style:name="a"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/><number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:date-style>)",
         "YYYY-MM-DD HH:MM:SS"},
        {"time with am/pm",
         R"(<number:time-style style:name="a"><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text> </number:text><number:am-pm/></number:time-style>)",
         "HH:MM AM/PM"},
        {"elapsed hours",
         R"(<number:time-style style:name="a" number:truncate-on-overflow="false"><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/></number:time-style>)",
         "[HH]:MM"},
        {"elapsed minutes",
         R"(<number:time-style style:name="a" number:truncate-on-overflow="false"><number:minutes/><number:text>:</number:text><number:seconds number:style="long"/></number:time-style>)",
         "[M]:SS"},
        {"seconds with decimals",
         R"(<number:time-style style:name="a"><number:hours/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long" number:decimal-places="2"/></number:time-style>)",
         "H:MM:SS.00"},
        {"boolean", R"(<number:boolean-style style:name="a"><number:boolean/></number:boolean-style>)",
         "BOOLEAN"},
        {"text", R"(<number:text-style style:name="a"><number:text-content/></number:text-style>)", "@"},
        {"text with words",
         R"(<number:text-style style:name="a"><number:text>Note: </number:text><number:text-content/></number:text-style>)",
         "\"Note: \"@"},
        {"entities in a text",
         R"(<number:number-style style:name="a"><number:number number:decimal-places="0" number:min-integer-digits="1"/><number:text> &amp; more</number:text></number:number-style>)",
         "0\" & more\""},
        {"a no-break space is a plain one where the locale groups with it",
         R"(<number:currency-style style:name="a" number:language="fr" number:country="FR"><number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/><number:text>)" "\xC2\xA0" R"(</number:text><number:currency-symbol number:language="fr" number:country="FR">€</number:currency-symbol></number:currency-style>)",
         "#,##0.00 [$€-40C]"},
        {"every no-break space of such a text",
         R"(<number:number-style style:name="a" number:language="sv" number:country="SE"><number:text>a)" "\xC2\xA0" "b" "\xC2\xA0" R"(</number:text><number:number number:decimal-places="0" number:min-integer-digits="1"/><number:text>)" "\xC2\xA0" R"(%</number:text></number:number-style>)",
         "[$-41D]\"a b \"0\" %\""},
        {"a no-break space stays where the locale groups otherwise",
         R"(<number:number-style style:name="a" number:language="de" number:country="DE"><number:number number:decimal-places="0" number:min-integer-digits="1"/><number:text>)" "\xC2\xA0" R"(x</number:text></number:number-style>)",
         "[$-407]0\"\xC2\xA0" "x\""},
        {"blanks that open a currency style",
         R"(<number:currency-style style:name="a"><number:text>  </number:text><number:currency-symbol>$</number:currency-symbol><number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/><number:text> </number:text></number:currency-style>)",
         "[$$]#,##0.00 "},
        {"blanks that open a date or time style",
         R"(<number:time-style style:name="a"><number:text> </number:text><number:hours/><number:text>:</number:text><number:minutes number:style="long"/></number:time-style>)",
         "H:MM"},
        {"blanks with a word before a currency symbol stay",
         R"(<number:currency-style style:name="a"><number:text> x</number:text><number:currency-symbol>$</number:currency-symbol><number:number number:decimal-places="2" number:min-integer-digits="1"/></number:currency-style>)",
         "\" x\"[$$]0.00"},
        {"blanks that open a number style stay",
         R"(<number:number-style style:name="a"><number:text> </number:text><number:number number:decimal-places="2" number:min-integer-digits="1"/></number:number-style>)",
         " 0.00"},
        {"no data style at all", R"(<style:style style:name="a"/>)", ""},
        {"an empty number style", R"(<number:number-style style:name="a"/>)", ""},
    };
    // Each style goes through Translate with no default locale, so a locale code in the result
    // comes from the element itself or from its currency symbol. No case has a map, so the content
    // of the section map does not matter here.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT lets the loop go on after a mismatch, so one run lists every case that broke.
        // Refused styles are compared as "" too, which means that this table does not tell a
        // refusal from a translation that gave an empty code.
        EXPECT_EQ(Translate(c.xml), c.code);
    }
}

// Conditions turn into sections by position where the code's own rule for sections already says
// the same. A map for >=0 with the style itself as the rest gives "positive;negative", and maps
// for >0 and <0 give "positive;negative;rest". Another condition has to be written out, so >=1000
// becomes "[>=1000]" in front of its section.
TEST_F(DataStyles, MapsBecomeSectionsWithTheirConditions)
{
    // The map is shared by the process, so the test starts from an empty one. A stale entry could
    // let the map to an unknown style succeed where the table expects a refusal.
    Sections().clear();
    // The sections must be in the map before a style that maps to them is translated, since the
    // lookup happens during the Translate call. P0 comes out as "#,##0.00 [$€-407]" and is the
    // first section of the currency case below.
    Sections()["P0"] = Section(
        R"(<number:currency-style style:name="P0"><number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/><number:text> </number:text><number:currency-symbol number:language="de" number:country="DE">€</number:currency-symbol></number:currency-style>)");
    // POS and NEG are deliberately bare: "0" and "(0)". The order of the sections in a result can
    // then be read off directly, as in "0;(0);"zero"" where the style's own text comes last
    // because it holds for what no map takes.
    Sections()["POS"] = Section(R"(<number:number-style style:name="POS"><number:number number:decimal-places="0" number:min-integer-digits="1"/></number:number-style>)");
    Sections()["NEG"] = Section(R"(<number:number-style style:name="NEG"><number:text>(</number:text><number:number number:decimal-places="0" number:min-integer-digits="1"/><number:text>)</number:text></number:number-style>)");
    // A display factor of 1000 is one comma after the digits, so this section is "0,"k"" and shows
    // 25000 as 25k. Its comma is a scale and no grouping, since no digit placeholder follows it.
    Sections()["BIG"] = Section(R"(<number:number-style style:name="BIG"><number:number number:decimal-places="0" number:min-integer-digits="1" number:display-factor="1000"/><number:text>k</number:text></number:number-style>)");
    struct Case {
        const char *what, *xml, *code;
    };
    // The refusals at the end differ in their cause. One map names no known section, one tests
    // cell-content() instead of value(), and one style has four maps where a code holds three
    // conditions. In all of them the style is dropped as a whole, since leaving out a section
    // would show some values in a wrong form without notice.
    const Case cases[] = {
        {"negative in red after a positive section (LibreOffice's currency)",
         R"(<number:currency-style style:name="M" number:language="de" number:country="DE"><style:text-properties fo:color="#ff0000"/><number:text>-</number:text><number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/><number:text> </number:text><number:currency-symbol number:language="de" number:country="DE">€</number:currency-symbol><style:map style:condition="value()&gt;=0" style:apply-style-name="P0"/></number:currency-style>)",
         "#,##0.00 [$€-407];[RED]-#,##0.00 [$€-407]"},
        {"positive, negative and zero",
         R"(<number:number-style style:name="M"><number:text>zero</number:text><style:map style:condition="value()&gt;0" style:apply-style-name="POS"/><style:map style:condition="value()&lt;0" style:apply-style-name="NEG"/></number:number-style>)",
         "0;(0);\"zero\""},
        {"a bare '>' in a condition, as SheetJS writes it, ends no tag",
         R"(<number:text-style style:name="M"><number:text-content/><style:map style:condition="value()>=0" style:apply-style-name="POS"/></number:text-style>)",
         "0;@"},
        {"another condition is written",
         R"(<number:number-style style:name="M"><number:number number:decimal-places="0" number:min-integer-digits="1"/><style:map style:condition="value() &gt;= 1000" style:apply-style-name="BIG"/></number:number-style>)",
         "[>=1000]0,\"k\";0"},
        {"a map to an unknown style is not translated",
         R"(<number:number-style style:name="M"><number:number number:decimal-places="0" number:min-integer-digits="1"/><style:map style:condition="value()&gt;0" style:apply-style-name="NOSUCH"/></number:number-style>)",
         ""},
        {"a condition that is not of a value",
         R"(<number:number-style style:name="M"><number:number number:decimal-places="0" number:min-integer-digits="1"/><style:map style:condition="cell-content()&gt;0" style:apply-style-name="POS"/></number:number-style>)",
         ""},
        {"more conditions than a code holds",
         R"(<number:number-style style:name="M"><number:number/><style:map style:condition="value()&gt;0" style:apply-style-name="POS"/><style:map style:condition="value()&gt;1" style:apply-style-name="POS"/><style:map style:condition="value()&gt;2" style:apply-style-name="POS"/><style:map style:condition="value()&gt;3" style:apply-style-name="POS"/></number:number-style>)",
         ""},
    };
    // The sections stay the same over all cases, so a case must not rely on a change made by an
    // earlier one. Translate just reads them.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Translate(c.xml), c.code);
    }
    // The tests that follow expect maps to unknown names to fail, so the sections do not stay
    // behind.
    Sections().clear();
}

TEST_F(DataStyles, TheDocumentsLocaleStandsInFrontUnlessACurrencyNamesIt)
{
    // This style names no locale, so the prefix in the results can come from the second argument
    // alone. 0x0407 (de-DE) is written as "[$-407]", without its leading zero. 0x0409 (en-US) and
    // 0 both add nothing, so a caller cannot tell from the code which of the two it passed.
    const std::string plain = R"(<number:number-style style:name="a"><number:number number:decimal-places="1" number:min-integer-digits="1"/></number:number-style>)";
    EXPECT_EQ(Translate(plain, 0x0407), "[$-407]0.0");
    EXPECT_EQ(Translate(plain, 0x0409), "0.0");
    EXPECT_EQ(Translate(plain, 0), "0.0");
    // A locale in the element goes before the document's. The style says fr-FR, so the result
    // carries 40C although 0x0407 is passed as the default.
    const std::string own = R"(<number:number-style style:name="a" number:language="fr" number:country="FR"><number:number number:decimal-places="1" number:min-integer-digits="1"/></number:number-style>)";
    EXPECT_EQ(Translate(own, 0x0407), "[$-40C]0.0");
    // A currency symbol without a locale takes the default into its own bracket, giving
    // "[$€-40C]". The bracket then already names the locale, so the code gets no second one in
    // front.
    const std::string euro = R"(<number:currency-style style:name="a"><number:number number:decimal-places="0" number:min-integer-digits="1"/><number:text> </number:text><number:currency-symbol>€</number:currency-symbol></number:currency-style>)";
    EXPECT_EQ(Translate(euro, 0x040C), "0 [$€-40C]");
    // The locale matters for a truth value as well, since it decides in which language the word is
    // shown. That is why BOOLEAN keeps its prefix although it has no digits to group.
    const std::string boolean = R"(<number:boolean-style style:name="a" number:language="de" number:country="DE"><number:boolean/></number:boolean-style>)";
    EXPECT_EQ(Translate(boolean), "[$-407]BOOLEAN");

    // In a locale id the low ten bits name the language and the bits above them the region. en-US
    // is 0x0409 and en-GB 0x0809: the same language 9 with the regions 1 and 2. This is why a
    // country that is ignored would show up in this table.
    struct Pair { const char *language, *country; uint16 lcid; };
    // The pairs also fix the edges of the lookup. Case does not count ("DE", "de"), a language
    // without a country gives its main region ("de" alone is 0x0407), and an unknown or empty pair
    // gives 0, the same value that stands for no locale in the calls above.
    const Pair pairs[] = {{"de", "DE", 0x0407}, {"en", "US", 0x0409}, {"en", "GB", 0x0809},
                          {"fr", "FR", 0x040C}, {"ja", "JP", 0x0411}, {"DE", "de", 0x0407},
                          {"de", "", 0x0407},   {"xx", "YY", 0},      {"", "", 0}};
    for (const Pair &p : pairs)
        EXPECT_EQ(LocaleIdOf(p.language, p.country), p.lcid) << p.language << "-" << p.country;
}

/* A date style with number:automatic-order takes its locale's standard
 * format of the same elements, and one with number:format-source="language"
 * the locale's short (or long) date, as LibreOffice 7.4 shows them (each
 * code below is what it showed for 2024-04-02 in these locales); other
 * element sets keep the file's order. */
TEST_F(DataStyles, StandardDateFormatsFollowTheLocale)
{
    // The attributes string begins with a blank because it is put directly behind the name
    // attribute of the start tag. Without it two attributes would run together and the element
    // would be malformed.
    struct Case {
        const char *what, *attributes, *elements, *code;
    };
    // The elements stand in a named string because the table keeps just a pointer to them. The
    // string has to outlive the loop, which a temporary would not.
    const std::string ymd = R"(<number:year/><number:text>-</number:text><number:month/><number:text>-</number:text><number:day/>)";
    // The separators show which source was used. The long de-DE case has no text elements between
    // day, month and year, yet the result is "NNNND. MMMM YYYY", so the dots and blanks are the
    // locale's. Where no standard format has the same elements, the file's texts come back: short
    // year, month and day stay "YY-M-D". The cases without a language attribute are translated
    // with no default locale and still get the en-US order.
    const Case cases[] = {
        {"fr-FR short date from the language", R"( number:language="fr" number:country="FR" number:automatic-order="true" number:format-source="language")",
         R"(<number:day/><number:text>/</number:text><number:month/><number:text>/</number:text><number:year/>)", "[$-40C]DD/MM/YYYY"},
        {"de-DE short date from the language, whatever the elements' forms", R"( number:language="de" number:country="DE" number:format-source="language")",
         R"(<number:year number:style="long"/><number:text>-</number:text><number:month/><number:text>-</number:text><number:day/>)", "[$-407]DD.MM.YY"},
        {"de-DE long date from the language", R"( number:language="de" number:country="DE" number:format-source="language")",
         R"(<number:day-of-week/><number:text> </number:text><number:day/><number:month/><number:year/>)", "[$-407]NNNND. MMMM YYYY"},
        {"en-US short date and time from the language", R"( number:automatic-order="true" number:format-source="language")",
         R"(<number:month/><number:text>/</number:text><number:day/><number:text>/</number:text><number:year/><number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/>)",
         "MM/DD/YY HH:MM AM/PM"},
        {"en-US day, short month name, short year in the locale's order", R"( number:automatic-order="true")",
         R"(<number:day/><number:text> </number:text><number:month number:textual="true"/><number:text> </number:text><number:year/>)", "MMM D, YY"},
        {"de-DE long day, month, year in the locale's order", R"( number:language="de" number:country="DE" number:automatic-order="true")",
         R"(<number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/>)",
         "[$-407]DD.MM.YYYY"},
        {"en-GB date and time with seconds", R"( number:language="en" number:country="GB" number:automatic-order="true")",
         R"(<number:year number:style="long"/><number:month number:style="long"/><number:day number:style="long"/><number:hours/><number:minutes/><number:seconds/>)",
         "[$-809]DD/MM/YYYY HH:MM:SS"},
        {"no standard format of short day, month and year: the file's order", R"( number:automatic-order="true")",
         ymd.c_str(), "YY-M-D"},
        {"from the language, but with seconds: the file's order", R"( number:format-source="language")",
         R"(<number:day/><number:text>.</number:text><number:month/><number:text> </number:text><number:hours/><number:text>:</number:text><number:seconds/>)", "D.M H:S"},
        {"without either attribute: the file's order", R"( number:language="de" number:country="DE")",
         R"(<number:day/><number:text>/</number:text><number:month/><number:text>/</number:text><number:year/>)", "[$-407]D/M/YY"},
        {"a quarter has no standard format", R"( number:automatic-order="true")",
         R"(<number:quarter/><number:text> </number:text><number:year number:style="long"/>)", "Q YYYY"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The first operand is made a std::string so that the + signs join strings; two character
        // pointers cannot be added. The style's name is the same for every case and has no effect
        // on the code.
        const std::string xml = std::string(R"(<number:date-style style:name="D")") + c.attributes + ">" + c.elements +
                                "</number:date-style>";
        EXPECT_EQ(Translate(xml), c.code);
    }
    /* the table follows the locale table and holds the short dates of the
     * locales the fixtures use */
    for (uint16 lcid : {0x0407, 0x0409, 0x040C, 0x0809})
        EXPECT_NE(DateDefaultCode(lcid, DD_SYSTEM_SHORT), nullptr) << std::hex << lcid;
    // es-ES (0x0C0A) has no entry, and the lookup answers with null instead of falling back to
    // another locale. Code that uses the result has to test for that before it reads the string.
    EXPECT_EQ(DateDefaultCode(0x0C0A, DD_SYSTEM_SHORT), nullptr);
}

/* Absurd sizes end in bounded time with a trace line: digits are held at
 * FORMAT_DIGITS_MAX, a code beyond its size is not kept. */
TEST_F(DataStyles, AbsurdDigitsAndLongCodesAreBounded)
{
    // Two billion digits on each side are more than a buffer could take, so the counts must be
    // limited before any digit is written. The style is still translated: the digits are cut to
    // the limit and the rest of the format is kept.
    const std::string decimals = R"(<number:number-style style:name="a"><number:number number:decimal-places="2000000000" number:min-integer-digits="2000000000"/></number:number-style>)";
    const std::string code = Translate(decimals);
    // The expected text is built from the constant, so this test follows a change of the limit by
    // itself. The trace test at the end of the tests does not: it holds the number 30 as text.
    EXPECT_EQ(code, std::string(FORMAT_DIGITS_MAX, '0') + "." + std::string(FORMAT_DIGITS_MAX, '0'));
    // A negative number of decimal places counts as none, so there is no decimal point either and
    // the code begins "0E+". The exponent digits are held at the same limit as the others.
    const std::string exponent = R"(<number:number-style style:name="a"><number:scientific-number number:decimal-places="-5" number:min-integer-digits="1" number:min-exponent-digits="999999"/></number:number-style>)";
    EXPECT_EQ(Translate(exponent), "0E+" + std::string(FORMAT_DIGITS_MAX, '0'));

    // The style repeats a word and a number 200,000 times, which makes several megabytes of valid
    // elements. The result is refused and not cut, since a code that ends in the middle of a
    // quoted text would be no format at all.
    std::string many = R"(<number:number-style style:name="a">)";
    for (int i = 0; i < 200000; i++)
        many += R"(<number:text>word</number:text><number:number number:decimal-places="1"/>)";
    many += "</number:number-style>";
    EXPECT_EQ(Translate(many), "");

    // A million maps go far beyond the three conditions a code can hold. The style names itself in
    // them, but the lookup used here knows no section "a", so the refusal does not depend on a
    // cycle being found.
    std::string maps = R"(<number:number-style style:name="a"><number:number number:decimal-places="1"/>)";
    for (int i = 0; i < 1000000; i++)
        maps += R"(<style:map style:condition="value()&gt;0" style:apply-style-name="a"/>)";
    maps += "</number:number-style>";
    EXPECT_EQ(Translate(maps), "");

    /* a tag cut at the end, a tag that never closes */
    EXPECT_EQ(Translate(R"(<number:number-style style:name="a"><number:number number:decimal-places="1"/><number:text>x)"), "#.0\"x\"");
    // Where the text ends decides the outcome. After a complete tag, what was read so far counts,
    // as in the case above with its text "x". Inside a tag the unfinished element counts for
    // nothing, which leaves this style empty and so untranslated.
    EXPECT_EQ(Translate(R"(<number:number-style style:name="a"><number:number number:decimal-pla)"), "");
}

// Day 0 is 1899-12-30 as long as the null date is 0, and 2024-03-15 is day 45366. A document that
// counts from 1904-01-01 passes 1462, the days between the two starts: 2 up to 1900-01-01 and 4
// times 365 after it, since 1900 was no leap year.
TEST(DateValues, DatesAndDurationsAreDaysAfterTheNullDate)
{
    // Both tables use the same struct. The null date has a meaning for dates alone; a duration
    // counts from nothing, so DurationDays does not take it and the second table fills the member
    // with 0.
    struct Case {
        const char *text;
        LONG nulldate;
        bool ok;
        double days;
    };
    // The refusals set the limits of the syntax: a day that the month does not have, a month of
    // one digit, a local notation, an hour of 25 and an empty text. Blanks around a date are
    // accepted, and a closing Z does not shift the time. Dates before the null date count down, so
    // 1899-12-29 is -1.
    const Case dates[] = {
        {"2024-03-15", 0, true, 45366},
        {"1899-12-30", 0, true, 0},
        {"1899-12-29", 0, true, -1},
        {"1850-06-01", 0, true, -18109},
        {"2024-03-15T12:00:00", 0, true, 45366.5},
        {"2024-03-15T06:00:00.5", 0, true, 45366.25 + 0.5 / 86400},
        {"2024-03-15T12:00:00Z", 0, true, 45366.5},
        {"1904-01-01", 1462, true, 0},
        {"2024-03-15", 1462, true, 45366 - 1462},
        {" 2024-03-15 ", 0, true, 45366},
        {"2024-02-30", 0, false, 0},
        {"2024-3-15", 0, false, 0},
        {"15.03.2024", 0, false, 0},
        {"2024-03-15T25:00:00", 0, false, 0},
        {"", 0, false, 0},
    };
    for (const Case &c : dates) {
        // The start value occurs in no row, so a function that reports success without writing a
        // result fails the comparison below.
        double days = -12345;
        const BOOL ok = DateValueDays(c.text, static_cast<uint32>(std::strlen(c.text)), c.nulldate, &days);
        EXPECT_EQ(ok != FALSE, c.ok) << c.text;
        // The value is compared after a success alone. What the function leaves in days when it
        // refuses a text is not fixed by this test, so callers should not read it then.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(days, c.days) << c.text;
        }
    }
    // Hours may exceed a day and are not wrapped: PT36H30M00S is 36.5 / 24, about 1.52 days. Zero
    // years and months are accepted, but P1M is refused because a month has no fixed number of
    // days. A bare P or PT names no quantity and fails, while a unit given twice is added up, so
    // PT1H1H is two hours.
    const Case durations[] = {
        {"PT12H30M00S", 0, true, 12.5 / 24},
        {"PT36H30M00S", 0, true, 36.5 / 24},
        {"-PT02H00M00S", 0, true, -2.0 / 24},
        {"PT00H00M01.25S", 0, true, 1.25 / 86400},
        {"P1DT2H", 0, true, 1 + 2.0 / 24},
        {"P0Y0M0DT1H", 0, true, 1.0 / 24},
        {"PT0S", 0, true, 0},
        {"PT", 0, false, 0},
        {"P", 0, false, 0},
        {"12:30:00", 0, false, 0},
        {"P1M", 0, false, 0},
        {"PT1H1H", 0, true, 2.0 / 24},
    };
    for (const Case &c : durations) {
        double days = -12345;
        const BOOL ok = DurationDays(c.text, static_cast<uint32>(std::strlen(c.text)), &days);
        EXPECT_EQ(ok != FALSE, c.ok) << c.text;
        if (c.ok) {
            // The parts are summed as fractions of a day, and another order of the same additions
            // may differ in the last bits, hence a tolerance instead of equality. 1e-12 days is
            // under a tenth of a microsecond.
            EXPECT_NEAR(days, c.days, 1e-12) << c.text;
        }
    }
}

/* ---- loads ------------------------------------------------------------- */

/* An archive in T: with the given content.xml and, unless empty, styles.xml. */
std::string MakeArchive(const std::string &name, const std::string &content, const std::string &styles)
{
    // The path is returned even when the archive could not be made. The failure is already
    // recorded by then, and the load of that path fails on its own in the calling test.
    const std::string path = ts::TempPath(name);
    int err = 0;
    // ZIP_TRUNCATE drops the content of an archive of the same name, so members from an earlier
    // run do not remain. That matters for the tests without styles.xml, where an old one would
    // silently take part.
    zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(za, nullptr);
    // The checks in this function are EXPECT and the exit is written out, because a fatal ASSERT
    // returns without a value and so cannot stand in a function that returns a string.
    if (za == nullptr)
        return path;
    // libzip does not copy the buffer it is given, and with 0 as the last argument it does not
    // free it either. The bytes are read when the archive is closed, so the three buffers have to
    // live until zip_close, which they do as a static array and as references to the caller's
    // strings.
    static const char mimetype[] = "application/vnd.oasis.opendocument.spreadsheet";
    // The length leaves out the zero byte that ends the literal. With it the mimetype member would
    // be one byte longer than the type it names.
    EXPECT_GE(zip_file_add(za, "mimetype", zip_source_buffer(za, mimetype, sizeof mimetype - 1, 0), 0), 0);
    EXPECT_GE(zip_file_add(za, "content.xml", zip_source_buffer(za, content.data(), content.size(), 0), 0), 0);
    // An empty string means no member at all, which is not the same as a member without content.
    // Tests pass "" here to load a document that has no styles.xml.
    if (!styles.empty()) {
        EXPECT_GE(zip_file_add(za, "styles.xml", zip_source_buffer(za, styles.data(), styles.size(), 0), 0), 0);
    }
    // The file is written at this point, not by the calls before, so an error on disk or in one of
    // the sources shows up here. After a success the handle is freed and must not be used again.
    EXPECT_EQ(zip_close(za), 0);
    return path;
}

std::string Content(const std::string &styles, const std::string &body)
{
    // The root element declares no namespaces, so these documents work by the prefixes as they are
    // written in the tests. The first argument goes into the automatic styles and the second into
    // the spreadsheet element, where settings such as the null date come before the tables.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content><office:automatic-styles>" + styles +
           "</office:automatic-styles><office:body><office:spreadsheet>" + body +
           "</office:spreadsheet></office:body></office:document-content>";
}

std::string Styles(const std::string &common, const std::string &automatic = "")
{
    // The two arguments end up in different places of styles.xml: the common styles that cells and
    // parents refer to by name, and the automatic ones, which here hold data styles that a common
    // style uses.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles><office:styles>" + common +
           "</office:styles><office:automatic-styles>" + automatic +
           "</office:automatic-styles></office:document-styles>";
}

const Cell *At(const host::Document &doc, size_t sheet, long col, long row)
{
    // The sheet counts from 0, the column and the row from 1, so B3 of the first table is At(doc,
    // 0, 2, 3). A sheet beyond the last one gives null like a cell that does not exist, so a table
    // lost in a load shows as a failed check and not as a crash.
    const std::vector<Page *> pages = doc.pages();
    return sheet < pages.size() ? host::FindCell(pages[sheet], col, row) : nullptr;
}

std::string FormatOf(const Cell *c)
{
    // The two texts in brackets keep apart a cell that was not made and a cell without a format.
    // Both are no possible format codes of the tests, so they can be compared like one, as the
    // tables do with "(none)".
    if (c == nullptr)
        return "(no cell)";
    return c->c_Format != nullptr ? host::HostToUtf8(c->c_Format) : "(none)";
}

// The tables hold these as brace lists in member order, so a new member belongs at the end or all
// of them have to change.
struct Expect {
    const char *ref;     /* "B3" */
    const char *format;  /* "(none)": no format */
    double value;        /* NaN: not checked */
};

void CheckCells(const host::Document &doc, size_t sheet, const std::vector<Expect> &cells)
{
    for (const Expect &e : cells) {
        // A reference has one letter for its column, which limits the tables to A to Z: "B12" is
        // column 2, row 12. A name with two letters would be read as a column of its first letter
        // and a row of 0.
        const long col = e.ref[0] - 'A' + 1;
        const long row = std::strtol(e.ref + 1, nullptr, 10);
        const Cell *c = At(doc, sheet, col, row);
        SCOPED_TRACE(e.ref);
        // ASSERT leaves this function and not the test that called it. After a missing cell the
        // rest of the list is skipped, and the test goes on behind its CheckCells call, so tests
        // that use a cell later check it again themselves.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(FormatOf(c), e.format);
        // The type of the cell is looked at together with the value, so an entry with NOVALUE
        // checks the format and nothing else. The tables use it for texts and formulas, whose
        // stored value is not the point there.
        if (!std::isnan(e.value)) {
            EXPECT_TRUE(c->c_Type == 2 || c->c_Type == 4) << "type " << static_cast<int>(c->c_Type);
            // The tolerance grows with the value and keeps an absolute part for values near 0. For
            // a date such as 45366 it allows about 0.000045 days, which is four seconds, so this
            // check catches a wrong day or minute but no error of a second.
            EXPECT_NEAR(c->c_Value, e.value, 1e-9 * (1 + std::fabs(e.value)));
        }
    }
}

// A NaN is unequal to everything, itself included, so it must be recognised with std::isnan and
// not with ==. It cannot clash with a value a table wants to check, as 0 or -1 would.
constexpr double NOVALUE = __builtin_nan("");

// As above, the codeset comes first in the list of bases. It is set when the object is
// constructed, which is before SetUp runs and binds the module.
class ImportFormats : public CodesetWindows1252, public ::testing::Test {
protected:
    // The binding is made anew for each test, since GoogleTest constructs a fresh fixture object
    // every time. The braces on io_ zero its fields before the module is bound to it.
    void SetUp() override { ts::BindModule(io_); }
    IOType io_{};
};

/* A file LibreOffice wrote from data styles of several locales: every cell
 * gets the code of its style, its value the file's number. */
TEST_F(ImportFormats, LibreOfficeFileGivesEachCellItsCodeAndValue)
{
    host::Document doc;
    (void)host::TakeReports();
    // A failed load leaves no cells to compare, so the test ends here instead of reporting each
    // row of the table.
    ASSERT_EQ(imp::Load(ts::SourcePath("tests/fixtures/formats.ods"), doc), 0);
    // The time is 12:30:45, which is 45045 seconds or about 0.5214 of a day behind the date 45366.
    // The division is by 86400.0 because integers would drop the fraction and leave the bare date.
    const double t1230 = 45366 + (12 * 3600 + 30 * 60 + 45) / 86400.0;
    // The value is the file's number whatever the format does with it. C1 stays -12.5 although its
    // second section writes the minus sign as a text, B6 stays 0.19 under a percent format, and
    // B19 is 36.5 hours as about 1.52 days, which "[HH]" shows without starting again at 24.
    CheckCells(doc, 0, {
        {"B1", "#,##0.00 [$€-407];[RED]-#,##0.00 [$€-407]", 95},
        {"C1", "#,##0.00 [$€-407];[RED]-#,##0.00 [$€-407]", -12.5},
        {"B2", "[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00", 1234.5},
        {"C2", "[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00", -3},
        {"B3", "[$£-809]#,##0.00", 99.99},
        {"B4", "#,##0.00 [$€-40C]", 1234.56},
        {"B5", "[$¥-411]#,##0", 1500},
        {"B6", "0.0%", 0.19},
        {"C6", "[$-407]0 %", 0.07},
        {"B7", "[$-407]#,##0.00", 1234.567},
        {"B8", "0.00E+00", 12345.678},
        {"B9", "# ?/?", 2.5},
        {"C9", "# ?\?/16", 0.3125},
        {"B10", "00000", 42},
        {"B11", "0\" days\"", 8},
        {"C11", "0.0\" °C\"", 20.1},
        {"B12", "[$-407]DD.MM.YYYY", 45366},
        {"C12", "[$-407]DD.MM.YYYY", -18109},
        {"B13", "MM/DD/YY", 45366},
        {"B14", "[$-809]DD/MM/YYYY", 45366},
        {"B15", "YYYY-MM-DD HH:MM:SS", t1230},
        {"B16", "[$-407]NNNNDD. MMMM YYYY", 45366},
        {"B17", "QQ YYYY", 45366},
        {"B18", "HH:MM AM/PM", 14.0 / 24 + 5.0 / 1440},
        {"B19", "[HH]:MM", 36.5 / 24},
        {"B20", "HH:MM:SS.00", (3600 + 120 + 3.25) / 86400},
        {"B21", "BOOLEAN", 1},
        {"C21", "BOOLEAN", 0},
        {"B22", "@", NOVALUE},
        {"B23", "[$-407]DD.MM.YYYY", NOVALUE},
        /* LibreOffice gave the date without a data style its own date-time
         * style, with format-source="language": the locale's short date and
         * time, which LibreOffice shows as 03/15/24 12:00 AM */
        {"B24", "MM/DD/YY HH:MM AM/PM", 45366},
    });
    /* the due date's style has the parent Heading1, whose parent Heading is
     * bold: the cell is bold and centred as its parents make it */
    const Cell *due = At(doc, 0, 2, 23);
    // The pointer is read in the next lines, so a missing cell has to end the test here.
    ASSERT_NE(due, nullptr);
    EXPECT_NE(due->c_FontInfo, nullptr);
    // The low two bits hold the horizontal alignment, and 3 in them is centred. The mask keeps
    // other bits of the field out of the comparison.
    EXPECT_EQ(due->c_Alignment & 3, 3) << static_cast<int>(due->c_Alignment);
    /* a cell that names the common style Heading itself */
    const Cell *heading = At(doc, 0, 3, 24);
    ASSERT_NE(heading, nullptr);
    EXPECT_NE(heading->c_FontInfo, nullptr);
    EXPECT_EQ(FormatOf(heading), "(none)");
    // A null date of 0 stands for 1899-12-30, the start the dates in the table above are counted
    // from. It is checked separately because a wrong one would shift every date by the same
    // amount.
    EXPECT_EQ(NullDateOf(doc.mappe()->mp_Prefs), 0);
}

/* Hand-made files: what LibreOffice would rewrite (a date cell without a
 * data style, formulas without a style, a 1904 null date, styles only in
 * styles.xml, a missing styles.xml). */
TEST_F(ImportFormats, DatesTimesAndTruthValuesAreNumbersWithTheirFormats)
{
    // The first row tries each way to a format: A1 names its style, B1 names none and falls back
    // to its column's default, C1 has a style that only names a parent, and D1 names a data style
    // that does not exist. The other rows name "Default" explicitly so that the column's date
    // format does not reach them.
    const std::string content = Content(
        R"(<number:date-style style:name="D1"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>)"
        R"(<style:style style:name="ce1" style:family="table-cell" style:data-style-name="D1"/>)"
        R"(<style:style style:name="ce2" style:family="table-cell" style:parent-style-name="Money"/>)"
        R"(<style:style style:name="ce3" style:family="table-cell" style:data-style-name="NOSUCH"/>)",
        R"(<table:calculation-settings><table:null-date table:date-value="1904-01-01"/></table:calculation-settings>)"
        R"(<table:table table:name="S"><table:table-column table:number-columns-repeated="4" table:default-cell-style-name="ce1"/>)"
        R"(<table:table-row><table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="2024-03-15"><text:p>2024-03-15</text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="date" office:date-value="1904-01-02"><text:p>1904-01-02</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce2" office:value-type="currency" office:currency="EUR" office:value="95"><text:p>95,00 €</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce3" office:value-type="float" office:value="3"><text:p>3</text:p></table:table-cell></table:table-row>)"
        R"(<table:table-row><table:table-cell table:style-name="Default" office:value-type="time" office:time-value="-PT01H30M00S"><text:p>-01:30</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="Default" table:formula="of:=1=1" office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="Default" table:formula="of:=[.A1]+14" office:value-type="date" office:date-value="2024-03-29"><text:p>2024-03-29</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="Default" table:formula="of:=0.5" office:value-type="percentage" office:value="0.5"><text:p>50%</text:p></table:table-cell></table:table-row>)"
        R"(<table:table-row><table:table-cell table:style-name="Default" office:value-type="boolean" office:boolean-value="false"><text:p>FALSE</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="Default" office:value-type="date" office:date-value="2024-03-15"><text:p>x</text:p></table:table-cell></table:table-row></table:table>)");
    // Here the data style EUR lies among the automatic styles of styles.xml, while Money, which
    // uses it, is a common style and is itself the parent of a style in content.xml. The format of
    // C1 is thus found just when the search crosses both files.
    const std::string styles = Styles(
        R"(<style:default-style style:family="table-cell"><style:text-properties fo:language="de" fo:country="DE"/></style:default-style>)"
        R"(<number:boolean-style style:name="B"><number:boolean/></number:boolean-style>)"
        R"(<style:style style:name="Default" style:family="table-cell" style:data-style-name="B"/>)"
        R"(<style:style style:name="Money" style:family="table-cell" style:data-style-name="EUR"><style:text-properties fo:font-style="italic"/></style:style>)",
        R"(<number:currency-style style:name="EUR"><number:number number:decimal-places="2" number:min-integer-digits="1"/><number:text> </number:text><number:currency-symbol>€</number:currency-symbol></number:currency-style>)");
    host::Document doc;
    ASSERT_EQ(imp::Load(MakeArchive("formats_hand.ods", content, styles), doc), 0);
    // The file gives 1904-01-01 as its null date, which is day 1462 in the count from 1899-12-30.
    // The dates in the table are expected as 45366 - 1462 = 43904, and 1904-01-02 as 1.
    EXPECT_EQ(NullDateOf(doc.mappe()->mp_Prefs), 1462);
    // From row 2 on, a format given by a style wins over the kind of the value. The cells hold a
    // time, a date, a percentage and truth values, constants as well as formulas, and all of them
    // show as BOOLEAN because Default has that data style.
    CheckCells(doc, 0, {
        /* the document's default language (de-DE) is no locale of its
         * codes: LibreOffice shows a data style without its own locale in
         * the reader's ("1,234.50 €", "15 Mar" in a de-DE document) */
        {"A1", "YYYY-MM-DD", 45366 - 1462},
        /* a date cell without a data style: no date format; its column's
         * default style gives it one */
        {"B1", "YYYY-MM-DD", 1},
        /* the data style of the parent, a currency without a locale */
        {"C1", "0.00 [$€]", 95},
        /* a data style the file does not hold: no format, the value stays */
        {"D1", "(none)", 3},
        {"A2", "BOOLEAN", -1.5 / 24},
        {"B2", "BOOLEAN", NOVALUE},
        {"C2", "BOOLEAN", NOVALUE},
        {"D2", "BOOLEAN", NOVALUE},
        {"A3", "BOOLEAN", 0},
        {"B3", "BOOLEAN", 45366 - 1462},
    });
    const Cell *money = At(doc, 0, 3, 1);
    // The cell is reached as column 3, row 1, which is C1 of the table above.
    ASSERT_NE(money, nullptr);
    EXPECT_NE(money->c_FontInfo, nullptr) << "italic from the parent style";
}

TEST_F(ImportFormats, FormulasWithoutAFormatTakeTheOneTheirResultImplies)
{
    // The formulas with an empty pair of brackets or arguments before the closing quote hold the
    // characters )" and would end a plain raw string. Those literals therefore use the delimiter ~
    // and end at )~" instead.
    const std::string content = Content(
        R"(<number:number-style style:name="N0"><number:number number:min-integer-digits="1"/></number:number-style>)"
        R"(<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N0"/>)"
        R"(<style:style style:name="ce2" style:family="table-cell"/>)",
        R"(<table:table table:name="S"><table:table-row>)"
        R"~(<table:table-cell table:formula="of:=DATE(2024;3;15)" office:value-type="date" office:date-value="2024-03-15"><text:p>03/15/24</text:p></table:table-cell>)~"
        R"~(<table:table-cell table:formula="of:=NOW()" office:value-type="date" office:date-value="2024-03-15T12:00:00"><text:p>03/15/24 12:00</text:p></table:table-cell>)~"
        R"~(<table:table-cell table:formula="of:=TIME(1;2;3)" office:value-type="time" office:time-value="PT01H02M03S"><text:p>01:02:03</text:p></table:table-cell>)~"
        R"(<table:table-cell table:formula="of:=1/2" office:value-type="percentage" office:value="0.5"><text:p>50.00%</text:p></table:table-cell>)"
        R"(<table:table-cell table:formula="of:=1=1" office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>)"
        R"(<table:table-cell table:formula="of:=2" office:value-type="currency" office:currency="USD" office:value="2"><text:p>$2.00</text:p></table:table-cell>)"
        R"(<table:table-cell table:formula="of:=2" office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="date" office:date-value="2024-03-15"><text:p>15.03.2024</text:p></table:table-cell>)"
        R"(</table:table-row><table:table-row>)"
        R"(<table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="2024-03-15"><text:p>15.03.2024</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce2" office:value-type="time" office:time-value="PT12H30M00S"><text:p>12:30</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce1" office:value-type="percentage" office:value="0.125"><text:p>12.5%</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce1" office:value-type="boolean" office:boolean-value="false"><text:p>FALSE</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce1" office:value-type="currency" office:currency="USD" office:value="2"><text:p>$2.00</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce1" table:formula="of:=1=1" office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce1" table:number-columns-repeated="2" office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>)"
        R"(</table:table-row></table:table>)");
    host::Document doc;
    // The empty last argument leaves styles.xml out, so no common or default style can add a
    // format. What the cells show comes from the styles in content.xml and from the type of the
    // value.
    ASSERT_EQ(imp::Load(MakeArchive("formats_formulas.ods", content, ""), doc), 0);
    // Row 1 has no styles: the formulas get a format from their result's type, except the plain
    // number in G1, and the constant in H1 gets none. Row 2 names a style whose data style is the
    // standard format, or in B2 one without a data style. The currency of F1 names its symbol with
    // the locale of USD, so USD becomes "[$$-409]" in both sections.
    CheckCells(doc, 0, {
        {"A1", "MM/DD/YY", NOVALUE},
        {"B1", "MM/DD/YY HH:MM", NOVALUE},
        {"C1", "[HH]:MM:SS", NOVALUE},
        {"D1", "0.00%", NOVALUE},
        {"E1", "BOOLEAN", NOVALUE},
        {"F1", "[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00", NOVALUE},
        {"G1", "(none)", NOVALUE},
        /* a constant date without a style keeps no date format (LibreOffice
         * shows its serial then); its value is the date's */
        {"H1", "(none)", 45366},
        /* a constant whose style gives the standard format shows in the
         * standard format of its type, as LibreOffice shows it (03/15/24
         * 12:00 AM, 12:30:00 PM, 12.50%, FALSE); a currency keeps the
         * standard format, set explicitly ("General"); a formula takes its
         * result's */
        {"A2", "MM/DD/YY HH:MM AM/PM", 45366},
        {"B2", "HH:MM:SS AM/PM", 0.5208333333333334},
        {"C2", "0.00%", 0.125},
        {"D2", "BOOLEAN", 0},
        {"E2", "General", 2},
        {"F2", "BOOLEAN", NOVALUE},
        /* a value repeated over columns, in each of them */
        {"G2", "BOOLEAN", 1},
        {"H2", "BOOLEAN", 1},
    });
}

/* A matrix formula's result: the cells after its formula cell are plain
 * values after a load.  One without a format of its own (none, its
 * column's default without one, or a style of the standard format) takes
 * the one LibreOffice shows it in: a date, a time or a currency as the
 * formula cell shows it (a short date of another locale as the en-US
 * date of its form), a percentage, an exponent or a fraction in the
 * standard format of its kind, a truth value for 0 and 1 only, and none
 * for the other kinds.  A cell with a format keeps it; no cell outside the
 * result, or in another table, takes one. */
TEST_F(ImportFormats, CellsOfAMatrixResultTakeTheFormatItsFormulaHandsOn)
{
    // Each data style stands for one kind of format that a matrix formula may hand on, from a date
    // (NA) to a plain grouped number (NH). N0 is the standard format, which does not count as a
    // format of its own. "bold" has no data style at all, so a cell with it still takes the
    // formula's format.
    const std::string styles =
        R"(<number:date-style style:name="NA" number:language="de" number:country="DE"><number:day number:style="long"/><number:text>.</number:text><number:month number:style="long"/><number:text>.</number:text><number:year number:style="long"/></number:date-style>)"
        R"(<number:time-style style:name="NB"><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/></number:time-style>)"
        R"(<number:currency-style style:name="NC"><number:currency-symbol number:language="en" number:country="US">$</number:currency-symbol><number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:currency-style>)"
        R"(<number:percentage-style style:name="ND"><number:number number:decimal-places="0" number:min-integer-digits="1"/><number:text>%</number:text></number:percentage-style>)"
        R"(<number:number-style style:name="NE"><number:scientific-number number:decimal-places="14" number:min-integer-digits="1" number:min-exponent-digits="3"/></number:number-style>)"
        R"(<number:number-style style:name="NF"><number:fraction number:min-integer-digits="0" number:min-numerator-digits="1" number:denominator-value="16" number:min-denominator-digits="2"/></number:number-style>)"
        R"(<number:boolean-style style:name="NG"><number:boolean/></number:boolean-style>)"
        R"(<number:number-style style:name="NH"><number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>)"
        R"(<number:number-style style:name="N0"><number:number number:min-integer-digits="1"/></number:number-style>)"
        R"(<style:style style:name="cA" style:family="table-cell" style:data-style-name="NA"/>)"
        R"(<style:style style:name="cB" style:family="table-cell" style:data-style-name="NB"/>)"
        R"(<style:style style:name="cC" style:family="table-cell" style:data-style-name="NC"/>)"
        R"(<style:style style:name="cD" style:family="table-cell" style:data-style-name="ND"/>)"
        R"(<style:style style:name="cE" style:family="table-cell" style:data-style-name="NE"/>)"
        R"(<style:style style:name="cF" style:family="table-cell" style:data-style-name="NF"/>)"
        R"(<style:style style:name="cG" style:family="table-cell" style:data-style-name="NG"/>)"
        R"(<style:style style:name="cH" style:family="table-cell" style:data-style-name="NH"/>)"
        R"(<style:style style:name="c0" style:family="table-cell" style:data-style-name="N0"/>)"
        R"(<style:style style:name="bold" style:family="table-cell"><style:text-properties fo:font-weight="bold"/></style:style>)";
    // This builds the cell that holds the formula, with the size of its result in columns and rows
    // and the cached value of its first cell. An empty style leaves the attribute out instead of
    // writing an empty name, because the column's default applies just to a cell without one.
    auto matrix = [](const char *style, int cols, int rows, const char *value) {
        return std::string("<table:table-cell") + (style[0] != '\0' ? std::string(" table:style-name=\"") + style + "\"" : "") +
               " table:formula=\"of:=[.Z1:.Z9]\" table:number-matrix-columns-spanned=\"" + std::to_string(cols) +
               "\" table:number-matrix-rows-spanned=\"" + std::to_string(rows) +
               "\" office:value-type=\"float\" office:value=\"" + value + "\"><text:p>" + value + "</text:p></table:table-cell>";
    };
    // A cell inside the result looks like any other number in the file; nothing in it says that it
    // belongs to a matrix. The loader can know that just from the span given at the formula cell.
    auto value = [](const char *style, const char *v) {
        return std::string("<table:table-cell") + (style[0] != '\0' ? std::string(" table:style-name=\"") + style + "\"" : "") +
               " office:value-type=\"float\" office:value=\"" + v + "\"><text:p>" + v + "</text:p></table:table-cell>";
    };
    /* columns A-H: one formula over two rows each, of the styles cA-cH;
     * I: the column's default style cE gives the formula its format, and
     * its result spans J (no default) and K (a style of the standard
     * format) over three rows; L: a truth value over 2 and 3 */
    const std::string sheet =
        R"(<table:table-column table:number-columns-repeated="8"/><table:table-column table:default-cell-style-name="cE"/>)"
        R"(<table:table-column table:number-columns-repeated="3"/>)"
        "<table:table-row>" + matrix("cA", 1, 2, "45292") + matrix("cB", 1, 2, "0.25") + matrix("cC", 1, 2, "5") +
        matrix("cD", 1, 2, "0.25") + matrix("cE", 1, 2, "0.25") + matrix("cF", 1, 2, "1.25") + matrix("cG", 1, 2, "0") +
        matrix("cH", 1, 2, "2") + matrix("", 3, 3, "1") + value("", "2") + value("c0", "3") + matrix("cG", 1, 2, "2") +
        "</table:table-row><table:table-row>" + value("", "45293") + value("", "0.5") + value("bold", "7") +
        value("", "0.5") + value("c0", "0.5") + value("", "1.5") + value("", "1") + value("", "3") + value("", "4") +
        value("cH", "5") + value("", "6") + value("", "3") + "</table:table-row><table:table-row>" +
        value("", "1") + value("", "2") + value("", "3") + value("", "4") + value("", "5") + value("", "6") +
        value("", "7") + value("", "8") + value("", "1") + value("", "0") + value("", "1") + value("", "1") +
        "</table:table-row><table:table-row>" + value("", "1") + value("", "1") + value("", "1") + value("", "1") +
        value("", "1") + value("", "1") + value("", "1") + value("", "1") + value("", "1") + value("", "1") +
        value("", "1") + value("", "1") + "</table:table-row>";
    // Table T has numbers at places that lie inside results of the first table, so a span that is
    // not dropped at the end of a table would show there. In R the formula spans A1:B3, but a
    // single row element stands for rows 2 to 4. It has to be split, since its last copy lies
    // outside.
    const std::string content =
        Content(styles, "<table:table table:name=\"S\">" + sheet + "</table:table><table:table table:name=\"T\">" +
                            "<table:table-row>" + value("", "1") + value("", "1") + "</table:table-row><table:table-row>" +
                            value("", "1") + value("", "1") + "</table:table-row></table:table>" +
                            /* a result over a row element of several rows */
                            "<table:table table:name=\"R\"><table:table-row>" + matrix("cD", 2, 3, "0.5") +
                            value("", "1") + "</table:table-row><table:table-row table:number-rows-repeated=\"3\">" +
                            value("", "0.25") + value("", "0.75") + value("", "1") + "</table:table-row></table:table>");
    host::Document doc;
    ASSERT_EQ(imp::Load(MakeArchive("formats_matrix.ods", content, ""), doc), 0);
    const char *sci = "0.00000000000000E+000";
    // A2 shows the rule for dates: the formula has DD.MM.YYYY with the German locale, the cell
    // gets "MM/DD/YYYY". H2 gets nothing because a grouped number is not handed on. L2 gets
    // nothing because its value 3 is no truth value, while G2 with 1 is. I4 lies below the result
    // and has its format from the column, not from the formula.
    CheckCells(doc, 0, {
        {"A2", "MM/DD/YYYY", 45293},
        {"B2", "HH:MM", 0.5},
        /* a style without a data style is no format of its own */
        {"C2", "[$$-409]#,##0.00", 7},
        {"D2", "0.00%", 0.5},
        {"E2", "0.00E+00", 0.5},
        {"F2", "# ?/?", 1.5},
        {"G2", "BOOLEAN", 1},
        {"H2", "(none)", 3},
        {"I1", sci, NOVALUE},
        {"J1", "0.00E+00", 2},
        {"K1", "0.00E+00", 3},
        {"I2", sci, 4},
        {"J2", "#,##0.00", 5},
        {"K2", "0.00E+00", 6},
        {"I3", sci, 1},
        {"J3", "0.00E+00", 0},
        {"K3", "0.00E+00", 1},
        {"L2", "(none)", 3},
        /* the rows and columns after the results */
        {"A3", "(none)", 1},
        {"G3", "(none)", 7},
        {"L3", "(none)", 1},
        {"I4", sci, 1},
        {"J4", "(none)", 1},
        {"K4", "(none)", 1},
    });
    /* the formula cells keep their own */
    CheckCells(doc, 0, {{"A1", "[$-407]DD.MM.YYYY", NOVALUE}, {"D1", "0%", NOVALUE}, {"F1", "# ?/16", NOVALUE}});
    // The same positions in the first table took a date and a time format. Here they must be
    // without one, so the spans end with the table in which they were opened.
    CheckCells(doc, 1, {{"A2", "(none)", 1}, {"B2", "(none)", 1}});
    // Rows 2 and 3 and the columns A and B belong to the result of 3 rows and 2 columns. C2 is one
    // column too far and A4 and B4 are one row too far, although row 4 comes from the same row
    // element as the rows that do take the format.
    CheckCells(doc, 2, {
        {"B1", "0.00%", 1},
        {"A2", "0.00%", 0.25},
        {"B3", "0.00%", 0.75},
        {"C2", "(none)", 1},
        {"A4", "(none)", 0.25},
        {"B4", "(none)", 0.75},
    });
}

/* Truth values: a boolean cell with a style that gives no format shows
 * TRUE/FALSE through BOOLEAN (without any style LibreOffice shows 1 and 0),
 * and a boolean style of another language names it, so that its words are
 * that language's (WAHR, FAUX). */
TEST_F(ImportFormats, TruthValuesShowInTheirStylesLanguage)
{
    // The cells differ in what their style says: A1 has none, B1 and C1 have one with a bold font
    // and no data style, D1 and E1 have a boolean style with a language. F1 is the number 1
    // without a style, to show that the value alone does not make a truth value.
    const std::string content = Content(
        R"(<number:boolean-style style:name="BDE" number:language="de" number:country="DE"><number:boolean/></number:boolean-style>)"
        R"(<number:boolean-style style:name="BFR" number:language="fr" number:country="BE"><number:boolean/></number:boolean-style>)"
        R"(<style:style style:name="ce1" style:family="table-cell" style:data-style-name="BDE"/>)"
        R"(<style:style style:name="ce2" style:family="table-cell" style:data-style-name="BFR"/>)"
        R"(<style:style style:name="ce3" style:family="table-cell"><style:text-properties fo:font-weight="bold"/></style:style>)",
        R"(<table:table table:name="S"><table:table-row>)"
        R"(<table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce3" table:number-columns-repeated="2" office:value-type="boolean" office:boolean-value="false"><text:p>FALSE</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce1" office:value-type="boolean" office:boolean-value="true"><text:p>WAHR</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce2" office:value-type="boolean" office:boolean-value="false"><text:p>FAUX</text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell>)"
        R"(</table:table-row></table:table>)");
    host::Document doc;
    ASSERT_EQ(imp::Load(MakeArchive("formats_truth.ods", content, ""), doc), 0);
    // The locale of fr-BE is 0x080C and is written as "80C" behind the dollar sign and the hyphen.
    // The two cells of the repeated element are both checked, since each needs the format for
    // itself.
    CheckCells(doc, 0, {
        {"A1", "(none)", 1}, {"B1", "BOOLEAN", 0}, {"C1", "BOOLEAN", 0},
        {"D1", "[$-407]BOOLEAN", 1}, {"E1", "[$-80C]BOOLEAN", 0}, {"F1", "(none)", 1},
    });
    struct Shown { long col; const char *text; };
    // The formats are also run through the host, because a correct code alone does not show that
    // the host knows the language's words. Column 1 is left out: it has no format to pass.
    for (const Shown &e : {Shown{2, "FALSE"}, Shown{3, "FALSE"}, Shown{4, "WAHR"}, Shown{5, "FAUX"}}) {
        const Cell *c = At(doc, 0, e.col, 1);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->c_Format, nullptr);
        // The stored code is passed as it is, in the host's character set, just as the cell holds
        // it. For D1 that is 1 under "[$-407]BOOLEAN", which gives WAHR.
        EXPECT_EQ(host::FormatValue(c->c_Value, c->c_Format, 0), e.text) << c->c_Format;
    }
}

/* What cannot be held is reported: a data style that cannot be translated
 * (once, however many cells use it), a currency symbol beyond the host's
 * character set. */
TEST_F(ImportFormats, UntranslatedFormatsAndForeignSymbolsAreReported)
{
    // This style maps to itself, so its section would need its own code first, and it does so a
    // million times. The load must get past it by a limit on the size or on the conditions, as
    // following each map would take very long.
    std::string hostile = R"(<number:number-style style:name="HUGE"><number:number number:decimal-places="1"/>)";
    for (int i = 0; i < 1000000; i++)
        hostile += R"(<style:map style:condition="value()&gt;0" style:apply-style-name="HUGE"/>)";
    hostile += "</number:number-style>";
    // MAPS is smaller and refers to R, a style that does exist and can be translated. It is
    // refused for its 5000 conditions, so the load has two untranslated styles with different
    // causes to report.
    std::string maps = R"(<number:number-style style:name="MAPS"><number:number number:decimal-places="1"/>)";
    for (int i = 0; i < 5000; i++)
        maps += R"(<style:map style:condition="value()&gt;0" style:apply-style-name="R"/>)";
    maps += "</number:number-style>";
    // The ruble sign does not exist in Windows-1252, so the symbol becomes a question mark while
    // its locale 419 is kept. HUGE is used by two cells and MAPS by one, which lets the test tell
    // a count of styles from a count of cells.
    const std::string content = Content(
        hostile + maps +
            R"(<number:currency-style style:name="R"><number:number number:decimal-places="2" number:min-integer-digits="1"/><number:text> </number:text><number:currency-symbol number:language="ru" number:country="RU">₽</number:currency-symbol></number:currency-style>)"
            R"(<style:style style:name="ce1" style:family="table-cell" style:data-style-name="HUGE"/>)"
            R"(<style:style style:name="ce2" style:family="table-cell" style:data-style-name="MAPS"/>)"
            R"(<style:style style:name="ce3" style:family="table-cell" style:data-style-name="R"/>)",
        R"(<table:table table:name="S"><table:table-row>)"
        R"(<table:table-cell table:style-name="ce1" office:value-type="float" office:value="1.25"><text:p>1.3</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce1" office:value-type="float" office:value="2"><text:p>2.0</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce2" office:value-type="float" office:value="3"><text:p>3.0</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce3" office:value-type="currency" office:currency="RUB" office:value="4"><text:p>4,00 ₽</text:p></table:table-cell>)"
        R"(</table:table-row></table:table>)");
    host::Document doc;
    (void)host::TakeReports();
    ASSERT_EQ(imp::Load(MakeArchive("formats_lost.ods", content, ""), doc), 0);
    // The values arrive although the formats are lost, and D1 keeps its format apart from the one
    // character. A format that cannot be read must not cost a cell its number.
    CheckCells(doc, 0, {
        {"A1", "(none)", 1.25},
        {"B1", "(none)", 2},
        {"C1", "(none)", 3},
        {"D1", "0.00 [$?-419]", 4},
    });
    // The reports are taken once and then searched twice, because taking them is meant to empty
    // the list. The call before the load throws away what earlier tests left, so that their
    // messages cannot satisfy the checks.
    const std::vector<std::string> reports = host::TakeReports();
    bool formats = false, characters = false;
    for (const std::string &r : reports) {
        // This message is compared as a whole, with its count of 2: HUGE and MAPS, not the three
        // cells that use them. The other message is searched for a part, so the words around it
        // may change without breaking the test.
        if (r == "2 number formats could not be read: their cells show their values in the standard format")
            formats = true;
        if (r.find("held characters outside the host's character set") != std::string::npos)
            characters = true;
    }
    EXPECT_TRUE(formats) << ::testing::PrintToString(reports);
    EXPECT_TRUE(characters) << ::testing::PrintToString(reports);
}

/* Parent chains: deep ones end at STYLE_CHAIN_MAX, cycles where they come
 * back; a style may say "normal" where its parent says bold. */
TEST_F(ImportFormats, ParentChainsEndAndChildrenOverrideTheirParents)
{
    // P0 has the parent P1 and so on up to P10000, and the last one alone is bold. Whether a cell
    // is bold thus tells whether the search got to the end: from P0 the end is 10,000 steps away,
    // from P9990 it is ten.
    std::string common;
    const int deep = 10000;
    for (int i = 0; i < deep; i++)
        common += "<style:style style:name=\"P" + std::to_string(i) + "\" style:family=\"table-cell\" style:parent-style-name=\"P" +
                  std::to_string(i + 1) + "\"/>";
    common += "<style:style style:name=\"P" + std::to_string(deep) + "\" style:family=\"table-cell\"><style:text-properties fo:font-weight=\"bold\"/></style:style>";
    // C1 and C2 name each other, and the italic stands in C2. A search from C1 must pass through
    // C2 once before it meets C1 again, so a loader that stops at the mere sight of a cycle would
    // lose the font. Clear and Yellow do the same test for a background: none in the parent, a
    // colour in the child.
    common += R"(<style:style style:name="C1" style:family="table-cell" style:parent-style-name="C2"/>)"
              R"(<style:style style:name="C2" style:family="table-cell" style:parent-style-name="C1"><style:text-properties fo:font-style="italic"/></style:style>)"
              R"(<style:style style:name="Bold" style:family="table-cell" style:data-style-name="N"><style:text-properties fo:font-weight="bold"/><style:paragraph-properties fo:text-align="center"/></style:style>)"
              R"(<number:number-style style:name="N"><number:number number:decimal-places="3" number:min-integer-digits="1"/></number:number-style>)"
              R"(<style:style style:name="Clear" style:family="table-cell"><style:table-cell-properties fo:background-color="transparent"/></style:style>)"
              R"(<style:style style:name="Yellow" style:family="table-cell" style:parent-style-name="Clear"><style:table-cell-properties fo:background-color="#ffff00"/></style:style>)";
    // ce3 overrides two properties of its parent Bold and says nothing about the data style, so it
    // has to take that from the parent. Each property is thus inherited by itself, not the parent
    // as a whole. The fifth cell names Bold directly and the eighth has no style, for comparison.
    const std::string content = Content(
        R"(<style:style style:name="ce1" style:family="table-cell" style:parent-style-name="P0"/>)"
        R"(<style:style style:name="ce2" style:family="table-cell" style:parent-style-name="C1"/>)"
        R"(<style:style style:name="ce3" style:family="table-cell" style:parent-style-name="Bold"><style:text-properties fo:font-weight="normal"/><style:paragraph-properties fo:text-align="start"/></style:style>)"
        R"(<style:style style:name="ce4" style:family="table-cell" style:parent-style-name="P9990"/>)"
        R"(<style:style style:name="ce5" style:family="table-cell" style:parent-style-name="Clear"/>)"
        R"(<style:style style:name="ce6" style:family="table-cell" style:parent-style-name="Yellow"/>)",
        R"(<table:table table:name="S"><table:table-row>)"
        R"(<table:table-cell table:style-name="ce1" office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce2" office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce3" office:value-type="float" office:value="3"><text:p>3</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce4" office:value-type="float" office:value="4"><text:p>4</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="Bold" office:value-type="float" office:value="5"><text:p>5</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce5" office:value-type="float" office:value="6"><text:p>6</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce6" office:value-type="float" office:value="7"><text:p>7</text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="float" office:value="8"><text:p>8</text:p></table:table-cell>)"
        R"(</table:table-row></table:table>)");
    host::Document doc;
    ASSERT_EQ(imp::Load(MakeArchive("formats_chains.ods", content, Styles(common)), doc), 0);
    const Cell *deepcell = At(doc, 0, 1, 1);
    const Cell *cycle = At(doc, 0, 2, 1);
    const Cell *normal = At(doc, 0, 3, 1);
    const Cell *near = At(doc, 0, 4, 1);
    const Cell *named = At(doc, 0, 5, 1);
    // All pointers are checked in one go before the first of them is read. Each comes from row 1
    // in the order of the cells in the content.
    ASSERT_TRUE(deepcell && cycle && normal && near && named);
    EXPECT_EQ(deepcell->c_FontInfo, nullptr) << "the bold style lies beyond the chain's bound";
    EXPECT_NE(near->c_FontInfo, nullptr) << "ten parents away: bold";
    EXPECT_NE(cycle->c_FontInfo, nullptr) << "italic from C2 before the cycle ends";
    // "normal" has to leave the cell without any font data, as if bold had not been said. A font
    // record that merely lacks the bold flag would fail here.
    EXPECT_EQ(normal->c_FontInfo, nullptr) << "normal overrides the parent's bold";
    EXPECT_EQ(FormatOf(normal), "0.000");
    EXPECT_NE(normal->c_Alignment & 3, 3) << "start overrides the parent's centre";
    EXPECT_NE(named->c_FontInfo, nullptr);
    EXPECT_EQ(FormatOf(named), "0.000");
    /* a parent's "transparent" gives no background; a colour over it does */
    const Cell *clear = At(doc, 0, 6, 1), *yellow = At(doc, 0, 7, 1), *plain = At(doc, 0, 8, 1);
    ASSERT_TRUE(clear && yellow && plain);
    // The background is compared with that of the cell without a style, so no pen number of the
    // host is written into the test. "transparent" must come out like no background at all, and
    // not as a colour of its own.
    EXPECT_EQ(clear->c_BPen, plain->c_BPen);
    EXPECT_NE(yellow->c_BPen, plain->c_BPen);
}

} // namespace

namespace {

/* Files of other writers: Gnumeric (its data styles in styles.xml) and
 * odfpy (an invoice whose prices take their currency from a common style,
 * and a document of the 1904 date system, also as LibreOffice saves it). */
TEST_F(ImportFormats, GnumericAndOdfpyFilesGiveEachCellItsCode)
{
    {
        // Each file is loaded into a document of its own inside a block, so the first one is gone
        // before the second load begins.
        host::Document doc;
        ASSERT_EQ(imp::Load(ts::SourcePath("tests/fixtures/gnumeric.ods"), doc), 0);
        CheckCells(doc, 0, {
            {"B1", "0.0%", 0.19},
            {"B2", "#,##0.00", 1234.5},
            {"B3", "YYYY-MM-DD", 45366},
            {"B4", "[H]:MM", 36.5 / 24},
            {"B5", "0.00E+00", 12345.678},
            {"B6", "# ?/?", 2.5},
            {"B7", "00000", 42},
            /* Gnumeric writes its euro format as a plain number style */
            {"B8", "#,##0.00", 95},
            {"B9", "0.0\" °C\"", 20.1},
            {"B10", "HH:MM AM/PM", 14.0 / 24 + 5.0 / 1440},
            /* Gnumeric's default style names a data style it does not write */
            {"A1", "(none)", NOVALUE},
        });
    }
    {
        host::Document doc;
        ASSERT_EQ(imp::Load(ts::SourcePath("tests/fixtures/odfpy.ods"), doc), 0);
        // The code is used by several cells of the table, which take it from one common style. The
        // negative section shows its sign as a text, so -20 in B7 is still stored with its minus.
        const char *euro = "#,##0.00 [$€-407];[RED]-#,##0.00 [$€-407]";
        CheckCells(doc, 0, {
            {"B1", "[$-407]DD.MM.YYYY", 45366},
            {"B2", "[$-407]DD.MM.YYYY", NOVALUE},
            {"B3", "0\" pcs\"", 10},
            {"C3", euro, 4.5},
            {"B4", euro, NOVALUE},
            {"B5", "0%", 0.19},
            {"B6", euro, NOVALUE},
            {"B7", euro, -20},
            {"B8", "[HH]:MM", 37.5 / 24},
            {"B9", "BOOLEAN", 0},
        });
    }
    // The same dates are read from two files by different writers, and both must give the same
    // numbers.
    for (const char *file : {"tests/fixtures/date1904.ods", "tests/fixtures/date1904_lo.ods"}) {
        SCOPED_TRACE(file);
        host::Document doc;
        ASSERT_EQ(imp::Load(ts::SourcePath(file), doc), 0);
        EXPECT_EQ(NullDateOf(doc.mappe()->mp_Prefs), 1462);
        // The values count from 1904-01-01. Day 0 in A1 is that date itself, and -1460 in A4 is
        // 1900-01-01, four years of 365 days earlier, so dates before the null date must come out
        // negative.
        CheckCells(doc, 0, {
            {"A1", "YYYY-MM-DD", 0},
            {"A2", "YYYY-MM-DD", 45366 - 1462},
            {"A4", "YYYY-MM-DD", -1460},
        });
    }
}

} // namespace

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <cstdio>

namespace {

// The attribute is matched by its prefix and local name, not by the address of its namespace,
// which is enough for fixtures that use the usual prefixes. An attribute that is missing and one
// that is empty both give "". The node must be an element, since other kinds of node have no list
// of attributes at this place.
std::string XmlAttr(xmlNode *n, const char *ns, const char *name)
{
    for (xmlAttr *a = n->properties; a != nullptr; a = a->next)
        if (a->ns != nullptr && std::strcmp(reinterpret_cast<const char *>(a->ns->prefix), ns) == 0 &&
            std::strcmp(reinterpret_cast<const char *>(a->name), name) == 0) {
            // libxml2 returns a new string that the caller owns. It is copied into the std::string
            // first and then released with xmlFree, as it comes from the library's allocator. The
            // return stands after the release, so no path leaves it behind.
            xmlChar *v = xmlNodeGetContent(reinterpret_cast<xmlNode *>(a));
            std::string s = v != nullptr ? reinterpret_cast<const char *>(v) : "";
            xmlFree(v);
            return s;
        }
    return "";
}

// The type is tested first because the names of text and comment nodes are no element names. The
// prefix is not looked at: "table" matches table:table, but it would match an element of that name
// from another namespace as well.
bool IsElement(xmlNode *n, const char *name)
{
    return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(n->name), name) == 0;
}

/* What a value cell of the file holds, read apart from the module: a
 * date as days after 1899-12-30 less the null date, a duration in days. */
bool FileValue(xmlNode *cell, long nulldate, double *value)
{
    // False means that there is no value to compare: a text, a cell without a type, or a notation
    // that is not read here. The caller skips such a cell. For the number types std::stod throws
    // when the attribute is missing or no number, which ends the test as a failure.
    const std::string type = XmlAttr(cell, "office", "value-type");
    if (type == "float" || type == "percentage" || type == "currency") {
        *value = std::stod(XmlAttr(cell, "office", "value"));
        return true;
    }
    if (type == "boolean") {
        *value = XmlAttr(cell, "office", "boolean-value") == "true" ? 1 : 0;
        return true;
    }
    if (type == "date") {
        int y = 0;
        unsigned m = 0, d = 0, hh = 0, mi = 0;
        double ss = 0;
        // The number of fields read tells the two accepted forms apart: 3 is a date alone, 6 a
        // date with a time. In the first case the time fields keep their zeros. A count of 4 or 5
        // is a time broken off in the middle and is refused.
        const int n = std::sscanf(XmlAttr(cell, "office", "date-value").c_str(), "%d-%u-%uT%u:%u:%lf", &y, &m, &d,
                                  &hh, &mi, &ss);
        if (n != 3 && n != 6)
            return false;
        using namespace std::chrono;
        // The calendar of the standard library gives the day count, so the module's own date code
        // is checked against something independent of it. 2024-03-15 gives 45366 before the null
        // date is taken off.
        const auto days = (sys_days{year{y} / month{m} / day{d}} - sys_days{year{1899} / December / 30}).count();
        *value = static_cast<double>(days - nulldate) + (hh * 3600.0 + mi * 60.0 + ss) / 86400.0;
        return true;
    }
    if (type == "time") {
        const std::string t = XmlAttr(cell, "office", "time-value");
        double h = 0, mi = 0, s = 0;
        // The sign stands before the P and holds for the whole duration, so it is cut off first
        // and applied to the sum. -PT01H30M00S thus becomes -1.5 / 24.
        const bool negative = !t.empty() && t[0] == '-';
        // Hours, minutes and seconds must all be there, as in PT36H30M00S. A shorter form such as
        // PT2H gives fewer than three fields, and its cell is not compared.
        if (std::sscanf(t.c_str() + (negative ? 1 : 0), "PT%lfH%lfM%lfS", &h, &mi, &s) != 3)
            return false;
        *value = (negative ? -1 : 1) * (h * 3600 + mi * 60 + s) / 86400.0;
        return true;
    }
    return false;
}

/* Every value cell of the fixtures (numbers, currencies, percentages,
 * dates, times, truth values; formulas by their cached result's value) is
 * a host number of that value. */
TEST_F(ImportFormats, EveryValueIsTheFilesAsLibxml2ReadsIt)
{
    for (const char *name : {"formats", "gnumeric", "odfpy", "date1904", "date1904_lo"}) {
        SCOPED_TRACE(name);
        const std::string path = ts::SourcePath(std::string("tests/fixtures/") + name + ".ods");
        // The content is unpacked by the test's helper and parsed by libxml2, so the expected
        // values do not pass through the module's own reader of the format.
        const std::string content = ts::ZipMember(path, "content.xml");
        // XML_PARSE_NONET keeps the parser from fetching anything over the network, so the result
        // depends on the fixture alone.
        xmlDoc *xml = xmlReadMemory(content.data(), static_cast<int>(content.size()), "content.xml", nullptr,
                                    XML_PARSE_NONET);
        ASSERT_NE(xml, nullptr);
        host::Document doc;
        ASSERT_EQ(imp::Load(path, doc), 0);
        // The null date comes from the loaded document and not from the XML. A wrong one would
        // therefore shift both sides alike and go unnoticed here; it is the other tests that
        // compare it with 0 and 1462.
        const long nulldate = NullDateOf(doc.mappe()->mp_Prefs);
        size_t sheet = 0, checked = 0;
        // The tree is walked with a list as a stack instead of by recursion. It begins at the root
        // and takes the last entry each time, so what is pushed last is visited first.
        std::vector<xmlNode *> todo{xmlDocGetRootElement(xml)};
        while (!todo.empty()) {
            xmlNode *n = todo.back();
            todo.pop_back();
            if (!IsElement(n, "table")) {
                // The children are pushed from the last to the first so that they come off the
                // stack in document order. The tables are then met in the order of the sheets,
                // which the counter for the sheet depends on.
                for (xmlNode *c = n->last; c != nullptr; c = c->prev)
                    if (c->type == XML_ELEMENT_NODE)
                        todo.push_back(c);
                continue;
            }
            long row = 0;
            // Rows are looked for among the direct children of the table. A row inside a group or
            // a header element would be passed over and not counted, and the rows after it would
            // be compared with the wrong cells, so a new fixture should keep its rows at this
            // level.
            for (xmlNode *r = n->children; r != nullptr; r = r->next) {
                if (!IsElement(r, "table-row"))
                    continue;
                const std::string rr = XmlAttr(r, "table", "number-rows-repeated");
                // The count is added before the cells are read, so row is the last of the repeated
                // rows. A row repeated three times after row 1 is compared at row 4, and a single
                // one simply at the next.
                row += rr.empty() ? 1 : std::stol(rr);
                long col = 0;
                for (xmlNode *c = r->children; c != nullptr; c = c->next) {
                    // Covered cells are counted because they take up a column under a merged cell.
                    // Without them the cells to their right would be compared one column too far
                    // to the left.
                    if (!IsElement(c, "table-cell") && !IsElement(c, "covered-table-cell"))
                        continue;
                    const std::string cr = XmlAttr(c, "table", "number-columns-repeated");
                    // Of a cell repeated over columns the first one is compared, at col + 1. The
                    // count is still added in full afterwards, whether or not the cell held a
                    // value.
                    const long count = cr.empty() ? 1 : std::stol(cr);
                    double value = 0;
                    if (FileValue(c, nulldate, &value)) {
                        const Cell *cell = At(doc, sheet, col + 1, row);
                        SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(col + 1));
                        ASSERT_NE(cell, nullptr);
                        EXPECT_TRUE(cell->c_Type == 2 || cell->c_Type == 4);
                        EXPECT_NEAR(cell->c_Value, value, 1e-9 * (1 + std::fabs(value)));
                        checked++;
                    }
                    col += count;
                }
            }
            // The sheet is counted for each table met, with or without values in it, to keep step
            // with the pages of the document.
            sheet++;
        }
        xmlFreeDoc(xml);
        // A walk that finds no cells would otherwise pass without having compared anything, for
        // instance when an element name no longer matches. The bound is low enough for the
        // smallest fixture.
        EXPECT_GE(checked, 4u);
    }
}

} // namespace

#include <fstream>
#include <sstream>

namespace {

/* The debug output while run runs. */
template <typename F>
std::string Trace(F run)
{
    // The log is a file with a fixed name in the temporary directory, so two runs of these tests
    // at the same time with the same directory would mix their lines.
    const std::string sink = platform::TempDir() + "/formats_trace.log";
    // A log left by an earlier run would be read as if the lines were new, and a test could pass
    // on them. It does not matter when there is none.
    std::remove(sink.c_str());
    platform::settings().debugSink = sink;
    // Setting the path alone is not enough; the change has to be applied before run starts. The
    // same pair follows after run, and the file is read after that, when the trace no longer goes
    // there.
    platform::ApplyDebugSink();
    run();
    platform::settings().debugSink = "";
    platform::ApplyDebugSink();
    std::ifstream in(sink);
    std::stringstream s;
    // When nothing was traced and the file was not made, the stream gives nothing and the result
    // is an empty string. The searches for trace lines then fail as they should.
    s << in.rdbuf();
    std::remove(sink.c_str());
    return s.str();
}

/* Where a hostile style is cut short, a trace line says why. */
TEST_F(ImportFormats, HostileStylesEndWithATraceLine)
{
    // The styles are translated inside the lambda so that their trace falls into the log, while
    // the checks in it report to the test as usual. Each style has a name of its own, by which its
    // line can be told from the others.
    const std::string log = Trace([] {
        // Too many decimals are cut to the limit and the style is still translated, so the result
        // must not be empty. It differs in this from the next two, which are refused as a whole.
        EXPECT_NE(Translate(R"(<number:number-style style:name="deep"><number:number number:decimal-places="99999" number:min-integer-digits="1"/></number:number-style>)"), "");
        // The words of 2000 text elements come to 8000 characters before any quotes, which is more
        // than the buffer for a code holds. The XML itself is well formed, so it is the length of
        // the result that stops it.
        std::string longtext = R"(<number:number-style style:name="long">)";
        for (int i = 0; i < 2000; i++)
            longtext += R"(<number:text>word</number:text>)";
        longtext += "</number:number-style>";
        EXPECT_EQ(Translate(longtext), "");
        std::string maps = R"(<number:number-style style:name="maps"><number:number/>)";
        for (int i = 0; i < 10; i++)
            maps += R"(<style:map style:condition="value()&gt;0" style:apply-style-name="x"/>)";
        maps += "</number:number-style>";
        EXPECT_EQ(Translate(maps), "");
    });
    // The lines are matched exactly, with the padding before the colon and the line end. A change
    // to the wording of the trace has to be made here too, and so has one to the limits 30 and 3,
    // which stand in the text as numbers.
    for (const char *line : {"Datenstil       : deep: Nachkommastellen 99999, hoechstens 30\n",
                             "Datenstil       : long: Code zu lang\n",
                             "Datenstil       : maps: mehr als 3 Bedingungen\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    std::string common;
    // The chain runs from L0 to L69, whose parent L70 does not exist. That is a little more than
    // the 64 parents allowed, so the bound stops the search before the missing style is reached.
    for (int i = 0; i < 70; i++)
        common += "<style:style style:name=\"L" + std::to_string(i) + "\" style:family=\"table-cell\" style:parent-style-name=\"L" +
                  std::to_string(i + 1) + "\"/>";
    common += R"(<style:style style:name="A" style:family="table-cell" style:parent-style-name="B"/>)"
              R"(<style:style style:name="B" style:family="table-cell" style:parent-style-name="A"/>)";
    // The style is made just longer than the limit on its text, whatever that constant is. It is
    // built from valid elements, so its size is the one thing wrong with it.
    std::string huge = R"(<number:number-style style:name="H">)";
    while (huge.size() < DATASTYLE_TEXT_MAX + 10)
        huge += R"(<number:text>x</number:text>)";
    huge += "</number:number-style>";
    // ce1 carries two faults at once, a chain that is too long and a data style that is too large,
    // and both must be traced. ce2 leads to A, then B, then A again, so the line about the cycle
    // names A.
    const std::string content = Content(
        huge + R"(<style:style style:name="ce1" style:family="table-cell" style:parent-style-name="L0" style:data-style-name="H"/>)"
               R"(<style:style style:name="ce2" style:family="table-cell" style:parent-style-name="A"/>)",
        R"(<table:table table:name="S"><table:table-row>)"
        R"(<table:table-cell table:style-name="ce1" office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce2" office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell>)"
        R"(</table:table-row></table:table>)");
    const std::string archive = MakeArchive("formats_hostile.ods", content, Styles(common));
    host::Document doc;
    // The document is declared outside and captured by reference, because it is looked at again
    // after the trace has ended. The log covers the load alone and not the making of the archive.
    const std::string load = Trace([&] { EXPECT_EQ(imp::Load(archive, doc), 0); });
    // The line for H gives the size in bytes from the start tag to the end tag, so it is built
    // from the string itself and the constant. The last line counts one style that was not
    // translated, as no other data style occurs in this file.
    for (const std::string &line : {std::string("Stilkette       : ce1: mehr als 64 Eltern\n"),
                                   std::string("Stilkette       : ce2: Kreis bei A\n"),
                                   "Datenstil       : H: " + std::to_string(huge.size()) + " Bytes, hoechstens " +
                                       std::to_string(DATASTYLE_TEXT_MAX) + "\n",
                                   std::string("Zahlenformate   : 1 nicht uebersetzt\n")})
        EXPECT_NE(load.find(line), std::string::npos) << line;
    // The load still succeeds and both cells keep their numbers. What was cut short costs the
    // format and nothing else.
    CheckCells(doc, 0, {{"A1", "(none)", 1}, {"B1", "(none)", 2}});
}

} // namespace
