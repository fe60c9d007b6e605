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

std::string Quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

/* Runs a shell command and returns its standard output and error. */
std::string RunCapture(const std::string &command)
{
    std::string out;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr)
        return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    pclose(p);
    return out;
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

} // namespace

bool Available()
{
    return std::system("command -v soffice > /dev/null 2>&1") == 0;
}

std::map<std::string, std::vector<SheetCsv>> ToCsv(const std::vector<std::string> &files,
                                                   bool asShown)
{
    std::map<std::string, std::vector<SheetCsv>> result;
    std::string filter = std::string("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,") +
                         (asShown ? "true" : "false") + ",false,false,-1";
    /* A file that makes the program end early (it gives up on some files
     * altogether) ends the run: the files after it go into another run. */
    std::vector<std::string> remaining = files;
    while (!remaining.empty()) {
        std::string dir = NewRunDir();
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
