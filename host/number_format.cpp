/* number_format.cpp -- the reference host's number formatter (see
 * number_format.h): a format code is cut into sections and tokens once,
 * then each value picks its section by LibreOffice's rules and is written
 * through that section's tokens. */
#include "number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "../module/format_locales.h"
#include "../platform/platform.h"
#include "formula_eval.h"
#include "formula_values.h"
#include "host.h"

namespace host {

namespace {

using formula::Approx;

/* x rounded half away from zero to d decimals (d >= 0), as
 * formula::RoundTo does. */
double RoundHalfAway(double x, long d)
{
    // Zero and the non-finite values leave at once, so the code below can rely on a finite number
    // that is not 0.
    if (x == 0 || !std::isfinite(x))
        return x;
    // Beyond 320 places the scale would only overflow, so larger requests are held there; a
    // negative d counts as 0.
    d = std::clamp(d, 0L, 320L);
    // Powers of ten up to 1e22 are exact in a double, so scaling by the table brings in no error
    // of its own; larger ones are left to std::pow.
    static constexpr std::array<double, 23> POW10{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double scale = d < static_cast<long>(POW10.size()) ? POW10[static_cast<size_t>(d)]
                                                       : std::pow(10.0, static_cast<double>(d));
    double y = x * scale;
    // From 1e17 on a double has no digits after the point left to round, and an infinite y has
    // none at all. x goes back untouched in both cases, rather than picking up an error from the
    // multiplication and division.
    if (!std::isfinite(y) || std::fabs(y) >= 1e17)
        return x;
    y = Approx(y);
    // The half is added to the magnitude and the sign put back afterwards: with d = 0, -2.5
    // becomes -floor(3.0) = -3, the mirror image of 2.5. A plain floor(y + 0.5) would give -2.
    double r = y < 0 ? -std::floor(-y + 0.5) : std::floor(y + 0.5);
    return r / scale;
}

/* ---- locales ---- */

constexpr uint16_t EN_US = 0x0409;

/* The separators a locale shows, as LibreOffice 7.4 shows them in cells;
 * '\xA0' stands for the no-break space, written in the host's character
 * set when shown. */
struct Separators {
    // One byte each, so a separator that needs more bytes in the host's set has to go through
    // AppendSeparator. The decimal one is appended directly and must stay plain ASCII.
    char decimal;
    char group;
};

// Separators depend on the whole locale id, unlike the names in NamesOf, which depend on the
// language alone: 0x0407 and 0x0807 share the German names, but the first writes 1.234,5 and the
// second 1'234.5.
Separators SeparatorsOf(uint16_t lcid)
{
    switch (lcid) {
    /* decimal comma, grouping with a point */
    case 0x0403: case 0x0406: case 0x0407: case 0x0408: case 0x040A: case 0x0410:
    case 0x0413: case 0x0416: case 0x041A: case 0x041F: case 0x0424: case 0x0427:
    case 0x080C: case 0x0813: case 0x0C07:
        return {',', '.'};
    /* decimal point, grouping with an apostrophe */
    case 0x0807: case 0x100C: case 0x1407:
        return {'.', '\''};
    // An id in none of the lists is asked about in GroupsWithNoBreakSpace; when that says no it
    // gets the English pair, so an unknown locale still formats.
    default:
        /* decimal comma, grouping with a no-break space */
        if (GroupsWithNoBreakSpace(lcid))
            return {',', '\xA0'};
        return {'.', ','};
    }
}


/* A UTF-8 text in the host's character set, converted once per character
 * set (the names of months and days, the no-break space). */
const std::string &HostText(const char *utf8)
{
    // Both statics belong to the thread, so no lock is needed, and each thread converts the names
    // for itself.
    thread_local std::string codeset;
    // The key is the address of the text, not its characters. Callers must pass string literals or
    // other storage that lasts and does not change: a buffer filled anew would be answered with
    // the conversion of its earlier content.
    thread_local std::unordered_map<const char *, std::string> cache;
    // Conversions made for one character set are wrong in another, so a change of the setting
    // empties the cache. References handed out before that change end here.
    if (codeset != platform::settings().codeset) {
        codeset = platform::settings().codeset;
        cache.clear();
    }
    auto it = cache.find(utf8);
    if (it == cache.end())
        it = cache.emplace(utf8, Utf8ToHost(utf8)).first;
    // The reference stays good while further texts are added, since an unordered_map does not move
    // its elements; only the clearing above ends it.
    return it->second;
}

void AppendSeparator(std::string &out, char c)
{
    // '\xA0' is a marker and not a byte to print: in a UTF-8 host it would be a broken sequence.
    // The real character is converted from its UTF-8 form.
    if (c == '\xA0')
        out += HostText("\xC2\xA0");
    else
        out += c;
}

/* The names a language shows in dates, times and truth values (UTF-8),
 * as LibreOffice 7.4 shows them. */
struct Names {
    // Months and days are passed through HostText when written, so they may hold any UTF-8 text.
    std::array<const char *, 12> months, shortMonths;
    std::array<const char *, 7> days, shortDays;   /* from Sunday */
    // This and the names after it are appended to the output without conversion. They must stay
    // ASCII, or a host with another character set would show broken characters.
    const char *daySeparator;                      /* after NNNN's weekday */
    const char *quarter;                           /* Q: before the number */
    std::array<const char *, 4> quarters;          /* QQ */
    // FormatDateTime compares am with "AM" to tell whether the language has a pair of its own.
    const char *am, *pm, *yes, *no, *era;
};

constexpr Names ENGLISH{
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
     "November", "December"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    ", ", "Q", {"1st quarter", "2nd quarter", "3rd quarter", "4th quarter"},
    "AM", "PM", "TRUE", "FALSE", "AD"};
constexpr Names GERMAN{
    {"Januar", "Februar", "M\xC3\xA4rz", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober",
     "November", "Dezember"},
    {"Jan", "Feb", "M\xC3\xA4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
    {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"},
    ", ", "Q", {"1. Quartal", "2. Quartal", "3. Quartal", "4. Quartal"},
    "vorm.", "nachm.", "WAHR", "FALSCH", "n. Chr."};
// The literals are split after \xA9 where a "c" follows: "c" is a hexadecimal digit and would
// otherwise be read as part of the escape.
constexpr Names FRENCH{
    {"janvier", "f\xC3\xA9vrier", "mars", "avril", "mai", "juin", "juillet", "ao\xC3\xBBt", "septembre",
     "octobre", "novembre", "d\xC3\xA9" "cembre"},
    {"janv.", "f\xC3\xA9vr.", "mars", "avr.", "mai", "juin", "juil.", "ao\xC3\xBBt", "sept.", "oct.", "nov.",
     "d\xC3\xA9" "c."},
    {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
    {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."},
    " ", "T", {"1er trimestre", "2e trimestre", "3e trimestre", "4e trimestre"},
    "AM", "PM", "VRAI", "FAUX", "ap. J.-C."};

const Names &NamesOf(uint16_t lcid)
{
    // The low ten bits of a locale id are its language, the bits above them the region. 0x0407,
    // 0x0807 and 0x0C07 all give 7 and so the German names. Languages without a table show the
    // English ones.
    switch (lcid & 0x3FF) {
    case 0x07: return GERMAN;
    case 0x0C: return FRENCH;
    default: return ENGLISH;
    }
}

/* ---- tokens and sections ---- */

enum class Tok : unsigned char {
    Literal,    /* text shown as it stands */
    Digit,      /* 0 # ? (ch) */
    Point,      /* the decimal point */
    Group,      /* "," of the code: grouping or a division by 1000 */
    Percent,
    Exponent,   /* E+ or E- (ch '+' or '-'), the digits follow */
    Slash,      /* a fraction's bar; n > 0: its fixed denominator */
    At,         /* the text */
    General,
    Boolean,
    // The order of these enumerators matters. ParseSection takes Year to Era as the range that
    // makes a section a date, and Year to Elapsed as the range it searches when it tells minutes
    // from months. A new kind put in between joins both tests.
    Year, Month, Day, Weekday, Hour, Minute, Second, Quarter, Week, Era,
    Elapsed,    /* [H] [M] [S] (ch 'H', 'M', 'S'), n letters */
    SecondFraction,   /* ".00" after seconds: n decimals */
    AmPm,       /* n 2: AM/PM, 1: A/P; ch 'a' lower case */
};

// One piece of a section. What ch and n mean depends on kind, as noted at the enumerators; both
// are 0 where a kind has no use for them.
struct Token {
    Tok kind;
    char ch = 0;
    int n = 0;
    // Filled for Literal, and for Slash, which carries "/" so that it can be turned into a literal
    // by changing its kind alone.
    std::string text;
};

// None matches every value, so a section without a condition takes whatever the sections before it
// left over.
enum class Op : unsigned char { None, Eq, Ne, Lt, Le, Gt, Ge };

enum class Kind : unsigned char { Number, Scientific, Fraction, DateTime, Text, Boolean };

// One section of a code, filled by ParseSection and not changed after ParseFormat has added the
// default conditions. The flags are gathered while parsing so that the writers need not search the
// tokens again for each value.
struct Section {
    std::vector<Token> toks;
    Op op = Op::None;
    double limit = 0;
    // Set only for a condition written in the code, so that ParseFormat can tell it from the
    // defaults it fills in itself.
    bool explicitCondition = false;
    int lcid = -1;   /* -1: none of its own */
    Kind kind = Kind::Number;
    // Set by [H], [M] or [S]. The value is then a duration, rounded by ElapsedOf, and not a point
    // in time cut by ClockOf.
    bool elapsed = false;
    bool hasAmPm = false;
    // Digit placeholders decide much: without them a "/" is no fraction, an "E+" no scientific
    // format and a "." no decimal point.
    bool hasDigits = false;
    bool hasGeneral = false;
    bool hasCurrency = false;
    // The decimals a second is rounded to, 9 at most; 0 without a ".00" after the seconds.
    int secondDecimals = 0;
};

// A parsed code. ParseFormat leaves at least one section in it, so sections[0] may be read without
// a check.
struct Format {
    std::vector<Section> sections;   /* the number sections */
    // 0 occurs only when the code's single section is a text section; that one serves numbers too.
    // A value above 0 marks the last section, which the choice for numbers leaves out. This is why
    // the code tests for > 0 in some places and for < 0 in others.
    int textSection = -1;            /* index into sections, or -1 */
    uint16_t lcid = EN_US;           /* the first section's locale */
};

// upper must be an ASCII capital; adding 32 gives its small letter, whatever the C locale is.
bool Letter(char c, char upper) { return c == upper || c == upper + 32; }

// Compares without regard to case, folding s only: word must be given in capitals. i must not lie
// beyond the end of s, or the unsigned subtraction wraps round and the length test lets it pass.
bool StartsFolded(const std::string &s, size_t i, const char *word)
{
    size_t n = std::strlen(word);
    if (s.size() - i < n)
        return false;
    for (size_t k = 0; k < n; k++) {
        char c = s[i + k];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        if (c != word[k])
            return false;
    }
    return true;
}

// Joins neighbouring literals into one token. ParseSection adds unknown text byte by byte, so this
// also puts the bytes of a multi-byte character back together.
void AddLiteral(Section &sec, const std::string &text)
{
    if (!sec.toks.empty() && sec.toks.back().kind == Tok::Literal)
        sec.toks.back().text += text;
    else
        sec.toks.push_back({Tok::Literal, 0, 0, text});
}

/* The bracketed part of a section: a condition, a currency or locale, an
 * elapsed time, or a colour and the like that a text does not show. */
void ParseBracket(Section &sec, const std::string &in)
{
    if (in.empty())
        return;
    // "$" opens a currency with an optional locale, split at the last dash: "$-407" has an empty
    // symbol and the locale 0x407, "$$-409" the symbol "$" and the locale 0x409.
    if (in[0] == '$') {
        size_t dash = in.rfind('-');
        std::string symbol = in.substr(1, dash == std::string::npos ? std::string::npos : dash - 1);
        if (dash != std::string::npos) {
            char *end = nullptr;
            long id = std::strtol(in.c_str() + dash + 1, &end, 16);
            // The part after the dash counts as a locale only if it is a hexadecimal number to its
            // end. Otherwise the dash belongs to the symbol, and "$A-X" shows "A-X".
            if (end != in.c_str() + dash + 1 && *end == '\0') {
                // The first locale of a section wins, and only its low 16 bits are kept, which
                // fits the uint16_t the locale functions take.
                if (sec.lcid < 0)
                    sec.lcid = static_cast<int>(id & 0xFFFF);
            } else {
                symbol = in.substr(1);
            }
        }
        // An empty symbol, as in "[$-407]", sets the locale alone: it shows nothing and does not
        // make the section a currency.
        if (!symbol.empty()) {
            AddLiteral(sec, symbol);
            sec.hasCurrency = true;
        }
        return;
    }
    if (in[0] == '<' || in[0] == '>' || in[0] == '=') {
        size_t i = 1;
        // The two-character operators are tried first; testing "<" alone would leave the "=" or
        // ">" in front of the limit, and strtod would then read 0.
        if (in[0] == '<' && i < in.size() && in[i] == '=') { sec.op = Op::Le; i++; }
        else if (in[0] == '<' && i < in.size() && in[i] == '>') { sec.op = Op::Ne; i++; }
        else if (in[0] == '>' && i < in.size() && in[i] == '=') { sec.op = Op::Ge; i++; }
        else sec.op = in[0] == '<' ? Op::Lt : in[0] == '>' ? Op::Gt : Op::Eq;
        sec.limit = std::strtod(in.c_str() + i, nullptr);
        sec.explicitCondition = true;
        return;
    }
    char c = in[0];
    // Every character must equal the first one, case included. This keeps "[MAGENTA]" from being
    // read as elapsed minutes, while "[MM]" passes.
    if ((Letter(c, 'H') || Letter(c, 'M') || Letter(c, 'S')) &&
        std::all_of(in.begin(), in.end(), [c](char x) { return x == c; })) {
        // Clearing bit 0x20 makes the letter a capital, so later code compares ch with 'H', 'M'
        // and 'S' only. n is the least width of the number shown.
        sec.toks.push_back({Tok::Elapsed, static_cast<char>(c & ~0x20), static_cast<int>(in.size()), {}});
        sec.elapsed = true;
    }
    /* colours, calendars, native numbers: nothing to show */
}

// Works in two steps. One pass from left to right cuts the text into tokens, each branch moving i
// past what it took. Then the tokens decide the kind of the section, and those that mean nothing
// for that kind are turned into literals, so that the writers meet only tokens they understand.
Section ParseSection(const std::string &s)
{
    Section sec;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
            // A quote that is not closed takes the rest of the section. i then lies beyond the
            // end, which the loop's condition allows for; the bracket branch and a lone backslash
            // at the end work the same way.
            size_t end = s.find('"', i + 1);
            if (end == std::string::npos)
                end = s.size();
            AddLiteral(sec, s.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '\\') {
            if (i + 1 < s.size())
                AddLiteral(sec, s.substr(i + 1, 1));
            i += 2;
        } else if (c == '_') {
            // The character after "_" is skipped, not shown: "0_)" writes the digit and one blank.
            AddLiteral(sec, " ");   /* the width of the next character */
            i += 2;
        } else if (c == '*') {
            i += 2;   /* filling to the cell's width: nothing in a text */
        } else if (c == '[') {
            size_t end = s.find(']', i + 1);
            if (end == std::string::npos)
                end = s.size();
            ParseBracket(sec, s.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (StartsFolded(s, i, "GENERAL") || StartsFolded(s, i, "STANDARD")) {
            // The words are tried before the single letters further down. Otherwise the G of
            // General would become an era and the S of Standard a second.
            sec.toks.push_back({Tok::General, 0, 0, {}});
            sec.hasGeneral = true;
            i += StartsFolded(s, i, "GENERAL") ? 7 : 8;
        } else if (StartsFolded(s, i, "BOOLEAN")) {
            sec.toks.push_back({Tok::Boolean, 0, 0, {}});
            i += 7;
        } else if (StartsFolded(s, i, "AM/PM")) {
            // Only the first letter sets the case: "am/PM" shows small letters.
            sec.toks.push_back({Tok::AmPm, c == 'a' ? 'a' : 'A', 2, {}});
            sec.hasAmPm = true;
            i += 5;
        } else if (StartsFolded(s, i, "A/P")) {
            sec.toks.push_back({Tok::AmPm, c == 'a' ? 'a' : 'A', 1, {}});
            sec.hasAmPm = true;
            i += 3;
        } else if (c == '0' || c == '#' || c == '?') {
            sec.toks.push_back({Tok::Digit, c, 0, {}});
            sec.hasDigits = true;
            i++;
        } else if (c == '.') {
            sec.toks.push_back({Tok::Point, 0, 0, {}});
            i++;
        } else if (c == ',') {
            sec.toks.push_back({Tok::Group, 0, 0, {}});
            i++;
        } else if (c == '%') {
            sec.toks.push_back({Tok::Percent, 0, 0, {}});
            i++;
        } else if (Letter(c, 'E') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
            // E is an exponent only with a sign right after it. A lone E falls through to the
            // letters below and is a year.
            sec.toks.push_back({Tok::Exponent, s[i + 1], 0, {}});
            i += 2;
        } else if (c == '/') {
            // Digits after the bar are a fixed denominator if the first of them is not 0: "# ?/16"
            // gives n = 16, and "?/10" gives 10. In "?/00" the zeros stay placeholders and n is 0.
            size_t j = i + 1;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9' && (j > i + 1 || s[j] != '0'))
                j++;
            int fixed = j > i + 1 ? std::atoi(s.substr(i + 1, j - i - 1).c_str()) : 0;
            sec.toks.push_back({Tok::Slash, 0, fixed, "/"});
            i = j;
        } else if (c == '@') {
            sec.toks.push_back({Tok::At, 0, 0, {}});
            i++;
        } else if (Letter(c, 'Y') || Letter(c, 'M') || Letter(c, 'D') || Letter(c, 'N') || Letter(c, 'H') ||
                   Letter(c, 'S') || Letter(c, 'Q') || Letter(c, 'W') || Letter(c, 'G') || Letter(c, 'E') ||
                   Letter(c, 'R')) {
            // A run of one letter, in either case, becomes one token with its length: "YYYY" is
            // Year with n = 4, which the writer reads as the form to show.
            char up = static_cast<char>(c & ~0x20);
            size_t j = i;
            while (j < s.size() && (s[j] & ~0x20) == up)
                j++;
            int n = static_cast<int>(j - i);
            Tok k = up == 'Y' ? Tok::Year : up == 'M' ? Tok::Month : up == 'D' ? Tok::Day
                  : up == 'N' ? Tok::Weekday : up == 'H' ? Tok::Hour : up == 'S' ? Tok::Second
                  : up == 'Q' ? Tok::Quarter : up == 'W' ? Tok::Week : Tok::Era;
            if (k == Tok::Era && up != 'G')
                k = Tok::Year;   /* E, R: the year of the Gregorian calendar */
            sec.toks.push_back({k, up, n, {}});
            i = j;
        } else {
            /* one character, multi-byte sequences of other sets included */
            AddLiteral(sec, s.substr(i, 1));
            i++;
        }
    }

    // Elapsed and AmPm lie outside the range Year to Era tested below, so a section holding
    // nothing but these has to be made a date here.
    bool date = sec.elapsed || sec.hasAmPm;
    for (const Token &t : sec.toks)
        if (t.kind >= Tok::Year && t.kind <= Tok::Era)
            date = true;
    if (date) {
        sec.kind = Kind::DateTime;
        /* M after an hour or before a second is the minute */
        auto timeTok = [&](size_t k) {
            const Token &t = sec.toks[k];
            // Only tokens of date and time count as neighbours, so the search looks past the ":"
            // of "HH:MM" and past any other literal.
            return t.kind >= Tok::Year && t.kind <= Tok::Elapsed ? &t : nullptr;
        };
        for (size_t k = 0; k < sec.toks.size(); k++) {
            if (sec.toks[k].kind != Tok::Month)
                continue;
            const Token *before = nullptr, *after = nullptr;
            for (size_t b = k; b-- > 0;)
                if ((before = timeTok(b)) != nullptr)
                    break;
            for (size_t a = k + 1; a < sec.toks.size(); a++)
                if ((after = timeTok(a)) != nullptr)
                    break;
            // In "DD.MM.YYYY HH:MM" the first MM has a day before it and a year after it and stays
            // a month; the second has an hour before it and becomes the minute. In "MM:SS" the
            // second that follows decides.
            if ((before != nullptr && (before->kind == Tok::Hour || (before->kind == Tok::Elapsed && before->ch == 'H'))) ||
                (after != nullptr && (after->kind == Tok::Second || (after->kind == Tok::Elapsed && after->ch == 'S'))))
                sec.toks[k].kind = Tok::Minute;
        }
        /* ".00" after seconds: the fraction of a second; other digits and
         * points of a date are literal */
        std::vector<Token> toks;
        // The tokens are copied into a new list, so that several can be folded into one without
        // moving the rest.
        for (size_t k = 0; k < sec.toks.size(); k++) {
            Token t = sec.toks[k];
            // The point must come straight after the seconds and a "0" straight after the point.
            // "SS.00" gives one SecondFraction with n = 2; in "DD.MM" the point fails the test and
            // becomes a literal.
            if (t.kind == Tok::Point && k + 1 < sec.toks.size() && sec.toks[k + 1].kind == Tok::Digit &&
                sec.toks[k + 1].ch == '0' && !toks.empty() &&
                (toks.back().kind == Tok::Second || (toks.back().kind == Tok::Elapsed && toks.back().ch == 'S'))) {
                int n = 0;
                while (k + 1 < sec.toks.size() && sec.toks[k + 1].kind == Tok::Digit && sec.toks[k + 1].ch == '0') {
                    n++;
                    k++;
                }
                t = {Tok::SecondFraction, 0, n, {}};
                // Nine decimals are the most that are calculated. The token keeps the full count,
                // and the writer fills the places after the ninth with zeros.
                sec.secondDecimals = std::max(sec.secondDecimals, std::min(n, 9));
                toks.push_back(t);
                continue;
            }
            if (t.kind == Tok::Digit || t.kind == Tok::Point || t.kind == Tok::Group || t.kind == Tok::Percent ||
                t.kind == Tok::Slash) {
                std::string lit = t.kind == Tok::Digit ? std::string(1, t.ch) : t.kind == Tok::Point ? "."
                                : t.kind == Tok::Group ? "," : t.kind == Tok::Percent ? "%" : "/";
                // In "DD/MM/2024" the tokenizer has taken 2024 for a fixed denominator. It is
                // written back here, so the digits show.
                if (t.kind == Tok::Slash && t.n > 0)
                    lit += std::to_string(t.n);
                if (!toks.empty() && toks.back().kind == Tok::Literal)
                    toks.back().text += lit;
                else
                    toks.push_back({Tok::Literal, 0, 0, lit});
                continue;
            }
            toks.push_back(t);
        }
        sec.toks = std::move(toks);
        // A date is finished here; the kinds below are for sections without any date or time.
        return sec;
    }
    // Where several of these occur, the order of the tests decides: Boolean before Text before
    // Scientific before Fraction. The last two also need a digit placeholder.
    bool boolean = false, at = false, exponent = false, slash = false;
    for (const Token &t : sec.toks) {
        boolean |= t.kind == Tok::Boolean;
        at |= t.kind == Tok::At;
        exponent |= t.kind == Tok::Exponent;
        slash |= t.kind == Tok::Slash;
    }
    if (boolean)
        sec.kind = Kind::Boolean;
    else if (at)
        sec.kind = Kind::Text;
    else if (exponent && sec.hasDigits)
        sec.kind = Kind::Scientific;
    else if (slash && sec.hasDigits)
        sec.kind = Kind::Fraction;
    // Outside a fraction the bar is plain text, together with the denominator it took in.
    // FormatFraction relies on the reverse: a section of kind Fraction has a Slash token to find.
    if (sec.kind != Kind::Fraction)
        for (Token &t : sec.toks)
            if (t.kind == Tok::Slash) {
                t.kind = Tok::Literal;
                if (t.n > 0)
                    t.text += std::to_string(t.n);
            }
    return sec;
}

// Splits the code at its semicolons, parses each part by itself, then settles which section takes
// text and which conditions choose among the others. No code is refused; what is not understood is
// shown as it stands or left out.
std::unique_ptr<Format> ParseFormat(const std::string &code)
{
    auto f = std::make_unique<Format>();
    std::vector<std::string> parts;
    std::string cur;
    bool quoted = false, bracket = false;
    for (size_t i = 0; i < code.size(); i++) {
        char c = code[i];
        // A ";" inside quotes or brackets does not split. Quotes and brackets are copied along,
        // because ParseSection reads them again.
        if (quoted) {
            quoted = c != '"';
        } else if (bracket) {
            bracket = c != ']';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[') {
            bracket = true;
        } else if (c == '\\' && i + 1 < code.size()) {
            // The backslash and the character after it are copied together, so an escaped ";" does
            // not split and an escaped quote does not open a quoted text.
            cur += c;
            c = code[++i];
        } else if (c == ';') {
            parts.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    // The last part is added even when it is empty. So an empty code still has one section, and
    // "0;-0;0;" has four.
    parts.push_back(cur);
    for (const std::string &p : parts)
        f->sections.push_back(ParseSection(p));
    /* the text section: the fourth, or a last one with "@" */
    if (f->sections.size() >= 4) {
        // The fourth section is for text whatever it holds, and sections after it are dropped.
        f->textSection = 3;
        f->sections.resize(4);
    } else if (f->sections.size() >= 2 && f->sections.back().kind == Kind::Text) {
        f->textSection = static_cast<int>(f->sections.size() - 1);
    } else if (f->sections.size() == 1 && f->sections[0].kind == Kind::Text) {
        f->textSection = 0;
    }
    // The first section's locale serves as the default for sections that name none.
    f->lcid = f->sections[0].lcid >= 0 ? static_cast<uint16_t>(f->sections[0].lcid) : EN_US;
    /* the default conditions of LibreOffice: two sections are >= 0 and the
     * rest, three and more > 0, < 0 and the rest */
    size_t numbers = f->sections.size() - (f->textSection > 0 ? 1 : 0);
    // "0.00;[RED]-0.00" gives the first section >= 0, and the second, without a condition, gets
    // the rest. "0.00;@" counts one number section, so no condition is set and negative numbers
    // use the first as well.
    if (numbers >= 2 && f->sections[0].op == Op::None) {
        f->sections[0].op = numbers == 2 ? Op::Ge : Op::Gt;
        f->sections[0].limit = 0;
    }
    if (numbers >= 3 && f->sections[1].op == Op::None && !f->sections[0].explicitCondition) {
        f->sections[1].op = Op::Lt;
        f->sections[1].limit = 0;
    }
    return f;
}

// Returns the parsed form of code from the thread's cache. code must not be null; the callers in
// this file ask IsGeneral first, which takes that case away. Use the reference before the next
// call: a later one may empty the cache.
const Format &FormatOf(const char *code)
{
    thread_local std::unordered_map<std::string, std::unique_ptr<Format>> cache;
    /* cells of one column or style mostly share a code: the last one is
     * found without a look-up */
    thread_local std::string lastCode;
    thread_local const Format *last = nullptr;
    if (last != nullptr && lastCode == code)
        return *last;
    auto it = cache.find(code);
    if (it == cache.end()) {
        // Keeps the cache from growing without end when codes keep changing. Emptying it also
        // destroys the Format that last points to, which is harmless only because last is set anew
        // below before anything reads it.
        if (cache.size() >= 4096)
            cache.clear();
        it = cache.emplace(code, ParseFormat(code)).first;
    }
    // The text is copied, since the caller's pointer may not outlive the call.
    lastCode = code;
    last = it->second.get();
    return *last;
}

bool Matches(Op op, double limit, double v)
{
    switch (op) {
    case Op::None: return true;
    case Op::Eq: return v == limit;
    case Op::Ne: return v != limit;
    case Op::Lt: return v < limit;
    case Op::Le: return v <= limit;
    case Op::Gt: return v > limit;
    case Op::Ge: return v >= limit;
    }
    return true;
}

/* ---- numbers ---- */

/* |x| rounded to decimals places: the digits before the point ("" for
 * none) and exactly decimals digits after it, with at most 15 significant
 * digits, the rest zeros. */
void Digits(double x, int decimals, std::string &whole, std::string &frac)
{
    // whole is left empty for a value below 1, with no "0" in it. That lets the placeholders
    // decide: "0.00" shows 0.50 and "#.00" shows .50.
    whole.clear();
    // frac starts as all zeros and has its full length on every way out, so callers may index it
    // by decimal place.
    frac.assign(static_cast<size_t>(decimals), '0');
    x = std::fabs(x);
    if (x == 0 || !std::isfinite(x))
        return;
    double r = RoundHalfAway(x, std::min(decimals, 330));
    if (r == 0)
        return;
    char buf[64];
    // Scientific form with 14 decimals gives the 15 significant digits. One byte of the buffer is
    // held back for the terminator, which to_chars does not write.
    auto end = std::to_chars(buf, buf + sizeof buf - 1, r, std::chars_format::scientific, 14).ptr;
    *end = '\0';
    std::string mant;
    for (const char *p = buf; *p != 'e'; p++)
        if (*p >= '0' && *p <= '9')
            mant += *p;
    // 1234.5 gives the digits 12345 followed by zeros and e = 3.
    int e = std::atoi(std::strchr(buf, 'e') + 1);
    /* digit k of mant stands at 10^(e - k) */
    for (int pos = e; pos >= 0; pos--) {
        int k = e - pos;
        // Places beyond the 15 digits are filled with zeros: 1e20 has its first digit from mant
        // and the last six from here.
        whole += k < static_cast<int>(mant.size()) ? mant[static_cast<size_t>(k)] : '0';
    }
    for (int d = 1; d <= decimals; d++) {
        // For 0.05 with 2 decimals e is -2: the first decimal has k = -1 and keeps its 0, the
        // second has k = 0 and takes the 5.
        int k = e + d;
        if (k >= 0 && k < static_cast<int>(mant.size()))
            frac[static_cast<size_t>(d - 1)] = mant[static_cast<size_t>(k)];
    }
    size_t nz = whole.find_first_not_of('0');
    whole = nz == std::string::npos ? "" : whole.substr(nz);
}

/* x (finite, not 0) in the standard format limited to decimals places,
 * as LibreOffice shows it where the document sets that limit: from its 15
 * significant digits, rounded half away from zero at the last place shown,
 * without trailing zeros ("76.33", "0.13" for 0.125 with 2, "0" for
 * 0.0049 and -0.4 with 0: never "-0"); beyond 1E+15 in exponent form with
 * that many decimals in the mantissa (14 at most), trailing zeros kept
 * ("1.23E+15", "2.00E+20", "2E+15" with 0). */
std::string LimitedGeneral(double x, int decimals)
{
    char buf[48];
    // All rounding below works on these decimal digits and not on the binary value, so 0.125
    // rounds as the text 125 does.
    std::snprintf(buf, sizeof buf, "%.14e", x);
    const bool negative = buf[0] == '-';
    std::string digits;   /* digit k stands at 10^(e - k) */
    const char *p = buf;
    for (; *p != 'e'; p++)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    int e = std::atoi(p + 1);
    /* keeps the first keep digits (keep <= 0: none stand before the last
     * place shown), rounded on the next one; a carry moves e up */
    auto roundTo = [&](long keep) {
        if (keep >= static_cast<long>(digits.size()))
            return;
        // keep = 0 still rounds: 0.6 with 0 decimals looks at its first digit, 6, and rounds up. A
        // negative keep means that the number lies more than one place below the last one shown,
        // so it is cut to nothing.
        const bool up = keep >= 0 && digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(std::max(keep, 0L)));
        if (!up)
            return;
        size_t k = digits.size();
        // 9.996 with 2 decimals keeps 999 and rounds up: the nines turn to 000, a 1 is put in
        // front and e goes from 0 to 1. The digits 1000 then read 10.00 and, without the trailing
        // zeros, 10.
        while (k > 0 && digits[k - 1] == '9')
            digits[--k] = '0';
        if (k > 0) {
            digits[k - 1]++;
        } else {
            digits.insert(digits.begin(), '1');
            e++;
        }
    };
    std::string out = negative ? "-" : "";
    if (std::fabs(x) > 1e15) {
        const int m = std::min(decimals, 14);
        // One digit stands before the point and m after it. After a carry the list is one digit
        // longer, which does no harm, as only m digits are taken below.
        roundTo(m + 1);
        out += digits[0];
        if (m > 0)
            out += "." + digits.substr(1, static_cast<size_t>(m));
        // The exponent is shown with two digits at least.
        std::string exp = std::to_string(std::abs(e));
        if (exp.size() < 2)
            exp.insert(exp.begin(), '0');
        return out + (e < 0 ? "E-" : "E+") + exp;
    }
    // The digit for the last place shown has the index e + decimals, so one more than that is
    // kept: for 76.3333 with 2 decimals e is 1 and four digits stay.
    roundTo(static_cast<long>(e) + decimals + 1);
    // Returning here, before the sign in out is used, is what keeps "-0" from appearing.
    if (digits.find_first_not_of('0') == std::string::npos)
        return "0";
    std::string whole, frac;
    if (e >= 0) {
        for (int k = 0; k <= e; k++)
            whole += k < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(k)] : '0';
        if (static_cast<int>(digits.size()) > e + 1)
            frac = digits.substr(static_cast<size_t>(e) + 1);
    } else {
        whole = "0";
        // For 0.05 e is -2, which puts one zero between the point and the first digit.
        frac = std::string(static_cast<size_t>(-e - 1), '0') + digits;
    }
    // If frac holds only zeros, find_last_not_of returns npos, and npos + 1 is 0, so the whole of
    // it is erased and no point is written.
    frac.erase(frac.find_last_not_of('0') + 1);
    return out + whole + (frac.empty() ? "" : "." + frac);
}

std::string GeneralText(double x, Separators sep)
{
    // Only the decimal point is changed to the locale's; the standard format has no grouping.
    std::string s = FormatNumber(x);
    if (sep.decimal != '.')
        std::replace(s.begin(), s.end(), '.', sep.decimal);
    return s;
}

/* Writes the integer placeholders [from, to) of toks with the digits of
 * whole, grouped when group; the other tokens in between as they stand. */
void WriteInteger(const std::vector<Token> &toks, size_t from, size_t to, const std::string &whole, bool group,
                  Separators sep, bool forceZero, std::string &out)
{
    // The placeholders are counted first, because a digit's place counts from the right while the
    // tokens are read from the left.
    int places = 0;
    for (size_t k = from; k < to; k++)
        places += toks[k].kind == Tok::Digit;
    const int n = static_cast<int>(whole.size());
    int seen = 0;
    // The separator follows the digit at places 3, 6 and so on, and padding zeros count as digits:
    // "0,000" shows 5 as 0,005.
    auto emitDigit = [&](int pos, char ch) {
        /* pos counts from the right, 0 the units */
        out += ch;
        if (group && pos > 0 && pos % 3 == 0 && ch != ' ')
            AppendSeparator(out, sep.group);
    };
    for (size_t k = from; k < to; k++) {
        const Token &t = toks[k];
        if (t.kind == Tok::Literal) {
            // Text between placeholders stays where it is, so "000-00-0000" shows 123456789 as
            // 123-45-6789.
            out += t.text;
            continue;
        }
        if (t.kind != Tok::Digit)
            continue;
        // The place of this placeholder, 0 for the units. The first one also has to write the
        // digits that have no placeholder: "#,##0" has four places, so for 1234567 the digits 1, 2
        // and 3 come out before the 4, giving 1,234,567.
        int pos = places - 1 - seen;
        if (seen == 0)
            for (int extra = n - 1; extra >= places; extra--)
                emitDigit(extra, whole[static_cast<size_t>(n - 1 - extra)]);
        seen++;
        if (pos < n)
            emitDigit(pos, whole[static_cast<size_t>(n - 1 - pos)]);
        else if (t.ch == '0' || (forceZero && pos == 0))
            emitDigit(pos, '0');
        else if (t.ch == '?')
            out += ' ';
    }
}

// Works in three steps: the tokens are measured, the value is scaled and rounded to digits, and
// the tokens are walked again to write them. Rounding comes before anything is written, because
// the sign and the point depend on the rounded digits.
void FormatNumberSection(const Section &sec, double x, bool sign, uint16_t lcid, std::string &out)
{
    const Separators sep = SeparatorsOf(lcid);
    const auto &toks = sec.toks;
    /* the layout: integer placeholders, the point, decimal placeholders */
    size_t point = toks.size();
    bool group = false;
    int scale = 0, percent = 0, decimals = 0;
    size_t firstDigit = toks.size(), lastInt = toks.size();
    for (size_t k = 0; k < toks.size(); k++) {
        const Token &t = toks[k];
        // Only the first point of a section with placeholders separates the decimals; any other is
        // written as a plain ".".
        if (t.kind == Tok::Point && point == toks.size() && sec.hasDigits)
            point = k;
        else if (t.kind == Tok::Digit && point == toks.size()) {
            if (firstDigit == toks.size())
                firstDigit = k;
            lastInt = k;
        } else if (t.kind == Tok::Digit)
            decimals++;
        else if (t.kind == Tok::Percent)
            percent++;
    }
    // A comma's meaning depends on the placeholders around it. With one after it, before the
    // point, it asks for grouping; with none after it at all, it divides by 1000. "#,##0,," does
    // both and shows 1234567890 as 1,235. A comma before the first placeholder has no effect.
    for (size_t k = 0; k < toks.size(); k++) {
        if (toks[k].kind != Tok::Group || firstDigit == toks.size() || k < firstDigit)
            continue;
        bool digitAfter = false;
        for (size_t a = k + 1; a < toks.size() && toks[a].kind != Tok::Point; a++)
            if (toks[a].kind == Tok::Digit) {
                digitAfter = true;
                break;
            }
        bool anyDigitAfter = false;
        for (size_t a = k + 1; a < toks.size(); a++)
            anyDigitAfter |= toks[a].kind == Tok::Digit;
        if (digitAfter && k < point)
            group = true;
        else if (!anyDigitAfter)
            scale++;
    }
    double v = std::fabs(x);
    for (int s = 0; s < scale; s++)
        v /= 1000;
    if (percent > 0)
        v *= 100;   /* once, however many signs the code shows */
    std::string whole, frac;
    Digits(v, decimals, whole, frac);
    /* trailing zeros of # and ? places */
    std::vector<char> decPlaces;
    // One entry for each decimal placeholder. The count equals decimals, so decPlaces and frac can
    // share an index.
    for (size_t k = point; k < toks.size(); k++)
        if (toks[k].kind == Tok::Digit)
            decPlaces.push_back(toks[k].ch);
    std::string shownFrac = frac;
    for (size_t d = shownFrac.size(); d-- > 0;) {
        if (shownFrac[d] != '0' || decPlaces[d] == '0')
            break;
        shownFrac[d] = decPlaces[d] == '?' ? ' ' : '\0';
    }
    /* the sign: in the first section only, where digits show, and not
     * for a number that rounds to zero */
    bool negative = sign && x < 0 && (sec.hasDigits || sec.hasGeneral) &&
                    (!whole.empty() || frac.find_first_not_of('0') != std::string::npos || !sec.hasDigits);
    // -0.001 through "0.00" has an empty whole and the decimals 00, so it shows 0.00 without a
    // sign.
    if (negative)
        out += '-';
    /* no point where every decimal place is a # that shows nothing */
    const bool showPoint = std::any_of(shownFrac.begin(), shownFrac.end(), [](char c) { return c != '\0'; });
    bool intWritten = false;
    size_t fracIndex = 0;
    for (size_t k = 0; k < toks.size(); k++) {
        const Token &t = toks[k];
        // The first token of the integer block writes the whole of it, literals included, and the
        // other tokens of the block are passed over. Without any integer placeholder lastInt stays
        // at the end and the test is false.
        if (k >= firstDigit && k <= lastInt && lastInt != toks.size()) {
            if (!intWritten) {
                WriteInteger(toks, firstDigit, lastInt + 1, whole, group, sep, false, out);
                intWritten = true;
            }
            continue;
        }
        switch (t.kind) {
        case Tok::Literal: out += t.text; break;
        case Tok::Point:
            if (k == point) {
                if (showPoint)
                    out += sep.decimal;
            }
            else
                out += '.';
            break;
        case Tok::Digit:
            // fracIndex moves on for hidden places as well, so placeholder and digit stay in step.
            if (k > point && fracIndex < shownFrac.size()) {
                if (shownFrac[fracIndex] != '\0')
                    out += shownFrac[fracIndex];
                fracIndex++;
            }
            break;
        case Tok::Percent: out += '%'; break;
        // The absolute value is written, since the minus sign is already out.
        case Tok::General: out += GeneralText(std::fabs(x), sep); break;
        case Tok::Slash: out += '/'; break;
        default: break;
        }
    }
}

// Finds an exponent that gives the mantissa as many integer digits as the code has places, rounds
// the mantissa, and writes the tokens with both.
void FormatScientific(const Section &sec, double x, bool sign, uint16_t lcid, std::string &out)
{
    const Separators sep = SeparatorsOf(lcid);
    const auto &toks = sec.toks;
    size_t expAt = toks.size();
    for (size_t k = 0; k < toks.size(); k++)
        if (toks[k].kind == Tok::Exponent) {
            expAt = k;
            break;
        }
    int intPlaces = 0, decimals = 0, expDigits = 0;
    bool afterPoint = false, hash = false;
    for (size_t k = 0; k < toks.size(); k++) {
        const Token &t = toks[k];
        // Placeholders are sorted by where they stand: integer places before the point, decimals
        // after it, and exponent places after the E.
        if (t.kind == Tok::Point && k < expAt)
            afterPoint = true;
        else if (t.kind == Tok::Digit && k > expAt)
            expDigits++;
        else if (t.kind == Tok::Digit && afterPoint)
            decimals++;
        else if (t.kind == Tok::Digit) {
            intPlaces++;
            hash |= t.ch == '#';
        }
    }
    intPlaces = std::max(intPlaces, 1);
    double v = std::fabs(x);
    int e = 0;
    std::string whole, frac;
    if (v != 0) {
        e = static_cast<int>(std::floor(std::log10(Approx(v))));
        // "0.00E+00" has one integer place and uses the exponent as it is; "00.0E+0" has two and
        // takes one less. With a # among several places the exponent goes in steps of their
        // number: "##0.0E+0" shows 12345 as 12.3E+3, because floor(4 / 3) * 3 is 3.
        auto shift = [&](int exp) {
            /* engineering notation with # places: exponents in steps of the places */
            if (hash && intPlaces > 1)
                return static_cast<int>(std::floor(static_cast<double>(exp) / intPlaces)) * intPlaces;
            return exp - (intPlaces - 1);
        };
        int ex = shift(e);
        // Rounding can add a digit: 9.996 with 2 decimals becomes 10.00. The mantissa is then
        // taken again with the next exponent, 0.9996, which rounds to 1.00, and the result is
        // 1.00E+01 instead of 10.00E+00.
        for (int round = 0; round < 2; round++) {
            double m = v / std::pow(10.0, ex);
            Digits(m, decimals, whole, frac);
            int limit = hash && intPlaces > 1 ? intPlaces : intPlaces;
            if (static_cast<int>(whole.size()) > limit) {
                ex = shift(e + 1);
                continue;
            }
            break;
        }
        e = ex;
    } else {
        // Zero has no logarithm, so it skips the search and keeps the exponent 0.
        Digits(0, decimals, whole, frac);
    }
    if (sign && x < 0)
        out += '-';
    bool intWritten = false, seenExp = false;
    size_t fracIndex = 0;
    size_t firstDigit = toks.size(), lastInt = toks.size();
    afterPoint = false;
    for (size_t k = 0; k < expAt; k++) {
        if (toks[k].kind == Tok::Point)
            afterPoint = true;
        if (toks[k].kind == Tok::Digit && !afterPoint) {
            if (firstDigit == toks.size())
                firstDigit = k;
            lastInt = k;
        }
    }
    std::string expText = std::to_string(std::abs(e));
    // Pads the exponent to its placeholders: two of them show 5 as 05. A longer exponent is not
    // cut.
    while (static_cast<int>(expText.size()) < expDigits)
        expText.insert(expText.begin(), '0');
    bool expWritten = false;
    afterPoint = false;
    for (size_t k = 0; k < toks.size(); k++) {
        const Token &t = toks[k];
        if (k >= firstDigit && k <= lastInt && lastInt != toks.size()) {
            if (!intWritten) {
                // No grouping here, and the last argument forces a 0 into the units place where
                // whole is empty, even under a "#".
                WriteInteger(toks, firstDigit, lastInt + 1, whole, false, sep, true, out);
                intWritten = true;
            }
            continue;
        }
        switch (t.kind) {
        case Tok::Literal: out += t.text; break;
        case Tok::Point:
            afterPoint = true;
            /* no point where every decimal place is a # that shows nothing */
            if (decimals > 0 && (frac.find_first_not_of('0') != std::string::npos ||
                                 std::any_of(toks.begin() + static_cast<long>(k), toks.begin() + static_cast<long>(expAt),
                                             [](const Token &d) { return d.kind == Tok::Digit && d.ch == '0'; })))
                out += sep.decimal;
            else if (decimals == 0)
                out += sep.decimal;
            break;
        case Tok::Digit:
            // The first placeholder after the E writes the whole exponent; the others were counted
            // in its padding and write nothing.
            if (seenExp) {
                if (!expWritten)
                    out += expText;
                expWritten = true;
            } else if (fracIndex < frac.size()) {
                // A place other than "0" shows its digit only if a digit other than 0 stands there
                // or further right, which drops trailing zeros.
                if (t.ch == '0' || frac.find_first_not_of('0', fracIndex) != std::string::npos)
                    out += frac[fracIndex];
                fracIndex++;
            }
            break;
        case Tok::Exponent:
            seenExp = true;
            out += 'E';
            // The minus of a negative exponent shows under E+ and E- alike; the plus shows only
            // under E+.
            if (e < 0)
                out += '-';
            else if (t.ch == '+')
                out += '+';
            break;
        case Tok::Percent: out += '%'; break;
        default: break;
        }
    }
}

/* The fraction nearest to f (0 <= f < 1) with a denominator up to maxDen,
 * by continued fractions: a few steps where trying every denominator
 * would take millions. */
void BestFraction(double f, long long maxDen, long long &num, long long &den)
{
    // p0/q0 and p1/q1 are the last two convergents, started with the usual 0/1 and 1/0. In exact
    // arithmetic 0.625 runs through 0/1, 1/1, 1/2 and 2/3 to 5/8.
    long long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double x = f;
    for (int step = 0; step < 64; step++) {
        double a = std::floor(x);
        // Tested before the cast, as a value beyond the range of long long could not be converted.
        if (a > static_cast<double>(maxDen))
            break;
        long long ai = static_cast<long long>(a);
        long long p2 = ai * p1 + p0, q2 = ai * q1 + q0;
        if (q2 > maxDen)
            break;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        // x is a whole number, so the fraction is exact. Going on would divide by zero.
        if (x == a)
            break;
        x = 1 / (x - a);
        if (!std::isfinite(x))
            break;
    }
    /* the last convergent or the best semiconvergent before it */
    long long k = q1 > 0 ? (maxDen - q0) / q1 : 0;
    // k is the largest multiple for which q0 + k * q1 stays within maxDen. This in-between
    // fraction can lie nearer to f than the last full convergent.
    long long ps = p0 + k * p1, qs = q0 + k * q1;
    if (q1 == 0) {
        num = 0, den = 1;
        return;
    }
    double e1 = std::fabs(f - static_cast<double>(p1) / static_cast<double>(q1));
    // 2 stands for an error no candidate reaches, so ps/qs drops out when it has no denominator.
    // On a tie the convergent stays.
    double es = qs > 0 ? std::fabs(f - static_cast<double>(ps) / static_cast<double>(qs)) : 2;
    if (es < e1)
        num = ps, den = qs;
    else
        num = p1, den = q1;
}

// Splits the value into a whole part, if the code has places for one, and a fraction, finds
// numerator and denominator, and writes them over the tokens. 2.75 through "# ?/?" gives ip = 2
// and f = 0.75, the denominators 1 to 4 are tried, and the result is 2 3/4.
void FormatFraction(const Section &sec, double x, bool sign, uint16_t lcid, std::string &out)
{
    const Separators sep = SeparatorsOf(lcid);
    const auto &toks = sec.toks;
    size_t slash = 0;
    // Needs no end test: ParseSection gives the kind Fraction only to sections with a Slash.
    while (toks[slash].kind != Tok::Slash)
        slash++;
    /* the numerator's places run back from the bar; before them, past a
     * literal, the whole number's */
    size_t numFrom = slash;
    // Only placeholders that touch the bar belong to the numerator. In "# ?/?" the blank ends the
    // run and leaves the # to the whole number.
    while (numFrom > 0 && toks[numFrom - 1].kind == Tok::Digit)
        numFrom--;
    size_t intFirst = toks.size(), intLast = toks.size();
    for (size_t k = 0; k < numFrom; k++)
        if (toks[k].kind == Tok::Digit) {
            if (intFirst == toks.size())
                intFirst = k;
            intLast = k;
        }
    const bool hasInt = intFirst != toks.size();
    int denPlaces = 0;
    size_t denTo = slash + 1;
    while (denTo < toks.size() && toks[denTo].kind == Tok::Digit) {
        denPlaces++;
        denTo++;
    }
    const int numPlaces = static_cast<int>(slash - numFrom);
    double v = Approx(std::fabs(x));
    // Without places for a whole number all of the value goes into the fraction: "?/?" shows 2.75
    // as 11/4.
    double ip = hasInt ? std::floor(v) : 0;
    double f = v - ip;
    long long num = 0, den = 1;
    if (toks[slash].n > 0) {
        // With a fixed denominator only the numerator is rounded, and the fraction is not reduced:
        // "# ?/8" shows 0.5 as 4/8.
        den = toks[slash].n;
        num = std::llround(f * static_cast<double>(den));
    } else {
        long long maxDen = 1;
        // One denominator place allows up to 9, two up to 99. Seven are the most that count.
        for (int d = 0; d < std::min(denPlaces, 7); d++)
            maxDen *= 10;
        maxDen = std::max(1LL, maxDen - 1);
        // Up to 999 every denominator is tried in the loop below; for more places BestFraction
        // does the search, and maxDen = 0 then keeps the loop from running.
        if (maxDen > 999) {
            BestFraction(f, maxDen, num, den);
            maxDen = 0;   /* found */
        }
        double best = 2;
        for (long long d = 1; d <= maxDen; d++) {
            long long n = std::llround(f * static_cast<double>(d));
            double err = std::fabs(f - static_cast<double>(n) / static_cast<double>(d));
            // A larger denominator has to be better by more than rounding noise, so of two equally
            // near fractions the one with the smaller denominator stays.
            if (err < best - 1e-12) {
                best = err;
                num = n;
                den = d;
            }
            if (err == 0)
                break;
        }
    }
    // The fraction has rounded up to a whole: 2.99 through "# ?/8" gives 8/8, so the whole number
    // becomes 3 and the fraction's room stays empty.
    if (hasInt && num == den) {
        ip += 1;
        num = 0;
    }
    // Decided after the rounding, so a small negative value that shows as 0 has no minus sign.
    if (sign && x < 0 && (ip != 0 || num != 0))
        out += '-';
    std::string whole, none;
    if (ip > 0)
        Digits(ip, 0, whole, none);
    // The numerator is padded on its left and the denominator on its right, so the bars of a
    // column stand under each other.
    auto padded = [](long long n, int places, bool left) {
        std::string s = std::to_string(n);
        while (static_cast<int>(s.size()) < places)
            s = left ? " " + s : s + " ";
        return s;
    };
    for (size_t k = 0; k < toks.size(); k++) {
        const Token &t = toks[k];
        if (hasInt && k >= intFirst && k <= intLast) {
            // num == 0 forces a 0 into the units place, so zero through "# ?/?" shows a 0; with
            // 0.5 the # writes nothing and only the fraction shows.
            if (k == intFirst)
                WriteInteger(toks, intFirst, intLast + 1, whole, false, sep, num == 0, out);
            continue;
        }
        if (k >= numFrom && k < denTo) {
            if (num == 0 && hasInt) {
                // One blank for each token keeps the width the fraction would have had. A fixed
                // denominator is a single token with several digits, so it needs the further
                // blanks below.
                out += ' ';   /* a whole number: the fraction's room stays blank */
                if (k == slash && t.n > 0)
                    out += std::string(std::to_string(t.n).size(), ' ');
                continue;
            }
            if (k == numFrom)
                out += padded(num, numPlaces, true);
            else if (k == slash)
                out += t.n > 0 ? "/" + std::to_string(t.n) : "/" + padded(den, denPlaces, false);
            continue;
        }
        if (t.kind == Tok::Literal)
            out += t.text;
    }
}

/* ---- dates and times ---- */

struct Clock {
    // A double, since durations and dates far out are kept here before their range is tested.
    double day = 0;   /* whole days */
    int hour = 0, minute = 0, second = 0;
    double fraction = 0;   /* of the second, rounded to the decimals shown */
};

/* The time of a day as LibreOffice's clock takes it: rounded to what a
 * double holds for a value of that size (or to rounding decimals of the
 * second where that is 0 or more), then cut (not rounded) to whole
 * seconds, the fraction of a second rounded to the decimals shown but
 * never up into the next second. */
Clock ClockOf(double value, int decimals, int rounding)
{
    Clock c;
    c.day = std::floor(Approx(value));
    double t = value - c.day;
    // Where Approx has lifted a value just short of a whole day to that day, t is slightly
    // negative; the result is that day's midnight, with the clock's fields left at 0.
    if (t <= 0 || t >= 1)
        return c;
    int nDec = 9;
    double a = std::fabs(value);
    if (a >= 1.0) {
        // The more digits the days take, the fewer are left for the second: 45000 gives 5 digits,
        // so 5 decimals of the second are trusted; never fewer than 2 or more than 9.
        int digits = static_cast<int>(std::ceil(std::log10(a)));
        nDec = std::clamp(10 - digits, 2, 9);
    }
    if (rounding >= 0)
        nDec = rounding;
    double secs = RoundHalfAway(t * 86400.0, nDec);
    // The day is already fixed, so a time that rounds up to 24:00 is held just before it and shows
    // as 23:59:59.
    if (secs >= 86400.0)
        secs = 86400.0 - 1e-9;
    c.hour = static_cast<int>(secs / 3600);
    secs -= c.hour * 3600.0;
    c.minute = static_cast<int>(secs / 60);
    secs -= c.minute * 60.0;
    c.second = static_cast<int>(secs);
    secs -= c.second;
    if (decimals > 0) {
        double scale = std::pow(10.0, decimals);
        double f = std::round(secs * scale) / scale;
        // 0.996 with 2 decimals would round to 1.00 and contradict the second already cut; it is
        // cut to 0.99 instead.
        c.fraction = f >= 1.0 ? std::trunc(secs * scale) / scale : f;
    }
    return c;
}

/* A duration as elapsed-time formats show it: the seconds rounded to the
 * decimals shown. */
Clock ElapsedOf(double value, int decimals)
{
    Clock c;
    // Rounding comes before the split, so it carries through all the units: 59.6 seconds without
    // decimals become 60 and show as one minute, where ClockOf would stay at 59. value must not be
    // negative; FormatDateTime sees to that.
    double secs = RoundHalfAway(value * 86400.0, decimals);
    double whole = std::floor(secs);
    c.fraction = secs - whole;
    c.day = std::floor(whole / 86400);
    whole -= c.day * 86400;
    c.hour = static_cast<int>(whole / 3600);
    whole -= c.hour * 3600.0;
    c.minute = static_cast<int>(whole / 60);
    c.second = static_cast<int>(whole - c.minute * 60.0);
    return c;
}

// Pads n with zeros to width, whatever that is, and leaves longer numbers whole. n must not be
// negative, or the zeros would stand before its minus sign.
std::string TwoDigits(long long n, int width)
{
    std::string s = std::to_string(n);
    while (static_cast<int>(s.size()) < width)
        s.insert(s.begin(), '0');
    return s;
}

// Settles the sign, rounds a time beside a date, splits the value into day and clock, turns the
// day into a calendar date and then writes token by token. The two range tests come before the
// calendar is used, so that a huge value cannot leave its range.
void FormatDateTime(const Section &sec, double x, bool sign, long nullDate, uint16_t lcid, std::string &out)
{
    using namespace std::chrono;
    const Separators sep = SeparatorsOf(lcid);
    const Names &names = NamesOf(lcid);
    /* beyond any calendar and any count of hours: the standard format */
    if (!(std::fabs(x) < 1e11)) {
        out += FormatNumber(x);
        return;
    }
    /* a negative value shows its absolute value through a section of its
     * own (the section writes its sign itself), and an elapsed time in the
     * first section with a minus sign; a clock or date in the first section
     * counts back from the null date */
    double v = x;
    if (x < 0 && (sec.elapsed || !sign)) {
        if (sign)
            out += '-';
        v = -x;
    }
    bool hasDate = false;
    for (const Token &t : sec.toks)
        hasDate |= t.kind == Tok::Year || t.kind == Tok::Month || t.kind == Tok::Day || t.kind == Tok::Weekday ||
                   t.kind == Tok::Quarter || t.kind == Tok::Week || t.kind == Tok::Era;
    /* with a date, a time that rounds (to the decimals of seconds shown)
     * to a whole day is the next day's midnight; otherwise the clock cuts */
    int dateRounding = -1;
    if (hasDate && !sec.elapsed) {
        // floor keeps the time of a negative value positive: -0.25 is day -1 and 64800 seconds,
        // 18:00 on the day before the null date.
        double day = std::floor(v);
        double secs = (v - day) * 86400.0;
        if (RoundHalfAway(secs, sec.secondDecimals) >= 86400.0) {
            // The value 45000.999999 with whole seconds has 86399.91 of them, which rounds to
            // 86400; date and clock both move to day 45001, 00:00:00.
            v = day + 1;
        } else {
            /* a date's time is first rounded to the second's fifth decimal
             * (fewer where the count of seconds since the null date has
             * more than ten digits: 15 in all), then cut: 19:11:59.999996
             * shows 19:12 beside a date, 19:11 without one */
            double total = std::fabs(v) * 86400.0;
            int digits = total >= 1 ? static_cast<int>(std::floor(std::log10(total))) + 1 : 1;
            // Day 45000 counts about 3.9e9 seconds, ten digits, which leaves 5 decimals; day
            // 200000 needs eleven digits and leaves 4.
            dateRounding = std::clamp(15 - digits, 0, 5);
            if (RoundHalfAway(secs, dateRounding) >= 86400.0)
                v = day + 1;
        }
    }
    Clock c = sec.elapsed ? ElapsedOf(v, sec.secondDecimals) : ClockOf(v, sec.secondDecimals, dateRounding);
    // nullDate is the null date's distance in days from 30 December 1899, so serial counts from
    // that day whatever null date the document uses.
    long long serial = static_cast<long long>(c.day) + nullDate;
    /* beyond the years the calendar holds: the standard format */
    if (!sec.elapsed && (serial < -11000000 || serial > 11000000)) {
        out += FormatNumber(x);
        return;
    }
    const sys_days base = sys_days{year{1899} / December / 30};
    const sys_days day = base + days{serial};
    const year_month_day ymd{day};
    const int y = static_cast<int>(ymd.year());
    const int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
    const int d = static_cast<int>(static_cast<unsigned>(ymd.day()));
    const int wd = static_cast<int>(weekday{day}.c_encoding());   /* 0 Sunday */
    // [H] counts the hours of whole days too: 1.5 is day 1 and hour 12, so 36.
    const double totalHours = c.day * 24 + c.hour;
    for (const Token &t : sec.toks) {
        switch (t.kind) {
        case Tok::Literal: out += t.text; break;
        case Tok::Year:
            /* years before the first are counted back without a year 0;
             * the year of the era as LibreOffice shows it for a de-DE
             * date: EE and R whole, without leading zeros (1977, 1), E
             * its last two digits (77, 05) where it has more */
            if ((t.ch == 'E' && t.n >= 2) || t.ch == 'R')
                out += y > 0 ? std::to_string(y) : "-" + std::to_string(1 - y);
            else if (t.ch == 'E')
                out += y >= 100 ? TwoDigits(y % 100, 2) : y > 0 ? std::to_string(y) : "-" + std::to_string(1 - y);
            else if (t.n <= 2)
                out += TwoDigits(((y % 100) + 100) % 100, 2);
            else
                out += y > 0 ? TwoDigits(y, 4) : "-" + TwoDigits(1 - y, 4);
            break;
        case Tok::Month:
            if (t.n <= 2)
                out += TwoDigits(m, t.n);
            else if (t.n == 3)
                out += HostText(names.shortMonths[static_cast<size_t>(m - 1)]);
            else if (t.n == 4)
                out += HostText(names.months[static_cast<size_t>(m - 1)]);
            else
                out += names.months[static_cast<size_t>(m - 1)][0];   /* ASCII in every language here */
            break;
        case Tok::Day:
        case Tok::Weekday: {
            int n = t.kind == Tok::Day ? t.n : t.n + 1;   /* NN is DDD, NNN is DDDD */
            if (t.kind == Tok::Day && t.n <= 2) {
                out += TwoDigits(d, t.n);
            } else if (n <= 3) {
                out += HostText(names.shortDays[static_cast<size_t>(wd)]);
            } else {
                out += HostText(names.days[static_cast<size_t>(wd)]);
                if (t.kind == Tok::Weekday && t.n >= 4)
                    out += names.daySeparator;
            }
            break;
        }
        case Tok::Hour: {
            int h = c.hour;
            if (sec.hasAmPm) {
                // On a 12-hour clock 0 and 12 both show as 12, and 13 shows as 1.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += TwoDigits(h, std::min(t.n, 2));
            break;
        }
        case Tok::Minute: out += TwoDigits(c.minute, std::min(t.n, 2)); break;
        case Tok::Second: out += TwoDigits(c.second, std::min(t.n, 2)); break;
        case Tok::SecondFraction: {
            char buf[32];
            // The fraction is below 1, so the text starts with "0."; these two characters are
            // skipped and the locale's separator takes their place.
            std::snprintf(buf, sizeof buf, "%.*f", std::min(t.n, 9), c.fraction);
            out += sep.decimal;
            out += buf + 2;
            for (int k = 9; k < t.n; k++)
                out += '0';
            break;
        }
        case Tok::Elapsed: {
            // Each elapsed unit holds the larger ones in itself: 1.5 days are 36 for [H], 2160 for
            // [M] and 129600 for [S]. A plain MM beside [H] shows only the minutes left over.
            long long n = 0;
            if (t.ch == 'H')
                n = static_cast<long long>(totalHours);
            else if (t.ch == 'M')
                n = static_cast<long long>(totalHours) * 60 + c.minute;
            else
                n = (static_cast<long long>(totalHours) * 60 + c.minute) * 60 + c.second;
            out += TwoDigits(n, t.n);
            break;
        }
        case Tok::AmPm: {
            bool pm = c.hour >= 12;
            // A language with its own pair shows that, whatever case the code uses. A/P keeps its
            // Latin letters in every language.
            if (t.n == 2 && std::strcmp(names.am, "AM") != 0) {
                out += pm ? names.pm : names.am;
                break;
            }
            std::string s = t.n == 2 ? (pm ? "PM" : "AM") : (pm ? "P" : "A");
            if (t.ch == 'a')
                for (char &ch : s)
                    ch = static_cast<char>(ch + 32);
            out += s;
            break;
        }
        case Tok::Quarter: {
            // Months 1 to 3 give 1, months 4 to 6 give 2, and so on to 4.
            int q = (m - 1) / 3 + 1;
            if (t.n == 1)
                out += names.quarter + std::to_string(q);
            else
                out += names.quarters[static_cast<size_t>(q - 1)];
            break;
        }
        case Tok::Week: {
            int week;
            if (lcid == EN_US) {
                /* the week holding 1 January is the first; weeks start on Sunday */
                const sys_days jan1 = sys_days{ymd.year() / January / 1};
                int jan1wd = static_cast<int>(weekday{jan1}.c_encoding());
                // Adding the weekday of 1 January makes the count start on a Sunday. If 1 January
                // is a Wednesday (3), the 4th gives (3 + 3) / 7 + 1 = 1 and the 5th, a Sunday,
                // gives (4 + 3) / 7 + 1 = 2.
                week = static_cast<int>((day - jan1).count() + jan1wd) / 7 + 1;
            } else {
                /* ISO 8601: the week of the year's first Thursday is the first */
                const sys_days thursday = day - days{(wd + 6) % 7} + days{3};
                // (wd + 6) % 7 is the number of days since Monday. The week belongs to the year
                // its Thursday lies in: for Monday 30 December 2024 that is 2 January 2025, so the
                // day is in week 1.
                const year_month_day ty{thursday};
                week = static_cast<int>((thursday - sys_days{ty.year() / January / 1}).count()) / 7 + 1;
            }
            out += std::to_string(week);
            break;
        }
        case Tok::Era: out += names.era; break;
        default: break;
        }
    }
}

/* ---- the sections ---- */

void FormatSection(const Section &sec, double x, bool sign, long nullDate, uint16_t lcid, std::string &out)
{
    // Each writer appends to out. sign tells it to write a minus sign itself; without it the value
    // is shown as its absolute amount.
    switch (sec.kind) {
    case Kind::DateTime: FormatDateTime(sec, x, sign, nullDate, lcid, out); break;
    case Kind::Scientific: FormatScientific(sec, x, sign, lcid, out); break;
    case Kind::Fraction: FormatFraction(sec, x, sign, lcid, out); break;
    case Kind::Boolean:
        // Any value other than 0 counts as true.
        out += x != 0 ? NamesOf(lcid).yes : NamesOf(lcid).no;
        break;
    case Kind::Text:
        /* a number through a text section: its standard form */
        for (const Token &t : sec.toks) {
            if (t.kind == Tok::Literal)
                out += t.text;
            else if (t.kind == Tok::At)
                out += GeneralText(x, SeparatorsOf(lcid));
        }
        break;
    case Kind::Number: FormatNumberSection(sec, x, sign, lcid, out); break;
    }
}

bool IsGeneral(const char *code)
{
    // No code at all means the standard format, so callers need not test for null before
    // FormatValue, FormatText or DescribeFormat.
    if (code == nullptr || code[0] == '\0')
        return true;
    // Only the bare word counts. A code that holds General among other things is parsed and shows
    // it through its own token.
    return strcasecmp(code, "General") == 0 || strcasecmp(code, "Standard") == 0;
}

} // namespace

// Chooses the section whose condition the value meets and writes the value through it. The
// standard format and values that are not finite do not reach the parser; a negative
// standardDecimals means no limit on decimals.
std::string FormatValue(double value, const char *code, long nullDate, int standardDecimals)
{
    if (value == 0)
        value = 0;   /* a negative zero shows as 0, as in LibreOffice */
    if (IsGeneral(code) || !std::isfinite(value))
        return standardDecimals >= 0 && value != 0 && std::isfinite(value) ? LimitedGeneral(value, standardDecimals)
                                                                           : FormatNumber(value);
    const Format &f = FormatOf(code);
    const size_t numbers = f.sections.size() - (f.textSection > 0 ? 1 : 0);
    // A code with a single text section, such as "@", takes numbers too, in their standard form.
    if (numbers == 0 || (f.textSection == 0 && f.sections.size() == 1)) {
        std::string out;
        FormatSection(f.sections[0], value, true, nullDate, f.lcid, out);
        return out;
    }
    size_t ix;
    const Section &s0 = f.sections[0];
    // The sections are asked in order. With three, the last takes what the others refuse. If
    // neither one nor two sections accept the value, the first is used after all: "[>100]0" still
    // shows 5.
    if (Matches(s0.op, s0.limit, value))
        ix = 0;
    else if (numbers >= 2 && Matches(f.sections[1].op, f.sections[1].limit, value))
        ix = 1;
    else if (numbers >= 3)
        ix = 2;
    else
        ix = numbers >= 2 && f.sections[1].op == Op::None ? 1 : 0;
    /* only the first section shows a minus sign; the others show the
     * absolute value with what they write themselves */
    const Section &sec = f.sections[ix];
    // The section's own locale comes first, then that of the first section, which Format keeps.
    uint16_t lcid = sec.lcid >= 0 ? static_cast<uint16_t>(sec.lcid) : f.lcid;
    std::string out;
    FormatSection(sec, value, ix == 0, nullDate, lcid, out);
    return out;
}

// Writes text through the code's text section, putting it in at each "@". The text is taken in the
// host's character set and not converted.
std::string FormatText(const char *text, const char *code)
{
    if (text == nullptr)
        text = "";
    if (IsGeneral(code))
        return text;
    const Format &f = FormatOf(code);
    // A code without a text section leaves the text as it is. An empty fourth section is something
    // else: "0;-0;0;" has one without tokens, so it hides the text.
    if (f.textSection < 0)
        return text;
    std::string out;
    for (const Token &t : f.sections[static_cast<size_t>(f.textSection)].toks) {
        if (t.kind == Tok::Literal)
            out += t.text;
        else if (t.kind == Tok::At)
            out += text;
    }
    return out;
}

// Describes a code by its first section alone. The kinds that return inside the switch leave the
// decimals as FormatInfo sets them; the others go on to the count at the end.
FormatInfo DescribeFormat(const char *code)
{
    FormatInfo info;
    if (IsGeneral(code))
        return info;
    const Format &f = FormatOf(code);
    const Section &s = f.sections[0];
    switch (s.kind) {
    case Kind::DateTime: {
        bool date = false, time = false;
        for (const Token &t : s.toks) {
            date |= t.kind == Tok::Year || t.kind == Tok::Month || t.kind == Tok::Day || t.kind == Tok::Weekday ||
                    t.kind == Tok::Quarter || t.kind == Tok::Week;
            time |= t.kind == Tok::Hour || t.kind == Tok::Minute || t.kind == Tok::Second ||
                    t.kind == Tok::Elapsed || t.kind == Tok::AmPm;
        }
        info.kind = date && time ? FormatKind::DateTime : date ? FormatKind::Date : FormatKind::Time;
        return info;
    }
    case Kind::Boolean: info.kind = FormatKind::Boolean; return info;
    case Kind::Text: info.kind = FormatKind::Text; return info;
    case Kind::Fraction: info.kind = FormatKind::Fraction; return info;
    case Kind::Scientific: info.kind = FormatKind::Scientific; break;
    case Kind::Number: {
        bool percent = false;
        for (const Token &t : s.toks)
            percent |= t.kind == Tok::Percent;
        // The first that applies wins: a percent sign before a currency symbol, and that before
        // plain digits. A section of literals only counts as General.
        info.kind = percent ? FormatKind::Percent : s.hasCurrency ? FormatKind::Currency
                  : s.hasDigits ? FormatKind::Number : FormatKind::General;
        break;
    }
    }
    bool afterPoint = false;
    for (const Token &t : s.toks) {
        // Placeholders after the E belong to the exponent and are not decimals: "0.00E+00" has
        // two.
        if (t.kind == Tok::Exponent)
            break;
        if (t.kind == Tok::Point)
            afterPoint = true;
        else if (t.kind == Tok::Digit && afterPoint)
            info.decimals++;
    }
    return info;
}

/* ---- typed input ---- */

namespace {

// What ReadAmount found out about an amount. ReadTypedNumber chooses the display format from it.
struct Typed {
    double value = 0;
    int decimals = 0;
    bool decimalComma = false;   /* read with "," as the decimal separator */
    // ReadAmount sets this but does not clear it, so each text needs a fresh Typed.
    bool grouped = false;
};

bool AllDigits(const std::string &s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/* A number with an optional sign, groups of three digits split by one
 * separator and decimals after the other one.  A single separator is the
 * decimal one unless exactly three digits follow it and ambiguousGroup
 * says to take it for grouping ("1,234" is grouped, "95,00" is not). */
bool ReadAmount(std::string s, bool ambiguousGroup, Typed &t)
{
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    // After the sign there must be something left. The limit on the length also bounds the count
    // of decimals.
    if (s.empty() || s.size() > 64)
        return false;
    size_t commas = std::count(s.begin(), s.end(), ','), points = std::count(s.begin(), s.end(), '.');
    char decimal = 0, group = 0;
    if (commas > 0 && points > 0) {
        // With both separators present the later one is the decimal one: "1.234,56" reads as
        // 1234.56, and so does "1,234.56".
        decimal = s.find_last_of(".,") == s.rfind(',') ? ',' : '.';
        group = decimal == ',' ? '.' : ',';
    } else if (commas + points == 1) {
        char sep = commas != 0 ? ',' : '.';
        size_t after = s.size() - s.find(sep) - 1;
        if (after == 3 && ambiguousGroup)
            group = sep;
        else
            decimal = sep;
    } else if (commas + points > 1) {
        // Several separators of one kind can only be grouping, as in "1,234,567".
        group = commas != 0 ? ',' : '.';
    }
    std::string intPart = s, frac;
    if (decimal != 0) {
        size_t d = s.find(decimal);
        // A second decimal separator makes the text no number, as in "1.234,5,6".
        if (s.find(decimal, d + 1) != std::string::npos)
            return false;
        intPart = s.substr(0, d);
        frac = s.substr(d + 1);
        if (!frac.empty() && !AllDigits(frac))
            return false;
    }
    std::string digits;
    if (group != 0) {
        size_t start = 0, end;
        bool first = true;
        do {
            end = intPart.find(group, start);
            std::string part = intPart.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // The first group has one to three digits, the others exactly three, so "12,34,567" is
            // refused and not read as a number with odd grouping.
            if (!AllDigits(part) || (first ? part.size() > 3 : part.size() != 3))
                return false;
            digits += part;
            first = false;
            start = end + 1;
        } while (end != std::string::npos);
        t.grouped = true;
    } else {
        // The integer part may be missing if decimals follow: ",5" is 0.5.
        if (!AllDigits(intPart) && !(intPart.empty() && !frac.empty()))
            return false;
        digits = intPart;
    }
    if (digits.empty() && frac.empty())
        return false;
    std::string text = (digits.empty() ? "0" : digits) + (frac.empty() ? "" : "." + frac);
    t.value = std::strtod(text.c_str(), nullptr);
    if (negative)
        t.value = -t.value;
    t.decimals = static_cast<int>(frac.size());
    // Grouping with a point implies a decimal comma even where no decimals were typed: "1.234"
    // read as 1234 is shown again with the comma's conventions.
    t.decimalComma = decimal == ',' || (decimal == 0 && group == '.');
    return std::isfinite(t.value);
}

// Takes blanks and tabs off both ends. text must not be null.
std::string Trimmed(const char *text)
{
    std::string s = text;
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

/* A time of day or a duration: H:MM or H:MM:SS, optionally AM or PM. */
bool ReadTime(std::string s, double &days, std::string &format)
{
    bool am = false, pm = false;
    auto ends = [&](const char *suffix) {
        size_t n = std::strlen(suffix);
        // The text must be longer than the suffix, so "PM" alone is not a time.
        return s.size() > n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
    };
    if (ends("AM") || ends("PM")) {
        pm = ends("PM");
        am = !pm;
        s = Trimmed(s.substr(0, s.size() - 2).c_str());
    }
    size_t c1 = s.find(':');
    if (c1 == std::string::npos)
        return false;
    size_t c2 = s.find(':', c1 + 1);
    std::string h = s.substr(0, c1);
    std::string m = s.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
    std::string sec = c2 == std::string::npos ? "" : s.substr(c2 + 1);
    // Minutes and seconds need two digits, so "8:5" is refused while "8:05" passes. Six digits of
    // hours are the most, which keeps the sums below in range.
    if (!AllDigits(h) || h.size() > 6 || !AllDigits(m) || m.size() != 2 ||
        (c2 != std::string::npos && (!AllDigits(sec) || sec.size() != 2)))
        return false;
    long hours = std::atol(h.c_str()), minutes = std::atol(m.c_str()), seconds = sec.empty() ? 0 : std::atol(sec.c_str());
    if (minutes > 59 || seconds > 59)
        return false;
    if (am || pm) {
        if (hours < 1 || hours > 12)
            return false;
        // 12 AM becomes 0 and 12 PM becomes 12, as 12 % 12 is 0.
        hours = hours % 12 + (pm ? 12 : 0);
    }
    days = (static_cast<double>(hours) * 3600 + static_cast<double>(minutes) * 60 + static_cast<double>(seconds)) / 86400;
    // More than 23 hours are a duration: "36:00" gives 1.5 days with [HH]:MM. The plain HH:MM
    // would show it as 12:00.
    std::string hh = hours > 23 ? "[HH]" : "HH";
    format = hh + ":MM" + (sec.empty() ? "" : ":SS") + (am || pm ? " AM/PM" : "");
    return true;
}

/* A date: D.M.YYYY, YYYY-MM-DD or M/D/YYYY (D/M/YYYY where the first part
 * cannot be a month), two-digit years as 1930-2029. */
bool ReadDate(const std::string &s, long nullDate, double &days, std::string &format)
{
    using namespace std::chrono;
    char sep = 0;
    // A separator counts only if it occurs exactly twice, which leaves three parts to read.
    for (char c : {'.', '-', '/'})
        if (std::count(s.begin(), s.end(), c) == 2 && sep == 0)
            sep = c;
    if (sep == 0)
        return false;
    size_t a = s.find(sep), b = s.find(sep, a + 1);
    std::string p1 = s.substr(0, a), p2 = s.substr(a + 1, b - a - 1), p3 = s.substr(b + 1);
    if (sep == '.' && !p3.empty() && p3.back() == '.')
        p3.pop_back();
    if (!AllDigits(p1) || !AllDigits(p2) || !AllDigits(p3) || p1.size() > 4 || p2.size() > 2 || p3.size() > 4)
        return false;
    int n1 = std::atoi(p1.c_str()), n2 = std::atoi(p2.c_str()), n3 = std::atoi(p3.c_str());
    int y, m, d;
    std::string yf;
    if (sep == '-') {
        if (p1.size() != 4)
            return false;
        y = n1, m = n2, d = n3;
        format = "YYYY-MM-DD";
    } else {
        if (p3.size() != 2 && p3.size() != 4)
            return false;
        // Two digits below 30 lie in this century: 29 is 2029 and 30 is 1930.
        y = p3.size() == 2 ? (n3 < 30 ? 2000 + n3 : 1900 + n3) : n3;
        yf = p3.size() == 2 ? "YY" : "YYYY";
        if (sep == '.') {
            d = n1, m = n2;
            format = "DD.MM." + yf;
        } else if (n1 > 12 && n2 <= 12) {
            d = n1, m = n2;
            format = "DD/MM/" + yf;
        } else {
            m = n1, d = n2;
            format = "MM/DD/" + yf;
        }
    }
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    // Turns down days the month does not have, such as 31 April.
    if (!ymd.ok())
        return false;
    // The reverse of what FormatDateTime does with nullDate, so a date that was typed shows as the
    // same date.
    days = static_cast<double>((sys_days{ymd} - sys_days{year{1899} / December / 30}).count() - nullDate);
    return true;
}

} // namespace

// Tries the forms one after another: percentage, currency, date with or without a time, time,
// grouped number. The first that fits sets value and format. Read the two only after true: a
// failed attempt may already have written to format. A plain number such as "12.5" gives false.
bool ReadTypedNumber(const char *input, long nullDate, double &value, std::string &format)
{
    if (input == nullptr)
        return false;
    /* most texts start with a letter: they are no number of any kind */
    const char *p = input;
    while (*p == ' ' || *p == '\t')
        p++;
    // A cheap test that turns away ordinary words before any string is copied. Bytes from 0x80 up
    // must pass, because a currency symbol in the host's character set may start with one.
    const unsigned char first = static_cast<unsigned char>(*p);
    if (!((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.' || first == ',' ||
          first == '$' || first >= 0x80) ||
        std::strpbrk(p, "0123456789") == nullptr)
        return false;
    std::string s = Trimmed(input);
    if (s.empty() || s.size() > 100)
        return false;
    Typed t;
    /* percentages */
    if (s.back() == '%') {
        std::string num = Trimmed(s.substr(0, s.size() - 1).c_str());
        // false makes a lone separator the decimal one: "1,234%" is 1.234 percent, so the value is
        // 0.01234.
        if (!ReadAmount(num, false, t))
            return false;
        value = t.value / 100;
        format = t.decimals == 0 ? "0%" : "0.00%";
        return true;
    }
    /* currencies: the symbol before or after the amount */
    struct Currency {
        const char *symbol;   /* UTF-8 */
        const char *before;   /* the format with the symbol before the amount */
        const char *after;    /* and after it */
    };
    // Each format has a section for negative amounts that writes its own "-", since only the first
    // section gets a sign from the formatter.
    static constexpr Currency currencies[] = {
        {"\xE2\x82\xAC", "[$\xE2\x82\xAC-1809]#,##0.00;[RED]-[$\xE2\x82\xAC-1809]#,##0.00",
         "#,##0.00 [$\xE2\x82\xAC-407];[RED]-#,##0.00 [$\xE2\x82\xAC-407]"},
        {"$", "[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00", "#,##0.00 [$$-409];[RED]-#,##0.00 [$$-409]"},
        {"\xC2\xA3", "[$\xC2\xA3-809]#,##0.00;[RED]-[$\xC2\xA3-809]#,##0.00",
         "#,##0.00 [$\xC2\xA3-809];[RED]-#,##0.00 [$\xC2\xA3-809]"},
        {"\xC2\xA5", "[$\xC2\xA5-411]#,##0;[RED]-[$\xC2\xA5-411]#,##0",
         "#,##0 [$\xC2\xA5-411];[RED]-#,##0 [$\xC2\xA5-411]"},
    };
    for (const Currency &c : currencies) {
        // The typed text is in the host's character set, so the symbol is compared in that set
        // too. Utf8ToHost puts "?" for a character the set cannot hold, and that would match any
        // text with a question mark at its start or end.
        const std::string &sym = HostText(c.symbol);
        if (sym.empty() || sym.find('?') != std::string::npos)
            continue;   /* the host's set lacks it */
        std::string rest;
        bool before = false;
        std::string body = s;
        bool negative = false;
        // A minus sign may stand before the symbol, as in "-$5". It is taken off here, so the
        // symbol can be compared at the start of what remains.
        if (!body.empty() && body[0] == '-') {
            negative = true;
            body.erase(0, 1);
        }
        if (body.compare(0, sym.size(), sym) == 0) {
            rest = Trimmed(body.substr(sym.size()).c_str());
            before = true;
        } else if (body.size() > sym.size() && body.compare(body.size() - sym.size(), sym.size(), sym) == 0) {
            rest = Trimmed(body.substr(0, body.size() - sym.size()).c_str());
        } else {
            continue;
        }
        // A second sign after the symbol is refused, as in "$-5". The function ends here and tries
        // no other reading, since a text with a currency symbol is neither a date nor a time. With
        // true, "$1,234" is 1234.
        if (rest.empty() || rest[0] == '-' || rest[0] == '+' || !ReadAmount(rest, true, t))
            return false;
        value = negative ? -t.value : t.value;
        // An amount typed with a decimal comma gets the format with the symbol behind it, even if
        // the symbol was typed in front.
        format = Utf8ToHost(before && !t.decimalComma ? c.before : c.after);
        return true;
    }
    /* dates, optionally with a time */
    std::string datePart = s, timePart;
    size_t blank = s.find(' ');
    // The blank must come before the first colon. "24.12.2024 18:30" is split there, while "6:30
    // PM" stays whole and goes to ReadTime.
    if (blank != std::string::npos && s.find(':') != std::string::npos && s.find(':') > blank) {
        datePart = s.substr(0, blank);
        timePart = Trimmed(s.substr(blank + 1).c_str());
    }
    double days = 0;
    if (ReadDate(datePart, nullDate, days, format)) {
        if (!timePart.empty()) {
            double time = 0;
            std::string tf;
            // Beside a date the time must be one of the day; a [HH] format means more than 23
            // hours.
            if (!ReadTime(timePart, time, tf) || tf.rfind("[HH]", 0) == 0)
                return false;
            days += time;
            format += " " + tf;
        }
        value = days;
        return true;
    }
    if (ReadTime(s, days, format)) {
        value = days;
        return true;
    }
    /* grouped numbers */
    if (s.find_first_of(".,") != std::string::npos && ReadAmount(s, true, t) && t.grouped) {
        value = t.value;
        // The locale 0x407 makes the formatter write a decimal comma and group with points, as the
        // number was typed. Any decimals at all give two places.
        format = std::string(t.decimalComma ? "[$-407]" : "") + (t.decimals == 0 ? "#,##0" : "#,##0.00");
        return true;
    }
    return false;
}

} // namespace host
