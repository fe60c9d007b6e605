/* formula_functions.cpp -- the function library of the reference host's
 * formula engine: the functions of the host codes with LibreOffice Calc's
 * semantics and error codes. */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "formula_engine.h"

namespace host::formula {

// Hands the numbers of a call's arguments to f from left to right and returns the first error it
// meets. f may have taken earlier numbers by then, so callers test the error before they use what
// f gathered. Cells of a reference and direct arguments follow different rules: a text in a range
// is passed over, while mode decides what a text argument does.
template <typename F>
Err Engine::ForEachNumber(const Program &p, const Node &call, const Place &here, TextArg mode, F &&f,
                          Value *first)
{
    for (int k : call.kids) {
        // Only the first argument can report a format, and only fmt and code are set from its
        // cells. The caller passes that Value to AggregateFormat, which reads just these two.
        Value *format = first != nullptr && k == call.kids.front() ? first : nullptr;
        Ref ref;
        if (AsRef(p, k, here, ref)) {
            Err err = Err::None;
            ForEachInRange(ref, [&](const Value &v) {
                if (v.kind == Value::Kind::Number || v.kind == Value::Kind::Boolean) {
                    f(v.number);
                    if (format != nullptr) {
                        format->fmt = v.fmt;
                        format->code = v.code;
                    }
                } else if (v.kind == Value::Kind::Error)
                    err = v.error;
                // False asks the walk to end at the first error cell; going on would let a later
                // error replace err.
                return err == Err::None;
            });
            if (err != Err::None)
                return err;
            continue;
        }
        Value v = Eval(p, k, here);
        if (format != nullptr)
            *format = Value();   /* a value, not a cell: no format */
        double d = 0;
        switch (v.kind) {
        case Value::Kind::Error: return v.error;
        case Value::Kind::Text:
            // ParameterError and ValueError refuse even a text that reads as a number, each with
            // its own error, so MAX("5") and SUM("5") fail differently. Otherwise the text is
            // converted, and only one that TextToNumber cannot read fails.
            if (mode == TextArg::ParameterError)
                return Err::ParameterList;
            if (mode == TextArg::ValueError || !TextToNumber(v.text, d))
                return Err::NoValue;
            break;
        default: d = v.number; break;   /* a missing argument counts as 0 */
        }
        f(d);
    }
    return Err::None;
}

// Appends to out without clearing it, in argument order. After an error out holds the numbers that
// came before it.
Err Engine::CollectNumbers(const Program &p, const Node &call, const Place &here, TextArg mode,
                           std::vector<double> &out)
{
    return ForEachNumber(p, call, here, mode, [&](double d) { out.push_back(d); });
}

/* AND, OR, XOR: numbers and truth values; text in ranges is ignored, a text
 * argument and a call without any value are errors. */
Value Engine::Logical(const Program &p, const Node &call, const Place &here)
{
    size_t count = 0, trues = 0;
    Err e = ForEachNumber(p, call, here, TextArg::ValueError, [&](double d) {
        count++;
        if (d != 0)
            trues++;
    });
    if (e != Err::None)
        return Value::Fail(e);
    // Without this test a range of texts alone would make AND true, as trues and count would both
    // be 0.
    if (count == 0)
        return Value::Fail(Err::NoValue);
    // For the values 1, 0 and 3, count is 3 and trues is 2: AND is FALSE, OR is TRUE, and XOR is
    // FALSE because the number of true values is even.
    switch (call.func) {
    case FuncId::And: return Value::Bool(trues == count);
    case FuncId::Or: return Value::Bool(trues > 0);
    default: return Value::Bool(trues % 2 == 1);
    }
}

/* COUNTA: every value, errors and empty texts included; in ranges every
 * cell with content. */
Value Engine::CountA(const Program &p, const Node &call, const Place &here)
{
    double count = 0;
    for (int k : call.kids) {
        const Node &a = p.nodes[static_cast<size_t>(k)];
        Ref ref;
        if (AsRef(p, k, here, ref)) {
            // The callback ignores the value it is given, so an error cell adds one to the count
            // and does not become the result.
            ForEachInRange(ref, [&](const Value &) {
                count++;
                return true;
            });
        } else if (a.kind == NodeKind::Missing) {
            // An argument left blank between separators counts too, so COUNTA(5;;7) is 3.
            count++;
        } else {
            Value v = Eval(p, k, here);
            if (v.kind != Value::Kind::Empty)
                count++;
        }
    }
    return Value::Num(count);
}

// Computes one call by its function code. Arguments are evaluated when a case asks for them, which
// lets IF and CHOOSE leave the branches they do not take untouched. The number of required
// arguments is not tested here: ISBLANK, for one, reads kids[0] directly, so a call has to arrive
// with them.
Value Engine::EvalCall(const Program &p, const Node &n, const Place &here)
{
    const size_t argc = n.kids.size();
    auto num = [&](size_t i, double &out) -> Err { return ToNumber(Arg(p, n, i, here), out); };
    auto text = [&](size_t i, std::string &out) -> Err { return ToText(Arg(p, n, i, here), out); };
    /* a numeric function of one argument */
    auto math = [&](auto fn) -> Value {
        double x = 0;
        Err e = num(0, x);
        if (e != Err::None)
            return Value::Fail(e);
        return fn(x);
    };
    auto textFn = [&](auto fn) -> Value {
        std::string s;
        Err e = text(0, s);
        if (e != Err::None)
            return Value::Fail(e);
        return fn(s);
    };
    using V = Value;

    // The order of the FuncId enumerators is part of this dispatch: codes from Date on go to
    // EvalDate, those from IsError up to Date go to EvalLibrary, and the rest are computed below.
    // Date has to be tested first, since its codes would pass the second test as well. A new code
    // must be placed in the block of the function that handles it.
    if (n.func >= FuncId::Date)
        return EvalDate(p, n, here);
    if (n.func >= FuncId::IsError)
        return EvalLibrary(p, n, here);
    switch (n.func) {
    case FuncId::Abs: return math([](double x) { return V::Num(std::fabs(x)); });
    case FuncId::Sign: return math([](double x) { return V::Num(x > 0 ? 1 : (x < 0 ? -1 : 0)); });
    // Rounds down, not towards zero: INT(-2.5) is -3.
    case FuncId::Int: return math([](double x) { return V::Num(ApproxFloor(x)); });
    case FuncId::Exp: return math([](double x) { return Checked(std::exp(x)); });
    // The domain is tested before the call because std::log gives minus infinity for 0 and a NaN
    // below it, where the cell has to show an error.
    case FuncId::Ln:
        return math([](double x) { return x > 0 ? V::Num(std::log(x)) : V::Fail(Err::IllegalArgument); });
    case FuncId::Log10:
        return math([](double x) { return x > 0 ? V::Num(std::log10(x)) : V::Fail(Err::IllegalArgument); });
    case FuncId::Sqrt:
        return math([](double x) { return x >= 0 ? V::Num(std::sqrt(x)) : V::Fail(Err::IllegalArgument); });
    case FuncId::Fact:
        return math([](double x) {
            if (x < 0)
                return V::Fail(Err::IllegalArgument);
            double n = ApproxFloor(x);
            // 170! is about 7.26E+306 and still fits a double; 171! would overflow to infinity.
            // The loop below starts at 2, so 0 and 1 both give 1.
            if (n > 170)
                return V::Fail(Err::NoValue);
            double r = 1;
            for (double i = 2; i <= n; i++)
                r *= i;
            return V::Num(r);
        });
    case FuncId::Radians: return math([](double x) { return V::Num(x * std::numbers::pi / 180); });
    case FuncId::Degrees: return math([](double x) { return V::Num(x * 180 / std::numbers::pi); });
    case FuncId::Sin: return math([](double x) { return Checked(std::sin(x)); });
    case FuncId::Cos: return math([](double x) { return Checked(std::cos(x)); });
    case FuncId::Tan: return math([](double x) { return Checked(std::tan(x)); });
    case FuncId::Sinh: return math([](double x) { return Checked(std::sinh(x)); });
    case FuncId::Cosh: return math([](double x) { return Checked(std::cosh(x)); });
    case FuncId::Tanh: return math([](double x) { return Checked(std::tanh(x)); });
    case FuncId::Asin:
        // Outside -1 to 1 std::asin gives a NaN. ASIN and ACOS report this with another error than
        // LN and SQRT use for their domains.
        return math([](double x) { return std::fabs(x) <= 1 ? V::Num(std::asin(x)) : V::Fail(Err::IllegalFPOperation); });
    case FuncId::Acos:
        return math([](double x) { return std::fabs(x) <= 1 ? V::Num(std::acos(x)) : V::Fail(Err::IllegalFPOperation); });
    case FuncId::Atan: return math([](double x) { return V::Num(std::atan(x)); });
    case FuncId::Pi: return V::Num(std::numbers::pi);
    case FuncId::Rand: return V::Num(std::uniform_real_distribution<double>(0, 1)(random_));
    case FuncId::True: return V::Bool(true);
    case FuncId::False: return V::Bool(false);
    case FuncId::Round: {
        double x = 0, d = 0;
        // The second argument is read only when the first gave no error, so the leftmost error is
        // the result. The other functions of several arguments below keep to the same order.
        Err e = num(0, x);
        if (e == Err::None && argc > 1)
            e = num(1, d);
        if (e != Err::None)
            return V::Fail(e);
        // The places are cut towards zero, so 1.9 means 1. The clamp comes before the cast because
        // converting a double that a long cannot hold is undefined; 400 lies beyond the decimal
        // exponents of a double on both sides.
        return V::Num(RoundHalfAway(x, static_cast<long>(std::clamp(std::trunc(d), -400.0, 400.0))));
    }

    case FuncId::Sum:
    case FuncId::Product: {
        bool sum = n.func == FuncId::Sum;
        double acc = sum ? 0 : 1;
        size_t count = 0;
        Value first;
        Err e = ForEachNumber(
            p, n, here, TextArg::ValueError,
            [&](double d) {
                acc = sum ? ApproxAdd(acc, d) : acc * d;
                count++;
            },
            sum ? &first : nullptr);
        if (e != Err::None)
            return V::Fail(e);
        // With no number at all the result is 0 for PRODUCT too, not the 1 its accumulator starts
        // from.
        return AggregateFormat(Checked(count == 0 ? 0 : acc), first);
    }
    case FuncId::Average: {
        double acc = 0;
        size_t count = 0;
        Value first;
        Err e = ForEachNumber(
            p, n, here, TextArg::ValueError,
            [&](double d) {
                acc = ApproxAdd(acc, d);
                count++;
            },
            &first);
        if (e != Err::None)
            return V::Fail(e);
        // A range without numbers ends here, before the division by count.
        if (count == 0)
            return V::Fail(Err::DivisionByZero);
        return AggregateFormat(Checked(acc / static_cast<double>(count)), first);
    }
    case FuncId::Min:
    case FuncId::Max: {
        bool isMin = n.func == FuncId::Min;
        double best = 0;
        bool any = false;
        Value first;
        Err e = ForEachNumber(
            p, n, here, TextArg::ParameterError,
            [&](double d) {
                // any makes the first number replace the starting 0; otherwise MIN(3;5) would be
                // 0. Without any number that 0 is the result.
                if (!any || (isMin ? d < best : d > best))
                    best = d;
                any = true;
            },
            &first);
        return e != Err::None ? V::Fail(e) : AggregateFormat(V::Num(best), first);
    }
    case FuncId::Median:
    case FuncId::Var: {
        std::vector<double> xs;
        Err e = CollectNumbers(p, n, here, TextArg::ParameterError, xs);
        if (e != Err::None)
            return V::Fail(e);
        if (n.func == FuncId::Var) {
            // The sum of squares is divided by the count minus one, so a single value has no
            // variance. For 2, 4 and 6 the mean is 4, the squares add up to 8, and the result is 8
            // / 2 = 4.
            if (xs.size() < 2)
                return V::Fail(Err::DivisionByZero);
            double mean = 0;
            for (double x : xs)
                mean += x;
            mean /= static_cast<double>(xs.size());
            double ss = 0;
            for (double x : xs)
                ss += (x - mean) * (x - mean);
            return Checked(ss / static_cast<double>(xs.size() - 1));
        }
        if (xs.empty())
            return V::Fail(Err::NoValue);
        std::sort(xs.begin(), xs.end());
        // In the sorted list m is the middle, or the upper of the two middle places when the count
        // is even. For 1, 3, 5, 9 it is 2, and the result is (3 + 5) / 2 = 4.
        size_t m = xs.size() / 2;
        return V::Num(xs.size() % 2 == 1 ? xs[m] : (xs[m - 1] + xs[m]) / 2);
    }
    case FuncId::Mod: {
        /* the remainder with the sign of the divisor; a result that the
         * precision cannot place between 0 and the divisor is #VALUE! */
        double num0 = 0, den = 0;
        Err e = num(0, num0);
        if (e == Err::None)
            e = num(1, den);
        if (e != Err::None)
            return V::Fail(e);
        if (den == 0)
            return V::Fail(Err::DivisionByZero);
        // Rounding the quotient down gives the remainder the divisor's sign. MOD(-7;3): -7/3 goes
        // down to -3, and -7 + 9 = 2. MOD(7;-3): the quotient is again -3, and 7 - 9 = -2.
        double r = ApproxAdd(num0, -(ApproxFloor(num0 / den) * den));
        if ((den > 0 && r >= 0 && r < den) || (den < 0 && r <= 0 && r > den))
            return Checked(r);
        return V::Fail(Err::NoValue);
    }
    case FuncId::Gcd: {
        // Starting from 0 makes the first number the divisor so far, as the divisor of 0 and x is
        // x. With 12 and then 18 the pairs run (12, 18), (18, 12), (12, 6), (6, 0), which leaves
        // 6.
        double g = 0;
        Err bad = Err::None;
        Err e = ForEachNumber(p, n, here, TextArg::Convert, [&](double d) {
            double x = ApproxFloor(d);
            // The callback cannot stop the walk, so a negative number is only noted here. An error
            // that ForEachNumber itself returns takes precedence over it.
            if (x < 0)
                bad = Err::IllegalArgument;
            double a = g, b = std::fabs(x);
            while (b > 0) {
                double t = std::fmod(a, b);
                a = b;
                b = t;
            }
            g = a;
        });
        if (e == Err::None)
            e = bad;
        return e != Err::None ? V::Fail(e) : V::Num(g);
    }
    case FuncId::CountA: return CountA(p, n, here);
    case FuncId::And:
    case FuncId::Or:
    case FuncId::Xor: return Logical(p, n, here);

    case FuncId::Not: {
        bool b = false;
        Err e = ToBool(Arg(p, n, 0, here), b);
        return e != Err::None ? V::Fail(e) : V::Bool(!b);
    }
    case FuncId::If: {
        bool b = false;
        Err e = ToBool(Arg(p, n, 0, here), b);
        if (e != Err::None)
            return V::Fail(e);
        size_t pick = b ? 1 : 2;
        // This also covers IF with a condition alone, which gives TRUE when the condition holds.
        if (pick >= argc)
            return V::Bool(b);   /* IF(c; x) is FALSE when c is false */
        // Only the chosen branch is evaluated, so IF(A1=0;0;1/A1) does not fail on the division
        // when A1 is 0. A chosen branch left blank, as in IF(c;;5), gives 0.
        Value v = Arg(p, n, pick, here);
        if (p.nodes[static_cast<size_t>(n.kids[pick])].kind == NodeKind::Missing)
            return V::Num(0);
        return v;
    }
    case FuncId::Choose: {
        double d = 0;
        Err e = num(0, d);
        if (e != Err::None)
            return V::Fail(e);
        double i = ApproxFloor(d);
        // Argument 0 is the index itself, so i addresses the chosen value directly and must stay
        // below argc: CHOOSE(2;"a";"b") has argc 3 and gives "b". The comparison is made on
        // doubles, before the cast, so a huge index cannot overflow size_t.
        if (i < 1 || i >= static_cast<double>(argc))
            return V::Fail(Err::IllegalArgument);
        return Arg(p, n, static_cast<size_t>(i), here);
    }

    // The length is in chars of the std::string, the same unit in which LEFT, RIGHT and MID count.
    case FuncId::Len: return textFn([](const std::string &s) { return V::Num(static_cast<double>(s.size())); });
    case FuncId::Upper:
    case FuncId::Lower: {
        bool up = n.func == FuncId::Upper;
        return textFn([up](std::string s) {
            for (char &c : s)
                c = static_cast<char>(up ? Upper(static_cast<unsigned char>(c)) : Lower(static_cast<unsigned char>(c)));
            return V::Str(std::move(s));
        });
    }
    case FuncId::Trim:
        return textFn([](const std::string &s) {
            std::string out;
            for (char c : s) {
                // A space is dropped at the start or after a space already kept, so runs shrink to
                // one and at most one is left at the end for the pop_back below. Tabs and line
                // ends are kept.
                if (c == ' ' && (out.empty() || out.back() == ' '))
                    continue;
                out += c;
            }
            if (!out.empty() && out.back() == ' ')
                out.pop_back();
            return V::Str(std::move(out));
        });
    case FuncId::Clean:
        return textFn([](const std::string &s) {
            std::string out;
            for (char c : s)
                if (static_cast<unsigned char>(c) >= 32)
                    out += c;
            return V::Str(std::move(out));
        });
    case FuncId::Left:
    case FuncId::Right: {
        std::string s;
        double count = 1;
        Err e = text(0, s);
        // An omitted or blank count keeps the default of 1, while an explicit 0 gives an empty
        // text.
        if (e == Err::None && argc > 1 && p.nodes[static_cast<size_t>(n.kids[1])].kind != NodeKind::Missing)
            e = num(1, count);
        if (e != Err::None)
            return V::Fail(e);
        count = ApproxFloor(count);
        if (count < 0)
            return V::Fail(Err::IllegalArgument);
        // Limiting k to the length keeps s.size() - k from wrapping for RIGHT, and comparing as
        // doubles keeps a huge count out of the cast.
        size_t k = count >= static_cast<double>(s.size()) ? s.size() : static_cast<size_t>(count);
        return V::Str(n.func == FuncId::Left ? s.substr(0, k) : s.substr(s.size() - k));
    }
    case FuncId::Mid: {
        std::string s;
        double start = 0, count = 0;
        Err e = text(0, s);
        if (e == Err::None)
            e = num(1, start);
        if (e == Err::None)
            e = num(2, count);
        if (e != Err::None)
            return V::Fail(e);
        start = ApproxFloor(start);
        count = ApproxFloor(count);
        if (start < 1 || count < 0)
            return V::Fail(Err::IllegalArgument);
        // A start past the end gives an empty text; std::string::substr would throw for a position
        // beyond its size.
        if (start > static_cast<double>(s.size()))
            return V::Str("");
        size_t from = static_cast<size_t>(start) - 1;
        size_t avail = s.size() - from;
        // Positions count from 1, and a count past the end is cut. MID("abcdef";5;10) has from 4
        // and avail 2, so it gives "ef".
        size_t k = count >= static_cast<double>(avail) ? avail : static_cast<size_t>(count);
        return V::Str(s.substr(from, k));
    }
    case FuncId::Rept: {
        std::string s;
        double times = 0;
        Err e = text(0, s);
        if (e == Err::None)
            e = num(1, times);
        if (e != Err::None)
            return V::Fail(e);
        times = ApproxFloor(times);
        if (times < 0)
            return V::Fail(Err::IllegalArgument);
        if (s.empty() || times == 0)
            return V::Str("");
        // The length is tested before any text is built, and as a double, so the product cannot
        // wrap. A result of exactly MAX_TEXT chars is allowed.
        if (times * static_cast<double>(s.size()) > static_cast<double>(MAX_TEXT))
            return V::Fail(Err::StringOverflow);
        std::string out;
        for (double i = 0; i < times; i++)
            out += s;
        return V::Str(std::move(out));
    }
    case FuncId::Char:
        return math([](double x) {
            double c = ApproxFloor(x);
            if (c < 1 || c > 255)
                return V::Fail(Err::IllegalArgument);   /* a host text cannot hold a NUL */
            return V::Str(std::string(1, static_cast<char>(static_cast<unsigned char>(c))));
        });
    case FuncId::Concatenate: {
        std::string out;
        for (size_t i = 0; i < argc; i++) {
            std::string s;
            Err e = text(i, s);
            if (e != Err::None)
                return V::Fail(e);
            out += s;
            // Tested after each argument, so a text that is too long stops the loop before further
            // arguments are evaluated.
            if (out.size() > MAX_TEXT)
                return V::Fail(Err::StringOverflow);
        }
        return V::Str(std::move(out));
    }
    case FuncId::Value: {
        Value v = Arg(p, n, 0, here);
        if (v.kind == Value::Kind::Error)
            return v;
        // The value is handed on whole, so a truth value stays one and a number keeps its format.
        if (v.kind == Value::Kind::Number || v.kind == Value::Kind::Boolean)
            return v;
        if (v.kind == Value::Kind::Empty)
            return V::Num(0);
        double d = 0;
        return TextAsNumber(v.text, d) ? V::Num(d) : V::Fail(Err::IllegalArgument);
    }
    case FuncId::IsText:
    case FuncId::IsNumber: {
        // An error is not passed on here: both functions answer FALSE for it, as they do for an
        // empty value.
        Value v = Arg(p, n, 0, here);
        if (n.func == FuncId::IsText)
            return V::Bool(v.kind == Value::Kind::Text);
        return V::Bool(v.kind == Value::Kind::Number || v.kind == Value::Kind::Boolean);
    }
    default:
        break;
    case FuncId::IsBlank: {
        Ref ref;
        // An argument that is not a reference is never blank and is not even evaluated, so
        // ISBLANK(1/0) is FALSE and not an error.
        if (!AsRef(p, n.kids[0], here, ref))
            return V::Bool(false);
        Value v = EvalRef(ref, here);
        return V::Bool(v.kind == Value::Kind::Empty && !v.IsError());
    }
    }
    // Reached by a code that has no case above; the position of default before ISBLANK does not
    // affect which case is chosen.
    return V::Fail(Err::NoName);
}

} // namespace host::formula
