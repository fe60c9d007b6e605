/* export_results_test.cpp -- what a save writes as its readers see it:
 * formula results with their type (text, error, truth value, number), cells
 * of several lines as paragraphs, no character that XML cannot hold, and a
 * package whose first member is its stored mimetype and whose manifest
 * names what it holds.  content.xml is read by an XML parser (python3's
 * xml.etree, tests/content_cells.py), the package by python3's zipfile,
 * libzip and file(1), and the cached results by LibreOffice and Gnumeric,
 * which show them without computing the formulas again. */
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/formula_eval.h"
#include "tests/libreoffice.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string MIMETYPE = "application/vnd.oasis.opendocument.spreadsheet";

Cell *Put(Page *page, long col, long row, const char *input)
{
    Cell *c = host::NewCell(page, col, row);
    host::SetString(c->c_Text, input);
    host::UpdateCellText(page, c);
    return c;
}

bool Have(const char *program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

/* The tables and cells of the file's content.xml as the XML parser reads
 * them; a file it refuses fails the test. */
json ParsedCells(const std::string &ods)
{
    ts::ShellRun r = ts::Shell("python3 " + ts::ShellQuote(ts::SourcePath("tests/content_cells.py")) +
                               " " + ts::ShellQuote(ods) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    return r.status == 0 ? json::parse(r.output) : json::object();
}

/* The parsed cell at row, col of a table, or an empty object. */
json CellAt(const json &table, long row, long col)
{
    for (const json &c : table["cells"])
        if (c["row"] == row && c["col"] == col)
            return c;
    return json::object();
}

std::string Field(const std::vector<std::vector<std::string>> &rows, long row, long col)
{
    if (row < 1 || static_cast<size_t>(row) > rows.size())
        return "";
    const auto &r = rows[static_cast<size_t>(row - 1)];
    return col >= 1 && static_cast<size_t>(col) <= r.size() ? r[static_cast<size_t>(col - 1)] : "";
}

FontInfo *Bold(Page *page)
{
    TagItem tags[] = {{FA_Style, 2}, {TAG_DONE, 0}};
    return host::ChangeFontInfoA(nullptr, page->pg_DPI, tags, 0);
}

class ExportResults : public ::testing::Test {
protected:
    void SetUp() override { ts::BindModule(io_); }
    IOType io_{};
};

/* ---- formula results and texts of several lines --------------------------- */

struct Result {
    const char *input;               /* host syntax; A1 holds 12, B1 the text "x" */
    const char *type;                /* office:value-type */
    const char *attribute;           /* the attribute that holds the value */
    const char *value;
    std::vector<std::string> paras;  /* the paragraphs, UTF-8 */
    const char *shown;               /* what LibreOffice and Gnumeric show */
    bool recomputed = false;         /* Gnumeric computes it anew (and shows what XML cannot hold) */
};

const Result results[] = {
    {"=IF(A1>10;\"viel\";\"wenig\")", "string", "string", "viel", {"viel"}, "viel"},
    {"=IF(A1>100;\"viel\";\"wenig\")", "string", "string", "wenig", {"wenig"}, "wenig"},
    {"=\"5\"", "string", "string", "5", {"5"}, "5"},
    {"=B1&\" \"&A1", "string", "string", "x 12", {"x 12"}, "x 12"},
    {"=1/0", "string", "string", "", {"#DIV/0!"}, "#DIV/0!"},
    {"=A1>5", "boolean", "boolean", "true", {"TRUE"}, "TRUE"},
    {"=A1<5", "boolean", "boolean", "false", {"FALSE"}, "FALSE"},
    {"=A1*2", "float", "value", "24", {"24"}, "24"},
    {"=A1-12", "float", "value", "0", {"0"}, "0"},
    {"=\"a\"&CHR(10)&\" b\"", "string", "string", "a\n b", {"a", " b"}, "a\n b"},
    {"=B1&CHR(9)&\"y\"", "string", "string", "x\ty", {"x\ty"}, "x\ty"},
    {"=CHR(7)&\"g\"&CHR(27)", "string", "string", "g", {"g"}, "g", true},
};

struct Text {
    const char *input;
    std::vector<std::string> paras;
    const char *shown;
};

const Text texts[] = {
    {"#one\ntwo", {"one", "two"}, "one\ntwo"},
    {"#first\n  second\n\nfourth", {"first", "  second", "", "fourth"}, "first\n  second\n\nfourth"},
    {"#bell\x07 and\x01 escape\x1b", {"bell and escape"}, "bell and escape"},
};

TEST_F(ExportResults, FormulaResultsKeepTheirTypeAndLinesBecomeParagraphs)
{
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    host::SetString(page->pg_Node.ln_Name, "Res\x07ults");   /* a sheet name XML cannot hold whole */
    Put(page, 1, 1, "12");
    Put(page, 2, 1, "#x");
    /* bold, so that LibreOffice keeps the cached result of every formula
     * (of an unstyled cell with a number it computes the number again) */
    for (size_t i = 0; i < std::size(results); i++)
        Put(page, 3, static_cast<long>(i) + 1, results[i].input)->c_FontInfo = Bold(page);
    for (size_t i = 0; i < std::size(texts); i++)
        Put(page, 4, static_cast<long>(i) + 1, texts[i].input);
    host::ComputeFormulas(doc);

    std::string dir = ts::FreshDir("export_results");
    std::string out = dir + "/results.ods";
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);

    /* the XML as written */
    json parsed = ParsedCells(out);
    ASSERT_EQ(parsed["tables"].size(), 1u);
    const json &table = parsed["tables"][0];
    EXPECT_EQ(table["name"], "Results");
    EXPECT_EQ(parsed["breaks"], 0) << "a line break element inside a cell, which LibreOffice drops";
    for (size_t i = 0; i < std::size(results); i++) {
        const Result &r = results[i];
        SCOPED_TRACE(r.input);
        json c = CellAt(table, static_cast<long>(i) + 1, 3);
        ASSERT_TRUE(c.contains("formula"));
        EXPECT_EQ(c.value("type", ""), r.type);
        EXPECT_EQ(c.value(r.attribute, "(none)"), r.value);
        for (const char *other : {"value", "string", "boolean"}) {
            if (std::string(other) != r.attribute) {
                EXPECT_FALSE(c.contains(other)) << other;
            }
        }
        EXPECT_EQ(c["paras"].get<std::vector<std::string>>(), r.paras);
    }
    for (size_t i = 0; i < std::size(texts); i++) {
        SCOPED_TRACE(texts[i].input);
        json c = CellAt(table, static_cast<long>(i) + 1, 4);
        EXPECT_EQ(c.value("type", ""), "string");
        EXPECT_EQ(c["paras"].get<std::vector<std::string>>(), texts[i].paras);
    }

    /* LibreOffice and Gnumeric show the cached results and the lines */
    if (!lo::Available())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    auto csv = lo::ToCsv({out}, false);
    ASSERT_EQ(csv.count(out), 1u) << "LibreOffice could not load the file";
    ASSERT_EQ(csv[out].size(), 1u);
    EXPECT_EQ(csv[out][0].name, "Results");
    auto rows = lo::ParseCsv(csv[out][0].csv);
    std::string gnumeric = dir + "/results.csv";
    bool gn = Have("ssconvert") &&
              std::system(("ssconvert " + ts::ShellQuote(out) + " " + ts::ShellQuote(gnumeric) +
                           " >/dev/null 2>&1").c_str()) == 0;
    auto grows = gn ? lo::ParseCsv(ts::ReadFile(gnumeric)) : std::vector<std::vector<std::string>>{};
    for (size_t i = 0; i < std::size(results); i++) {
        SCOPED_TRACE(results[i].input);
        EXPECT_EQ(Field(rows, static_cast<long>(i) + 1, 3), results[i].shown);
        if (gn && !results[i].recomputed) {
            EXPECT_EQ(Field(grows, static_cast<long>(i) + 1, 3), results[i].shown) << "Gnumeric";
        }
    }
    for (size_t i = 0; i < std::size(texts); i++) {
        SCOPED_TRACE(texts[i].input);
        EXPECT_EQ(Field(rows, static_cast<long>(i) + 1, 4), texts[i].shown);
        if (gn) {
            EXPECT_EQ(Field(grows, static_cast<long>(i) + 1, 4), texts[i].shown) << "Gnumeric";
        }
    }
}

/* ---- characters XML cannot hold ------------------------------------------- */

TEST_F(ExportResults, AFileWithControlCharactersInResultsSavesAsXml)
{
    /* its formulas build texts with CHAR(7): before, the saved content.xml
     * held the raw character and no reader opened the file */
    std::string in = ts::SourcePath("../shared/corpus/sheetjs/formula_stress_test.ods");
    if (!ts::Exists(in))
        GTEST_SKIP() << "the public corpus is not there";
    std::string dir = ts::FreshDir("export_control");
    std::string out = dir + "/stress.ods";
    ts::ShellRun run = ts::Shell(std::string(ODS_BIN_DIR) + "/odshost convert " + ts::ShellQuote(in) + " " +
                                 ts::ShellQuote(out) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;

    json parsed = ParsedCells(out);
    ASSERT_TRUE(parsed.contains("tables"));
    int found = 0;
    for (const json &table : parsed["tables"])
        for (const json &c : table["cells"])
            if (c.value("formula", "") == "of:=CHAR(7)&\"7\"&CHAR(7)") {
                found++;
                EXPECT_EQ(c.value("type", ""), "string");
                EXPECT_EQ(c.value("string", "(none)"), "7");
                EXPECT_EQ(c["paras"], json::array({"7"}));
            }
    EXPECT_GT(found, 0) << "the cell with CHAR(7) is not in the saved file";

    if (!lo::Available())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    auto csv = lo::ToCsv({out}, false);
    EXPECT_EQ(csv.count(out), 1u) << "LibreOffice could not load the saved file";
}

/* ---- the package ------------------------------------------------------------ */

/* Little-endian fields of a ZIP header. */
unsigned Le16(const std::string &b, size_t at)
{
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

TEST_F(ExportResults, PackageStartsWithItsStoredMimetypeAndItsManifestNamesItsMembers)
{
    host::Document doc;
    Put(host::NewPage(doc.mappe()), 1, 1, "#a");
    std::string dir = ts::FreshDir("export_package");
    std::string out = dir + "/package.ods";
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);

    /* the first local header: "mimetype", stored, no extra field, no data
     * descriptor, the media type as its data at byte 38 */
    std::string bytes = ts::ReadFile(out);
    ASSERT_GT(bytes.size(), 38 + MIMETYPE.size());
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_EQ(Le16(bytes, 6) & 0x08, 0u) << "data descriptor";
    EXPECT_EQ(Le16(bytes, 8), 0u) << "compression method";
    EXPECT_EQ(Le16(bytes, 26), 8u) << "name length";
    EXPECT_EQ(Le16(bytes, 28), 0u) << "extra field length";
    EXPECT_EQ(bytes.substr(30, 8), "mimetype");
    EXPECT_EQ(bytes.substr(38, MIMETYPE.size()), MIMETYPE);

    /* the central directory agrees: first entry, stored, exactly the type */
    zip_t *z = zip_open(out.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, nullptr);
    ASSERT_NE(z, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(z, 0, 0, &st), 0);
    EXPECT_STREQ(st.name, "mimetype");
    EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
    EXPECT_EQ(st.size, MIMETYPE.size());
    zip_close(z);
    EXPECT_EQ(ts::ZipMember(out, "mimetype"), MIMETYPE);

    /* python3's zipfile reads every member; the manifest names every file
     * member but the mimetype and itself, and nothing else */
    const std::string script =
        "import json, sys, zipfile, xml.etree.ElementTree as ET\n"
        "M = '{urn:oasis:names:tc:opendocument:xmlns:manifest:1.0}'\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "root = ET.fromstring(z.read('META-INF/manifest.xml'))\n"
        "entries = {e.get(M + 'full-path'): e.get(M + 'media-type') for e in root.iter(M + 'file-entry')}\n"
        "print(json.dumps({'bad': z.testzip(), 'members': [i.filename for i in z.infolist()],\n"
        "                  'manifest': entries}))\n";
    std::string scriptPath = dir + "/package.py";
    ts::WriteFile(scriptPath, script);
    ts::ShellRun r = ts::Shell("python3 " + ts::ShellQuote(scriptPath) + " " + ts::ShellQuote(out) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    json p = json::parse(r.output);
    EXPECT_TRUE(p["bad"].is_null()) << p["bad"];
    EXPECT_EQ(p["members"][0], "mimetype");
    std::set<std::string> files, named;
    for (const json &m : p["members"]) {
        std::string name = m.get<std::string>();
        if (name != "mimetype" && name != "META-INF/manifest.xml" && name.back() != '/')
            files.insert(name);
    }
    for (const auto &[path, type] : p["manifest"].items())
        if (path != "/")
            named.insert(path);
    EXPECT_EQ(named, files);
    EXPECT_EQ(p["manifest"].value("/", ""), MIMETYPE);
    EXPECT_EQ(p["manifest"].value("content.xml", ""), "text/xml");

    if (Have("file")) {
        ts::ShellRun f = ts::Shell("file -b " + ts::ShellQuote(out));
        EXPECT_EQ(f.output.rfind("OpenDocument Spreadsheet", 0), 0u) << f.output;
    }
    if (Have("ssconvert")) {
        std::string csv = dir + "/package.csv";
        EXPECT_EQ(std::system(("ssconvert " + ts::ShellQuote(out) + " " + ts::ShellQuote(csv) +
                               " >/dev/null 2>&1").c_str()), 0);
        EXPECT_EQ(ts::ReadFile(csv), "a\n");
    }
    if (lo::Available()) {
        auto csv = lo::ToCsv({out}, false);
        ASSERT_EQ(csv.count(out), 1u) << "LibreOffice could not load the file";
        EXPECT_EQ(csv[out][0].csv, "a\n");
    }
}

} // namespace
