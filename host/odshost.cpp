/* odshost.cpp -- the reference host's command-line program.
 *
 *   odshost [options] load FILE.ods [--format grid|csv|json|none] [--sheet N]
 *   odshost [options] save DOC.json OUT.ods
 *   odshost [options] convert IN.ods OUT.ods
 *
 * It loads the module with dlopen, binds it with the platform's interfaces
 * and the host's services, opens the user's files itself and runs the
 * module's load and save hooks on them.  Exit codes: 0 success, 20 a hook
 * failed (one line on standard error names the file), 2 wrong usage.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "formula_eval.h"
#include "host.h"

namespace {

// Returned for wrong arguments and also, from main, for a DOC.json that can't be read or parsed
// and for a --sheet number beyond the loaded document.
constexpr int EXIT_USAGE = 2;

const char *const USAGE =
    "usage: odshost [options] load FILE.ods [--format grid|csv|json|none] [--sheet N]\n"
    "       odshost [options] save DOC.json OUT.ods\n"
    "       odshost [options] convert IN.ods OUT.ods\n"
    "\n"
    "Loads the ODS file-type module and runs its import and export on files.\n"
    "\n"
    "commands:\n"
    "  load FILE.ods       import FILE.ods and show the document\n"
    "      --format F      grid (default): each sheet as a table; csv: one sheet as CSV;\n"
    "                      json: the whole document; none: load only\n"
    "      --sheet N       the sheet for --format csv (1-based, default 1)\n"
    "  save DOC.json OUT   build a document from JSON (the form of --format json)\n"
    "                      and export it as OUT\n"
    "  convert IN OUT      import IN and export it as OUT\n"
    "\n"
    "options:\n"
    "  --module PATH       the module file (default: ods.iotype next to this program,\n"
    "                      else ../lib/odshost/ods.iotype from its folder, as installed)\n"
    "  --language NAME     the locale's language (default english); the function\n"
    "                      names are read from HOME/config/NAME.functions\n"
    "  --codeset NAME      the host's 8-bit character set (default windows-1252)\n"
    "  --home DIR          the host's home folder, where config/ is looked up\n"
    "                      (default: this program's folder when it holds config/,\n"
    "                      else ../share/odshost from it, as installed)\n"
    "  --trace FILE        write the module's trace lines to FILE ('-' standard error)\n"
    "  --max-cells N       the most cells a document may hold\n"
    "  --tick MICROSECONDS the length of one system tick (default 20000, 1/50 s);\n"
    "                      the module waits 100 ticks at the end of a save\n"
    "  --timings           report the wall time of each step on standard error\n"
    "  --version           show the program's and the module's versions\n"
    "  --help              show this text\n"
    "\n"
    "exit codes: 0 success, 20 the module failed, 2 wrong usage\n";

// The folder of the running executable, taken from the /proc/self/exe link, so it does not depend
// on the current directory or on argv[0]. "/usr/bin/odshost" gives "/usr/bin"; when the link can't
// be read the answer is ".".
std::string ProgramDir()
{
    // readlink writes no terminator, so one byte is held back for the '\0' set below.
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = '\0';
    std::string p(buf);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Puts the current directory before a relative path: "a.ods" started in /tmp becomes "/tmp/a.ods".
// "." and ".." parts stay as they are, and the path comes back unchanged when getcwd fails.
std::string Absolute(const std::string &path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return path;
    return std::string(cwd) + "/" + path;
}

// True for anything stat can reach, a folder as well as a file. stat follows symbolic links, so a
// link whose target is gone counts as missing.
bool Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* The module beside the program (a build), else where an install puts it. */
std::string DefaultModule()
{
    const std::string dir = ProgramDir();
    if (Exists(dir + "/ods.iotype"))
        return dir + "/ods.iotype";
    const std::string installed = dir + "/../lib/odshost/ods.iotype";
    // With neither file present the path beside the program is still returned, so the failed Open
    // in main has a definite path to work on.
    return Exists(installed) ? installed : dir + "/ods.iotype";
}

/* The home folder: the program's when it holds config/ (a build), else
 * where an install puts the function-name files. */
std::string DefaultHome()
{
    const std::string dir = ProgramDir();
    if (Exists(dir + "/config"))
        return dir;
    const std::string installed = dir + "/../share/odshost";
    return Exists(installed + "/config") ? installed : dir;
}

/* The system's reason for a failed save of path, "" when there is none to
 * tell: the folder missing or not writable, or the error the platform
 * recorded (the disk full, the file write protected). */
std::string SaveFailureReason(const std::string &path, LONG ioerr)
{
    // The folder part of path: "/tmp/out.ods" gives "/tmp", "/out.ods" gives "/", and a name
    // without a slash gives ".".
    size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos || slash == 0 ? (slash == 0 ? "/" : ".")
                                                                      : path.substr(0, slash);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return std::strerror(ENOTDIR);
    // An existing file must itself be writable, while a new one needs write permission on its
    // folder. Whichever access call runs last sets the errno that is reported.
    if (Exists(path) ? access(path.c_str(), W_OK) != 0 : access(dir.c_str(), W_OK) != 0)
        return std::strerror(errno);
    // Consulted after the folder and permission tests have found nothing, since those give the
    // more exact reason. An unlisted code yields "", and main then prints the file name alone.
    switch (ioerr) {
    case 103: return std::strerror(ENOMEM);     /* ERROR_NO_FREE_STORE */
    case 212: return std::strerror(EISDIR);     /* ERROR_OBJECT_WRONG_TYPE */
    case 221: return std::strerror(ENOSPC);     /* ERROR_DISK_FULL */
    case 222:
    case 223: return std::strerror(EACCES);     /* ERROR_DELETE/WRITE_PROTECTED */
    default:  return "";
    }
}

int Usage(const std::string &message)
{
    std::cerr << "odshost: " << message << "\n" << USAGE;
    return EXIT_USAGE;
}

// Prints the one line that names the file and hands back the exit code, so that main can write
// "return Fail(...)". The file is passed as the user typed it, not in its absolute form.
int Fail(const std::string &what, const std::string &file)
{
    std::cerr << "odshost: " << what << ": " << file << "\n";
    return RETURN_FAIL;
}

} // namespace

/* Ends a successful run.  The document dies with the process: freeing a
 * million cells one by one would only cost time, so a normal build leaves
 * that to the system (exit still runs the handlers that remove T:); the
 * sanitizer build frees everything, so that its leak check sees the
 * module's records released. */
static int Finish()
{
    std::cout.flush();
#if !defined(__SANITIZE_ADDRESS__)
    // std::exit does not unwind the stack: main's doc and module are never destroyed on this path,
    // while static objects and atexit handlers are still run.
    std::exit(0);
#endif
    return 0;
}

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // Both defaults are worked out before the options are read, so --module and --home simply
    // overwrite them.
    std::string modulePath = DefaultModule();
    std::string home = DefaultHome();
    bool version = false;
    std::string format = "grid";
    int sheet = 1;
    std::vector<std::string> positional;
    // A reference to the platform's own settings: --language, --codeset, --trace and --tick write
    // straight into them, which is why the options are read before ApplyDebugSink and Bind run.
    platform::Settings &ps = platform::settings();
    bool timings = false;
    /* "odshost: NAME S.SSS s" on standard error for each step with --timings */
    auto started = std::chrono::steady_clock::now();
    // Reports the time since started and then restarts the clock, with or without --timings, so
    // each step is measured from the end of the one before. main also resets started by hand where
    // work in between should not count.
    auto step = [&](const char *name) {
        auto now = std::chrono::steady_clock::now();
        if (timings)
            std::cerr << "odshost: " << name << " "
                      << std::fixed << std::setprecision(3)
                      << std::chrono::duration<double>(now - started).count() << " s\n";
        started = now;
    };

    for (size_t i = 0; i < args.size(); i++) {
        const std::string &a = args[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again. The word is taken whatever it looks like: "--module --trace" makes
        // "--trace" the module path. False when the option is the last argument.
        auto value = [&](std::string &out) -> bool {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::cout << USAGE;
            return 0;
        } else if (a == "--version") {
            // Only noted here and acted on after the loop, so a --module that follows --version
            // still counts.
            version = true;
        } else if (a == "--module") {
            if (!value(modulePath)) return Usage("--module needs a path");
        } else if (a == "--language") {
            if (!value(ps.language)) return Usage("--language needs a name");
        } else if (a == "--codeset") {
            if (!value(ps.codeset)) return Usage("--codeset needs a name");
        } else if (a == "--home") {
            if (!value(home)) return Usage("--home needs a folder");
        } else if (a == "--trace") {
            if (!value(ps.debugSink)) return Usage("--trace needs a file");
        } else if (a == "--format") {
            if (!value(format)) return Usage("--format needs a value");
            if (format != "grid" && format != "csv" && format != "json" && format != "none")
                return Usage("unknown format: " + format);
        } else if (a == "--sheet") {
            if (!value(v)) return Usage("--sheet needs a number");
            char *end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            // Refuses text without digits, trailing characters ("3x"), zero and negatives. The
            // INT_MAX bound keeps the cast below from changing the number.
            if (end == v.c_str() || *end != '\0' || n < 1 || n > INT_MAX)
                return Usage("--sheet needs a number from 1");
            sheet = static_cast<int>(n);
        } else if (a == "--timings") {
            timings = true;
        } else if (a == "--max-cells") {
            if (!value(v)) return Usage("--max-cells needs a number");
            char *end = nullptr;
            unsigned long long n = std::strtoull(v.c_str(), &end, 10);
            if (end == v.c_str() || *end != '\0')
                return Usage("--max-cells needs a number");
            host::settings().maxCells = n;
        } else if (a == "--tick") {
            if (!value(v)) return Usage("--tick needs a number");
            char *end = nullptr;
            unsigned long n = std::strtoul(v.c_str(), &end, 10);
            // strtoul accepts a minus sign and wraps the value round instead of failing, hence the
            // test of the first character. The upper bound is what the 32-bit tickMicros can hold:
            // 4294967296 is refused.
            if (end == v.c_str() || *end != '\0' || v[0] == '-' || n > UINT32_MAX)
                return Usage("--tick needs a number of microseconds");
            ps.tickMicros = static_cast<uint32_t>(n);
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            // Words with a single dash, "-" included, are not caught here and count as positional
            // arguments.
            return Usage("unknown option: " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (version) {
        /* the module's own version string, without its "$VER: " mark */
        std::cout << "odshost " << ODSHOST_VERSION << "\n";
        // The version string needs the module opened but not bound. The program's own version is
        // already printed, so it shows even when opening fails.
        host::Module module;
        std::string error;
        if (!module.Open(modulePath, error)) {
            std::cerr << "odshost: " << error << "\n";
            return RETURN_FAIL;
        }
        std::string ver = module.versionString();
        if (ver.rfind("$VER: ", 0) == 0)
            ver.erase(0, 6);
        std::cout << "module " << ver << " (" << modulePath << ")\n";
        return 0;
    }
    if (positional.empty())
        return Usage("no command given");
    // The command and its number of files are checked before the module is opened, so a mistyped
    // command ends with the usage text even where no module is installed.
    const std::string command = positional[0];
    if (command == "load") {
        if (positional.size() != 2) return Usage("load takes one file");
    } else if (command == "save" || command == "convert") {
        if (positional.size() != 3) return Usage(command + " takes two files");
    } else {
        return Usage("unknown command: " + command);
    }

    /* paths of the user are taken relative to where the program was started */
    std::vector<std::string> files;
    // Shifts the index by one: files[0] is positional[1]. The work is done on files, while
    // messages show positional, the names as typed.
    for (size_t i = 1; i < positional.size(); i++)
        files.push_back(Absolute(positional[i]));
    platform::ApplyDebugSink();
    platform::SetCurrentDirPath(Absolute(home));

    host::Module module;
    std::string error;
    if (!module.Open(modulePath, error)) {
        std::cerr << "odshost: " << error << "\n";
        return RETURN_FAIL;
    }
    // Starts zeroed and is passed to Bind; LoadFile and SaveFile then work through it, so neither
    // may run before Bind has succeeded.
    IOType io{};
    if (!module.Bind(io, host::DefaultInterfaces())) {
        std::cerr << "odshost: the module refused to bind: " << modulePath << "\n";
        return RETURN_FAIL;
    }

    host::Document doc;
    if (command == "load" || command == "convert") {
        // Tested ahead of the import so that a missing or unreadable file gets its own message
        // instead of a load diagnosis.
        if (access(files[0].c_str(), R_OK) != 0)
            return Fail("cannot open", positional[1]);
        started = std::chrono::steady_clock::now();
        if (host::LoadFile(io, files[0], doc) != 0)
            return Fail("loading failed: " + host::DiagnoseLoadFailure(files[0]), positional[1]);
        // Reports left by a successful load are warnings: they go to standard error, and the run
        // and its exit code are unaffected.
        for (const std::string &report : host::TakeReports())
            std::cerr << "odshost: warning: " << positional[1] << ": " << report << "\n";
        step("load");
        // Runs after the import and before the document is printed or saved; the JSON branch below
        // does the same.
        host::ComputeFormulas(doc);
        step("formulas");
        if (command == "load") {
            const size_t sheets = doc.pages().size();
            // The number of sheets is known only after the load. The check applies to every
            // format, not just csv: --sheet 5 on a document of three sheets ends with the usage
            // code. The default 1 passes even for a document without sheets.
            if (sheet != 1 && static_cast<size_t>(sheet) > sheets) {
                std::cerr << "odshost: --sheet " << sheet << ": " << positional[1] << " has "
                          << sheets << (sheets == 1 ? " sheet" : " sheets") << "\n";
                return EXIT_USAGE;
            }
            host::PrintDocument(doc, format, sheet, std::cout);
            std::cout.flush();
            step("print");
            return Finish();
        }
    } else {
        std::ifstream in(files[0], std::ios::binary);
        if (!in)
            return Usage("cannot read " + positional[1]);
        std::stringstream text;
        text << in.rdbuf();
        if (!host::ReadDocumentJson(text.str(), doc, error))
            return Usage(positional[1] + ": " + error);
        host::ComputeFormulas(doc);
    }
    // Restarts the clock so that "save" covers the export alone; the reading of the JSON is not
    // timed.
    started = std::chrono::steady_clock::now();
    if (host::SaveFile(io, files[1], doc) != 0) {
        // IoErr is fetched as an argument, before SaveFailureReason makes its own file system
        // calls.
        const std::string reason = SaveFailureReason(files[1], platform::DOS()->IoErr());
        return Fail("saving failed", reason.empty() ? positional[2] : positional[2] + ": " + reason);
    }
    step("save");
    return Finish();
}
