/* export_roundtrip_test.cpp -- load -> save -> load keeps every document of
 * the import fixtures and of the public corpus as the host holds it: the
 * module's own export read back by its own import (a sheet name no reader
 * may hold comes back as the valid name the save gave it, in every
 * reference too). */
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "convert/ods_tools.h"
#include "drivers/ods.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

/* ---- round trips ------------------------------------------------------------ */

std::string Dump(const host::Document &doc)
{
    std::ostringstream s;
    host::PrintDocument(doc, "json", 1, s);
    return s.str();
}

/* TRUE when the host formula names a function that has no ODS name, also
 * as the end of a longer name ("NPER(" ends in the code "PER("): the export
 * writes it as "???(", so the formula cannot come back. */
bool UsesUnnamedFunction(const std::string &input)
{
    for (int i = 0; i < FUNCTION_COUNT; i++)
        if (std::string(osname[i]) == "???" && input.find(tname[i]) != std::string::npos)
            return true;
    return false;
}

/* The document as the host keeps it, with what the round trip is known to
 * change taken out, each for its reason:
 * - lengths: the export writes thousandths of a millimetre, the import
 *   reads hundredths, so the first load's lengths are cut to 10;
 * - cells that hold nothing (no text, no format): the import makes such
 *   cells for runs of empty cells and they give the page its extent, but
 *   the export writes them as plain empty cells, which the import does not
 *   make again; so the extent (cols, rows, and the lengths inside it) is
 *   that of the cells holding something;
 * - empty cells whose format shows nothing (a font style, a font colour or
 *   an alignment, as a cell style or its parents in styles.xml give them):
 *   the import counts a cell without text as in use only when its style has
 *   a background or borders, so such a cell at the end of a row is made
 *   where a later cell of the file extends the row and not again after a
 *   save, which writes no such later cell;
 * - a text the host did not read as a number (type 3, no "#") is written as
 *   a string cell and comes back as one (type 1, input "#" + text), but
 *   for a truth value (TRUE, FALSE), which is written as a boolean and
 *   comes back as it was;
 * - a formula calling a function without an ODS name comes back with
 *   another one; the shown result of a formula with RAN(), NOW() or TDY()
 *   is computed anew;
 * - a name that is no valid ODS name (one with a character outside the
 *   host's character set arrives with "?") is not written. */
json Kept(const std::string &dump, bool first)
{
    json doc = json::parse(dump);
    for (auto &page : doc["pages"]) {
        json cells = json::array();
        long cols = 0, rows = 0;
        for (auto c : page["cells"]) {
            std::string input = c.value("input", ""), text = c.value("text", "");
            bool blank = input.empty() && text.empty() && !c.contains("bg") && !c.contains("border");
            if (blank)
                continue;
            int type = c.value("type", 0);
            if (first && type == 3 && input != "TRUE" && input != "FALSE") {
                c["type"] = 1;
                c["input"] = "#" + input;
            }
            if (type >= 4 && type <= 6) {
                if (UsesUnnamedFunction(input))
                    c.erase("input"), c.erase("text");
                else if (input.find("RAN(") != std::string::npos || input.find("NOW(") != std::string::npos ||
                         input.find("TDY(") != std::string::npos)
                    c.erase("text");
            }
            cols = std::max(cols, c.value("col", 0L));
            rows = std::max(rows, c.value("row", 0L));
            cells.push_back(c);
        }
        page["cells"] = cells;
        page["cols"] = cols;
        page["rows"] = rows;
        for (const char *key : {"widths", "heights"}) {
            json lengths = json::array();
            long count = key[0] == 'w' ? cols : rows;
            for (long i = 0; i < count && i < static_cast<long>(page[key].size()); i++) {
                long v = page[key][static_cast<size_t>(i)].get<long>();
                lengths.push_back(first ? v / 10 * 10 : v);
            }
            page[key] = lengths;
        }
    }
    if (first && doc.contains("names")) {
        json names = json::array();
        for (const auto &n : doc["names"])
            if (n.value("name", "").find('?') == std::string::npos)
                names.push_back(n);
        doc["names"] = names;
    }
    return doc;
}

/* TRUE when a sheet name is one LibreOffice keeps: not empty, none of
 * "[ ] * ? : / \\", no apostrophe at either end. */
bool ValidSheetName(const std::string &name)
{
    return !name.empty() && name.find_first_of("[]*?:/\\") == std::string::npos && name.front() != '\'' &&
           name.back() != '\'';
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

void ReplaceAll(std::string &s, const std::string &from, const std::string &to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

/* A save writes a page name that is no valid sheet name, or that another
 * page has (ignoring letter case), under another name, and every reference
 * to the page with it.  Checks that the names after the round trip
 * (second) are valid and unique and that a page was renamed only where it
 * had to be, and gives doc (the first load's, as Kept made it) the names
 * the save wrote, in the pages, formulas and names. */
void FollowRenamedSheets(json &doc, const json &second)
{
    if (!doc.contains("pages") || !second.contains("pages") || doc["pages"].size() != second["pages"].size())
        return;
    std::vector<std::pair<std::string, std::string>> renamed;
    std::vector<std::string> seen;
    for (size_t i = 0; i < doc["pages"].size(); i++) {
        const std::string before = doc["pages"][i].value("name", ""), after = second["pages"][i].value("name", "");
        const bool linked = before.size() > 2 && before[0] == '\'' && before.find("'#") != std::string::npos;
        if (!linked) {
            EXPECT_TRUE(ValidSheetName(after)) << "saved sheet name " << after;
            EXPECT_EQ(std::count(seen.begin(), seen.end(), Lower(after)), 0) << "second sheet named " << after;
        }
        const bool needed = !ValidSheetName(before) || std::count(seen.begin(), seen.end(), Lower(before)) > 0;
        seen.push_back(Lower(after));
        if (before == after)
            continue;
        EXPECT_TRUE(needed && !linked) << before << " saved as " << after;
        renamed.emplace_back(before, after);
        doc["pages"][i]["name"] = after;
    }
    if (renamed.empty())
        return;
    /* a reference names the first page of its name */
    for (auto &page : doc["pages"])
        for (auto &c : page["cells"])
            for (const char *key : {"input", "text"})
                if (c.contains(key) && c[key].is_string()) {
                    std::string v = c[key];
                    if (v.empty() || v[0] != '=')
                        continue;
                    for (const auto &[from, to] : renamed)
                        ReplaceAll(v, "@" + from + "@", "@" + to + "@");
                    c[key] = v;
                }
    if (doc.contains("names"))
        for (auto &n : doc["names"]) {
            std::string content = n.value("content", "");
            for (const auto &[from, to] : renamed) {
                ReplaceAll(content, "@" + from + "@", "@" + to + "@");
                if (n.value("sheet", "") == from)
                    n["sheet"] = to;
            }
            n["content"] = content;
        }
}

std::vector<std::string> OdsFiles(const std::string &dir)
{
    std::vector<std::string> files;
    if (!fs::exists(dir))
        return files;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".ods")
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ExportRoundTrip, LoadSaveLoadKeepsEveryDocument)
{
    IOType io{};
    ts::BindModule(io);
    const ts::CellLimit limit(ts::CORPUS_CELL_LIMIT);
    std::vector<std::string> files = OdsFiles(ts::SourcePath("tests/fixtures"));
    for (const std::string &f : OdsFiles(ts::SourcePath("../shared/corpus")))
        if (!ts::TooHeavyForSanitizer(f) && !ts::TooHeavyForAddressSpace(f))
            files.push_back(f);
    ASSERT_FALSE(files.empty());
    std::string dir = ts::FreshDir("interop_roundtrip");
    int compared = 0, unreadable = 0;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        host::Document first;
        if (host::LoadFile(io, file, first) != 0) {
            unreadable++;   /* the import refuses it; nothing to save */
            continue;
        }
        std::string before = Dump(first);   /* before the save folds underline 0x20 into 0x01 */
        std::string out = dir + "/" + fs::path(file).filename().string();
        ASSERT_EQ(host::SaveFile(io, out, first), 0);
        std::string check = "unzip -p '" + out + "' content.xml | xmllint --noout - 2>/dev/null";
        EXPECT_EQ(std::system(check.c_str()), 0) << "xmllint refuses content.xml";
        host::Document second;
        ASSERT_EQ(host::LoadFile(io, out, second), 0);
        json a = Kept(before, true), b = Kept(Dump(second), false);
        FollowRenamedSheets(a, b);
        compared++;
        if (a != b) {
            /* name the first difference */
            json patch = json::diff(a, b);
            ADD_FAILURE() << "differs: " << patch.dump().substr(0, 600);
        }
    }
    RecordProperty("compared", compared);
    RecordProperty("unreadable", unreadable);
    EXPECT_GT(compared, 0);
}

} // namespace
