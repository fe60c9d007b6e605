/* number_format.h -- the reference host's number formatter: shows a value
 * through a format code as LibreOffice Calc shows it in a cell.
 *
 * A format code is in LibreOffice's en-US notation (module/cell.h, c_Format):
 * "." the decimal point and "," the grouping mark of the code, sections by
 * ";" with optional conditions ("[>0]", "[<=-1]"), colours ("[RED]") that a
 * text does not show, "[$SYM-LCID]" currency symbols and "[$-LCID]" the
 * locale of a section, "\"text\"" and "\\c" literals, "@" the text, digit
 * placeholders "0 # ?", "E+00" exponents, "%", fractions "# ?/?" and
 * "# ??/16", date and time codes (Y M D N Q WW H S AM/PM A/P [H] [MM] [SS]
 * and fractions of seconds), "BOOLEAN" and "General".  The separators,
 * the month and day names, AM/PM and the truth values are those of the
 * section's locale (English, German and French; other languages show
 * English names).
 *
 * Codes and results are in the host's character set, like c_Format and
 * c_Text.  A code is parsed once and kept in a small per-thread cache.
 */
#ifndef HOST_NUMBER_FORMAT_H
#define HOST_NUMBER_FORMAT_H

#include <string>

namespace host {

/* The value as shown through code (NULL, "" or "General": the host's
 * standard format).  nullDate is the document's null date as days after
 * 1899-12-30 (0 for 1899-12-30, 1462 for 1904-01-01): a date or time value
 * counts days from it.  standardDecimals is the document's limit of the
 * decimal places the standard format shows (StandardDecimalsOf in
 * module/iotype.h; -1 none): with a limit a number in the standard format
 * shows rounded to that many places, trailing zeros left out, and beyond
 * 1E+15 in exponent form with that many decimals ("76.33", "1.23E+15" for
 * 2), as LibreOffice shows it. */
std::string FormatValue(double value, const char *code, long nullDate, int standardDecimals = -1);

/* A text shown through the text section of code ("@" and its literals);
 * the text itself when code has no text section. */
std::string FormatText(const char *text, const char *code);

/* What a format code shows, as far as a host that keeps only a kind needs
 * to know it: the kind of its first section and that section's decimal
 * places (the digit places after the decimal point; 0 where it has none). */
enum class FormatKind { General, Number, Percent, Currency, Scientific, Fraction, Date, Time,
                        DateTime, Boolean, Text };
struct FormatInfo {
    FormatKind kind = FormatKind::General;
    int decimals = 0;
};
FormatInfo DescribeFormat(const char *code);

/* Typed input that a spreadsheet reads as a number with a format, as it
 * does when a user types it into a cell without one: "19%" (0.19, "0%"),
 * "95,00 \u20ac" and "$1,234.50" (currencies), "15.03.2024", "2024-03-15",
 * "03/15/2024" (dates from nullDate, optionally with a time), "12:30",
 * "12:30:45", "1:05 PM", "25:30" (times and durations), "1,234.50" and
 * "1.234,56" (grouped numbers).  The input is in the host's character set;
 * false for anything else (plain numbers included: the host reads those
 * itself). */
bool ReadTypedNumber(const char *input, long nullDate, double &value, std::string &format);

} // namespace host

#endif
