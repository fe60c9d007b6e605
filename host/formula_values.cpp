/* formula_values.cpp -- errors, values, numbers and texts of the reference
 * host's formula engine (see formula_values.h). */
#include "formula_values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace host::formula {

std::string ErrorText(Err e)
{
    switch (e) {
    case Err::IllegalFPOperation: return "#NUM!";
    case Err::NoValue: return "#VALUE!";
    case Err::NoRef: return "#REF!";
    case Err::NoName: return "#NAME?";
    case Err::DivisionByZero: return "#DIV/0!";
    case Err::NotAvailable: return "#N/A";
    default: return "Err:" + std::to_string(static_cast<int>(e));
    }
}

/* A number that is not finite is the overflow error. */
Value Checked(double d)
{
    return std::isfinite(d) ? Value::Num(d) : Value::Fail(Err::IllegalFPOperation);
}

/* ---- numbers ---- */

/* Approx is in number_text.cpp, beside the display of numbers. */

double ApproxFloor(double x) { return std::floor(Approx(x)); }

bool ApproxEqual(double a, double b)
{
    if (a == b)
        return true;
    double d = std::fabs(a - b);
    return d < std::fabs(a) * (1.0 / (16777216.0 * 16777216.0));
}

/* Sums whose terms cancel to within the precision of a double are 0. */
double ApproxAdd(double a, double b)
{
    if (((a < 0 && b > 0) || (a > 0 && b < 0)) && ApproxEqual(a, -b))
        return 0;
    return a + b;
}

/* x rounded to d decimals (d may be negative): half away from zero, towards
 * zero (down) or away from it (up), as ROUND, ROUNDDOWN and ROUNDUP do. */
double RoundTo(double x, long d, Rounding how)
{
    if (x == 0 || !std::isfinite(x))
        return x;
    d = std::clamp(d, -320L, 320L);
    double scale = std::pow(10.0, static_cast<double>(std::labs(d)));
    double y = d >= 0 ? x * scale : x / scale;
    if (!std::isfinite(y) || std::fabs(y) >= 1e17)
        return x;   /* no digits beyond what a double holds */
    y = Approx(y);
    double r = 0;
    switch (how) {
    case Rounding::HalfAway: r = y < 0 ? -std::floor(-y + 0.5) : std::floor(y + 0.5); break;
    case Rounding::Down: r = std::trunc(y); break;
    case Rounding::Up: r = y < 0 ? -std::ceil(-y) : std::ceil(y); break;
    }
    return d >= 0 ? r / scale : r * scale;
}

double RoundHalfAway(double x, long d)
{
    return RoundTo(x, d, Rounding::HalfAway);
}

/* A number as text inside formulas (the & operator, text functions):
 * LibreOffice's automatic form with up to 15 significant digits. */
std::string NumberToText(double x)
{
    if (x == 0)
        return "0";
    double a = std::fabs(x);
    if (a < 1e16 && std::floor(a) == a) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", x);
        return buf;
    }
    int e = static_cast<int>(std::floor(std::log10(a)));
    char buf[64];
    if (e >= 16 || e <= -20) {
        std::snprintf(buf, sizeof buf, "%.14e", x);   /* d.dddde+NN */
        std::string s = buf;
        size_t ep = s.find('e');
        std::string mant = s.substr(0, ep), exp = s.substr(ep + 1);
        if (mant.find('.') != std::string::npos) {
            mant.erase(mant.find_last_not_of('0') + 1);
            if (mant.back() == '.')
                mant.pop_back();
        }
        char sign = exp[0];
        std::string digits = exp.substr(1);
        while (digits.size() < 3)
            digits.insert(digits.begin(), '0');
        return mant + "E" + sign + digits;
    }
    int decimals = std::min(20, std::max(0, 14 - e));
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.')
            s.pop_back();
    }
    return s;
}

/* Text to number as LibreOffice converts unambiguous text: blanks around,
 * a sign, digits with optional "," between groups of three, a "." with
 * decimals, an exponent and a trailing "%".  False for anything else,
 * the empty text included. */
bool TextToNumber(const std::string &text, double &out)
{
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos)
        return false;
    size_t e = text.find_last_not_of(" \t");
    std::string s = text.substr(b, e - b + 1);
    bool percent = false;
    if (!s.empty() && s.back() == '%') {
        percent = true;
        s.pop_back();
    }
    std::string clean;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        clean += s[i++];
    size_t intStart = i, group = 0;
    bool grouped = false, digits = false;
    while (i < s.size()) {
        if (std::isdigit(static_cast<unsigned char>(s[i]))) {
            clean += s[i++];
            group++;
            digits = true;
        } else if (s[i] == ',' && digits && (grouped ? group == 3 : group <= 3) && i > intStart) {
            grouped = true;
            group = 0;
            i++;
        } else {
            break;
        }
    }
    if (grouped && group != 3)
        return false;
    if (i < s.size() && s[i] == '.') {
        clean += s[i++];
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            clean += s[i++];
            digits = true;
        }
    }
    if (!digits)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        clean += s[i++];
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            clean += s[i++];
        bool expDigits = false;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            clean += s[i++];
            expDigits = true;
        }
        if (!expDigits)
            return false;
    }
    if (i != s.size())
        return false;
    double v = std::strtod(clean.c_str(), nullptr);
    if (!std::isfinite(v))
        return false;
    out = percent ? v / 100 : v;
    return true;
}

/* ---- text in ISO-8859-1 ---- */

unsigned char Upper(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<unsigned char>(c - 32);
    return c;
}

unsigned char Lower(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<unsigned char>(c + 32);
    return c;
}

/* The base letter of a character for ordering (accents and case ignored). */
unsigned char BaseLetter(unsigned char c)
{
    static const char latin1[] =   /* 0xC0 .. 0xFF */
        "aaaaaaaceeeeiiiidnooooo*ouuuuyts"
        "aaaaaaaceeeeiiiidnooooo/ouuuuyty";
    c = Lower(c);
    if (c >= 0xC0)
        return static_cast<unsigned char>(latin1[c - 0xC0]);
    return c;
}

/* Text order of LibreOffice's collator: by letters first, then accents,
 * then lower case before upper case; equality is exact. */
int CompareText(const std::string &a, const std::string &b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        unsigned char x = BaseLetter(static_cast<unsigned char>(a[i]));
        unsigned char y = BaseLetter(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < n; i++) {
        unsigned char x = Lower(static_cast<unsigned char>(a[i]));
        unsigned char y = Lower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    for (size_t i = 0; i < n; i++) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return Lower(x) == x ? -1 : 1;   /* the lower-case one first */
    }
    return 0;
}

/* LibreOffice's comparison: empty is 0 against a number and "" against a
 * text, numbers come before texts, numbers equal within rounding noise,
 * texts ordered by the collator.  Sets *order to -1, 0 or 1. */
int CompareValues(const Value &a, const Value &b)
{
    using K = Value::Kind;
    auto isNum = [](const Value &v) { return v.kind == K::Number || v.kind == K::Boolean; };
    if (a.kind == K::Empty && b.kind == K::Empty)
        return 0;
    if (a.kind == K::Empty)
        return b.kind == K::Text ? (b.text.empty() ? 0 : -1) : (0 < b.number ? -1 : (ApproxEqual(0, b.number) ? 0 : 1));
    if (b.kind == K::Empty)
        return -CompareValues(b, a);
    if (isNum(a) && isNum(b)) {
        if (ApproxEqual(a.number, b.number))
            return 0;
        return a.number < b.number ? -1 : 1;
    }
    if (isNum(a))
        return -1;
    if (isNum(b))
        return 1;
    return CompareText(a.text, b.text);
}

} // namespace host::formula
