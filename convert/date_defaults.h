/* date_defaults.h -- the date formats a locale gives a date style that asks
 * for them: number:automatic-order="true" on a style whose elements are
 * those of one of the locale's standard date formats takes that format (its
 * order and separators), and number:format-source="language" takes the
 * locale's own short or long date.  The codes are those LibreOffice 7.4
 * shows for each locale (measured through its CSV export of cells as
 * shown); an entry without a code (nullptr) keeps the style's own order.
 */
#ifndef CONVERT_DATE_DEFAULTS_H
#define CONVERT_DATE_DEFAULTS_H

#include <array>
#include <cstdint>

#include "../module/format_locales.h"

/* The standard formats, by the elements they hold. */
enum DateDefault : uint8_t {
    /* The enumerators are the positions of the strings in DateDefaults::codes, so their order and
       the order of the strings in each row of DATE_DEFAULTS have to change together: this one is
       0, DD_DDMMM is 9, DD_SYSTEM_SHORT is 12. One put in the middle shifts the meaning of the
       strings behind it in each row, and nothing in this header would notice. The names tell which
       elements a style holds, not the order they are shown in: for en-US this entry gives
       "MM/DD/YY". */
    DD_DDMMYY,          /* long day, long month, short year */
    DD_DDMMYYYY,        /* long day, long month, long year */
    DD_DMMMYY,          /* day, short month name, short year */
    DD_DMMMYYYY,        /* day, short month name, long year */
    DD_DMMMMYYYY,       /* day, long month name, long year */
    DD_NNDMMMYY,        /* short weekday, day, short month name, short year */
    DD_NNDMMMMYYYY,     /* short weekday, day, long month name, long year */
    DD_NNNNDMMMMYYYY,   /* long weekday, day, long month name, long year */
    DD_MMYY,            /* long month, short year */
    DD_DDMMM,           /* long day, short month name */
    DD_DDMMYYYY_HHMM,   /* long day, month and year, hours and minutes */
    DD_DDMMYYYY_HHMMSS, /* ... and seconds */
    DD_SYSTEM_SHORT,    /* format-source="language": day, month and year */
    DD_SYSTEM_LONG,     /* ... with the weekday */
    DD_SYSTEM_SHORT_HHMM, /* ... with hours and minutes */
    DD_COUNT
};

/* One row of the table. It stays a plain aggregate so that the whole table can be a constant
   filled from braces. The codes point to string literals, which live as long as the program, so
   whoever gets one must neither free nor change it. */
struct DateDefaults {
    /* The key of the row, compared for equality alone: 0x0407 (de-DE) and 0x0807 (de-CH) are
       separate rows with codes of their own, and neither stands in for the other. No row has the
       value 0, which DateDefaultCode turns into en-US before it searches. */
    uint16_t lcid;
    /* Indexed by DateDefault. A row with more than DD_COUNT strings does not compile, but a
       shorter one does, and its last entries become nullptr without a word. So after a new
       enumerator before DD_COUNT, a row that was not extended reads as having no code for it.
       Within a code, text between escaped quotes is literal: "D\" de \"MMM" is the day, the word
       "de" between blanks, and the short month name. */
    std::array<const char *, DD_COUNT> codes;
};

/* The size comes from FORMAT_LOCALES, so a row too many does not compile, and a row too few leaves
   a last one with lcid 0 for the check below to compare. The rows follow the order of
   FORMAT_LOCALES. A code need not hold just the elements its enumerator names: cs-CZ answers
   DD_DDMMYY with "DD.MM.YYYY", a long year. The standard and the system formats are also kept
   apart, since they can differ: en-US has "MM/DD/YY" for DD_DDMMYY and "M/D/YY" for
   DD_SYSTEM_SHORT. Being inline, the table is one object for all the sources that include it. */
inline constexpr std::array<DateDefaults, FORMAT_LOCALES.size()> DATE_DEFAULTS{{
    {0x0403, {"DD/MM/YY", "DD/MM/YYYY", "D\" de \"MMM\" de \"YY", "D\" de \"MMM\" de \"YYYY", "D\" de \"MMMM\" de \"YYYY", "NN D\" de \"MMM\" de \"YY", "NN D\" de \"MMMM\" de \"YYYY", "NNNND\" de \"MMMM\" de \"YYYY", "MM/YY", "DD/MMM", "DD/MM/YYYY HH:MM", "DD/MM/YYYY HH:MM:SS", "D/MM/YY", "NNNND\" de \"MMMM\" de \"YYYY", "DD/MM/YY HH:MM"}},  /* ca-ES */
    {0x0405, {"DD.MM.YYYY", "DD.MM.YYYY", "D. MMM. YY", "D. MMM. YYYY", nullptr, "NN, D. MMM. YY", nullptr, nullptr, "MM. YY", "DD. MMM.", "DD.MM.YYYY HH:MM", "DD.MM.YYYY HH:MM:SS", "D. M. YYYY", nullptr, "DD.MM.YY HH:MM"}},  /* cs-CZ */
    {0x0406, {"DD-MM-YY", "DD-MM-YYYY", "D. MMM YY", "D. MMM YYYY", "D. MMMM YYYY", "NN D. MMM YY", "NN D. MMMM YYYY", "NNN D. MMMM YYYY", "MM-YY", "DD-MMM", "DD-MM-YYYY HH:MM", "DD-MM-YYYY HH:MM:SS", "DD-MM-YY", "NNN D. MMMM YYYY", "DD-MM-YY HH:MM"}},  /* da-DK */
    {0x0407, {"DD.MM.YY", "DD.MM.YYYY", "D. MMM YY", "D. MMM YYYY", "D. MMMM YYYY", "NN, D. MMM YY", "NN, D. MMMM YYYY", "NNNND. MMMM YYYY", "MM.YY", "DD.MMM", "DD.MM.YYYY HH:MM", "DD.MM.YYYY HH:MM:SS", "DD.MM.YY", "NNNND. MMMM YYYY", "DD.MM.YY HH:MM"}},  /* de-DE */
    {0x0408, {"DD/MM/YY", "DD/MM/YYYY", "D MMM YY", "D MMM YYYY", "D MMMM YYYY", "NN, D MMM YY", "NN, D MMMM YYYY", "NNNND MMMM YYYY", "MM/YY", "DD/MMM", "DD/MM/YYYY HH:MM", "DD/MM/YYYY HH:MM:SS", "D/M/YYYY", "NNNND MMMM YYYY", "DD/MM/YY HH:MM"}},  /* el-GR */
    {0x0409, {"MM/DD/YY", "MM/DD/YYYY", "MMM D, YY", "MMM D, YYYY", "MMMM D, YYYY", "NN, MMM D, YY", "NN, MMMM D, YYYY", "NNNNMMMM D, YYYY", "MM/YY", "MMM DD", "MM/DD/YYYY HH:MM AM/PM", "MM/DD/YYYY HH:MM:SS", "M/D/YY", "NNNNMMMM D, YYYY", "MM/DD/YY HH:MM AM/PM"}},  /* en-US */
    {0x040A, {"DD/MM/YY", "DD/MM/YYYY", "D\" de \"MMM\" de \"YY", "D\" de \"MMM\" de \"YYYY", "D\" de \"MMMM\" de \"YYYY", "NN D\" de \"MMM\" de \"YY", "NN D\" de \"MMMM\" de \"YYYY", "NNNND\" de \"MMMM\" de \"YYYY", "MM/YY", "DD/MMM", "DD/MM/YYYY HH:MM", "DD/MM/YYYY HH:MM:SS", "D/MM/YY", "NNNND\" de \"MMMM\" de \"YYYY", "DD/MM/YY HH:MM"}},  /* es-ES */
    {0x040B, {"DD.MM.YY", "DD.MM.YYYY", "D. MMM YY", "D. MMM YYYY", "D. MMMM\"ta \"YYYY", "NN D. MMM YY", "NN D. MMMM\"ta \"YYYY", "NNN D. MMMM\"ta \"YYYY", "MM.YY", "DD. MMM", "DD.MM.YYYY HH:MM", "DD.MM.YYYY HH:MM:SS", "D.M.YYYY", "NNN D. MMMM\"ta \"YYYY", "DD.MM.YY HH:MM"}},  /* fi-FI */
    {0x040C, {"DD/MM/YY", "DD/MM/YYYY", "D MMM YY", "D MMM YYYY", "D MMMM YYYY", "NN D MMM YY", "NN D MMMM YYYY", "NNN D MMMM YYYY", "MM/YY", "DD/MMM", "DD/MM/YYYY HH:MM", "DD/MM/YYYY HH:MM:SS", "DD/MM/YYYY", "NNN D MMMM YYYY", "DD/MM/YY HH:MM"}},  /* fr-FR */
    {0x040D, {"DD/MM/YY", "DD/MM/YYYY", "D MMM, YY", "D MMM, YYYY", "MMMM YY", "NN, D MMM, YY", "NN DD MMMM YY", "NNNND MMMM, YYYY", "MM/YY", "DD MMM", "DD/MM/YYYY HH:MM", "DD/MM/YYYY HH:MM:SS", "D/M/YY", "NNNNDD MMMM, YYYY", "DD/MM/YY HH:MM"}},  /* he-IL */
    {0x040E, {"YY.MM.DD.", "YYYY.MM.DD.", "YY. MMM D.", "YYYY. MM. DD.", nullptr, "YY-MM-DD, NN", nullptr, "YYYY. MMMM D., NNN", "YYYY-MM", "MMM D.", "YYYY.MM.DD. HH:MM", "YYYY.MM.DD. HH:MM:SS", "YYYY. MM. DD.", "YYYY. MMMM D., NNN", "YY-MM-DD HH:MM"}},  /* hu-HU */
    {0x0410, {"DD/MM/YY", "DD/MM/YYYY", "D MMM YY", "D MMM YYYY", "D MMMM YYYY", "NN D MMM YY", "NN D MMMM YYYY", "NNN D MMMM YYYY", "MM/YY", "DD/MMM", "DD/MM/YYYY HH:MM", "DD/MM/YYYY HH:MM:SS", "DD/MM/YY", "NNN DD MMMM YYYY", "DD/MM/YY HH:MM"}},  /* it-IT */
    {0x0411, {"YY/MM/DD", "YYYY/MM/DD", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "YY/MM", nullptr, "YYYY/M/D H:MM", "YYYY/M/D H:MM:SS", "YY/M/D", nullptr, "YY/MM/DD HH:MM"}},  /* ja-JP */
    {0x0412, {nullptr, "YYYY/M/D", "YY/M/D", nullptr, nullptr, nullptr, nullptr, "YY-M-D NNN", nullptr, "M-D", nullptr, "YYYY. M. D. H:M:S", nullptr, nullptr, nullptr}},  /* ko-KR */
    {0x0413, {"DD-MM-YY", "DD-MM-YYYY", "D MMM YY", "D MMM YYYY", "D MMMM YYYY", "NN D MMM YY", "NN D MMMM YYYY", "NNN D MMMM YYYY", "MM-YY", "DD-MMM", "DD-MM-YYYY HH:MM", "DD-MM-YYYY HH:MM:SS", "D-MM-YY", "NNN D MMMM YYYY", "DD-MM-YY HH:MM"}},  /* nl-NL */
    {0x0414, {"DD.MM.YY", "DD.MM.YYYY", "D. MMMM YY", "D. MMMM YYYY", "D. MMMM YYYY", "NN D. MMMM YY", "NN D. MMMM YYYY", "NNN D. MMMM YYYY", "MM.YY", "DD. MMMM", "DD.MM.YYYY HH:MM", "DD.MM.YYYY HH:MM:SS", "DD.MM.YY", "NNN DD. MMMM YYYY", "DD.MM.YY HH:MM"}},  /* nb-NO */
    {0x0415, {"D.MM.YY", "D.MM.YYYY", "D MMM YY", "D MMM YYYY", nullptr, "NN, D MMM YY", nullptr, nullptr, "YY-MM", "DD MMM", "YYYY-MM-DD HH:MM", "YYYY-MM-DD HH:MM:SS", "YY-M-D", nullptr, "YY-MM-DD HH:MM"}},  /* pl-PL */
    {0x0416, {"DD/MM/YY", "DD/MM/YYYY", "D\" de \"MMM\" de \"YY", "D\" de \"MMM\" de \"YYYY", "D\" de \"MMMM\" de \"YYYY", "NN, D\" de \"MMM\" de \"YY", "NN, D\" de \"MMMM\" de \"YYYY", "NNNND\" de \"MMMM\" de \"YYYY", "MM/YY", "DD/MMM", "DD/MM/YYYY HH:MM", "DD/MM/YYYY HH:MM:SS", "DD/MM/YY", "NNNND\" de \"MMMM\" de \"YYYY", "DD/MM/YY HH:MM"}},  /* pt-BR */
    {0x0419, {"DD.MM.YY", "DD.MM.YYYY", "D MMM, YY", "D MMM, YYYY", nullptr, "NN, D MMM, YY", nullptr, nullptr, "MM.YY", "DD.MMM", "DD.MM.YYYY HH:MM", "DD.MM.YYYY HH:MM:SS", "D.M.YY", nullptr, "DD.MM.YY HH:MM"}},  /* ru-RU */
    {0x041A, {"DD.MM.YY", "DD.MM.YYYY", "D. MMM YY", "D. MMM YYYY", nullptr, "NN, DD.MMM.YY", nullptr, nullptr, "MM.YY", "MMM.DD", "DD.MM.YYYY HH:MM", "DD.MM.YYYY HH:MM:SS AM/PM", "D.MM.YY", nullptr, "DD.MM.YY HH:MM"}},  /* hr-HR */
    {0x041B, {"DD.MM.YYYY", "DD.MM.YYYY", "D. MMM. YY", "D. MMM. YYYY", "D. MMMM\"a \"YYYY", "NN, D. MMM. YY", "NN, D. MMMM\"a \"YYYY", "NNNND. MMMM\"a \"YYYY", "MM. YY", "DD. MMM.", "DD.MM.YYYY HH:MM", "DD.MM.YYYY HH:MM:SS", "D. M. YYYY", "NNNNDD. MMMM\"a \"YYYY", "DD.MM.YY HH:MM"}},  /* sk-SK */
    {0x041D, {"YY-MM-DD", "YYYY-MM-DD", "D MMM YY", "D MMM YYYY", "D MMMM YYYY", "NN\" den \"D MMM YY", "NN\" den \"D MMMM YYYY", "NNN D MMMM YYYY", "YY-MM", "MMM DD", "YYYY-MM-DD HH:MM", "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD", "NNN D MMMM YYYY", "YY-MM-DD HH:MM"}},  /* sv-SE */
    {0x041F, {"DD.MM.YY", "DD.MM.YYYY", "D.MMM.YY", "D.MMM.YYYY", "D.MMMM.YYYY", "NN D.MMM.YY", "NN D.MMMM.YYYY", "NNN D.MMMM.YYYY", "MM.YY", "DD.MMM", "DD.MM.YYYY HH:MM", "DD.MM.YYYY HH:MM:SS", "DD.MM.YY", "NNN D.MMMM.YYYY", "DD.MM.YY HH:MM"}},  /* tr-TR */
    {0x0422, {"DD.MM.YY", "DD.MM.YYYY", "D MMM, YY", "D MMM, YYYY", nullptr, "NN, D MMM, YY", nullptr, nullptr, "MM.YY", "DD MMM", "DD.MM.YYYY HH:MM", "DD.MM.YYYY HH:MM:SS", "D.M.YY", nullptr, "DD.MM.YY HH:MM"}},  /* uk-UA */
    {0x0424, {"DD.MM.YY", "DD. MM. YYYY", "D. MMM YY", "D. MMM. YYYY", "D. MMMM YYYY", "NN., D. MMM. YY", "NN., D. MMMM YYYY", "NNNND. MMMM YYYY", "MM.YY", "DD. MMM", "DD.MM.YYYY HH:MM", "DD.MM.YYYY HH:MM:SS", "D.M.YY", "NNNND. MMMM YYYY", "DD.MM.YY HH:MM"}},  /* sl-SI */
    {0x0425, {"D.M.YYYY", "DD.MM.YYYY", "D\". IV \"YYYY", "D. MMM YYYY\". a\"", "D. MMMM YYYY\". a\"", "NN, D\". IV \"YYYY", "NN, D. MMMM YYYY\". a\"", "NNNNDD. MMMM YYYY\". a\"", "\"IV \"YYYY", "D. MMM", "DD.MM.YYYY HH:MM", "DD.MM.YYYY HH:MM:SS", "DD.MM.YY", "NNNND. MMMM YYYY\". a\"", "HH:MM DD.MM.YY"}},  /* et-EE */
    {0x0426, {"DD.MM.YY", "DD.MM.YYYY", "D. MMM, YY", "D. MMM, YYYY", "D. MMMM, YYYY", "NN, D. MMMM, YY", "NN, D. MMMM, YYYY", nullptr, "MM.YY", "MMM DD", "DD.MM.YYYY HH:MM", "DD.MM.YYYY HH:MM:SS", "D.M.YY", nullptr, "DD.MM.YY HH:MM"}},  /* lv-LV */
    {0x0427, {nullptr, "YYYY-MM-DD", nullptr, nullptr, nullptr, "YY MMM NN D", nullptr, nullptr, "YY-MM", "MMM-DD", "YYYY-MM-DD HH:MM", "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD", nullptr, "YY-MM-DD HH:MM"}},  /* lt-LT */
    {0x0804, {"YY/M/D", "YYYY/M/D", nullptr, "YYYY.MM.DD", nullptr, nullptr, "YYYY/M/D NNN", nullptr, nullptr, nullptr, nullptr, "YYYY/MM/DD HH:MM:SS", nullptr, nullptr, nullptr}},  /* zh-CN */
    {0x0807, {"DD.MM.YY", "DD.MM.YYYY", "D. MMM YY", "D. MMM YYYY", "D. MMMM YYYY", "NN, D. MMM YY", "NN, D. MMMM YYYY", "NNNND. MMMM YYYY", "MM.YY", "DD.MMM", "DD.MM.YYYY HH:MM", "DD.MM.YYYY HH:MM:SS", "D.MM.YY", "NNNNDD. MMMM YYYY", "DD.MM.YY HH:MM"}},  /* de-CH */
    {0x0809, {"DD/MM/YY", "DD/MM/YYYY", "D MMM YY", "D MMM YYYY", "D MMMM YYYY", "NN D MMM YY", "NN D MMMM YYYY", "NNN D MMMM YYYY", "MM/YY", "DD/MMM", "DD/MM/YYYY HH:MM", "DD/MM/YYYY HH:MM:SS", "DD/MM/YY", "NNN D MMMM YYYY", "DD/MM/YY HH:MM"}},  /* en-GB */
    {0x080A, {"DD/MM/YY", "DD/MM/YYYY", "D\" de \"MMM\" de \"YY", "D\" de \"MMM\" de \"YYYY", "D\" de \"MMMM\" de \"YYYY", "NN D\" de \"MMM\" de \"YY", "NN D\" de \"MMMM\" de \"YYYY", "NNN D\" de \"MMMM\" de \"YYYY", "MM/YY", "DD/MMM", "DD/MM/YYYY HH:MM", "DD/MM/YYYY HH:MM:SS", "D/MM/YY", "NNN D\" de \"MMMM\" de \"YYYY", "DD/MM/YY HH:MM"}},  /* es-MX */
    {0x080C, {"DD/MM/YY", "DD/MM/YYYY", "D MMM YY", "D MMM YYYY", "D MMMM YYYY", "NN D MMM YY", "NN D MMMM YYYY", "NNN D MMMM YYYY", "MM/YY", "DD/MMM", "DD/MM/YYYY HH:MM", "DD/MM/YYYY HH:MM:SS", "D/MM/YY", "NNN D MMMM YYYY", "DD/MM/YY HH:MM"}},  /* fr-BE */
    {0x0813, {"DD/MM/YY", "DD/MM/YYYY", "D MMM YY", "D MMM YYYY", "D MMMM YYYY", "NN D MMM YY", "NN D MMMM YYYY", "NNN D MMMM YYYY", "MM/YY", "DD/MMM", "DD/MM/YYYY HH:MM", "DD/MM/YYYY HH:MM:SS", "D/MM/YY", "NNN D MMMM YYYY", "DD/MM/YY HH:MM"}},  /* nl-BE */
    {0x0816, {"DD-MM-YY", "DD-MM-YYYY", "D\" de \"MMM\" de \"YY", "D\" de \"MMM\" de \"YYYY", "D\" de \"MMMM\" de \"YYYY", "NN, D\" de \"MMM\" de \"YY", "NN, D\" de \"MMMM\" de \"YYYY", "NNNND\" de \"MMMM\" de \"YYYY", "MM-YY", "DD-MMM", "DD-MM-YYYY HH:MM", "DD-MM-YYYY HH:MM:SS", "DD-MM-YYYY", "NNNND\" de \"MMMM\" de \"YYYY", "DD-MM-YY HH:MM"}},  /* pt-PT */
    {0x0C07, {"DD.MM.YY", "DD.MM.YYYY", "D. MMM YY", "D. MMM YYYY", "D. MMMM YYYY", "NN, D. MMM YY", "NN, D. MMMM YYYY", "NNNND. MMMM YYYY", "MM.YY", "DD.MMM", "DD.MM.YYYY HH:MM", "DD.MM.YYYY HH:MM:SS", "DD.MM.YYYY", "NNNNDD. MMMM YYYY", "DD.MM.YY HH:MM"}},  /* de-AT */
    {0x0C09, {"DD/MM/YY", "DD/MM/YYYY", "D MMM YY", "D MMM YYYY", "D MMMM YYYY", "NN, D MMM YY", "NN, D MMMM YYYY", "NNNND MMMM YYYY", "MM/YY", "DD/MMM", "DD/MM/YYYY HH:MM", "DD/MM/YYYY HH:MM:SS", "D/MM/YY", "NNNND MMMM YYYY", "DD/MM/YY HH:MM"}},  /* en-AU */
    {0x0C0C, {"YY-MM-DD", "YYYY-MM-DD", "D MMM YY", "D MMM YYYY", "D MMMM YYYY", "NN D MMM YY", "NN D MMMM YYYY", "NNN D MMMM YYYY", "YY-MM", "MMM DD", "YYYY-MM-DD HH:MM", "YYYY-MM-DD HH:MM:SS", "YY-M-D", "NNN D MMMM YYYY", "YYYY-MM-DD HH:MM"}},  /* fr-CA */
    {0x1009, {"YY-MM-DD", "YYYY-MM-DD", "MMM D, YY", "MMM D, YYYY", "MMMM D, YYYY", "NN, MMM D, YY", "NN, MMMM D, YYYY", "NNNNMMMM D, YYYY", "YY-MM", "MMM DD", "YYYY-MM-DD HH:MM", "YYYY-MM-DD HH:MM:SS", "YY-M-D", "NNNNMMMM D, YYYY", "YYYY-MM-DD HH:MM"}},  /* en-CA */
    {0x100C, {"DD.MM.YY", "DD.MM.YYYY", "D MMM YY", "D MMM YYYY", "D MMMM YYYY", "NN, D. MMM YY", "NN, D. MMMM YYYY", "NNNND. MMMM YYYY", "MM.YY", "DD.MMM", "DD.MM.YYYY HH:MM", "DD.MM.YYYY HH:MM:SS", "D.MM.YY", "NNNNDD. MMMM YYYY", "DD.MM.YY HH:MM"}},  /* fr-CH */
    {0x1407, {"DD.MM.YY", "DD.MM.YYYY", "D.MMM YY", "D.MMM YYYY", "D.MMMM YYYY", "NN,D.MMM YY", "NN,D.MMMM YYYY", "NNNND.MMMM YYYY", "MM.YY", "DD.MMM", "DD.MM.YYYY HH:MM", "DD.MM.YYYY HH:MM:SS", "DD.MM.YY", "NNNND.MMMM YYYY", "DD.MM.YY HH:MM"}},  /* de-LI */
    {0x1409, {"DD/MM/YY", "DD/MM/YYYY", "D MMM YY", "D MMM YYYY", "D MMMM YYYY", "NN, D MMM YY", "NN, D MMMM YYYY", "NNNND MMMM YYYY", "MM/YY", "DD/MMM", "DD/MM/YYYY HH:MM", "DD/MM/YYYY HH:MM:SS", "D/MM/YY", "NNNND MMMM YYYY", "DD/MM/YY HH:MM"}},  /* en-NZ */
    {0x1809, {"DD/MM/YY", "DD/MM/YYYY", "D MMM YY", "D MMM YYYY", "D MMMM YYYY", "NN D MMM YY", "NN D MMMM YYYY", "NNN D MMMM YYYY", "MM/YY", "DD/MMM", "DD/MM/YYYY HH:MM", "DD/MM/YYYY HH:MM:SS", "DD/MM/YY", "NNN D MMMM YYYY", "DD/MM/YY HH:MM"}},  /* en-IE */
    {0x1C09, {"YY-MM-DD", "YYYY-MM-DD", "D MMM YY", "D MMM YYYY", "D MMMM YYYY", "NN D MMM YY", "NN D MMMM YYYY", "NNN D MMMM YYYY", "YY/MM", "MMM DD", "YYYY-MM-DD HH:MM", "YYYY-MM-DD HH:MM:SS", "YY-MM-DD", "NNN D MMMM YYYY", "YY-MM-DD HH:MM"}},  /* en-ZA */
}};

/* Compares the two tables position by position, not as sets, so two rows that changed places count
   as a mismatch even when both locales are present. It looks at the lcid alone; whether the codes
   of a row belong to that locale is not checked. It is constexpr so that the assertion below can
   run it while compiling. */
constexpr bool DateDefaultsMatchLocales()
{
    /* One index serves both arrays, because DATE_DEFAULTS is declared with the size of
       FORMAT_LOCALES. */
    for (std::size_t i = 0; i < FORMAT_LOCALES.size(); i++)
        if (DATE_DEFAULTS[i].lcid != FORMAT_LOCALES[i].lcid)
            return false;
    return true;
}
/* A locale added to, removed from or moved within FORMAT_LOCALES stops the build here until its
   row is treated the same way. For example, 0x0407 is the fourth row above, so
   FORMAT_LOCALES[3].lcid has to be 0x0407. The look-up below searches by lcid and would work in
   any order; the assertion is what lets one index be used for both tables. */
static_assert(DateDefaultsMatchLocales(), "DATE_DEFAULTS follows FORMAT_LOCALES entry by entry");

/* The code of a standard format in a locale (0: the system's, en-US);
 * nullptr when the table has none. */
constexpr const char *DateDefaultCode(uint16_t lcid, DateDefault which)
{
    /* This has to come before the search, since no row has the lcid 0 and the loop would end with
       nullptr. Only 0 is replaced: a locale that is not in the table does not fall back to en-US.
       The parameter is a copy, so the caller's value stays as it was. */
    if (lcid == 0)
        lcid = 0x0409;
    /* Walks the rows until the lcid matches and answers from that row alone. For 0x040C and
       DD_DDMMM it passes the rows before fr-FR and returns codes[9], "DD/MMM". The bound on which
       keeps DD_COUNT, or a larger value cast to the type, from reading behind the array; no lower
       bound is needed because the enumeration is unsigned. An entry can itself be nullptr, as for
       ja-JP and DD_DMMMYY. */
    for (const DateDefaults &d : DATE_DEFAULTS)
        if (d.lcid == lcid)
            return which < DD_COUNT ? d.codes[which] : nullptr;
    /* The locale has no row. The caller gets the same nullptr as for a row without that code or a
       which out of range, so it cannot tell these cases apart and has to test the result before
       using it as a string. */
    return nullptr;
}
/* Runs the look-up while compiling, which also shows that it stays usable in constant expressions.
   It reaches codes[12] of the de-DE row, now "DD.MM.YY". The assertion fails when that row goes
   away or has no string at this position, but it does not compare the text, so a shift that leaves
   some other code there would pass. */
static_assert(DateDefaultCode(0x0407, DD_SYSTEM_SHORT) != nullptr, "de-DE has a short date");

#endif
