/* unkept_report_test.cpp -- the report at the end of a load of what the
 * document has no place for: a fixture from LibreOffice with one of each
 * kind gives one line per kind with its count, with and without a task
 * for the count; odshost prints them as warnings and exits 0; and over
 * every file of the corpus the lines agree with counts taken from its
 * content.xml with libxml2. */
#include <libxml/xmlreader.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host.h"
#include "tests/corpus_files.h"
#include "tests/test_support.h"

namespace {

constexpr const char *TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr const char *STYLE = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
constexpr const char *TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr const char *DRAW = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
constexpr const char *DR3D = "urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0";
constexpr const char *CALCEXT = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";

/* The kinds in the order of the report, with the host's message for a count. */
enum Kind { MERGED, DRAWINGS, DIAGONALS, VALIDITY, CONDITIONAL, HIDDEN, LINKS, PROTECTED, DATABASE, PIVOT, KINDS };
const char *const MESSAGES[KINDS] = {
    " merged ranges were not kept (their content is in the first cell)",
    " drawings (images, charts, shapes) were not kept",
    " diagonal border lines of cell styles were not kept",
    " validity rules were not kept",
    " conditional formats were not kept",
    " hidden or filtered rows and columns were not kept hidden (they are shown)",
    " link targets were not kept (their text is)",
    " protected sheets were not kept protected",
    " database ranges and their filters were not kept",
    " pivot tables were not kept (their cells are)",
};

struct Counts {
    unsigned long long n[KINDS] = {};
};

std::vector<std::string> Expected(const Counts &c)
{
    std::vector<std::string> lines;
    for (int k = 0; k < KINDS; k++)
        if (c.n[k] > 0)
            lines.push_back(std::to_string(c.n[k]) + MESSAGES[k]);
    return lines;
}

/* The report's lines of these kinds (the other losses' lines left out). */
std::vector<std::string> KindLines(const std::vector<std::string> &reports)
{
    std::vector<std::string> out;
    for (const std::string &r : reports)
        for (const char *m : MESSAGES) {
            const size_t len = std::strlen(m);
            if (r.size() > len && r.compare(r.size() - len, len, m) == 0)
                out.push_back(r);
        }
    return out;
}

bool Is(xmlTextReaderPtr r, const char *ns, const char *local)
{
    const xmlChar *u = xmlTextReaderConstNamespaceUri(r);
    const xmlChar *l = xmlTextReaderConstLocalName(r);
    return u != nullptr && l != nullptr && std::strcmp(reinterpret_cast<const char *>(u), ns) == 0 &&
           std::strcmp(reinterpret_cast<const char *>(l), local) == 0;
}

std::string Attr(xmlTextReaderPtr r, const char *ns, const char *local)
{
    xmlChar *v = xmlTextReaderGetAttributeNs(r, reinterpret_cast<const xmlChar *>(local),
                                             reinterpret_cast<const xmlChar *>(ns));
    std::string s = v != nullptr ? reinterpret_cast<const char *>(v) : "";
    xmlFree(v);
    return s;
}

unsigned long long Count(const std::string &text, unsigned long long limit)
{
    unsigned long long v = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
        v = v * 10 + static_cast<unsigned long long>(text[i] - '0');
        if (v > limit)
            return limit;
    }
    return i == 0 || v == 0 ? 1 : v;
}

/* A border value that draws a line: some words, no style "none" or
 * "hidden" among them, and no width of zero. */
bool DrawsLine(const std::string &value)
{
    std::istringstream words(value);
    std::string w;
    bool any = false;
    while (words >> w) {
        any = true;
        std::string lower;
        for (char ch : w)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower == "none" || lower == "hidden")
            return false;
        if ((std::isdigit(static_cast<unsigned char>(w[0])) || w[0] == '.') && std::strtod(w.c_str(), nullptr) == 0)
            return false;
    }
    return any;
}

bool IsDrawing(xmlTextReaderPtr r)
{
    static const std::set<std::string> shapes = {
        "frame", "rect", "line", "polyline", "polygon", "regular-polygon", "path", "circle", "ellipse", "g",
        "page-thumbnail", "measure", "caption", "connector", "control", "custom-shape"};
    const xmlChar *u = xmlTextReaderConstNamespaceUri(r);
    const xmlChar *l = xmlTextReaderConstLocalName(r);
    if (u == nullptr || l == nullptr)
        return false;
    const std::string ns = reinterpret_cast<const char *>(u), local = reinterpret_cast<const char *>(l);
    return (ns == DRAW && shapes.count(local) != 0) || (ns == DR3D && local == "scene");
}

/* The counts of content.xml, read with libxml2. */
Counts CountContent(const std::string &xml, bool *wellFormed)
{
    Counts c;
    unsigned long long styleMaps = 0;
    xmlTextReaderPtr r = xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), "content.xml", nullptr,
                                            XML_PARSE_NONET | XML_PARSE_HUGE);
    std::vector<int> drawingDepths;   /* depths of the drawing elements open */
    int styleDepth = -1;              /* depth of the style:style open */
    int ret = xmlTextReaderRead(r);
    while (ret == 1) {
        const int type = xmlTextReaderNodeType(r);
        const int depth = xmlTextReaderDepth(r);
        if (type == XML_READER_TYPE_END_ELEMENT) {
            if (!drawingDepths.empty() && drawingDepths.back() == depth)
                drawingDepths.pop_back();
            if (depth == styleDepth)
                styleDepth = -1;
        } else if (type == XML_READER_TYPE_ELEMENT) {
            const bool empty = xmlTextReaderIsEmptyElement(r) == 1;
            if (IsDrawing(r)) {
                if (drawingDepths.empty())
                    c.n[DRAWINGS]++;
                if (!empty)
                    drawingDepths.push_back(depth);
            } else if (Is(r, TEXT, "a")) {
                if (drawingDepths.empty())
                    c.n[LINKS]++;
            } else if (Is(r, STYLE, "style")) {
                styleDepth = empty ? -1 : depth;
            } else if (Is(r, STYLE, "map")) {
                if (styleDepth >= 0 && depth == styleDepth + 1)
                    styleMaps++;
            } else if (Is(r, TABLE, "content-validation")) {
                c.n[VALIDITY]++;
            } else if (Is(r, CALCEXT, "conditional-format")) {
                c.n[CONDITIONAL]++;
            } else if (Is(r, TABLE, "database-range")) {
                c.n[DATABASE]++;
            } else if (Is(r, TABLE, "data-pilot-table")) {
                c.n[PIVOT]++;
            } else if (Is(r, TABLE, "table-cell")) {
                if (Count(Attr(r, TABLE, "number-columns-spanned"), 16384) > 1 ||
                    Count(Attr(r, TABLE, "number-rows-spanned"), 1048576) > 1)
                    c.n[MERGED]++;
            } else if (Is(r, TABLE, "table-row") || Is(r, TABLE, "table-column")) {
                const std::string v = Attr(r, TABLE, "visibility");
                if (v == "collapse" || v == "filter")
                    c.n[HIDDEN] += Is(r, TABLE, "table-row") ? Count(Attr(r, TABLE, "number-rows-repeated"), 1048576)
                                                             : Count(Attr(r, TABLE, "number-columns-repeated"), 16384);
            } else if (Is(r, TABLE, "table")) {
                if (Attr(r, TABLE, "protected") == "true")
                    c.n[PROTECTED]++;
            } else if (Is(r, STYLE, "table-cell-properties")) {
                for (const char *d : {"diagonal-bl-tr", "diagonal-tl-br"})
                    if (DrawsLine(Attr(r, STYLE, d)))
                        c.n[DIAGONALS]++;
            }
        }
        ret = xmlTextReaderRead(r);
    }
    *wellFormed = ret == 0;
    xmlFreeTextReader(r);
    /* LibreOffice writes a format both ways; ODF's style maps count when
     * its own elements are not there */
    if (c.n[CONDITIONAL] == 0)
        c.n[CONDITIONAL] = styleMaps;
    return c;
}

APTR NoTask(void (*)(APTR), APTR)
{
    return nullptr;
}

class UnkeptReport : public ::testing::Test {
protected:
    void SetUp() override { ts::BindModule(io_); }

    std::vector<std::string> LoadReports(const std::string &path, bool withTask)
    {
        host::Interfaces ifs = host::DefaultInterfaces();
        ExecIFace exec = *ifs.exec;
        if (!withTask)
            exec.StartTask = NoTask;
        ifs.exec = &exec;
        IOType io{};
        ts::BindModule(io, ifs);
        (void)host::TakeReports();
        host::Document doc;
        EXPECT_EQ(host::LoadFile(io, path, doc), 0) << path;
        std::vector<std::string> reports = host::TakeReports();
        ts::BindModule(io_);
        return reports;
    }
    IOType io_{};
};

TEST_F(UnkeptReport, FixtureWithOneOfEachKindGivesOneLinePerKind)
{
    const std::string path = ts::SourcePath("tests/fixtures/unkept.ods");
    /* the fixture's content as LibreOffice wrote it: two merges (across and
     * down), a shape, one diagonal line (the other is "none"), a validity
     * rule, a conditional format (written as LibreOffice's element and as
     * a style map), two hidden rows and a hidden column, two links, a
     * protected sheet, a database range with a filter, a pivot table */
    const std::vector<std::string> expected = {
        "2 merged ranges were not kept (their content is in the first cell)",
        "1 drawings (images, charts, shapes) were not kept",
        "1 diagonal border lines of cell styles were not kept",
        "1 validity rules were not kept",
        "1 conditional formats were not kept",
        "3 hidden or filtered rows and columns were not kept hidden (they are shown)",
        "2 link targets were not kept (their text is)",
        "1 protected sheets were not kept protected",
        "1 database ranges and their filters were not kept",
        "1 pivot tables were not kept (their cells are)",
    };
    for (bool task : {true, false}) {
        SCOPED_TRACE(task ? "counted in a task" : "counted at the end");
        EXPECT_EQ(KindLines(LoadReports(path, task)), expected);
    }
    /* what the document keeps of them: the texts, the first cell's content */
    host::Document doc;
    ASSERT_EQ(host::LoadFile(io_, path, doc), 0);
    (void)host::TakeReports();
    ASSERT_GE(doc.pages().size(), 1u);
    const Cell *merged = host::FindCell(doc.pages()[0], 1, 1);
    ASSERT_NE(merged, nullptr);
    EXPECT_STREQ(merged->c_Text, "merged");
    const Cell *link = host::FindCell(doc.pages()[0], 1, 2);
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(link->c_Text, "see example and Data");

    /* odshost prints each as a warning and exits 0 */
    ts::ShellRun run = ts::Shell(std::string(ODS_BIN_DIR) + "/odshost load " + ts::ShellQuote(path) +
                                 " --format none 2>&1");
    EXPECT_EQ(run.status, 0);
    for (const std::string &line : expected)
        EXPECT_NE(run.output.find("odshost: warning: " + path + ": " + line + "\n"), std::string::npos) << line;
}

TEST_F(UnkeptReport, KeptDocumentReportsNothing)
{
    /* a file of texts, numbers, sizes and styles the host keeps */
    for (const char *name : {"tests/fixtures/properties.ods", "tests/fixtures/sizes.ods", "tests/fixtures/styles.ods"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(KindLines(LoadReports(ts::SourcePath(name), true)), std::vector<std::string>{});
    }
}

TEST_F(UnkeptReport, EveryCorpusFileReportsWhatItsContentHolds)
{
    ts::CellLimit limit(ts::CORPUS_CELL_LIMIT);
    size_t files = 0, reporting = 0;
    Counts total;
    for (const std::string &path : corpus::AllFiles()) {
        const std::string content = ts::ZipMember(path, "content.xml");
        if (content.empty())
            continue;
        bool wellFormed = false;
        const Counts counts = CountContent(content, &wellFormed);
        if (!wellFormed)
            continue;   /* the hostile files: libxml2 gives no counts to compare */
        SCOPED_TRACE(corpus::ShortName(path));
        (void)host::TakeReports();
        host::Document doc;
        if (host::LoadFile(io_, path, doc) != 0)
            continue;
        files++;
        const std::vector<std::string> lines = KindLines(host::TakeReports());
        EXPECT_EQ(lines, Expected(counts));
        reporting += lines.empty() ? 0 : 1;
        for (int k = 0; k < KINDS; k++)
            total.n[k] += counts.n[k];
    }
    EXPECT_GT(files, 90u);
    /* the corpus holds each kind somewhere */
    for (int k = 0; k < KINDS; k++)
        EXPECT_GT(total.n[k], 0u) << MESSAGES[k];
    std::string summary;
    for (int k = 0; k < KINDS; k++)
        summary += std::to_string(total.n[k]) + MESSAGES[k] + "\n";
    RecordProperty("files", static_cast<int>(files));
    std::printf("%zu files, %zu of them with a report:\n%s", files, reporting, summary.c_str());
}

} // namespace
