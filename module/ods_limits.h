/* ods_limits.h -- the named limits of the module, each with its reason.
 *
 * Bounds checks use these names, never a bare number.
 */
#ifndef MODULE_ODS_LIMITS_H
#define MODULE_ODS_LIMITS_H

#include "../platform/types.h"

/* Every tag text, attribute value, cell content and formula goes through a
 * buffer of this size: at most 1023 characters and the NUL byte. */
constexpr uint32 XML_BUFSIZE = 1024;
constexpr uint32 XML_MAXTEXT = XML_BUFSIZE - 1;

/* The longest cell text or formula kept whole, in host characters (the
 * longest cell text the common spreadsheet programs keep); a longer one is
 * cut there and the cut is reported to the host. */
constexpr uint32 CELLTEXT_MAX = 32767;

/* Buffer for a file's full path. */
constexpr uint32 PATH_BUFSIZE = 2048;

/* Buffer size of the content streams and of the archive copy. */
constexpr LONG STREAM_BUFSIZE = 512;
constexpr LONG COPY_BLOCKSIZE = 512;

/* The function-name configuration file: lines of at most 119 characters. */
constexpr LONG CONFIG_LINESIZE = 120;
/* Path buffer of the configuration file name ("config/" + language + ".functions"). */
constexpr uint32 CONFIG_PATHSIZE = 100;
/* The locale's language name, up to its first ".". */
constexpr uint32 LANGUAGE_SIZE = 64;

/* Function-name tables: 105 parallel entries. */
constexpr int FUNCTION_COUNT = 105;
constexpr uint32 OSNAME_FIELD = 30;   /* ODS name, at most 29 characters */
constexpr uint32 TNAME_FIELD  = 31;   /* localised name with its "(", at most 29 kept */
constexpr uint32 TNAME_MAXKEEP = 29;

/* The character map: one code point per 8-bit character. */
constexpr int UCSMAP_SIZE = 256;

/* The largest sheet a host of this kind holds (the same as LibreOffice):
 * repeat counts in files are limited to it, and no cell beyond it is asked
 * for, so that a hostile repeat count cannot make work without end. */
constexpr uint32 MAX_COLUMNS = 16384;
constexpr uint32 MAX_ROWS    = 1048576;

/* Rows whose last used column the pre-scan remembers (entries 1..9999). */
constexpr uint32 NCOLCACHE_SIZE = 10000;

/* The working tree and its fixed paths. */
constexpr uint32 COMMAND_BUFSIZE = 1024;

#endif
