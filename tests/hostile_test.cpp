/* hostile_test.cpp -- replays the hostile corpus written by
 * tests/hostile/make_hostile.py through odshost: every file must load
 * (one that holds more cells than the host takes with one warning line) or
 * fail with exit 20 and a one-line message, within a time and memory bound,
 * without sanitizer reports, and without leaving anything in T:. */
#include "import_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

/* Files whose outcome is fixed: broken archives fail, valid documents under
 * odd names load. The rest may load or fail, but cleanly. */
const std::map<std::string, int> EXPECTED_EXIT = {
    {"not-a-zip.ods", 20},
    {"empty-file.ods", 20},
    {"truncated.ods", 20},
    {"truncated-directory.ods", 20},
    {"no-content.ods", 20},
    {"zip-bomb.ods", 20},
    {"valid-small.ods", 0},
    {"repeat-rows-and-cells-bomb.ods", 0},
    {"no-mimetype.ods", 0},
    {"valid name with blanks.ods", 0},
    {"valid 'single' \"double\" quotes.ods", 0},
    {"valid $HOME $(echo x) `id`.ods", 0},
    {"valid;semi;colon.ods", 0},
    {"valid-\xc3\x84rger-\xc3\x96l-\xc3\x9c" "bung-\xc3\x9f-\xc3\xa9-\xc3\xb1-\xce\xa9-\xe6\x97\xa5\xe6\x9c\xac.ods", 0},
};

/* Files that load with one warning line: more cells than the host holds
 * (17 billion; the host's bound ends the load). */
const std::set<std::string> EXPECTED_WARNING = {"repeat-rows-and-cells-bomb.ods"};
/* Files whose load succeeds with a warning: a text or formula longer than
 * the host keeps is cut, and the cut is told on standard error. */
const std::set<std::string> CUT_WARNING = {"paragraph-100k.ods", "formula-100k.ods"};
/* Files whose load succeeds with a warning: bytes that are no UTF-8 become
 * "?", and that is told on standard error. */
const std::set<std::string> CHARSET_WARNING = {"invalid-utf8.ods"};

/* Files the script writes that are left out of the replay (none today). */
const std::set<std::string> NOT_REPLAYED = {};

/* An absolute entry of absolute-entries.ods; it must never be written. */
const char *ABSOLUTE_ENTRY = "/tmp/ods-hostile-absolute-entry.txt";

using RunResult = ts::ShellRun;
using ts::ShellQuote;

RunResult RunLoad(const std::string &file, const std::string &tmpRoot)
{
    std::string cmd = "(";
#if !defined(__SANITIZE_ADDRESS__)
    /* about 4 GB of address space; AddressSanitizer reserves terabytes of
     * shadow memory and cannot start under any such bound */
    cmd += "ulimit -v 4000000 && ";
    const std::string options = "";
#else
    /* and takes half a minute for the host's 20 million cells: a smaller
     * limit, which the files that load whole stay below */
    const std::string options = " --max-cells 2000000";
#endif
    cmd += "ODS_TMPDIR=" + ShellQuote(tmpRoot) + " exec timeout 30 " +
           ShellQuote(std::string(ODS_BIN_DIR) + "/odshost") + " load " + ShellQuote(file) +
           " --format none" + options + ") 2>&1 >/dev/null";
    return ts::Shell(cmd);
}

size_t Lines(const std::string &s)
{
    size_t n = std::count(s.begin(), s.end(), '\n');
    return n + (!s.empty() && s.back() != '\n' ? 1 : 0);
}

TEST(Hostile, EveryHostileFileLoadsOrFailsCleanly)
{
    const std::string corpus = ts::TempPath("hostile-corpus");
    const std::string tmpRoot = ts::TempPath("hostile-tmp");
    fs::remove_all(corpus);
    fs::remove_all(tmpRoot);
    fs::create_directories(tmpRoot);
    fs::remove(ABSOLUTE_ENTRY);

    RunResult made = ts::Shell("python3 " + ShellQuote(ts::SourcePath("tests/hostile/make_hostile.py")) + " " +
                         ShellQuote(corpus) + " 2>&1");
    ASSERT_EQ(made.status, 0) << "make_hostile.py did not run (is python3 installed?)\n" << made.output;

    std::vector<std::string> files;
    for (const auto &e : fs::directory_iterator(corpus))
        if (NOT_REPLAYED.count(e.path().filename().string()) == 0)
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 40u) << "the script wrote too few files";
    for (const auto &[name, code] : EXPECTED_EXIT)
        EXPECT_TRUE(fs::exists(corpus + "/" + name)) << "the script did not write " << name;
    for (const std::string &name : EXPECTED_WARNING)
        EXPECT_TRUE(fs::exists(corpus + "/" + name)) << "the script did not write " << name;

    const size_t parallel = 6;
    std::vector<RunResult> results(files.size());
    std::vector<std::future<RunResult>> runs;
    for (size_t start = 0; start < files.size(); start += parallel) {
        runs.clear();
        for (size_t i = start; i < std::min(files.size(), start + parallel); i++)
            runs.push_back(std::async(std::launch::async, RunLoad, files[i], tmpRoot));
        for (size_t i = 0; i < runs.size(); i++)
            results[start + i] = runs[i].get();
    }

    for (size_t i = 0; i < files.size(); i++) {
        const std::string name = fs::path(files[i]).filename().string();
        const RunResult &r = results[i];
        SCOPED_TRACE(name);
        EXPECT_TRUE(r.status == 0 || r.status == 20)
            << "exit " << r.status << (r.status == 124 ? " (hung)" : "") << "\n" << r.output;
        auto fixed = EXPECTED_EXIT.find(name);
        if (fixed != EXPECTED_EXIT.end()) {
            EXPECT_EQ(r.status, fixed->second) << r.output;
        }
        if (r.status == 20) {
            EXPECT_EQ(Lines(r.output), 1u) << "standard error:\n" << r.output;
        }
        if (r.status == 0 && EXPECTED_WARNING.count(name) != 0) {
            EXPECT_EQ(r.output.rfind("odshost: warning: " + files[i] + ": ", 0), 0u) << r.output;
            EXPECT_NE(r.output.find(" cells were not loaded: the document holds no more cells\n"),
                      std::string::npos) << r.output;
            EXPECT_EQ(Lines(r.output), 1u) << r.output;
        } else if (r.status == 0 && CUT_WARNING.count(name) != 0) {
            EXPECT_EQ(r.output, "odshost: warning: " + files[i] + ": 1 cell texts or formulas were cut to 32767 "
                                "characters\n");
        } else if (r.status == 0 && name == "data-styles-hostile.ods") {
            /* the data styles beyond the bounds (a million maps, a million
             * texts, a hundred thousand weekdays): reported, not kept */
            EXPECT_EQ(r.output, "odshost: warning: " + files[i] + ": 3 number formats could not be read: their "
                                "cells show their values in the standard format\n");
        } else if (r.status == 0 && CHARSET_WARNING.count(name) != 0) {
            EXPECT_EQ(r.output, "odshost: warning: " + files[i] + ": 1 texts held characters outside the host's "
                                "character set, shown as ?\n");
        } else if (r.status == 0) {
            EXPECT_EQ(r.output, "") << "standard error of a successful load";
        }
        EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
    }

    std::vector<std::string> left;
    for (const auto &e : fs::recursive_directory_iterator(tmpRoot))
        left.push_back(e.path().string());
    EXPECT_TRUE(left.empty()) << "left in T: " << left.size() << " entries, first " << (left.empty() ? "" : left.front());
    EXPECT_FALSE(fs::exists(ABSOLUTE_ENTRY)) << "an absolute archive entry was written";
    EXPECT_FALSE(fs::exists(fs::path(corpus).parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(fs::path(tmpRoot).parent_path() / "escaped.txt"));

    fs::remove_all(corpus);
    fs::remove_all(tmpRoot);
}

/* A row of 16,384 string cells repeated over the sheet's 1,048,576 rows,
 * 17 billion cells, made in the temporary directory.  The load ends in
 * seconds at the host's bound, under 3 GB of address space: its cell limit,
 * or its memory before that (20 million host cells take more than 3 GB),
 * with exit 0 and one warning line that counts the cells not loaded.  The
 * sanitizer build runs without the memory bound and with a smaller cell
 * limit. */
TEST(Hostile, SeventeenBillionCellsEndAtTheHostsBound)
{
    const std::string tmpRoot = ts::TempPath("hostile-bound-tmp");
    fs::remove_all(tmpRoot);
    fs::create_directories(tmpRoot);
    const std::string file = imp::MakeOds(
        "hostile-17-billion.ods",
        "<table:table table:name=\"H\"><table:table-row table:number-rows-repeated=\"1048576\">"
        "<table:table-cell table:number-columns-repeated=\"16384\" office:value-type=\"string\">"
        "<text:p>x</text:p></table:table-cell></table:table-row></table:table>");
    const uint64_t cells = uint64_t{16384} * 1048576;
#if defined(__SANITIZE_ADDRESS__)
    const uint64_t limit = 1000000;
    const std::string bound = "", options = " --max-cells 1000000";
#else
    const uint64_t limit = host::settings().maxCells;
    const std::string bound = "ulimit -v 3000000 && ", options = "";
#endif
    const auto started = std::chrono::steady_clock::now();
    const RunResult r = ts::Shell("(" + bound + "ODS_TMPDIR=" + ShellQuote(tmpRoot) + " exec timeout 60 "
                                  + ShellQuote(std::string(ODS_BIN_DIR) + "/odshost") + " load "
                                  + ShellQuote(file) + " --format none" + options + ") 2>&1 >/dev/null");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(r.status, 0) << (r.status == 124 ? "(hung) " : "") << r.output;
    ASSERT_EQ(Lines(r.output), 1u) << r.output;
    const std::string head = "odshost: warning: " + file + ": ";
    const std::string tail = " cells were not loaded: the document holds no more cells\n";
    ASSERT_EQ(r.output.rfind(head, 0), 0u) << r.output;
    ASSERT_GT(r.output.size(), head.size() + tail.size());
    ASSERT_EQ(r.output.substr(r.output.size() - tail.size()), tail) << r.output;
    const uint64_t lost = std::stoull(r.output.substr(head.size(), r.output.size() - head.size() - tail.size()));
    EXPECT_LE(lost, cells - limit / 2) << "the host held many cells before its bound";
    EXPECT_GE(lost, cells - limit) << "no more cells than the host's limit";
    std::printf("[ hostile  ] 17 billion cells: %llu made, %.1f s\n",
                static_cast<unsigned long long>(cells - lost), seconds);
    std::vector<std::string> left;
    for (const auto &e : fs::recursive_directory_iterator(tmpRoot))
        left.push_back(e.path().string());
    EXPECT_TRUE(left.empty()) << "left in T: " << (left.empty() ? "" : left.front());
    fs::remove_all(tmpRoot);
}

} // namespace
