/* format_locales.h -- the locales a number format code can name.
 *
 * A format code names its locale as "[$-LCID]" or "[$SYMBOL-LCID]", LCID
 * in hexadecimal (Windows locale identifiers, as the common spreadsheet
 * programs write them).  The module maps a data style's number:language and
 * number:country to such an identifier on a load and back on a save; the
 * host shows a value with that locale's separators and names.  Kept sorted
 * by identifier (checked below), searched by both sides.
 */
#ifndef MODULE_FORMAT_LOCALES_H
#define MODULE_FORMAT_LOCALES_H

#include <array>
#include <cstdint>

struct FormatLocale {
    uint16_t    lcid;        /* Windows locale identifier */
    const char *language;    /* ISO 639 code, as number:language */
    const char *country;     /* ISO 3166 code, as number:country ("" none) */
};

inline constexpr std::array<FormatLocale, 44> FORMAT_LOCALES{{
    {0x0403, "ca", "ES"}, {0x0405, "cs", "CZ"}, {0x0406, "da", "DK"},
    {0x0407, "de", "DE"}, {0x0408, "el", "GR"}, {0x0409, "en", "US"},
    {0x040A, "es", "ES"}, {0x040B, "fi", "FI"}, {0x040C, "fr", "FR"},
    {0x040D, "he", "IL"}, {0x040E, "hu", "HU"}, {0x0410, "it", "IT"},
    {0x0411, "ja", "JP"}, {0x0412, "ko", "KR"}, {0x0413, "nl", "NL"},
    {0x0414, "nb", "NO"}, {0x0415, "pl", "PL"}, {0x0416, "pt", "BR"},
    {0x0419, "ru", "RU"}, {0x041A, "hr", "HR"}, {0x041B, "sk", "SK"},
    {0x041D, "sv", "SE"}, {0x041F, "tr", "TR"}, {0x0422, "uk", "UA"},
    {0x0424, "sl", "SI"}, {0x0425, "et", "EE"}, {0x0426, "lv", "LV"},
    {0x0427, "lt", "LT"}, {0x0804, "zh", "CN"}, {0x0807, "de", "CH"},
    {0x0809, "en", "GB"}, {0x080A, "es", "MX"}, {0x080C, "fr", "BE"},
    {0x0813, "nl", "BE"}, {0x0816, "pt", "PT"}, {0x0C07, "de", "AT"},
    {0x0C09, "en", "AU"}, {0x0C0C, "fr", "CA"}, {0x1009, "en", "CA"},
    {0x100C, "fr", "CH"}, {0x1407, "de", "LI"}, {0x1409, "en", "NZ"},
    {0x1809, "en", "IE"}, {0x1C09, "en", "ZA"},
}};

constexpr bool FormatLocalesSorted()
{
    for (std::size_t i = 1; i < FORMAT_LOCALES.size(); i++)
        if (FORMAT_LOCALES[i - 1].lcid >= FORMAT_LOCALES[i].lcid)
            return false;
    return true;
}
static_assert(FormatLocalesSorted(), "FORMAT_LOCALES is searched by identifier");

/* The entry of an identifier; nullptr when the table has none. */
constexpr const FormatLocale *FindFormatLocale(uint16_t lcid)
{
    std::size_t lo = 0, hi = FORMAT_LOCALES.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (FORMAT_LOCALES[mid].lcid == lcid)
            return &FORMAT_LOCALES[mid];
        if (FORMAT_LOCALES[mid].lcid < lcid)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

/* Whether a locale groups thousands with a no-break space (U+00A0), as
 * LibreOffice 7.4 shows them: there a no-break space in a format's literal
 * text is read as a plain space. */
constexpr bool GroupsWithNoBreakSpace(uint16_t lcid)
{
    switch (lcid) {
    case 0x0405: case 0x040B: case 0x040C: case 0x040E: case 0x0414: case 0x0415:
    case 0x0419: case 0x041B: case 0x041D: case 0x0422: case 0x0425: case 0x0426:
    case 0x0816: case 0x0C0C: case 0x1C09:
        return true;
    default:
        return false;
    }
}

#endif
