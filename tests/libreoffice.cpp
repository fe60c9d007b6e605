/* libreoffice.cpp -- runs LibreOffice headless for the tests: CSV of every
 * sheet of many files in one start of the program, re-saving as ODS, and a
 * small RFC 4180 reader for the CSV it writes.
 *
 * Each run gets its own profile and output folder under the test's T:, the
 * C.UTF-8 locale and UTC; inputs are linked under numbered names, so that
 * files of the same name in different folders never meet in the output.
 * The program's standard output names every sheet it writes ("Writing
 * sheet NAME -> PATH"); that is read rather than guessing file names.
 * A large set of files is cut into batches, largest files first, and a few
 * runs work through the batches at once.
 */
#include "libreoffice.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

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
    static std::atomic<int> counter{0};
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

/* The profile setting of how LibreOffice treats the formulas of a file it
 * opens: 0 computes every one, whatever the file's writer and cached
 * results; 1 computes none that holds a cached result. */
std::string RecalcSettings(int mode)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                       "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                       "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"ODFRecalcMode\" "
                       "oor:op=\"fuse\"><value>") +
           std::to_string(mode) + "</value></prop></item>\n</oor:items>\n";
}

std::string Convert(const std::string &dir, const std::string &filter,
                    const std::vector<std::string> &links, Recalc recalc = Recalc::AsFileSays)
{
    if (recalc != Recalc::AsFileSays) {
        /* written before the first start, which makes the rest of the profile */
        fs::create_directories(dir + "/profile/user");
        ts::WriteFile(dir + "/profile/user/registrymodifications.xcu",
                      RecalcSettings(recalc == Recalc::Always ? 0 : 1));
    }
    std::string cmd = "cd " + Quote(dir) + " && LC_ALL=C.UTF-8 TZ=UTC timeout " +
                      std::to_string(RUN_LIMIT_SECONDS) + " soffice -env:UserInstallation=file://" +
                      dir + "/profile --headless --norestore --convert-to " + Quote(filter) +
                      " --outdir " + Quote(dir + "/out");
    for (const std::string &l : links)
        cmd.append(" ").append(Quote(l));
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

/* FNV-1a, continued from h over the bytes of data. */
uint64_t Hash(uint64_t h, const std::string &data)
{
    for (char c : data) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

/* What LibreOffice reads of a ZIP archive, as one text: per member in the
 * archive's order its name, compression method and data.  The members'
 * times are left out, so that a file saved again with the same content
 * (the module's saves stamp the time) meets its cached result.  Empty when
 * the file is no archive that reads cleanly. */
std::string ArchiveContent(const std::string &file)
{
    zip_t *z = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, nullptr);
    if (z == nullptr)
        return "";
    std::string content = "zip\n";
    bool whole = true;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n && whole; i++) {
        zip_stat_t st;
        zip_file_t *f = nullptr;
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            (st.valid & (ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD)) !=
                (ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD) ||
            (f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0)) == nullptr) {
            whole = false;
            break;
        }
        std::string data(st.size, '\0');
        whole = zip_fread(f, data.data(), st.size) == static_cast<zip_int64_t>(st.size);
        zip_fclose(f);
        content += std::string(st.name) + '\0' + std::to_string(st.comp_method) + '\0' +
                   std::to_string(st.size) + '\0' + data;
    }
    zip_close(z);
    return whole ? content : "";
}

/* The cache key of a file's conversion: a hash of the filter and of the
 * file's content (its archive members, else its bytes), and the length. */
std::string CacheKey(const std::string &file, const std::string &filter)
{
    std::string content = ArchiveContent(file);
    if (content.empty())
        content = Slurp(file);
    uint64_t h = Hash(1469598103934665603ull, filter + '\0');
    h = Hash(h, content);
    char key[40];
    std::snprintf(key, sizeof key, "%016llx-%zu", static_cast<unsigned long long>(h), content.size());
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

/* Converts the files with as few starts of the program as it allows: a
 * file that makes the program end early (it gives up on some files
 * altogether) ends the run, and the files after it go into another run. */
std::map<std::string, std::vector<SheetCsv>> ConvertBatch(std::vector<std::string> remaining,
                                                          const std::string &filter, Recalc recalc)
{
    std::map<std::string, std::vector<SheetCsv>> result;
    while (!remaining.empty()) {
        std::string dir = NewRunDir();
        std::vector<std::string> links = LinkInputs(dir, remaining);
        std::string log = Convert(dir, filter, links, recalc);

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
    return result;
}

/* How many runs of the program convert at once: each takes a core (of
 * those this process may use) and a few hundred megabytes. */
size_t ParallelRuns()
{
    constexpr size_t MOST_RUNS = 4;
    cpu_set_t set;
    size_t cores = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<size_t>(CPU_COUNT(&set))
                                                                : std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores, 1, MOST_RUNS);
}

/* Cuts the files into batches for the runs: largest files first, a batch
 * ends at MOST_FILES files or when its bytes reach a share of the whole, so
 * that a large file goes alone and the runs end at about the same time.
 * (A file's size only roughly tells how long the program takes over it.) */
std::vector<std::vector<std::string>> Batches(const std::vector<std::string> &files, size_t runs)
{
    constexpr size_t MOST_FILES = 24;
    constexpr size_t SHARES_PER_RUN = 3;
    std::vector<std::pair<uintmax_t, std::string>> sized;
    uintmax_t total = 0;
    for (const std::string &f : files) {
        std::error_code ec;
        uintmax_t size = fs::file_size(f, ec);
        sized.emplace_back(ec ? 0 : size, f);
        total += ec ? 0 : size;
    }
    std::stable_sort(sized.begin(), sized.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    const uintmax_t share = total / (runs * SHARES_PER_RUN) + 1;
    std::vector<std::vector<std::string>> batches;
    uintmax_t bytes = 0;
    for (const auto &[size, f] : sized) {
        if (batches.empty() || batches.back().size() >= MOST_FILES || bytes >= share) {
            batches.emplace_back();
            bytes = 0;
        }
        batches.back().push_back(f);
        bytes += size;
    }
    return batches;
}

} // namespace

bool Available()
{
    return std::system("command -v soffice > /dev/null 2>&1") == 0;
}

std::map<std::string, std::vector<SheetCsv>> ToCsv(const std::vector<std::string> &files,
                                                   bool asShown, Recalc recalc)
{
    std::map<std::string, std::vector<SheetCsv>> result;
    std::string filter = std::string("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,") +
                         (asShown ? "true" : "false") + ",false,false,-1";
    /* the key tells the two ways of loading apart; the filter given to the
     * program is the same */
    const std::string keyed = filter + (recalc == Recalc::Always  ? "\nrecalculated"
                                        : recalc == Recalc::Never ? "\nnever recalculated"
                                                                  : "");
    std::map<std::string, std::string> keys;
    std::vector<std::string> toConvert;
    for (const std::string &f : files) {
        if (keys.count(f) != 0 || result.count(f) != 0)
            continue;
        std::string key = CacheKey(f, keyed);
        std::vector<SheetCsv> sheets;
        bool converted = false;
        if (CacheRead(key, sheets, converted)) {
            if (converted)
                result[f] = std::move(sheets);
            continue;
        }
        keys[f] = key;
        toConvert.push_back(f);
    }

    const std::vector<std::vector<std::string>> batches = Batches(toConvert, ParallelRuns());
    std::atomic<size_t> next{0};
    std::mutex merge;
    auto worker = [&]() {
        for (size_t b = next++; b < batches.size(); b = next++) {
            auto converted = ConvertBatch(batches[b], filter, recalc);
            std::lock_guard<std::mutex> lock(merge);
            for (auto &entry : converted)
                result[entry.first] = std::move(entry.second);
        }
    };
    std::vector<std::future<void>> runs;
    for (size_t i = 0; i < std::min(ParallelRuns(), batches.size()); i++)
        runs.push_back(std::async(std::launch::async, worker));
    for (auto &r : runs)
        r.get();

    for (const std::string &f : toConvert) {
        auto it = result.find(f);
        CacheWrite(keys[f], it != result.end() ? &it->second : nullptr);
    }
    return result;
}

namespace {

/* Converts each file with the filter into outdir as STEM.ext; input ->
 * output path for the files that were converted. */
std::map<std::string, std::string> ConvertEach(const std::vector<std::string> &files, const std::string &outdir,
                                               const std::string &filter, const std::string &ext)
{
    std::map<std::string, std::string> result;
    if (files.empty())
        return result;
    fs::create_directories(outdir);
    std::string dir = NewRunDir();
    std::vector<std::string> links = LinkInputs(dir, files);
    (void)Convert(dir, filter, links);
    for (size_t i = 0; i < files.size(); i++) {
        std::string produced = dir + "/out/f" + std::to_string(i) + "." + ext;
        if (!fs::exists(produced))
            continue;
        std::string target = outdir + "/" + fs::path(files[i]).stem().string() + "." + ext;
        fs::copy_file(produced, target, fs::copy_options::overwrite_existing);
        result[files[i]] = target;
    }
    fs::remove_all(dir);
    return result;
}

} // namespace

std::map<std::string, std::string> ToOds(const std::vector<std::string> &files,
                                         const std::string &outdir)
{
    return ConvertEach(files, outdir, "ods", "ods");
}

std::map<std::string, std::string> ToPdf(const std::vector<std::string> &files,
                                         const std::string &outdir)
{
    return ConvertEach(files, outdir, "pdf", "pdf");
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
