/* ods_limits.h -- the named limits of the module, each with its reason.
 *
 * Bounds checks use these names, never a bare number.
 */
#ifndef MODULE_ODS_LIMITS_H
#define MODULE_ODS_LIMITS_H

#include "../platform/types.h"

/* Tag texts, attribute values and the texts of most cells go through a
 * buffer of this size: at most 1023 characters and the NUL byte.  A cell
 * text or formula that does not fit is read again into a buffer of the
 * sizes below, taken for it alone. */
constexpr uint32 XML_BUFSIZE = 1024;
constexpr uint32 XML_MAXTEXT = XML_BUFSIZE - 1;

/* The longest cell text or formula kept whole, in host characters (the
 * longest cell text the common spreadsheet programs keep); a longer one is
 * cut there and the cut is reported to the host. */
constexpr uint32 CELLTEXT_MAX = 32767;
/* A cell's content for the host: "#" before a text (a formula begins with
 * its "="), CELLTEXT_MAX characters and the NUL. */
constexpr uint32 CELLTEXT_SIZE = CELLTEXT_MAX + 2;
/* The same text in the file, escaped UTF-8: a host character takes at most
 * 10 bytes there (a numeric character reference "&#1114111;"; an entity
 * takes at most 6, a UTF-8 sequence at most 4), and the NUL. */
constexpr uint32 CELLTEXT_XMLSIZE = CELLTEXT_MAX * 10 + 1;
/* A cell's start tag with a formula and a text value (its cached result)
 * of that length beside the cell's other attributes. */
constexpr uint32 CELLTAG_SIZE = 2 * CELLTEXT_XMLSIZE + XML_BUFSIZE;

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
