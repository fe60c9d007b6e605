/* data_styles.h -- the number formats of a load: the data styles of a
 * document (number:number-style, currency-style, percentage-style,
 * date-style, time-style, boolean-style, text-style) translated into format
 * codes of the host (the notation of cell.h's c_Format), the common cell
 * styles of styles.xml that the automatic ones inherit from, and the
 * document's null date.
 *
 * A data style is read once, as the text of its element, and translated
 * once, when all styles of the document are known (its maps name other
 * data styles); cells find
 * their code through their cell style, by name, in constant time.
 */
#ifndef CONVERT_DATA_STYLES_H
#define CONVERT_DATA_STYLES_H

#include "ods_tools.h"

/* The longest format code kept, with its NUL; a longer one is not kept. */
constexpr uint32 FORMATCODE_SIZE = 1024;
/* The longest data style element read (its text in the file). */
constexpr uint32 DATASTYLE_TEXT_MAX = 262144;
/* Decimal places, digits and exponent digits of a format, at most. */
constexpr uint32 FORMAT_DIGITS_MAX = 30;
/* Conditional sections (style:map) of one data style, at most. */
constexpr uint32 FORMAT_MAPS_MAX = 3;
/* Parent styles followed from one cell style, at most. */
constexpr uint32 STYLE_CHAIN_MAX = 64;

/* Translates one data style element (xml, len bytes: its start tag to its
 * end tag, as in the file) into a format code in the host's character set
 * (code, size bytes).  For each style:map the section of the style it
 * applies is asked of section; with section NULL the result is the style's
 * own section alone, without maps and without the locale in front.
 * deflcid is the locale of a style without its own (0: none, the reader's
 * own; the load gives 0, as LibreOffice reads such a style).  FALSE when the
 * style cannot be translated. */
typedef CONST_STRPTR (*DataStyleSection)(CONST_STRPTR name);
[[nodiscard]] BOOL TranslateDataStyle(CONST_STRPTR xml, uint32 len, uint16 deflcid,
                                      DataStyleSection section, STRPTR code, uint32 size);
/* The locale identifier of an ODF language and country ("de", "DE"); 0
 * when the table has none.  An empty country takes the language's first. */
uint16 LocaleIdOf(CONST_STRPTR language, CONST_STRPTR country);

/* ---- the data styles of one load ---------------------------------------- */

/* Empties the table of data styles, cell style links and common styles. */
void ResetDataStyles(void);
/* Records the data style element xml (len bytes) under its name. */
void NoteDataStyle(CONST_STRPTR xml, uint32 len);
/* Reads the data style whose start tag the stream has just passed (tag its
 * text, start the position before it, closed: self-closed) and records
 * it; the stream is left after its end tag. */
void ReadDataStyleElement(BPTR fpr, CONST_STRPTR tag, int64 start, BOOL closed);
/* A record of a cell style's parent and data style names (empty: none),
 * kept until ResetDataStyles; NULL when it names neither (or without
 * memory). */
StyleLink *NewStyleLink(CONST_STRPTR parent, CONST_STRPTR datastyle);
/* The default cell style (style:default-style of table-cell), a record
 * taken over from the caller. */
void NoteDefaultCellStyle(CFNode *node);
/* The data styles of this load that could not be translated (their cells
 * show their values in the standard format) since the last call. */
uint64 TakeUntranslatedFormats(void);
/* The common cell styles read from styles.xml (records as in flist) and
 * their borders, and the default cell style (NULL name). */
extern List commonlist, commonborders;
/* Translates every data style once, gives each cell style of flist and of
 * commonlist what its parents give it (font style, colours, alignment,
 * borders, data style), adds the common styles to flist so that a cell may
 * name one, and gives each record its format code (CFNode.datacode).
 * FALSE when a record of the styles (also one noted while reading them)
 * could not be had: the load then fails, as without its styles. */
[[nodiscard]] BOOL ResolveCellStyles(void);
/* Reads the common styles and the data styles of styles.xml (path); TRUE
 * also when there is no such file; FALSE when a record cannot be had. */
[[nodiscard]] BOOL ReadCommonStyles(CONST_STRPTR path);

/* The code of a data style by name; NULL when none. */
CONST_STRPTR DataStyleCode(CONST_STRPTR name);
/* The code a formula's cached result of this value type implies (date,
 * time, percentage, currency, boolean; datevalue has a time part); NULL
 * for the others. */
CONST_STRPTR ImpliedFormat(CONST_STRPTR valuetype, CONST_STRPTR currency, bool withtime);

/* ---- dates, times and the null date ------------------------------------ */

/* The document's null date as days after 1899-12-30 (table:null-date). */
void SetImportNullDate(LONG days);
LONG ImportNullDate(void);
/* An xsd:date or xsd:dateTime ("2024-03-15", "2024-03-15T12:30:00.5",
 * "-0044-03-15") as days after the null date; FALSE when it is none. */
[[nodiscard]] BOOL DateValueDays(CONST_STRPTR text, uint32 len, LONG nulldate, double *days);
/* An xsd:duration ("PT12H30M00S", "-PT1H", "P1DT2H", "PT12H30M15.5S") as
 * days; FALSE when it is none. */
[[nodiscard]] BOOL DurationDays(CONST_STRPTR text, uint32 len, double *days);

#endif
