/* number_text.cpp -- the host's standard display of a number (FormatNumber)
 * and the rounding of a number to 15 significant digits (formula::Approx).
 * A load shows every number cell of the standard format through here, so
 * both work from the digits of <charconv> (the shortest digits that read
 * back as the same double, else the 15 rounded ones) and write the text
 * themselves, without printf's exact big-number arithmetic or a read back
 * through strtod. */
#include "formula_eval.h"
#include "formula_values.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

constexpr int MAX_DIGITS = 15;

/* A positive finite number to at most 15 significant digits: the digits
 * without trailing zeros, first one not zero, and the decimal exponent of
 * the first digit (1.5e-07: "15", 2, -7). */
struct Digits {
    char digit[24];
    int count;
    int exponent;
};

/* Reads the digits and the exponent of to_chars' scientific form
 * ("1.5e-07"), dropping trailing zeros. */
void ReadScientific(const char *first, const char *last, Digits &d)
{
    d.count = 0;
    const char *p = first;
    for (; p < last && *p != 'e'; p++)
        if (*p != '.')
            d.digit[d.count++] = *p;
    while (d.count > 1 && d.digit[d.count - 1] == '0')
        d.count--;
    int exponent = 0;
    const char *q = p + 1;
    const bool negative = q < last && *q == '-';
    if (q < last && (*q == '-' || *q == '+'))
        q++;
    for (; q < last; q++)
        exponent = exponent * 10 + (*q - '0');
    d.exponent = negative ? -exponent : exponent;
}

/* a (positive, finite) rounded to 15 significant digits, to nearest with
 * ties to even as printf's "%.14e" rounds.  Where the shortest digits that
 * read back as a are 15 or fewer they are that rounding: a lies within
 * half a unit of its last bit (2^-53 of a) from them, much less than half
 * a unit of the 15th digit (5e-16 of a), so no other 15-digit number is
 * as near.  A subnormal number has fewer bits, and its shortest digits
 * can be farther from it: it takes the rounding itself. */
void SignificantDigits(double a, Digits &d)
{
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    ReadScientific(buf, r.ptr, d);
    if (d.count <= MAX_DIGITS && a >= DBL_MIN)
        return;
    r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, MAX_DIGITS - 1);
    ReadScientific(buf, r.ptr, d);
}

/* Appends the exponent form of d: d.ddd with its digits, "E", the sign of
 * the exponent and at least minDigits digits of it. */
char *PutExponentForm(char *out, const Digits &d, int minDigits)
{
    *out++ = d.digit[0];
    if (d.count > 1) {
        *out++ = '.';
        std::memcpy(out, d.digit + 1, static_cast<size_t>(d.count - 1));
        out += d.count - 1;
    }
    *out++ = 'E';
    *out++ = d.exponent < 0 ? '-' : '+';
    const int e = std::abs(d.exponent);
    const int width = e >= 100 ? 3 : (e >= 10 ? 2 : 1);
    for (int i = width; i < minDigits; i++)
        *out++ = '0';
    return std::to_chars(out, out + 3, e).ptr;
}

/* Appends d in fixed notation: all digits, no trailing zeros after the
 * point, zeros up to the point where the digits end before it. */
char *PutFixedForm(char *out, const Digits &d)
{
    if (d.exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > d.exponent; i--)
            *out++ = '0';
        std::memcpy(out, d.digit, static_cast<size_t>(d.count));
        return out + d.count;
    }
    const int whole = d.exponent + 1;
    if (d.count <= whole) {
        std::memcpy(out, d.digit, static_cast<size_t>(d.count));
        out += d.count;
        for (int i = d.count; i < whole; i++)
            *out++ = '0';
        return out;
    }
    std::memcpy(out, d.digit, static_cast<size_t>(whole));
    out += whole;
    *out++ = '.';
    std::memcpy(out, d.digit + whole, static_cast<size_t>(d.count - whole));
    return out + (d.count - whole);
}

/* Appends n / 10^decimals (decimals 1 to 9) in fixed notation without
 * trailing zeros: "0.05" for 5 and 2 decimals. */
char *PutDecimals(char *out, uint64_t n, int decimals)
{
    char digits[24];
    int count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
    int whole = count - decimals;
    if (whole <= 0) {
        *out++ = '0';
    } else {
        std::memcpy(out, digits, static_cast<size_t>(whole));
        out += whole;
    }
    while (count > 0 && digits[count - 1] == '0' && count > whole) {
        count--;
        decimals--;
    }
    if (decimals <= 0)
        return out;
    *out++ = '.';
    for (int i = whole; i < 0; i++)
        *out++ = '0';
    const int from = whole > 0 ? whole : 0;
    std::memcpy(out, digits + from, static_cast<size_t>(count - from));
    return out + (count - from);
}

} // namespace

size_t FormatNumberTo(double x, std::span<char, NUMBER_TEXT_ROOM> text)
{
    char *out = text.data();
    if (x == 0 || !std::isfinite(x)) {
        out[0] = '0';
        out[1] = '\0';
        return 1;
    }
    const double a = std::fabs(x);
    if (x < 0)
        *out++ = '-';
    /* whole numbers that a double holds exactly, all their digits: every
     * one below 1E15 has at most 15 */
    if (a < 9007199254740992.0 && a == std::trunc(a)) {
        out = std::to_chars(out, text.data() + NUMBER_TEXT_ROOM, static_cast<int64_t>(a)).ptr;
        *out = '\0';
        return static_cast<size_t>(out - text.data());
    }
    /* a few decimals, as most numbers of a file have: a times 10^k a
     * whole number n below 1E15 puts a within 2^-53 of n / 10^k, which is
     * then its rounding to 15 digits (see SignificantDigits) */
    if (a < 1e14 && a >= 1e-9) {
        static constexpr double POW10[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
        for (int k = 1; k <= 9; k++) {
            const double n = a * POW10[k - 1];
            if (n >= 1e15)
                break;
            if (n == std::trunc(n)) {
                out = PutDecimals(out, static_cast<uint64_t>(n), k);
                *out = '\0';
                return static_cast<size_t>(out - text.data());
            }
        }
    }
    /* beyond what a double holds in whole numbers: exponent form with
     * three exponent digits, as LibreOffice shows 1E+016 */
    if (a >= 9007199254740992.0) {
        Digits d;
        SignificantDigits(a, d);
        out = PutExponentForm(out, d, 3);
        *out = '\0';
        return static_cast<size_t>(out - text.data());
    }
    /* from 1E15 the fraction of a double is a few eighths at most: the
     * whole number nearest it, ties to even */
    if (a >= 1e15) {
        out = std::to_chars(out, text.data() + NUMBER_TEXT_ROOM, a, std::chars_format::fixed, 0).ptr;
        *out = '\0';
        return static_cast<size_t>(out - text.data());
    }
    /* 15 significant digits; small numbers in exponent form once they
     * need more than nine decimals (below 1E-4), with two exponent digits
     * (1E-10, 1.23456789E-09) */
    Digits d;
    SignificantDigits(a, d);
    const int places = d.count - d.exponent - 1;   /* decimals of the fixed form */
    if (d.exponent < -4 && places > 9)
        out = PutExponentForm(out, d, 2);
    else
        out = PutFixedForm(out, d);
    *out = '\0';
    return static_cast<size_t>(out - text.data());
}

std::string FormatNumber(double x)
{
    char text[NUMBER_TEXT_ROOM];
    const size_t n = FormatNumberTo(x, text);
    return std::string(text, n);
}

namespace formula {

double Approx(double x)
{
    if (x == 0 || !std::isfinite(x))
        return x;
    const double a = std::fabs(x);
    /* whole numbers below 1E15 and numbers of 15 digits or fewer are
     * their own rounding */
    if (a < 1e15 && a == std::trunc(a))
        return x;
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    int digits = 0;
    for (const char *p = buf; p < r.ptr && *p != 'e'; p++)
        digits += *p >= '0' && *p <= '9';
    if (digits <= MAX_DIGITS && a >= DBL_MIN)
        return x;   /* see SignificantDigits */
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, MAX_DIGITS - 1);
    double v = x;
    auto [ptr, ec] = std::from_chars(buf, r.ptr, v);
    if (ec != std::errc() || ptr != r.ptr) {
        *r.ptr = '\0';
        v = std::strtod(buf, nullptr);   /* the smallest numbers, which from_chars may refuse */
    }
    return v;
}

} // namespace formula

} // namespace host
