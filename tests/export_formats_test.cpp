/* export_formats_test.cpp -- the number formats of a save: each format code
 * as the data style it becomes (the exact XML, read back by libxml2 and
 * checked against the ODF 1.2 schema by jing), the codes that have no form
 * in ODF 1.2, the value types and values of cells under their formats,
 * the host's result types of formulas, the null date, and what LibreOffice
 * shows of a saved document (its CSV as shown). */
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/data_styles.h"
#include "convert/ods_tools.h"
#include "drivers/ods.h"
#include "host/formula_eval.h"
#include "platform/platform.h"
#include "tests/corpus_files.h"
#include "tests/libreoffice.h"
#include "tests/test_support.h"
#include "xml/xml_tools.h"

namespace {

// The path is relative to the source tree; Jing resolves it with SourcePath, so the tests do not
// depend on the directory they are started in.
const std::string SCHEMA = "../shared/odf/OpenDocument-v1.2-os-schema.rng";

// Used for failure messages only: a cell without a format is named General there, since a null
// pointer cannot be printed as text.
const char *Text(const char *s)
{
    return s != nullptr ? s : "General";
}

bool Have(const char *program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

/* The head of a content.xml with the namespaces data styles use. */
const std::string CONTENT_HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" office:version=\"1.2\">"
    "<office:automatic-styles>";
// Put between head and tail, a data style becomes a whole document with an empty spreadsheet.
// Alone it could not be read: its prefixes would be unbound, and a code that needs several styles
// would have more than one root element.
const std::string CONTENT_TAIL =
    "</office:automatic-styles><office:body><office:spreadsheet/></office:body></office:document-content>";

/* jing's complaints about the files (empty when all are valid). */
std::string Jing(const std::string &schema, const std::vector<std::string> &files, bool ids = true)
{
    // When ids is true the option -i is added, which turns jing's ID and IDREF checks off. The
    // default is used for the document schema, and the call with the manifest schema passes false.
    std::string cmd = "jing " + std::string(ids ? "-i " : "") + ts::ShellQuote(ts::SourcePath(schema));
    for (const std::string &f : files)
        cmd += " " + ts::ShellQuote(f);
    ts::ShellRun r = ts::Shell(cmd + " 2>/dev/null");
    // A failing run without output still returns a text, so that an empty result stands for valid
    // files and nothing else.
    return r.status == 0 ? "" : (r.output.empty() ? "jing failed" : r.output);
}

/* The element names and attributes of an XML text, read by libxml2, as
 * "name(attr=value,...)[children]" with texts in quotes. */
std::string Shape(xmlNode *n)
{
    // An element a with the attribute b of 1 and the text x gives a(b=1)['x']; so that two trees
    // can be compared as strings. Names are local names without prefix or namespace. The order of
    // attributes is kept and therefore counts, and blanks between elements count as texts.
    std::string s;
    for (; n != nullptr; n = n->next) {
        if (n->type == XML_TEXT_NODE) {
            xmlChar *t = xmlNodeGetContent(n);
            s += "'" + std::string(reinterpret_cast<const char *>(t)) + "'";
            xmlFree(t);
            continue;
        }
        if (n->type != XML_ELEMENT_NODE)
            continue;
        s += reinterpret_cast<const char *>(n->name);
        std::string attrs;
        for (xmlAttr *a = n->properties; a != nullptr; a = a->next) {
            xmlChar *v = xmlNodeGetContent(a->children);
            attrs += (attrs.empty() ? "" : ",") + std::string(reinterpret_cast<const char *>(a->name)) + "=" +
                     reinterpret_cast<const char *>(v);
            xmlFree(v);
        }
        if (!attrs.empty())
            s += "(" + attrs + ")";
        if (n->children != nullptr)
            s += "[" + Shape(n->children) + "]";
        s += ";";
    }
    return s;
}

// SetUp prepares what WriteDataStyle and a save need: a codeset, a bound module, its data and its
// style lists, in this order, and TearDown undoes the lists and the codeset. A test gives its
// codes either straight to the writer through Written or to the cells of a document that it saves.
class ExportFormats : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The codeset is a setting of the whole process. The old value is kept so that TearDown
        // can put it back, or later tests would run with this one.
        saved_ = platform::settings().codeset;
        platform::settings().codeset = "WINDOWS-1252";   /* holds the euro sign */
        ts::BindModule(io_);
        // A fatal failure in SetUp makes googletest leave out the test body, so no test runs
        // without this data. TearDown still runs then.
        ASSERT_TRUE(GetImportantData());
        InitStyleLists();
    }
    void TearDown() override
    {
        FreeAllStyleLists();
        platform::settings().codeset = saved_;
    }

    /* What WriteDataStyle writes for code (host characters) under "N1";
     * *ok its result. */
    std::string Written(const char *code, ValueForm *form, bool *ok)
    {
        // Each call writes to the same file and MODE_NEWFILE starts it afresh, so the text of an
        // earlier code cannot remain behind a shorter one.
        BPTR fh = IDOS->FOpen("T:data_style.xml", MODE_NEWFILE, STREAM_BUFSIZE);
        EXPECT_NE(fh, 0);
        *ok = WriteDataStyle(fh, "N1", code, form) != FALSE;
        // The writes are buffered, so the file has to be closed before it is read back; otherwise
        // the end of the style could still be in the buffer.
        IDOS->FClose(fh);
        return ts::ReadFile(ts::TempPath("data_style.xml"));
    }

    IOType io_{};
    std::string saved_;
};

/* ---- the writer: code -> data style ----------------------------------------- */

struct StyleCase {
    const char *code;      /* host characters (Windows-1252) */
    // With several sections, the ones that apply under a condition come first, as N1P0, N1P1 and
    // so on. The last one gets the name N1 itself and points to them with maps. In 0;-0;"zero";@
    // the first applies above 0, the second below 0, and N1 is left with zero; with two sections
    // the first applies from 0 upwards. A plain @ at the end adds no style of its own.
    std::string xml;       /* what is written */
    // Text styles are expected with VALUE_FLOAT as well, so the kind alone does not tell a text
    // format from a number format.
    uint8 kind;            /* the value type it gives a cell */
    // The ISO code follows from the symbol together with its locale: the dollar sign gives USD
    // with 409 or without a locale and CAD with 1009. With 416, Brazil, it stays empty although
    // the kind is still currency. Formats that are no currency have an empty code too.
    const char *currency;  /* its ISO code */
};

// English of the United States is what a code without a locale is written with, unless it holds a
// currency symbol that names no locale either. A prefix such as [$-407] replaces it with German of
// Germany.
const std::string EN = " number:language=\"en\" number:country=\"US\"";
const std::string DE = " number:language=\"de\" number:country=\"DE\"";

// Some values are derived from the code. Two commas after the last digit divide by 1000 twice,
// hence the display factor 1000000. The fixed denominators 16 and 100 ask for 2 and 3 denominator
// digits, as many as they have figures. In 000\-000 the six zeros make one number of six digits,
// with the hyphen embedded three digits from its right end. The euro sign is the byte 80 in the
// code and the bytes E2 82 AC in the XML.
const StyleCase styleCases[] = {
    {"0.00", "<number:number-style style:name=\"N1\"" + EN +
                 "><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\"/>"
                 "</number:number-style>",
     VALUE_FLOAT, ""},
    {"#,##0", "<number:number-style style:name=\"N1\"" + EN +
                  "><number:number number:decimal-places=\"0\" number:min-integer-digits=\"1\" "
                  "number:grouping=\"true\"/></number:number-style>",
     VALUE_FLOAT, ""},
    {"[$-407]#,##0.00", "<number:number-style style:name=\"N1\"" + DE +
                            "><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" "
                            "number:grouping=\"true\"/></number:number-style>",
     VALUE_FLOAT, ""},
    {"00000", "<number:number-style style:name=\"N1\"" + EN +
                  "><number:number number:decimal-places=\"0\" number:min-integer-digits=\"5\"/>"
                  "</number:number-style>",
     VALUE_FLOAT, ""},
    {"#,##0.0,,\" M\"", "<number:number-style style:name=\"N1\"" + EN +
                            "><number:number number:decimal-places=\"1\" number:min-integer-digits=\"1\" "
                            "number:grouping=\"true\" number:display-factor=\"1000000\"/>"
                            "<number:text> M</number:text></number:number-style>",
     VALUE_FLOAT, ""},
    {"0.0%", "<number:percentage-style style:name=\"N1\"" + EN +
                 "><number:number number:decimal-places=\"1\" number:min-integer-digits=\"1\"/>"
                 "<number:text>%</number:text></number:percentage-style>",
     VALUE_PERCENTAGE, ""},
    {"0.00E+00", "<number:number-style style:name=\"N1\"" + EN +
                     "><number:scientific-number number:decimal-places=\"2\" number:min-integer-digits=\"1\" "
                     "number:min-exponent-digits=\"2\"/></number:number-style>",
     VALUE_FLOAT, ""},
    {"# ?/?", "<number:number-style style:name=\"N1\"" + EN +
                  "><number:fraction number:min-integer-digits=\"0\" number:min-numerator-digits=\"1\" "
                  "number:min-denominator-digits=\"1\"/></number:number-style>",
     VALUE_FLOAT, ""},
    {"# ?\?/16", "<number:number-style style:name=\"N1\"" + EN +
                    "><number:fraction number:min-integer-digits=\"0\" number:min-numerator-digits=\"2\" "
                    "number:denominator-value=\"16\" number:min-denominator-digits=\"2\"/></number:number-style>",
     VALUE_FLOAT, ""},
    {"# ?\?/100", "<number:number-style style:name=\"N1\"" + EN +
                    "><number:fraction number:min-integer-digits=\"0\" number:min-numerator-digits=\"2\" "
                    "number:denominator-value=\"100\" number:min-denominator-digits=\"3\"/></number:number-style>",
     VALUE_FLOAT, ""},
    {"000\\-000", "<number:number-style style:name=\"N1\"" + EN +
                      "><number:number number:decimal-places=\"0\" number:min-integer-digits=\"6\">"
                      "<number:embedded-text number:position=\"3\">-</number:embedded-text></number:number>"
                      "</number:number-style>",
     VALUE_FLOAT, ""},
    {"0\" days\"", "<number:number-style style:name=\"N1\"" + EN +
                       "><number:number number:decimal-places=\"0\" number:min-integer-digits=\"1\"/>"
                       "<number:text> days</number:text></number:number-style>",
     VALUE_FLOAT, ""},
    {"0.0 \"\xB0" "C\"", "<number:number-style style:name=\"N1\"" + EN +
                             "><number:number number:decimal-places=\"1\" number:min-integer-digits=\"1\"/>"
                             "<number:text> \xC2\xB0" "C</number:text></number:number-style>",
     VALUE_FLOAT, ""},
    {"#,##0.00 [$\x80-407]",
     "<number:currency-style style:name=\"N1\"" + DE +
         "><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>"
         "<number:text> </number:text><number:currency-symbol" + DE +
         ">\xE2\x82\xAC</number:currency-symbol></number:currency-style>",
     VALUE_CURRENCY, "EUR"},
    {"#,##0.00 [$\x80-407];[RED]-#,##0.00 [$\x80-407]",
     "<number:currency-style style:name=\"N1P0\"" + DE +
         "><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>"
         "<number:text> </number:text><number:currency-symbol" + DE +
         ">\xE2\x82\xAC</number:currency-symbol></number:currency-style>"
         "<number:currency-style style:name=\"N1\"" + DE +
         "><style:text-properties fo:color=\"#ff0000\"/><number:text>-</number:text>"
         "<number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>"
         "<number:text> </number:text><number:currency-symbol" + DE +
         ">\xE2\x82\xAC</number:currency-symbol>"
         "<style:map style:condition=\"value()&gt;=0\" style:apply-style-name=\"N1P0\"/></number:currency-style>",
     VALUE_CURRENCY, "EUR"},
    {"[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00",
     "<number:currency-style style:name=\"N1P0\"" + EN + "><number:currency-symbol" + EN +
         ">$</number:currency-symbol><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" "
         "number:grouping=\"true\"/></number:currency-style>"
         "<number:currency-style style:name=\"N1\"" + EN +
         "><style:text-properties fo:color=\"#ff0000\"/><number:text>-</number:text><number:currency-symbol" + EN +
         ">$</number:currency-symbol><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" "
         "number:grouping=\"true\"/>"
         "<style:map style:condition=\"value()&gt;=0\" style:apply-style-name=\"N1P0\"/></number:currency-style>",
     VALUE_CURRENCY, "USD"},
    {"[$\xA3-809]#,##0", "<number:currency-style style:name=\"N1\" number:language=\"en\" number:country=\"GB\">"
                         "<number:currency-symbol number:language=\"en\" number:country=\"GB\">\xC2\xA3"
                         "</number:currency-symbol><number:number number:decimal-places=\"0\" "
                         "number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:currency-style>",
     VALUE_CURRENCY, "GBP"},
    {"[$\xA5-411]#,##0", "<number:currency-style style:name=\"N1\" number:language=\"ja\" number:country=\"JP\">"
                         "<number:currency-symbol number:language=\"ja\" number:country=\"JP\">\xC2\xA5"
                         "</number:currency-symbol><number:number number:decimal-places=\"0\" "
                         "number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:currency-style>",
     VALUE_CURRENCY, "JPY"},
    /* a symbol that names no locale in a code that names none: the style
     * names none either, so that a reader gives the symbol none */
    {"[$$]0", "<number:currency-style style:name=\"N1\""
                  "><number:currency-symbol>$</number:currency-symbol><number:number number:decimal-places=\"0\" "
                  "number:min-integer-digits=\"1\"/></number:currency-style>",
     VALUE_CURRENCY, "USD"},
    {"[$$-1009]0", "<number:currency-style style:name=\"N1\" number:language=\"en\" number:country=\"CA\">"
                   "<number:currency-symbol number:language=\"en\" number:country=\"CA\">$</number:currency-symbol>"
                   "<number:number number:decimal-places=\"0\" number:min-integer-digits=\"1\"/>"
                   "</number:currency-style>",
     VALUE_CURRENCY, "CAD"},
    {"[$$-416]0", "<number:currency-style style:name=\"N1\" number:language=\"pt\" number:country=\"BR\">"
                  "<number:currency-symbol number:language=\"pt\" number:country=\"BR\">$</number:currency-symbol>"
                  "<number:number number:decimal-places=\"0\" number:min-integer-digits=\"1\"/>"
                  "</number:currency-style>",
     VALUE_CURRENCY, ""},
    {"[$CHF] 0.00", "<number:currency-style style:name=\"N1\""
                        "><number:currency-symbol>CHF</number:currency-symbol><number:text> </number:text>"
                        "<number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\"/>"
                        "</number:currency-style>",
     VALUE_CURRENCY, "CHF"},
    {"[>=100][BLUE]0;[<0]\"minus\";0.0",
     "<number:number-style style:name=\"N1P0\"" + EN +
         "><style:text-properties fo:color=\"#0000ff\"/><number:number number:decimal-places=\"0\" "
         "number:min-integer-digits=\"1\"/></number:number-style>"
         "<number:number-style style:name=\"N1P1\"" + EN +
         "><number:text>minus</number:text></number:number-style>"
         "<number:number-style style:name=\"N1\"" + EN +
         "><number:number number:decimal-places=\"1\" number:min-integer-digits=\"1\"/>"
         "<style:map style:condition=\"value()&gt;=100\" style:apply-style-name=\"N1P0\"/>"
         "<style:map style:condition=\"value()&lt;0\" style:apply-style-name=\"N1P1\"/></number:number-style>",
     VALUE_FLOAT, ""},
    {"0;-0;\"zero\";@",
     "<number:number-style style:name=\"N1P0\"" + EN +
         "><number:number number:decimal-places=\"0\" number:min-integer-digits=\"1\"/></number:number-style>"
         "<number:number-style style:name=\"N1P1\"" + EN +
         "><number:text>-</number:text><number:number number:decimal-places=\"0\" number:min-integer-digits=\"1\"/>"
         "</number:number-style><number:number-style style:name=\"N1\"" + EN +
         "><number:text>zero</number:text>"
         "<style:map style:condition=\"value()&gt;0\" style:apply-style-name=\"N1P0\"/>"
         "<style:map style:condition=\"value()&lt;0\" style:apply-style-name=\"N1P1\"/></number:number-style>",
     VALUE_FLOAT, ""},
    {"DD.MM.YYYY", "<number:date-style style:name=\"N1\"" + EN +
                       "><number:day number:style=\"long\"/><number:text>.</number:text>"
                       "<number:month number:style=\"long\"/><number:text>.</number:text>"
                       "<number:year number:style=\"long\"/></number:date-style>",
     VALUE_DATE, ""},
    {"[$-407]DD.MM.YYYY", "<number:date-style style:name=\"N1\"" + DE +
                              "><number:day number:style=\"long\"/><number:text>.</number:text>"
                              "<number:month number:style=\"long\"/><number:text>.</number:text>"
                              "<number:year number:style=\"long\"/></number:date-style>",
     VALUE_DATE, ""},
    {"MM/DD/YY", "<number:date-style style:name=\"N1\"" + EN +
                     "><number:month number:style=\"long\"/><number:text>/</number:text>"
                     "<number:day number:style=\"long\"/><number:text>/</number:text><number:year/>"
                     "</number:date-style>",
     VALUE_DATE, ""},
    {"YYYY-MM-DD HH:MM:SS",
     "<number:date-style style:name=\"N1\"" + EN +
         "><number:year number:style=\"long\"/><number:text>-</number:text><number:month number:style=\"long\"/>"
         "<number:text>-</number:text><number:day number:style=\"long\"/><number:text> </number:text>"
         "<number:hours number:style=\"long\"/><number:text>:</number:text><number:minutes number:style=\"long\"/>"
         "<number:text>:</number:text><number:seconds number:style=\"long\"/></number:date-style>",
     VALUE_DATE, ""},
    {"NNNNDD. MMMM YYYY", "<number:date-style style:name=\"N1\"" + EN +
                              "><number:day-of-week number:style=\"long\"/><number:text>, </number:text>"
                              "<number:day number:style=\"long\"/><number:text>. </number:text>"
                              "<number:month number:style=\"long\" number:textual=\"true\"/>"
                              "<number:text> </number:text><number:year number:style=\"long\"/>"
                              "</number:date-style>",
     VALUE_DATE, ""},
    {"NN, MMM D", "<number:date-style style:name=\"N1\"" + EN +
                      "><number:day-of-week/><number:text>, </number:text><number:month number:textual=\"true\"/>"
                      "<number:text> </number:text><number:day/></number:date-style>",
     VALUE_DATE, ""},
    {"QQ YYYY \"W\"WW", "<number:date-style style:name=\"N1\"" + EN +
                            "><number:quarter number:style=\"long\"/><number:text> </number:text>"
                            "<number:year number:style=\"long\"/><number:text> W</number:text>"
                            "<number:week-of-year/></number:date-style>",
     VALUE_DATE, ""},
    {"HH:MM AM/PM", "<number:time-style style:name=\"N1\"" + EN +
                        "><number:hours number:style=\"long\"/><number:text>:</number:text>"
                        "<number:minutes number:style=\"long\"/><number:text> </number:text><number:am-pm/>"
                        "</number:time-style>",
     VALUE_TIME, ""},
    {"[HH]:MM", "<number:time-style style:name=\"N1\"" + EN +
                    " number:truncate-on-overflow=\"false\"><number:hours number:style=\"long\"/>"
                    "<number:text>:</number:text><number:minutes number:style=\"long\"/></number:time-style>",
     VALUE_TIME, ""},
    {"MM:SS.00", "<number:time-style style:name=\"N1\"" + EN +
                     "><number:minutes number:style=\"long\"/><number:text>:</number:text>"
                     "<number:seconds number:style=\"long\" number:decimal-places=\"2\"/></number:time-style>",
     VALUE_TIME, ""},
    {"BOOLEAN", "<number:boolean-style style:name=\"N1\"" + EN + "><number:boolean/></number:boolean-style>",
     VALUE_BOOLEAN, ""},
    {"[$-407]BOOLEAN", "<number:boolean-style style:name=\"N1\"" + DE + "><number:boolean/></number:boolean-style>",
     VALUE_BOOLEAN, ""},
    {"@", "<number:text-style style:name=\"N1\"" + EN + "><number:text-content/></number:text-style>",
     VALUE_FLOAT, ""},
    {"\"Ref. \"@", "<number:text-style style:name=\"N1\"" + EN +
                       "><number:text>Ref. </number:text><number:text-content/></number:text-style>",
     VALUE_FLOAT, ""},
    /* a text with its own text after the three number sections: a text
     * style whose maps give the numbers their sections */
    {"0;(0);\"zero\";@\" \"",
     "<number:number-style style:name=\"N1P0\"" + EN +
         "><number:number number:decimal-places=\"0\" number:min-integer-digits=\"1\"/></number:number-style>"
         "<number:number-style style:name=\"N1P1\"" + EN +
         "><number:text>(</number:text><number:number number:decimal-places=\"0\" number:min-integer-digits=\"1\"/>"
         "<number:text>)</number:text></number:number-style>"
         "<number:number-style style:name=\"N1P2\"" + EN + "><number:text>zero</number:text></number:number-style>"
         "<number:text-style style:name=\"N1\"" + EN + "><number:text-content/><number:text> </number:text>"
         "<style:map style:condition=\"value()&gt;0\" style:apply-style-name=\"N1P0\"/>"
         "<style:map style:condition=\"value()&lt;0\" style:apply-style-name=\"N1P1\"/>"
         "<style:map style:condition=\"value()=0\" style:apply-style-name=\"N1P2\"/></number:text-style>",
     VALUE_FLOAT, ""},
    {"General;[RED]-General",
     "<number:number-style style:name=\"N1P0\"" + EN +
         "><number:number number:min-integer-digits=\"1\"/></number:number-style>"
         "<number:number-style style:name=\"N1\"" + EN +
         "><style:text-properties fo:color=\"#ff0000\"/><number:text>-</number:text>"
         "<number:number number:min-integer-digits=\"1\"/>"
         "<style:map style:condition=\"value()&gt;=0\" style:apply-style-name=\"N1P0\"/></number:number-style>",
     VALUE_FLOAT, ""},
    {"\"<&>\"0", "<number:number-style style:name=\"N1\"" + EN +
                     "><number:text>&lt;&amp;&gt;</number:text><number:number number:decimal-places=\"0\" "
                     "number:min-integer-digits=\"1\"/></number:number-style>",
     VALUE_FLOAT, ""},
};

/* Codes that have no form in ODF 1.2: nothing is written. */
const char *const unwritable[] = {
    "[NatNum1]0",             /* a numeral system */
    "[~buddhist]YYYY",        /* a calendar */
    "MMMMM",                  /* a month's first letter */
    "0.0\"x\"0",              /* text among the decimals */
    "0;0;0;0;0",              /* five sections */
    "0;0;0;0",                /* four sections of numbers */
    "[COLOR12]0",             /* a palette colour */
    "0%[$\x80-407]0",         /* two numbers */
    "[$\x80-407]0[$$-409]",   /* two currency symbols */
    "0 @",                    /* a number and a text */
    "0;\" \"@",                /* one number section before a text of its own */
    "[>0",                    /* an open bracket */
    "[=abc]0",                /* a condition without a number */
};

TEST_F(ExportFormats, EachCodeBecomesItsDataStyle)
{
    // The styles of the loop are gathered in one document, so that one run of jing at the end
    // checks the whole table. Starting it for each code would cost a process every time.
    std::string all = CONTENT_HEAD;
    int n = 0;
    for (const StyleCase &c : styleCases) {
        SCOPED_TRACE(c.code);
        ValueForm form{};
        bool ok = false;
        const std::string xml = Written(c.code, &form, &ok);
        EXPECT_TRUE(ok);
        // The exact text is compared first, which pins even the order of the attributes. Reading
        // it back with libxml2 below adds that the text is well-formed and its prefixes are bound,
        // which a wrong expectation in the table could hide.
        EXPECT_EQ(xml, c.xml);
        EXPECT_EQ(form.kind, c.kind);
        EXPECT_STREQ(form.currency, c.currency);
        /* read back by libxml2: the same elements and attributes as expected */
        const std::string wrapped = CONTENT_HEAD + xml + CONTENT_TAIL;
        const std::string expected = CONTENT_HEAD + c.xml + CONTENT_TAIL;
        xmlDoc *got = xmlReadMemory(wrapped.data(), static_cast<int>(wrapped.size()), "got.xml", "UTF-8", 0);
        xmlDoc *want = xmlReadMemory(expected.data(), static_cast<int>(expected.size()), "want.xml", "UTF-8", 0);
        // ASSERT is needed, as the root of a null document cannot be taken. The name of the code
        // is added by the trace at the top of the loop.
        ASSERT_NE(got, nullptr) << xml;
        ASSERT_NE(want, nullptr);
        EXPECT_EQ(Shape(xmlDocGetRootElement(got)), Shape(xmlDocGetRootElement(want)));
        xmlFreeDoc(got);
        xmlFreeDoc(want);
        /* all of them in one document for the schema, each under its own names */
        std::string renamed = xml;
        // The search includes the opening quote and the replacement leaves it in place, so it
        // changes the name itself and the names derived from it: for the seventh code "N1 becomes
        // "D7 and "N1P0 becomes "D7P0, in the definition and in the maps alike. Without this the
        // styles of different codes would bear the same names.
        const std::string name = "D" + std::to_string(++n);
        for (size_t at = 0; (at = renamed.find("\"N1", at)) != std::string::npos; at += name.size())
            renamed.replace(at + 1, 2, name);
        all += renamed;
    }
    all += CONTENT_TAIL;
    // The skip stands behind the loop, so the comparisons are made even without jing.
    if (!Have("jing"))
        GTEST_SKIP() << "jing is not installed (scripts/deps.sh test)";
    const std::string file = ts::TempPath("data_styles.xml");
    ts::WriteFile(file, all);
    EXPECT_EQ(Jing(SCHEMA, {file}), "");
}

TEST_F(ExportFormats, ACodeWithoutAnOdfFormWritesNothing)
{
    for (const char *code : unwritable) {
        SCOPED_TRACE(code);
        // The form starts with a wrong kind and currency on purpose. The checks below then prove
        // that a refused code sets both back to a plain number, rather than leaving them as the
        // caller had them.
        ValueForm form{VALUE_DATE, "EUR"};
        bool ok = true;
        EXPECT_EQ(Written(code, &form, &ok), "");
        EXPECT_FALSE(ok);
        EXPECT_EQ(form.kind, VALUE_FLOAT);
        EXPECT_STREQ(form.currency, "");
    }
    /* hostile codes end at once: a million sections, a code of a million digits */
    for (const std::string &code : {std::string(1000000, ';'), std::string(1000000, '0'),
                                    std::string(2000, '[') + "0"}) {
        // These inputs are checked for the refusal alone. The message shows just the first 20
        // characters, since a failure would otherwise print up to a million.
        ValueForm form{};
        bool ok = true;
        EXPECT_EQ(Written(code.c_str(), &form, &ok), "") << code.substr(0, 20);
        EXPECT_FALSE(ok);
    }
    /* no format set writes nothing; the standard format set explicitly is
     * a number without decimals, which LibreOffice reads as General */
    ValueForm none{};
    bool written = true;
    EXPECT_EQ(Written("", &none, &written), "");
    EXPECT_FALSE(written);
    // Either spelling must be accepted and must reset the form to a plain number. The style is
    // told from that of the code 0 by the missing decimal-places attribute, which the code 0
    // writes as 0.
    for (const char *general : {"General", "GENERAL"}) {
        ValueForm form{VALUE_DATE, "EUR"};
        bool ok = false;
        EXPECT_EQ(Written(general, &form, &ok),
                  "<number:number-style style:name=\"N1\"" + EN +
                      "><number:number number:min-integer-digits=\"1\"/></number:number-style>")
            << general;
        EXPECT_TRUE(ok);
        EXPECT_EQ(form.kind, VALUE_FLOAT);
        EXPECT_STREQ(form.currency, "");
    }
}

/* ---- date and time values --------------------------------------------------- */

TEST(ExportDates, DateAndTimeValuesAsOdfTexts)
{
    // This test does not use the fixture, so it binds the module to an io of its own before it
    // calls the date functions.
    IOType io{};
    ts::BindModule(io);
    struct Date {
        double days;
        // The number of days from 1899-12-30 to the document's own null date. It is added to the
        // value to get the day: 43904 with 1462 is day 45366, the 15th of March 2024, just as
        // 45366 with 0 is.
        LONG nulldate;
        const char *text;   /* NULL: none */
    };
    // Day 0 is 1899-12-30, so day 2 is the 1st of January 1900 and day 60 the 28th of February.
    // For negative values the time still counts forward from midnight: -12345.6789 is day -12346
    // plus 0.3211 of a day, or 27743.04 seconds, which is 07:42:23.04. The last two values lie
    // millions of years ahead and before the year 1, and they must be refused.
    const Date dates[] = {
        {45366, 0, "2024-03-15"},
        {45366.520833333336, 0, "2024-03-15T12:30:00"},
        /* between two milliseconds: the decimals that read back the value */
        {45366.5208333333, 0, "2024-03-15T12:29:59.999997"},
        {-12345.678899999999, 0, "1866-03-12T07:42:23.0400001"},
        {45366.25 + 0.5 / 86400, 0, "2024-03-15T06:00:00.500"},
        {0, 0, "1899-12-30"},
        {-1, 0, "1899-12-29"},
        {-36522, 0, "1800-01-01"},
        {0, 1462, "1904-01-01"},
        {43904, 1462, "2024-03-15"},
        {60, 0, "1900-02-28"},
        {1e9, 0, nullptr},
        {-700000, 0, nullptr},
    };
    for (const Date &d : dates) {
        char text[64];
        BOOL ok = DateValueText(d.days, d.nulldate, text, sizeof(text));
        // The text is looked at only where one is expected, so nothing is required of the buffer
        // after a refusal.
        EXPECT_EQ(ok != FALSE, d.text != nullptr) << d.days;
        if (d.text != nullptr) {
            EXPECT_STREQ(text, d.text) << d.days;
            double back = 0;
            EXPECT_TRUE(DateValueDays(text, static_cast<uint32>(std::strlen(text)), d.nulldate, &back));
            // The comparison is exact: the text must carry enough decimals to give back the very
            // same double. This is why 45366.5208333333 is not written as 12:30:00, which would
            // read back as a slightly different number.
            EXPECT_EQ(back, d.days) << text;
        }
    }
    struct Time {
        double days;
        const char *text;
    };
    // A time is a duration, so its hours do not wrap at 24: 1.5 days are 36 hours and 1000 days
    // are 24000. The sign of a negative time stands before the P. A fraction of a second is added
    // only where there is one, here with three decimals, so 1.25 seconds become 01.250.
    const Time times[] = {
        {1.5, "PT36H00M00S"},
        {0.5208333333333334, "PT12H30M00S"},
        {0, "PT00H00M00S"},
        {-0.25, "-PT06H00M00S"},
        {1.0 / 86400 * 1.25, "PT00H00M01.250S"},
        {1000, "PT24000H00M00S"},
    };
    for (const Time &t : times) {
        char text[64];
        EXPECT_TRUE(TimeValueText(t.days, text, sizeof(text)));
        EXPECT_STREQ(text, t.text) << t.days;
    }
}

/* ---- a saved document: value types, values, what LibreOffice shows ---------- */

/* Releases the formats the test gave the document's cells, before the
 * document goes. */
class FormatsReleased {
public:
    // The object must be declared after its document. Locals are destroyed in reverse order, so
    // the formats are then released while the pages and cells still exist. It holds a reference
    // and does not own the document.
    explicit FormatsReleased(host::Document &doc) : doc_(doc) {}
    ~FormatsReleased()
    {
        // The table is an Exec list: the walk ends at the node without a successor, which is the
        // tail of the list header and not a cell. An empty list therefore runs through no turn at
        // all.
        for (Page *page : doc_.pages())
            for (MinNode *n = page->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
                // The cast relies on the list node being the first member of a cell, so that both
                // have the same address.
                Cell *c = reinterpret_cast<Cell *>(n);
                host::FreeString(c->c_Format);
                // The pointer is cleared so that the document, which is destroyed afterwards, does
                // not meet a string that has been released.
                c->c_Format = nullptr;
            }
    }
    FormatsReleased(const FormatsReleased &) = delete;
    FormatsReleased &operator=(const FormatsReleased &) = delete;

private:
    host::Document &doc_;
};

// The cell goes into column 1 of the given row, its input is evaluated by UpdateCellText, and a
// format is added last. With a null format the field stays as NewCell left it. A caller that gives
// formats also needs a FormatsReleased for the document, as the strings set here are released
// there.
Cell *Put(Page *page, long row, const char *input, const char *format)
{
    Cell *c = host::NewCell(page, 1, row);
    host::SetString(c->c_Text, input);
    host::UpdateCellText(page, c);
    if (format != nullptr)
        host::SetString(c->c_Format, format);
    return c;
}

/* The attributes and paragraph text of the cells of column A of the first
 * table of content.xml, by row from 1, read by libxml2. */
std::vector<std::map<std::string, std::string>> ColumnA(const std::string &content)
{
    std::vector<std::map<std::string, std::string>> out;
    xmlDoc *doc = xmlReadMemory(content.data(), static_cast<int>(content.size()), "content.xml", "UTF-8", 0);
    EXPECT_NE(doc, nullptr);
    if (doc == nullptr)
        return out;
    // Only the local name is compared. That is enough in a content.xml that the module wrote
    // itself, and it spares the tests the namespaces.
    auto named = [](xmlNode *n, const char *name) {
        return n->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char *>(n->name)) == name;
    };
    std::vector<xmlNode *> stack{xmlDocGetRootElement(doc)};
    xmlNode *table = nullptr;
    while (!stack.empty() && table == nullptr) {
        xmlNode *n = stack.back();
        stack.pop_back();
        for (xmlNode *k = n->children; k != nullptr; k = k->next)
            if (named(k, "table"))
                table = k;
            else if (k->type == XML_ELEMENT_NODE)
                stack.push_back(k);
    }
    // The rows are taken from the direct children of the table, and without a table nothing is
    // returned. A row element gives one entry whatever its repeat count says, so the caller has to
    // check the number of entries before it uses a row number as an index.
    for (xmlNode *row = table != nullptr ? table->children : nullptr; row != nullptr; row = row->next) {
        if (!named(row, "table-row"))
            continue;
        xmlNode *cell = row->children;
        // The first cell of the row is the one in column A, and the rest of the row is not looked
        // at.
        while (cell != nullptr && !named(cell, "table-cell"))
            cell = cell->next;
        std::map<std::string, std::string> m;
        for (xmlAttr *a = cell != nullptr ? cell->properties : nullptr; a != nullptr; a = a->next) {
            xmlChar *v = xmlNodeGetContent(a->children);
            // The key is the attribute's local name, so office:value-type is found as value-type.
            // The paragraph text goes into the same map under "text", a name these tests do not
            // need for an attribute.
            m[reinterpret_cast<const char *>(a->name)] = reinterpret_cast<const char *>(v);
            xmlFree(v);
        }
        for (xmlNode *p = cell != nullptr ? cell->children : nullptr; p != nullptr; p = p->next)
            if (named(p, "p")) {
                xmlChar *v = xmlNodeGetContent(p);
                m["text"] = reinterpret_cast<const char *>(v);
                xmlFree(v);
            }
        // A row without a cell adds an empty map instead of being left out, so that the positions
        // in the list stay in step with the rows.
        out.push_back(m);
    }
    xmlFreeDoc(doc);
    return out;
}

struct SavedCell {
    const char *input;     /* host input (Windows-1252) */
    const char *format;    /* c_Format, NULL General */
    UBYTE type;            /* c_Type to set after the host's evaluation, 0 keep */
    // Only the attributes listed here are compared, and the cell may have more. A value that is
    // left out is one the test makes no claim about.
    std::map<std::string, std::string> attributes;   /* of the cell element (and "text") */
    const char *shown;     /* what LibreOffice shows (UTF-8) */
};

// The same number takes on the type of its format: 45366 is saved as a float under a number format
// but as the date 2024-03-15 under DD.MM.YYYY. 0.00105 of a day is 90.72 seconds, hence
// PT00H01M30.720S. The result of ="00123" must stay a string, or its zeros would be lost. The last
// row has a format that ODF 1.2 cannot hold, and its cell falls back to a plain number without a
// style.
const SavedCell savedCells[] = {
    {"95", "#,##0.00 [$\x80-407]", 0,
     {{"value-type", "currency"}, {"currency", "EUR"}, {"value", "95"}}, "95,00 \xE2\x82\xAC"},
    {"0.19", "0.0%", 0, {{"value-type", "percentage"}, {"value", "0.19"}}, "19.0%"},
    {"45366", "DD.MM.YYYY", 0, {{"value-type", "date"}, {"date-value", "2024-03-15"}}, "15.03.2024"},
    {"45366.520833333336", "YYYY-MM-DD HH:MM:SS", 0,
     {{"value-type", "date"}, {"date-value", "2024-03-15T12:30:00"}}, "2024-03-15 12:30:00"},
    {"1.5", "[HH]:MM", 0, {{"value-type", "time"}, {"time-value", "PT36H00M00S"}}, "36:00"},
    {"0.75", "HH:MM AM/PM", 0, {{"value-type", "time"}, {"time-value", "PT18H00M00S"}}, "06:00 PM"},
    {"1", "BOOLEAN", 0, {{"value-type", "boolean"}, {"boolean-value", "true"}}, "TRUE"},
    {"=1>2", "BOOLEAN", 0, {{"value-type", "boolean"}, {"boolean-value", "false"}}, "FALSE"},
    {"-1234.5", "[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00", 0,
     {{"value-type", "currency"}, {"currency", "USD"}, {"value", "-1234.5"}}, "-$1,234.50"},
    {"42", "00000", 0, {{"value-type", "float"}, {"value", "42"}}, "00042"},
    {"1234.5", "#,##0.00", 0, {{"value-type", "float"}, {"value", "1234.5"}}, "1,234.50"},
    {"=40+2", "0.0\" km\"", 0, {{"value-type", "float"}, {"value", "42"}}, "42.0 km"},
    {"=\"00123\"", nullptr, 5, {{"value-type", "string"}, {"string-value", "00123"}, {"text", "00123"}}, "00123"},
    {"=\"0\"", nullptr, 5, {{"value-type", "string"}, {"string-value", "0"}, {"text", "0"}}, "0"},
    {"=1/0", nullptr, 6, {{"value-type", "string"}, {"string-value", ""}, {"text", "#DIV/0!"}}, "#DIV/0!"},
    {"=2*3", nullptr, 4, {{"value-type", "float"}, {"value", "6"}}, "6"},
    {"1.5", "# ?/?", 0, {{"value-type", "float"}}, "1 1/2"},
    {"1.5", "# ?\?/16", 0, {{"value-type", "float"}}, "1  8/16"},
    {"123456", "000\\-000", 0, {{"value-type", "float"}}, "123-456"},
    {"12345", "0.00E+00", 0, {{"value-type", "float"}}, "1.23E+04"},
    {"12345678", "#,##0.0,,\" M\"", 0, {{"value-type", "float"}}, "12.3 M"},
    {"45366", "NNNNDD. MMMM YYYY", 0, {{"value-type", "date"}}, "Friday, 15. March 2024"},
    {"45366", "[$-407]NNNNDD. MMMM YYYY", 0, {{"value-type", "date"}}, "Freitag, 15. M\xC3\xA4rz 2024"},
    {"45366", "QQ YYYY", 0, {{"value-type", "date"}}, "1st quarter 2024"},
    {"0.00105", "MM:SS.00", 0, {{"value-type", "time"}, {"time-value", "PT00H01M30.720S"}}, "01:30.72"},
    {"150", "[>=100][BLUE]0;[<0]\"minus\";0.0", 0, {{"value-type", "float"}}, "150"},
    {"-3", "[>=100][BLUE]0;[<0]\"minus\";0.0", 0, {{"value-type", "float"}}, "minus"},
    {"5", "[>=100][BLUE]0;[<0]\"minus\";0.0", 0, {{"value-type", "float"}}, "5.0"},
    {"0", "0;-0;\"zero\";@", 0, {{"value-type", "float"}}, "zero"},
    {"-2.5", "General;[RED]-General", 0, {{"value-type", "float"}}, "-2.5"},
    {"3", "[$CHF] 0.00", 0, {{"value-type", "currency"}, {"currency", "CHF"}}, "CHF 3.00"},
    {"1234", "[$\xA5-411]#,##0", 0, {{"value-type", "currency"}, {"currency", "JPY"}}, "\xC2\xA5" "1,234"},
    {"7", "[NatNum1]0", 0, {{"value-type", "float"}, {"value", "7"}}, "7"},
};

TEST_F(ExportFormats, CellsAreSavedWithTheTypesOfTheirFormats)
{
    host::Document doc;
    // Declared after doc, so it releases the cell formats before the document is destroyed, even
    // when an ASSERT leaves the test early.
    const FormatsReleased released(doc);
    Page *page = host::NewPage(doc.mappe());
    long row = 0;
    std::vector<Cell *> made;
    for (const SavedCell &c : savedCells)
        made.push_back(Put(page, ++row, c.input, c.format));
    /* two cells of one format and look share one cell style and one data style */
    Put(page, ++row, "0.5", "0.0%");
    // The formulas are computed before the types are set, because the table's types are meant to
    // replace what the evaluation left in the cells.
    host::ComputeFormulas(doc);
    for (size_t i = 0; i < made.size(); i++)
        if (savedCells[i].type != 0)
            made[i]->c_Type = savedCells[i].type;   /* the result's kind, as the host tells it */
    const std::string out = ts::TempPath("formats.ods");
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
    const std::string content = ts::ZipMember(out, "content.xml");
    /* a page written in pieces by several tasks: the same bytes */
    SetTableWriterPieces(4);
    const std::string inPieces = ts::TempPath("formats_pieces.ods");
    // The result is kept and checked only after the number of pieces is back at 0. An ASSERT right
    // here would leave the function with the setting still at 4, and the saves of later tests
    // would be split as well.
    const LONG piecesSaved = host::SaveFile(io_, inPieces, doc);
    SetTableWriterPieces(0);
    ASSERT_EQ(piecesSaved, 0);
    EXPECT_EQ(ts::ZipMember(inPieces, "content.xml"), content);
    const auto cells = ColumnA(content);
    // One row element is expected for each row that was put in. This makes the index i below good
    // for both lists, with the extra percentage cell in the last place.
    ASSERT_EQ(cells.size(), static_cast<size_t>(row));
    for (size_t i = 0; i < std::size(savedCells); i++) {
        SCOPED_TRACE(savedCells[i].input);
        for (const auto &[name, value] : savedCells[i].attributes) {
            auto at = cells[i].find(name);
            std::string seen;
            // All attributes of the cell are gathered for the failure message, so that a missing
            // name shows next to what was written instead.
            for (const auto &[k, v] : cells[i])
                seen += k + "=" + v + " ";
            // ASSERT has to stop here, since the next line reads through the iterator and that is
            // not allowed at the end of the map.
            ASSERT_NE(at, cells[i].end()) << name << " of " << seen;
            EXPECT_EQ(at->second, value) << name;
        }
        // A cell names a style only if it has a format that could be written. Neither a null
        // format nor the code without an ODF form may leave a style behind.
        EXPECT_EQ(cells[i].count("style-name") != 0, savedCells[i].format != nullptr
                                                      && std::string(savedCells[i].format) != "[NatNum1]0");
    }
    // Index 1 is the cell 0.19 and row - 1 the cell 0.5 that was added behind the table. Both have
    // the format 0.0% and must share one cell style; the count below shows that they share one
    // data style as well.
    EXPECT_EQ(cells[1].at("style-name"), cells[row - 1].at("style-name"));
    size_t percentStyles = 0;
    // The search text begins with the opening bracket and the prefix, so closing tags are not
    // counted. Moving on by one character is enough to get past the last find.
    for (size_t at = 0; (at = content.find("<number:percentage-style ", at)) != std::string::npos; at++)
        percentStyles++;
    EXPECT_EQ(percentStyles, 1u);
    // The document keeps the usual null date of 1899-12-30, so no settings may be written for it.
    // The test with another null date looks for the opposite.
    EXPECT_EQ(content.find("table:calculation-settings"), std::string::npos);
    /* the code without an ODF form is told to the host */
    bool told = false;
    // The reports of the two saves are searched for the message, and |= keeps an earlier find when
    // later messages are about something else. The 1 in it counts codes: only one format of the
    // table has no form in ODF.
    for (const std::string &m : host::TakeReports())
        told |= m.find("1 number formats could not be written") != std::string::npos;
    EXPECT_TRUE(told);

    if (!Have("jing"))
        GTEST_SKIP() << "jing is not installed (scripts/deps.sh test)";
    ts::WriteFile(ts::TempPath("formats_content.xml"), content);
    EXPECT_EQ(Jing(SCHEMA, {ts::TempPath("formats_content.xml")}), "");
    if (!lo::Available())
        GTEST_SKIP() << "LibreOffice is not installed";
    // LibreOffice must not compute again, so that it shows the values and types as they were
    // saved. A recalculation could put right a wrong result and hide it.
    auto csv = lo::ToCsv({out}, true, lo::Recalc::Never);
    ASSERT_EQ(csv.count(out), 1u);
    const auto rows = lo::ParseCsv(csv[out].at(0).csv);
    for (size_t i = 0; i < std::size(savedCells); i++) {
        // Checked inside the loop so that a CSV with fewer rows ends the test instead of being
        // read past its end.
        ASSERT_LT(i, rows.size());
        EXPECT_EQ(rows[i].at(0), savedCells[i].shown) << savedCells[i].input << " " << Text(savedCells[i].format);
    }
}

TEST_F(ExportFormats, AnotherNullDateIsWrittenAndCountsTheDates)
{
    host::Document doc;
    const FormatsReleased released(doc);
    // The null date is given as days after 1899-12-30, and 1462 of them lead to 1904-01-01. It is
    // set before the save, which needs it both for the settings element and for turning the cell
    // values into dates.
    doc.mappe()->mp_Prefs.pr_Reserved[0] = 1462;   /* 1904-01-01 */
    Page *page = host::NewPage(doc.mappe());
    // With the shifted null date the value 0 is 1904-01-01 itself, and 43904 is 43904 + 1462 =
    // 45366 days after 1899-12-30, which is 2024-03-15. Had the shift been ignored, both dates
    // would be four years too early.
    Put(page, 1, "0", "YYYY-MM-DD");
    Put(page, 2, "43904", "DD.MM.YYYY");
    const std::string out = ts::TempPath("nulldate.ods");
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
    const std::string content = ts::ZipMember(out, "content.xml");
    // The long text also fixes the place: the settings open the spreadsheet and the first table
    // follows at once. ODF wants them ahead of the tables.
    EXPECT_NE(content.find("<office:spreadsheet><table:calculation-settings><table:null-date "
                           "table:date-value=\"1904-01-01\"/></table:calculation-settings><table:table "),
              std::string::npos);
    const auto cells = ColumnA(content);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].at("date-value"), "1904-01-01");
    EXPECT_EQ(cells[1].at("date-value"), "2024-03-15");
    if (!Have("jing"))
        GTEST_SKIP() << "jing is not installed (scripts/deps.sh test)";
    ts::WriteFile(ts::TempPath("nulldate_content.xml"), content);
    EXPECT_EQ(Jing(SCHEMA, {ts::TempPath("nulldate_content.xml")}), "");
    if (!lo::Available())
        GTEST_SKIP() << "LibreOffice is not installed";
    /* LibreOffice keeps the dates and computes from the same null date */
    auto csv = lo::ToCsv({out}, true, lo::Recalc::Never);
    ASSERT_EQ(csv.count(out), 1u);
    const auto rows = lo::ParseCsv(csv[out].at(0).csv);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at(0), "1904-01-01");
    EXPECT_EQ(rows[1].at(0), "15.03.2024");
}

/* What a load gives, a save writes so that the next load gives it again:
 * each code in the form the load makes of a data style, and each value
 * under it (its text, the fewest digits of the value, with it). */
TEST_F(ExportFormats, EveryCodeALoadGivesComesBackFromASave)
{
    const struct {
        // The input is also the text the cell must have after the load, so it is written with the
        // fewest digits that give the value. 0.42372828074074076 of a day is 10:10:10.123456: its
        // format shows two decimals of the seconds, but the save must not round the value to them.
        const char *input;
        const char *code;
    } cases[] = {
        {"95", "#,##0.00 [$\x80-407];[RED]-#,##0.00 [$\x80-407]"},
        {"-3.5", "[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00"},
        {"-1188.44", "[$$]#,##0.00 ;[RED]([$$]#,##0.00)"},   /* a symbol without a locale */
        {"12345.6789", "0 ;(0)"},                             /* texts after the last digit */
        {"-2", "0 ;[RED](0)"},
        {"1.5", "0\" days\""},
        {"-1.2", "[$$]#,##0.00 ;[$$](#,##0.00);[$$]-00 ; @ "},   /* a text section of its own look; the
                                                                 * blanks opening a currency section
                                                                 * are dropped by the load */
        {"45366", "MM/DD/YY;@"},
        {"1.2", "# ?/10"},                                     /* a fixed denominator of two figures */
        {"3.25", "# ?" "?/16"},
        {"45366", "[$-407]DD.MM.YYYY"},
        {"-12345.678899999999", "M/D/YY H:MM"},                /* between two milliseconds */
        {"0.42372828074074076", "HH:MM:SS.00"},                /* a time with a fraction of seconds */
        {"1.5", "[HH]:MM"},
        {"0.19", "0.0%"},
        {"5", "00000"},
        {"1", "BOOLEAN"},
        {"12.3", "0.0E+0"},
    };
    host::Document doc;
    const FormatsReleased released(doc);
    Page *page = host::NewPage(doc.mappe());
    long row = 0;
    for (const auto &c : cases)
        Put(page, ++row, c.input, c.code);
    const std::string out = ts::TempPath("codes_back.ods");
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
    host::Document back;
    // The load gives the cells of the second document formats too, so it needs a releaser of its
    // own, again declared after the document it refers to.
    const FormatsReleased releasedBack(back);
    ASSERT_EQ(host::LoadFile(io_, out, back), 0);
    ASSERT_EQ(back.pages().size(), 1u);
    row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const Cell *cell = host::FindCell(back.pages()[0], 1, ++row);
        ASSERT_NE(cell, nullptr);
        // The code must come back letter for letter and not just with the same meaning. A form
        // that changed a little on each pass would drift further with every save.
        EXPECT_STREQ(cell->c_Format, c.code);
        // c_Original holds the input where the host has set it, and c_Text is taken where it is
        // null.
        EXPECT_STREQ(cell->c_Original != nullptr ? cell->c_Original : cell->c_Text, c.input);
        // The doubles are compared exactly, so a value lost in the last digit of a date or time
        // text is caught even where the shown text would look the same.
        EXPECT_EQ(cell->c_Value, std::strtod(c.input, nullptr));
    }
}

/* ---- every saved file is valid ODF 1.2 ------------------------------------- */

/* A page without columns or cells and a column of width 0 still make
 * valid tables: one plain column and one empty row, the least length. */
TEST_F(ExportFormats, EmptyPagesAndZeroSizesAreValidTables)
{
    host::Document doc;
    // This page has neither columns nor rows, yet a table in ODF needs at least one of each. The
    // writer has to supply them, and the text expected below is what it makes up: a column with
    // the default style and a row with an empty cell.
    Page *empty = host::NewPage(doc.mappe());
    empty->pg_Cols = 0;
    empty->pg_Rows = 0;
    Page *narrow = host::NewPage(doc.mappe());
    Put(narrow, 1, "1", nullptr);
    narrow->pg_tfWidth[0].ts_mm = 0;
    narrow->pg_tfHeight[0].ts_mm = 0;
    const std::string out = ts::TempPath("empty.ods");
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
    const std::string content = ts::ZipMember(out, "content.xml");
    EXPECT_NE(content.find("table:style-name=\"ta1\"><table:table-column table:default-cell-style-name=\"Default\"/>"
                           "<table:table-row><table:table-cell/></table:table-row></table:table>"),
              std::string::npos);
    // A width or height of 0 is raised to 0.001 mm, because the schema takes only lengths above
    // zero for these attributes.
    EXPECT_NE(content.find("style:column-width=\"0.001mm\""), std::string::npos);
    EXPECT_NE(content.find("style:row-height=\"0.001mm\""), std::string::npos);
    if (!Have("jing"))
        GTEST_SKIP() << "jing is not installed (scripts/deps.sh test)";
    ts::WriteFile(ts::TempPath("empty_content.xml"), content);
    EXPECT_EQ(Jing(SCHEMA, {ts::TempPath("empty_content.xml")}), "");
}

/* Each file of the corpus and of the fixtures, converted by odshost, gives
 * a content.xml that the ODF 1.2 schema takes and a manifest that the
 * manifest schema takes.  All files go through one run of jing for each
 * schema. */
TEST(ExportSchema, EverySavedFileIsValidOdf12)
{
    // The whole test rests on jing, so the skip comes first and saves the long conversion of the
    // corpus.
    if (!Have("jing"))
        GTEST_SKIP() << "jing is not installed (scripts/deps.sh test)";
    namespace fs = std::filesystem;
    const std::string dir = ts::FreshDir("schema_saves");
    std::string list;
    std::vector<std::string> outs;
    for (const std::string &f : corpus::AllFiles()) {
        // Files too heavy for a sanitizer build or for the address space are left out before they
        // get a number. The numbers of the outputs thus stay without gaps.
        if (ts::TooHeavyForSanitizer(f) || ts::TooHeavyForAddressSpace(f))
            continue;
        // The output is named after its position in outs, as two inputs from different directories
        // may share a file name. The loop below uses the same number for the directory it unpacks
        // into.
        const std::string out = dir + "/" + std::to_string(outs.size()) + ".ods";
        // Each file adds two lines, the input and the output. xargs takes two arguments per call
        // and splits at newlines only, so the pairs stay together and names with blanks remain
        // whole.
        list += f + "\n" + out + "\n";
        outs.push_back(out);
    }
    ASSERT_FALSE(outs.empty());
    ts::WriteFile(dir + "/list", list);
    /* four conversions at a time; a file the module refuses leaves no output */
    ts::ShellRun conv = ts::Shell("xargs -d '\\n' -n 2 -P 4 " + std::string(ODS_BIN_DIR) +
                                  "/odshost --tick 0 --max-cells " + std::to_string(ts::CORPUS_CELL_LIMIT) +
                                  " convert < " + ts::ShellQuote(dir + "/list") + " >/dev/null 2>&1");
    (void)conv;
    // The exit status of the conversions is ignored, since xargs reports a failure as soon as one
    // file is refused. Which files were converted is seen from the outputs that exist.
    std::vector<std::string> contents, manifests;
    for (size_t i = 0; i < outs.size(); i++) {
        if (!fs::exists(outs[i]))
            continue;
        const std::string unpacked = dir + "/" + std::to_string(i);
        // The archives are unpacked because jing reads plain files. Each gets a directory of its
        // own, as the members have the same names in all of them.
        ASSERT_EQ(ts::Shell("unzip -q -o " + ts::ShellQuote(outs[i]) + " -d " + ts::ShellQuote(unpacked)).status, 0);
        contents.push_back(unpacked + "/content.xml");
        manifests.push_back(unpacked + "/META-INF/manifest.xml");
        // These two members are validated where an archive has them, and they go to the same
        // schema as content.xml, which covers each of these documents.
        for (const char *member : {"styles.xml", "meta.xml"})
            if (fs::exists(unpacked + "/" + member))
                contents.push_back(unpacked + "/" + member);
    }
    RecordProperty("saved", static_cast<int>(manifests.size()));
    // Without this, a converter that refused nearly everything would leave jing little to complain
    // about and the test would pass. More than half of the files tried must have given an output.
    EXPECT_GT(manifests.size(), outs.size() / 2) << "most files convert";
    EXPECT_EQ(Jing(SCHEMA, contents), "");
    // The manifest has a schema of its own, and it is checked without the option -i, which the
    // document schema is run with.
    EXPECT_EQ(Jing("../shared/odf/OpenDocument-v1.2-os-manifest-schema.rng", manifests, false), "");
}

} // namespace
