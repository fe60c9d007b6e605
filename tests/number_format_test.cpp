/* number_format_test.cpp -- the host's number formatter against
 * LibreOffice: a table of values, format codes and the texts LibreOffice
 * 7.4 shows for them (TEXT(value;code) for codes of the en-US locale, a
 * cell with a data style for the separators and names of other locales).
 * The fast tests check the formatter against the table; the interop test
 * has LibreOffice produce every expected text again from the table. */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/formula_eval.h"
#include "host/host.h"
#include "host/number_format.h"
#include "platform/platform.h"
#include "tests/libreoffice.h"
#include "tests/test_support.h"

namespace {

/* value (as written into the file), format code, what TEXT shows (UTF-8) */
struct TextCase {
    // Both sides read this same text: Shown parses it with strtod, and the interop test copies it
    // unchanged into office:value. It must therefore be a number in both notations, such as 1e-10
    // or 45366.7, and it needs no XML escaping.
    const char *value;
    // Held in UTF-8. Shown converts it to the host's character set, while the interop test puts it
    // into a string literal inside a TEXT formula, so quotes in it need no special care in the
    // table.
    const char *code;
    // Compared byte for byte, so blanks count: 5 through "# ?/?" leaves the places of the missing
    // fraction as spaces, and "0_)" leaves one space after the digit.
    const char *shown;
};

const TextCase TEXT_CASES[] = {
    {"5.25", "# ?/?", "5 1/4"},
    {"5", "# ?/?", "5    "},
    {"0", "# ?/?", "0    "},
    {"0.5", "# ?/?", " 1/2"},
    {"-0.5", "# ?/?", "- 1/2"},
    {"0.3333", "?/?", "1/3"},
    {"1.75", "?/?", "7/4"},
    {"5.3", "# ?" "?/16", "5  5/16"},
    {"3.14159", "# ?" "?/??", "3 14/99"},
    {"-0.2", "0", "0"},
    {"-0.2", "0;-0", "-0"},
    {"-5", "\"Total: \"0", "-Total: 5"},
    {"-5", "[$$-409]#,##0.00", "-$5.00"},
    {"-5", "[<-3]0;0", "-5"},
    {"-2", "[<-3]0;0", "2"},
    {"0", "[>0]0;[<0]\"neg\"0", "0"},
    {"-5", "[>0]0;[<0]\"neg\"0", "neg5"},
    {"5", "[>10]0;[<0]0", "5"},
    {"0", "0;-0;\"zero\"", "zero"},
    {"1234.5", "0.00E+00", "1.23E+03"},
    {"0.000123", "0.00E+00", "1.23E-04"},
    {"12345", "##0.0E+0", "12.3E+3"},
    {"123456", "0.00E-00", "1.23E05"},
    {"0.5", "#.00", ".50"},
    {"0.5", "#", "1"},
    {"12", "000-00", "000-12"},
    {"0.5", "0%", "50%"},
    {"0.125", "0.0%", "12.5%"},
    {"-3", "0;(0)", "(3)"},
    {"5", "0_);(0)", "5 "},
    {"5", "*-0", "5"},
    {"45366.7", "DD.MM.YYYY", "15.03.2024"},
    {"45366.7", "[$-407]NNNNDD. MMMM YYYY", "Freitag, 15. M\xC3""\xA4""rz 2024"},
    {"45366.7", "NNNNDD. MMMM YYYY", "Friday, 15. March 2024"},
    {"45366.7", "[$-407]DDD, D. MMM YY", "Fr, 15. M\xC3""\xA4""r 24"},
    {"45366.7", "MMMMM Q QQ WW", "M Q1 1st quarter 11"},
    {"45366.7", "[$-407]Q QQ", "Q1 1. Quartal"},
    {"45366.5208333333", "HH:MM AM/PM", "12:30 PM"},
    {"45366.0208333333", "H:MM AM/PM", "12:30 AM"},
    {"45366.5", "h:mm a/p", "12:00 p"},
    {"1.5", "[HH]:MM", "36:00"},
    {"-1.5", "[HH]:MM", "-36:00"},
    {"0.99999999", "HH:MM:SS", "23:59:59"},
    {"0.99999999", "HH:MM:SS.00", "23:59:59.99"},
    {"0.5", "[MM]", "720"},
    {"-0.25", "HH:MM", "18:00"},
    {"-1", "DD.MM.YYYY", "29.12.1899"},
    {"45366.3324189815", "HH:MM:SS", "07:58:41"},
    {"1", "BOOLEAN", "TRUE"},
    {"0", "BOOLEAN", "FALSE"},
    {"1234.5", "General", "1234.5"},
    {"-1234.5", "[$-407]General", "-1234,5"},
    {"1234.5", "General\" km\"", "1234.5 km"},
    {"2.675", "0.00", "2.68"},
    {"-2.675", "0.00", "-2.68"},
    {"1234.5", "#,##0", "1,235"},
    {"1234567", "#,##0", "1,234,567"},
    {"999.5", "#,##0", "1,000"},
    {"0.5", "0", "1"},
    {"1.5", "0", "2"},
    {"-1.5", "0", "-2"},
    {"12", "00000", "00012"},
    {"-12", "00000", "-00012"},
    {"0", "0.00", "0.00"},
    {"0.000001", "0.00", "0.00"},
    {"1e15", "#,##0", "1,000,000,000,000,000"},
    {"123456789012345678", "0", "123456789012346000"},
    {"0.1", "0.##", "0.1"},
    {"5", "0.##", "5"},
    {"0.05", "?.??", " .05"},
    {"1234.5", "#,##0.00;[RED]-#,##0.00", "1,234.50"},
    {"-1234.5", "#,##0.00;[RED]-#,##0.00", "-1,234.50"},
    {"-95", "[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00", "-$95.00"},
    {"-95", "[$$-409]#,##0.00;[RED]([$$-409]#,##0.00)", "($95.00)"},
    {"1234.5", "[$\xC2""\xA3""-809]#,##0.00", "\xC2""\xA3""1,234.50"},
    {"1234", "[$\xC2""\xA5""-411]#,##0", "\xC2""\xA5""1,234"},
    {"0", "#,##0.00;-#,##0.00;\"-\"", "-"},
    {"5", "0\" days\"", "5 days"},
    {"20.1", "0.0\" \xC2""\xB0""C\"", "20.1 \xC2""\xB0""C"},
    {"0.19", "0%", "19%"},
    {"0.0725", "0.00%", "7.25%"},
    {"-0.19", "0%", "-19%"},
    {"1.5", "0%", "150%"},
    {"1000000", "#,##0,", "1,000"},
    {"1234567", "0.0,,\"M\"", "1.2M"},
    {"0", "0.00E+00", "0.00E+00"},
    {"-1234.5", "0.00E+00", "-1.23E+03"},
    {"1e100", "0.00E+00", "1.00E+100"},
    {"1e-100", "0.0E+000", "1.0E-100"},
    {"99999", "0.0E+00", "1.0E+05"},
    {"5", "@", "5"},
    {"5", "0;-0;0;@", "5"},
    {"5", "\"x\"", "x"},
    {"-5", "\"x\"", "x"},
    {"-5", "0;\"neg\"", "neg"},
    {"0", "[>0]\"pos\";[<0]\"neg\";\"zero\"", "zero"},
    {"3", "[=1]\"one\";[=2]\"two\";0", "3"},
    {"1", "[=1]\"one\";[=2]\"two\";0", "one"},
    {"45366", "MM/DD/YY", "03/15/24"},
    {"28313", "[$-407]EE-MM-DD", "1977-07-07"},
    {"28313", "[$-407]E", "77"},
    {"38400", "[$-407]E", "05"},
    {"38400", "[$-407]EE", "2005"},
    {"45366", "YYYY-MM-DD", "2024-03-15"},
    {"45366.5", "YYYY-MM-DD HH:MM:SS", "2024-03-15 12:00:00"},
    {"45366", "D. MMMM YYYY", "15. March 2024"},
    {"45366", "[$-407]DD. MMM YYYY", "15. M\xC3""\xA4""r 2024"},
    {"45366", "NNN", "Friday"},
    {"45366", "[$-407]NNN", "Freitag"},
    {"45366", "DDDD", "Friday"},
    {"45366", "[$-407]MMMM", "M\xC3""\xA4""rz"},
    {"45366", "MMM D, YYYY", "Mar 15, 2024"},
    {"45292", "[$-407]DD.MM.YYYY", "01.01.2024"},
    {"45300", "NN DD.MM.", "Tue 09.01."},
    {"45323", "[$-407]MMMM YY", "Februar 24"},
    {"45366.999999", "HH:MM:SS", "23:59:59"},
    {"0.520833333333333", "HH:MM", "12:30"},
    {"0.520833333333333", "H:MM:SS AM/PM", "12:30:00 PM"},
    {"0.75", "HH:MM AM/PM", "06:00 PM"},
    {"0", "HH:MM AM/PM", "12:00 AM"},
    {"0.5", "HH:MM AM/PM", "12:00 PM"},
    {"1.0625", "[HH]:MM", "25:30"},
    {"10.5", "[H]:MM:SS", "252:00:00"},
    {"0.0006944", "[MM]:SS", "01:00"},
    {"2.5", "[SS]", "216000"},
    {"0.5000115741", "HH:MM:SS.000", "12:00:01.000"},
    {"0.5000115741", "MM:SS.0", "00:01.0"},
    {"45366.5", "DD.MM.YYYY HH:MM", "15.03.2024 12:00"},
    {"0", "DD.MM.YYYY", "30.12.1899"},
    {"1", "DD.MM.YYYY", "31.12.1899"},
    {"60", "DD.MM.YYYY", "28.02.1900"},
    {"61", "DD.MM.YYYY", "01.03.1900"},
    {"2958466", "DD.MM.YYYY", "01.01.10000"},
    {"45366", "WW", "11"},
    {"45292", "WW", "1"},
    {"45658", "WW", "1"},
    {"45366", "[$-407]WW", "11"},
    {"45658", "[$-407]WW", "1"},
    {"45366", "QQ YYYY", "1st quarter 2024"},
    {"12.5", "General", "12.5"},
    {"0.1", "General", "0.1"},
    {"123456789012", "General", "123456789012"},
    {"0.00001234", "General", "0.00001234"},
    {"-5", "General", "-5"},
    {"0.00069", "YYYY-MM-DD HH:MM:SS", "1899-12-30 00:00:59"},
    {"0.999999", "YYYY-MM-DD HH:MM:SS", "1899-12-31 00:00:00"},
    {"0.999999", "DD HH:MM", "31 00:00"},
    {"0.999999", "YYYY-MM-DD HH:MM:SS.0", "1899-12-30 23:59:59.9"},
    {"0.99999999", "YYYY-MM-DD HH:MM:SS.0", "1899-12-31 00:00:00.0"},
    {"31.999999", "HH:MM:SS", "23:59:59"},
    {"45000.999999", "YYYY MMM DDD DD HH:MM:SS", "2023 Mar Thu 16 00:00:00"},
    {"0.5000069444", "YYYY-MM-DD HH:MM:SS.0", "1899-12-30 12:00:00.6"},
    {"-1234.5", "#,##0.00;(#,##0.00)", "(1,234.50)"},
    {"1234.5", "#,##0.00_);[RED](#,##0.00)", "1,234.50 "},
    {"-1234.5", "#,##0.00_);[RED](#,##0.00)", "(1,234.50)"},
    {"0", "0;-0;;@", ""},
    {"0.3", "[<0.5]\"low\";\"high\"", "low"},
    {"0.7", "[<0.5]\"low\";\"high\"", "high"},
    {"-0.000123", "0.0E+00", "-1.2E-04"},
    {"-3.75", "# ?" "?/?" "?", "-3  3/4 "},
    {"-3.75", "# ?/4", "-3 3/4"},
    {"0.999", "# ?/?", "1    "},
    {"2.9999", "# ?/?", "3    "},
    {"45366", "[$-409]MMMM D, YYYY", "March 15, 2024"},
    {"45366", "MMMMM", "M"},
    {"45366", "YY", "24"},
    {"45366", "D/M/YY", "15/3/24"},
    {"45366.75", "[$-407]HH:MM", "18:00"},
    {"0.5", "H \"h\" MM \"min\"", "12 h 00 min"},
    {"1.25", "[H]\"h\"", "30h"},
    {"123.456", "000.0", "123.5"},
    {"5", "\"+\"0;\"-\"0;\"0\"", "+5"},
    {"-5", "\"+\"0;\"-\"0;\"0\"", "-5"},
    {"1e-5", "0.00000", "0.00001"},
    {"1234567890.123", "#,##0.000", "1,234,567,890.123"},
    {"0.5", "?" "?0.0", "  0.5"},
    {"12", "?0", "12"},
    {"1", "#,###", "1"},
    {"0", "#,###", ""},
    {"1234", "#,###", "1,234"},
    {"0.1234", "0.0%%", "12.3%%"},
    {"0.5", "0.0 %", "50.0 %"},
    {"12345", "0.0E+0", "1.2E+4"},
    {"0.00012345", "##0.00E+00", "123.45E-06"},
    {"100", "0.##E+00", "1E+02"},
    {"-0.5", "0.00;-0.00;0.00", "-0.50"},
    {"-1e-10", "0.00", "0.00"},
    {"3", "0 \"apples\"", "3 apples"},
    {"3", "\\#0", "#3"},
    {"45366", "\"Day \"D", "Day 15"},
    {"45366", "D\" of \"MMMM", "15 of March"},
    {"0.25", "[$-407]H:MM:SS", "6:00:00"},
    {"-45366", "DD.MM.YYYY", "15.10.1775"},
    {"45366", "DD.MM.YYYY;@", "15.03.2024"},
    {"0", "[HH]:MM:SS", "00:00:00"},
    {"0.99999", "[HH]:MM", "23:59"},
    {"1.5", "[S]", "129600"},
    {"45366", "DDDD DD MMMM YYYY", "Friday 15 March 2024"},
    {"45366", "NNNN", "Friday, "},
    {"45366", "QQ", "1st quarter"},
    {"45292", "[$-40C]MMM MMMM NN NNN", "janv. janvier lun. lundi"},
    {"45323", "[$-40C]MMM MMMM NN NNN", "f\xC3""\xA9""vr. f\xC3""\xA9""vrier jeu. jeudi"},
    {"45354", "[$-40C]MMM MMMM NN NNN", "mars mars dim. dimanche"},
    {"45385", "[$-40C]MMM MMMM NN NNN", "avr. avril mer. mercredi"},
    {"45416", "[$-40C]MMM MMMM NN NNN", "mai mai sam. samedi"},
    {"45447", "[$-40C]MMM MMMM NN NNN", "juin juin mar. mardi"},
    {"45478", "[$-40C]MMM MMMM NN NNN", "juil. juillet ven. vendredi"},
    {"45509", "[$-40C]MMM MMMM NN NNN", "ao\xC3""\xBB""t ao\xC3""\xBB""t lun. lundi"},
    {"45540", "[$-40C]MMM MMMM NN NNN", "sept. septembre jeu. jeudi"},
    {"45571", "[$-40C]MMM MMMM NN NNN", "oct. octobre dim. dimanche"},
    {"45602", "[$-40C]MMM MMMM NN NNN", "nov. novembre mer. mercredi"},
    {"45633", "[$-40C]MMM MMMM NN NNN", "d\xC3""\xA9""c. d\xC3""\xA9""cembre sam. samedi"},
    {"45366", "[$-40C]NN NNN NNNN", "ven. vendredi vendredi "},
    {"45367", "[$-40C]NN NNN NNNN", "sam. samedi samedi "},
    {"45368", "[$-40C]NN NNN NNNN", "dim. dimanche dimanche "},
    {"45369", "[$-40C]NN NNN NNNN", "lun. lundi lundi "},
    {"45370", "[$-40C]NN NNN NNNN", "mar. mardi mardi "},
    {"45371", "[$-40C]NN NNN NNNN", "mer. mercredi mercredi "},
    {"45372", "[$-40C]NN NNN NNNN", "jeu. jeudi jeudi "},
    {"45366.75", "[$-40C]HH:MM AM/PM", "06:00 PM"},
    {"45366", "[$-40C]Q QQ", "T1 1er trimestre"},
    {"1", "[$-40C]BOOLEAN", "VRAI"},
    {"0", "#,##0.00;-#,##0.00;", ""},
    {"-5", "General;-General", "-5"},
    {"-5", "General;(General)", "(5)"},
    {"5", "[>10]0;[<0]0", "5"},
    {"-5", "[RED]0;[BLUE]-0", "-5"},
    {"1234.5678", "#,##0.00,", "1.23"},
    {"-0.4", "0;-0;\"zero\"", "-0"},
    {"0.4", "0;-0;\"zero\"", "0"},
    {"1e16", "0", "10000000000000000"},
    {"123456789012345", "#,##0.00", "123,456,789,012,345.00"},
    {"12.345", "0.0#", "12.35"},
    {"12.3", "0.0#", "12.3"},
    {"12", "0.0#", "12.0"},
    {"0", "0.0E+00;-0.0E+00", "0.0E+00"},
    {"-1", "[$-409]MM/DD/YYYY", "12/29/1899"},
    {"45366.5", "YYYY-MM-DD\"T\"HH:MM:SS", "2024-03-15T12:00:00"},
    {"0.5", "hh:mm:ss AM/PM", "12:00:00 PM"},
    {"90", "[MM]:SS", "129600:00"},
    {"-0.5", "[HH]:MM;[RED]-[HH]:MM", "-12:00"},
    {"12345.6789", "#,##0\" \";(#,##0\")\"", "12,346 "},
    {"-12345.6789", "#,##0\" \";[RED](#,##0\")\"", "(12,346)"},
    {"-0.114583333333333", "[H]:MM;-H:MM", "-2:45"},
    {"-1.2000000000116415", "M/D/YY H:MM AM/PM", "12/28/99 7:12 PM"},
    {"-1.2000000000116415", "H:MM AM/PM", "7:11 PM"},
    {"0.7999999999432871", "M/D/YY H:MM", "12/30/99 19:12"},
    {"0.7999999999432871", "H:MM", "19:11"},
    {"0.7999999999432871", "M/D/YY H:MM:SS", "12/30/99 19:12:00"},
    {"0.7999999999409723", "M/D/YY H:MM", "12/30/99 19:11"},
    {"0.7999999999409723", "M/D/YY H:MM:SS", "12/30/99 19:11:59"},
    {"-1.200000000056713", "M/D/YY H:MM", "12/28/99 19:12"},
    {"-1.2000000000590276", "M/D/YY H:MM", "12/28/99 19:11"},
    {"100.79999999994328", "M/D/YY H:MM", "4/9/00 19:12"},
    {"100.79999999994328", "H:MM", "19:11"},
    {"100.79999999994097", "M/D/YY H:MM", "4/9/00 19:11"},
    {"45366.799999999945", "M/D/YY H:MM", "3/15/24 19:12"},
    {"45366.799999999945", "H:MM", "19:12"},
    {"1000000.7999999996", "M/D/YYYY H:MM:SS", "11/26/4637 19:12:00"},
    {"1000000.7999999993", "M/D/YYYY H:MM:SS", "11/26/4637 19:11:59"},
    {"1000000.7999999993", "H:MM:SS", "19:12:00"},
    {"2900000.799999995", "M/D/YYYY H:MM:SS", "12/5/9839 19:12:00"},
    {"2900000.799999993", "M/D/YYYY H:MM:SS", "12/5/9839 19:11:59"},
    {"-1.114583333333333", "[H]:MM;-H:MM", "-2:45"},
    {"-0.114583333333333", "[H]:MM;H:MM", "2:45"},
    {"-0.114583333333333", "H:MM;-[H]:MM", "-2:45"},
    {"-0.75", "HH:MM AM/PM;-HH:MM AM/PM", "-06:00 PM"},
    {"-45366.25", "DD.MM.YYYY;-DD.MM.YYYY HH:MM", "-15.03.2024 06:00"},
    {"3.14159265358979", "# ?" "??" "?/?" "??" "?", "3   16/113 "},
    {"0.123", "?/?" "??" "??" "??", "123/1000   "},
};

/* value, format code as the load gives it, what a cell with the data style
 * shows, the data style (style:name "N") */
struct CellCase {
    // Parsed by strtod for the host and written unchanged as office:value for LibreOffice, as in
    // TextCase.
    const char *value;
    // Goes to the host's formatter and to the failure messages. LibreOffice never sees it in this
    // test; it gets dataStyle instead, so the two must be kept describing the same format.
    const char *code;
    // UTF-8 text that both the host and LibreOffice have to produce. The French and Swedish rows
    // group digits with a no-break space (C2 A0), not an ordinary blank.
    const char *shown;
    // An XML fragment pasted into the document without escaping, so it must be well formed and
    // carry entities such as &gt; itself. The quoted names "N" and "NP" are placeholders made
    // unique for each row. A format with two sections needs two styles: NP for values from 0 up,
    // and N for the rest, with a style:map in N that leads to NP. NP stands first in the fragment.
    const char *dataStyle;
};

// The locale tag in a code decides the separators: 1234567.891 shows as 1.234.567,89 with 407, as
// 1'234'567.89 with 807 and as 1,234,567.89 with 809. A tag on a currency symbol does the same, so
// 95 with the euro sign and 407 gets a decimal comma. A row's index becomes its row in the second
// sheet and the number in its style names.
const CellCase CELL_CASES[] = {
    {"-1234567.891", "[$-407]#,##0.00", "-1.234.567,89",
     "<number:number-style style:name=\"N\" number:language=\"de\" number:country=\"DE\"><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:number-style>"},
    {"-1234567.891", "[$-40C]#,##0.00", "-1\xC2""\xA0""234\xC2""\xA0""567,89",
     "<number:number-style style:name=\"N\" number:language=\"fr\" number:country=\"FR\"><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:number-style>"},
    {"1234567.891", "[$-41D]#,##0.00", "1\xC2""\xA0""234\xC2""\xA0""567,89",
     "<number:number-style style:name=\"N\" number:language=\"sv\" number:country=\"SE\"><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:number-style>"},
    {"1234567.891", "[$-807]#,##0.00", "1'234'567.89",
     "<number:number-style style:name=\"N\" number:language=\"de\" number:country=\"CH\"><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:number-style>"},
    {"1234567.891", "[$-809]#,##0.00", "1,234,567.89",
     "<number:number-style style:name=\"N\" number:language=\"en\" number:country=\"GB\"><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:number-style>"},
    {"0.5", "[$-407]0.0", "0,5",
     "<number:number-style style:name=\"N\" number:language=\"de\" number:country=\"DE\"><number:number number:decimal-places=\"1\" number:min-integer-digits=\"1\"/></number:number-style>"},
    {"95", "#,##0.00 [$\xE2""\x82""\xAC""-407];[RED]-#,##0.00 [$\xE2""\x82""\xAC""-407]", "95,00 \xE2""\x82""\xAC""",
     "<number:currency-style style:name=\"NP\" number:language=\"de\" number:country=\"DE\" style:volatile=\"true\"><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/><number:text> </number:text><number:currency-symbol number:language=\"de\" number:country=\"DE\">\xE2""\x82""\xAC""</number:currency-symbol></number:currency-style><number:currency-style style:name=\"N\" number:language=\"de\" number:country=\"DE\"><style:text-properties fo:color=\"#ff0000\"/><number:text>-</number:text><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/><number:text> </number:text><number:currency-symbol number:language=\"de\" number:country=\"DE\">\xE2""\x82""\xAC""</number:currency-symbol><style:map style:condition=\"value()&gt;=0\" style:apply-style-name=\"NP\"/></number:currency-style>"},
    {"-1234.5", "#,##0.00 [$\xE2""\x82""\xAC""-407];[RED]-#,##0.00 [$\xE2""\x82""\xAC""-407]", "-1.234,50 \xE2""\x82""\xAC""",
     "<number:currency-style style:name=\"NP\" number:language=\"de\" number:country=\"DE\" style:volatile=\"true\"><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/><number:text> </number:text><number:currency-symbol number:language=\"de\" number:country=\"DE\">\xE2""\x82""\xAC""</number:currency-symbol></number:currency-style><number:currency-style style:name=\"N\" number:language=\"de\" number:country=\"DE\"><style:text-properties fo:color=\"#ff0000\"/><number:text>-</number:text><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/><number:text> </number:text><number:currency-symbol number:language=\"de\" number:country=\"DE\">\xE2""\x82""\xAC""</number:currency-symbol><style:map style:condition=\"value()&gt;=0\" style:apply-style-name=\"NP\"/></number:currency-style>"},
    {"1234", "[$\xC2""\xA5""-411]#,##0", "\xC2""\xA5""1,234",
     "<number:currency-style style:name=\"N\" number:language=\"ja\" number:country=\"JP\"><number:currency-symbol number:language=\"ja\" number:country=\"JP\">\xC2""\xA5""</number:currency-symbol><number:number number:decimal-places=\"0\" number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:currency-style>"},
    {"45366", "[$-407]DD. MMMM YYYY", "15. M\xC3""\xA4""rz 2024",
     "<number:date-style style:name=\"N\" number:language=\"de\" number:country=\"DE\"><number:day number:style=\"long\"/><number:text>. </number:text><number:month number:textual=\"true\" number:style=\"long\"/><number:text> </number:text><number:year number:style=\"long\"/></number:date-style>"},
    {"45366", "[$-407]NNNNDD. MMMM YYYY", "Freitag, 15. M\xC3""\xA4""rz 2024",
     "<number:date-style style:name=\"N\" number:language=\"de\" number:country=\"DE\"><number:day-of-week number:style=\"long\"/><number:text>, </number:text><number:day number:style=\"long\"/><number:text>. </number:text><number:month number:textual=\"true\" number:style=\"long\"/><number:text> </number:text><number:year number:style=\"long\"/></number:date-style>"},
    {"0.5000115741", "[$-407]HH:MM:SS.00", "12:00:01,00",
     "<number:time-style style:name=\"N\" number:language=\"de\" number:country=\"DE\"><number:hours number:style=\"long\"/><number:text>:</number:text><number:minutes number:style=\"long\"/><number:text>:</number:text><number:seconds number:style=\"long\" number:decimal-places=\"2\"/></number:time-style>"},
    {"0.520833333333333", "[HH]:MM", "12:30",
     "<number:time-style style:name=\"N\" number:truncate-on-overflow=\"false\"><number:hours number:style=\"long\"/><number:text>:</number:text><number:minutes number:style=\"long\"/></number:time-style>"},
    {"1", "[$-407]BOOLEAN", "WAHR",
     "<number:boolean-style style:name=\"N\" number:language=\"de\" number:country=\"DE\"><number:boolean/></number:boolean-style>"},
    {"0", "BOOLEAN", "FALSE",
     "<number:boolean-style style:name=\"N\"><number:boolean/></number:boolean-style>"},
    {"45366", "[$-809]DD/MM/YYYY", "15/03/2024",
     "<number:date-style style:name=\"N\" number:language=\"en\" number:country=\"GB\"><number:day number:style=\"long\"/><number:text>/</number:text><number:month number:style=\"long\"/><number:text>/</number:text><number:year number:style=\"long\"/></number:date-style>"},
    {"45366", "[$-407]NN, D. MMM YY", "Fr, 15. M\xC3""\xA4""r 24",
     "<number:date-style style:name=\"N\" number:language=\"de\" number:country=\"DE\"><number:day-of-week/><number:text>, </number:text><number:day/><number:text>. </number:text><number:month number:textual=\"true\"/><number:text> </number:text><number:year/></number:date-style>"},
    {"0.125", "[$-407]0.0 %", "12,5 %",
     "<number:percentage-style style:name=\"N\" number:language=\"de\" number:country=\"DE\"><number:number number:decimal-places=\"1\" number:min-integer-digits=\"1\"/><number:text> %</number:text></number:percentage-style>"},
    {"0.75", "[$-407]H:MM AM/PM", "6:00 nachm.",
     "<number:time-style style:name=\"N\" number:language=\"de\" number:country=\"DE\"><number:hours/><number:text>:</number:text><number:minutes number:style=\"long\"/><number:text> </number:text><number:am-pm/></number:time-style>"},
    {"1234.5", "[$-407]General", "1234,5",
     "<number:number-style style:name=\"N\" number:language=\"de\" number:country=\"DE\"><number:number number:min-integer-digits=\"1\"/></number:number-style>"},
    {"-1234.5", "[$CHF-807] #,##0.00", "-CHF 1'234.50",
     "<number:currency-style style:name=\"N\" number:language=\"de\" number:country=\"CH\"><number:currency-symbol number:language=\"de\" number:country=\"CH\">CHF</number:currency-symbol><number:text> </number:text><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:currency-style>"},
    {"45366", "[$-40C]DD MMMM YYYY", "15 mars 2024",
     "<number:date-style style:name=\"N\" number:language=\"fr\" number:country=\"FR\"><number:day number:style=\"long\"/><number:text> </number:text><number:month number:textual=\"true\" number:style=\"long\"/><number:text> </number:text><number:year number:style=\"long\"/></number:date-style>"},
};

/* The tables hold the euro sign: the formatter's tests run in the host's
 * default character set, whatever a test before them chose. */
class NumberFormat : public ::testing::Test {
protected:
    // googletest calls this before each test of the fixture and of the one derived from it, so no
    // test body has to set the character set itself.
    void SetUp() override
    {
        // Saved before the overwrite; the other way round TearDown would put back windows-1252
        // instead of the earlier setting.
        saved_ = platform::settings().codeset;
        // Windows-1252 has the euro sign as the single byte 80, which DescribesTheFirstSection
        // writes directly into its currency code. It also holds the accented letters and the
        // no-break space that the tables expect.
        platform::settings().codeset = "windows-1252";
    }
    // Runs after a failed ASSERT or a skip too, so the setting, which outlives the fixture object,
    // does not leak into tests that follow.
    void TearDown() override { platform::settings().codeset = saved_; }
    // googletest builds a new fixture object for each test, so this holds the setting found at the
    // start of the current one.
    std::string saved_;
};

// Adds nothing but a suite name of its own, so that a test filter can pick or leave out the slow
// run with LibreOffice while the character set is still prepared by the base fixture.
class InteropNumberFormat : public NumberFormat {};

// The path shared by the table tests: UTF-8 code to host bytes, text to double, FormatValue, and
// the result back to UTF-8, so it can be compared with the table and with LibreOffice's output.
// The last argument of 0 makes dates count from 1899-12-30, which is why 0 shows as 30.12.1899 and
// 45366 as 15.03.2024.
std::string Shown(const char *value, const char *code)
{
    // Without this step the two UTF-8 bytes of a pound sign in a code would reach the formatter as
    // two separate characters of the host's set.
    std::string hostCode = host::Utf8ToHost(code);
    // strtod follows the C locale's decimal point, so a value such as 5.25 needs a locale with a
    // dot here. The conversion back is what turns the host's one-byte letters, as in März, into
    // the two-byte form of the table.
    return host::HostToUtf8(host::FormatValue(std::strtod(value, nullptr), hostCode.c_str(), 0).c_str());
}

// Covers the choice of section, signs, rounding, fractions, exponents, dates and durations. With
// one section the minus goes in front of the whole text, so -5 through "Total: "0 gives -Total: 5.
// A second section gets the value without its sign, so -3 through 0;(0) gives (3). A negative time
// of day counts from the midnight before: -0.25 is 18:00, whereas the duration code [HH]:MM shows
// -1.5 as -36:00.
TEST_F(NumberFormat, ShowsValuesAsLibreOfficesTextFunction)
{
    // EXPECT does not leave the loop, so one run reports all the rows that differ; the streamed
    // value and code tell which row it was.
    for (const TextCase &c : TEXT_CASES)
        EXPECT_EQ(Shown(c.value, c.code), c.shown) << c.value << " through " << c.code;
}

// Uses the codes of CELL_CASES without their data styles, so the locale rules are checked even
// where LibreOffice is not installed.
TEST_F(NumberFormat, ShowsTheSeparatorsAndNamesOfTheLocale)
{
    // Each row is independent of the others; a failed one is named by its value and code and the
    // loop goes on.
    for (const CellCase &c : CELL_CASES)
        EXPECT_EQ(Shown(c.value, c.code), c.shown) << c.value << " through " << c.code;
}

// A null code, an empty one and the format's names in different spellings must all lead to the
// same display as FormatNumber.
TEST_F(NumberFormat, GeneralIsTheStandardFormat)
{
    // The cast gives the list a single element type: a bare nullptr beside string literals would
    // leave the type of the braced list undeducible.
    for (const char *code : {static_cast<const char *>(nullptr), "", "General", "general", "Standard"}) {
        // The sum is 0.30000000000000004 as a double; cut to 15 significant digits the noise is
        // gone and 0.3 remains.
        EXPECT_EQ(host::FormatValue(0.1 + 0.2, code, 0), "0.3");
        // Compared with FormatNumber rather than a literal, so this checks that both agree on a
        // large number and leaves the form of the exponent to the tests of FormatNumber.
        EXPECT_EQ(host::FormatValue(1e20, code, 0), host::FormatNumber(1e20));
        // No locale tag means a decimal point and no grouping, in contrast to [$-407]General in
        // the table, which shows -1234,5.
        EXPECT_EQ(host::FormatValue(-1234.5, code, 0), "-1234.5");
    }
}

// The third argument is the distance in days of the null date from 1899-12-30 and is added to the
// value before the calendar is worked out: 45366 - 1462 = 43904, and 43904 + 1462 leads back to
// 2024-03-15.
TEST_F(NumberFormat, DatesCountFromTheNullDate)
{
    /* 1904-01-01 is 1462 days after 1899-12-30: the same date is 1462 less */
    EXPECT_EQ(host::FormatValue(45366 - 1462, "YYYY-MM-DD", 1462), "2024-03-15");
    // Zero is the null date itself, so it shows the day that the offset stands for.
    EXPECT_EQ(host::FormatValue(0, "YYYY-MM-DD", 1462), "1904-01-01");
    // Values below zero are valid dates before the null date, not errors.
    EXPECT_EQ(host::FormatValue(-1, "YYYY-MM-DD", 1462), "1903-12-31");
    /* durations do not depend on it */
    EXPECT_EQ(host::FormatValue(1.5, "[HH]:MM", 1462), "36:00");
}

// FormatText picks the section for text: the fourth of a full code, or an earlier one that holds
// @, as in 0;@" kg". A code without such a section, or no code, leaves the text as it is. Empty
// text still goes through the section, so the literals around @ appear and the result is [].
TEST_F(NumberFormat, TextGoesThroughTheTextSection)
{
    // Local to the test because these rows have a text as input, where TextCase holds a number to
    // be parsed.
    struct Case {
        // The code may be null, which stands for a cell without a format; text and shown are never
        // null in the rows below.
        const char *text, *code, *shown;
    } cases[] = {
        {"abc", "@", "abc"},
        {"abc", "0.00;-0.00;0;\"<\"@\">\"", "<abc>"},
        {"abc", "0;@\" kg\"", "abc kg"},
        {"abc", "0.00", "abc"},
        {"abc", nullptr, "abc"},
        {"", "\"[\"@\"]\"", "[]"},
    };
    // The message replaces a null code by a word, since writing a null character pointer to a
    // standard stream is undefined.
    for (const Case &c : cases)
        EXPECT_EQ(host::FormatText(c.text, c.code), c.shown) << c.text << " through " << (c.code ? c.code : "NULL");
}

// DescribeFormat judges a code without a value, from its first section: the euro row is Currency
// with 2 places although a red section for negative numbers follows. A null code counts as
// General.
TEST_F(NumberFormat, DescribesTheFirstSection)
{
    struct Case {
        // In host bytes, not UTF-8, because it is passed on without Shown's conversion. The byte
        // 80 is the euro sign in the set chosen by SetUp.
        const char *code;
        // A code with both date and time parts is a kind of its own, DateTime, while a duration
        // such as [HH]:MM:SS counts as Time.
        host::FormatKind kind;
        // Decimal places as written in the code, not those of the scaled value: 0.0% has 1, and
        // 0.000E+00 has the 3 of its mantissa. Codes without a decimal part, dates and fractions
        // among them, have 0.
        int decimals;
    } cases[] = {
        {nullptr, host::FormatKind::General, 0},
        {"0.00", host::FormatKind::Number, 2},
        {"#,##0", host::FormatKind::Number, 0},
        {"0.0%", host::FormatKind::Percent, 1},
        {"#,##0.00 [$\x80-407];[RED]-#,##0.00 [$\x80-407]", host::FormatKind::Currency, 2},
        {"0.000E+00", host::FormatKind::Scientific, 3},
        {"# ?/?", host::FormatKind::Fraction, 0},
        {"DD.MM.YYYY", host::FormatKind::Date, 0},
        {"HH:MM", host::FormatKind::Time, 0},
        {"[HH]:MM:SS", host::FormatKind::Time, 0},
        {"YYYY-MM-DD HH:MM:SS", host::FormatKind::DateTime, 0},
        {"BOOLEAN", host::FormatKind::Boolean, 0},
        {"@", host::FormatKind::Text, 0},
    };
    // Kind and places are checked separately, so a row can report either or both.
    for (const Case &c : cases) {
        // The one call serves both checks, and the null code goes in as it stands.
        host::FormatInfo info = host::DescribeFormat(c.code);
        EXPECT_EQ(info.kind, c.kind) << (c.code ? c.code : "NULL");
        EXPECT_EQ(info.decimals, c.decimals) << (c.code ? c.code : "NULL");
    }
}

// Codes come from files, so odd or broken ones must still give a result. Where the text is well
// defined it is checked exactly; elsewhere it is enough that something is shown. There is no timer
// here: a formatter that became slow would show up as a long or hanging run.
TEST_F(NumberFormat, HostileCodesEndInBoundedTime)
{
    /* a long run of decimal places, an unclosed quote and bracket, a
     * thousand sections, a fraction with many denominator places */
    std::string many = "0." + std::string(5000, '0');
    // The digit 1, the point and 5000 places make 5002 characters. A cap on the number of places
    // would show up here as a shorter text.
    EXPECT_EQ(host::FormatValue(1.5, many.c_str(), 0).size(), 5002u);
    // The single 0 rounds 1.5 to 2, and the unclosed quote takes the rest of the code as literal
    // text.
    EXPECT_EQ(host::FormatValue(1.5, "0\"abc", 0), "2abc");
    // An unclosed [$ is read as a currency symbol up to the end of the code. With no digit place
    // in the code, the value itself does not appear.
    EXPECT_EQ(host::FormatValue(1.5, "[$abc", 0), "abc");
    // Collects "0;" a thousand times, far more sections than the four a format code has a meaning
    // for.
    std::string sections;
    for (int i = 0; i < 1000; i++)
        sections += "0;";
    // A negative value takes the second section, which shows it without its sign, hence 3 and not
    // -3. The many sections behind it must not change that.
    EXPECT_EQ(host::FormatValue(-3, sections.c_str(), 0), "3");
    // The literal is split to avoid a trigraph. Checked for some text only, as the digits found
    // with so many denominator places are not the point.
    EXPECT_FALSE(host::FormatValue(0.123456789, "# ???????????" "?/????????????", 0).empty());
    /* a million values through a wide fraction stay quick */
    for (int i = 0; i < 1000000; i++)
        ASSERT_FALSE(host::FormatValue(i * 0.001, "?/???" "????", 0).empty());
    // A value far outside the calendar's range falls back to the standard display instead of being
    // turned into a year.
    EXPECT_EQ(host::FormatValue(1e300, "YYYY", 0), host::FormatNumber(1e300));
    // The same fallback holds below zero and for durations, which have no calendar to limit them.
    EXPECT_EQ(host::FormatValue(-1e300, "[HH]:MM", 0), host::FormatNumber(-1e300));
    // 1e20 days are 8.64e24 seconds, more than a 64-bit integer can hold, so the limit has to take
    // effect before the value is turned into whole seconds.
    EXPECT_EQ(host::FormatValue(1e20, "[SS]", 0), host::FormatNumber(1e20));
    // The whole part of this fraction is far beyond any integer type; the check asks for some
    // text, not for a given one.
    EXPECT_FALSE(host::FormatValue(1e300, "# ?/?", 0).empty());
}

/* ---- against LibreOffice itself ---- */

std::string Escaped(const std::string &s)
{
    // Built in one pass over the input, so the & of an entity just written is not escaped again:
    // a<b becomes a&lt;b and not a&amp;lt;b.
    std::string out;
    for (char c : s) {
        // These four are enough for text inside double-quoted attributes, where an apostrophe may
        // stand as it is. Bytes of UTF-8 characters fall through to the default and are copied
        // unchanged.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Works on its own copy of s, so calls can be nested and the table's literals stay as they are.
// The text searched for must not be empty: an empty one matches at each position and the loop
// would not end.
std::string Replaced(std::string s, const std::string &from, const std::string &to)
{
    // The search goes on behind the inserted text. That matters when the replacement contains what
    // is searched for, as in doubling quotes, where starting again at the same place would find
    // the new quote forever.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Builds one spreadsheet from both tables, lets LibreOffice calculate and export it, and compares
// three things row by row: the table, LibreOffice's text and the host's text. If LibreOffice
// differs from the table, the table is out of step with the installed version; if the host differs
// from LibreOffice, look at the formatter.
TEST_F(InteropNumberFormat, LibreOfficeShowsWhatTheTableSays)
{
    // GTEST_SKIP returns from the test, so nothing below runs without the program and the run is
    // reported as skipped, not failed.
    if (!lo::Available())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    /* sheet 1: a value and TEXT of it per row; sheet 2: a value in a cell
     * whose style has the data style of its row */
    std::string styles, text, cells;
    // Rows are written in table order with none left out, so result row i belongs to case i. Cell
    // addresses start at 1, hence the i + 1 in the formula.
    for (size_t i = 0; i < std::size(TEXT_CASES); i++) {
        // A quote inside a formula string is written twice, so the code 0" days" becomes "0""
        // days""" as the argument of TEXT. This comes before the XML escaping, which is applied to
        // the finished formula.
        std::string formula = "of:=TEXT([.A" + std::to_string(i + 1) + "];\"" +
                              Replaced(TEXT_CASES[i].code, "\"", "\"\"") + "\")";
        // Column A holds the number and column B the formula. The formula cell is written without
        // a stored result, so its text has to come from LibreOffice's own calculation.
        text += "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" +
                std::string(TEXT_CASES[i].value) + "\"/><table:table-cell table:formula=\"" + Escaped(formula) +
                "\"/></table:table-row>\n";
    }
    // Same alignment of row and index as above, but here the display comes from the cell's style
    // and not from a formula.
    for (size_t i = 0; i < std::size(CELL_CASES); i++) {
        // The index keeps style names apart: all rows share one automatic-styles element, where
        // the repeated name N would clash.
        std::string n = "N" + std::to_string(i);
        // The quotes are part of the search, so whole attribute values are replaced and a capital
        // N elsewhere is left alone. For row 6, "NP" becomes "N6P" both where the style is defined
        // and where the style:map refers to it, so the two stay linked.
        styles += Replaced(Replaced(CELL_CASES[i].dataStyle, "\"NP\"", "\"" + n + "P\""), "\"N\"", "\"" + n + "\"");
        // A cell cannot name a data style directly; this cell style is the link between them.
        styles += "<style:style style:name=\"ce" + std::to_string(i) +
                  "\" style:family=\"table-cell\" style:data-style-name=\"" + n + "\"/>\n";
        // A plain number without a text:p of its own, so the exported text is LibreOffice's
        // rendering of the value through the style.
        cells += "<table:table-row><table:table-cell table:style-name=\"ce" + std::to_string(i) +
                 "\" office:value-type=\"float\" office:value=\"" + CELL_CASES[i].value + "\"/></table:table-row>\n";
    }
    // A flat OpenDocument file, the whole spreadsheet in one XML text. Each prefix used in the
    // fragments, the data styles of the table included, must be declared on the root element. The
    // sheet order, Text before Cells, is relied on when the results are read by index.
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
        " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
        " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
        " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
        " xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\""
        " office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n"
        "<office:automatic-styles>" + styles + "</office:automatic-styles>\n"
        "<office:body><office:spreadsheet>\n"
        "<table:table table:name=\"Text\">" + text + "</table:table>\n"
        "<table:table table:name=\"Cells\">" + cells + "</table:table>\n"
        "</office:spreadsheet></office:body></office:document>\n";
    // The extension .fods marks the flat XML form, as opposed to the zipped .ods.
    const std::string path = ts::FreshDir("interop_number_format") + "/formats.fods";
    ts::WriteFile(path, doc);
    // Recalculation is forced because the formula cells carry no results. The outcome is looked up
    // by the input path, so the same string serves as argument and as key.
    auto csv = lo::ToCsv({path}, true, lo::Recalc::Always);
    // An ASSERT, since at() below would throw for a missing entry; the message names the file that
    // can be opened by hand.
    ASSERT_EQ(csv.count(path), 1u) << "LibreOffice did not convert " << path;
    const auto &sheets = csv.at(path);
    // Guards the fixed indexes 0 and 1 used for the two sheets.
    ASSERT_EQ(sheets.size(), 2u);
    auto rows = lo::ParseCsv(sheets[0].csv);
    // Keeps rows[i] in bounds for the whole loop. Extra rows at the end are tolerated, missing
    // ones are not.
    ASSERT_GE(rows.size(), std::size(TEXT_CASES));
    for (size_t i = 0; i < std::size(TEXT_CASES); i++) {
        const TextCase &c = TEXT_CASES[i];
        // The value and its text must both be there, also when the text is empty, as for 0 through
        // #,###. Another count would mean the columns have shifted and rows[i][1] is not the
        // result.
        ASSERT_EQ(rows[i].size(), 2u) << "row " << i + 1;
        // Checks the table itself against the installed LibreOffice, with the formula spelled out
        // so that it can be tried in a cell.
        EXPECT_EQ(rows[i][1], c.shown) << "LibreOffice: TEXT(" << c.value << ";\"" << c.code << "\")";
        // Compares with LibreOffice's answer and not with c.shown, so the host is still measured
        // against the real program when a table entry is wrong.
        EXPECT_EQ(Shown(c.value, c.code), rows[i][1]) << c.value << " through " << c.code;
    }
    // The variable is reused: from here on the rows are those of the styled cells.
    rows = lo::ParseCsv(sheets[1].csv);
    ASSERT_GE(rows.size(), std::size(CELL_CASES));
    for (size_t i = 0; i < std::size(CELL_CASES); i++) {
        const CellCase &c = CELL_CASES[i];
        // One column is all that is needed here, the cell as displayed; an empty row would make
        // rows[i][0] invalid.
        ASSERT_FALSE(rows[i].empty()) << "row " << i + 1;
        // The message gives the data style rather than the format code, since the style is what
        // LibreOffice worked from.
        EXPECT_EQ(rows[i][0], c.shown) << "LibreOffice: " << c.value << " with " << c.dataStyle;
        // Here the two descriptions of a format meet: the host's text comes from the code, the
        // other from the style. A mismatch can therefore also mean that code and dataStyle of the
        // row do not say the same.
        EXPECT_EQ(Shown(c.value, c.code), rows[i][0]) << c.value << " through " << c.code;
    }
}

} // namespace
