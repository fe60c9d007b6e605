/* shown_agreement_test.cpp -- what the host shows after a load against what
 * LibreOffice shows, for every cell: texts, numbers and formula results.
 *
 * For each corpus file, each import fixture and each document of the kinds
 * people keep (tests/fixtures/kept: invoices, budgets, timesheets, loan and
 * project plans, price lists, measurement logs, a 1904-dated workbook, made
 * by LibreOffice, Gnumeric and odfpy), the host loads the file and computes
 * its formulas as odshost does; every cell's shown text (c_Text) is
 * compared with LibreOffice's CSV of the file, cells as shown.  Each
 * differing cell is given a kind; a file may be allowed a kind with the
 * reason the host cannot show what LibreOffice shows, never "number shown
 * without its format".  The agreement is printed, overall and per group.
 *
 * A second check renders documents to PDF with LibreOffice, the original
 * and the file the module saved (odshost convert), and compares the words
 * of each page (pdftotext -layout): what a reader sees on paper.
 */
#include "corpus_files.h"
#include "libreoffice.h"
#include "test_support.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "host/formula_eval.h"

namespace {

namespace fs = std::filesystem;

/* Differing cells shown per file. */
constexpr size_t EXAMPLES = 5;

/* ---- kinds of difference ---- */

/* the cell holds a number and shows it in the standard format, where
 * LibreOffice shows it through a number format (a currency, percentage,
 * date, time, fixed decimals, grouping, units); never allowed */
constexpr const char *NUMBER_FORMAT = "number shown without its format";
/* a cell without a format whose value LibreOffice shows rounded to fewer
 * decimals: its standard format fits a number to the column's width (or
 * the cell lost a format of fixed decimals); allowed only with a reason */
constexpr const char *ROUNDED = "number without a format shown rounded";
/* a number both show in the standard format, with other digits: the host
 * computed another value */
constexpr const char *VALUE_DIFFERS = "value differs";
/* a number the host shows through a format, otherwise than LibreOffice */
constexpr const char *FORMAT_DIFFERS = "number shown otherwise";
/* the same, but for decimal point and grouping mark swapped: the format is
 * shown in another locale */
constexpr const char *SEPARATORS = "number shown with another locale's separators";
/* LibreOffice's text has a character the host's character set lacks */
constexpr const char *CHARSET = "characters outside the character set";
constexpr const char *TEXT_DIFFERS = "text differs";            /* a text cell */
constexpr const char *RESULT_DIFFERS = "formula result differs"; /* a text or error result */
/* a formula calling a function the host does not compute: it shows the
 * result the file cached, or its own text */
constexpr const char *UNCOMPUTED = "formula the host does not compute";
constexpr const char *CELL_MISSING = "cell missing";            /* LibreOffice shows it, the host has none */
constexpr const char *SHOWN_EMPTY = "shown empty by LibreOffice"; /* the host shows a text there */
constexpr const char *SHEETS = "sheets differ";                 /* count or names */

/* The reasons a file may be allowed a kind. */
constexpr const char *R_CHARSET = "characters outside the host's 8-bit character set cannot be held";
constexpr const char *R_EXTERNAL =
    "a table that caches an external document (table:table-source) becomes a page of the host, and "
    "formulas that read the other document keep the results they cached";
constexpr const char *R_MATRIX_GAP =
    "the empty cells of a matrix result are stored as the value 0 with an empty paragraph; the host "
    "holds the value 0";
constexpr const char *R_RANDOM = "formulas computed from RAND: LibreOffice and the host draw other numbers";
constexpr const char *R_TEXT_LIMIT = "a text longer than the host's 32,767 characters is cut";
constexpr const char *R_UNCOMPUTED =
    "formulas of functions the host does not compute (matrix functions such as MMULT, LINEST, LOGEST, "
    "TREND, GROWTH, FREQUENCY; database functions; engineering and financial functions) keep the text the "
    "file cached, which LibreOffice computes anew";
constexpr const char *R_ENGINE_ERRORS =
    "formulas written to fail: the host's engine gives another error (Err:511, Err:512, Err:513, #VALUE!, "
    "#NAME?) where LibreOffice gives its own code or a value";
constexpr const char *R_PIVOT = "GETPIVOTDATA reads a pilot table, which the host does not hold";
constexpr const char *R_CACHED =
    "LibreOffice shows the results the file caches without computing them; the host computes its "
    "formulas anew";
constexpr const char *R_MATRIX =
    "the cells of a matrix formula's result are held as the constants the file cached (its digits, in "
    "its shown form); LibreOffice computes the matrix anew";
constexpr const char *R_NARROW =
    "LibreOffice shows a number of the standard format rounded to its column's width";
constexpr const char *R_ADDIN =
    "formulas call Analysis add-in functions the host does not compute; they keep their cached results";
constexpr const char *R_DATE_FIELD = "a date field in a text shows the day LibreOffice opens the file";

struct Allowed {
    const char *kind;
    const char *reason;
};

/* Per file, the kinds of difference it is allowed and why. */
const std::map<std::string, std::vector<Allowed>> KNOWN = {
    {"calamine/issues.ods", {{CHARSET, R_CHARSET}}},
    {"calamine/picture.ods", {{CHARSET, R_CHARSET}}},
    {"calamine/richtext_issue.ods", {{CHARSET, R_CHARSET}}},
    {"libreoffice/dde__client-range-with-gap.ods", {{SHOWN_EMPTY, R_MATRIX_GAP}}},
    {"libreoffice/dde__src-data.ods", {{VALUE_DIFFERS, R_RANDOM}}},
    {"libreoffice/error-codes.ods", {{RESULT_DIFFERS, R_ENGINE_ERRORS}, {TEXT_DIFFERS, R_TEXT_LIMIT}}},
    {"libreoffice/external-ref__access-data-_-in-name.ods", {{SHEETS, R_EXTERNAL}}},
    {"libreoffice/external-ref__access-enc-data.ods", {{SHEETS, R_EXTERNAL}}},
    {"libreoffice/external-ref__access-whole-sheet-perf.ods",
     {{SHEETS, R_EXTERNAL}, {RESULT_DIFFERS, R_EXTERNAL}, {FORMAT_DIFFERS, R_EXTERNAL}}},
    {"libreoffice/external-ref__builtin-function.ods", {{SHEETS, R_EXTERNAL}}},
    {"libreoffice/external-ref__circular-link1.ods", {{SHEETS, R_EXTERNAL}}},
    {"libreoffice/external-ref__circular-link2.ods", {{SHEETS, R_EXTERNAL}}},
    {"libreoffice/external-ref__complex-range.ods", {{SHEETS, R_EXTERNAL}, {VALUE_DIFFERS, R_EXTERNAL}}},
    {"libreoffice/external-ref__complex-ref.ods", {{SHEETS, R_EXTERNAL}}},
    {"libreoffice/external-ref__extref-empty-cell.ods", {{SHEETS, R_EXTERNAL}}},
    {"libreoffice/external-ref__extref-in-named-range.ods", {{SHEETS, R_EXTERNAL}}},
    {"libreoffice/external-ref__extref-simple.ods", {{SHEETS, R_EXTERNAL}, {VALUE_DIFFERS, R_EXTERNAL}}},
    {"libreoffice/external-ref__function-db.ods",
     {{SHEETS, R_EXTERNAL}, {UNCOMPUTED, R_UNCOMPUTED}, {TEXT_DIFFERS, R_EXTERNAL}, {ROUNDED, R_NARROW}}},
    {"libreoffice/external-ref__multi-table-ref.ods", {{SHEETS, R_EXTERNAL}}},
    {"libreoffice/external-ref__update-link.ods", {{SHEETS, R_EXTERNAL}}},
    {"libreoffice/function__frequency-no-autocalc.ods", {{VALUE_DIFFERS, R_RANDOM}}},
    {"libreoffice/function__addin-failed-import.ods", {{UNCOMPUTED, R_ADDIN}}},
    {"libreoffice/function__getpivotdata.ods", {{UNCOMPUTED, R_PIVOT}}},
    {"libreoffice/function__linest.ods",
     {{CHARSET, R_CHARSET}, {UNCOMPUTED, R_UNCOMPUTED}, {RESULT_DIFFERS, R_MATRIX},
      {FORMAT_DIFFERS, R_MATRIX}, {VALUE_DIFFERS, R_MATRIX}}},
    {"libreoffice/function__logest.ods", {{RESULT_DIFFERS, R_MATRIX}, {FORMAT_DIFFERS, R_MATRIX}}},
    {"libreoffice/function__matrix__numerical-stability.ods",
     {{UNCOMPUTED, R_UNCOMPUTED}, {FORMAT_DIFFERS, R_MATRIX}, {VALUE_DIFFERS, R_MATRIX}}},
    {"libreoffice/function__trend-growth.ods",
     {{UNCOMPUTED, R_UNCOMPUTED}, {FORMAT_DIFFERS, R_MATRIX}, {VALUE_DIFFERS, R_MATRIX}}},
    {"libreoffice/perf__row-height-calc-on-import.ods", {{RESULT_DIFFERS, R_ENGINE_ERRORS}}},
    {"libreoffice/rich-text-cell-content.ods", {{CHARSET, R_CHARSET}, {TEXT_DIFFERS, R_DATE_FIELD}}},
    {"sheetjs/defined_names_unicode.ods", {{CHARSET, R_CHARSET}}},
    {"sheetjs/comments_stress_test.ods",
     {{UNCOMPUTED, "a formula of a function no program knows: LibreOffice shows #NAME?, the host the "
                   "result the file cached (none)"}}},
    {"sheetjs/formula_stress_test.ods",
     {{CHARSET, R_CHARSET}, {UNCOMPUTED, R_UNCOMPUTED}, {SHOWN_EMPTY, R_UNCOMPUTED},
      {VALUE_DIFFERS, "LibreOffice shows values another program cached: AVERAGE and AVERAGEIF that leave out a "
                      "TRUE cell (Statistical B63, B65), a MATCH of type 1 over unsorted labels (Lookup B20); "
                      "the last digit of trigonometric results (Math B54, B69) differs: not yet found"},
      {RESULT_DIFFERS, "Lookup B21 reads the cached MATCH of B20 (see above)"}}},
    {"sheetjs/issue2717__issue2717.ods",
     {{RESULT_DIFFERS, "LibreOffice shows the texts another program cached for TEXT of a date and time (a day 0 "
                       "of January 1900, seconds rounded up); the host computes them anew"},
      {FORMAT_DIFFERS, "the truth values comparing those TEXT results with the expected texts: LibreOffice "
                       "shows the cached TRUE"}}},
    {"sheetjs/number_format.ods",
     {{CHARSET, R_CHARSET},
      {TEXT_DIFFERS, "not yet shown: the blanks a text section sets around the text (number:text around "
                     "number:text-content, \" Accounting \")"},
      {FORMAT_DIFFERS, "a fraction of denominator 2 without an integer part shows an integer with one blank more "
                       "than LibreOffice (\"1    \" where it shows \"1   \"): not yet found"}}},
    {"sheetjs/sushi.ods", {{CHARSET, R_CHARSET}}},
    {"fixtures/cached.ods",
     {{UNCOMPUTED, R_CACHED}, {RESULT_DIFFERS, R_CACHED}, {VALUE_DIFFERS, R_CACHED}, {SHOWN_EMPTY, R_CACHED}}},
    {"fixtures/hand_texts.ods",
     {{TEXT_DIFFERS, "LibreOffice 7.4 drops the text of a nested span and the tab and line-break elements of a "
                     "cell"}}},
    {"fixtures/properties_gnumeric.ods",
     {{TEXT_DIFFERS, "LibreOffice 7.4 drops the line-break elements (text:line-break) Gnumeric writes in a "
                     "cell's paragraph"}}},
    {"fixtures/linked.ods", {{SHEETS, R_EXTERNAL}, {SHOWN_EMPTY, R_EXTERNAL}, {TEXT_DIFFERS, R_EXTERNAL}}},
    {"fixtures/numbers.ods", {{CHARSET, R_CHARSET}}},
    {"fixtures/paragraphs.ods", {{TEXT_DIFFERS, R_TEXT_LIMIT}}},
    {"fixtures/rowruns.ods",
     {{CELL_MISSING, "a repeated row that runs past the sheet's end: LibreOffice puts its text cells on as many "
                     "rows ending at the sheet's last row; the module drops the rows past the end"},
      {SHOWN_EMPTY, "a repeated row that runs past the sheet's end: LibreOffice shows its numbers only on the "
                    "rows within the sheet"}}},
    {"fixtures/sheetchars.ods", {{CHARSET, R_CHARSET}}},
};

/* Formulas whose results depend on the moment they are computed (RAND,
 * NOW, TODAY, in the host's codes and by their ODS names) are left out of
 * the comparison. */
bool Volatile(const char *formula)
{
    if (formula == nullptr)
        return false;
    std::string f(formula);
    std::transform(f.begin(), f.end(), f.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    for (const char *name : {"RAN(", "TDY(", "NOW(", "TODAY(", "RAND(", "RANDBETWEEN(", "INFO("})
        if (f.find(name) != std::string::npos)
            return true;
    return false;
}

/* TRUE when text is the standard format's form of a number ("-12.5",
 * "0.33"), that number in x and its decimals in decimals. */
bool PlainNumber(const std::string &text, double &x, int &decimals)
{
    if (text.empty() || text.size() > 40 || text.find_first_of("0123456789") == std::string::npos)
        return false;
    char *end = nullptr;
    x = std::strtod(text.c_str(), &end);
    if (end == nullptr || *end != '\0' || host::FormatNumber(x) != text)
        return false;
    /* the decimals the text shows: those of the mantissa, less the exponent */
    const size_t e = text.find('E');
    const std::string mantissa = text.substr(0, e);
    const size_t point = mantissa.find('.');
    decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    if (e != std::string::npos)
        decimals -= std::atoi(text.c_str() + e + 1);
    return true;
}

struct Difference {
    std::string where, kind, ours, theirs;
};

struct Comparison {
    size_t compared = 0, agreed = 0;
    std::vector<Difference> differences;
};

/* TRUE when the formula calls a function the host does not compute. */
bool CallsUncomputed(const char *formula)
{
    if (formula == nullptr)
        return false;
    const std::string f(formula);
    bool quoted = false;
    for (size_t i = 0; i < f.size(); i++) {
        if (f[i] == '"')
            quoted = !quoted;
        if (quoted || f[i] != '(' || i == 0)
            continue;
        size_t start = i;
        while (start > 0 && (std::isalnum(static_cast<unsigned char>(f[start - 1])) || f[start - 1] == '.' ||
                             f[start - 1] == '_'))
            start--;
        if (start < i && !host::IsComputedFunction(f.substr(start, i - start)))
            return true;
    }
    return false;
}

/* The kind of a differing cell, by what both show. */
const char *ShownKind(const Cell *c, const std::string &ours, const std::string &theirs)
{
    std::string held;
    if (!corpus::ToHostCharset(theirs, held))
        return CHARSET;
    if (theirs.empty())
        return SHOWN_EMPTY;
    if (c->c_Type == 1 || c->c_Type == 3)
        return TEXT_DIFFERS;
    const bool number = c->c_Type == 2 || c->c_Type == 4;
    /* LibreOffice shows an error where the host has a result, or the host
     * has a text or an error result */
    if (!number || theirs[0] == '#' || theirs.rfind("Err:", 0) == 0)
        return RESULT_DIFFERS;
    if (ours != host::FormatNumber(c->c_Value)) {
        std::string swapped = ours;
        for (char &ch : swapped)
            ch = ch == ',' ? '.' : ch == '.' ? ',' : ch;
        return swapped == theirs ? SEPARATORS : FORMAT_DIFFERS;
    }
    /* both in the exponent form of both the same look (a
     * format of it, or the standard one for large and small numbers), another value */
    if (ours.find('E') != std::string::npos && theirs.find('E') != std::string::npos) {
        char *end = nullptr;
        (void)std::strtod(theirs.c_str(), &end);
        if (end != nullptr && *end == '\0')
            return VALUE_DIFFERS;
    }
    /* the host shows the standard format: it has a format and does not use
     * it, or LibreOffice shows one the host did not take */
    if (c->c_Format != nullptr && c->c_Format[0] != '\0' && std::strcmp(c->c_Format, "General") != 0)
        return NUMBER_FORMAT;
    double x = 0;
    int decimals = 0;
    if (!PlainNumber(theirs, x, decimals))
        return NUMBER_FORMAT;
    /* LibreOffice's digits are the value rounded to fewer decimals; a
     * difference in the last of fifteen digits is another value (computed
     * otherwise) */
    const double apart = std::fabs(c->c_Value - x);
    const double half = 0.5 * std::pow(10.0, -decimals);
    return apart <= half * (1 + 1e-9) && apart > 1e-9 * std::max(1.0, std::fabs(x)) ? ROUNDED : VALUE_DIFFERS;
}

/* The kind of a differing cell: a formula of a function the host does not
 * compute counts apart, unless it shows its number without its format. */
const char *KindOf(const Cell *c, const std::string &ours, const std::string &theirs)
{
    const char *kind = ShownKind(c, ours, theirs);
    if (kind != NUMBER_FORMAT && kind != CHARSET && c->c_Type >= 4 && CallsUncomputed(c->c_Original))
        return UNCOMPUTED;
    return kind;
}

/* Compares the host's view of a document with LibreOffice's sheets. */
Comparison Compare(const host::Document &doc, const std::vector<lo::SheetCsv> &sheets)
{
    Comparison cmp;
    std::vector<Page *> pages = doc.pages();
    if (pages.size() != sheets.size())
        cmp.differences.push_back({"sheet count", SHEETS, std::to_string(pages.size()),
                                   std::to_string(sheets.size())});
    for (size_t s = 0; s < std::min(pages.size(), sheets.size()); s++) {
        const std::string sheet = sheets[s].name;
        const std::string ourName = host::HostToUtf8(pages[s]->pg_Node.ln_Name);
        if (ourName != sheet) {
            std::string held;
            cmp.differences.push_back({"sheet " + std::to_string(s + 1) + " name",
                                       corpus::ToHostCharset(sheet, held) ? SHEETS : CHARSET, ourName, sheet});
        }
        const auto grid = lo::ParseCsv(sheets[s].csv);
        auto theirs = [&](long col, long row) -> std::string {
            if (row < 1 || static_cast<size_t>(row) > grid.size())
                return "";
            const auto &r = grid[static_cast<size_t>(row - 1)];
            return col >= 1 && static_cast<size_t>(col) <= r.size() ? r[static_cast<size_t>(col - 1)] : "";
        };
        std::set<std::pair<long, long>> seen;
        for (MinNode *n = pages[s]->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
            const Cell *c = reinterpret_cast<const Cell *>(n);
            seen.insert({c->c_Row, c->c_Col});
            if (c->c_Type < 1 || c->c_Type > 6 || (c->c_Type >= 4 && Volatile(c->c_Original)))
                continue;
            const std::string ours = host::HostToUtf8(c->c_Text != nullptr ? c->c_Text : "");
            const std::string lo = theirs(c->c_Col, c->c_Row);
            cmp.compared++;
            if (ours == lo) {
                cmp.agreed++;
                continue;
            }
            cmp.differences.push_back({sheet + "!" + corpus::CellName(static_cast<unsigned long>(c->c_Col),
                                                                     static_cast<unsigned long>(c->c_Row)),
                                       KindOf(c, ours, lo), ours, lo});
        }
        for (size_t r = 0; r < grid.size(); r++)
            for (size_t col = 0; col < grid[r].size(); col++) {
                const long row = static_cast<long>(r + 1), cl = static_cast<long>(col + 1);
                if (grid[r][col].empty() || seen.count({row, cl}) != 0)
                    continue;
                cmp.compared++;
                cmp.differences.push_back({sheet + "!" + corpus::CellName(col + 1, r + 1), CELL_MISSING, "(none)",
                                           grid[r][col]});
            }
    }
    return cmp;
}

std::string KeptDir()
{
    return ts::SourcePath("tests/fixtures/kept");
}

/* The documents of the kinds people keep, as paths. */
std::vector<std::string> KeptFiles()
{
    std::vector<std::string> files;
    for (const auto &e : fs::directory_iterator(KeptDir()))
        if (e.path().extension() == ".ods")
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

class ShownAgreement : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!lo::Available())
            GTEST_SKIP() << "LibreOffice (soffice) is not installed";
        ts::BindModule(io_);
    }
    IOType io_{};
};

/* Cells agreeing and compared, for a group of files. */
struct Tally {
    size_t agreed = 0, compared = 0;
    void Add(const Comparison &c)
    {
        agreed += c.agreed;
        compared += c.compared;
    }
    std::string Text() const
    {
        char line[96];
        std::snprintf(line, sizeof line, "%zu of %zu cells agree (%.1f %%)", agreed, compared,
                      compared == 0 ? 100.0 : 100.0 * static_cast<double>(agreed) / static_cast<double>(compared));
        return line;
    }
};

/* Loads each file into the host, computes its formulas and compares what
 * it shows with LibreOffice's view, printing per file the agreement and
 * the kinds of difference.  The differences of a file for which judged
 * holds fail unless its entry in KNOWN allows their kind. */
void CompareFiles(IOType &io, const std::vector<std::string> &files, bool (*judged)(const std::string &name))
{
    const auto reference = lo::ToCsv(files, true);
    const ts::CellLimit limit(ts::CORPUS_CELL_LIMIT);
    Tally all, corpusFiles, fixtures, keptFiles;
    std::map<std::string, size_t> kindsOverall;
    for (const std::string &file : files) {
        const std::string name = corpus::ShortName(file);
        auto ref = reference.find(file);
        if (ref == reference.end()) {
            std::printf("[ shown    ] %-58s LibreOffice could not load it\n", name.c_str());
            continue;
        }
        host::Document doc;
        if (host::LoadFile(io, file, doc) != 0) {
            ADD_FAILURE() << name << ": LibreOffice reads it, the host does not";
            continue;
        }
        (void)host::TakeReports();
        host::ComputeFormulas(doc);
        Comparison cmp = Compare(doc, ref->second);
        all.Add(cmp);
        (name.rfind("kept/", 0) == 0 ? keptFiles : name.rfind("fixtures/", 0) == 0 ? fixtures : corpusFiles).Add(cmp);

        std::map<std::string, size_t> kinds;
        for (const Difference &d : cmp.differences)
            kinds[d.kind]++;
        std::string summary;
        for (const auto &[kind, n] : kinds) {
            summary += (summary.empty() ? "" : ", ") + std::to_string(n) + " " + kind;
            kindsOverall[kind] += n;
        }
        std::printf("[ shown    ] %-58s %zu/%zu agree%s%s\n", name.c_str(), cmp.agreed, cmp.compared,
                    summary.empty() ? "" : ": ", summary.c_str());
        if (!judged(name))
            continue;

        auto known = KNOWN.find(name);
        std::set<std::string> allowed;
        if (known != KNOWN.end())
            for (const Allowed &a : known->second)
                allowed.insert(a.kind);
        size_t shown = 0, failed = 0;
        for (const Difference &d : cmp.differences) {
            const bool ok = allowed.count(d.kind) != 0;
            if (shown < EXAMPLES && (!ok || shown < 2)) {
                std::printf("[ shown    ]     %s %s: host %s, LibreOffice %s%s\n", d.where.c_str(), d.kind.c_str(),
                            corpus::Quoted(d.ours).c_str(), corpus::Quoted(d.theirs).c_str(), ok ? " (allowed)" : "");
                shown++;
            }
            if (!ok && failed++ < EXAMPLES)
                ADD_FAILURE() << name << " " << d.where << " (" << d.kind << "): host " << corpus::Quoted(d.ours)
                              << ", LibreOffice " << corpus::Quoted(d.theirs);
        }
        if (failed > EXAMPLES)
            ADD_FAILURE() << name << ": " << failed - EXAMPLES << " more differences not allowed";
    }
    std::printf("[ shown    ] kinds of difference:\n");
    for (const auto &[kind, n] : kindsOverall)
        std::printf("[ shown    ]     %zu %s\n", n, kind.c_str());
    if (corpusFiles.compared > 0)
        std::printf("[ shown    ] corpus: %s\n", corpusFiles.Text().c_str());
    if (fixtures.compared > 0)
        std::printf("[ shown    ] import fixtures: %s\n", fixtures.Text().c_str());
    if (keptFiles.compared > 0)
        std::printf("[ shown    ] documents people keep: %s\n", keptFiles.Text().c_str());
    std::printf("[ shown    ] overall: %s\n", all.Text().c_str());
}

TEST(ShownAgreementTable, KnownDifferencesNeverHideALostFormat)
{
    for (const auto &[file, kinds] : KNOWN)
        for (const Allowed &a : kinds)
            EXPECT_STRNE(a.kind, NUMBER_FORMAT) << file << " may not be allowed it";
}

/* The documents of the kinds people keep: every cell as LibreOffice shows
 * it (none of them is in KNOWN). */
TEST_F(ShownAgreement, DocumentsPeopleKeepShowWhatLibreOfficeShows)
{
    const std::vector<std::string> kept = KeptFiles();
    ASSERT_GE(kept.size(), 12u) << "the documents of tests/fixtures/kept are missing";
    CompareFiles(io_, kept, [](const std::string &) { return true; });
}

/* The corpus and the import fixtures, with the documents people keep in
 * the overall numbers (judged by the test above). */
TEST_F(ShownAgreement, CorpusAndFixturesShowWhatLibreOfficeShows)
{
    std::vector<std::string> files;
    for (const std::string &f : corpus::AllFiles())
        if (corpus::NotForLibreOffice().count(corpus::ShortName(f)) == 0 && !ts::TooHeavyForSanitizer(f) &&
            !ts::TooHeavyForAddressSpace(f))
            files.push_back(f);
    ASSERT_GE(files.size(), 100u) << "the corpus is missing";
    const std::vector<std::string> kept = KeptFiles();
    files.insert(files.end(), kept.begin(), kept.end());
    CompareFiles(io_, files, [](const std::string &name) { return name.rfind("kept/", 0) != 0; });
}

/* ---- on paper ---- */

/* The words of each page of a PDF, as pdftotext lays them out. */
std::vector<std::vector<std::string>> PageWords(const std::string &pdf)
{
    const ts::ShellRun r = ts::Shell("pdftotext -layout -enc UTF-8 " + ts::ShellQuote(pdf) + " - 2>/dev/null");
    std::vector<std::vector<std::string>> pages(1);
    std::string word;
    for (char ch : r.output + "\n") {
        if (ch == '\f' || ch == ' ' || ch == '\n' || ch == '\t') {
            if (!word.empty())
                pages.back().push_back(word);
            word.clear();
            if (ch == '\f')
                pages.emplace_back();
        } else {
            word += ch;
        }
    }
    while (!pages.empty() && pages.back().empty())
        pages.pop_back();
    return pages;
}

/* The documents printed; a saved one whose pages are laid out otherwise
 * (its words cut by narrower columns or on another page) has the reason
 * in reflowed, and its differing words are shown, not failed. */
struct Printed {
    const char *name;
    const char *reflowed;
    /* a known difference of one page: the words lost and added, exactly,
     * and the fault that makes it */
    struct Words {
        size_t page;
        const char *lost;
        const char *added;
        const char *reason;
    };
    std::vector<Words> words = {};
};

const std::vector<Printed> PRINTED = {
    {"lo_invoice_de", nullptr},
    {"lo_loan_us", nullptr},
    {"lo_timesheet_gb",
     nullptr,
     {{2, "42.4833333333333", "42.4833333333334",
       "the save recomputes the unformatted product =[.F8]*24 in full precision from the summed times (the sum "
       "saved as PT42H29M00.00000000003S, the product as 42.48333333333334) where the original caches "
       "LibreOffice's 15 figures 42.4833333333333; LibreOffice prints the saved file's value as 42.4833333333334"}}},
    {"lo_prices", nullptr},
    {"lo_measures", nullptr},
    {"lo_plan_fr", nullptr},
    {"gnm_budget_gb",
     nullptr,
     {{1, "", "FALSE FALSE FALSE",
       "LibreOffice's PDF of the Gnumeric original leaves the boolean results of the row \"Over budget?\" blank "
       "(its CSV of the same file shows FALSE); the saved file prints them"},
      {2, "", "FALSE",
       "LibreOffice's PDF of the Gnumeric original leaves the boolean result of E10 blank (its CSV shows "
       "FALSE); the saved file prints it"}}},
    {"gnm_timesheet_us", nullptr},
    {"odf_plan_de", nullptr},
    {"odf_log_ja", nullptr},
};

/* The words of a that b lacks and those of b that a lacks, in order (by a
 * longest common subsequence). */
void WordDifference(const std::vector<std::string> &a, const std::vector<std::string> &b,
                    std::vector<std::string> &lost, std::vector<std::string> &added)
{
    std::vector<std::vector<unsigned>> l(a.size() + 1, std::vector<unsigned>(b.size() + 1, 0));
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            l[i][j] = a[i] == b[j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] == b[j]) {
            i++;
            j++;
        } else if (l[i + 1][j] >= l[i][j + 1]) {
            lost.push_back(a[i++]);
        } else {
            added.push_back(b[j++]);
        }
    }
    lost.insert(lost.end(), a.begin() + static_cast<long>(i), a.end());
    added.insert(added.end(), b.begin() + static_cast<long>(j), b.end());
}

std::string Joined(const std::vector<std::string> &words)
{
    std::string s;
    for (size_t i = 0; i < words.size() && i < 12; i++)
        s += (i > 0 ? " " : "") + words[i];
    return words.size() > 12 ? s + " ... (" + std::to_string(words.size()) + " words)" : s;
}

TEST_F(ShownAgreement, SavedDocumentsPrintTheWordsOfTheOriginal)
{
    if (ts::Shell("command -v pdftotext >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const std::string dir = ts::FreshDir("shown-pdf");
    std::vector<std::string> inputs;
    std::map<std::string, std::string> savedOf;
    for (const Printed &p : PRINTED) {
        const std::string original = KeptDir() + "/" + p.name + ".ods";
        const std::string saved = dir + "/" + p.name + "-saved.ods";
        const ts::ShellRun r = ts::Shell(std::string("'") + ODS_BIN_DIR + "/odshost' convert " +
                                         ts::ShellQuote(original) + " " + ts::ShellQuote(saved) + " 2>&1");
        ASSERT_EQ(r.status, 0) << p.name << ": " << r.output;
        inputs.push_back(original);
        inputs.push_back(saved);
        savedOf[original] = saved;
    }
    const auto pdfs = lo::ToPdf(inputs, dir + "/pdf");
    for (const Printed &p : PRINTED) {
        SCOPED_TRACE(p.name);
        const std::string original = KeptDir() + "/" + p.name + ".ods";
        ASSERT_EQ(pdfs.count(original), 1u) << "LibreOffice rendered no PDF of the original";
        ASSERT_EQ(pdfs.count(savedOf[original]), 1u) << "LibreOffice rendered no PDF of the saved file";
        const auto before = PageWords(pdfs.at(original));
        const auto after = PageWords(pdfs.at(savedOf[original]));
        ASSERT_FALSE(before.empty()) << "the original's PDF holds no text";
        EXPECT_EQ(after.size(), before.size()) << "pages";
        size_t words = 0, same = 0;
        for (size_t page = 0; page < std::min(before.size(), after.size()); page++) {
            std::vector<std::string> lost, added;
            WordDifference(before[page], after[page], lost, added);
            words += before[page].size();
            same += before[page].size() - lost.size();
            if (lost.empty() && added.empty())
                continue;
            const Printed::Words *known = nullptr;
            for (const Printed::Words &w : p.words)
                if (w.page == page + 1 && Joined(lost) == w.lost && Joined(added) == w.added)
                    known = &w;
            if (known != nullptr)
                std::printf("[ printed  ] %s page %zu (allowed: %s): lost %s; added %s\n", p.name, page + 1,
                            known->reason, Joined(lost).c_str(), Joined(added).c_str());
            else if (p.reflowed != nullptr)
                std::printf("[ printed  ] %s page %zu (allowed: %s): lost %s; added %s\n", p.name, page + 1, p.reflowed,
                            Joined(lost).c_str(), Joined(added).c_str());
            else
                ADD_FAILURE() << "page " << page + 1 << ": the original's words " << Joined(lost)
                              << " are not on the saved file's page, which shows " << Joined(added) << " instead";
        }
        std::printf("[ printed  ] %-20s %zu of %zu words of %zu page(s) as in the original\n", p.name, same, words,
                    before.size());
    }
}

} // namespace
