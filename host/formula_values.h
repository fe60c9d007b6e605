/* formula_values.h -- the values of the reference host's formula engine:
 * errors with LibreOffice's codes and texts, the value of an expression,
 * the rounding LibreOffice applies to numbers, numbers as text and text as
 * numbers, and the order of texts in ISO-8859-1.
 */
#ifndef HOST_FORMULA_VALUES_H
#define HOST_FORMULA_VALUES_H

#include <cstddef>
#include <utility>
#include <string>

namespace host::formula {

/* ---- limits ---- */

/* Longer formulas are refused with Err:512; the import writes at most 1023
 * characters, a document built from JSON may hold more. */
constexpr size_t MAX_FORMULA_LENGTH = 8192;
/* Nesting of parentheses, calls and signs within one formula (Err:512). */
constexpr int MAX_NESTING = 200;
/* Evaluation depth (nested operations and cells entered) at which the
 * recursion hands a cell to the work stack instead of entering it; with
 * MAX_NESTING this bounds the stack the engine uses to a few MiB. */
constexpr int MAX_EVAL_DEPTH = 1000;
/* Longest text a formula may build (Err:513). */
constexpr size_t MAX_TEXT = 1u << 20;
/* Arguments of one call. */
constexpr size_t MAX_ARGS = 255;

/* ---- errors ---- */

enum class Err : int {
    None = 0,
    /* the host cannot compute it (a function it does not have, a format
     * it does not keep): the cell keeps the result it has */
    NotComputed = 1,
    IllegalChar = 501,
    IllegalArgument = 502,
    IllegalFPOperation = 503,   /* shown as #NUM! */
    ParameterList = 504,
    Pair = 508,
    OperatorExpected = 509,
    VariableExpected = 510,
    ParameterExpected = 511,
    FormulaOverflow = 512,
    StringOverflow = 513,
    NoValue = 519,              /* #VALUE! */
    Circular = 522,
    NoRef = 524,                /* #REF! */
    NoName = 525,               /* #NAME? */
    DivisionByZero = 532,       /* #DIV/0! */
    NotAvailable = 32767,       /* #N/A */
};

std::string ErrorText(Err e);

/* ---- values ---- */

/* The kind of number format a value carries through a computation, as
 * LibreOffice infers the format of a formula cell that has none of its
 * own: None for a plain number (General), the date and time kinds
 * (Duration is a difference of times, shown as elapsed hours), percent,
 * currency and truth values.  A reference hands on its cell's format. */
enum class Fmt : unsigned char { None, Number, Date, Time, DateTime, Duration, Percent, Currency, Boolean, Text };

struct Value {
    enum class Kind : unsigned char { Empty, Number, Text, Boolean, Error };
    Kind kind = Kind::Empty;
    Fmt fmt = Fmt::None;
    Err error = Err::None;
    /* the exact format code the value carries (an index into the engine's
     * table of codes), or -1 for the standard format of its kind */
    int code = -1;
    double number = 0;
    std::string text;

    static Value Num(double d) { Value v; v.kind = Kind::Number; v.number = d; return v; }
    static Value Str(std::string s) { Value v; v.kind = Kind::Text; v.text = std::move(s); return v; }
    static Value Bool(bool b) { Value v; v.kind = Kind::Boolean; v.number = b ? 1 : 0; return v; }
    static Value Fail(Err e) { Value v; v.kind = Kind::Error; v.error = e; return v; }
    bool IsError() const { return kind == Kind::Error; }
    /* the same value with the format kind f and the standard code of f */
    Value As(Fmt f) const { Value v = *this; v.fmt = f; v.code = -1; return v; }
};

/* A number that is not finite is the overflow error. */
Value Checked(double d);

/* ---- numbers ---- */

/* x rounded to 15 significant digits: removes the binary noise of decimal
 * fractions (2.675 * 100 = 267.49999999999997) as LibreOffice does before
 * rounding and flooring. */
double Approx(double x);
double ApproxFloor(double x);
bool ApproxEqual(double a, double b);
/* Sums whose terms cancel to within the precision of a double are 0. */
double ApproxAdd(double a, double b);
/* x rounded to d decimals (d may be negative): half away from zero, towards
 * zero or away from it (ROUND, ROUNDDOWN, ROUNDUP). */
enum class Rounding { HalfAway, Down, Up };
double RoundTo(double x, long d, Rounding how);
double RoundHalfAway(double x, long d);   /* RoundTo(x, d, Rounding::HalfAway) */
/* A number as text inside formulas (the & operator, text functions):
 * LibreOffice's automatic form with up to 15 significant digits. */
std::string NumberToText(double x);
/* Text to number as LibreOffice converts unambiguous text; false for
 * anything else, the empty text included. */
bool TextToNumber(const std::string &text, double &out);

/* ---- text in ISO-8859-1 ---- */

unsigned char Upper(unsigned char c);
unsigned char Lower(unsigned char c);
/* The base letter of a character for ordering (accents and case ignored). */
unsigned char BaseLetter(unsigned char c);
/* Text order of LibreOffice's collator: by letters first, then accents,
 * then lower case before upper case; equality is exact. */
int CompareText(const std::string &a, const std::string &b);
/* LibreOffice's comparison of two values: -1, 0 or 1. */
int CompareValues(const Value &a, const Value &b);

} // namespace host::formula

#endif
