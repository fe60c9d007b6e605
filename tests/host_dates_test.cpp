/* host_dates_test.cpp -- the date and time functions of the reference
 * host's formula engine and the number formats formula results take: a
 * table of date and time formulas with the values LibreOffice 7.4 gives
 * for them, a sheet of formulas over dates, times, amounts, percentages
 * and truth values with the format LibreOffice infers for each result, a
 * loan plan with EDATE and a timesheet with durations; the formula kinds
 * the computation gives c_Type; and the same tables written as a flat ODS
 * file that LibreOffice computes, so that the tables stay LibreOffice's. */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/formula_eval.h"
#include "libreoffice.h"
#include "test_support.h"

namespace {

/* ---- a table of date and time functions ---- */

struct DateCase {
    // Arguments are separated by semicolons, and some functions go by host codes such as YER for
    // YEAR or WKD for WEEKDAY. OdsFormula turns these into the ODS names before LibreOffice sees
    // them, so a new code used here needs an entry in its map too.
    const char *formula;   /* in the host's syntax */
    // Read in one of two ways: text that IsErrorResult recognises must match the cell's text
    // exactly, anything else must parse completely as a number and is compared with a tolerance. A
    // number therefore needs a point as decimal sign and nothing behind it.
    const char *result;    /* LibreOffice's value (to 10 decimals) or error */
};

/* LibreOffice 7.4's results (CSV of the cells with ten decimals), in the
 * en-US locale, null date 1899-12-30. */
const DateCase DATE_CASES[] = {
    {"=DATE(2024;3;15)", "45366"},
    {"=DATE(2024;14;1)", "45689"},
    {"=DATE(2024;0;1)", "45261"},
    {"=DATE(2024;-1;31)", "45261"},
    {"=DATE(2024;2;30)", "45352"},
    {"=DATE(2024;1;0)", "45291"},
    {"=DATE(24;1;1)", "45292"},
    {"=DATE(29;1;1)", "47119"},
    {"=DATE(30;1;1)", "10959"},
    {"=DATE(99;12;31)", "36525"},
    {"=DATE(100;1;1)", "#VALUE!"},
    {"=DATE(1899;12;30)", "0"},
    {"=DATE(1899;12;29)", "-1"},
    {"=DATE(1900;1;1)", "2"},
    {"=DATE(1900;3;1)", "61"},
    {"=DATE(1600;1;1)", "-109571"},
    {"=DATE(9999;12;31)", "2958465"},
    {"=DATE(10000;1;1)", "2958466"},
    {"=DATE(-1;1;1)", "Err:502"},
    {"=DATE(2024.9;1.9;1.9)", "45292"},
    {"=DATE(2024;-1.5;1)", "45231"},
    {"=DATE(\"2024\";\"3\";\"15\")", "45366"},
    {"=DATE(\"x\";1;1)", "#VALUE!"},
    {"=DATE(2024;3)", "Err:511"},
    {"=DATEVALUE(\"2024-03-15\")", "45366"},
    {"=DATEVALUE(\"2024-03-15 12:00\")", "45366"},
    {"=DATEVALUE(\"03/15/2024\")", "45366"},
    {"=DATEVALUE(\"3/15/24\")", "45366"},
    {"=DATEVALUE(\"15.03.2024\")", "Err:502"},
    {"=DATEVALUE(\"March 15, 2024\")", "45366"},
    {"=DATEVALUE(\"15-Mar-2024\")", "45366"},
    {"=DATEVALUE(\"2024-02-30\")", "Err:502"},
    {"=DATEVALUE(\"x\")", "Err:502"},
    {"=DATEVALUE(45366)", "Err:502"},
    {"=DATEVALUE(\"12:00\")", "Err:502"},
    {"=DATEVALUE(\"\")", "Err:502"},
    {"=DATEVALUE(\"1/1/1\")", "36892"},
    {"=TIME(12;30;0)", "0.5208333333"},
    {"=TIME(25;0;0)", "0.0416666667"},
    {"=TIME(0;0;-1)", "Err:502"},
    {"=TIME(-1;0;0)", "Err:502"},
    {"=TIME(0;90;0)", "0.0625"},
    {"=TIME(0;0;86400)", "0"},
    {"=TIME(1.9;0;0)", "0.0791666667"},
    {"=TIME(23;59;59.5)", "0.999994213"},
    {"=TIMEVALUE(\"12:30\")", "0.5208333333"},
    {"=TIMEVALUE(\"12:30:45\")", "0.5213541667"},
    {"=TIMEVALUE(\"1:30 PM\")", "0.5625"},
    {"=TIMEVALUE(\"2024-03-15 06:00\")", "0.25"},
    {"=TIMEVALUE(\"25:00\")", "0.0416666667"},
    {"=TIMEVALUE(\"x\")", "Err:502"},
    {"=TIMEVALUE(0.5)", "Err:502"},
    {"=TIMEVALUE(\"12:30:45.5\")", "0.5213599537"},
    {"=YER(45366.75)", "2024"},
    {"=MON(45366.75)", "3"},
    {"=DAY(45366.75)", "15"},
    {"=YER(0)", "1899"},
    {"=MON(0)", "12"},
    {"=DAY(0)", "30"},
    {"=DAY(-1)", "29"},
    {"=YER(-1)", "1899"},
    {"=DAY(59)", "27"},
    {"=DAY(60)", "28"},
    {"=DAY(61)", "1"},
    {"=YER(\"2024-03-15\")", "2024"},
    {"=YER(\"x\")", "#VALUE!"},
    {"=MON(2958465)", "12"},
    {"=YER(2958466)", "10000"},
    {"=DAY(1E+20)", "Err:502"},
    {"=HOUR(45366.75)", "18"},
    {"=MINUTE(45366.75)", "0"},
    {"=SECOND(45366.75)", "0"},
    {"=HOUR(0.999999)", "23"},
    {"=MINUTE(0.999999)", "59"},
    {"=SECOND(0.999999)", "0"},
    {"=SECOND(0.99999999)", "0"},
    {"=HOUR(-0.25)", "18"},
    {"=MINUTE(-0.26)", "45"},
    {"=SECOND(1.5/86400)", "2"},
    {"=SECOND(0.4/86400)", "0"},
    {"=HOUR(\"12:30\")", "12"},
    {"=HOUR(1.75)", "18"},
    {"=WKD(45366)", "6"},
    {"=WKD(45366;1)", "6"},
    {"=WKD(45366;2)", "5"},
    {"=WKD(45366;3)", "4"},
    {"=WKD(45366;11)", "5"},
    {"=WKD(45366;12)", "4"},
    {"=WKD(45366;13)", "3"},
    {"=WKD(45366;14)", "2"},
    {"=WKD(45366;15)", "1"},
    {"=WKD(45366;16)", "7"},
    {"=WKD(45366;17)", "6"},
    {"=WKD(45366;4)", "Err:502"},
    {"=WKD(45366;0)", "Err:502"},
    {"=WKD(0)", "7"},
    {"=WKD(-1)", "6"},
    {"=WKD(45366.9)", "6"},
    {"=WEEKNUM(45366)", "11"},
    {"=WEEKNUM(45366;1)", "11"},
    {"=WEEKNUM(45366;2)", "11"},
    {"=WEEKNUM(45366;11)", "11"},
    {"=WEEKNUM(45366;12)", "12"},
    {"=WEEKNUM(45366;13)", "12"},
    {"=WEEKNUM(45366;14)", "12"},
    {"=WEEKNUM(45366;15)", "12"},
    {"=WEEKNUM(45366;16)", "11"},
    {"=WEEKNUM(45366;17)", "11"},
    {"=WEEKNUM(45366;21)", "11"},
    {"=WEEKNUM(45366;150)", "11"},
    {"=WEEKNUM(45366;3)", "Err:502"},
    {"=WEEKNUM(45292)", "1"},
    {"=WEEKNUM(45292;2)", "1"},
    {"=WEEKNUM(45291;21)", "52"},
    {"=WEEKNUM(DATE(2021;1;1);21)", "53"},
    {"=WEEKNUM(DATE(2021;1;2))", "1"},
    {"=WEEKNUM(DATE(2022;12;31))", "53"},
    {"=WEEKNUM(DATE(2022;12;31);2)", "1"},
    {"=ISOWEEKNUM(45366)", "11"},
    {"=ISOWEEKNUM(DATE(2021;1;1))", "53"},
    {"=ISOWEEKNUM(DATE(2020;12;31))", "53"},
    {"=ISOWEEKNUM(DATE(2026;12;31))", "53"},
    {"=ISOWEEKNUM(DATE(2027;1;1))", "53"},
    {"=ISOWEEKNUM(DATE(2024;12;30))", "1"},
    {"=ISOWEEKNUM(0)", "52"},
    {"=EDATE(45366;1)", "45397"},
    {"=EDATE(DATE(2024;1;31);1)", "45351"},
    {"=EDATE(DATE(2024;3;31);-1)", "45351"},
    {"=EDATE(DATE(2023;1;31);1)", "44985"},
    {"=EDATE(45366.75;1)", "45397"},
    {"=EDATE(45366;1.9)", "45397"},
    {"=EDATE(45366;-1.9)", "45337"},
    {"=EDATE(45366;0)", "45366"},
    {"=EDATE(45366;-1000000)", "Err:502"},
    {"=EDATE(\"2024-03-15\";1)", "45397"},
    {"=EDATE(-5;1)", "26"},
    {"=EOMONTH(45366;0)", "45382"},
    {"=EOMONTH(45366;1)", "45412"},
    {"=EOMONTH(45366;-1)", "45351"},
    {"=EOMONTH(DATE(2024;1;31);1)", "45351"},
    {"=EOMONTH(45366.75;0)", "45382"},
    {"=EOMONTH(45366;1.9)", "45412"},
    {"=EOMONTH(45366;-2.5)", "45322"},
    {"=DATEDIF(DATE(2020;1;15);DATE(2024;3;10);\"d\")", "1516"},
    {"=DATEDIF(DATE(2020;1;15);DATE(2024;3;10);\"m\")", "49"},
    {"=DATEDIF(DATE(2020;1;15);DATE(2024;3;10);\"y\")", "4"},
    {"=DATEDIF(DATE(2020;1;15);DATE(2024;3;10);\"ym\")", "1"},
    {"=DATEDIF(DATE(2020;1;15);DATE(2024;3;10);\"yd\")", "55"},
    {"=DATEDIF(DATE(2020;1;15);DATE(2024;3;10);\"md\")", "24"},
    {"=DATEDIF(DATE(2020;1;31);DATE(2020;3;1);\"md\")", "-1"},
    {"=DATEDIF(DATE(2020;1;31);DATE(2020;3;1);\"m\")", "1"},
    {"=DATEDIF(DATE(2019;2;28);DATE(2020;2;29);\"y\")", "1"},
    {"=DATEDIF(DATE(2020;2;29);DATE(2021;2;28);\"y\")", "0"},
    {"=DATEDIF(DATE(2020;2;29);DATE(2021;2;28);\"yd\")", "365"},
    {"=DATEDIF(DATE(2020;3;1);DATE(2021;2;28);\"yd\")", "364"},
    {"=DATEDIF(DATE(2019;3;1);DATE(2020;2;29);\"yd\")", "365"},
    {"=DATEDIF(DATE(2024;3;10);DATE(2020;1;15);\"d\")", "Err:502"},
    {"=DATEDIF(45366;45366;\"d\")", "0"},
    {"=DATEDIF(45366;45367;\"x\")", "Err:502"},
    {"=DATEDIF(45366;45367;\"D\")", "1"},
    {"=DATEDIF(45366.9;45367.1;\"d\")", "1"},
    {"=DATEDIF(DATE(2020;5;31);DATE(2020;6;30);\"md\")", "30"},
    {"=DATEDIF(DATE(2020;5;31);DATE(2020;7;1);\"md\")", "0"},
    {"=DATEDIF(DATE(2021;1;31);DATE(2021;3;1);\"md\")", "-2"},
    {"=DAYS(45366;45292)", "74"},
    {"=DAYS(45292;45366)", "-74"},
    {"=DAYS(45366.9;45366.1)", "0.8"},
    {"=DAYS(\"2024-03-15\";\"2024-01-01\")", "74"},
    {"=DAYS(\"x\";1)", "#VALUE!"},
    {"=DAYS360(DATE(2024;1;31);DATE(2024;3;31))", "60"},
    {"=DAYS360(DATE(2024;1;30);DATE(2024;3;31))", "60"},
    {"=DAYS360(DATE(2024;2;29);DATE(2024;3;31))", "30"},
    {"=DAYS360(DATE(2023;2;28);DATE(2023;3;31))", "30"},
    {"=DAYS360(DATE(2024;1;31);DATE(2024;3;31);1)", "60"},
    {"=DAYS360(DATE(2024;2;29);DATE(2024;3;31);1)", "31"},
    {"=DAYS360(DATE(2024;3;31);DATE(2024;1;31))", "-60"},
    {"=DAYS360(DATE(2024;2;29);DATE(2025;2;28))", "358"},
    {"=DAYS360(DATE(2023;2;28);DATE(2024;2;29))", "359"},
    {"=DAYS360(DATE(2024;1;15);DATE(2024;2;29))", "44"},
    {"=DAYS360(DATE(2024;2;28);DATE(2024;2;29))", "1"},
    {"=NETWORKDAYS(DATE(2024;3;1);DATE(2024;3;31))", "21"},
    {"=NETWORKDAYS(DATE(2024;3;31);DATE(2024;3;1))", "-21"},
    {"=NETWORKDAYS(DATE(2024;3;2);DATE(2024;3;3))", "0"},
    {"=NETWORKDAYS(DATE(2024;3;1);DATE(2024;3;1))", "1"},
    {"=NETWORKDAYS(DATE(2024;3;1);DATE(2024;3;31);DATE(2024;3;29))", "20"},
    {"=NETWORKDAYS(DATE(2024;3;1);DATE(2024;3;31);DATE(2024;3;30))", "21"},
    {"=NETWORKDAYS(45352.7;45382.2)", "21"},
    {"=WORKDAY(DATE(2024;3;15);5)", "45373"},
    {"=WORKDAY(DATE(2024;3;15);-5)", "45359"},
    {"=WORKDAY(DATE(2024;3;16);0)", "45367"},
    {"=WORKDAY(DATE(2024;3;16);1)", "45369"},
    {"=WORKDAY(DATE(2024;3;16);-1)", "45366"},
    {"=WORKDAY(DATE(2024;3;15);5;DATE(2024;3;18))", "45376"},
    {"=WORKDAY(DATE(2024;3;15);1.9)", "45369"},
    {"=WORKDAY(45366.7;1)", "45369"},
    {"=WORKDAY(DATE(2024;3;15);0)", "45366"},
    {"=YEARFRAC(DATE(2024;1;1);DATE(2024;7;1))", "0.5"},
    {"=YEARFRAC(DATE(2024;1;1);DATE(2024;7;1);0)", "0.5"},
    {"=YEARFRAC(DATE(2024;1;1);DATE(2024;7;1);1)", "0.4972677596"},
    {"=YEARFRAC(DATE(2024;1;1);DATE(2024;7;1);2)", "0.5055555556"},
    {"=YEARFRAC(DATE(2024;1;1);DATE(2024;7;1);3)", "0.498630137"},
    {"=YEARFRAC(DATE(2024;1;1);DATE(2024;7;1);4)", "0.5"},
    {"=YEARFRAC(DATE(2023;1;31);DATE(2024;2;29);0)", "1.0805555556"},
    {"=YEARFRAC(DATE(2023;1;31);DATE(2024;2;29);1)", "1.0779753762"},
    {"=YEARFRAC(DATE(2023;1;31);DATE(2024;2;29);4)", "1.0805555556"},
    {"=YEARFRAC(DATE(2020;2;29);DATE(2023;3;1);1)", "3.0006844627"},
    {"=YEARFRAC(DATE(2024;7;1);DATE(2024;1;1);1)", "0.4972677596"},
    {"=YEARFRAC(DATE(2024;1;1);DATE(2024;7;1);5)", "Err:502"},
    {"=YEARFRAC(DATE(2024;1;1);DATE(2024;1;1);1)", "0"},
    {"=YEARFRAC(DATE(2023;3;1);DATE(2024;2;29);1)", "0.9972677596"},
    {"=YEARFRAC(DATE(2023;3;1);DATE(2024;3;1);1)", "1"},
    {"=YEARFRAC(DATE(2024;2;29);DATE(2024;3;31);0)", "0.0861111111"},
    {"=YEARFRAC(DATE(2024;1;31);DATE(2024;3;31);0)", "0.1666666667"},
    {"=YEARFRAC(DATE(2024;2;28);DATE(2024;3;31);0)", "0.0916666667"},
    {"=YEARFRAC(DATE(2023;2;28);DATE(2023;3;31);0)", "0.0861111111"},
    {"=YEARFRAC(DATE(2023;2;28);DATE(2024;2;29);0)", "1"},
    {"=YEARFRAC(45292.5;45474.9;1)", "0.4972677596"},
    {"=DATE(100;1;1)", "#VALUE!"},
    {"=DATE(101;1;1)", "#VALUE!"},
    {"=DATE(500;6;1)", "#VALUE!"},
    {"=DATE(1000;1;1)", "#VALUE!"},
    {"=DATE(1582;10;10)", "#VALUE!"},
    {"=DATE(1583;1;1)", "-115780"},
    {"=DATE(32767;12;31)", "11274306"},
    {"=DATE(32768;1;1)", "Err:502"},
    {"=DATE(0;1;1)", "36526"},
    {"=DATE(2024;100000;1)", "Err:502"},
    {"=EDATE(0;12*30000)", "10957275"},
    {"=YER(11000000)", "32016"},
    {"=TIME(1;-30;0)", "0.0208333333"},
    {"=TIME(0;0;0.0001)", "0.0000000012"},
    {"=WEEKNUM(DATE(2023;12;31);1)", "1"},
    {"=WEEKNUM(DATE(2023;12;31);11)", "53"},
    {"=WEEKNUM(DATE(2024;12;31);1)", "1"},
    {"=WEEKNUM(DATE(2024;12;31);2)", "1"},
    {"=WEEKNUM(DATE(2024;12;29);17)", "1"},
    {"=WEEKNUM(DATE(2021;1;1);2)", "1"},
    {"=WEEKNUM(45366;1.9)", "11"},
    {"=WKD(45366;2.9)", "5"},
    {"=NETWORKDAYS(DATE(2024;3;1);DATE(2024;3;31);\"x\")", "Err:504"},
    {"=WORKDAY(DATE(2024;3;15);3;\"2024-03-18\")", "45372"},
    {"=YEARFRAC(DATE(2024;1;1);DATE(2024;7;1);1.9)", "0.4972677596"},
    {"=DATEDIF(DATE(2024;1;1);DATE(2024;7;1);\"yd \")", "Err:502"},
    {"=DAYS360(DATE(2024;1;31);DATE(2024;3;31);0.5)", "60"},
    {"=HOUR(-1E-20)", "0"},
    {"=DATEVALUE(\"2024-3-5\")", "45356"},
    {"=DATEVALUE(\"2024/03/15\")", "Err:502"},
    {"=DATEVALUE(\"Mar 15 2024\")", "45366"},
    {"=DATEVALUE(\"15 March 2024\")", "Err:502"},
    {"=DATEVALUE(\"3/15\")", "46461"},
    {"=DATEVALUE(\" 2024-03-15 \")", "45366"},
    {"=DATEVALUE(\"2024-03-15T10:00:00\")", "45366"},
    {"=TIMEVALUE(\"12:30 AM\")", "0.0208333333"},
    {"=TIMEVALUE(\"12:30 am\")", "0.0208333333"},
    {"=TIMEVALUE(\"03/15/2024 06:00 PM\")", "0.75"},
    {"=TIMEVALUE(\"1:2:3\")", "0.0430902778"},
    {"=TIMEVALUE(\"2024-03-15\")", "Err:502"},
    /* arguments beyond the calendar */
    {"=DATE(32767;13;1)", "#VALUE!"},
    {"=DATE(32767;12;31)+1", "11274307"},
    {"=DATEVALUE(\"2024-03-271\")", "Err:502"},
    {"=DATEVALUE(\"2024-13-01\")", "Err:502"},
    {"=NETWORKDAYS(1;10;1E+300)", "7"},
    {"=WORKDAY(1;10;-1E+300)", "Err:502"},
    {"=WORKDAY(1;1E+300)", "Err:502"},
    {"=EDATE(1;1E+300)", "Err:502"},
    {"=WKD(1;1E+300)", "Err:502"},
    {"=HOUR(1E+300)", "0"},
    /* texts read as dates and times wherever a number is wanted */
    {"=\"2024-03-15\"+1", "45367"},
    {"=\"12:30\"*24", "12.5"},
    {"=\"2024-03-15 06:00\"+0", "45366.25"},
    {"=VAL(\"2024-03-15\")", "45366"},
    {"=VAL(\"12:30\")", "0.5208333333"},
    {"=ABS(\"2024-03-15\")", "45366"},
    {"=\"03/15/2024\"+0", "45366"},
    {"=\"2024-3-5\"+0", "45356"},
    {"=\"1:2\"+0", "0.0430555556"},
    {"=\"12:30 PM\"+0", "0.5208333333"},
    {"=\"2024-03-15T06:00\"+0", "45366.25"},
    {"=INT(\"2024-03-15\")", "45366"},
};

// Tells an error name from a number in the expected column and in LibreOffice's CSV. Both
// "#VALUE!" and "Err:502" count; an empty string does not.
bool IsErrorResult(const std::string &s)
{
    // The emptiness test has to come before s[0] is looked at. compare() clamps its length, so a
    // text shorter than four characters simply differs from "Err:".
    return !s.empty() && (s[0] == '#' || s.compare(0, 4, "Err:") == 0);
}

/* A number as the cell shows it or its error, against the expected text:
 * numbers agree to the ten decimals of the table. */
bool SameResult(const Cell *c, const std::string &expected, std::string &got)
{
    // Filled in before any return, so the caller's failure message has something to show even when
    // the cell is missing.
    got = c != nullptr && c->c_Text != nullptr ? c->c_Text : "<none>";
    if (c == nullptr)
        return false;
    // When an error is expected, or the cell did not come out as a number, c_Value says nothing
    // useful. The displayed text then has to equal the expected text character for character.
    if (IsErrorResult(expected) || c->c_Type != host::CELL_NUMBER_RESULT)
        return got == expected;
    // The whole expected text must be used up by strtod. A mistyped entry such as "12x" thus fails
    // the case instead of being compared as 12.
    char *end = nullptr;
    double want = std::strtod(expected.c_str(), &end);
    if (end == expected.c_str() || *end != '\0')
        return false;
    // An expected value rounded to ten decimals is off by up to 5e-11, which the fixed part
    // covers: 0.5208333333 against 0.52083333333... differs by about 3.3e-11. The relative part
    // allows for the coarser spacing of doubles at large values; for 45366.25 it adds about
    // 4.5e-10.
    return std::fabs(c->c_Value - want) <= 6e-11 + 1e-14 * std::fabs(want);
}

// Enters one input the way both constants and formulas get into a page. Nothing is computed here:
// a formula has its result only after host::ComputeFormulas. It returns void because the ASSERT
// needs that, and a failed ASSERT leaves Put alone while the caller carries on.
void Put(Page *page, long col, long row, const std::string &input)
{
    Cell *c = host::NewCell(page, col, row);
    ASSERT_NE(c, nullptr);
    // UpdateCellText is given just the page and the cell, so the input must already stand in
    // c_Text when it is called.
    host::SetString(c->c_Text, input.c_str());
    host::UpdateCellText(page, c);
}

/* Sets or (code NULL) clears a cell's format, a code in UTF-8 given in
 * the host's character set. */
void SetFormat(Cell *c, const char *code)
{
    // The cell owns its format string. The old one has to go before the pointer is overwritten, as
    // nothing else here would still refer to it.
    host::FreeString(c->c_Format);
    // NULL, not an empty string, marks a cell without a format; FormatOf maps it back to "" for
    // the comparisons.
    c->c_Format = code != nullptr ? host::AllocString(host::Utf8ToHost(code).c_str()) : nullptr;
}

/* UTF-8 text as the host's character set holds it ("?" for what it
 * cannot), back in UTF-8. */
std::string Held(const std::string &utf8)
{
    // Expected texts take the same round trip as the cell's own text. For "190,00 €" both sides
    // then hold the same character in the place of the euro sign, whether or not the host's set
    // has one.
    return host::HostToUtf8(host::Utf8ToHost(utf8).c_str());
}

/* A cell's format code in UTF-8, "" for General. */
std::string FormatOf(const Cell *c)
{
    // Merges NULL into "", so the tables can write "" for a result that takes no format.
    return c->c_Format != nullptr ? host::HostToUtf8(c->c_Format) : "";
}

/* A constant as the load gives it: its value as the host reads it, and its
 * format code. */
Cell *PutValue(Page *page, long col, long row, double value, const char *code)
{
    // "%.17g" gives at most 24 characters for a double, so 40 leaves room for the terminator.
    // Seventeen significant digits bring back the identical double, which MARCH15_0830 needs: the
    // last digits of B9-style differences such as "=A9-A1" (0.354166666671517) depend on it.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    Put(page, col, row, text);
    // Put returns nothing, so the cell is looked up again. It can be missing if Put failed, hence
    // the check before its format is set.
    Cell *c = host::FindCell(page, col, row);
    // The format is set after the input is in place. A NULL code also matters, since it removes
    // the format of a cell that had one; AnInferredFormatFollowsItsOperands relies on this when it
    // turns an amount into a plain number.
    if (c != nullptr)
        SetFormat(c, code);
    return c;
}

// Places every table entry in its own row of column 1, computes the page once and then compares
// row by row. The entries are constant formulas without cell references, so they do not influence
// each other and can be added or reordered freely.
TEST(HostDates, TableOfDateAndTimeFunctions)
{
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    long row = 1;
    // Rows count from 1. The checking loop walks the same table in the same order, which is the
    // only link between a case and its cell.
    for (const DateCase &t : DATE_CASES)
        Put(page, 1, row++, t.formula);
    host::ComputeFormulas(doc);
    row = 1;
    for (const DateCase &t : DATE_CASES) {
        std::string got;
        // SameResult has filled got by the time the message is put together, so the message shows
        // the host's text. The row advances here once for each case, whether it passes or fails.
        EXPECT_TRUE(SameResult(host::FindCell(page, 1, row++), t.result, got))
            << t.formula << ": host " << got << ", LibreOffice " << t.result;
    }
}

/* The null date of a 1904 workbook moves every serial number by 1462
 * days; the calendar is the same. */
TEST(HostDates, SerialNumbersCountFromTheDocumentsNullDate)
{
    host::Document doc;
    // Must be set before the formulas are computed. The offset is the distance from 1899-12-30 to
    // 1904-01-01, so 2024-03-15 changes from serial 45366 to 45366 - 1462 = 43904.
    doc.mappe()->mp_Prefs.pr_Reserved[0] = 1462;
    Page *page = host::NewPage(doc.mappe());
    // Serial 0 is now 1904-01-01, a Friday. WKD(0) is therefore 6 with Sunday as 1, and the next
    // working day is Monday, serial 3. January has 31 days and the February of that leap year 29,
    // so EOMONTH(0;1) is 31 + 29 - 1 = 59.
    const DateCase cases[] = {
        {"=DATE(2024;3;15)", "43904"},      {"=DATE(1904;1;1)", "0"},
        {"=YER(0)", "1904"},                {"=MON(0)", "1"},
        {"=DAY(43904)", "15"},              {"=WKD(0)", "6"},
        {"=EDATE(43904;1)", "43935"},       {"=EOMONTH(0;1)", "59"},
        {"=DATEVALUE(\"2024-03-15\")", "43904"}, {"=DAYS(\"2024-03-15\";0)", "43904"},
        {"=WORKDAY(0;1)", "3"},             {"=ISOWEEKNUM(43904)", "11"},
        {"=YEARFRAC(0;366;1)", "1"},        {"=HOUR(43904.75)", "18"},
    };
    long row = 1;
    for (const DateCase &t : cases)
        Put(page, 1, row++, t.formula);
    host::ComputeFormulas(doc);
    row = 1;
    for (const DateCase &t : cases) {
        std::string got;
        EXPECT_TRUE(SameResult(host::FindCell(page, 1, row++), t.result, got))
            << t.formula << ": " << got << ", want " << t.result;
    }
}

/* TODAY and NOW follow the machine's clock in its time zone. */
TEST(HostDates, TodayAndNowAreTheClocksDateAndTime)
{
    // The results cannot be written into a table, so the computation is enclosed between two
    // readings of the clock and each result has to lie between them.
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    Put(page, 1, 1, "=TDY()");
    Put(page, 1, 2, "=NOW()");
    Put(page, 1, 3, "=NOW()-TDY()");
    /* the clock NOW reads (std::time may read a coarser one, a tick behind) */
    auto clock = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
    // One reading directly before and one directly after the computation. Moving other work
    // between them would only widen the accepted interval.
    std::time_t before = clock();
    host::ComputeFormulas(doc);
    std::time_t after = clock();
    // Turns a clock reading into the serial number a cell would hold for it in local time. For
    // 2024-03-15 06:00 that is 45366 days plus 21600 / 86400, which gives 45366.25.
    auto serialOf = [](std::time_t t) {
        std::tm local{};
        // The day is taken from the local calendar fields rather than by dividing the time_t by
        // 86400. The offset of the time zone and daylight saving are then already accounted for.
        localtime_r(&t, &local);
        using namespace std::chrono;
        // tm_year counts from 1900 and tm_mon from 0, while the chrono types want the full year
        // and months from 1, hence the two additions.
        sys_days d{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                   day{static_cast<unsigned>(local.tm_mday)}};
        // The difference of two sys_days is a whole number of days, counted from the default null
        // date 1899-12-30, the one this document uses.
        double days = static_cast<double>((d - sys_days{year{1899} / 12 / 30}).count());
        // The time of day becomes a fraction of a day. Dividing by 86400 comes last, after the
        // seconds have been added up exactly.
        return days + (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400;
    };
    // The readings are whole seconds, but NOW may carry a part of a second. The additional second
    // keeps a result from the last moment before the second reading within the bounds.
    double lo = serialOf(before), hi = serialOf(after) + 1.0 / 86400;
    Cell *today = host::FindCell(page, 1, 1), *now = host::FindCell(page, 1, 2), *since = host::FindCell(page, 1, 3);
    // Midnight may pass between the two readings. The date is then right if it is the day of
    // either one; on other runs both floors are the same number.
    EXPECT_TRUE(today->c_Value == std::floor(lo) || today->c_Value == std::floor(hi)) << today->c_Value;
    EXPECT_GE(now->c_Value, lo);
    EXPECT_LE(now->c_Value, hi);
    // NOW less today's serial leaves the time of day: 0 at midnight and below 1 just before the
    // next one.
    EXPECT_GE(since->c_Value, 0);
    EXPECT_LT(since->c_Value, 1);
    // Neither cell had a format, so these come from the functions: a date alone for TDY, a date
    // with its time for NOW.
    EXPECT_STREQ(today->c_Format, "MM/DD/YY");
    EXPECT_STREQ(now->c_Format, "MM/DD/YY HH:MM AM/PM");
    // The lowercase "now" shows that names are matched regardless of case. RAN belongs to the same
    // group because its result also changes without any change of its operands.
    EXPECT_TRUE(host::IsVolatileFunction("TDY") && host::IsVolatileFunction("now") && host::IsVolatileFunction("RAN"));
    // DATE depends on its arguments alone, so it serves as the counterexample.
    EXPECT_FALSE(host::IsVolatileFunction("DATE"));
}

/* ---- the formats of results ---- */

/* A constant of the sheets below: its cell, value, format code (NULL for
 * none) and the ODF value a flat ODS file gives it. */
struct Constant {
    // Column letters in capitals followed by the row, without dollar signs, since CellAddress
    // reads nothing else.
    const char *cell;
    // The number the host's cell gets. Dates are days since 1899-12-30 and times are fractions of
    // a day, so 1.25 stands for 30 hours.
    double value;
    // Also selects the cell's ODF type through ODF_STYLES. A code that has no entry there would be
    // written to the file as a plain float without a style.
    const char *code;
    // The same quantity as value, in the notation of the cell's type: 45366 is "2024-03-15", 1.25
    // is "PT30H00M00S", a true value is "true". The two must agree, or the host and LibreOffice
    // would compute from different inputs.
    const char *odfValue;
};

/* A formula with the format code its result takes ("" General) and the text
 * LibreOffice shows for it; own: the cell's own format code (NULL none). */
struct Formula {
    // An address in the same notation as in Constant. No cell of a sheet should appear twice, as a
    // later entry would take the place of the earlier one in the grid written for LibreOffice.
    const char *cell;
    // Translated by OdsFormula for LibreOffice, so it can use what that function handles: string
    // literals, numbers, functions, references and ranges, and operators.
    const char *formula;   /* host syntax */
    // What the host's cell must hold after the computation. "=EOMONTH(A1;0)-A1" shows how it
    // arises: EOMONTH gives a plain number, a number and a date give a date, and so 45382 - 45366
    // = 16 appears as 01/15/00. Where own is given, this repeats it.
    const char *code;
    // Checked from both sides: the host's displayed text must equal it, and so must LibreOffice's
    // CSV. A changed entry therefore has to hold for both programs.
    const char *shown;
    // Set on the cell before the computation and written as a style into the ODS file. Left out,
    // the cell has no format and the one of the result is inferred.
    const char *own = nullptr;
};

// One page of the host's document and one table of the ODS file. Both are built from the same
// entries, which is what makes the two results comparable.
struct Sheet {
    // Becomes the page's name in the host and the table's name in the ODS file, and labels the
    // failure messages.
    const char *name;
    // Cells with fixed values, which the formulas refer to.
    std::vector<Constant> constants;
    // Entries may refer to one another, as B137 does to B53, and need not stand in the order of
    // their dependencies, since the page is filled completely before it is computed.
    std::vector<Formula> formulas;
};

/* 2024-03-15 08:30 as LibreOffice reads its ODF date-time: the double
 * after 45366 + 8.5 / 24 (A9-A1 shows 0.354166666671517). */
const double MARCH15_0830 = 45366.35416666667;

// Operands stand in column A, one formula for each rule in column B. The order of operands often
// decides: SUM(A3;A4) is in euros and SUM(A4;A3) in dollars. A format can also fit the value
// badly: MIN(A1;A3) is 95 but takes the date format of A1, so it shows 04/04/1900. An amount that
// was itself computed loses its currency in some further steps: A3*2 stays 190,00 €, while (A3*2)%
// is 1.9 and shows as $1.90.
const Sheet INFERENCE = {
    "Inference",
    {
        {"A1", 45366, "[$-407]DD.MM.YYYY", "2024-03-15"},
        {"A2", 45366, "[$-809]DD/MM/YYYY", "2024-03-15"},
        {"A3", 95, "#,##0.00 [$€-407]", "95"},
        {"A4", 10, "[$$-409]#,##0.00", "10"},
        {"A5", 0.19, "0.0%", "0.19"},
        {"A6", 0.5, "HH:MM", "PT12H00M00S"},
        {"A7", 7, nullptr, "7"},
        {"A8", 45292, "MM/DD/YY", "2024-01-01"},
        {"A9", MARCH15_0830, "YYYY-MM-DD HH:MM", "2024-03-15T08:30:00"},
        {"A10", 1, "BOOLEAN", "true"},
        {"A11", 1.25, "[HH]:MM", "PT30H00M00S"},
    },
    {
        /* a date plus or minus days is a date, two dates give days */
        {"B1", "=A1+7", "MM/DD/YY", "03/22/24"},
        {"B2", "=A1-7", "MM/DD/YY", "03/08/24"},
        {"B3", "=7+A1", "MM/DD/YY", "03/22/24"},
        {"B4", "=A1-A8", "", "74"},
        {"B5", "=A1+A1", "", "90732"},
        {"B6", "=A8+7", "MM/DD/YY", "01/08/24"},
        {"B7", "=A2+0", "MM/DD/YY", "03/15/24"},
        {"B8", "=A7+DATE(2024;1;1)", "MM/DD/YY", "01/08/24"},
        {"B9", "=EOMONTH(A1;0)-A1", "MM/DD/YY", "01/15/00"},
        {"B10", "=DATE(2024;1;31)+1", "MM/DD/YY", "02/01/24"},
        {"B11", "=DATE(2024;1;1)-DATE(2023;1;1)", "", "365"},
        {"B12", "=TDY()-TDY()", "", "0"},
        /* other operations and functions on dates give numbers */
        {"B13", "=A1*1", "", "45366"},
        {"B14", "=(A1+7)*1", "", "45373"},
        {"B15", "=-A1", "", "-45366"},
        {"B16", "=INT(A1)", "", "45366"},
        {"B17", "=ROU(DATE(2024;1;1);0)", "", "45292"},
        {"B18", "=EDATE(A1;1)", "", "45397"},
        {"B19", "=EOMONTH(A1;0)", "", "45382"},
        {"B20", "=WORKDAY(A1;5)", "", "45373"},
        {"B21", "=DATEVALUE(\"2024-03-15\")", "", "45366"},
        {"B22", "=TIMEVALUE(\"12:30\")", "", "0.520833333333333"},
        {"B23", "=YER(A1)", "", "2024"},
        {"B24", "=DAYS(A1;A8)", "", "74"},
        {"B25", "=DATEDIF(A8;A1;\"d\")", "", "74"},
        {"B26", "=WKD(A1)", "", "6"},
        {"B27", "=SUMIF(A1:A2;\">0\")", "", "90732"},
        /* functions that are dates and times */
        {"B28", "=DATE(2024;1;31)", "MM/DD/YY", "01/31/24"},
        {"B29", "=DATE(2024;2;30)", "MM/DD/YY", "03/01/24"},
        {"B30", "=TIME(12;30;0)", "HH:MM:SS AM/PM", "12:30:00 PM"},
        {"B31", "=TIME(25;0;0)", "HH:MM:SS AM/PM", "01:00:00 AM"},
        /* times: a time plus days is a time, two times a duration, a date
         * and a time a date with its time */
        {"B32", "=A6+1", "HH:MM:SS AM/PM", "12:00:00 PM"},
        {"B33", "=A11+1", "HH:MM:SS AM/PM", "06:00:00 AM"},
        {"B34", "=A6+A6", "[HH]:MM:SS", "24:00:00"},
        {"B35", "=A6-A6", "[HH]:MM:SS", "00:00:00"},
        {"B36", "=A11+A11", "[HH]:MM:SS", "60:00:00"},
        {"B37", "=A11-A6", "[HH]:MM:SS", "18:00:00"},
        {"B38", "=A9-A9", "[HH]:MM:SS", "00:00:00"},
        {"B39", "=TIME(1;0;0)+TIME(2;0;0)", "[HH]:MM:SS", "03:00:00"},
        {"B40", "=TIME(1;0;0)-TIME(2;0;0)", "[HH]:MM:SS", "-01:00:00"},
        {"B41", "=TIME(12;0;0)+TIME(13;0;0)", "[HH]:MM:SS", "25:00:00"},
        {"B42", "=A1+A6", "MM/DD/YY HH:MM AM/PM", "03/15/24 12:00 PM"},
        {"B43", "=A1-A6", "MM/DD/YY HH:MM AM/PM", "03/14/24 12:00 PM"},
        {"B44", "=TIME(1;0;0)+A1", "MM/DD/YY HH:MM AM/PM", "03/15/24 01:00 AM"},
        {"B45", "=A1-TIME(1;0;0)", "MM/DD/YY HH:MM AM/PM", "03/14/24 11:00 PM"},
        {"B46", "=A9+1", "MM/DD/YY HH:MM AM/PM", "03/16/24 08:30 AM"},
        {"B47", "=A9+A6", "MM/DD/YY HH:MM AM/PM", "03/15/24 08:30 PM"},
        {"B48", "=A11+A1", "MM/DD/YY HH:MM AM/PM", "03/16/24 06:00 AM"},
        {"B49", "=A9-A1", "", "0.354166666671517"},
        {"B50", "=A6*24", "", "12"},
        {"B51", "=A6*2", "", "1"},
        {"B52", "=A11*2", "", "2.5"},
        /* amounts: the first amount's currency */
        {"B53", "=A3+A3", "#,##0.00 [$€-407]", "190,00 €"},
        {"B54", "=A3*2", "#,##0.00 [$€-407]", "190,00 €"},
        {"B55", "=A3/2", "#,##0.00 [$€-407]", "47,50 €"},
        {"B56", "=A3-A4", "#,##0.00 [$€-407]", "85,00 €"},
        {"B57", "=A4+A3", "[$$-409]#,##0.00", "$105.00"},
        {"B58", "=A3*A4", "#,##0.00 [$€-407]", "950,00 €"},
        {"B59", "=A3*A3", "#,##0.00 [$€-407]", "9.025,00 €"},
        {"B60", "=A3*A5", "#,##0.00 [$€-407]", "18,05 €"},
        {"B61", "=A5*A3", "#,##0.00 [$€-407]", "18,05 €"},
        {"B62", "=A3+A5", "#,##0.00 [$€-407]", "95,19 €"},
        {"B63", "=A1+A3", "#,##0.00 [$€-407]", "45.461,00 €"},
        {"B64", "=A3%", "#,##0.00 [$€-407]", "0,95 €"},
        {"B65", "=(1<2)*A3", "#,##0.00 [$€-407]", "95,00 €"},
        {"B66", "=A3/A3", "", "1"},
        {"B67", "=A3/A4", "", "9.5"},
        {"B68", "=2/A3", "", "0.0210526315789474"},
        {"B69", "=-A3", "", "-95"},
        {"B70", "=A3^2", "", "9025"},
        {"B71", "=ROU(A3;0)", "", "95"},
        {"B72", "=ABS(A3)", "", "95"},
        {"B73", "=MOD(A3;7)", "", "4"},
        /* percentages: added to or taken from, a percentage */
        {"B74", "=A5+A5", "0.00%", "38.00%"},
        {"B75", "=A5+1", "0.00%", "119.00%"},
        {"B76", "=1-A5", "0.00%", "81.00%"},
        {"B77", "=A5-1", "0.00%", "-81.00%"},
        {"B78", "=A5-A5", "0.00%", "0.00%"},
        {"B79", "=A5*2", "", "0.38"},
        {"B80", "=A5/2", "", "0.095"},
        {"B81", "=A5*A5", "", "0.0361"},
        {"B82", "=A5/A5", "", "1"},
        /* aggregates: their first argument's kind (of a range, its last
         * number) */
        {"B83", "=SUM(A3;A4)", "#,##0.00 [$€-407]", "105,00 €"},
        {"B84", "=SUM(A4;A3)", "[$$-409]#,##0.00", "$105.00"},
        {"B85", "=SUM(A3;A7)", "#,##0.00 [$€-407]", "102,00 €"},
        {"B86", "=SUM(A7;A3)", "", "102"},
        {"B87", "=SUM(5;A3)", "", "100"},
        {"B88", "=MIN(A3;5)", "#,##0.00 [$€-407]", "5,00 €"},
        {"B89", "=MAX(A3)", "#,##0.00 [$€-407]", "95,00 €"},
        {"B90", "=AVG(A3;A3)", "#,##0.00 [$€-407]", "95,00 €"},
        {"B91", "=MIN(A3;A1)", "#,##0.00 [$€-407]", "95,00 €"},
        {"B92", "=MIN(A1;A3)", "MM/DD/YYYY", "04/04/1900"},
        {"B93", "=SUM(A1;1)", "MM/DD/YYYY", "03/16/2024"},
        {"B94", "=SUM(A1:A2)", "MM/DD/YYYY", "05/30/2148"},
        {"B95", "=MAX(A1;A8)", "MM/DD/YYYY", "03/15/2024"},
        {"B96", "=SUM(A7:A8)", "MM/DD/YY", "01/08/24"},
        {"B97", "=SUM(A8:A9)", "YYYY-MM-DD HH:MM", "2148-03-17 08:30"},
        {"B98", "=SUM(A11)", "[HH]:MM", "30:00"},
        {"B99", "=SUM(A6;A6)", "HH:MM", "00:00"},
        {"B100", "=MIN(A6)", "HH:MM", "12:00"},
        {"B101", "=SUM(A5)", "0.00%", "19.00%"},
        {"B102", "=MAX(A5)", "0.00%", "19.00%"},
        {"B103", "=AVG(A5;A3)", "0.00%", "4759.50%"},
        {"B104", "=SUM(A10)", "", "1"},
        {"B105", "=COUNT(A1)", "", "1"},
        /* a reference, IF, CHOOSE and INDEX hand on their cell's format */
        {"B106", "=A1", "MM/DD/YYYY", "03/15/2024"},
        {"B107", "=A2", "MM/DD/YYYY", "03/15/2024"},
        {"B108", "=A3", "#,##0.00 [$€-407]", "95,00 €"},
        {"B109", "=A5", "0.0%", "19.0%"},
        {"B110", "=A6", "HH:MM", "12:00"},
        {"B111", "=A9", "YYYY-MM-DD HH:MM", "2024-03-15 08:30"},
        {"B112", "=A11", "[HH]:MM", "30:00"},
        {"B113", "=IF(1;A1;0)", "MM/DD/YYYY", "03/15/2024"},
        {"B114", "=IF(1;A3;0)", "#,##0.00 [$€-407]", "95,00 €"},
        {"B115", "=IF(1;A5;0)", "0.0%", "19.0%"},
        {"B116", "=IF(1;A6;0)", "HH:MM", "12:00"},
        {"B117", "=SEL(1;A1)", "MM/DD/YYYY", "03/15/2024"},
        {"B118", "=INDEX(A1:A2;1)", "MM/DD/YYYY", "03/15/2024"},
        {"B119", "=N(A1)", "", "45366"},
        {"B120", "=ROUNDUP(A1;0)", "", "45366"},
        {"B121", "=A1&\"\"", "", "45366"},
        /* truth values */
        {"B122", "=A1>A8", "BOOLEAN", "TRUE"},
        {"B123", "=A7=7", "BOOLEAN", "TRUE"},
        {"B124", "=1=1", "BOOLEAN", "TRUE"},
        {"B125", "=A10", "BOOLEAN", "TRUE"},
        {"B126", "=NOT(A10)", "BOOLEAN", "FALSE"},
        {"B127", "=AND(1)", "BOOLEAN", "TRUE"},
        {"B128", "=IEC(A1)", "BOOLEAN", "FALSE"},
        {"B129", "=-(1<2)", "BOOLEAN", "TRUE"},
        {"B130", "=(1<2)+0", "", "1"},
        {"B131", "=A10+1", "", "2"},
        {"B132", "=A10*1", "", "1"},
        {"B133", "=IF(1=1;1;0)", "", "1"},
        /* a cell's own format stays */
        {"B134", "=A1+7", "[$-407]DD.MM.YYYY", "22.03.2024", "[$-407]DD.MM.YYYY"},
        {"B135", "=A3*2", "0.00", "190.00", "0.00"},
        /* a formula cell's format is handed on like a constant's */
        {"B136", "=B134-7", "MM/DD/YY", "03/15/24"},
        {"B137", "=B53+1", "#,##0.00 [$€-407]", "191,00 €"},
        {"B138", "=B1", "MM/DD/YY", "03/22/24"},
        {"B139", "=B34+A6", "[HH]:MM:SS", "36:00:00"},
        /* percent signs, and amounts an operation computed */
        {"B140", "=50%", "0.00%", "50.00%"},
        {"B141", "=A7%", "0.00%", "7.00%"},
        {"B142", "=(A3*2)%", "[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00", "$1.90"},
        {"B143", "=MIN(A3;5)+1", "[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00", "$6.00"},
        {"B144", "=SUM(A3*2;1)", "", "191"},
        {"B148", "=SUM(DATE(2024;1;1);1)", "", "45293"},
        {"B145", "=IF(1;A3*2;0)", "#,##0.00 [$€-407]", "190,00 €"},
        {"B146", "=A3*2-A3", "[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00", "$95.00"},
        {"B147", "=A4-A3*3", "[$$-409]#,##0.00", "-$275.00"},
    },
};

/* A loan of 10,000 euros at 5 % from 2024-01-15, paid 300 euros a month:
 * the due dates by EDATE in the cells' own date format, the interest
 * rounded (ROUND gives a plain number), the balance in euros. */
const Sheet LOAN = {
    "Loan",
    {
        {"B1", 10000, "#,##0.00 [$€-407]", "10000"},
        {"B2", 0.05, "0.00%", "0.05"},
        {"B3", 45306, "[$-407]DD.MM.YYYY", "2024-01-15"},
        {"B4", 300, "#,##0.00 [$€-407]", "300"},
        {"A6", 1, nullptr, "1"},
        {"A7", 2, nullptr, "2"},
        {"A8", 3, nullptr, "3"},
    },
    {
        {"D5", "=B1", "#,##0.00 [$€-407]", "10.000,00 €"},
        {"B6", "=EDATE($B$3;A6)", "[$-407]DD.MM.YYYY", "15.02.2024", "[$-407]DD.MM.YYYY"},
        {"B7", "=EDATE($B$3;A7)", "[$-407]DD.MM.YYYY", "15.03.2024", "[$-407]DD.MM.YYYY"},
        {"B8", "=EDATE($B$3;A8)", "[$-407]DD.MM.YYYY", "15.04.2024", "[$-407]DD.MM.YYYY"},
        {"C6", "=ROU(D5*$B$2/12;2)", "", "41.67"},
        {"C7", "=ROU(D6*$B$2/12;2)", "", "40.59"},
        {"C8", "=ROU(D7*$B$2/12;2)", "", "39.51"},
        {"D6", "=D5-($B$4-C6)", "#,##0.00 [$€-407]", "9.741,67 €"},
        {"D7", "=D6-($B$4-C7)", "#,##0.00 [$€-407]", "9.482,26 €"},
        {"D8", "=D7-($B$4-C8)", "#,##0.00 [$€-407]", "9.221,77 €"},
        {"E6", "=B6-14", "MM/DD/YY", "02/01/24"},
        {"E7", "=EDATE(B6;1)", "", "45366"},
        {"F6", "=DATEDIF($B$3;B8;\"m\")", "", "3"},
        {"C9", "=SUM(C6:C8)", "", "121.77"},
        {"D9", "=$B$4*3-C9", "[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00", "$778.23"},
        {"E9", "=D8/B1", "", "0.922177"},
    },
};

/* A week of work: start and end times, the hours of each day as a
 * duration, a night shift over midnight by MOD (a plain number), the
 * week's total with the cell's own [HH]:MM and without it, hours as a
 * number and the pay in euros. */
const Sheet TIMESHEET = {
    "Times",
    {
        {"A2", 45366, "[$-407]DD.MM.YYYY", "2024-03-15"},
        {"B2", 8.0 / 24, "HH:MM", "PT08H00M00S"},
        {"C2", 17.5 / 24, "HH:MM", "PT17H30M00S"},
        {"B3", 7.75 / 24, "HH:MM", "PT07H45M00S"},
        {"C3", 16.25 / 24, "HH:MM", "PT16H15M00S"},
        {"B4", 9.0 / 24, "HH:MM", "PT09H00M00S"},
        {"C4", 18.0 / 24, "HH:MM", "PT18H00M00S"},
        {"B5", 8.5 / 24, "HH:MM", "PT08H30M00S"},
        {"C5", 12.0 / 24, "HH:MM", "PT12H00M00S"},
        {"B6", 22.0 / 24, "HH:MM", "PT22H00M00S"},
        {"C6", 6.0 / 24, "HH:MM", "PT06H00M00S"},
        {"F1", 25, "#,##0.00 [$€-407]", "25"},
    },
    {
        {"A3", "=A2+1", "MM/DD/YY", "03/16/24"},
        {"D2", "=C2-B2", "[HH]:MM:SS", "09:30:00"},
        {"D3", "=C3-B3", "[HH]:MM:SS", "08:30:00"},
        {"D4", "=C4-B4", "[HH]:MM:SS", "09:00:00"},
        {"D5", "=C5-B5", "[HH]:MM:SS", "03:30:00"},
        {"D6", "=MOD(C6-B6;1)", "", "0.333333333333333"},
        {"D7", "=SUM(D2:D5)", "[HH]:MM", "30:30", "[HH]:MM"},
        {"D8", "=SUM(D2:D5)", "[HH]:MM:SS", "30:30:00"},
        {"D9", "=D7+D6", "HH:MM:SS AM/PM", "02:30:00 PM"},
        {"D10", "=D2+D3", "[HH]:MM:SS", "18:00:00"},
        {"E7", "=D7*24", "", "30.5"},
        {"F7", "=E7*F1", "#,##0.00 [$€-407]", "762,50 €"},
        {"F8", "=F1*(D9*24)", "#,##0.00 [$€-407]", "962,50 €"},
        {"G2", "=HOUR(D2)", "", "9"},
        {"G3", "=MINUTE(D2)", "", "30"},
        {"G4", "=D2>TIME(9;0;0)", "BOOLEAN", "TRUE"},
    },
};

// The position is the key everywhere: pages[s] in the host test and the s-th CSV in the
// LibreOffice test both belong to SHEETS[s]. A new sheet only has to be added here to be built,
// computed and compared in both.
const Sheet *const SHEETS[] = {&INFERENCE, &LOAN, &TIMESHEET};

// Splits an address into column and row, both counted from 1: "B134" gives 2 and 134. Lowercase
// letters, dollar signs and addresses without a row are refused with false. The two outputs are
// written even then, so they are meaningful only after true.
bool CellAddress(const std::string &name, long &col, long &row)
{
    size_t i = 0;
    col = 0;
    // Letters are digits of a base 26 number without a zero: A is 1, Z is 26, and AA is 1 * 26 + 1
    // = 27.
    while (i < name.size() && name[i] >= 'A' && name[i] <= 'Z')
        col = col * 26 + (name[i++] - 'A' + 1);
    // atol gives 0 when no digits follow the letters, and the test of row below turns that into a
    // failure.
    row = std::atol(name.c_str() + i);
    return i > 0 && row > 0;
}

/* Builds the sheets in a document: the constants with their formats, the
 * formulas with their own formats where they have one. */
void BuildSheets(host::Document &doc, std::vector<Page *> &pages)
{
    // Works through SHEETS in order and appends one page for each, so that an index into pages is
    // also an index into SHEETS. The pages belong to the document; the vector only points at them
    // and must not be used after the document is gone.
    for (const Sheet *sheet : SHEETS) {
        Page *page = host::NewPage(doc.mappe());
        host::SetString(page->pg_Node.ln_Name, sheet->name);
        // Appended before any cell is placed. If an ASSERT below leaves the function, the sheets
        // built so far still match their positions.
        pages.push_back(page);
        for (const Constant &k : sheet->constants) {
            long col = 0, row = 0;
            // Stops the building of all remaining sheets, though not the test that called this
            // function.
            ASSERT_TRUE(CellAddress(k.cell, col, row)) << k.cell;
            PutValue(page, col, row, k.value, k.code);
        }
        for (const Formula &f : sheet->formulas) {
            long col = 0, row = 0;
            ASSERT_TRUE(CellAddress(f.cell, col, row)) << f.cell;
            Put(page, col, row, f.formula);
            // Only a cell with its own format gets one here. Setting the expected code on the
            // others would hide whether the computation infers it.
            if (f.own != nullptr)
                SetFormat(host::FindCell(page, col, row), f.own);
        }
    }
}

TEST(HostFormats, FormulaResultsTakeTheFormatLibreOfficeInfers)
{
    host::Document doc;
    std::vector<Page *> pages;
    BuildSheets(doc, pages);
    host::ComputeFormulas(doc);
    // In the second round the cells already carry formats from an earlier computation. Those must
    // be inferred afresh and not be taken for the cells' own, or the flag and some codes would
    // change.
    for (int run = 0; run < 2; run++) {
        for (size_t s = 0; s < pages.size(); s++)
            for (const Formula &f : SHEETS[s]->formulas) {
                long col = 0, row = 0;
                // The result needs no check here, as BuildSheets has already asserted the same
                // addresses.
                CellAddress(f.cell, col, row);
                const Cell *c = host::FindCell(pages[s], col, row);
                std::string code = FormatOf(c);
                // The expected code goes through Held because the cell's code has been through the
                // host's character set; the euro sign would otherwise make the comparison depend
                // on that set.
                EXPECT_EQ(code, Held(f.code)) << SHEETS[s]->name << "!" << f.cell << " " << f.formula
                                              << (run > 0 ? " (computed again)" : "");
                /* the result shows through its format as LibreOffice shows it */
                EXPECT_EQ(host::HostToUtf8(c->c_Text), Held(f.shown))
                    << SHEETS[s]->name << "!" << f.cell << " " << f.formula;
                /* the format is inferred, the cell's own one is kept */
                bool inferred = f.own == nullptr && !code.empty();
                // The flag must be clear in two cases: a General result such as B4, where no
                // format was inferred, and a cell like B134, whose format is its own although the
                // result would have suggested another.
                EXPECT_EQ((c->c_Flags & host::CELL_INFERRED_FORMAT) != 0, inferred) << f.cell;
                // Cells with their own format are left out, because c_Komma is only checked where
                // the computation chose the format.
                if (inferred) {
                    /* the decimal places of the amounts and percentages, none of dates */
                    static const std::map<std::string, int> decimals = {
                        {"0.0%", 1}, {"0.00%", 2}, {"#,##0.00 [$€-407]", 2}, {"[$$-409]#,##0.00", 2},
                        {"[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00", 2}};
                    // The cell's code is tried first as it came back from the host. If the euro
                    // sign did not survive the conversion, it cannot match a key, and the table's
                    // own spelling is tried next.
                    auto d = decimals.find(code);
                    if (d == decimals.end())
                        d = decimals.find(f.code);
                    // Codes without an entry in the map, such as dates, times, durations and
                    // BOOLEAN, must have 0 places. A new amount or percentage code in the sheets
                    // therefore needs its number of decimals in the map.
                    EXPECT_EQ(c->c_Komma, d != decimals.end() ? d->second : 0) << f.cell << " " << code;
                }
            }
        // Recomputes at the end of the round, without touching any input, so that the next round
        // sees the effect of repetition alone.
        host::ComputeFormulas(doc);
    }
}

/* An inferred format is the result's, not the cell's: computed again after
 * its operand changed, the formula takes the new operand's format. */
TEST(HostFormats, AnInferredFormatFollowsItsOperands)
{
    // Taken before the document exists. The inner block ends the document's life before the count
    // is compared, so a format string left behind by any of the replacements would show as a
    // difference.
    const long strings = host::LiveStrings();
    {
        host::Document doc;
        Page *page = host::NewPage(doc.mappe());
        PutValue(page, 1, 1, 45366, "[$-407]DD.MM.YYYY");
        Put(page, 2, 1, "=A1+1");
        host::ComputeFormulas(doc);
        // The operand's German date format is not handed on by an addition; a date plus a number
        // takes the default date format.
        EXPECT_STREQ(host::FindCell(page, 2, 1)->c_Format, "MM/DD/YY");
        // Replaces the constant at the same address. The formula in B1 is not entered again, so
        // its old inferred format is still there when the next computation starts.
        PutValue(page, 1, 1, 95, "#,##0.00 [$€-407]");
        host::ComputeFormulas(doc);
        EXPECT_EQ(host::HostToUtf8(host::FindCell(page, 2, 1)->c_Format), Held("#,##0.00 [$€-407]"));
        // A plain number as operand: the formula now has to lose its format altogether, not keep
        // the euros of the previous round.
        PutValue(page, 1, 1, 3, nullptr);
        host::ComputeFormulas(doc);
        // Both the string and the flag have to go. A flag without a format, or a leftover format
        // without the flag, would misstate where the format came from.
        EXPECT_EQ(host::FindCell(page, 2, 1)->c_Format, nullptr);
        EXPECT_EQ(host::FindCell(page, 2, 1)->c_Flags & host::CELL_INFERRED_FORMAT, 0);
        // Gives the formula an inferred format once more, so that the document is destroyed while
        // it still holds one and the count below covers that string too.
        PutValue(page, 1, 1, 45366, "[$-407]DD.MM.YYYY");
        host::ComputeFormulas(doc);
    }
    /* the formats go with their document */
    EXPECT_EQ(host::LiveStrings(), strings);
}

/* A number the format BOOLEAN shows is a truth value to ISLOGICAL, as a
 * boolean cell of a file is to LibreOffice. */
TEST(HostFormats, ANumberFormattedBooleanIsATruthValue)
{
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    // The two constants have the same value 1 and differ only in their format, so a different
    // answer from ISLOGICAL can come only from the format.
    PutValue(page, 1, 1, 1, "BOOLEAN");
    PutValue(page, 1, 2, 1, nullptr);
    Put(page, 2, 1, "=ISLOGICAL(A1)");
    Put(page, 2, 2, "=ISLOGICAL(A2)");
    Put(page, 2, 3, "=A1");
    // The minus sign keeps the BOOLEAN format while the value becomes -1. It shows as TRUE because
    // it is not zero, and the last check makes sure that the value itself was not turned into 1.
    Put(page, 2, 4, "=-A1");
    host::ComputeFormulas(doc);
    EXPECT_STREQ(host::FindCell(page, 2, 1)->c_Text, "TRUE");
    EXPECT_STREQ(host::FindCell(page, 2, 2)->c_Text, "FALSE");
    EXPECT_STREQ(host::FindCell(page, 2, 3)->c_Text, "TRUE");
    EXPECT_STREQ(host::FindCell(page, 2, 4)->c_Text, "TRUE");
    EXPECT_EQ(host::FindCell(page, 2, 4)->c_Value, -1);
}

/* ---- the formula kinds of c_Type ---- */

TEST(HostFormulaKinds, ComputedResultsGiveTheirKind)
{
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    // The displayed text is checked along with the kind because the text alone is ambiguous: "0"
    // is shown by the text formula and by the reference to the empty cell B9.
    struct Want { const char *formula; UBYTE type; const char *shown; };
    // The kind follows from the computation and not from the look of the text. The literal "00123"
    // stays a text with its zeros, a comparison counts as a number, and a reference to an empty
    // cell is the number 0.
    const Want wants[] = {
        {"=1+1", host::CELL_NUMBER_RESULT, "2"},
        {"=1<2", host::CELL_NUMBER_RESULT, "TRUE"},
        {"=\"0\"", host::CELL_TEXT_RESULT, "0"},
        {"=\"00123\"", host::CELL_TEXT_RESULT, "00123"},
        {"=LEF(\"abc\";1)", host::CELL_TEXT_RESULT, "a"},
        {"=1/0", host::CELL_ERROR_RESULT, "#DIV/0!"},
        {"=DATE(-1;1;1)", host::CELL_ERROR_RESULT, "Err:502"},
        {"=B9", host::CELL_NUMBER_RESULT, "0"},
    };
    long row = 1;
    for (const Want &w : wants)
        Put(page, 1, row++, w.formula);
    // The second round starts from cells that already hold a kind and a result, and has to arrive
    // at the same ones.
    for (int run = 0; run < 2; run++) {
        host::ComputeFormulas(doc);
        row = 1;
        for (const Want &w : wants) {
            const Cell *c = host::FindCell(page, 1, row++);
            EXPECT_EQ(c->c_Type, w.type) << w.formula;
            EXPECT_STREQ(c->c_Text, w.shown) << w.formula;
        }
    }
    // Row 2 holds "=1<2". Its kind is that of a number, so the format is what marks it as a truth
    // value.
    EXPECT_STREQ(host::FindCell(page, 1, 2)->c_Format, "BOOLEAN");
}

/* A formula the host cannot compute keeps the result the file cached for
 * it, and takes that result's kind: an error's name, a number (a value,
 * a format, a truth value or a shown zero), else a text. */
TEST(HostFormulaKinds, KeptResultsGiveTheKindOfTheCachedResult)
{
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    // What a loaded file would leave in a cell: the displayed text, the value and the format, with
    // the kind the host should conclude from them.
    struct Cached { const char *text; double value; const char *format; UBYTE type; };
    // Several entries have the value 0, so the text and the format must decide. "0" is a shown
    // zero and "FALSE" a truth value, both numbers; "0,00 €" is one because of its format. "00123"
    // with value 0 is a text, and so is "Err:" because no number follows it.
    const Cached cached[] = {
        {"#N/A", 0, nullptr, host::CELL_ERROR_RESULT},
        {"Err:502", 0, nullptr, host::CELL_ERROR_RESULT},
        {"42", 42, nullptr, host::CELL_NUMBER_RESULT},
        {"15.03.2024", 45366, "[$-407]DD.MM.YYYY", host::CELL_NUMBER_RESULT},
        {"0,00 €", 0, "#,##0.00 [$€-407]", host::CELL_NUMBER_RESULT},
        {"FALSE", 0, nullptr, host::CELL_NUMBER_RESULT},
        {"0", 0, nullptr, host::CELL_NUMBER_RESULT},
        {"abc", 0, nullptr, host::CELL_TEXT_RESULT},
        {"00123", 0, nullptr, host::CELL_TEXT_RESULT},
        {"Err:", 0, nullptr, host::CELL_TEXT_RESULT},
    };
    long row = 1;
    for (const Cached &k : cached) {
        // FOO is a function the host does not know, so the computation has to leave the cell's
        // result alone.
        Put(page, 1, row, "=FOO(1)");
        Cell *c = host::FindCell(page, 1, row++);
        // Comes after Put, which has just written the formula into c_Text. The cached text then
        // takes its place as a loaded file's would; in the other order the formula would overwrite
        // it.
        host::SetString(c->c_Text, host::Utf8ToHost(k.text).c_str());
        c->c_Value = k.value;
        SetFormat(c, k.format);
    }
    Put(page, 1, row, "=FOO(2)");   /* no cached result: shows its formula */
    // Nothing can be computed on this page. The call is still needed, as it is what assigns the
    // kinds checked below.
    host::ComputeFormulas(doc);
    row = 1;
    for (const Cached &k : cached) {
        const Cell *c = host::FindCell(page, 1, row++);
        EXPECT_EQ(c->c_Type, k.type) << k.text;
        EXPECT_EQ(host::HostToUtf8(c->c_Text), k.text);
    }
    // After the loop row stands on the cell entered last, the one without a cached result. It is
    // expected to have the number kind.
    EXPECT_EQ(host::FindCell(page, 1, row)->c_Type, host::CELL_NUMBER_RESULT);
}

/* The JSON form carries the kinds: a kept text result that looks like a
 * number ("0") stays a text when the JSON says so, and the dump of a
 * computed document gives each formula's kind. */
TEST(HostFormulaKinds, TheJsonFormKeepsTheKinds)
{
    // The first two cells both show "0" and differ only in "type": 5 must come back as a text
    // result and 4 as a number. Type 6 is an error. The last cell has neither type nor text, so
    // its kind has to come from computing the formula.
    const std::string json = R"json({"pages":[{"name":"S","cells":[
        {"col":1,"row":1,"type":5,"input":"=FOO(1)","text":"0"},
        {"col":1,"row":2,"type":4,"input":"=FOO(2)","text":"0"},
        {"col":1,"row":3,"type":6,"input":"=FOO(3)","text":"#N/A"},
        {"col":1,"row":4,"input":"=\"0\"&\"\""}]}]})json";
    host::Document doc;
    std::string error;
    ASSERT_TRUE(host::ReadDocumentJson(json, doc, error)) << error;
    // The computation must respect the kinds that were read. FOO is unknown, and judging the first
    // cell by its text alone would make it a number.
    host::ComputeFormulas(doc);
    Page *page = doc.pages().at(0);
    EXPECT_EQ(host::FindCell(page, 1, 1)->c_Type, host::CELL_TEXT_RESULT);
    EXPECT_EQ(host::FindCell(page, 1, 2)->c_Type, host::CELL_NUMBER_RESULT);
    EXPECT_EQ(host::FindCell(page, 1, 3)->c_Type, host::CELL_ERROR_RESULT);
    EXPECT_EQ(host::FindCell(page, 1, 4)->c_Type, host::CELL_TEXT_RESULT);
    std::ostringstream out;
    // Written after the computation, so the output includes the kind of the fourth cell, which the
    // input did not state.
    host::PrintDocument(doc, "json", 1, out);
    host::Document again;
    ASSERT_TRUE(host::ReadDocumentJson(out.str(), again, error)) << error;
    // The reread document is computed as well, so both documents are compared in the same state.
    // Agreement in the first three rows shows that the kinds survived the writing and the reading.
    host::ComputeFormulas(again);
    for (long row = 1; row <= 4; row++)
        EXPECT_EQ(host::FindCell(again.pages().at(0), 1, row)->c_Type, host::FindCell(page, 1, row)->c_Type) << row;
}

/* ---- the same tables computed by LibreOffice ---- */

/* A formula of the host's syntax in the ODS syntax: references in
 * brackets, the host codes by their ODS names. */
std::string OdsFormula(const std::string &f)
{
    // Looked up only for a word followed by an opening parenthesis. Names that are missing here,
    // such as SUM or EDATE, pass through unchanged, so a host code without an entry would reach
    // LibreOffice as an unknown function.
    static const std::map<std::string, std::string> names = {
        {"YER", "YEAR"}, {"MON", "MONTH"}, {"WKD", "WEEKDAY"}, {"TDY", "TODAY"}, {"AVG", "AVERAGE"},
        {"ROU", "ROUND"}, {"SEL", "CHOOSE"}, {"IEC", "ISBLANK"}, {"LEF", "LEFT"}, {"NUM", "COUNTA"}, {"VAL", "VALUE"},
    };
    // The prefix names the formula language; the equals sign behind it is the formula's own,
    // copied by the last branch. "=ROU(D5*$B$2/12;2)" becomes "of:=ROUND([.D5]*[.$B$2]/12;2)".
    std::string out = "of:";
    size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        // Literals are copied with their quotes and without a look inside, since the d in
        // DATEDIF's "d" would otherwise become a cell reference. The literal must be closed. A
        // doubled quote works as well, because it is copied as two literals side by side.
        if (c == '"') {
            size_t end = f.find('"', i + 1);
            out += f.substr(i, end + 1 - i);
            i = end + 1;
            continue;
        }
        // Numbers are taken before words so that the E of an exponent stays part of them. In
        // "1E+300" it would otherwise be read as a word and written as [.E].
        if (std::isdigit(static_cast<unsigned char>(c))) {
            /* a number with its exponent */
            size_t b = i;
            while (i < f.size() && (std::isdigit(static_cast<unsigned char>(f[i])) || f[i] == '.'))
                i++;
            // An E counts as an exponent only if a sign or a digit follows it.
            if (i < f.size() && (f[i] == 'E' || f[i] == 'e') && i + 1 < f.size() &&
                (f[i + 1] == '+' || f[i + 1] == '-' || std::isdigit(static_cast<unsigned char>(f[i + 1])))) {
                // Skips the E together with the sign or first digit just tested; the loop then
                // takes the remaining digits.
                i += 2;
                while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i])))
                    i++;
            }
            out += f.substr(b, i - b);
            continue;
        }
        // A word is either a function name or a reference, and the character after it decides. The
        // dollar sign can begin one, as in $B$3.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '$') {
            size_t b = i;
            while (i < f.size() && (std::isalnum(static_cast<unsigned char>(f[i])) || f[i] == '$' || f[i] == '.'))
                i++;
            std::string word = f.substr(b, i - b);
            // The parenthesis is not consumed here; the next turn of the loop copies it.
            if (i < f.size() && f[i] == '(') {
                auto it = names.find(word);
                out += it != names.end() ? it->second : word;
                continue;
            }
            // Any word without a parenthesis is taken for a cell, so bare constants such as TRUE
            // do not belong in the tables.
            std::string ref = "[." + word;
            // Both ends of a range share one pair of brackets and each gets its own dot: A1:A2
            // becomes [.A1:.A2]. Had the colon been left to the last branch, two separate
            // references would result.
            if (i < f.size() && f[i] == ':') {
                size_t e = i + 1;
                while (e < f.size() && (std::isalnum(static_cast<unsigned char>(f[e])) || f[e] == '$'))
                    e++;
                ref += ":." + f.substr(i + 1, e - i - 1);
                i = e;
            }
            out += ref + "]";
            continue;
        }
        // Operators, parentheses, percent signs and the leading equals sign are the same in both
        // syntaxes, and so is the semicolon between arguments.
        out += c;
        i++;
    }
    return out;
}

/* The ODF data style of each format code the sheets use, and the value
 * type its cells have. */
struct OdfStyle {
    // Compared as a whole string by StyleOf, so it must be spelled exactly as in Constant::code
    // and Formula::own.
    const char *code;
    // Serves twice: as the office:value-type of a constant and as the first part of the data
    // style's element name, where float needs a different word.
    const char *valueType;
    const char *xml;   /* the data style's content */
    // Inserted directly behind the closing quote of the style's name, so a value that is not empty
    // has to begin with a space.
    const char *attributes = "";
};

// An entry's position gives the number of its style, which FlatOds and StyleAttribute both derive
// from this array. Only codes set on cells are needed here; those LibreOffice infers, such as
// [HH]:MM:SS, are absent on purpose of the comparison. For [HH]:MM the attribute that stops
// truncation makes 1.25 days show as 30:00 instead of 06:00.
const OdfStyle ODF_STYLES[] = {
    {"[$-407]DD.MM.YYYY", "date",
     "<number:day number:style=\"long\"/><number:text>.</number:text><number:month number:style=\"long\"/>"
     "<number:text>.</number:text><number:year number:style=\"long\"/>",
     " number:language=\"de\" number:country=\"DE\""},
    {"[$-809]DD/MM/YYYY", "date",
     "<number:day number:style=\"long\"/><number:text>/</number:text><number:month number:style=\"long\"/>"
     "<number:text>/</number:text><number:year number:style=\"long\"/>",
     " number:language=\"en\" number:country=\"GB\""},
    {"MM/DD/YY", "date",
     "<number:month number:style=\"long\"/><number:text>/</number:text><number:day number:style=\"long\"/>"
     "<number:text>/</number:text><number:year/>"},
    {"YYYY-MM-DD HH:MM", "date",
     "<number:year number:style=\"long\"/><number:text>-</number:text><number:month number:style=\"long\"/>"
     "<number:text>-</number:text><number:day number:style=\"long\"/><number:text> </number:text>"
     "<number:hours number:style=\"long\"/><number:text>:</number:text><number:minutes number:style=\"long\"/>"},
    {"#,##0.00 [$€-407]", "currency",
     "<number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>"
     "<number:text> </number:text><number:currency-symbol number:language=\"de\" "
     "number:country=\"DE\">€</number:currency-symbol>",
     " number:language=\"de\" number:country=\"DE\""},
    {"[$$-409]#,##0.00", "currency",
     "<number:currency-symbol number:language=\"en\" number:country=\"US\">$</number:currency-symbol>"
     "<number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>",
     " number:language=\"en\" number:country=\"US\""},
    {"0.0%", "percentage",
     "<number:number number:decimal-places=\"1\" number:min-integer-digits=\"1\"/><number:text>%</number:text>"},
    {"0.00%", "percentage",
     "<number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\"/><number:text>%</number:text>"},
    {"0.00", "float", "<number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\"/>"},
    {"HH:MM", "time",
     "<number:hours number:style=\"long\"/><number:text>:</number:text><number:minutes number:style=\"long\"/>"},
    {"[HH]:MM", "time",
     "<number:hours/><number:text>:</number:text><number:minutes number:style=\"long\"/>",
     " number:truncate-on-overflow=\"false\""},
    {"BOOLEAN", "boolean", "<number:boolean/>"},
};

// Finds the style of a code, or NULL for a NULL or unlisted code, which the callers treat as a
// plain cell. The result points into ODF_STYLES itself, and StyleAttribute depends on that to work
// out the index.
const OdfStyle *StyleOf(const char *code)
{
    for (const OdfStyle &s : ODF_STYLES)
        if (code != nullptr && std::string(code) == s.code)
            return &s;
    return nullptr;
}

// Makes text fit for an attribute in double quotes, as the formulas and table names are written.
// The formula "=A1>A8" contains a greater sign, and others contain string literals whose quotes
// would end the attribute early.
std::string XmlEscape(const std::string &s)
{
    std::string out;
    // Each input character is replaced once, going straight to the output. Successive replacements
    // over the whole string could escape the ampersand of an entity a second time.
    for (char c : s) {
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

/* A flat ODS document of cells: each row of each table a list of (column,
 * cell element). */
using Grid = std::map<long, std::map<long, std::string>>;

// Builds the complete text of a flat ODS file: the styles first, then one table for each grid in
// the order given. Rows and cells have no address in this format, their place follows from their
// sequence, so every gap must be filled. The grids are ordered maps, which delivers rows and
// columns in rising order as the filling requires.
std::string FlatOds(const std::vector<std::pair<std::string, Grid>> &tables, const std::string &extraStyles)
{
    std::string styles = extraStyles;
    for (size_t i = 0; i < std::size(ODF_STYLES); i++) {
        const OdfStyle &s = ODF_STYLES[i];
        // ODF calls the element number:number-style, while the type of the cell's value is float.
        // The other types have the same word in both places, as in number:date-style.
        std::string family = std::string(s.valueType) == "float" ? "number" : s.valueType;
        styles += "<number:" + family + "-style style:name=\"N" + std::to_string(i) + "\"" + s.attributes + ">" +
                  s.xml + "</number:" + family + "-style>\n";
        // Joins the two halves of a style: a cell refers to ce with the entry's index, and that
        // cell style refers to the data style with the same index.
        styles += "<style:style style:name=\"ce" + std::to_string(i) +
                  "\" style:family=\"table-cell\" style:data-style-name=\"N" + std::to_string(i) + "\"/>\n";
    }
    std::string body;
    for (const auto &[name, grid] : tables) {
        body += "<table:table table:name=\"" + XmlEscape(name) + "\">";
        // The last row already written. If the next row in the grid is 3 and this is 1, one empty
        // row is written in between.
        long lastRow = 0;
        for (const auto &[row, cells] : grid) {
            for (; lastRow + 1 < row; lastRow++)
                body += "<table:table-row><table:table-cell/></table:table-row>";
            body += "<table:table-row>";
            // The same for the cells of a row. In the timesheet row 1 holds just F1, so five empty
            // cells go before it to bring it into column 6.
            long lastCol = 0;
            for (const auto &[col, cell] : cells) {
                for (; lastCol + 1 < col; lastCol++)
                    body += "<table:table-cell/>";
                body += cell;
                lastCol = col;
            }
            body += "</table:table-row>\n";
            // The filling loop stops one row short, so the row just written still has to be
            // counted.
            lastRow = row;
        }
        body += "</table:table>\n";
    }
    // The "of" namespace must be declared, as every formula carries that prefix. The styles come
    // before the body that refers to them.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
           "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
           "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n"
           "<office:automatic-styles>\n" + styles + "</office:automatic-styles>\n"
           "<office:body><office:spreadsheet>\n" + body + "</office:spreadsheet></office:body></office:document>\n";
}

// Gives the style attribute with a leading space, ready to follow the element's name, or nothing
// for a cell without a listed code.
std::string StyleAttribute(const char *code)
{
    const OdfStyle *s = StyleOf(code);
    // Subtracting the start of the array gives the entry's index, the same number FlatOds put into
    // the style's name.
    return s != nullptr ? " table:style-name=\"ce" + std::to_string(s - ODF_STYLES) + "\"" : "";
}

// Writes a constant with the type its format implies, because LibreOffice infers results from
// typed operands. A11 becomes a cell of type time with office:time-value="PT30H00M00S". No
// displayed text is written.
std::string ConstantCell(const Constant &k)
{
    const OdfStyle *s = StyleOf(k.code);
    // A constant without a format, such as A7, is an ordinary number.
    std::string type = s != nullptr ? s->valueType : "float";
    // The attribute that carries the value depends on the type. Dates, times and truth values each
    // have their own; currencies, percentages and floats share office:value, and a currency also
    // names its unit.
    std::string value;
    if (type == "date")
        value = "office:date-value=\"" + std::string(k.odfValue) + "\"";
    else if (type == "time")
        value = "office:time-value=\"" + std::string(k.odfValue) + "\"";
    else if (type == "boolean")
        value = "office:boolean-value=\"" + std::string(k.odfValue) + "\"";
    else if (type == "currency")
        value = std::string("office:currency=\"") +
                (std::string(k.code).find("€") != std::string::npos ? "EUR" : "USD") + "\" office:value=\"" +
                k.odfValue + "\"";
    else
        value = "office:value=\"" + std::string(k.odfValue) + "\"";
    return "<table:table-cell" + StyleAttribute(k.code) + " office:value-type=\"" + type + "\" " + value + "/>";
}

// Shared by the tests that need LibreOffice. The check sits in SetUp because a skip there keeps
// the test body from running, so machines without LibreOffice report these tests as skipped and
// not as failed.
class LibreOfficeRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!lo::Available())
            GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    }
};

using HostDatesLibreOffice = LibreOfficeRun;

/* The table of date and time functions, each formula in a cell that shows
 * ten decimals, computed by LibreOffice: its results are the table's. */
TEST_F(HostDatesLibreOffice, TheTableIsWhatLibreOfficeComputes)
{
    // Every formula is placed in column 1, in the row of its position in the table, as in the
    // host's test.
    Grid grid;
    long row = 1;
    for (const DateCase &t : DATE_CASES)
        grid[row++][1] = "<table:table-cell table:style-name=\"ten\" table:formula=\"" +
                         XmlEscape(OdsFormula(t.formula)) + "\"/>";
    std::string dir = ts::FreshDir("dates_lo");
    std::string file = dir + "/dates.fods";
    ts::WriteFile(file, FlatOds({{"Dates", grid}},
                                "<number:number-style style:name=\"N10\"><number:number number:decimal-places=\"10\" "
                                "number:min-integer-digits=\"1\"/></number:number-style>\n"
                                "<style:style style:name=\"ten\" style:family=\"table-cell\" "
                                "style:data-style-name=\"N10\"/>\n"));
    // The cells were written with formulas and no values, so the results have to be computed on
    // loading.
    auto csv = lo::ToCsv({file}, true, lo::Recalc::Always);
    // Checked before csv[file] is used, since operator[] on a missing key would add an empty entry
    // and the message would be lost.
    ASSERT_EQ(csv.count(file), 1u) << "LibreOffice could not convert " << file;
    auto rows = lo::ParseCsv(csv[file].at(0).csv);
    // Counts from 0 here, as an index into the parsed rows, while the host's rows further down
    // count from 1.
    row = 0;
    for (const DateCase &t : DATE_CASES) {
        std::string theirs = static_cast<size_t>(row) < rows.size() && !rows[static_cast<size_t>(row)].empty()
                                 ? rows[static_cast<size_t>(row)][0]
                                 : "";
        row++;
        std::string want = t.result;
        // Two numbers are compared by value with the tolerance SameResult uses. As soon as either
        // side is an error, the texts have to be equal, so an error in place of a number fails.
        if (!IsErrorResult(want) && !IsErrorResult(theirs)) {
            double a = std::strtod(theirs.c_str(), nullptr), b = std::strtod(want.c_str(), nullptr);
            EXPECT_NEAR(a, b, 6e-11 + 1e-14 * std::fabs(b)) << t.formula << ": LibreOffice shows " << theirs;
        } else {
            EXPECT_EQ(theirs, want) << t.formula;
        }
    }

    /* LibreOffice's save of the same file, loaded by the module: every
     * formula reaches the host in its syntax (the host codes of YEAR,
     * MONTH, WEEKDAY, the ODS names of the others) and computes the same */
    auto saved = lo::ToOds({file}, dir + "/ods");
    ASSERT_EQ(saved.count(file), 1u);
    // The module must be bound to the IOType before LoadFile is given it.
    IOType io{};
    ts::BindModule(io);
    host::Document doc;
    ASSERT_EQ(host::LoadFile(io, saved[file], doc), 0);
    ASSERT_FALSE(doc.pages().empty());
    /* the results LibreOffice cached are replaced, so that only the host's
     * computation can give the table's */
    for (MinNode *m = doc.pages()[0]->pg_Table.mlh_Head; m->mln_Succ != nullptr; m = m->mln_Succ) {
        // Cells are linked through a node that this cast takes for the start of the Cell. The loop
        // ends at the node without a successor, which is the list's end marker and not a cell.
        auto *c = reinterpret_cast<Cell *>(m);
        // A formula the host failed to compute would keep these two, and neither the text nor the
        // number matches an entry of the table.
        host::SetString(c->c_Text, "stale");
        c->c_Value = -12345;
    }
    host::ComputeFormulas(doc);
    row = 1;
    for (const DateCase &t : DATE_CASES) {
        // The row moves on before the case may be skipped, so the cases after it still meet their
        // own cells.
        const Cell *c = host::FindCell(doc.pages()[0], 1, row++);
        /* a call with too few arguments does not parse; with a result from
         * the file the host keeps that */
        if (std::string(t.result) == "Err:511")
            continue;
        std::string got;
        // The message shows the formula as it was loaded next to the table's, which tells a wrong
        // translation from a wrong computation.
        EXPECT_TRUE(SameResult(c, t.result, got))
            << t.formula << " loaded as " << (c != nullptr && c->c_Original != nullptr ? c->c_Original : "<none>")
            << ": " << got;
    }
}

using HostFormatsLibreOffice = LibreOfficeRun;

/* The sheets of formats, computed by LibreOffice: every formula shows what
 * the table says LibreOffice shows (so the format the table gives it is
 * the one LibreOffice shows it in), and the cells LibreOffice writes with
 * a date, time, currency, percentage or boolean type are the ones the
 * host gives that kind of format. */
TEST_F(HostFormatsLibreOffice, TheSheetsShowWhatTheTablesSay)
{
    // The order of SHEETS is kept, because the CSV results are picked by index below.
    std::vector<std::pair<std::string, Grid>> tables;
    for (const Sheet *sheet : SHEETS) {
        Grid grid;
        for (const Constant &k : sheet->constants) {
            long col = 0, row = 0;
            CellAddress(k.cell, col, row);
            grid[row][col] = ConstantCell(k);
        }
        for (const Formula &f : sheet->formulas) {
            long col = 0, row = 0;
            CellAddress(f.cell, col, row);
            // The formula's own format is written, but never the expected one. Cells without their
            // own get no style, which leaves the choice of the format to LibreOffice, the very
            // thing under test.
            grid[row][col] = "<table:table-cell" + StyleAttribute(f.own) + " table:formula=\"" +
                             XmlEscape(OdsFormula(f.formula)) + "\"/>";
        }
        tables.emplace_back(sheet->name, grid);
    }
    std::string dir = ts::FreshDir("formats_lo");
    std::string file = dir + "/formats.fods";
    ts::WriteFile(file, FlatOds(tables, ""));
    auto csv = lo::ToCsv({file}, true, lo::Recalc::Always);
    ASSERT_EQ(csv.count(file), 1u) << "LibreOffice could not convert " << file;
    // One CSV for each sheet is expected. Without this check the index below could run past the
    // end.
    ASSERT_EQ(csv[file].size(), std::size(SHEETS));
    for (size_t s = 0; s < std::size(SHEETS); s++) {
        auto rows = lo::ParseCsv(csv[file][s].csv);
        for (const Formula &f : SHEETS[s]->formulas) {
            long col = 0, row = 0;
            CellAddress(f.cell, col, row);
            // Addresses count from 1 and the parsed CSV from 0.
            size_t r = static_cast<size_t>(row - 1), k = static_cast<size_t>(col - 1);
            std::string theirs = r < rows.size() && k < rows[r].size() ? rows[r][k] : "<none>";
            // Compared without Held, unlike in the host's test, since the host's character set
            // plays no part on this path.
            EXPECT_EQ(theirs, f.shown) << SHEETS[s]->name << "!" << f.cell << " " << f.formula;
        }
    }
}

} // namespace
