/* corpus_files.cpp -- lists the corpus files and the import fixtures; cell
 * names and texts for messages; the host's character set through iconv. */
#include "corpus_files.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "test_support.h"

namespace corpus {

// Gives the corpus tests their file list and the helpers that turn paths, texts and cell positions
// into messages. AllFiles skips folders that do not exist and sorts the paths, so the order does
// not depend on the file system. Quoted cuts and escapes by the pieces CodePoints returns, so it
// never splits a valid character. ToHostCharset stands apart and relies on the platform settings
// for its target code set.
std::vector<std::string> AllFiles()
{
    namespace fs = std::filesystem;
    const std::string root = ts::SourcePath("../shared/corpus");
    std::vector<std::string> files;
    for (const std::string &dir : {root + "/calamine", root + "/libreoffice", root + "/sheetjs",
                                  ts::SourcePath("tests/fixtures")})
        if (fs::is_directory(dir))
            for (const auto &e : fs::directory_iterator(dir))
                if (e.path().extension() == ".ods")
                    files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string ShortName(const std::string &path)
{
    std::filesystem::path p(path);
    return p.parent_path().filename().string() + "/" + p.filename().string();
}

const std::set<std::string> &NotForLibreOffice()
{
    static const std::set<std::string> files = {"calamine/issue_594_dos.ods"};
    return files;
}

bool ToHostCharset(const std::string &text, std::string &out)
{
    out.clear();
    iconv_t cd = iconv_open(platform::settings().codeset.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // iconv takes a pointer to non-const text, so it works on a copy.
    std::string in = text;
    char *src = in.data();
    size_t left = in.size();
    bool whole = true;
    char buffer[4096];
    while (left > 0 && whole) {
        char *dst = buffer;
        size_t room = sizeof buffer;
        // E2BIG only means the buffer is full: its bytes are appended and the loop goes on with
        // the rest. After any other failure out keeps the part converted so far.
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        /* a character without a place stops it (EILSEQ); a conversion that
         * is not reversible counts as none */
        if (r == static_cast<size_t>(-1) ? errno != E2BIG : r > 0)
            whole = false;
    }
    iconv_close(cd);
    return whole;
}

std::vector<std::string> CodePoints(const std::string &s)
{
    std::vector<std::string> cps;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // A sequence that runs past the end of the text yields its lead byte alone, and the rest
        // follows byte by byte.
        if (i + n > s.size())
            n = 1;
        cps.push_back(s.substr(i, n));
        i += n;
    }
    return cps;
}

std::string Quoted(const std::string &text)
{
    constexpr size_t SHOWN_MAX = 60;
    std::string out;
    std::vector<std::string> cps = CodePoints(text);
    for (size_t i = 0; i < cps.size() && i < SHOWN_MAX; i++)
        out += cps[i] == "\n" ? "\\n" : cps[i] == "\t" ? "\\t" : cps[i] == "\"" ? "\\\"" : cps[i];
    // The cut counts code points, but the length shown is in bytes.
    return "\"" + out + (cps.size() > SHOWN_MAX ? "...\" (" + std::to_string(text.size()) + " bytes)" : "\"");
}

std::string CellName(unsigned long col, unsigned long row)
{
    std::string name;
    // Letters count from 1 with no zero digit, hence the c - 1. Column 28 gives 27 % 26 = 1, 'B',
    // then 27 / 26 = 1, 'A', so "AB".
    for (unsigned long c = col; c > 0; c = (c - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
    return name + std::to_string(row);
}

} // namespace corpus
