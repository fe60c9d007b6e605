/* recalc_roundtrip_test.cpp -- a file loaded and saved by the module shows
 * in LibreOffice what the original shows, with every formula computed anew.
 *
 * For each fixture and corpus file: LibreOffice, made to recalculate every
 * formula on load, converts the original to CSV (every sheet, cells as
 * shown); the module loads the file and saves it (odshost convert); the
 * saved file goes through LibreOffice in the same way; the two are compared
 * sheet by sheet (by name) and cell by cell.  A saved file LibreOffice
 * refuses fails.  Each differing cell is given a kind; a file may be allowed
 * a kind of difference with the reason the host cannot hold what it shows,
 * never all differences of a file.
 */
#include "corpus_files.h"
#include "libreoffice.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

/* A hung conversion is killed after this long (a limit, not a measurement). */
constexpr int CONVERT_LIMIT_SECONDS = 300;
/* Conversions run at once. */
constexpr size_t PARALLEL_CONVERSIONS = 6;
/* Differing cells shown per file. */
constexpr size_t EXAMPLES = 6;

/* ---- kinds of difference ------------------------------------------------- */

/* sheets, matched by name, else by place */
constexpr const char *SHEET_MISSING = "sheet missing";
constexpr const char *SHEET_ADDED = "sheet added";
constexpr const char *SHEET_RENAMED = "sheet renamed";   /* at the same place, another name */
/* at the same place, with '?' for the characters outside the character set */
constexpr const char *SHEET_NAME_CHARSET = "sheet name outside the character set";
/* cells */
constexpr const char *CELL_LOST = "cell lost";            /* the saved cell is empty */
constexpr const char *CELL_ADDED = "cell added";          /* the original cell is empty */
constexpr const char *ERROR_AFTER_SAVE = "error after save";   /* the saved cell shows an error */
/* both read as the same number, within the decimals the original shows:
 * its number format ("95,00 €", "12%", "4,000,000") is not kept */
constexpr const char *NUMBER_FORMAT = "number shown without its format";
/* the saved number is the original's, rounded to fewer digits */
constexpr const char *NUMBER_ROUNDED = "number rounded";
/* both in the general format, which shows at most 15 significant digits,
 * and apart by one unit of the 15th: two doubles that round apart there
 * (0.2 against 0.199999999999999), no format */
constexpr const char *NUMBER_LAST_DIGIT = "number apart in its 15th digit";
constexpr const char *NUMBER_DIFFERS = "number differs";  /* both numbers, otherwise apart */
constexpr const char *TEXT_CUT = "text cut";              /* the saved text begins the original */
/* the saved cell shows '?' where the original has a character outside the
 * host's character set, and is the same elsewhere */
constexpr const char *CHARSET = "characters outside the character set";
constexpr const char *VALUE_DIFFERS = "value differs";    /* any other difference */

/* The differences a file is allowed: per file, the kinds with the reason
 * the host cannot hold what the original shows, as in
 *     {"sheetjs/sushi.ods", {{CHARSET, R_CHARSET}}}.
 * Each entry names the kinds seen in that file; any other kind fails.  A
 * number shown without its format is never allowed: the host keeps the
 * format and the save writes it (NoFileMayLoseANumbersFormat). */
constexpr const char *R_CHARSET =
    "characters outside the host's 8-bit character set (Windows-1252 here) cannot be held";
constexpr const char *R_SHEET_NAME = "a sheet name outside the host's character set";
constexpr const char *R_DDE = "a DDE link: the host cannot compute it and keeps no cached result of it";
constexpr const char *R_EXTERNAL =
    "a reference into another document: the host cannot compute it and saves its own result";
constexpr const char *R_RAND = "RAND(): another random number at every computation";
constexpr const char *R_ARRAY =
    "an array formula: the host keeps no matrix range, so the cells of its result after the first "
    "are saved as their cached values, which LibreOffice does not compute again";
constexpr const char *R_LONG_TEXT =
    "a text longer than the host's 32,767 characters is cut there (and the cut is reported)";
constexpr const char *R_EMPTY_ZERO =
    "a number cell whose display is empty (value 0) keeps its value 0, which shows after a save";

const std::map<std::string, std::map<std::string, std::string>> ALLOWED = {
    {"calamine/issues.ods", {{CHARSET, R_CHARSET}}},
    {"calamine/picture.ods", {{SHEET_NAME_CHARSET, R_SHEET_NAME}}},
    {"calamine/richtext_issue.ods", {{CHARSET, R_CHARSET}}},
    {"libreoffice/dde__client-calc-to-calc.ods", {{ERROR_AFTER_SAVE, R_DDE}}},
    {"libreoffice/dde__client-range-with-gap.ods", {{ERROR_AFTER_SAVE, R_DDE}, {CELL_ADDED, R_EMPTY_ZERO}}},
    {"libreoffice/dde__src-data.ods", {{NUMBER_DIFFERS, R_RAND}}},
    {"libreoffice/error-codes.ods", {{TEXT_CUT, R_LONG_TEXT}}},
    {"libreoffice/external-ref__builtin-function.ods", {{VALUE_DIFFERS, R_EXTERNAL}}},
    {"libreoffice/external-ref__function-db.ods",
     {{VALUE_DIFFERS, "a formula stored as an error literal (of:Err:502) is held as its text"}}},
    {"libreoffice/function__frequency-no-autocalc.ods", {{NUMBER_DIFFERS, R_RAND}}},
    {"libreoffice/function__getpivotdata.ods",
     {{ERROR_AFTER_SAVE, "a pivot table is not kept: GETPIVOTDATA finds none after a save"},
      {VALUE_DIFFERS, "a pivot table is not kept: GETPIVOTDATA finds none after a save"}}},
    {"libreoffice/function__linest.ods",
     {{CHARSET, R_CHARSET}, {NUMBER_DIFFERS, R_ARRAY}, {NUMBER_ROUNDED, R_ARRAY},
      {VALUE_DIFFERS, R_ARRAY}}},
    {"libreoffice/function__logest.ods",
     {{CHARSET, R_CHARSET}, {NUMBER_DIFFERS, R_ARRAY}, {NUMBER_ROUNDED, R_ARRAY},
      {VALUE_DIFFERS, R_ARRAY}}},
    {"libreoffice/function__matrix__numerical-stability.ods",
     {{NUMBER_DIFFERS, R_ARRAY}, {NUMBER_ROUNDED, R_ARRAY}, {NUMBER_LAST_DIGIT, R_ARRAY}}},
    {"libreoffice/function__trend-growth.ods", {{NUMBER_DIFFERS, R_ARRAY}}},
    {"libreoffice/misspelled-vertical-text.ods", {{CHARSET, R_CHARSET}}},
    {"libreoffice/perf__large-data-formula-chart.ods", {{CHARSET, R_CHARSET}}},
    {"libreoffice/perf__row-height-calc-on-import.ods", {{CHARSET, R_CHARSET}}},
    {"libreoffice/print-layout__default-and-custom-print-ranges.ods", {{CHARSET, R_CHARSET}}},
    {"libreoffice/rich-text-cell-content.ods",
     {{CHARSET, R_CHARSET}, {VALUE_DIFFERS, "a text made by TODAY(), which the host does not compute"}}},
    {"sheetjs/defined_names_unicode.ods", {{SHEET_NAME_CHARSET, R_SHEET_NAME}}},
    {"sheetjs/formula_stress_test.ods",
     {{CHARSET, R_CHARSET}, {NUMBER_DIFFERS, R_RAND},
      {VALUE_DIFFERS, "NOW(): another time at every computation"},
      {NUMBER_LAST_DIGIT, "cells of a LINEST result (Statistical!D138:E142): " + std::string(R_ARRAY) +
                              "; the file's cached 0.19999999999999929 shows as 0.199999999999999, LibreOffice's "
                              "own result as 0.2"}}},
    {"sheetjs/merge_cells.ods", {{CHARSET, R_CHARSET}}},
    {"sheetjs/sushi.ods", {{CHARSET, R_CHARSET}}},
    {"fixtures/cached.ods",
     {{CELL_ADDED, "LibreOffice keeps a formula of a repeated row in its first row only, and reads the cell "
                   "after a formula repeated over columns as empty; the module keeps each"}}},
    {"fixtures/sheetchars.ods", {{SHEET_NAME_CHARSET, R_SHEET_NAME}}},
    {"fixtures/hand_texts.ods",
     {{VALUE_DIFFERS, "LibreOffice 7.4 drops the text of a nested span and the tab and line-break elements "
                      "of the original, which the module keeps"}}},
    {"fixtures/numbers.ods", {{CELL_ADDED, R_EMPTY_ZERO}, {CHARSET, R_CHARSET}}},
    {"sheetjs/number_format.ods",
     {{CHARSET, R_CHARSET},
      {VALUE_DIFFERS, "not yet kept: the language of a data style (fa-IR), by which LibreOffice shows the "
                      "Persian separators \u066c and \u066b; the saved style has no language"}}},
    {"fixtures/paragraphs.ods", {{TEXT_CUT, R_LONG_TEXT}}},
    {"fixtures/properties_gnumeric.ods",
     {{VALUE_DIFFERS, "Gnumeric writes a cell's lines as line-break elements in one paragraph, which "
                      "LibreOffice 7.4 drops; the module keeps them and saves one paragraph per line"}}},
    {"fixtures/rowruns.ods",
     {{CELL_ADDED, "LibreOffice keeps a formula of a repeated row in its first row only; the module in every row"},
      {CELL_LOST, "a repeated row that runs past the sheet's end: LibreOffice moves its text cells up to end "
                  "at the last row, the module drops the rows past the end"}}},
};

/* ---- reading what a cell shows ------------------------------------------- */

bool OutsideCharset(const std::string &cp)
{
    std::string host;
    return !corpus::ToHostCharset(cp, host);
}

/* A number as a cell shows it: its value and the decimals it shows. */
struct Shown {
    double value;
    int decimals;
};

/* Reads digits with one decimal separator and an optional exponent. */
std::optional<Shown> PlainNumber(const std::string &s, char decimal)
{
    std::string digits;
    int decimals = 0;
    bool point = false, any = false;
    size_t i = 0;
    for (; i < s.size(); i++) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            any = true;
            if (point)
                decimals++;
        } else if (c == decimal && !point) {
            digits += '.';
            point = true;
        } else {
            break;
        }
    }
    if (!any)
        return std::nullopt;
    int exponent = 0;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        size_t j = i + 1;
        bool negative = j < s.size() && s[j] == '-';
        if (j < s.size() && (s[j] == '-' || s[j] == '+'))
            j++;
        if (j == s.size())
            return std::nullopt;
        for (; j < s.size(); j++) {
            if (s[j] < '0' || s[j] > '9' || exponent > 400)
                return std::nullopt;
            exponent = exponent * 10 + (s[j] - '0');
        }
        if (negative)
            exponent = -exponent;
        i = s.size();
    }
    if (i != s.size())
        return std::nullopt;
    return Shown{std::strtod(digits.c_str(), nullptr) * std::pow(10.0, exponent), decimals - exponent};
}

/* The number a formatted cell text shows, if it shows one: a sign or
 * brackets, a currency or unit of symbols or of at most three letters
 * before or after it, a percent sign, and a decimal point or comma.  Where
 * both a point and a comma stand in it, the last is the decimal separator;
 * a lone comma is one unless three digits follow it (then it separates
 * thousands, as a point does that stands more than once). */
std::optional<Shown> ReadFormatted(const std::string &text)
{
    std::string s;
    /* blanks, no-break spaces and narrow no-break spaces go */
    for (size_t i = 0; i < text.size(); i++) {
        if (text.compare(i, 2, "\xc2\xa0") == 0 || text.compare(i, 3, "\xe2\x80\xaf") == 0) {
            i += text[i] == '\xc2' ? 1 : 2;
            continue;
        }
        if (text[i] != ' ')
            s += text[i];
    }
    bool negative = false;
    if (s.size() > 2 && s.front() == '(' && s.back() == ')') {
        negative = true;
        s = s.substr(1, s.size() - 2);
    }
    auto numeric = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == ','; };
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    /* a currency or unit: symbols, or a word of at most three letters */
    auto unit = [&](const std::string &u) {
        size_t letters = 0;
        for (char c : u)
            letters += letter(c) ? 1 : 0;
        return letters <= 3;
    };
    size_t b = 0;
    while (b < s.size() && !numeric(s[b]))
        b++;
    if (!unit(s.substr(0, b)))
        return std::nullopt;
    s = s.substr(b);
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = negative != (s[0] == '-');
        size_t u = 1;
        while (u < s.size() && !numeric(s[u]))
            u++;
        if (!unit(s.substr(1, u - 1)))
            return std::nullopt;
        s = s.substr(u);
    }
    double scale = 1;
    int moreDecimals = 0;
    size_t e = s.size();
    while (e > 0 && !(s[e - 1] >= '0' && s[e - 1] <= '9'))
        e--;
    std::string after = s.substr(e);
    if (after.find('%') != std::string::npos) {
        scale = 0.01;
        moreDecimals = 2;
        after.erase(after.find('%'), 1);
    }
    if (!unit(after))
        return std::nullopt;
    s = s.substr(0, e);
    /* the exponent of a scientific form keeps its sign */
    size_t exp = s.find_first_of("Ee");
    std::string mantissa = s.substr(0, exp), exponent = exp == std::string::npos ? "" : s.substr(exp);
    const size_t point = mantissa.rfind('.'), comma = mantissa.rfind(',');
    char decimal = '.';
    if (point != std::string::npos && comma != std::string::npos)
        decimal = point > comma ? '.' : ',';
    else if (comma != std::string::npos)
        decimal = mantissa.find(',') == comma && mantissa.size() - comma - 1 != 3 ? ',' : '.';
    else if (point != std::string::npos && mantissa.find('.') != point)
        decimal = ',';
    std::string plain;
    for (char c : mantissa)
        if (c != (decimal == '.' ? ',' : '.'))
            plain += c;
    auto n = PlainNumber(plain + exponent, decimal);
    if (!n)
        return std::nullopt;
    return Shown{(negative ? -n->value : n->value) * scale, n->decimals + moreDecimals};
}

/* A number as LibreOffice shows one in its general format. */
std::optional<Shown> ReadGeneral(const std::string &text)
{
    bool negative = !text.empty() && text[0] == '-';
    auto n = PlainNumber(negative ? text.substr(1) : text, '.');
    if (n && negative)
        n->value = -n->value;
    return n;
}

/* Whether text is a number as LibreOffice's general format shows one: a
 * minus only before a number that is not 0, no leading zeros, no trailing
 * zeros after a decimal point, at most 15 significant digits, and an
 * exponent (after a single digit) of two digits or three without a
 * leading zero ("-2.05E-12", "1E+100"). */
bool IsGeneralForm(const std::string &text)
{
    size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    const size_t e = text.find('E');
    const std::string mantissa = text.substr(i, e == std::string::npos ? std::string::npos : e - i);
    const size_t point = mantissa.find('.');
    const std::string whole = mantissa.substr(0, point);
    const std::string part = point == std::string::npos ? "" : mantissa.substr(point + 1);
    auto digits = [](const std::string &d) {
        return !d.empty() && d.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(whole) || (whole.size() > 1 && whole[0] == '0'))
        return false;
    if (point != std::string::npos && (!digits(part) || part.back() == '0'))
        return false;
    if (i == 1 && whole == "0" && part.empty())
        return false;   /* "-0" */
    std::string significant = whole + part;
    significant.erase(0, std::min(significant.find_first_not_of('0'), significant.size()));
    if (significant.size() > 15)
        return false;
    if (e == std::string::npos)
        return true;
    const std::string exponent = text.substr(e + 1);
    if (whole.size() != 1 || whole == "0" || exponent.size() < 3 || (exponent[0] != '+' && exponent[0] != '-'))
        return false;
    const std::string ed = exponent.substr(1);
    return digits(ed) && (ed.size() == 2 || (ed.size() == 3 && ed[0] != '0'));
}

/* Whether a and b are within half a unit of the last of the given decimals. */
bool Within(double a, double b, int decimals)
{
    const double room = 0.5 * std::pow(10.0, -decimals);
    return std::fabs(a - b) <= room * (1 + 1e-9) + 1e-15 * std::fabs(a);
}

bool ShowsError(const std::string &text)
{
    static const std::set<std::string> errors = {"#NAME?", "#REF!", "#VALUE!", "#DIV/0!",
                                                 "#N/A",   "#NUM!", "#NULL!"};
    return errors.count(text) != 0 || text.rfind("Err:", 0) == 0;
}

/* The kind of difference between two cells that differ. */
std::string KindOf(const std::string &original, const std::string &saved)
{
    if (saved.empty())
        return CELL_LOST;
    if (original.empty())
        return CELL_ADDED;
    if (ShowsError(saved) && !ShowsError(original))
        return ERROR_AFTER_SAVE;
    const auto o = ReadFormatted(original);
    const auto s = ReadGeneral(saved);
    if (o && s && IsGeneralForm(original) && IsGeneralForm(saved)) {
        /* both shown by the general format: no format was lost, the
         * numbers are apart (in the last of its digits, or more) */
        const double larger = std::max(std::fabs(o->value), std::fabs(s->value));
        const double unit = std::pow(10.0, std::floor(std::log10(larger)) - 14);
        /* one unit, with room for the doubles' own rounding (two units
         * are the next difference two such texts can have) */
        if (std::fabs(o->value - s->value) <= unit * 1.5)
            return NUMBER_LAST_DIGIT;
        if (s->decimals < o->decimals && Within(o->value, s->value, s->decimals))
            return NUMBER_ROUNDED;
        return NUMBER_DIFFERS;
    }
    if (o && s) {
        if (Within(s->value, o->value, o->decimals))
            return NUMBER_FORMAT;
        if (s->decimals < o->decimals && Within(o->value, s->value, s->decimals))
            return NUMBER_ROUNDED;
        return NUMBER_DIFFERS;
    }
    if (saved.size() < original.size() && original.compare(0, saved.size(), saved) == 0)
        return TEXT_CUT;
    std::vector<std::string> oc = corpus::CodePoints(original), sc = corpus::CodePoints(saved);
    if (oc.size() == sc.size()) {
        bool outside = false, rest = true;
        for (size_t i = 0; i < oc.size() && rest; i++) {
            if (oc[i] == sc[i])
                continue;
            if (sc[i] == "?" && OutsideCharset(oc[i]))
                outside = true;
            else
                rest = false;
        }
        if (outside && rest)
            return CHARSET;
    }
    return VALUE_DIFFERS;
}

/* TRUE when a saved sheet name is the original one with '?' or '_' for
 * the characters outside the character set (a save writes '_' for the
 * '?', which no sheet name may hold), and maybe a number after '_' that
 * keeps it apart from another sheet's name. */
bool SameNameInCharset(const std::string &original, const std::string &saved)
{
    std::vector<std::string> o = corpus::CodePoints(original), s = corpus::CodePoints(saved);
    if (original == saved || s.size() < o.size())
        return false;
    bool outside = false;
    for (size_t i = 0; i < o.size(); i++) {
        if (o[i] == s[i])
            continue;
        if ((s[i] != "?" && s[i] != "_") || !OutsideCharset(o[i]))
            return false;
        outside = true;
    }
    if (s.size() == o.size())
        return outside;
    if (s[o.size()] != "_" || s.size() == o.size() + 1)
        return false;
    for (size_t i = o.size() + 1; i < s.size(); i++)
        if (s[i].size() != 1 || s[i][0] < '0' || s[i][0] > '9')
            return false;
    return outside;
}

/* ---- comparing a file's two conversions ---------------------------------- */

struct FileResult {
    size_t compared = 0, agreed = 0;
    std::map<std::string, size_t> kinds;
    std::map<std::string, std::vector<std::string>> examples;   /* by kind */

    void Note(const std::string &kind, const std::string &example)
    {
        kinds[kind]++;
        if (examples[kind].size() < EXAMPLES)
            examples[kind].push_back(example);
    }
};

void CompareSheet(const std::string &name, const std::string &original, const std::string &saved,
                  FileResult &r)
{
    auto o = lo::ParseCsv(original), s = lo::ParseCsv(saved);
    auto field = [](const std::vector<std::vector<std::string>> &g, size_t row, size_t col) {
        return row < g.size() && col < g[row].size() ? g[row][col] : std::string();
    };
    size_t rows = std::max(o.size(), s.size()), cols = 0;
    for (const auto &row : o)
        cols = std::max(cols, row.size());
    for (const auto &row : s)
        cols = std::max(cols, row.size());
    for (size_t row = 0; row < rows; row++)
        for (size_t col = 0; col < cols; col++) {
            std::string a = field(o, row, col), b = field(s, row, col);
            if (a.empty() && b.empty())
                continue;
            r.compared++;
            if (a == b) {
                r.agreed++;
                continue;
            }
            r.Note(KindOf(a, b), name + "!" + corpus::CellName(col + 1, row + 1) + ": original " +
                                     corpus::Quoted(a) + ", saved " + corpus::Quoted(b));
        }
}

FileResult Compare(const std::vector<lo::SheetCsv> &original, const std::vector<lo::SheetCsv> &saved)
{
    FileResult r;
    std::vector<bool> used(saved.size(), false);
    std::vector<size_t> unmatched;
    for (size_t i = 0; i < original.size(); i++) {
        size_t j = 0;
        while (j < saved.size() && (used[j] || saved[j].name != original[i].name))
            j++;
        if (j == saved.size()) {
            unmatched.push_back(i);
            continue;
        }
        used[j] = true;
        CompareSheet(original[i].name, original[i].csv, saved[j].csv, r);
    }
    for (size_t i : unmatched) {
        /* a sheet not found by its name: the one at the same place, if
         * that is not taken (a name with characters outside the character
         * set comes back with '?' for them, or as the host names it) */
        if (i < saved.size() && !used[i]) {
            used[i] = true;
            r.Note(SameNameInCharset(original[i].name, saved[i].name) ? SHEET_NAME_CHARSET : SHEET_RENAMED,
                   corpus::Quoted(original[i].name) + " saved as " + corpus::Quoted(saved[i].name));
            CompareSheet(original[i].name, original[i].csv, saved[i].csv, r);
            continue;
        }
        r.Note(SHEET_MISSING, corpus::Quoted(original[i].name));
    }
    for (size_t j = 0; j < saved.size(); j++)
        if (!used[j])
            r.Note(SHEET_ADDED, corpus::Quoted(saved[j].name));
    return r;
}

/* ---- the tests ----------------------------------------------------------- */

/* The kinds are what a file is allowed: each must take only what it names. */
TEST(RecalcRoundTrip, DifferencesAreToldApartNarrowly)
{
    const struct {
        const char *original, *saved, *kind;
    } cases[] = {
        {"95,00 \u20ac", "95", NUMBER_FORMAT},
        {"12%", "0.12", NUMBER_FORMAT},
        {"4,000,000", "4000000", NUMBER_FORMAT},
        {"(1,234.50)", "-1234.5", NUMBER_FORMAT},
        {"000001", "1", NUMBER_FORMAT},
        {"-6.99452631578947E+000", "-6.99452631578947", NUMBER_FORMAT},
        {"0.50", "0.5", NUMBER_FORMAT},
        {"1.00E+00", "1", NUMBER_FORMAT},
        /* both in the general form: apart in the 15th digit, or more (a
         * format of fewer decimals would show the same, but no general
         * number is a format's) */
        {"0.2", "0.199999999999999", NUMBER_LAST_DIGIT},
        {"0.642464717730918", "0.642464717730919", NUMBER_LAST_DIGIT},
        {"2.3412264791042", "2.34122647910421", NUMBER_LAST_DIGIT},
        {"-4.28696241014234", "-4.28696241014235", NUMBER_LAST_DIGIT},
        {"1.23456789012345E+20", "1.23456789012346E+20", NUMBER_LAST_DIGIT},
        {"0.0379504303362363", "0.0379504303362366", NUMBER_DIFFERS},
        {"0", "-2.04636307898909E-12", NUMBER_DIFFERS},
        {"76.33", "76.3333333333333", NUMBER_DIFFERS},
        {"-4.57397791517322E-20", "0", NUMBER_ROUNDED},
        /* thousands taken for a decimal comma: another number */
        {"12,346", "12.346", NUMBER_DIFFERS},
        {"4000000", "4", NUMBER_DIFFERS},
        {"12%", "12", NUMBER_DIFFERS},
        /* the shown digits saved in place of the value */
        {"51.3746121432632", "51.3746121433", NUMBER_ROUNDED},
        {"Split\nLine", "Split", TEXT_CUT},
        {"12 apples", "12", TEXT_CUT},
        {"0.00 \u20bd", "0.00 ?", CHARSET},
        {"y\u2248 3 \u2211 7", "y? 3 ? 7", CHARSET},
        /* the euro sign and the dash are in the host's default set */
        {"0.00 \u20ac", "0.00 ?", VALUE_DIFFERS},
        {"y 3 \u2013 7", "y 3 ? 7", VALUE_DIFFERS},
        {"y\u2248 3", "y! 3", VALUE_DIFFERS},
        /* a character the host holds must not come back as '?' */
        {"\u00e9\u263a", "??", VALUE_DIFFERS},
        {"abc", "", CELL_LOST},
        {"", "x", CELL_ADDED},
        {"0", "#NAME?", ERROR_AFTER_SAVE},
        {"#REF!", "Err:508", VALUE_DIFFERS},
        {"TRUE", "1", VALUE_DIFFERS},
        {"03/15/24", "45366", VALUE_DIFFERS},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KindOf(c.original, c.saved), c.kind) << c.original << " -> " << c.saved;

    /* a sheet name: '?' or '_' only for characters outside the character
     * set, a number after '_' only to keep it apart from another */
    const struct {
        const char *original, *saved;
        bool charset;
    } names[] = {
        {"工作表1", "???1", true},
        {"工作表1", "___1", true},
        {"工作表1", "___1_2", true},
        {"工作表1", "___1_", false},
        {"工作表1", "___1_x", false},
        {"工作表1", "Sheet1", false},
        {"Sheet1", "Sheet1_2", false},
        {"é1", "_1", false},
    };
    for (const auto &n : names)
        EXPECT_EQ(SameNameInCharset(n.original, n.saved), n.charset) << n.original << " -> " << n.saved;
}

/* A number shown without its format is a loss no file may have. */
TEST(RecalcRoundTrip, NoFileMayLoseANumbersFormat)
{
    for (const auto &[file, kinds] : ALLOWED)
        EXPECT_EQ(kinds.count(NUMBER_FORMAT), 0u) << file << " is allowed: " << kinds.at(NUMBER_FORMAT);
}

struct Converted {
    ts::ShellRun run;
    std::string saved;
};

Converted Convert(const std::string &in, const std::string &out)
{
    Converted c;
    c.saved = out;
    c.run = ts::Shell("timeout " + std::to_string(CONVERT_LIMIT_SECONDS) + " " +
                      ts::ShellQuote(std::string(ODS_BIN_DIR) + "/odshost") + " --tick 0 convert " +
                      ts::ShellQuote(in) + " " + ts::ShellQuote(out) + " 2>&1");
    return c;
}

TEST(RecalcRoundTrip, SavedFilesShowWhatTheOriginalsShow)
{
    if (!lo::Available())
        GTEST_SKIP() << "soffice is not installed: no comparison with LibreOffice";
    std::vector<std::string> files;
    for (const std::string &f : corpus::AllFiles())
        if (corpus::NotForLibreOffice().count(corpus::ShortName(f)) == 0 && !ts::TooHeavyForSanitizer(f))
            files.push_back(f);
    ASSERT_GE(files.size(), 100u) << "the corpus is missing";

    const std::string dir = ts::TempPath("recalc-roundtrip");
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<Converted> converted(files.size());
    for (size_t start = 0; start < files.size(); start += PARALLEL_CONVERSIONS) {
        std::vector<std::future<Converted>> runs;
        for (size_t i = start; i < std::min(files.size(), start + PARALLEL_CONVERSIONS); i++)
            runs.push_back(std::async(std::launch::async, Convert, files[i],
                                      dir + "/s" + std::to_string(i) + ".ods"));
        for (size_t i = 0; i < runs.size(); i++)
            converted[start + i] = runs[i].get();
    }

    /* the originals and the saved files in one go: the runs of LibreOffice
     * share them out */
    std::vector<std::string> toLibreOffice = files;
    for (const Converted &c : converted)
        if (c.run.status == 0)
            toLibreOffice.push_back(c.saved);
    const auto csv = lo::ToCsv(toLibreOffice, true, lo::Recalc::Always);

    size_t compared = 0, agreed = 0, refused = 0;
    std::map<std::string, size_t> kinds;
    std::map<std::string, std::vector<std::string>> examples;
    for (size_t i = 0; i < files.size(); i++) {
        const std::string name = corpus::ShortName(files[i]);
        auto original = csv.find(files[i]);
        if (original == csv.end()) {
            std::printf("[ recalc   ] %-58s LibreOffice cannot load the original\n", name.c_str());
            continue;
        }
        const Converted &c = converted[i];
        if (c.run.status != 0) {
            ADD_FAILURE() << name << ": LibreOffice loads it, odshost convert gives exit " << c.run.status
                          << (c.run.status == 124 ? " (hung)" : "") << "\n" << c.run.output;
            continue;
        }
        auto saved = csv.find(c.saved);
        if (saved == csv.end()) {
            refused++;
            std::printf("[ recalc   ] %-58s LibreOffice refuses the saved file\n", name.c_str());
            ADD_FAILURE() << name << ": LibreOffice refuses the file the module saved";
            continue;
        }
        FileResult r = Compare(original->second, saved->second);
        compared += r.compared;
        agreed += r.agreed;
        const auto allowed = ALLOWED.find(name);
        std::string summary, failing;
        for (const auto &[kind, n] : r.kinds) {
            kinds[kind] += n;
            if (examples[kind].size() < 4)   /* one of each file */
                examples[kind].push_back(name + " " + r.examples[kind].front());
            bool ok = kind != NUMBER_FORMAT && allowed != ALLOWED.end() && allowed->second.count(kind) != 0;
            summary += (summary.empty() ? "; " : ", ") + kind + " " + std::to_string(n) +
                       (ok ? " (allowed)" : "");
            if (!ok) {
                failing += "\n  " + kind + " " + std::to_string(n) + ":";
                for (const std::string &e : r.examples[kind])
                    failing += "\n    " + e;
            }
        }
        std::printf("[ recalc   ] %-58s %zu/%zu cells agree%s\n", name.c_str(), r.agreed, r.compared,
                    summary.c_str());
        if (!failing.empty()) {
            std::string warnings = c.run.output.empty() ? "" : "\n  the load reported:\n" + c.run.output;
            ADD_FAILURE() << name << ": " << r.compared - r.agreed << " of " << r.compared
                          << " cells differ after a save" << failing << warnings;
        }
    }
    std::printf("[ recalc   ] in all: %zu of %zu cells agree; %zu saved files refused\n", agreed,
                compared, refused);
    for (const auto &[kind, n] : kinds) {
        std::printf("[ recalc   ]   %s: %zu\n", kind.c_str(), n);
        for (const std::string &e : examples[kind])
            std::printf("[ recalc   ]     %s\n", e.c_str());
    }
    EXPECT_GT(compared, 0u);
}

} // namespace
