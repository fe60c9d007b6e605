/* formula_library.cpp -- the functions of the reference host's formula
 * engine that have no host code and keep their ODS names in a formula:
 * the IS* tests and error traps, text search, the position and size of
 * references, counts and conditional aggregates, lookups, TEXT with the
 * common number formats, and a few numeric and text functions.  They follow
 * LibreOffice Calc's semantics and error codes.
 *
 * Texts compare as LibreOffice compares them in lookups and criteria:
 * without regard to case; search criteria match whole cells.  Regular
 * expressions and wildcards in criteria are not interpreted; SEARCH takes
 * a pattern with the characters of regular expressions as one, as
 * LibreOffice does where a document does not turn them off.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "formula_engine.h"
#include "number_format.h"

namespace host::formula {

namespace {

// Works byte by byte and keeps the length, so an offset found in a folded text is also the offset
// in the original; SEARCH relies on this to report positions.
std::string Folded(const std::string &s)
{
    std::string out = s;
    // Lower gets the byte as unsigned char, since a plain char may be signed and a byte above 127
    // would then reach it as a negative number.
    for (char &c : out)
        c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
    return out;
}

// Gives the same answer as comparing two Folded copies, without building them; different lengths
// settle it at once because folding never changes a length.
bool SameFolded(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Truth values count as numbers here, their value being read from the number field. Code that must
// leave them out, as the summing in SUMIF does, tests for Kind::Number itself.
bool IsNumeric(const Value &v)
{
    return v.kind == Value::Kind::Number || v.kind == Value::Kind::Boolean;
}

/* The order of lookups: numbers among numbers, texts among texts without
 * regard to case; -2 when the two are of different kinds. */
int LookupOrder(const Value &a, const Value &b)
{
    // ApproxEqual is asked before the less-than test, so two numbers it takes as equal give 0 even
    // when one is smaller in its last bits.
    if (IsNumeric(a) && IsNumeric(b))
        return ApproxEqual(a.number, b.number) ? 0 : (a.number < b.number ? -1 : 1);
    if (a.kind == Value::Kind::Text && b.kind == Value::Kind::Text) {
        if (SameFolded(a.text, b.text))
            return 0;
        return CompareText(Folded(a.text), Folded(b.text)) < 0 ? -1 : 1;
    }
    // Empty and error values end here as well, even when both sides are empty. Callers that want
    // an empty key to find something turn it into the number 0 first.
    return -2;
}

/* The first place from "from" on where pattern stands in text, each "."
 * of the pattern standing for any character: the regular expressions whose
 * only special character is the dot, found without building one. */
size_t FindAnyDot(const std::string &text, const std::string &pattern, size_t from)
{
    if (pattern.size() > text.size())
        return std::string::npos;
    // With the pattern "a.c" and the text "xabc", place 0 fails on its first character, and at
    // place 1 all three fit, so the result is 1. The loop bound keeps text[i + k] inside the text.
    for (size_t i = from; i + pattern.size() <= text.size(); i++) {
        size_t k = 0;
        while (k < pattern.size() && (pattern[k] == '.' || pattern[k] == text[i + k]))
            k++;
        if (k == pattern.size())
            return i;
    }
    return std::string::npos;
}

/* A criterion of COUNTIF and the like: an operator and a value. */
struct Criterion {
    enum class Op { Eq, Ne, Lt, Le, Gt, Ge } op = Op::Eq;
    Value value;

    // Splits a criterion into operator and value. Anything but a text means "equal to this value",
    // and an empty criterion asks for the number 0, not for empty cells.
    static Criterion Of(const Value &v)
    {
        Criterion c;
        if (v.kind != Value::Kind::Text) {
            c.value = v.kind == Value::Kind::Empty ? Value::Num(0) : v;
            return c;
        }
        std::string s = v.text;
        // The operators of two characters must stand before "<" and ">", because the first prefix
        // that fits is taken: with "<" in front, "<=5" would become less-than with the text "=5".
        static const std::pair<const char *, Op> ops[] = {
            {"<=", Op::Le}, {">=", Op::Ge}, {"<>", Op::Ne}, {"<", Op::Lt}, {">", Op::Gt}, {"=", Op::Eq},
        };
        for (const auto &[text, op] : ops) {
            size_t len = std::char_traits<char>::length(text);
            if (s.compare(0, len, text) == 0) {
                c.op = op;
                s.erase(0, len);
                break;
            }
        }
        double d = 0;
        // What is left after the operator becomes a number if it reads as one: ">=10" compares
        // with the number 10, while "=abc" compares with the text "abc".
        c.value = TextToNumber(s, d) ? Value::Num(d) : Value::Str(s);
        return c;
    }

    // Tests one cell against the criterion. The special cases come first, so that the switch below
    // sees only two values of the same kind with an order of -1, 0 or 1.
    bool Matches(const Value &cell) const
    {
        int order;
        // Equal to the empty text accepts both empty cells and cells holding an empty text, and
        // not-equal is its exact opposite. The ordering operators do not take this path.
        if (value.kind == Value::Kind::Text && value.text.empty() && (op == Op::Eq || op == Op::Ne)) {
            bool empty = cell.kind == Value::Kind::Empty || (cell.kind == Value::Kind::Text && cell.text.empty());
            return op == Op::Eq ? empty : !empty;
        }
        // An error or an empty cell differs from every value and so satisfies only "<>". This is
        // why "=0" does not match empty cells.
        if (cell.kind == Value::Kind::Error || cell.kind == Value::Kind::Empty)
            return op == Op::Ne;
        order = LookupOrder(cell, value);
        // Values of different kinds are unequal but have no order: a cell with "abc" matches "<>5"
        // but neither "<5" nor ">5".
        if (order == -2)
            return op == Op::Ne;
        switch (op) {
        case Op::Eq: return order == 0;
        case Op::Ne: return order != 0;
        case Op::Lt: return order < 0;
        case Op::Le: return order <= 0;
        case Op::Gt: return order > 0;
        // Only Ge can arrive here, the other operators having their own cases.
        default: return order >= 0;
        }
    }
};

} // namespace

// Compiles each pattern once and keeps it in regexes_, which owns it; callers must not delete the
// pointer. A pattern that does not compile is stored as null, so it is not tried again, and the
// caller gets null for it.
const std::regex *Engine::Regex(const std::string &pattern)
{
    auto it = regexes_.find(pattern);
    if (it == regexes_.end()) {
        std::unique_ptr<std::regex> re;
        try {
            re = std::make_unique<std::regex>(pattern, std::regex::ECMAScript | std::regex::icase);
        } catch (const std::regex_error &) {
            re = nullptr;   /* not a valid expression */
        }
        it = regexes_.emplace(pattern, std::move(re)).first;
    }
    return it->second.get();
}

// Evaluates one call by its function id. Arguments are not evaluated in advance: each case fetches
// the ones it needs with Arg, or asks AsRef for the reference itself, so an unused fallback costs
// nothing and range functions see the range instead of a value.
Value Engine::EvalLibrary(const Program &p, const Node &n, const Place &here)
{
    using V = Value;
    const size_t argc = n.kids.size();
    // False both for an argument beyond the end of the list and for one left blank between
    // separators. Optional arguments are tested with it before they are read, so that the default
    // in the caller's variable stands otherwise.
    auto given = [&](size_t i) { return i < argc && p.nodes[static_cast<size_t>(n.kids[i])].kind != NodeKind::Missing; };
    auto num = [&](size_t i, double &out) -> Err { return ToNumber(Arg(p, n, i, here), out); };
    auto text = [&](size_t i, std::string &out) -> Err { return ToText(Arg(p, n, i, here), out); };

    switch (n.func) {
    /* ---- tests and error traps ---- */
    case FuncId::IsError:
    case FuncId::IsErr:
    case FuncId::IsNa: {
        Value v = Arg(p, n, 0, here);
        // NotComputed is handed on unchanged instead of being answered with TRUE or FALSE; IFERROR
        // and IFNA below let it through in the same way.
        if (v.IsError() && v.error == Err::NotComputed)
            return v;
        if (n.func == FuncId::IsError)
            return V::Bool(v.IsError());
        if (n.func == FuncId::IsErr)
            return V::Bool(v.IsError() && v.error != Err::NotAvailable);
        return V::Bool(v.IsError() && v.error == Err::NotAvailable);
    }
    case FuncId::IsLogical: {
        /* a truth value, or a number the format BOOLEAN shows as one */
        Value v = Arg(p, n, 0, here);
        return V::Bool(v.kind == Value::Kind::Boolean || (v.kind == Value::Kind::Number && v.fmt == Fmt::Boolean));
    }
    case FuncId::IsNonText: return V::Bool(Arg(p, n, 0, here).kind != Value::Kind::Text);
    case FuncId::IsRefF: {
        Ref r;
        // Asks only whether the argument resolves to a reference; the cells behind it are not read
        // here, and r is thrown away.
        return V::Bool(AsRef(p, n.kids[0], here, r));
    }
    case FuncId::IsEven:
    case FuncId::IsOdd: {
        double x = 0;
        Err e = num(0, x);
        if (e != Err::None)
            return V::Fail(e);
        // The fraction is cut off before the test: -3.7 becomes -3, then 3, and the remainder 1
        // makes it odd. Staying in double avoids a cast that a very large number would not
        // survive.
        bool even = std::fmod(std::fabs(std::trunc(Approx(x))), 2) == 0;
        return V::Bool(n.func == FuncId::IsEven ? even : !even);
    }
    case FuncId::IfError:
    case FuncId::IfNa: {
        Value v = Arg(p, n, 0, here);
        // IFERROR traps any error but NotComputed, IFNA only NotAvailable; every other value is
        // returned as it came.
        bool trap = v.IsError() && v.error != Err::NotComputed &&
                    (n.func == FuncId::IfError || v.error == Err::NotAvailable);
        if (!trap)
            return v;
        // The fallback is evaluated only once the trap has sprung, and a fallback left out gives
        // 0.
        return given(1) ? Arg(p, n, 1, here) : V::Num(0);
    }
    case FuncId::Na: return V::Fail(Err::NotAvailable);
    case FuncId::T: {
        Value v = Arg(p, n, 0, here);
        if (v.IsError())
            return v;
        // Numbers, truth values and empty cells all become the empty text.
        return V::Str(v.kind == Value::Kind::Text ? v.text : "");
    }
    case FuncId::N: {
        Value v = Arg(p, n, 0, here);
        if (v.IsError())
            return v;
        // Truth values give their number; texts and empty cells give 0.
        return V::Num(IsNumeric(v) ? v.number : 0);
    }

    /* ---- text ---- */
    case FuncId::Search:
    case FuncId::Find: {
        std::string what, in;
        double start = 1;
        // The arguments are read in order and the first error wins; those after it are not
        // evaluated.
        Err e = text(0, what);
        if (e == Err::None)
            e = text(1, in);
        if (e == Err::None && given(2))
            e = num(2, start);
        if (e != Err::None)
            return V::Fail(e);
        start = ApproxFloor(start);
        // Start counts from 1 and must lie within the text: for "abc" 1 to 3 are accepted. An
        // empty text has no valid start, so it ends here even when the text searched for is empty
        // too.
        if (start < 1 || start > static_cast<double>(in.size()))
            return V::Fail(Err::NoValue);
        size_t from = static_cast<size_t>(start) - 1;
        size_t at = std::string::npos;
        if (n.func == FuncId::Find) {
            // FIND compares exactly, case included, and gives no character a special meaning.
            at = in.find(what, from);
        } else if (what.find_first_of(".*+?[](){}^$|\\") == std::string::npos) {
            // A pattern without special characters needs no regular expression; folding both sides
            // gives the same disregard of case as the icase flag in Regex.
            at = Folded(in).find(Folded(what), from);
        } else if (what.find_first_of("*+?[](){}^$|\\") == std::string::npos) {
            at = FindAnyDot(Folded(in), Folded(what), from);
        } else {
            /* a document says nothing else: SEARCH takes its pattern as a
             * regular expression, as LibreOffice does by default */
            const std::regex *re = Regex(what);
            if (re == nullptr)
                return V::Fail(Err::NoValue);
            std::smatch m;
            // The expression sees only the part from the start on, so "^" matches at the start
            // position, and "from" is added back afterwards. With start 3, from is 2; a match at 1
            // in the rest is offset 3, reported as 4. The rest needs a name because m refers into
            // it.
            std::string rest = in.substr(from);
            if (std::regex_search(rest, m, *re))
                at = from + static_cast<size_t>(m.position(0));
        }
        if (at == std::string::npos)
            return V::Fail(Err::NoValue);
        return V::Num(static_cast<double>(at + 1));
    }
    case FuncId::Code: {
        std::string s;
        Err e = text(0, s);
        if (e != Err::None)
            return V::Fail(e);
        if (s.empty())
            return V::Fail(Err::IllegalArgument);
        // Read as unsigned so that a byte above 127 gives its code and not a negative number.
        return V::Num(static_cast<unsigned char>(s[0]));
    }
    case FuncId::Text: {
        Value v = Arg(p, n, 0, here);
        std::string code;
        Err e = text(1, code);
        // The format code has been evaluated by now, but an error in the value takes precedence
        // over one in the code.
        if (v.IsError())
            return v;
        if (e != Err::None)
            return V::Fail(e);
        if (v.kind == Value::Kind::Text)
            return V::Str(FormatText(v.text.c_str(), code.c_str()));
        if (v.kind == Value::Kind::Empty)
            v = V::Num(0);
        /* General as the & operator writes a number, any other code as a
         * cell shows the number through it */
        if (code.empty() || SameFolded(code, "General") || SameFolded(code, "Standard"))
            return V::Str(NumberToText(v.number));
        return V::Str(FormatValue(v.number, code.c_str(), nullDate_));
    }
    // Gives the second argument, the text to show, and falls back on the first when there is none.
    case FuncId::Hyperlink: return Arg(p, n, given(1) ? 1 : 0, here);
    case FuncId::Concat:
    case FuncId::TextJoin: {
        /* the texts of all values, the cells of ranges in row order */
        bool join = n.func == FuncId::TextJoin;
        std::string sep, out;
        bool skipEmpty = false, first = true;
        size_t from = 0;
        if (join) {
            Err e = text(0, sep);
            if (e != Err::None)
                return V::Fail(e);
            Err b = ToBool(Arg(p, n, 1, here), skipEmpty);
            if (b != Err::None)
                return V::Fail(b);
            from = 2;
        }
        Err err = Err::None;
        // Appends one value and returns false to stop the walk over a range, with the reason left
        // in err. The separator goes before each text but the first: "a", "", "b" with "-" give
        // "a--b", or "a-b" when empty texts are skipped.
        auto add = [&](const Value &v) {
            std::string s;
            Err e = ToText(v, s);
            if (e != Err::None) {
                err = e;
                return false;
            }
            // Leaves before "first" is cleared, so a skipped text at the beginning brings no
            // separator with it.
            if (skipEmpty && s.empty())
                return true;
            if (!first)
                out += sep;
            first = false;
            out += s;
            if (out.size() > MAX_TEXT)
                err = Err::StringOverflow;
            return err == Err::None;
        };
        for (size_t i = from; i < argc && err == Err::None; i++) {
            Ref r;
            if (AsRef(p, n.kids[i], here, r)) {
                if (join && !skipEmpty) {
                    /* empty cells count as empty texts between separators */
                    for (int s = r.sheet1; s <= r.sheet2 && err == Err::None; s++)
                        for (long row = r.row1; row <= r.row2 && err == Err::None; row++)
                            for (long col = r.col1; col <= r.col2 && err == Err::None; col++)
                                add(CellValue(s, col, row));
                } else {
                    // Here empty cells do not matter: CONCAT has no separator to place around
                    // them, and a TEXTJOIN that skips empty texts would drop them anyway.
                    ForEachInRange(r, add);
                }
            } else {
                add(Arg(p, n, i, here));
            }
        }
        return err != Err::None ? V::Fail(err) : V::Str(out);
    }

    /* ---- numbers ---- */
    case FuncId::RoundDown:
    case FuncId::RoundUp: {
        double x = 0, d = 0;
        Err e = num(0, x);
        if (e == Err::None && given(1))
            e = num(1, d);
        if (e != Err::None)
            return V::Fail(e);
        // The digits are cut to a whole number and limited before the cast, since a double outside
        // the range of long cannot be converted. A limit of 400 lies beyond the decimal exponents
        // a double can have.
        return V::Num(RoundTo(x, static_cast<long>(std::clamp(std::trunc(d), -400.0, 400.0)),
                              n.func == FuncId::RoundUp ? Rounding::Up : Rounding::Down));
    }
    case FuncId::SumSq: {
        std::vector<double> xs;
        Err e = CollectNumbers(p, n, here, TextArg::ValueError, xs);
        double acc = 0;
        for (double d : xs)
            acc += d * d;
        return e != Err::None ? V::Fail(e) : Checked(acc);
    }

    case FuncId::SumProduct: {
        /* the sum of the products of arrays of one size, element by element */
        std::vector<double> acc;
        long rows = 0, cols = 0;
        for (size_t i = 0; i < argc; i++) {
            std::vector<double> xs;
            long r = 0, c = 0;
            Err e = ArrayOf(p, n.kids[i], here, xs, r, c);
            if (e != Err::None)
                return V::Fail(e);
            // The first array sets the size and holds the running products: 1, 2, 3 and 4, 5, 6
            // leave 4, 10, 18, which add up to 32.
            if (i == 0) {
                acc = std::move(xs);
                rows = r;
                cols = c;
                continue;
            }
            // The shapes must agree exactly. A single number is not spread over a range here, as
            // ArrayOf does for the operands of an operator.
            if (r != rows || c != cols)
                return V::Fail(Err::NoValue);
            for (size_t k = 0; k < acc.size(); k++)
                acc[k] *= xs[k];
        }
        double sum = 0;
        for (double d : acc)
            sum = ApproxAdd(sum, d);
        return Checked(sum);
    }

    /* ---- references ---- */
    case FuncId::Row:
    case FuncId::Column:
    case FuncId::Rows:
    case FuncId::Columns: {
        bool rows = n.func == FuncId::Row || n.func == FuncId::Rows;
        Ref r;
        // Without an argument ROW and COLUMN answer for the cell of the formula; ROWS and COLUMNS
        // have nothing to measure and fail.
        if (argc == 0 || !given(0)) {
            if (n.func == FuncId::Rows || n.func == FuncId::Columns)
                return V::Fail(Err::ParameterExpected);
            return V::Num(static_cast<double>(rows ? here.row : here.col));
        }
        Err err = Err::None;
        if (!AsRef(p, n.kids[0], here, r, err)) {
            if (err != Err::None)
                return V::Fail(err);
            // The argument is no reference, so it is evaluated only to pass on an error it may
            // hold; any other value gets the error that suits the function.
            Value v = Arg(p, n, 0, here);
            if (v.IsError())
                return v;
            return V::Fail(n.func == FuncId::Rows || n.func == FuncId::Columns ? Err::ParameterList : Err::NoRef);
        }
        switch (n.func) {
        case FuncId::Row: return V::Num(static_cast<double>(r.row1));
        case FuncId::Column: return V::Num(static_cast<double>(r.col1));
        // Both ends belong to the range, hence the 1: rows 2 to 5 are 4 rows. ROW and COLUMN of a
        // range give its first row or column.
        case FuncId::Rows: return V::Num(static_cast<double>(r.row2 - r.row1 + 1));
        default: return V::Num(static_cast<double>(r.col2 - r.col1 + 1));
        }
    }

    /* ---- counts and conditional aggregates ---- */
    case FuncId::Count: {
        double count = 0;
        for (size_t i = 0; i < argc; i++) {
            Ref r;
            if (AsRef(p, n.kids[i], here, r)) {
                ForEachInRange(r, [&](const Value &v) {
                    // In a range a text is not counted even if it reads as a number, whereas the
                    // same text given directly as an argument is. Errors are passed over in both
                    // cases.
                    if (IsNumeric(v))
                        count++;
                    return true;
                });
                continue;
            }
            if (!given(i)) {
                count++;   /* a missing argument is the number 0 */
                continue;
            }
            Value v = Arg(p, n, i, here);
            double d;
            if (IsNumeric(v) || (v.kind == Value::Kind::Text && TextToNumber(v.text, d)))
                count++;
        }
        return V::Num(count);
    }
    case FuncId::CountBlank: {
        Ref r;
        Err err = Err::None;
        if (!AsRef(p, n.kids[0], here, r, err))
            return V::Fail(err != Err::None ? err : Err::ParameterList);
        // Counts what is filled and subtracts it from the area, so the walk need not report empty
        // cells: 3 by 4 cells with 5 filled leave 7. The product is formed in double, where a
        // large area cannot overflow an integer.
        double area = static_cast<double>(r.sheet2 - r.sheet1 + 1) * static_cast<double>(r.col2 - r.col1 + 1) *
                      static_cast<double>(r.row2 - r.row1 + 1);
        double filled = 0;
        ForEachInRange(r, [&](const Value &v) {
            if (!(v.kind == Value::Kind::Empty || (v.kind == Value::Kind::Text && v.text.empty())))
                filled++;
            return true;
        });
        return V::Num(area - filled);
    }
    case FuncId::CountIf:
    case FuncId::SumIf:
    case FuncId::AverageIf:
    case FuncId::CountIfs:
    case FuncId::SumIfs: {
        /* pairs of range and criterion; SUMIF and AVERAGEIF sum a third
         * range (or the first) at the same offsets, SUMIFS its first */
        bool multi = n.func == FuncId::CountIfs || n.func == FuncId::SumIfs;
        size_t first = n.func == FuncId::SumIfs ? 1 : 0;
        // SUMIFS has its sum range in front, so its pairs start at index 1. With no arguments at
        // all the unsigned subtraction wraps to an odd number and is refused here too.
        if (multi && (argc - first) % 2 != 0)
            return V::Fail(Err::ParameterExpected);
        std::vector<Ref> ranges;
        std::vector<Criterion> crits;
        for (size_t i = first; i + 1 < argc; i += 2) {
            Ref r;
            Err err = Err::None;
            if (!AsRef(p, n.kids[i], here, r, err))
                return V::Fail(err != Err::None ? err : Err::IllegalArgument);
            Value c = Arg(p, n, i + 1, here);
            if (c.IsError())
                return c;
            ranges.push_back(r);
            crits.push_back(Criterion::Of(c));
            // The single forms have one pair; going on would take the third argument, the sum
            // range, for another range to test.
            if (!multi)
                break;
        }
        if (ranges.empty())
            return V::Fail(Err::ParameterExpected);
        // Cells of different ranges are paired by their offset from the upper left corner, so all
        // criteria ranges need the same shape and one sheet each.
        for (const Ref &r : ranges)
            if (r.sheet1 != r.sheet2 || r.col2 - r.col1 != ranges[0].col2 - ranges[0].col1 ||
                r.row2 - r.row1 != ranges[0].row2 - ranges[0].row1)
                return V::Fail(Err::NoValue);
        bool sums = n.func != FuncId::CountIf && n.func != FuncId::CountIfs;
        // Only the corner of the sum range is used, its size is not: SUMIF over A1:A5 with C1 as
        // the third argument adds cells from C1:C5.
        Ref sumRange = ranges[0];
        if (n.func == FuncId::SumIfs || ((n.func == FuncId::SumIf || n.func == FuncId::AverageIf) && given(2))) {
            Err err = Err::None;
            if (!AsRef(p, n.kids[n.func == FuncId::SumIfs ? 0 : 2], here, sumRange, err))
                return V::Fail(err != Err::None ? err : Err::IllegalArgument);
        }
        double count = 0, sum = 0;
        Err bad = Err::None;
        // Starts at the second criterion, because visit has already tested the first with the
        // value in its hand.
        auto matchesAt = [&](long dc, long dr) {
            for (size_t k = 1; k < ranges.size(); k++)
                if (!crits[k].Matches(CellValue(ranges[k].sheet1, ranges[k].col1 + dc, ranges[k].row1 + dr)))
                    return false;
            return true;
        };
        // Takes one cell of the first range by its offsets. It returns false only after setting
        // bad, which the outer loop below checks to stop as well.
        auto visit = [&](long dc, long dr, const Value &v) {
            if (!crits[0].Matches(v) || !matchesAt(dc, dr))
                return true;
            if (!sums) {
                count++;
                return true;
            }
            Value s = CellValue(sumRange.sheet1, sumRange.col1 + dc, sumRange.row1 + dr);
            // Reached only for offsets where all criteria match, so an error elsewhere in the sum
            // range does no harm.
            if (s.IsError()) {
                bad = s.error;
                return false;
            }
            // Truth values, texts and empty cells are neither added nor counted, so AVERAGEIF
            // divides by the number of values really summed.
            if (s.kind == Value::Kind::Number) {
                sum = ApproxAdd(sum, s.number);
                count++;
            }
            return true;
        };
        const Ref &r0 = ranges[0];
        // A criterion such as "<>5" accepts an empty cell, whose partner in the sum range may hold
        // a number, so no cell may be passed over. Testing the first criterion is enough: where it
        // rejects empty cells, they fail whatever the others say.
        if (crits[0].Matches(Value())) {
            /* empty cells match too: every cell of the range is visited */
            for (long row = r0.row1; row <= r0.row2 && bad == Err::None; row++)
                for (long col = r0.col1; col <= r0.col2; col++)
                    if (!visit(col - r0.col1, row - r0.row1, CellValue(r0.sheet1, col, row)))
                        break;
        } else {
            ForEachCellInRange(r0, [&](int, long col, long row, const Value &v) {
                return visit(col - r0.col1, row - r0.row1, v);
            });
        }
        if (bad != Err::None)
            return V::Fail(bad);
        // No number to average, whether nothing matched or the matches held none, is a division by
        // zero.
        if (n.func == FuncId::AverageIf)
            return count == 0 ? V::Fail(Err::DivisionByZero) : Checked(sum / count);
        return sums ? Checked(sum) : V::Num(count);
    }

    /* ---- lookups ---- */
    case FuncId::VLookup:
    case FuncId::HLookup: {
        bool vertical = n.func == FuncId::VLookup;
        Value key = Arg(p, n, 0, here);
        if (key.IsError())
            return key;
        Ref t;
        Err err = Err::None;
        if (!AsRef(p, n.kids[1], here, t, err))
            return V::Fail(err != Err::None ? err : Err::IllegalArgument);
        double index = 0;
        Err e = num(2, index);
        // Leaving out the fourth argument means a sorted search.
        bool sorted = true;
        if (e == Err::None && given(3))
            e = ToBool(Arg(p, n, 3, here), sorted);
        if (e != Err::None)
            return V::Fail(e);
        index = ApproxFloor(index);
        if (index < 1)
            return V::Fail(Err::IllegalArgument);
        long width = vertical ? t.col2 - t.col1 + 1 : t.row2 - t.row1 + 1;
        // Compared as double, before the cast to long further down, so an enormous index is
        // refused and never converted.
        if (index > static_cast<double>(width))
            return V::Fail(Err::IllegalArgument);
        if (key.kind == Value::Kind::Empty)
            key = V::Num(0);
        long lo = vertical ? t.row1 : t.col1, hi = vertical ? t.row2 : t.col2;
        long found = -1;
        // A linear scan in both modes. In the sorted one, equal and smaller cells move "found" on:
        // in 10, 20, 20, 30 both 20 and 25 end at the third cell, while 5 stops at once with
        // nothing found. Cells of another kind than the key are passed over.
        for (long i = lo; i <= hi; i++) {
            Value v = vertical ? CellValue(t.sheet1, t.col1, i) : CellValue(t.sheet1, i, t.row1);
            int order = LookupOrder(v, key);
            if (order == 0) {
                found = i;
                if (!sorted)
                    break;
            } else if (sorted && order == 1) {
                break;   /* the first greater value ends a sorted search */
            } else if (sorted && order == -1) {
                found = i;
            }
        }
        if (found < 0)
            return V::Fail(Err::NotAvailable);
        long off = static_cast<long>(index) - 1;
        // The index counts from 1 with the searched column or row itself as 1, so the offset is
        // one less.
        Value v = vertical ? CellValue(t.sheet1, t.col1 + off, found) : CellValue(t.sheet1, found, t.row1 + off);
        return v;
    }
    case FuncId::Match: {
        Value key = Arg(p, n, 0, here);
        if (key.IsError())
            return key;
        Ref t;
        Err err = Err::None;
        if (!AsRef(p, n.kids[1], here, t, err))
            return V::Fail(err != Err::None ? err : Err::NotAvailable);
        double type = 1;
        if (given(2)) {
            Err e = num(2, type);
            if (e != Err::None)
                return V::Fail(e);
        }
        // The range must be a single row or a single column, otherwise a position would be
        // ambiguous. A single cell passes and is treated as a column.
        if (t.col1 != t.col2 && t.row1 != t.row2)
            return V::Fail(Err::NotAvailable);
        bool vertical = t.col1 == t.col2;
        long lo = vertical ? t.row1 : t.col1, hi = vertical ? t.row2 : t.col2;
        if (key.kind == Value::Kind::Empty)
            key = V::Num(0);
        long found = -1;
        // Type 0 takes the first equal cell. A positive type expects ascending cells and keeps the
        // last one not greater, a negative type descending cells and the last one not smaller: in
        // 30, 20, 10 the key 15 with type -1 moves on to 20, stops at 10 and gives 2.
        for (long i = lo; i <= hi; i++) {
            Value v = vertical ? CellValue(t.sheet1, t.col1, i) : CellValue(t.sheet1, i, t.row1);
            int order = LookupOrder(v, key);
            if (order == 0) {
                found = i;
                if (type == 0)
                    break;
            } else if (type > 0 && order == 1) {
                break;
            } else if (type > 0 && order == -1) {
                found = i;
            } else if (type < 0 && order == 1) {
                found = i;
            } else if (type < 0 && order == -1) {
                break;
            }
        }
        if (found < 0)
            return V::Fail(Err::NotAvailable);
        // The position counts from 1 within the range, not on the sheet.
        return V::Num(static_cast<double>(found - lo + 1));
    }
    case FuncId::Index: {
        Ref t;
        Err err = Err::None;
        if (!AsRef(p, n.kids[0], here, t, err))
            return V::Fail(err != Err::None ? err : Err::IllegalArgument);
        double row = 0, col = 0;
        Err e = Err::None;
        if (given(1))
            e = num(1, row);
        if (e == Err::None && given(2))
            e = num(2, col);
        if (e == Err::None && given(3)) {
            double area = 1;
            e = num(3, area);
            // A reference here is one area, so any area number other than 1 points at nothing.
            if (e == Err::None && ApproxFloor(area) != 1)
                return V::Fail(Err::NoRef);
        }
        if (e != Err::None)
            return V::Fail(e);
        row = ApproxFloor(row);
        col = ApproxFloor(col);
        if (t.sheet1 != t.sheet2 || row < 0 || col < 0)
            return V::Fail(row < 0 || col < 0 ? Err::IllegalArgument : Err::NoRef);
        long height = t.row2 - t.row1 + 1, width = t.col2 - t.col1 + 1;
        /* one index into a single row is its column */
        if (!given(2) && height == 1 && width > 1) {
            col = row;
            row = 0;
        }
        // Checked while still double, so the casts below only see values within the range.
        if (row > static_cast<double>(height) || col > static_cast<double>(width))
            return V::Fail(Err::IllegalArgument);
        Ref cell = t;
        // Index 0, or one left out, keeps the full extent in that direction: row 2 and column 0 of
        // A1:C3 leave A2:C2. EvalRef then turns what remains into the result for the formula's
        // place.
        if (row > 0)
            cell.row1 = cell.row2 = t.row1 + static_cast<long>(row) - 1;
        if (col > 0)
            cell.col1 = cell.col2 = t.col1 + static_cast<long>(col) - 1;
        return EvalRef(cell, here);
    }

    default:
        break;
    }
    // A function id without a case above ends as an unknown name.
    return V::Fail(Err::NoName);
}

// Evaluates node k as an array, row by row in out, with its size in rows and cols. Ranges are read
// directly, signs and arithmetic recurse into their operands, and everything else becomes an array
// of one element. The outputs count only when Err::None is returned.
Err Engine::ArrayOf(const Program &p, int k, const Place &here, std::vector<double> &out, long &rows, long &cols)
{
    /* an array the formula could not hold in memory is an error, not an
     * allocation of the whole sheet */
    constexpr long MAX_ELEMENTS = 1L << 22;
    const Node &n = p.nodes[static_cast<size_t>(k)];
    Ref r;
    Err err = Err::None;
    if ((n.kind == NodeKind::RangeRef || n.kind == NodeKind::Name) && AsRef(p, k, here, r, err)) {
        if (r.sheet1 != r.sheet2)
            return Err::NoValue;
        rows = r.row2 - r.row1 + 1;
        cols = r.col2 - r.col1 + 1;
        // Dividing the limit avoids the product rows * cols, which might overflow: with 1024
        // columns up to 4096 rows pass. The test for cols <= 0 must come first, as it guards the
        // division.
        if (rows <= 0 || cols <= 0 || rows > MAX_ELEMENTS / cols)
            return Err::NoValue;
        // Filled with zeros beforehand, so empty cells and texts count as 0 and the walk only has
        // to store numbers.
        out.assign(static_cast<size_t>(rows * cols), 0.0);
        Err cellErr = Err::None;
        ForEachCellInRange(r, [&](int, long col, long row, const Value &v) {
            if (v.IsError()) {
                cellErr = v.error;
                return false;
            }
            if (v.kind == Value::Kind::Number || v.kind == Value::Kind::Boolean)
                out[static_cast<size_t>((row - r.row1) * cols + (col - r.col1))] = v.number;
            return true;
        });
        return cellErr;
    }
    // The failed attempt at a reference left an error. Without one, a name that is no reference
    // goes on to be evaluated as a value below.
    if (err != Err::None)
        return err;
    if (n.kind == NodeKind::Negate || n.kind == NodeKind::Identity) {
        Err e = ArrayOf(p, n.kids[0], here, out, rows, cols);
        if (e == Err::None && n.kind == NodeKind::Negate)
            for (double &d : out)
                d = -d;
        return e;
    }
    // Only arithmetic works element by element; other operators are handed to Eval below and give
    // a single value.
    if (n.kind == NodeKind::Binary &&
        (n.op == BinOp::Add || n.op == BinOp::Sub || n.op == BinOp::Mul || n.op == BinOp::Div || n.op == BinOp::Pow)) {
        std::vector<double> a, b;
        long ra = 0, ca = 0, rb = 0, cb = 0;
        Err e = ArrayOf(p, n.kids[0], here, a, ra, ca);
        if (e == Err::None)
            e = ArrayOf(p, n.kids[1], here, b, rb, cb);
        if (e != Err::None)
            return e;
        // An operand of one element is spread over the other: A1:A3*2 multiplies each of the three
        // cells by 2. Otherwise both shapes must be the same, and the result takes the shape of
        // the larger operand.
        const bool oneA = a.size() == 1, oneB = b.size() == 1;
        if (!oneA && !oneB && (ra != rb || ca != cb))
            return Err::NoValue;
        rows = oneA ? rb : ra;
        cols = oneA ? cb : ca;
        out.resize(oneA ? b.size() : a.size());
        for (size_t i = 0; i < out.size(); i++) {
            double x = oneA ? a[0] : a[i], y = oneB ? b[0] : b[i];
            double v = 0;
            switch (n.op) {
            case BinOp::Add: v = ApproxAdd(x, y); break;
            case BinOp::Sub: v = ApproxAdd(x, -y); break;
            case BinOp::Mul: v = x * y; break;
            case BinOp::Div:
                // Tested before dividing so that it gets its own error and not the general one
                // below. A single zero divisor fails the whole array.
                if (y == 0)
                    return Err::DivisionByZero;
                v = x / y;
                break;
            default: v = std::pow(x, y); break;
            }
            // Catches overflow and undefined powers, such as the square root of -1 written as a
            // power.
            if (!std::isfinite(v))
                return Err::IllegalFPOperation;
            out[i] = v;
        }
        return Err::None;
    }
    Value v = Eval(p, k, here);
    if (v.IsError())
        return v.error;
    double d = 0;
    Err e = ToNumber(v, d);
    if (e != Err::None)
        return e;
    out.assign(1, d);
    rows = cols = 1;
    return Err::None;
}

} // namespace host::formula
