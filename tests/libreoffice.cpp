/* libreoffice.cpp -- runs LibreOffice headless for the tests: CSV of every
 * sheet of many files in one start of the program, re-saving as ODS, and a
 * small RFC 4180 reader for the CSV it writes.
 *
 * Each run gets its own profile and output folder under the test's T:, the
 * C.UTF-8 locale and UTC; inputs are linked under numbered names, so that
 * files of the same name in different folders never meet in the output.
 * The program's standard output names every sheet it writes ("Writing
 * sheet NAME -> PATH"); that is read rather than guessing file names.
 */
#include "libreoffice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support.h"

namespace lo {

namespace {

namespace fs = std::filesystem;

/* Kills a LibreOffice run that hangs (a time limit, not a measurement). */
constexpr int RUN_LIMIT_SECONDS = 900;

const auto Quote = ts::ShellQuote;

/* Runs a shell command and returns its standard output and error. */
std::string RunCapture(const std::string &command)
{
    return ts::Shell(command + " 2>&1").output;
}

/* A fresh folder for one run, with "in", "out" and "profile". */
std::string NewRunDir()
{
    static int counter = 0;
    std::string dir = ts::TempPath("lo-run-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir + "/in");
    fs::create_directories(dir + "/out");
    return dir;
}

/* Links the inputs as in/f<i>.<ext>; returns their names in order. */
std::vector<std::string> LinkInputs(const std::string &dir, const std::vector<std::string> &files)
{
    std::vector<std::string> links;
    for (size_t i = 0; i < files.size(); i++) {
        std::string ext = fs::path(files[i]).extension().string();
        std::string link = dir + "/in/f" + std::to_string(i) + ext;
        fs::create_symlink(fs::absolute(files[i]), link);
        links.push_back(link);
    }
    return links;
}

/* The profile setting that makes LibreOffice compute every formula of an
 * ODF file when it loads it, instead of showing the cached results. */
constexpr const char *RECALC_SETTINGS =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\">"
    "<prop oor:name=\"ODFRecalcMode\" oor:op=\"fuse\"><value>0</value></prop></item>\n"
    "</oor:items>\n";

/* Writes the recalculation setting into the run's profile before its
 * first start. */
void PrepareRecalcProfile(const std::string &dir)
{
    fs::create_directories(dir + "/profile/user");
    std::ofstream(dir + "/profile/user/registrymodifications.xcu") << RECALC_SETTINGS;
}

std::string Convert(const std::string &dir, const std::string &filter,
                    const std::vector<std::string> &links)
{
    std::string cmd = "cd " + Quote(dir) + " && LC_ALL=C.UTF-8 TZ=UTC timeout " +
                      std::to_string(RUN_LIMIT_SECONDS) + " soffice -env:UserInstallation=file://" +
                      dir + "/profile --headless --norestore --convert-to " + Quote(filter) +
                      " --outdir " + Quote(dir + "/out");
    for (const std::string &l : links)
        cmd += " " + Quote(l);
    return RunCapture(cmd);
}

std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/* ---- a cache of CSV conversions ----
 * Converting the corpus costs minutes, and several tests (in the normal
 * and the sanitizer build) ask for the same files: each result is kept
 * under a key made of the file's bytes and the filter, in a folder beside
 * the builds, and reused.  A file LibreOffice could not convert is kept as
 * such too. */

std::string CacheDir()
{
    const char *e = std::getenv("ODS_LO_CACHE");
    return e != nullptr && *e != '\0' ? std::string(e)
                                       : std::string(ODS_SOURCE_DIR) + "/build-cache/lo-csv";
}

std::string CacheKey(const std::string &file, const std::string &filter)
{
    std::string bytes = Slurp(file);
    uint64_t h = 1469598103934665603ull;   /* FNV-1a over the filter and the bytes */
    for (char c : filter + '\0' + bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char key[40];
    std::snprintf(key, sizeof key, "%016llx-%zu", static_cast<unsigned long long>(h), bytes.size());
    return key;
}

/* Reads a cached entry: "none" for a file that did not convert, else per
 * sheet a line with the lengths of name and text, then both. */
bool CacheRead(const std::string &key, std::vector<SheetCsv> &sheets, bool &converted)
{
    std::ifstream in(CacheDir() + "/" + key, std::ios::binary);
    if (!in)
        return false;
    std::string head;
    if (!std::getline(in, head))
        return false;
    if (head == "none") {
        converted = false;
        return true;
    }
    if (head != "sheets")
        return false;
    size_t nlen, clen;
    while (in >> nlen >> clen) {
        in.get();
        SheetCsv sheet;
        sheet.name.resize(nlen);
        sheet.csv.resize(clen);
        in.read(sheet.name.data(), static_cast<std::streamsize>(nlen));
        in.read(sheet.csv.data(), static_cast<std::streamsize>(clen));
        if (!in)
            return false;
        sheets.push_back(std::move(sheet));
    }
    converted = true;
    return true;
}

void CacheWrite(const std::string &key, const std::vector<SheetCsv> *sheets)
{
    std::error_code ec;
    fs::create_directories(CacheDir(), ec);
    std::string tmp = CacheDir() + "/." + key + "." + std::to_string(getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (sheets == nullptr) {
            out << "none\n";
        } else {
            out << "sheets\n";
            for (const SheetCsv &sh : *sheets)
                out << sh.name.size() << ' ' << sh.csv.size() << '\n' << sh.name << sh.csv;
        }
    }
    fs::rename(tmp, CacheDir() + "/" + key, ec);   /* whole entries only */
}

} // namespace

bool Available()
{
    return std::system("command -v soffice > /dev/null 2>&1") == 0;
}

std::map<std::string, std::vector<SheetCsv>> ToCsv(const std::vector<std::string> &files,
                                                   bool asShown, bool recalc)
{
    std::map<std::string, std::vector<SheetCsv>> result;
    std::string filter = std::string("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,") +
                         (asShown ? "true" : "false") + ",false,false,-1";
    std::map<std::string, std::string> keys;
    std::vector<std::string> remaining;
    for (const std::string &f : files) {
        std::string key = CacheKey(f, recalc ? filter + "\nrecalculated" : filter);
        std::vector<SheetCsv> sheets;
        bool converted = false;
        if (CacheRead(key, sheets, converted)) {
            if (converted)
                result[f] = std::move(sheets);
            continue;
        }
        keys[f] = key;
        remaining.push_back(f);
    }
    const std::vector<std::string> toConvert = remaining;
    /* A file that makes the program end early (it gives up on some files
     * altogether) ends the run: the files after it go into another run. */
    while (!remaining.empty()) {
        std::string dir = NewRunDir();
        if (recalc)
            PrepareRecalcProfile(dir);
        std::vector<std::string> links = LinkInputs(dir, remaining);
        std::string log = Convert(dir, filter, links);

        /* "convert IN ..." starts a file, "Writing sheet NAME -> PATH"
         * follows per sheet */
        std::istringstream lines(log);
        std::string line;
        long current = -1, last = -1;
        while (std::getline(lines, line)) {
            if (line.rfind("convert ", 0) == 0) {
                current = -1;
                for (size_t i = 0; i < links.size(); i++)
                    if (line.compare(8, links[i].size() + 1, links[i] + " ") == 0)
                        current = static_cast<long>(i);
                last = std::max(last, current);
                continue;
            }
            const std::string head = "Writing sheet ";
            size_t arrow = line.rfind(" -> ");
            if (current < 0 || line.rfind(head, 0) != 0 || arrow == std::string::npos)
                continue;
            SheetCsv sheet;
            sheet.name = line.substr(head.size(), arrow - head.size());
            std::string path = line.substr(arrow + 4);
            struct stat st;
            if (stat(path.c_str(), &st) != 0)
                continue;   /* no output: not an empty sheet */
            sheet.csv = Slurp(path);
            result[remaining[static_cast<size_t>(current)]].push_back(std::move(sheet));
        }
        fs::remove_all(dir);
        if (last < 0)
            break;   /* the program did not start on any file */
        /* when the last file started has its sheets, the program ended on
         * the next one before it could name it: that one is given up too */
        size_t done = static_cast<size_t>(last) + 1;
        if (done < remaining.size() && result.count(remaining[done - 1]) != 0)
            done++;
        remaining.erase(remaining.begin(), remaining.begin() + static_cast<long>(done));
    }
    for (const std::string &f : toConvert) {
        auto it = result.find(f);
        CacheWrite(keys[f], it != result.end() ? &it->second : nullptr);
    }
    return result;
}

std::map<std::string, std::string> ToOds(const std::vector<std::string> &files,
                                         const std::string &outdir)
{
    std::map<std::string, std::string> result;
    if (files.empty())
        return result;
    fs::create_directories(outdir);
    std::string dir = NewRunDir();
    std::vector<std::string> links = LinkInputs(dir, files);
    (void)Convert(dir, "ods", links);
    for (size_t i = 0; i < files.size(); i++) {
        std::string produced = dir + "/out/f" + std::to_string(i) + ".ods";
        if (!fs::exists(produced))
            continue;
        std::string target = outdir + "/" + fs::path(files[i]).stem().string() + ".ods";
        fs::copy_file(produced, target, fs::copy_options::overwrite_existing);
        result[files[i]] = target;
    }
    fs::remove_all(dir);
    return result;
}

std::vector<std::vector<std::string>> ParseCsv(const std::string &text)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    i++;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
            any = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                i++;
            row.push_back(field);
            rows.push_back(row);
            row.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    if (any || !field.empty()) {
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

} // namespace lo
