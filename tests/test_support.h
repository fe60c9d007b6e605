/* test_support.h -- what the tests share: binding the module's code that is
 * linked into the test program, and small file helpers on real files. */
#ifndef TESTS_TEST_SUPPORT_H
#define TESTS_TEST_SUPPORT_H

#include <string>

#include "host/host.h"

namespace ts {

/* Binds the linked module with the given interfaces (the platform's own by
 * default); the module globals then point at them. */
void BindModule(IOType &io, const host::Interfaces &ifs = host::DefaultInterfaces());

/* Binds only the platform's exec, dos and utility interfaces, for the
 * tests that call the XML code directly, with host characters read as
 * Latin-1 (each byte its own code point). */
void BindPlatformLatin1();

/* POSIX path of name inside the private temporary directory T:. */
std::string TempPath(const std::string &name);
/* TempPath(name) made an empty directory (whatever stood there removed). */
std::string FreshDir(const std::string &name);
bool Exists(const std::string &posixPath);
std::string ReadFile(const std::string &posixPath);
void WriteFile(const std::string &posixPath, const std::string &data);
/* TRUE in a sanitizer build for an ODS file whose content.xml is larger
 * than a few megabytes: the comparisons over the whole corpus leave such
 * files to the normal build (the sanitizer build still loads every file of
 * the corpus once, in the test of clean loads). */
bool TooHeavyForSanitizer(const std::string &odsPath);
/* TRUE in a 32-bit build for a file whose content.xml is larger than
 * 20 MB: a test that holds two documents of it and their JSON dumps at
 * once does not fit the emulated 32-bit address space (the module loads
 * such a file there; the tests of clean loads and of values still take
 * it). */
bool TooHeavyForAddressSpace(const std::string &odsPath);

/* The host's cell limit in the tests that load the whole corpus into the
 * test program: above its largest document (about 330,000 cells), far
 * below the host's own 20 million, which the corpus's repeat-count bomb
 * (a row of 16,384 texts over every row of the sheet) fills at a cost of
 * seconds and gigabytes per load.  CellLimit sets it for its lifetime. */
constexpr uint64_t CORPUS_CELL_LIMIT = 500000;
class CellLimit {
public:
    explicit CellLimit(uint64_t cells) : saved_(host::settings().maxCells) { host::settings().maxCells = cells; }
    ~CellLimit() { host::settings().maxCells = saved_; }
    CellLimit(const CellLimit &) = delete;
    CellLimit &operator=(const CellLimit &) = delete;

private:
    uint64_t saved_;
};

/* A shell command's exit code (-1 when a signal ended it) and standard
 * output; commands that want standard error redirect it themselves. */
struct ShellRun {
    int status = -1;
    std::string output;
};
ShellRun Shell(const std::string &command);
/* s quoted for the shell as one word. */
std::string ShellQuote(const std::string &s);

/* The data of the member name of a ZIP archive ("" when there is none). */
std::string ZipMember(const std::string &archive, const std::string &name);

/* Path of a file in the source tree. */
std::string SourcePath(const std::string &relative);

} // namespace ts

#endif
