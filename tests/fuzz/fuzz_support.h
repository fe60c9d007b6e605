/* fuzz_support.h -- what the fuzz targets share: the target bodies (each a
 * plain function over one input, linked both into a libFuzzer binary and
 * into the test program, which replays the committed inputs through them),
 * the one-time set-up of a process, the check that reports a broken
 * property, and the watch over the private temporary directory T:. */
#ifndef TESTS_FUZZ_FUZZ_SUPPORT_H
#define TESTS_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "module/iotype.h"

/* The target bodies; each returns 0, as libFuzzer wants it. */
int FuzzScanner(const uint8_t *data, size_t size);
int FuzzText(const uint8_t *data, size_t size);
int FuzzFormula(const uint8_t *data, size_t size);
int FuzzStyles(const uint8_t *data, size_t size);
int FuzzContent(const uint8_t *data, size_t size);
int FuzzArchive(const uint8_t *data, size_t size);
int FuzzNames(const uint8_t *data, size_t size);
int FuzzFormats(const uint8_t *data, size_t size);

namespace fuzz {

/* The targets by name, as the corpus folders are named. */
struct Target {
    const char *name;                            /* "scanner", "text", ... */
    int (*run)(const uint8_t *data, size_t size);
};
extern const Target TARGETS[8];

/* Settings of the platform layer and the host for a fuzz process (no
 * debug output, no waiting, the ISO-8859-1 locale, the source tree as the
 * current directory, where config/ is), then binds the module.  Done once
 * per process by the fuzz binaries; the test program calls Bind itself
 * before a replay, since other tests may have bound it differently. */
void SetUpProcess();
/* Binds the linked module to the reference host's services, with a
 * palette service that keeps nothing: a fuzz process meets millions of
 * colours, which the reference host would remember for ever. */
void Bind();
/* The IOType the module was bound with (its load and save hooks). */
IOType &Module();

/* Reports a property the module broke.  By default the message goes to
 * standard error and the process aborts, so that libFuzzer keeps the
 * input; the test program installs a handler that records it. */
using FailureHandler = void (*)(const char *what);
void SetFailureHandler(FailureHandler handler);
void Check(bool ok, const char *what);

/* TRUE when every '&' of text starts one of the five entities of XML, none
 * of the characters they stand for is there raw and no control character
 * that XML forbids is there at all: text that can stand in an element.
 * With attribute, the tab, line feed and carriage return must stand as
 * their references ("&#9;", "&#10;", "&#13;"), which a reader keeps in an
 * attribute value. */
bool WellFormed(const char *text, bool attribute);

/* The names in T: (sorted), to compare before and after a run. */
std::vector<std::string> TempEntries();
/* Checks that T: holds the same names as before (no working tree, no
 * input file left behind). */
void CheckTempUnchanged(const std::vector<std::string> &before, const char *what);

/* The names beside T: in its parent folder, leaving out the private
 * folders of other processes ("ods-..."): an archive entry that escaped
 * the working tree two levels up would show here. */
std::vector<std::string> ParentEntries();

/* Loads the file at a POSIX path through the module's load hook into a
 * document of the reference host, and checks what every load promises,
 * whether it succeeds or fails: the result is 0 or 20, every cell lies in
 * the sheet, and once the document is released no host string, file
 * handle or lock of the load is left. */
void LoadChecked(const std::string &posixPath);

/* Writes bytes to the file at a POSIX path; FALSE when it failed. */
bool WriteBytes(const std::string &path, const uint8_t *data, size_t size);

/* Reads the input from its front, for the few parameters a target takes
 * before the bytes it feeds to the module. */
struct Input {
    const uint8_t *data;
    size_t size;

    /* The next byte, 0 when none is left. */
    uint8_t Byte()
    {
        if (size == 0)
            return 0;
        size--;
        return *data++;
    }
};

} // namespace fuzz

#endif
