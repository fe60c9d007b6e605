/* export_roundtrip_test.cpp -- load -> save -> load keeps every document of
 * the import fixtures and of the public corpus as the host holds it: the
 * module's own export read back by its own import. */
#include <algorithm>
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
            bool blank = input.empty() && text.empty() && !c.contains("font") && !c.contains("fg") &&
                         !c.contains("bg") && !c.contains("align") && !c.contains("border");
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
