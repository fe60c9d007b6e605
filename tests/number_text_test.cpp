/* number_text_test.cpp -- the host's standard display of a number
 * (FormatNumber, FormatNumberTo) and its rounding to 15 significant digits
 * (formula::Approx) against the plain printf and strtod forms of the same
 * rules, kept here as the reference: a table of the hard cases (whole
 * numbers, tenths, powers of ten, the 15th and 16th digit, the limits of
 * the fixed and the exponent forms, subnormals, ties) and a few hundred
 * thousand random doubles of a fixed seed. */
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/formula_eval.h"
#include "host/formula_values.h"

namespace {

/* ---- the reference: 15 digits through printf, read back with strtod ---- */

std::string ReferenceExponentForm(double x, size_t digits)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.14e", x);
    std::string s = buf;
    size_t ep = s.find('e');
    std::string mant = s.substr(0, ep);
    int exp = std::atoi(s.c_str() + ep + 1);
    if (mant.find('.') != std::string::npos) {
        mant.erase(mant.find_last_not_of('0') + 1);
        if (mant.back() == '.')
            mant.pop_back();
    }
    std::string e = std::to_string(std::abs(exp));
    while (e.size() < digits)
        e.insert(e.begin(), '0');
    return mant + "E" + (exp < 0 ? "-" : "+") + e;
}

std::string ReferenceFormatNumber(double x)
{
    if (x == 0 || !std::isfinite(x))
        return "0";
    double a = std::fabs(x);
    if (a >= 9007199254740992.0)
        return ReferenceExponentForm(x, 3);
    char buf[48];
    if (a >= 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", x);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.14e", x);
    int e = std::atoi(std::strchr(buf, 'e') + 1);
    int decimals = std::max(0, 14 - e);
    std::vector<char> fixed(static_cast<size_t>(decimals) + 32);
    std::snprintf(fixed.data(), fixed.size(), "%.*f", decimals, std::strtod(buf, nullptr));
    std::string s = fixed.data();
    if (s.find('.') != std::string::npos) {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.')
            s.pop_back();
    }
    if (s == "-0" || s == "0")
        return "0";
    if (e < -4) {
        size_t dot = s.find('.');
        size_t places = dot == std::string::npos ? 0 : s.size() - dot - 1;
        if (places > 9)
            return ReferenceExponentForm(x, 2);
    }
    return s;
}

double ReferenceApprox(double x)
{
    if (x == 0 || !std::isfinite(x))
        return x;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", x);
    return std::strtod(buf, nullptr);
}

/* Compares the display and the rounding of x with the reference; a
 * failure names the value with all its digits. */
::testing::AssertionResult SameAsReference(double x)
{
    const std::string want = ReferenceFormatNumber(x);
    const std::string got = host::FormatNumber(x);
    char text[host::NUMBER_TEXT_ROOM];
    const size_t n = host::FormatNumberTo(x, text);
    const double approx = host::formula::Approx(x), wantApprox = ReferenceApprox(x);
    const bool sameApprox = std::memcmp(&approx, &wantApprox, sizeof approx) == 0 ||
                            (std::isnan(approx) && std::isnan(wantApprox));
    if (got == want && n == std::strlen(text) && want == text && sameApprox)
        return ::testing::AssertionSuccess();
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.17g (%a)", x, x);
    return ::testing::AssertionFailure()
           << shown << ": shown " << got << " / " << text << " (length " << n << "), expected " << want
           << "; rounded " << approx << ", expected " << wantApprox;
}

TEST(NumberText, HardCasesShowAsTheReference)
{
    const double cases[] = {
        /* whole numbers, signs, the limits of the exact whole numbers */
        1, -1, 7, 10, 100, 999, 123456, 1e6, -2147483648.0, 4294967296.0, 999999999999999.0,
        -999999999999999.0, 1e15, 1e15 + 1, 1e15 - 1, 9007199254740991.0, -9007199254740991.0,
        9007199254740992.0, 9007199254740994.0, 9007199254740996.0, 1e16, 1e17, 123456789012345678.0,
        1e20, 1e21, 1e22, 1e23, -1e20 / 7, 1e100, 1e300, DBL_MAX, -DBL_MAX,
        /* between 1E15 and 2^53 a double has eighths to halves: ties to even */
        1e15 + 0.5, 1e15 + 1.5, 1e15 + 2.5, 1e15 + 0.25, 1e15 + 0.75, 1e15 + 0.125, 1e15 + 0.875,
        -(1e15 + 0.5), -(1e15 + 1.5), 4503599627370495.5, 4503599627370496.5, 1e15 - 0.5, 1e15 - 0.25,
        999999999999999.9, 999999999999999.4, 999999999999999.5, 999999999999999.6,
        /* tenths, hundredths and their binary noise */
        0.1, 0.2, 0.3, 0.1 + 0.2, 0.7, 1.1, 2.675, 2.675 * 100, 1.005, 1.015, 0.125, 0.375, 2.5, 0.5,
        -0.1, -2.675, 1.38, 2.65, 999.72, 3.96, 1234567890123.45, 99999999999999.9, 9.99999999999,
        1.0 / 3, 2.0 / 3, -1.0 / 3, 22.0 / 7, M_PI, M_E, 1e10 / 3, 1e14 / 3, 1e14 + 0.5, 1e14 + 1.5,
        100000000000000.5, 100000000000001.5, 12345678901234.5, 1234567890123.455,
        /* 15th and 16th digits */
        0.123456789012345, 0.1234567890123456, 0.12345678901234567, 1.23456789012345, 1.234567890123456,
        1.2345678901234567, 9.99999999999999, 9.999999999999999, 9.9999999999999995, 0.999999999999999,
        0.9999999999999999, 0.99999999999999994, 99999.9999999999, 99999.99999999999, 1.000000000000001,
        1.0000000000000002, 0.30000000000000004, 4.35, 4.35 * 100, 1.15 * 100,
        /* the fixed form and the exponent form of small numbers */
        0.001, 0.0001, 0.00012345, 0.000123456789012345, 1e-5, 1.5e-7, 1e-9, 1.2345e-5, 1.23456e-5,
        1.23456789e-6, 1.234567891e-6, 9.99999999e-5, 9.999999999e-5, 9.9999999999999e-5,
        9.99999999999999e-5, 9.999999999999999e-5, 0.0000999999999999999999, 1e-10, 1.5e-11,
        1.23456789e-9, 1e-4 / 3, -1e-12, 1e-20, 1e-100, 1e-307, 1e-308, 2.2250738585072014e-308,
        /* subnormals */
        DBL_MIN, DBL_MIN / 2, DBL_MIN / 3, 2.2250738585072009e-308, 1e-310, 1e-320, 1e-323, 5e-324,
        -5e-324, std::numeric_limits<double>::denorm_min() * 3, std::numeric_limits<double>::denorm_min() * 7,
        /* what shows as 0 */
        0.0, -0.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
    };
    for (double x : cases)
        EXPECT_TRUE(SameAsReference(x));
}

TEST(NumberText, TheTextsLibreOfficeShows)
{
    /* texts LibreOffice 7.4 shows for these values in the standard format */
    const struct {
        double value;
        const char *shown;
    } cases[] = {
        {0.1 + 0.2, "0.3"},         {2.675 * 100, "267.5"},      {1e15 + 1, "1000000000000001"},
        {9007199254740994.0, "9.00719925474099E+015"},           {1e16, "1E+016"},
        {-1e20 / 7, "-1.42857142857143E+019"},                   {1e-5, "0.00001"},
        {1.23456789e-9, "1.23456789E-09"},                       {1e-4 / 3, "3.33333333333333E-05"},
        {1e-307, "1E-307"},         {-0.0, "0"},                 {1.0 / 3, "0.333333333333333"},
    };
    for (const auto &c : cases) {
        char text[host::NUMBER_TEXT_ROOM];
        EXPECT_EQ(std::string(text, host::FormatNumberTo(c.value, text)), c.shown) << c.value;
    }
}

/* Random doubles of every kind: any bit pattern (every exponent, the
 * subnormals; subnormals of few digits), numbers of a few decimals as files hold them, whole numbers
 * and numbers near the 15th and 16th digit across the scales, and numbers
 * close to the limits of the forms. */
TEST(NumberText, RandomNumbersShowAsTheReference)
{
    std::mt19937_64 rng(20260102);
    int failures = 0;
    auto check = [&](double x) {
        if (failures < 20 && !SameAsReference(x)) {
            ADD_FAILURE() << SameAsReference(x).message();
            failures++;
        }
    };
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 100000; i++) {
        uint64_t bits = rng();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        check(x);
    }
    for (int i = 0; i < 5000; i++) {
        /* subnormals of any mantissa, and their shortest forms */
        uint64_t bits = rng() & ((uint64_t{1} << 52) - 1) >> (rng() % 52);
        double x;
        std::memcpy(&x, &bits, sizeof x);
        check(x);
        char shortest[40];
        std::snprintf(shortest, sizeof shortest, "%.*e", static_cast<int>(rng() % 15), x);
        check(std::strtod(shortest, nullptr));
    }
    for (int i = 0; i < 100000; i++) {
        /* log-uniform from 1E-12 to 1E20, either sign */
        double x = std::pow(10.0, -12 + 32 * unit(rng));
        check(rng() & 1 ? -x : x);
    }
    static constexpr double POW10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
    for (int i = 0; i < 100000; i++) {
        /* a few decimals: what a file's values mostly are */
        const double scale = POW10[rng() % 11];
        const double whole = static_cast<double>(rng() % 10000000000000000ULL >> (rng() % 40));
        check(whole / scale);
    }
    for (int i = 0; i < 100000; i++) {
        /* 15, 16 and 17 digits at every scale, and numbers one or a few
         * bits from them */
        const uint64_t digits = 100000000000000ULL + rng() % 99900000000000000ULL;
        double x = static_cast<double>(digits) * std::pow(10.0, static_cast<int>(rng() % 60) - 40);
        const int steps = static_cast<int>(rng() % 5) - 2;
        for (int s = 0; s < std::abs(steps); s++)
            x = std::nextafter(x, steps < 0 ? 0.0 : HUGE_VAL);
        check(x);
    }
    for (int i = 0; i < 20000; i++) {
        /* near 1E-4, 1E15 and 2^53, where the forms change */
        static constexpr double EDGES[] = {1e-4, 1e-5, 1e-9, 1e-10, 1e15, 9007199254740992.0, 1.0};
        double x = EDGES[rng() % 7];
        const int steps = static_cast<int>(rng() % 64);
        for (int s = 0; s < steps; s++)
            x = std::nextafter(x, rng() & 1 ? 0.0 : HUGE_VAL);
        check(x);
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
