/* interop_import_test.cpp -- the import against files nobody on this
 * project wrote and against LibreOffice's own reading of them.
 *
 * Every file of the public corpus (../shared/corpus) and every fixture must
 * load, or fail cleanly with 20, through odshost without a crash, a
 * sanitizer report or a hang.  Then the module's view is compared with what
 * LibreOffice shows (CSV of every sheet, cells as shown): each text and
 * number cell the module makes must show the same text, and each cell
 * LibreOffice shows must be there.  Differences that come from what the
 * host does not keep are listed per file below, with the reason.
 */
#include "import_test_support.h"
#include "libreoffice.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;

/* A hung load is killed after this long (a limit, not a measurement). */
constexpr int LOAD_LIMIT_SECONDS = 180;

// The path leads out of this source tree, so the corpus can be absent while the fixtures are
// present.
std::string CorpusDir()
{
    return ts::SourcePath("../shared/corpus");
}

/* Corpus files and fixtures, as paths. */
std::vector<std::string> AllFiles()
{
    // A folder that does not exist is passed over without an error, so a missing corpus shows up
    // as a short list. The test that loads the files checks the length for this reason. Subfolders
    // are not searched.
    std::vector<std::string> files;
    for (const std::string &dir : {CorpusDir() + "/calamine", CorpusDir() + "/libreoffice",
                                  CorpusDir() + "/sheetjs", ts::SourcePath("tests/fixtures")})
        if (fs::is_directory(dir))
            for (const auto &e : fs::directory_iterator(dir))
                if (e.path().extension() == ".ods")
                    files.push_back(e.path().string());
    // A directory iterator gives entries in no particular order; sorting keeps the order of runs
    // and of the printed report the same from one machine to the next.
    std::sort(files.begin(), files.end());
    return files;
}

/* The short name of a file in the tables below: "folder/file.ods". */
std::string ShortName(const std::string &path)
{
    // Keeps the last folder and the file name: "/src/tests/fixtures/linked.ods" becomes
    // "fixtures/linked.ods". The keys of KNOWN and NOT_FOR_LIBREOFFICE must have exactly this
    // form, or their entries match nothing.
    fs::path p(path);
    return p.parent_path().filename().string() + "/" + p.filename().string();
}

/* Files whose view differs from LibreOffice's for reasons the host's model
 * explains; their differences are shown, not failed. */
constexpr const char *CHARSET =
    "characters outside the host's 8-bit character set (Windows-1252 here) cannot be held";
constexpr const char *ARRAY =
    "the cells of an array formula's result after the first are held as the file's cached values, "
    "which LibreOffice computes anew on a load; the host keeps no matrix range";
constexpr const char *EXTERNAL =
    "a table that caches an external document (table:table-source) becomes a page";

// An entry exempts the whole file from the cell comparison, not just the difference its text
// describes: the mismatches are counted in the printed line but none fails the test. The file must
// still load. The text is used for printing alone.
const std::map<std::string, std::string> KNOWN = {
    {"calamine/issues.ods", CHARSET},
    {"calamine/picture.ods", CHARSET},
    {"calamine/richtext_issue.ods", CHARSET},
    {"libreoffice/dde__client-range-with-gap.ods",
     "the empty cells of a matrix result are stored as the value 0 with an empty paragraph; "
     "the host holds the value 0"},
    {"libreoffice/error-codes.ods", "a text of 65,534 characters (255 lines) is cut to the host's 32,767"},
    {"libreoffice/external-ref__access-data-_-in-name.ods", EXTERNAL},
    {"libreoffice/external-ref__access-enc-data.ods", EXTERNAL},
    {"libreoffice/external-ref__access-whole-sheet-perf.ods", EXTERNAL},
    {"libreoffice/external-ref__builtin-function.ods", EXTERNAL},
    {"libreoffice/external-ref__circular-link1.ods", EXTERNAL},
    {"libreoffice/external-ref__circular-link2.ods", EXTERNAL},
    {"libreoffice/external-ref__complex-range.ods", EXTERNAL},
    {"libreoffice/external-ref__complex-ref.ods", EXTERNAL},
    {"libreoffice/external-ref__extref-empty-cell.ods", EXTERNAL},
    {"libreoffice/external-ref__extref-in-named-range.ods", EXTERNAL},
    {"libreoffice/external-ref__extref-simple.ods", EXTERNAL},
    {"libreoffice/external-ref__function-db.ods",
     "external tables become pages; a formula stored as an error literal (of:Err:502) stays text; "
     "rounded numbers show their value"},
    {"libreoffice/external-ref__multi-table-ref.ods", EXTERNAL},
    {"libreoffice/external-ref__update-link.ods", EXTERNAL},
    {"libreoffice/function__linest.ods", CHARSET},
    {"libreoffice/function__logest.ods", ARRAY},
    {"libreoffice/function__matrix__numerical-stability.ods", ARRAY},
    {"libreoffice/function__trend-growth.ods", ARRAY},
    {"libreoffice/misspelled-vertical-text.ods", CHARSET},
    {"libreoffice/perf__large-data-formula-chart.ods", CHARSET},
    {"libreoffice/perf__row-height-calc-on-import.ods", CHARSET},
    {"libreoffice/print-layout__default-and-custom-print-ranges.ods", CHARSET},
    {"libreoffice/rich-text-cell-content.ods", CHARSET},
    {"sheetjs/defined_names_unicode.ods", CHARSET},
    {"sheetjs/formula_stress_test.ods",
     "U+F8FF (Text C21) lies outside the host's 8-bit character set (Windows-1252 here); numbers of the "
     "standard format whose 16th and 17th digits lie near a half (0.19999999999999929, 0.97142857142857131) "
     "LibreOffice rounds otherwise than the module (0.2, 0.971428571428572): not yet found"},
    {"sheetjs/merge_cells.ods", CHARSET},
    {"sheetjs/number_format.ods",
     "the rupee sign (row 21) lies outside the host's 8-bit character set (Windows-1252 here); not yet shown: "
     "the blanks a text section sets around the text (\" Accounting \"); a fraction of denominator 2 without "
     "an integer part shows an integer with one blank more than LibreOffice"},
    {"sheetjs/sushi.ods", CHARSET},
    {"fixtures/linked.ods", EXTERNAL},
    {"fixtures/rowruns.ods",
     "a repeated row that runs past the sheet's end: LibreOffice puts its text cells on as many rows "
     "ending at the sheet's last row (its numbers only on the rows within the sheet); the module drops "
     "the rows past the end"},
    {"fixtures/sheetchars.ods", CHARSET},
    {"fixtures/numbers.ods", CHARSET},
    {"fixtures/paragraphs.ods", "a text of 40,000 characters is cut to the host's 32,767"},
    {"fixtures/hand_texts.ods",
     "LibreOffice 7.4 drops the text of a nested span and the tab and line-break elements of a cell"},
    {"fixtures/properties_gnumeric.ods",
     "Gnumeric writes a cell's lines as line-break elements in one paragraph, which LibreOffice 7.4 drops"},
};

/* Files not given to LibreOffice: it expands the repeat counts of this one
 * into many gigabytes of memory before it gives up. */
const std::set<std::string> NOT_FOR_LIBREOFFICE = {"calamine/issue_594_dos.ods"};

// One difference; where is "sheet!B3" for a cell, or a phrase such as "sheet count" for a
// difference of the whole document.
struct Mismatch {
    std::string where, ours, theirs;
};

// Differences in the sheet count or a sheet's name go into mismatches without adding to compared,
// so mismatches can hold more than compared minus agreed.
struct Comparison {
    size_t compared = 0, agreed = 0;
    std::vector<Mismatch> mismatches;
};

// Builds the column letters from the last to the first. There is no zero digit, hence the c - 1 in
// both places: column 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1 gives "A", so "AB"; column 26
// gives "Z" and stops.
std::string CellName(long col, long row)
{
    std::string name;
    for (long c = col; c > 0; c = (c - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
    return name + std::to_string(row);
}

/* Compares the module's view of a document with LibreOffice's sheets. */
Comparison Compare(const host::Document &doc, const std::vector<lo::SheetCsv> &sheets)
{
    // Two passes per sheet: the first walks the module's cells and looks each up in LibreOffice's
    // grid, the second walks the grid for cells the first did not meet. Either pass alone would
    // miss the cells that exist on the other side only.
    Comparison cmp;
    std::vector<Page *> pages = doc.pages();
    // A different count is recorded, and the comparison goes on with the sheets both sides have.
    // They are paired by position, not by name, so a sheet missing in the middle makes the ones
    // after it differ too.
    if (pages.size() != sheets.size())
        cmp.mismatches.push_back({"sheet count", std::to_string(pages.size()),
                                  std::to_string(sheets.size())});
    for (size_t s = 0; s < std::min(pages.size(), sheets.size()); s++) {
        const std::string sheet = sheets[s].name;
        std::string ourName = host::HostToUtf8(pages[s]->pg_Node.ln_Name);
        if (ourName != sheet)
            cmp.mismatches.push_back({"sheet " + std::to_string(s + 1) + " name", ourName, sheet});
        auto grid = lo::ParseCsv(sheets[s].csv);
        // Takes 1-based positions, as cells carry them, while the grid counts from 0. A position
        // outside the grid, or past the end of a shorter row, reads as empty text, so a cell of
        // the module with empty text agrees with one the CSV leaves out.
        auto theirs = [&](long col, long row) -> std::string {
            if (row < 1 || static_cast<size_t>(row) > grid.size())
                return "";
            const auto &r = grid[static_cast<size_t>(row - 1)];
            return col >= 1 && static_cast<size_t>(col) <= r.size() ? r[static_cast<size_t>(col - 1)] : "";
        };
        std::set<std::pair<long, long>> seen;
        // The list ends at a node without a successor, which is the list header's own tail and not
        // a cell. For an empty list the head already points there, so the body does not run.
        for (MinNode *n = pages[s]->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
            // The cast needs the list node to be the first thing in Cell.
            const Cell *c = reinterpret_cast<const Cell *>(n);
            // Noted before the type check below, so that formula cells count as present. Otherwise
            // the second pass would report each formula with a visible result as missing.
            seen.insert({c->c_Row, c->c_Col});
            if (c->c_Type < 1 || c->c_Type > 3)
                continue;   /* formulas: the host computes its own result */
            // A cell without text compares as empty text. The host's 8-bit text is turned into
            // UTF-8 first, to compare with LibreOffice's.
            std::string ours = host::HostToUtf8(c->c_Text != nullptr ? c->c_Text : "");
            std::string lo = theirs(c->c_Col, c->c_Row);
            cmp.compared++;
            if (ours == lo)
                cmp.agreed++;
            else
                cmp.mismatches.push_back({sheet + "!" + CellName(c->c_Col, c->c_Row), ours, lo});
        }
        /* cells LibreOffice shows that the module has not made at all */
        for (size_t r = 0; r < grid.size(); r++)
            for (size_t col = 0; col < grid[r].size(); col++) {
                long row = static_cast<long>(r + 1), cl = static_cast<long>(col + 1);
                // An empty CSV field says nothing about a cell: it may just fill the gap before a
                // later column.
                if (grid[r][col].empty() || seen.count({row, cl}) != 0)
                    continue;
                // Counted as compared but not as agreed, so missing cells lower the printed ratio.
                cmp.compared++;
                cmp.mismatches.push_back({sheet + "!" + CellName(cl, row), "(none)", grid[r][col]});
            }
    }
    return cmp;
}

using RunResult = ts::ShellRun;

// Loads in a process of its own, so a crash or a hang ends that process and not the test run, and
// its exit status can be checked.
RunResult RunLoad(const std::string &file)
{
    // The order of the redirections matters: standard error goes to the captured output first, and
    // then standard output is dropped. The other way round both would be lost, and with them the
    // sanitizer reports the test searches for. When the limit strikes, timeout exits with 124.
    return ts::Shell("timeout " + std::to_string(LOAD_LIMIT_SECONDS) + " '" + ODS_BIN_DIR +
                     "/odshost' load '" + file + "' --format none 2>&1 >/dev/null");
}

TEST(ImportInterop, EveryFileLoadsOrFailsCleanly)
{
    const std::vector<std::string> files = AllFiles();
    // Without a lower bound an absent corpus would let the loops below pass on the few files left.
    ASSERT_GE(files.size(), 100u) << "the corpus is missing";
    std::vector<std::future<RunResult>> runs;
    const size_t parallel = 6;
    std::vector<RunResult> results(files.size());
    // Runs in batches of six, each finished before the next starts, which bounds the number of
    // loads at one time. With 100 files the last batch starts at 96 and holds four.
    for (size_t start = 0; start < files.size(); start += parallel) {
        runs.clear();
        for (size_t i = start; i < std::min(files.size(), start + parallel); i++)
            runs.push_back(std::async(std::launch::async, RunLoad, files[i]));
        // get() waits for its run. Results are stored by file index, whatever order the runs end
        // in: in the batch starting at 12, runs[2] belongs to files[14].
        for (size_t i = 0; i < runs.size(); i++)
            results[start + i] = runs[i].get();
    }
    for (size_t i = 0; i < files.size(); i++) {
        const RunResult &r = results[i];
        EXPECT_TRUE(r.status == 0 || r.status == 20)
            << ShortName(files[i]) << ": exit " << r.status << (r.status == 124 ? " (hung)" : "")
            << "\n" << r.output;
        // The report's text is searched as well as the status, since the undefined-behaviour
        // sanitizer by default prints "runtime error" and lets the program go on, perhaps to a
        // status of 0.
        EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << ShortName(files[i]) << r.output;
        EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << ShortName(files[i]) << r.output;
    }
}

TEST(ImportInterop, TextAndNumbersAgreeWithLibreOffice)
{
    if (!lo::Available())
        GTEST_SKIP() << "soffice is not installed: no comparison with LibreOffice";
    std::vector<std::string> files;
    // Files left out here are still loaded by the test above.
    for (const std::string &f : AllFiles())
        if (NOT_FOR_LIBREOFFICE.count(ShortName(f)) == 0 && !ts::TooHeavyForSanitizer(f))
            files.push_back(f);
    // The files are converted in one call and the result is looked up by the same path string; a
    // file without an entry is one LibreOffice could not load.
    auto reference = lo::ToCsv(files, true);
    size_t compared = 0, agreed = 0, knownFiles = 0;
    for (const std::string &file : files) {
        const std::string name = ShortName(file);
        auto ref = reference.find(file);
        if (ref == reference.end()) {
            /* LibreOffice cannot read it: nothing to compare against */
            std::printf("[ interop  ] %-60s LibreOffice could not load it\n", name.c_str());
            continue;
        }
        host::Document doc;
        // LibreOffice has read the file by this point, so a refusal by the module counts as a
        // failure, though the test above accepts status 20.
        if (imp::Load(file, doc) != 0) {
            ADD_FAILURE() << name << ": LibreOffice reads it, the module does not";
            continue;
        }
        Comparison cmp = Compare(doc, ref->second);
        // The totals include files with known differences, so the last line can show fewer
        // agreeing than compared cells although the test passes.
        compared += cmp.compared;
        agreed += cmp.agreed;
        auto known = KNOWN.find(name);
        std::printf("[ interop  ] %-60s %zu/%zu cells agree%s%s\n", name.c_str(), cmp.agreed,
                    cmp.compared, known != KNOWN.end() ? "; known: " : "",
                    known != KNOWN.end() ? known->second.c_str() : "");
        if (known != KNOWN.end()) {
            knownFiles++;
            continue;
        }
        // At most five differences per file are written out, to keep the log readable; with 12 the
        // line after the loop reports "7 more differences".
        for (size_t i = 0; i < cmp.mismatches.size() && i < 5; i++)
            ADD_FAILURE() << name << " " << cmp.mismatches[i].where << ": module \""
                          << cmp.mismatches[i].ours << "\", LibreOffice \"" << cmp.mismatches[i].theirs
                          << "\"";
        if (cmp.mismatches.size() > 5)
            ADD_FAILURE() << name << ": " << cmp.mismatches.size() - 5 << " more differences";
    }
    std::printf("[ interop  ] %zu of %zu compared cells agree; %zu files with known differences\n",
                agreed, compared, knownFiles);
}

} // namespace
