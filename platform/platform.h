/* platform.h -- the C++ face of the platform layer for the host and tests.
 *
 * The layer stands in for the target system on POSIX: exec lists and
 * memory, dos files and directories, the temporary directory T:, the
 * built-in archive commands (libzip), utility strings and UTF-8, the
 * locale and the character-set tables of diskfont (iconv).  The module
 * never includes this header: it reaches the layer only through the
 * interface records of interfaces.h that the host passes to InitModule.
 */
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#include <cstdint>
#include <string>
#include "interfaces.h"

namespace platform {

/* Settings of the layer that the host chooses.  Change them before the
 * first use of the interfaces, or between runs of the module. */
struct Settings {
    std::string language = "english";      /* the locale's language name */
    std::string codeset  = "windows-1252"; /* the locale's 8-bit character set */
    std::string debugSink;                 /* "" none, "-" standard error, else a file */
    uint32_t tickMicros = 20000;           /* length of one Delay tick (1/50 s) */
    uint32_t utilityVersion  = 54;         /* version OpenLibrary reports */
    uint32_t diskfontVersion = 53;
    uint64_t unpackLimit = 2ull << 30;     /* most bytes c:unzip may write */
    std::string tempRoot;                  /* where T: is made ("" = $ODS_TMPDIR, $TMPDIR, /tmp) */
    uint32_t minStreamBuffer = 65536;      /* FOpen gives at least this buffer (0: as asked) */
};

Settings &settings();

/* Applies a changed debug sink (opens or closes the file). */
void ApplyDebugSink();

/* The default interface records, backed by POSIX. */
ExecIFace    *Exec();
DOSIFace     *DOS();
UtilityIFace *Utility();
LocaleIFace  *LocaleIF();

/* The private directory that T: stands for: created with mode 0700 on first
 * use (under settings().tempRoot, $ODS_TMPDIR, $TMPDIR or /tmp) and removed
 * with all it holds when the process ends. */
const std::string &TempDir();

/* Maps a path of the system's form to a POSIX path: "T:" (any case) is the
 * private temporary directory, "PROGDIR:" the start directory, other
 * relative paths resolve against the layer's current directory. */
std::string ResolvePath(const char *path);

/* The layer's current directory (a POSIX path), as SetCurrentDir left it. */
std::string CurrentDir();
void SetCurrentDirPath(const std::string &posixPath);

/* IANA MIBenum of a character set name (e.g. "ISO-8859-15" -> 111), or 0
 * when the layer does not know the name. */
uint32_t CharsetNumber(const std::string &name);

/* A disk that fills up, for tests: after `bytes` more bytes have been
 * written to files through the layer (dos writes, the files c:unzip makes,
 * the archive c:zip makes), every further write fails as on a full disk
 * (IoErr ERROR_DISK_FULL, errno ENOSPC); a write that crosses the limit
 * stores what still fits first.  A negative value, the default, means no
 * limit.  DiskSpaceLeft is what remains of the bytes given (negative when
 * there is no limit). */
void SetDiskSpace(int64_t bytes);
int64_t DiskSpaceLeft();

/* Counts of open handles and locks, for tests that check nothing leaks. */
int OpenHandles();
int OpenLocks();

} // namespace platform

#endif
