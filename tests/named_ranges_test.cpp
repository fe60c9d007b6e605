/* named_ranges_test.cpp -- named ranges and expressions: what a load
 * gives the host's names (both scopes, ranges, single cells, relative
 * references, quoted sheet names, names before, between and after the
 * tables), what it leaves out and reports, the table:named-expressions a
 * save writes, the round trip through the module and through odshost's
 * JSON, and LibreOffice computing the saved file's formulas as the
 * original's. */
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "tests/corpus_files.h"
#include "tests/import_test_support.h"
#include "tests/libreoffice.h"

namespace {

/* A name as the host holds it, in one line: name, scope, content, base
 * page, base cell and size. */
std::string Line(const Name *nm)
{
    std::ostringstream s;
    s << nm->nm_Node.ln_Name << " scope=" << nm->nm_PageNumber << " " << nm->nm_Content << " page="
      << (nm->nm_Page != nullptr && nm->nm_Page->pg_Node.ln_Name != nullptr ? nm->nm_Page->pg_Node.ln_Name : "-")
      << " base=" << nm->nm_TablePos[0] << "," << nm->nm_TablePos[1] << " size=" << nm->nm_TablePos[2] << ","
      << nm->nm_TablePos[3];
    return s.str();
}

std::vector<std::string> Lines(const host::Document &doc)
{
    std::vector<std::string> out;
    for (const Name *nm : host::Names(doc.mappe()))
        out.push_back(Line(nm));
    return out;
}

class NamedRanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        ts::BindModule(io_);
        (void)host::TakeReports();
    }
    IOType io_{};
};

const std::vector<std::string> FIXTURE_NAMES = {
    "Local scope=2 @My Sheet@$A$1:@My Sheet@$A$3 page=My Sheet base=1,1 size=1,3",
    "Doubled scope=0 @Prices@$B$2*2 page=Prices base=1,1 size=0,0",
    "Half scope=0 $B$1/2 page=Calc base=1,1 size=0,0",
    "PriceList scope=0 @Prices@$B$2:@Prices@$B$5 page=Prices base=1,1 size=1,4",
    "Rate19 scope=0 0.19 page=Calc base=1,1 size=0,0",
    "Right scope=0 @Prices@B2 page=Prices base=3,2 size=1,1",
    "TaxRate scope=0 @My Sheet@$B$1 page=My Sheet base=1,1 size=1,1",
};

TEST_F(NamedRanges, FixtureNamesArriveWithScopeContentAndBase)
{
    host::Document doc;
    ASSERT_EQ(host::LoadFile(io_, ts::SourcePath("tests/fixtures/names.ods"), doc), 0);
    EXPECT_EQ(Lines(doc), FIXTURE_NAMES);
    EXPECT_TRUE(host::TakeReports().empty());
    /* the formulas keep the names by name */
    Cell *c = host::FindCell(doc.pages()[2], 1, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->c_Original, "=SUM(PriceList)");
}

/* Load, save, load: every name with its scope, content, page and base;
 * the fixture and every corpus file that holds names (the names with a
 * character outside the host's set arrive with "?" and are not written). */
/* ---- the names of a content.xml, read with libxml2 ---------------------- */

/* An ODS address in one form: each half as sheet!cell, the sheet without
 * its quotes and without the "$" that marks it absolute (a named range
 * names its sheet either way), a second half without a sheet given the
 * first one's; the markers of columns and rows are kept as they stand. */
std::string NormalAddress(const std::string &address)
{
    std::string out, firstSheet;
    size_t start = 0;
    for (int half = 0; start <= address.size(); half++) {
        size_t end = start;
        bool quoted = false;
        while (end < address.size() && (quoted || address[end] != ':')) {
            if (address[end] == '\'')
                quoted = !quoted;
            end++;
        }
        std::string part = address.substr(start, end - start);
        size_t dot = std::string::npos;
        quoted = false;
        for (size_t i = 0; i < part.size(); i++) {
            if (part[i] == '\'')
                quoted = !quoted;
            else if (part[i] == '.' && !quoted)
                dot = i;
        }
        std::string sheet = dot == std::string::npos ? "" : part.substr(0, dot);
        std::string cell = dot == std::string::npos ? part : part.substr(dot + 1);
        if (!sheet.empty() && sheet[0] == '$')
            sheet.erase(0, 1);
        if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') {
            std::string inner;
            for (size_t i = 1; i + 1 < sheet.size(); i++) {
                inner += sheet[i];
                if (sheet[i] == '\'' && sheet[i + 1] == '\'')
                    i++;
            }
            sheet = inner;
        }
        if (half == 0)
            firstSheet = sheet;
        else if (sheet.empty())
            sheet = firstSheet;
        out += (half > 0 ? ":" : "") + sheet + "!" + cell;
        if (end >= address.size())
            break;
        start = end + 1;
    }
    return out;
}

std::string Attribute(xmlNode *n, const char *name)
{
    xmlChar *v = xmlGetProp(n, reinterpret_cast<const xmlChar *>(name));
    std::string s = v != nullptr ? reinterpret_cast<const char *>(v) : "";
    xmlFree(v);
    return s;
}

/* Every named range and expression of the document, one line each: its
 * scope (the table's name, or "" for the document), name, base cell, and
 * range or expression (without "of:" and "="). */
void CollectNames(xmlNode *n, const std::string &scope, std::vector<std::string> &out)
{
    for (; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        const std::string local = reinterpret_cast<const char *>(n->name);
        if (local == "named-range" || local == "named-expression") {
            std::string what = local == "named-range" ? NormalAddress(Attribute(n, "cell-range-address"))
                                                      : Attribute(n, "expression");
            if (what.rfind("of:", 0) == 0)
                what.erase(0, 3);
            if (!what.empty() && what[0] == '=')
                what.erase(0, 1);
            out.push_back(scope + "|" + Attribute(n, "name") + "|" +
                          NormalAddress(Attribute(n, "base-cell-address")) + "|" + local + "|" + what);
            continue;
        }
        CollectNames(n->children, local == "table" ? Attribute(n, "name") : scope, out);
    }
}

std::vector<std::string> FileNames(const std::string &odsPath)
{
    const std::string xml = ts::ZipMember(odsPath, "content.xml");
    xmlDoc *doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "content.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_HUGE);
    std::vector<std::string> out;
    if (doc == nullptr)
        return out;
    CollectNames(xmlDocGetRootElement(doc), "", out);
    xmlFreeDoc(doc);
    std::sort(out.begin(), out.end());
    return out;
}

/* The text as the host holds it: each character outside its 8-bit set
 * becomes "?", as a load shows and reports it. */
std::string AsHostHolds(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        len = std::min(len, s.size() - i);
        const std::string ch = s.substr(i, len);
        out += len > 1 && host::Utf8ToHost(ch).find('?') != std::string::npos ? std::string("?") : ch;
        i += len;
    }
    return out;
}

/* A line of a name as it comes back from a save: a save writes the "?" of
 * a sheet name (a character outside the host's character set) as "_",
 * since no sheet name may hold a "?", in the sheets of the content and the
 * scope alike; the name itself, from..to, stays as it is.  (The files
 * below have no two sheets that would then meet.) */
std::string SheetsAsSaved(std::string line, size_t from, size_t to)
{
    for (size_t i = 0; i < line.size(); i++)
        if (line[i] == '?' && (i < from || i >= to))
            line[i] = '_';
    return line;
}

TEST_F(NamedRanges, LoadSaveLoadKeepsEveryName)
{
    const std::map<std::string, size_t> files = {
        {"tests/fixtures/names.ods", 7},
        {"../shared/corpus/libreoffice/loperf__111_scBigFile.ods", 20000},
        {"../shared/corpus/libreoffice/loperf__071_fdo_74516.ods", 10001},
        {"../shared/corpus/libreoffice/external-ref__extref-in-named-range.ods", 2},
        {"../shared/corpus/libreoffice/data-pilot__named-range-as-data-source.ods", 2},
        {"../shared/corpus/libreoffice/standard-filter-dlg-list-box.ods", 1},
        {"../shared/corpus/libreoffice/perf__large-data-formula-chart.ods", 1},
        {"../shared/corpus/libreoffice/function__vlookup.ods", 1},
        {"../shared/corpus/libreoffice/data-validity-cell-range.ods", 1},
        {"../shared/corpus/sheetjs/internal_link.ods", 3},
        {"../shared/corpus/sheetjs/defined_names_unicode.ods", 6},
        {"../shared/corpus/calamine/issues.ods", 3},
        {"../shared/corpus/calamine/richtext_issue.ods", 3},
    };
    const ts::CellLimit limit(ts::CORPUS_CELL_LIMIT);
    for (const auto &[file, count] : files) {
        const std::string path = ts::SourcePath(file);
        /* two documents of a file above 20 MB of content do not fit a
         * 32-bit address space (their names are kept there as well: the
         * round trip through LibreOffice covers them) */
        if (!ts::Exists(path) || ts::TooHeavyForSanitizer(path) || ts::TooHeavyForAddressSpace(path))
            continue;
        SCOPED_TRACE(file);
        host::Document first;
        ASSERT_EQ(host::LoadFile(io_, path, first), 0);
        std::vector<std::string> before = Lines(first);
        EXPECT_EQ(before.size(), count);
        const std::string out = ts::TempPath("names-roundtrip.ods");
        ASSERT_EQ(host::SaveFile(io_, out, first), 0);
        host::Document second;
        ASSERT_EQ(host::LoadFile(io_, out, second), 0);
        std::vector<std::string> kept;
        for (const std::string &l : before)
            if (l.substr(0, l.find(' ')).find('?') == std::string::npos)
                kept.push_back(SheetsAsSaved(l, 0, l.find(' ')));
        EXPECT_EQ(Lines(second), kept);
        /* and against the file itself: every name the host can hold is
         * saved with its scope, base cell and range or expression */
        std::vector<std::string> held;
        for (const std::string &l : FileNames(path)) {
            /* a name with a character the host cannot hold is no valid
             * ODS name as it arrives, and is not saved */
            const std::string h = AsHostHolds(l);
            const size_t from = h.find('|') + 1;
            if (h.substr(from, h.find('|', from) - from).find('?') == std::string::npos)
                held.push_back(SheetsAsSaved(h, from, h.find('|', from)));
        }
        std::sort(held.begin(), held.end());
        EXPECT_EQ(FileNames(out), held);
        (void)host::TakeReports();
    }
}

/* What the save writes: ranges as table:named-range in the ODS address
 * form (a quoted sheet name, the second half without its sheet), other
 * contents as table:named-expression in of:= form, the table's names
 * inside its table after its rows, the document's after the last table;
 * names that are no valid ODS names are left out. */
TEST_F(NamedRanges, SaveWritesNamedExpressionsWhereTheyBelong)
{
    host::Document doc;
    Page *a = host::NewPage(doc.mappe());
    Page *b = host::NewPage(doc.mappe());
    host::SetString(a->pg_Node.ln_Name, "Sheet1");
    host::SetString(b->pg_Node.ln_Name, "My Sheet");
    struct Def {
        const char *name, *content;
        Page *page;
        ULONG scope;
        LONG pos[4];
    };
    const Def defs[] = {
        {"Prices", "@My Sheet@$A$2:@My Sheet@$A$9", b, 0, {1, 1, 1, 8}},
        {"Rel", "@Sheet1@B1", a, 0, {1, 1, 1, 1}},
        {"Twice", "@Sheet1@$B$2*2", a, 0, {2, 3, 0, 0}},
        {"Local", "$C$3", b, 2, {1, 1, 1, 1}},
        {"A1", "1", a, 0, {1, 1, 0, 0}},
        {"bad name", "1", a, 0, {1, 1, 0, 0}},
        {"x?", "1", a, 0, {1, 1, 0, 0}},
    };
    for (const Def &d : defs) {
        std::string name = d.name, content = d.content;
        Name *nm = host::AddName(doc.mappe(), name.data(), content.data(), d.page);
        ASSERT_NE(nm, nullptr);
        nm->nm_PageNumber = d.scope;
        for (int i = 0; i < 4; i++)
            nm->nm_TablePos[i] = d.pos[i];
    }
    const std::string out = ts::TempPath("names-written.ods");
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
    const std::string content = ts::ZipMember(out, "content.xml");
    const std::string local = "<table:named-expressions><table:named-range table:name=\"Local\" "
                              "table:base-cell-address=\"$&apos;My Sheet&apos;.$A$1\" "
                              "table:cell-range-address=\"$&apos;My Sheet&apos;.$C$3\"/>"
                              "</table:named-expressions></table:table>";
    const std::string global =
        "</table:table><table:named-expressions>"
        "<table:named-range table:name=\"Prices\" table:base-cell-address=\"$&apos;My Sheet&apos;.$A$1\" "
        "table:cell-range-address=\"$&apos;My Sheet&apos;.$A$2:.$A$9\"/>"
        "<table:named-range table:name=\"Rel\" table:base-cell-address=\"$Sheet1.$A$1\" "
        "table:cell-range-address=\"$Sheet1.B1\"/>"
        "<table:named-expression table:name=\"Twice\" table:base-cell-address=\"$Sheet1.$B$3\" "
        "table:expression=\"of:=[$Sheet1.$B$2]*2\"/>"
        "</table:named-expressions></office:spreadsheet>";
    EXPECT_NE(content.find(local), std::string::npos) << content;
    EXPECT_NE(content.find(global), std::string::npos) << content;
    for (const char *left : {"\"A1\"", "bad name", "x?"})
        EXPECT_EQ(content.find(left), std::string::npos) << left;
    const std::string check = "unzip -p " + ts::ShellQuote(out) + " content.xml | xmllint --noout - 2>/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0) << "xmllint refuses content.xml";
}

/* Names the host cannot take are left out and counted in the load's
 * report, the rest of the file loads; names before, between and after
 * the tables are all read, and a table's names after rows the load did
 * not need to read too. */
TEST_F(NamedRanges, BadNamesAreLeftOutAndReported)
{
    const std::string longExpr = "of:=" + std::string(50000, '1') + "+" + std::string(50000, '2');
    const std::string cycle = "<table:named-expression table:name=\"Self\" table:expression=\"of:=Self+1\"/>"
                              "<table:named-expression table:name=\"P\" table:expression=\"of:=Q*2\"/>"
                              "<table:named-expression table:name=\"Q\" table:expression=\"of:=P*2\"/>";
    struct Case {
        const char *what;
        std::string body;
        std::vector<std::string> names;
        const char *report;   /* "" for none */
    };
    const std::string t1 = "<table:table table:name=\"S1\"><table:table-row><table:table-cell office:value-type=\"float\" "
                           "office:value=\"4\"/></table:table-row>";
    const std::string t2 = "<table:table table:name=\"S2\"><table:table-row><table:table-cell/></table:table-row>";
    const std::vector<Case> cases = {
        {"before, between and after the tables, and a table's own",
         "<table:named-expressions><table:named-range table:name=\"First\" table:base-cell-address=\"$S2.$A$1\" "
         "table:cell-range-address=\"$S2.$A$1\"/></table:named-expressions>" + t1 +
             "<table:table-row table:number-rows-repeated=\"5000\"><table:table-cell/></table:table-row>"
             "<table:named-expressions><table:named-range table:name=\"Own\" table:base-cell-address=\"$S1.$A$1\" "
             "table:cell-range-address=\"$S1.$A$1\"/></table:named-expressions></table:table>"
             "<table:named-expressions><table:named-expression table:name=\"Mid\" table:expression=\"of:=1\"/>"
             "</table:named-expressions>" + t2 + "</table:table>"
             "<table:named-expressions><table:named-expression table:name=\"Last\" table:expression=\"of:=2\"/>"
             "</table:named-expressions>",
         {"First scope=0 @S2@$A$1 page=S2 base=1,1 size=1,1", "Own scope=1 @S1@$A$1 page=S1 base=1,1 size=1,1",
          "Mid scope=0 1 page=- base=1,1 size=0,0", "Last scope=0 2 page=- base=1,1 size=0,0"},
         ""},
        {"no address, no expression, no name, an address past the sheet",
         t1 + "</table:table><table:named-expressions><table:named-range table:name=\"NoAddr\"/>"
              "<table:named-expression table:name=\"NoExpr\"/><table:named-range table:cell-range-address=\"S1.A1\"/>"
              "<table:named-range table:name=\"Far\" table:cell-range-address=\"$S1.$XFE$1\"/>"
              "<table:named-range table:name=\"Deep\" table:cell-range-address=\"$S1.$A$1048577\"/>"
              "<table:named-range table:name=\"Ok\" table:cell-range-address=\"S1.$B$2\"/></table:named-expressions>",
         {"Ok scope=0 @S1@$B$2 page=S1 base=1,1 size=1,1"},
         "5 named ranges or expressions were not loaded"},
        {"a name defined twice in a scope (letter case aside), once in another",
         t1 + "<table:named-expressions><table:named-range table:name=\"dup\" table:cell-range-address=\"S1.$A$1\"/>"
              "</table:named-expressions></table:table><table:named-expressions>"
              "<table:named-range table:name=\"Dup\" table:cell-range-address=\"S1.$A$1\"/>"
              "<table:named-range table:name=\"DUP\" table:cell-range-address=\"S1.$A$2\"/></table:named-expressions>",
         {"dup scope=1 @S1@$A$1 page=S1 base=1,1 size=1,1", "Dup scope=0 @S1@$A$1 page=S1 base=1,1 size=1,1"},
         "1 named ranges or expressions were not loaded"},
        {"names that refer to themselves and to each other are stored",
         t1 + "</table:table><table:named-expressions>" + cycle + "</table:named-expressions>",
         {"Self scope=0 Self+1 page=- base=1,1 size=0,0", "P scope=0 Q*2 page=- base=1,1 size=0,0",
          "Q scope=0 P*2 page=- base=1,1 size=0,0"},
         ""},
        {"an expression of 100 KB",
         t1 + "</table:table><table:named-expressions><table:named-expression table:name=\"Long\" "
              "table:expression=\"" + longExpr + "\"/><table:named-expression table:name=\"After\" "
              "table:expression=\"of:=3\"/></table:named-expressions>",
         {"After scope=0 3 page=- base=1,1 size=0,0"},
         "1 named ranges or expressions were not loaded"},
        {"a named range that is never closed, before the tables",
         "<table:named-expressions><table:named-range table:name=\"Unclosed\" "
         "table:cell-range-address=\"$S1.$A$1\"></table:named-expressions>" + t1 + "</table:table>",
         {"Unclosed scope=0 @S1@$A$1 page=S1 base=1,1 size=1,1"},
         ""},
        {"an element that is never closed",
         t1 + "</table:table><table:named-expressions><table:named-expression table:name=\"Open\" "
              "table:expression=\"of:=4\"/>",
         {"Open scope=0 4 page=- base=1,1 size=0,0"},
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = imp::MakeOds("names-bad.ods", c.body);
        host::Document doc;
        ASSERT_EQ(host::LoadFile(io_, path, doc), 0);
        EXPECT_EQ(Lines(doc), c.names);
        const std::vector<std::string> reports = host::TakeReports();
        if (c.report[0] == '\0')
            EXPECT_TRUE(reports.empty());
        else
            EXPECT_EQ(reports, std::vector<std::string>{c.report});
        ASSERT_FALSE(doc.pages().empty());
        Cell *cell = host::FindCell(doc.pages()[0], 1, 1);
        ASSERT_NE(cell, nullptr) << "the cells load beside the names";
        EXPECT_EQ(cell->c_Value, 4.0);
    }
}

/* The load walks every tag of the spreadsheet for the names between and
 * after the tables: the cached tables of DDE links that stand there (a
 * bare <table:table>) are no sheets. */
TEST_F(NamedRanges, DdeLinkTablesBesideTheNamesAreNoSheets)
{
    const std::string path = imp::MakeOds(
        "names-dde.ods", "<table:table table:name=\"S1\"><table:table-row><table:table-cell office:value-type=\"float\" "
                         "office:value=\"4\"/></table:table-row></table:table>"
                         "<table:named-expressions><table:named-expression table:name=\"N\" table:expression=\"of:=1\"/>"
                         "</table:named-expressions><table:dde-links><table:dde-link><office:dde-source/><table:table>"
                         "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
                         "</table:table-row></table:table></table:dde-link></table:dde-links>");
    host::Document doc;
    ASSERT_EQ(host::LoadFile(io_, path, doc), 0);
    ASSERT_EQ(doc.pages().size(), 1u);
    EXPECT_EQ(Lines(doc), std::vector<std::string>{"N scope=0 1 page=- base=1,1 size=0,0"});
}

/* odshost load --format json lists the names; odshost save reads them
 * back, and the file it writes holds them again. */
TEST_F(NamedRanges, OdshostJsonCarriesTheNames)
{
    const std::string bin = std::string(ODS_BIN_DIR) + "/odshost";
    const std::string json = ts::TempPath("names.json"), out = ts::TempPath("names-json.ods");
    ts::ShellRun r = ts::Shell(bin + " load " + ts::ShellQuote(ts::SourcePath("tests/fixtures/names.ods")) +
                               " --format json > " + ts::ShellQuote(json));
    ASSERT_EQ(r.status, 0);
    const std::string text = ts::ReadFile(json);
    EXPECT_NE(text.find("\"name\": \"PriceList\""), std::string::npos);
    EXPECT_NE(text.find("\"content\": \"@My Sheet@$A$1:@My Sheet@$A$3\""), std::string::npos);
    r = ts::Shell(bin + " save " + ts::ShellQuote(json) + " " + ts::ShellQuote(out) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    host::Document doc;
    ASSERT_EQ(host::LoadFile(io_, out, doc), 0);
    EXPECT_EQ(Lines(doc), FIXTURE_NAMES);

    /* a name of a page that is not there is an error that names its place */
    ts::WriteFile(json, R"({"pages":[{"name":"A"}],"names":[{"name":"n","content":"1","scope":2}]})");
    r = ts::Shell(bin + " save " + ts::ShellQuote(json) + " " + ts::ShellQuote(out) + " 2>&1");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("names[0].scope"), std::string::npos) << r.output;
}

/* LibreOffice, computing every formula on load, gives the saved fixture's
 * formulas that use names the values it gives the original's. */
TEST_F(NamedRanges, LibreOfficeComputesTheSavedNamesAsTheOriginal)
{
    if (!lo::Available())
        GTEST_SKIP() << "soffice is not installed: no comparison with LibreOffice";
    const std::string original = ts::SourcePath("tests/fixtures/names.ods");
    host::Document doc;
    ASSERT_EQ(host::LoadFile(io_, original, doc), 0);
    const std::string saved = ts::TempPath("names-lo.ods");
    ASSERT_EQ(host::SaveFile(io_, saved, doc), 0);
    const auto csv = lo::ToCsv({original, saved}, false, lo::Recalc::Always);
    ASSERT_EQ(csv.count(original), 1u);
    ASSERT_EQ(csv.count(saved), 1u) << "LibreOffice refuses the saved file";
    const auto &a = csv.at(original), &b = csv.at(saved);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_EQ(b[i].csv, a[i].csv) << a[i].name;
        EXPECT_EQ(a[i].csv.find("#NAME"), std::string::npos) << a[i].name;
    }
    EXPECT_NE(a[2].csv.find("36,100"), std::string::npos) << a[2].csv;
}

} // namespace
