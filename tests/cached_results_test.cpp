/* cached_results_test.cpp -- a formula the host cannot compute keeps the
 * result the file cached for it: odshost shows it after a load, a convert
 * saves it with its type, and readers that take cached results (read here
 * apart from the module with libxml2, and LibreOffice without computing
 * the formulas anew) find the original's results in the saved file.
 *
 * The fixture (tests/fixtures/handmade/cached.xml) holds formulas the host
 * does not compute (SUBTOTAL, OFFSET, a function of no name the host or
 * LibreOffice knows, a reference into another document, and a formula
 * over one of these) with number, text, truth value, error and date
 * results, cached as LibreOffice writes them, repeated over columns and
 * rows; formulas the host computes (one whose cached result is stale, TEXT
 * with a date format whose cached text is stale, and DATE with its cached
 * date); and one without a cached result.
 */
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "libreoffice.h"
#include "test_support.h"

namespace {

std::string Odshost(const std::string &args)
{
    ts::ShellRun r = ts::Shell(std::string(ODS_BIN_DIR) + "/odshost " + args);
    EXPECT_EQ(r.status, 0) << args;
    return r.output;
}

bool IsError(const std::string &text)
{
    for (const char *e : {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"})
        if (text == e)
            return true;
    return text.size() > 4 && text.compare(0, 4, "Err:") == 0 &&
           text.find_first_not_of("0123456789", 4) == std::string::npos;
}

/* A formula cell's cached result as a reader of cached results takes it. */
struct Result {
    std::string formula;
    std::string kind;    /* number, truth, text, error, none */
    std::string value;   /* the number's shortest digits, true/false, the text */
    bool operator==(const Result &o) const { return formula == o.formula && kind == o.kind && value == o.value; }
};
std::ostream &operator<<(std::ostream &os, const Result &r)
{
    return os << r.formula << " -> " << r.kind << " <" << r.value << ">";
}

std::string Attribute(xmlNode *n, const char *ns, const char *name, bool *has = nullptr)
{
    for (xmlAttr *a = n->properties; a != nullptr; a = a->next)
        if (a->ns != nullptr && std::strcmp(reinterpret_cast<const char *>(a->ns->prefix), ns) == 0 &&
            std::strcmp(reinterpret_cast<const char *>(a->name), name) == 0) {
            xmlChar *v = xmlNodeListGetString(a->doc, a->children, 1);
            std::string s = v != nullptr ? reinterpret_cast<const char *>(v) : "";
            xmlFree(v);
            if (has != nullptr)
                *has = true;
            return s;
        }
    if (has != nullptr)
        *has = false;
    return "";
}

bool Named(xmlNode *n, const char *name)
{
    return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(n->name), name) == 0;
}

/* The day number of an xsd:date (its date part) after 1899-12-30, as the
 * shortest text of a double with the time of day as fraction; FALSE when
 * it is none. */
bool DayNumber(const std::string &text, std::string *out)
{
    int y = 0;
    unsigned m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    const int n = std::sscanf(text.c_str(), "%d-%u-%uT%u:%u:%u", &y, &m, &d, &hh, &mm, &ss);
    if (n != 3 && n != 6)
        return false;
    using namespace std::chrono;
    const year_month_day ymd{year{y}, month{m}, day{d}};
    if (!ymd.ok())
        return false;
    const double days = static_cast<double>((sys_days{ymd} - sys_days{year{1899} / December / 30}).count()) +
                        (hh * 3600.0 + mm * 60.0 + ss) / 86400.0;
    char digits[40];
    auto end = std::to_chars(digits, digits + sizeof(digits), days);
    out->assign(digits, end.ptr);
    return true;
}

Result ResultOf(xmlNode *cell)
{
    Result r;
    r.formula = Attribute(cell, "table", "formula");
    std::string shown;
    for (xmlNode *p = cell->children; p != nullptr; p = p->next)
        if (Named(p, "p")) {
            xmlChar *t = xmlNodeGetContent(p);
            shown += (shown.empty() ? "" : "\n") + std::string(reinterpret_cast<const char *>(t));
            xmlFree(t);
        }
    const std::string type = Attribute(cell, "office", "value-type");
    bool hasString = false;
    const std::string string = Attribute(cell, "office", "string-value", &hasString);
    const std::string number = Attribute(cell, "office", "value");
    if (IsError(shown) && ((type == "float" && std::stod(number) == 0) || (type == "string" && string.empty()))) {
        r.kind = "error";
        r.value = shown;
    } else if (type == "float" || type == "percentage" || type == "currency") {
        r.kind = "number";
        char digits[40];
        auto end = std::to_chars(digits, digits + sizeof(digits), std::stod(number));
        r.value.assign(digits, end.ptr);
    } else if (type == "boolean") {
        r.kind = "truth";
        r.value = Attribute(cell, "office", "boolean-value");
    } else if (type == "string") {
        r.kind = "text";
        r.value = hasString ? string : shown;
    } else if (type == "date" && DayNumber(Attribute(cell, "office", "date-value"), &r.value)) {
        r.kind = "number";   /* a date is its day number after 1899-12-30 */
    } else if (!type.empty() || !shown.empty()) {
        r.kind = "text";   /* a time: the text it shows */
        r.value = shown;
    } else {
        r.kind = "none";
    }
    return r;
}

using Place = std::pair<uint64_t, uint64_t>;   /* row, column, from 1 */

/* The formula cells of the first table, repeats carried out. */
void CollectRows(xmlNode *parent, uint64_t *row, std::map<Place, Result> *out)
{
    for (xmlNode *n = parent->children; n != nullptr; n = n->next) {
        if (Named(n, "table-header-rows") || Named(n, "table-rows") || Named(n, "table-row-group")) {
            CollectRows(n, row, out);
            continue;
        }
        if (!Named(n, "table-row"))
            continue;
        const std::string rr = Attribute(n, "table", "number-rows-repeated");
        const uint64_t rows = rr.empty() ? 1 : std::stoull(rr);
        uint64_t col = 0;
        for (xmlNode *c = n->children; c != nullptr; c = c->next) {
            if (!Named(c, "table-cell") && !Named(c, "covered-table-cell"))
                continue;
            const std::string cr = Attribute(c, "table", "number-columns-repeated");
            const uint64_t cols = cr.empty() ? 1 : std::stoull(cr);
            if (!Attribute(c, "table", "formula").empty()) {
                const Result r = ResultOf(c);
                for (uint64_t i = 0; i < rows; i++)
                    for (uint64_t j = 0; j < cols; j++)
                        (*out)[{*row + 1 + i, col + 1 + j}] = r;
            }
            col += cols;
        }
        *row += rows;
    }
}

std::map<Place, Result> FormulaResults(const std::string &ods)
{
    const std::string content = ts::ZipMember(ods, "content.xml");
    xmlDoc *doc = xmlReadMemory(content.data(), static_cast<int>(content.size()), "content.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_HUGE);
    std::map<Place, Result> out;
    EXPECT_NE(doc, nullptr) << ods;
    if (doc == nullptr)
        return out;
    std::vector<xmlNode *> todo{xmlDocGetRootElement(doc)};
    while (!todo.empty()) {
        xmlNode *n = todo.back();
        todo.pop_back();
        if (Named(n, "table")) {
            uint64_t row = 0;
            CollectRows(n, &row, &out);
            break;
        }
        for (xmlNode *c = n->last; c != nullptr; c = c->prev)
            if (c->type == XML_ELEMENT_NODE)
                todo.push_back(c);
    }
    xmlFreeDoc(doc);
    return out;
}

const std::string FIXTURE = ts::SourcePath("tests/fixtures/cached.ods");

/* What a load shows: the cached results, as the file shows them; the stale
 * result of the formula the host computes is replaced; a formula without
 * a result shows itself.  DATE the host computes: its date 45306 (the
 * format it takes, MM/DD/YY, shows it as 01/15/24 once the grid shows
 * numbers through their formats). */
TEST(CachedResults, LoadShowsTheFilesResults)
{
    const std::vector<std::vector<std::string>> expected = {
        {"42", "2024-01-15", "#REF!", "#VALUE!", "TRUE", "0.33", "01/15/24", "2024.5"},
        {"42", "h\xc3\xa4llo & more", "3.14159265358979", "6.28318530717959", "", "", "", ""},
        {"Err:502", "#N/A", "TRUE", "0.3", "3", "=NOSUCHFUNCTION(6)", "", ""},
        {"-1.5", "-1.5", "FALSE", "", "", "", "", ""},
        {"twice", "1,234,567.89", "", "", "", "", "", ""},
        {"twice", "1,234,567.89", "", "", "", "", "", ""},
    };
    EXPECT_EQ(lo::ParseCsv(Odshost("load " + ts::ShellQuote(FIXTURE) + " --format csv")), expected);

    /* the JSON document a host saves from gives them too */
    const std::string json = Odshost("load " + ts::ShellQuote(FIXTURE) + " --format json");
    for (const char *cell : {"\"input\": \"=SUBTOTAL(9;A8:A9)\",\n     \"text\": \"42\"",
                             "\"input\": \"=NOSUCHFUNCTION(2)\",\n     \"text\": \"Err:502\"",
                             "\"input\": \"=['file:///x.ods'#$Sheet1.A1]\",\n     \"text\": \"3.14159265358979\""})
        EXPECT_NE(json.find(cell), std::string::npos) << cell;
}

/* A convert saves each cached result with its type and full value: every
 * formula cell of the saved file holds the original's result, but the one
 * the host computed, which holds the host's. */
TEST(CachedResults, ConvertSavesTheFilesResults)
{
    const std::string saved = ts::TempPath("cached-saved.ods");
    Odshost("convert " + ts::ShellQuote(FIXTURE) + " " + ts::ShellQuote(saved));
    std::map<Place, Result> original = FormulaResults(FIXTURE);
    const std::map<Place, Result> after = FormulaResults(saved);
    ASSERT_EQ(original.size(), 25u);
    EXPECT_EQ(original[Place(1, 6)], (Result{"of:=SUBTOTAL(1;[.A8:.A9])", "number", "0.3333333333333333"}));
    EXPECT_EQ(original[Place(3, 6)].kind, "none");
    const Place computed(3, 5);
    EXPECT_EQ(original[computed].value, "99");
    original[computed].value = "3";
    /* TEXT with a date format, computed by the host: the stale cached
     * text gives way to its result */
    const Place text(1, 2);
    EXPECT_EQ(original[text].value, "2024-01-15 & \xc3\xa4");
    original[text].value = "2024-01-15";
    /* DATE is computed too, and its result is the date the file caches */
    const Place date(1, 7);
    EXPECT_EQ(original[date], (Result{"of:=DATE(2024;1;15)", "number", "45306"}));
    EXPECT_EQ(after, original);
}

/* LibreOffice, not computing the formulas anew, shows the saved results:
 * the ones it keeps (its functions that are not volatile) as the original
 * shows them, and a stale truth value as it is cached (computed, it would
 * be FALSE).  The formulas of names it does not know it shows as errors
 * whatever the file caches, and those are left out. */
TEST(CachedResults, LibreOfficeReadsTheSavedResults)
{
    if (!lo::Available())
        GTEST_SKIP() << "soffice is not installed";
    const std::string saved = ts::TempPath("cached-lo.ods");
    Odshost("convert " + ts::ShellQuote(FIXTURE) + " " + ts::ShellQuote(saved));
    auto csv = lo::ToCsv({FIXTURE, saved}, true, lo::Recalc::Never);
    ASSERT_EQ(csv.count(FIXTURE), 1u);
    ASSERT_EQ(csv.count(saved), 1u);
    const auto before = lo::ParseCsv(csv[FIXTURE].at(0).csv);
    const auto after = lo::ParseCsv(csv[saved].at(0).csv);
    ASSERT_GE(before.size(), 1u);
    ASSERT_GE(after.size(), 1u);
    ASSERT_GE(after[0].size(), 8u);
    for (size_t col : {3, 6, 7}) {
        SCOPED_TRACE(col);
        ASSERT_LT(col, before[0].size());
        EXPECT_EQ(after[0][col], before[0][col]);
    }
    /* the host's result of TEXT with a date format in place of the stale one */
    EXPECT_EQ(before[0][1], "2024-01-15 & \xc3\xa4");
    EXPECT_EQ(after[0][1], "2024-01-15");
    EXPECT_EQ(after[0][3], "#VALUE!");
    EXPECT_EQ(after[0][4], "TRUE");
    EXPECT_EQ(after[0][6], "01/15/24");
    EXPECT_EQ(after[0][7], "2024.5");
}

} // namespace
