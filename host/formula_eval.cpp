/* formula_eval.cpp -- the reference host's formula engine: parsing of the
 * host's formula syntax, evaluation with LibreOffice Calc's semantics, and
 * the computation of all formula cells of a document in dependency order.
 *
 * It owns nothing beyond one ComputeFormulas call: an index of the cells of
 * every page (sorted like pg_Table, by row then column), one slot per
 * formula cell holding its parsed formula and its result, and the work
 * stack of the computation.  Cells are read through the index; only the
 * c_Text and c_Value of formula cells are written.
 *
 * Each formula cell is computed once (memoised recursion); a cell met again
 * while it is being computed closes a cycle and gives "Err:522".  So that
 * long chains of references cannot exhaust the stack, the recursion stops
 * at a fixed depth and puts the cell it could not enter on a work stack;
 * that cell is computed first and the interrupted one is tried again.
 * Every cell on the work stack waits for the one above it, so reaching one
 * of them again from the top closes a cycle too.
 * Errors follow LibreOffice's codes and texts (#DIV/0!, #VALUE!, #NAME?,
 * #REF!, #NUM!, Err:5xx).  Text is in the host's 8-bit character set;
 * letter case and accents are handled for ISO-8859-1.
 */
#include "formula_eval.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <unordered_map>
#include <vector>

namespace host {

namespace {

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

/* ---- values ---- */

struct Value {
    enum class Kind : unsigned char { Empty, Number, Text, Boolean, Error };
    Kind kind = Kind::Empty;
    Err error = Err::None;
    double number = 0;
    std::string text;

    static Value Num(double d) { Value v; v.kind = Kind::Number; v.number = d; return v; }
    static Value Str(std::string s) { Value v; v.kind = Kind::Text; v.text = std::move(s); return v; }
    static Value Bool(bool b) { Value v; v.kind = Kind::Boolean; v.number = b ? 1 : 0; return v; }
    static Value Fail(Err e) { Value v; v.kind = Kind::Error; v.error = e; return v; }
    bool IsError() const { return kind == Kind::Error; }
};

/* A number that is not finite is the overflow error. */
Value Checked(double d)
{
    return std::isfinite(d) ? Value::Num(d) : Value::Fail(Err::IllegalFPOperation);
}

/* ---- numbers ---- */

/* x rounded to 15 significant digits: removes the binary noise of decimal
 * fractions (2.675 * 100 = 267.49999999999997) as LibreOffice does before
 * rounding and flooring. */
double Approx(double x)
{
    if (x == 0 || !std::isfinite(x))
        return x;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", x);
    return std::strtod(buf, nullptr);
}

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

/* Round half away from zero to d decimals (d may be negative). */
double RoundHalfAway(double x, long d)
{
    if (x == 0 || !std::isfinite(x))
        return x;
    d = std::clamp(d, -320L, 320L);
    double scale = std::pow(10.0, static_cast<double>(std::labs(d)));
    double y = d >= 0 ? x * scale : x / scale;
    if (!std::isfinite(y) || std::fabs(y) >= 1e17)
        return x;   /* no digits beyond what a double holds */
    y = Approx(y);
    double r = y < 0 ? -std::floor(-y + 0.5) : std::floor(y + 0.5);
    return d >= 0 ? r / scale : r * scale;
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

/* ---- the parsed form ---- */

enum class FuncId : unsigned char {
    Abs, CountA, Sum, Product, Fact, Exp, Ln, Log10, Gcd, Not, And, Or, If, Choose,
    Radians, Degrees, Sin, Cos, Tan, Sinh, Cosh, Tanh, Asin, Acos, Atan, Rand,
    Upper, Lower, Left, Right, Mid, Len, Value, Char, Average, Median, Var, Min, Max,
    Sqrt, Concatenate, Pi, Mod, Xor, Int, Round, Sign, IsText, IsNumber, IsBlank,
    Trim, Clean, Rept, True, False,
};

struct FuncDef {
    const char *name;   /* as in the host's formula text: the code without "_" */
    FuncId id;
    unsigned char minArgs, maxArgs;
};

constexpr unsigned char MANY = 255;

/* The host codes the engine computes, with their argument counts; TRUE and
 * FALSE are the OpenFormula forms of the two constants, which the import
 * passes through unchanged. */
constexpr FuncDef FUNCTIONS[] = {
    {"ABS", FuncId::Abs, 1, 1},       {"NUM", FuncId::CountA, 1, MANY},
    {"SUM", FuncId::Sum, 1, MANY},    {"PRT", FuncId::Product, 0, MANY},
    {"FAK", FuncId::Fact, 1, 1},      {"EXP", FuncId::Exp, 1, 1},
    {"LN", FuncId::Ln, 1, 1},         {"L10", FuncId::Log10, 1, 1},
    {"GCD", FuncId::Gcd, 1, MANY},    {"NOT", FuncId::Not, 1, 1},
    {"AND", FuncId::And, 1, MANY},    {"OR", FuncId::Or, 1, MANY},
    {"IF", FuncId::If, 1, 3},         {"SEL", FuncId::Choose, 2, MANY},
    {"RAD", FuncId::Radians, 1, 1},   {"DEG", FuncId::Degrees, 1, 1},
    {"SIN", FuncId::Sin, 1, 1},       {"COS", FuncId::Cos, 1, 1},
    {"TAN", FuncId::Tan, 1, 1},       {"SNH", FuncId::Sinh, 1, 1},
    {"CSH", FuncId::Cosh, 1, 1},      {"TNH", FuncId::Tanh, 1, 1},
    {"ASN", FuncId::Asin, 1, 1},      {"ACS", FuncId::Acos, 1, 1},
    {"ATN", FuncId::Atan, 1, 1},      {"RAN", FuncId::Rand, 0, 0},
    {"UPC", FuncId::Upper, 1, 1},     {"LWC", FuncId::Lower, 1, 1},
    {"LEF", FuncId::Left, 1, 2},      {"RIG", FuncId::Right, 1, 2},
    {"MID", FuncId::Mid, 3, 3},       {"LEN", FuncId::Len, 1, 1},
    {"VAL", FuncId::Value, 1, 1},     {"CHR", FuncId::Char, 1, 1},
    {"AVG", FuncId::Average, 1, MANY}, {"MED", FuncId::Median, 1, MANY},
    {"VAR", FuncId::Var, 1, MANY},    {"MIN", FuncId::Min, 1, MANY},
    {"MAX", FuncId::Max, 1, MANY},    {"SQR", FuncId::Sqrt, 1, 1},
    {"CSC", FuncId::Concatenate, 1, MANY}, {"PI", FuncId::Pi, 0, 0},
    {"MOD", FuncId::Mod, 2, 2},      {"XOR", FuncId::Xor, 1, MANY},
    {"INT", FuncId::Int, 1, 1},       {"ROU", FuncId::Round, 1, 2},
    {"SGN", FuncId::Sign, 1, 1},      {"ITX", FuncId::IsText, 1, 1},
    {"INM", FuncId::IsNumber, 1, 1},  {"IEC", FuncId::IsBlank, 1, 1},
    {"TRI", FuncId::Trim, 1, 1},      {"CLN", FuncId::Clean, 1, 1},
    {"REP", FuncId::Rept, 2, 2},      {"TRUE", FuncId::True, 0, 0},
    {"FALSE", FuncId::False, 0, 0},
};

const FuncDef *FindFunction(const std::string &upperName)
{
    for (const FuncDef &f : FUNCTIONS)
        if (upperName == f.name)
            return &f;
    return nullptr;
}

enum class NodeKind : unsigned char {
    Number, Text, Boolean, Error, Missing, CellRef, RangeRef, Negate, Identity, Percent, Binary, Call,
};

enum class BinOp : unsigned char { Add, Sub, Mul, Div, Pow, Concat, Eq, Ne, Lt, Gt, Le, Ge };

/* A cell (col1 == col2, row1 == row2, sheet1 == sheet2) or a range; sheets
 * are indexes into the document's pages. */
struct Ref {
    int sheet1 = 0, sheet2 = 0;
    long col1 = 0, row1 = 0, col2 = 0, row2 = 0;
};

struct Node {
    NodeKind kind = NodeKind::Missing;
    BinOp op = BinOp::Add;
    FuncId func = FuncId::Abs;
    Err error = Err::None;
    double number = 0;
    std::string text;
    Ref ref;
    std::vector<int> kids;   /* operands or arguments */
};

struct Program {
    std::vector<Node> nodes;
    int root = -1;
    Err error = Err::None;   /* a formula that does not parse */
};

/* ---- the parser of the host's syntax ---- */

class Parser {
public:
    using SheetLookup = std::function<int(const std::string &)>;

    Parser(const std::string &src, int homeSheet, const SheetLookup &sheets, Program &out)
        : s_(src), home_(homeSheet), sheets_(sheets), prog_(out) {}

    void Run()
    {
        if (s_.size() > MAX_FORMULA_LENGTH) {
            prog_.error = Err::FormulaOverflow;
            return;
        }
        pos_ = (!s_.empty() && s_[0] == '=') ? 1 : 0;
        int root = Comparison();
        Skip();
        if (err_ == Err::None && pos_ < s_.size())
            Fail(s_[pos_] == ')' ? Err::Pair : Err::OperatorExpected);
        if (err_ != Err::None) {
            prog_.error = err_;
            prog_.nodes.clear();
            return;
        }
        prog_.root = root;
    }

private:
    const std::string &s_;
    int home_;
    const SheetLookup &sheets_;
    Program &prog_;
    size_t pos_ = 0;
    int depth_ = 0;
    Err err_ = Err::None;

    int Fail(Err e)
    {
        if (err_ == Err::None)
            err_ = e;
        return -1;
    }
    char Peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
    void Skip()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            pos_++;
    }
    int Add(Node n)
    {
        prog_.nodes.push_back(std::move(n));
        return static_cast<int>(prog_.nodes.size() - 1);
    }
    int Binary(BinOp op, int l, int r)
    {
        if (l < 0 || r < 0)
            return -1;
        Node n;
        n.kind = NodeKind::Binary;
        n.op = op;
        n.kids = {l, r};
        return Add(std::move(n));
    }
    int Unary(NodeKind kind, int kid)
    {
        if (kid < 0)
            return -1;
        Node n;
        n.kind = kind;
        n.kids = {kid};
        return Add(std::move(n));
    }
    int ErrorNode(Err e)
    {
        Node n;
        n.kind = NodeKind::Error;
        n.error = e;
        return Add(std::move(n));
    }

    /* comparison := concat (op concat)* */
    int Comparison()
    {
        int l = Concat();
        for (;;) {
            Skip();
            BinOp op;
            char c = Peek(), d = Peek(1);
            size_t len = 1;
            if (c == '<' && d == '=') { op = BinOp::Le; len = 2; }
            else if (c == '>' && d == '=') { op = BinOp::Ge; len = 2; }
            else if (c == '<' && d == '>') { op = BinOp::Ne; len = 2; }
            else if (c == '!' && d == '=') { op = BinOp::Ne; len = 2; }
            else if (c == '<') op = BinOp::Lt;
            else if (c == '>') op = BinOp::Gt;
            else if (c == '=') op = BinOp::Eq;
            else return l;
            pos_ += len;
            l = Binary(op, l, Concat());
        }
    }
    int Concat()
    {
        int l = Additive();
        for (;;) {
            Skip();
            if (Peek() != '&')
                return l;
            pos_++;
            l = Binary(BinOp::Concat, l, Additive());
        }
    }
    int Additive()
    {
        int l = Multiplicative();
        for (;;) {
            Skip();
            char c = Peek();
            if (c != '+' && c != '-')
                return l;
            pos_++;
            l = Binary(c == '+' ? BinOp::Add : BinOp::Sub, l, Multiplicative());
        }
    }
    int Multiplicative()
    {
        int l = Power();
        for (;;) {
            Skip();
            char c = Peek();
            if (c != '*' && c != '/')
                return l;
            pos_++;
            l = Binary(c == '*' ? BinOp::Mul : BinOp::Div, l, Power());
        }
    }
    /* left-associative, below the signs: -2^2 is 4, 2^3^2 is 64 */
    int Power()
    {
        int l = Sign();
        for (;;) {
            Skip();
            if (Peek() != '^')
                return l;
            pos_++;
            l = Binary(BinOp::Pow, l, Sign());
        }
    }
    int Sign()
    {
        Skip();
        char c = Peek();
        if (c != '-' && c != '+')
            return Postfix();
        if (++depth_ > MAX_NESTING)
            return Fail(Err::FormulaOverflow);
        pos_++;
        int kid = Sign();
        depth_--;
        return Unary(c == '-' ? NodeKind::Negate : NodeKind::Identity, kid);
    }
    int Postfix()
    {
        int n = Primary();
        for (;;) {
            Skip();
            if (Peek() != '%')
                return n;
            pos_++;
            n = Unary(NodeKind::Percent, n);
        }
    }

    int Primary()
    {
        Skip();
        if (err_ != Err::None)
            return -1;
        char c = Peek();
        unsigned char uc = static_cast<unsigned char>(c);
        if (std::isdigit(uc) || ((c == '.' || c == ',') && std::isdigit(static_cast<unsigned char>(Peek(1)))))
            return NumberLiteral();
        if (c == '"')
            return StringLiteral();
        if (c == '(') {
            if (++depth_ > MAX_NESTING)
                return Fail(Err::FormulaOverflow);
            pos_++;
            int e = Comparison();
            Skip();
            if (Peek() != ')')
                return Fail(Err::Pair);
            pos_++;
            depth_--;
            return e;
        }
        if (c == '@' || c == '$' || std::isalpha(uc) || c == '_')
            return ReferenceOrName();
        if (c == '\0' || c == ')' || c == ';')
            return Fail(Err::VariableExpected);
        return Fail(Err::IllegalChar);
    }

    /* digits with one decimal comma or point, an optional exponent */
    int NumberLiteral()
    {
        std::string t;
        bool sep = false;
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (std::isdigit(static_cast<unsigned char>(c))) {
                t += c;
            } else if ((c == ',' || c == '.') && !sep) {
                sep = true;
                t += '.';
            } else {
                break;
            }
            pos_++;
        }
        if ((Peek() == 'e' || Peek() == 'E')) {
            size_t k = 1;
            if (Peek(1) == '+' || Peek(1) == '-')
                k = 2;
            if (std::isdigit(static_cast<unsigned char>(Peek(k)))) {
                t += 'e';
                if (k == 2)
                    t += Peek(1);
                pos_ += k;
                while (std::isdigit(static_cast<unsigned char>(Peek())))
                    t += s_[pos_++];
            }
        }
        Node n;
        n.kind = NodeKind::Number;
        n.number = std::strtod(t.c_str(), nullptr);
        if (!std::isfinite(n.number))
            return ErrorNode(Err::IllegalFPOperation);
        return Add(std::move(n));
    }

    int StringLiteral()
    {
        std::string t;
        pos_++;
        for (;;) {
            if (pos_ >= s_.size())
                return Fail(Err::IllegalChar);   /* no closing quote */
            char c = s_[pos_++];
            if (c == '"') {
                if (Peek() != '"')
                    break;
                pos_++;
            }
            t += c;
        }
        Node n;
        n.kind = NodeKind::Text;
        n.text = std::move(t);
        return Add(std::move(n));
    }

    /* A cell name at pos_: optional "$", one to three letters, optional
     * "$", digits, not followed by a name character or "(".  Moves pos_
     * past it and returns true, or leaves pos_ and returns false. */
    bool CellName(long &col, long &row)
    {
        size_t p = pos_;
        if (p < s_.size() && s_[p] == '$')
            p++;
        size_t l0 = p;
        long c = 0;
        while (p < s_.size() && std::isalpha(static_cast<unsigned char>(s_[p])) && p - l0 < 4) {
            c = c * 26 + (std::toupper(static_cast<unsigned char>(s_[p])) - 'A' + 1);
            p++;
        }
        size_t letters = p - l0;
        if (letters < 1 || letters > 3)
            return false;
        if (p < s_.size() && s_[p] == '$')
            p++;
        size_t d0 = p;
        long r = 0;
        while (p < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p])) && p - d0 < 8) {
            r = r * 10 + (s_[p] - '0');
            p++;
        }
        if (p == d0 || c > MAX_COLUMNS || r < 1 || r > MAX_ROWS)
            return false;
        if (p < s_.size()) {
            unsigned char n = static_cast<unsigned char>(s_[p]);
            if (std::isalnum(n) || n == '_' || n == '.' || n == '(')
                return false;
        }
        col = c;
        row = r;
        pos_ = p;
        return true;
    }

    /* "@Name@" before a cell name: the sheet's index, -1 for an unknown
     * sheet; -2 when the text is not a sheet prefix at all. */
    int SheetPrefix()
    {
        size_t end = s_.find('@', pos_ + 1);
        if (end == std::string::npos)
            return -2;
        std::string name = s_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        return sheets_(name);
    }

    /* one half of a reference: [@Sheet@]cell */
    bool RefHalf(int &sheet, long &col, long &row, bool &unknownSheet)
    {
        if (Peek() == '@') {
            int sh = SheetPrefix();
            if (sh == -2)
                return false;
            if (sh < 0)
                unknownSheet = true;
            sheet = sh;
        }
        return CellName(col, row);
    }

    int ReferenceOrName()
    {
        size_t start = pos_;
        int sheet = home_;
        long col = 0, row = 0;
        bool unknown = false;
        if (RefHalf(sheet, col, row, unknown)) {
            Node n;
            n.ref.sheet1 = n.ref.sheet2 = sheet;
            n.ref.col1 = n.ref.col2 = col;
            n.ref.row1 = n.ref.row2 = row;
            n.kind = NodeKind::CellRef;
            if (Peek() == ':') {
                size_t colon = pos_;
                pos_++;
                int sheet2 = sheet;
                long col2 = 0, row2 = 0;
                if (!RefHalf(sheet2, col2, row2, unknown)) {
                    pos_ = colon;
                    return Fail(Err::VariableExpected);
                }
                n.kind = NodeKind::RangeRef;
                n.ref.sheet1 = std::min(sheet, sheet2);
                n.ref.sheet2 = std::max(sheet, sheet2);
                n.ref.col1 = std::min(col, col2);
                n.ref.col2 = std::max(col, col2);
                n.ref.row1 = std::min(row, row2);
                n.ref.row2 = std::max(row, row2);
            }
            if (unknown)
                return ErrorNode(Err::NoRef);
            return Add(std::move(n));
        }
        pos_ = start;
        if (Peek() == '@' || Peek() == '$')
            return Fail(Err::IllegalChar);
        std::string name;
        while (pos_ < s_.size()) {
            unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (!std::isalnum(c) && c != '_' && c != '.')
                break;
            name += static_cast<char>(std::toupper(c));
            pos_++;
        }
        Skip();
        if (Peek() != '(') {
            if (name == "TRUE" || name == "FALSE") {
                Node n;
                n.kind = NodeKind::Boolean;
                n.number = name == "TRUE" ? 1 : 0;
                return Add(std::move(n));
            }
            return ErrorNode(Err::NoName);
        }
        return Call(name);
    }

    int Call(const std::string &name)
    {
        if (++depth_ > MAX_NESTING)
            return Fail(Err::FormulaOverflow);
        pos_++;   /* the "(" */
        std::vector<int> args;
        Skip();
        if (Peek() == ')') {
            pos_++;
        } else {
            for (;;) {
                Skip();
                int a;
                if (Peek() == ';' || Peek() == ')') {
                    Node m;
                    m.kind = NodeKind::Missing;
                    a = Add(std::move(m));
                } else {
                    a = Comparison();
                }
                if (a < 0)
                    return -1;
                args.push_back(a);
                if (args.size() > MAX_ARGS)
                    return Fail(Err::ParameterList);
                Skip();
                if (Peek() == ';') {
                    pos_++;
                    continue;
                }
                if (Peek() == ')') {
                    pos_++;
                    break;
                }
                return Fail(Peek() == '\0' ? Err::Pair : Err::OperatorExpected);
            }
        }
        depth_--;
        const FuncDef *f = FindFunction(name);
        if (f == nullptr)
            return ErrorNode(Err::NoName);
        if (args.size() < f->minArgs)
            return Fail(Err::ParameterExpected);
        if (f->maxArgs != MANY && args.size() > f->maxArgs)
            return Fail(Err::Pair);
        Node n;
        n.kind = NodeKind::Call;
        n.func = f->id;
        n.kids = std::move(args);
        return Add(std::move(n));
    }
};

/* ---- the engine ---- */

/* Where a formula stands: for implicit intersection of ranges. */
struct Place {
    int sheet;
    long col, row;
};

class Engine {
public:
    explicit Engine(Document &doc);
    void Run();

private:
    enum State : unsigned char { Fresh, Busy, Done };

    struct Slot {
        Cell *cell = nullptr;
        Place place{};
        State state = Fresh;
        bool queued = false;   /* on the work stack */
        Value value;
        std::unique_ptr<Program> program;
    };

    struct PageIndex {
        std::vector<std::pair<long, long>> keys;   /* (row, column), ascending */
        std::vector<Cell *> cells;                 /* the cell of each key */
        std::vector<int> slot;                     /* its formula slot, or -1 */
    };

    std::vector<Page *> pages_;
    std::vector<PageIndex> index_;
    std::vector<Slot> slots_;
    std::unordered_map<std::string, int> sheetNames_;
    int depth_ = 0;
    int top_ = -1;        /* the slot the work stack computes now */
    int deferred_ = -1;   /* the slot the recursion could not enter */
    std::mt19937_64 random_{std::random_device{}()};

    struct DepthGuard {
        int &d;
        explicit DepthGuard(int &depth) : d(depth) { d++; }
        ~DepthGuard() { d--; }
    };

    int FindSheet(const std::string &name) const;
    size_t LowerBound(const PageIndex &pi, long row, long col) const;
    Value CellValue(int sheet, long col, long row);
    Value ValueAt(int sheet, size_t i);
    Value Compute(int slot);
    Value Eval(const Program &p, int node, const Place &here);
    Value EvalRef(const Ref &r, const Place &here);
    Value EvalBinary(const Program &p, const Node &n, const Place &here);
    Value EvalCall(const Program &p, const Node &n, const Place &here);
    bool IsRef(const Node &n) const { return n.kind == NodeKind::CellRef || n.kind == NodeKind::RangeRef; }

    /* Calls f(value) for every cell with content in r, in row order; stops
     * early when f returns false or the recursion was interrupted. */
    template <typename F> void ForEachInRange(const Ref &r, F &&f);

    enum class TextArg { ValueError, ParameterError, Convert };
    template <typename F>
    Err ForEachNumber(const Program &p, const Node &call, const Place &here, TextArg mode, F &&f);
    Err CollectNumbers(const Program &p, const Node &call, const Place &here, TextArg mode,
                       std::vector<double> &out);
    Value Logical(const Program &p, const Node &call, const Place &here);
    Value CountA(const Program &p, const Node &call, const Place &here);

    /* argument helpers: scalar value, number, text, truth */
    Value Arg(const Program &p, const Node &call, size_t i, const Place &here)
    {
        return Eval(p, call.kids[i], here);
    }
    static Err ToNumber(const Value &v, double &out);
    static Err ToText(const Value &v, std::string &out);
    static Err ToBool(const Value &v, bool &out);
};

Engine::Engine(Document &doc)
{
    pages_ = doc.pages();
    index_.resize(pages_.size());
    for (size_t s = 0; s < pages_.size(); s++) {
        Page *page = pages_[s];
        PageIndex &pi = index_[s];
        for (MinNode *n = page->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
            auto *c = reinterpret_cast<Cell *>(n);
            pi.keys.emplace_back(c->c_Row, c->c_Col);
            pi.cells.push_back(c);
            if (c->c_Type >= 4 && c->c_Type <= 6) {
                pi.slot.push_back(static_cast<int>(slots_.size()));
                Slot slot;
                slot.cell = c;
                slot.place = {static_cast<int>(s), c->c_Col, c->c_Row};
                slots_.push_back(std::move(slot));
            } else {
                pi.slot.push_back(-1);
            }
        }
        const char *name = page->pg_Node.ln_Name != nullptr ? page->pg_Node.ln_Name : "";
        sheetNames_.emplace(name, static_cast<int>(s));
    }
}

/* Sheet names match exactly, else without regard to case; a name in
 * apostrophes ('My Sheet', with '' for an apostrophe) stands for the name
 * inside them. */
int Engine::FindSheet(const std::string &name) const
{
    auto it = sheetNames_.find(name);
    if (it != sheetNames_.end())
        return it->second;
    auto same = [](const std::string &a, const std::string &b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); i++)
            if (Upper(static_cast<unsigned char>(a[i])) != Upper(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    for (size_t s = 0; s < pages_.size(); s++)
        if (same(pages_[s]->pg_Node.ln_Name != nullptr ? pages_[s]->pg_Node.ln_Name : "", name))
            return static_cast<int>(s);
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
        std::string inner;
        for (size_t i = 1; i + 1 < name.size(); i++) {
            inner += name[i];
            if (name[i] == '\'' && name[i + 1] == '\'')
                i++;
        }
        return FindSheet(inner);
    }
    return -1;
}

size_t Engine::LowerBound(const PageIndex &pi, long row, long col) const
{
    auto it = std::lower_bound(pi.keys.begin(), pi.keys.end(), std::make_pair(row, col));
    return static_cast<size_t>(it - pi.keys.begin());
}

/* The value of the i-th cell of a sheet's index. */
Value Engine::ValueAt(int sheet, size_t i)
{
    const PageIndex &pi = index_[static_cast<size_t>(sheet)];
    int slot = pi.slot[i];
    if (slot >= 0)
        return Compute(slot);
    const Cell *c = pi.cells[i];
    switch (c->c_Type) {
    case 2:
        return Value::Num(c->c_Value);
    case 3: {
        /* TRUE and FALSE typed as they stand (the import's form of a
         * boolean cell) are truth values; "#TRUE" (type 1) stays text */
        const char *t = c->c_Text != nullptr ? c->c_Text : "";
        if (strcasecmp(t, "TRUE") == 0 || strcasecmp(t, "FALSE") == 0)
            return Value::Bool(strcasecmp(t, "TRUE") == 0);
        return Value::Str(t);
    }
    case 1:
        return Value::Str(c->c_Text != nullptr ? c->c_Text : "");
    default:
        return Value();
    }
}

Value Engine::CellValue(int sheet, long col, long row)
{
    const PageIndex &pi = index_[static_cast<size_t>(sheet)];
    size_t i = LowerBound(pi, row, col);
    if (i >= pi.keys.size() || pi.keys[i] != std::make_pair(row, col))
        return Value();
    return ValueAt(sheet, i);
}

template <typename F>
void Engine::ForEachInRange(const Ref &r, F &&f)
{
    for (int s = r.sheet1; s <= r.sheet2; s++) {
        const PageIndex &pi = index_[static_cast<size_t>(s)];
        size_t i = LowerBound(pi, r.row1, r.col1);
        while (i < pi.cells.size() && deferred_ < 0) {
            const Cell *c = pi.cells[i];
            if (c->c_Row > r.row2)
                break;
            if (c->c_Col < r.col1) {
                i = LowerBound(pi, c->c_Row, r.col1);
                continue;
            }
            if (c->c_Col > r.col2) {
                i = LowerBound(pi, c->c_Row + 1, r.col1);
                continue;
            }
            if (c->c_Type != 0 && !f(ValueAt(s, i)))
                return;
            i++;
        }
    }
}

/* The result of a formula cell, computed on first use.  A cell met while
 * it is being computed closes a cycle.  Deep in the recursion the cell is
 * not entered but recorded in deferred_; everything computed from then on
 * is thrown away and done again once that cell has its value. */
Value Engine::Compute(int index)
{
    Slot &slot = slots_[static_cast<size_t>(index)];
    if (slot.state == Done)
        return slot.value;
    /* a cell on the work stack waits, through the stack, for the one being
     * computed: needing it again closes a cycle, as a busy cell does */
    if (slot.state == Busy || (slot.queued && index != top_))
        return Value::Fail(Err::Circular);
    if (deferred_ >= 0)
        return Value::Fail(Err::Circular);   /* discarded */
    if (depth_ > MAX_EVAL_DEPTH) {
        deferred_ = index;
        return Value::Fail(Err::Circular);   /* discarded */
    }
    if (slot.program == nullptr) {
        slot.program = std::make_unique<Program>();
        const char *src = slot.cell->c_Original != nullptr ? slot.cell->c_Original
                                                           : (slot.cell->c_Text != nullptr ? slot.cell->c_Text : "");
        Parser::SheetLookup lookup = [this](const std::string &name) { return FindSheet(name); };
        Parser(src, slot.place.sheet, lookup, *slot.program).Run();
    }
    DepthGuard guard(depth_);
    slot.state = Busy;
    Value v;
    const Program &p = *slot.program;
    if (p.error != Err::None)
        v = Value::Fail(p.error);
    else
        v = Eval(p, p.root, slot.place);
    Slot &again = slots_[static_cast<size_t>(index)];
    if (deferred_ >= 0) {
        again.state = Fresh;
        return Value::Fail(Err::Circular);
    }
    if (v.kind == Value::Kind::Empty)
        v = Value::Num(0);   /* =A1 of an empty A1 shows 0 */
    again.state = Done;
    again.value = v;
    return v;
}

void Engine::Run()
{
    std::vector<int> work;
    for (size_t start = 0; start < slots_.size(); start++) {
        if (slots_[start].state == Done)
            continue;
        work.push_back(static_cast<int>(start));
        slots_[start].queued = true;
        while (!work.empty()) {
            int top = work.back();
            if (slots_[static_cast<size_t>(top)].state == Done) {
                slots_[static_cast<size_t>(top)].queued = false;
                work.pop_back();
                continue;
            }
            deferred_ = -1;
            depth_ = 0;
            top_ = top;
            Compute(top);
            if (deferred_ < 0)
                continue;
            slots_[static_cast<size_t>(deferred_)].queued = true;
            work.push_back(deferred_);
            deferred_ = -1;
        }
    }
    for (Slot &slot : slots_) {
        Cell *c = slot.cell;
        const Value &v = slot.value;
        switch (v.kind) {
        case Value::Kind::Number:
            SetString(c->c_Text, FormatNumber(v.number).c_str());
            c->c_Value = v.number;
            break;
        case Value::Kind::Boolean:
            SetString(c->c_Text, v.number != 0 ? "TRUE" : "FALSE");
            c->c_Value = v.number;
            break;
        case Value::Kind::Text:
            SetString(c->c_Text, v.text.c_str());
            c->c_Value = 0;
            break;
        case Value::Kind::Error:
            SetString(c->c_Text, ErrorText(v.error).c_str());
            c->c_Value = 0;
            break;
        case Value::Kind::Empty:
            SetString(c->c_Text, "0");
            c->c_Value = 0;
            break;
        }
    }
}

/* ---- conversions ---- */

Err Engine::ToNumber(const Value &v, double &out)
{
    switch (v.kind) {
    case Value::Kind::Empty: out = 0; return Err::None;
    case Value::Kind::Number:
    case Value::Kind::Boolean: out = v.number; return Err::None;
    case Value::Kind::Text: return TextToNumber(v.text, out) ? Err::None : Err::NoValue;
    case Value::Kind::Error: return v.error;
    }
    return Err::NoValue;
}

Err Engine::ToText(const Value &v, std::string &out)
{
    switch (v.kind) {
    case Value::Kind::Empty: out.clear(); return Err::None;
    case Value::Kind::Number:
    case Value::Kind::Boolean: out = NumberToText(v.number); return Err::None;
    case Value::Kind::Text: out = v.text; return Err::None;
    case Value::Kind::Error: return v.error;
    }
    return Err::NoValue;
}

Err Engine::ToBool(const Value &v, bool &out)
{
    switch (v.kind) {
    case Value::Kind::Empty: out = false; return Err::None;
    case Value::Kind::Number:
    case Value::Kind::Boolean: out = v.number != 0; return Err::None;
    case Value::Kind::Text: return Err::NoValue;
    case Value::Kind::Error: return v.error;
    }
    return Err::NoValue;
}

/* ---- evaluation ---- */

/* A reference where one value is wanted: the cell itself, or of a range
 * the cell in the formula's own row or column (implicit intersection). */
Value Engine::EvalRef(const Ref &r, const Place &here)
{
    if (r.sheet1 != r.sheet2)
        return Value::Fail(Err::NoValue);
    if (r.col1 == r.col2 && r.row1 == r.row2)
        return CellValue(r.sheet1, r.col1, r.row1);
    if (r.row1 == r.row2 && here.col >= r.col1 && here.col <= r.col2)
        return CellValue(r.sheet1, here.col, r.row1);
    if (r.col1 == r.col2 && here.row >= r.row1 && here.row <= r.row2)
        return CellValue(r.sheet1, r.col1, here.row);
    return Value::Fail(Err::NoValue);
}

Value Engine::Eval(const Program &p, int index, const Place &here)
{
    DepthGuard guard(depth_);
    const Node &n = p.nodes[static_cast<size_t>(index)];
    switch (n.kind) {
    case NodeKind::Number: return Value::Num(n.number);
    case NodeKind::Text: return Value::Str(n.text);
    case NodeKind::Boolean: return Value::Bool(n.number != 0);
    case NodeKind::Error: return Value::Fail(n.error);
    case NodeKind::Missing: return Value();
    case NodeKind::CellRef:
    case NodeKind::RangeRef: return EvalRef(n.ref, here);
    case NodeKind::Identity: return Eval(p, n.kids[0], here);
    case NodeKind::Negate:
    case NodeKind::Percent: {
        double d = 0;
        Err e = ToNumber(Eval(p, n.kids[0], here), d);
        if (e != Err::None)
            return Value::Fail(e);
        return Value::Num(n.kind == NodeKind::Negate ? -d : d / 100);
    }
    case NodeKind::Binary: return EvalBinary(p, n, here);
    case NodeKind::Call: return EvalCall(p, n, here);
    }
    return Value::Fail(Err::NoValue);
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

Value Engine::EvalBinary(const Program &p, const Node &n, const Place &here)
{
    Value a = Eval(p, n.kids[0], here);
    Value b = Eval(p, n.kids[1], here);
    if (n.op == BinOp::Concat) {
        std::string x, y;
        Err e = ToText(a, x);
        if (e == Err::None)
            e = ToText(b, y);
        if (e != Err::None)
            return Value::Fail(e);
        if (x.size() + y.size() > MAX_TEXT)
            return Value::Fail(Err::StringOverflow);
        return Value::Str(x + y);
    }
    if (n.op >= BinOp::Eq) {
        if (a.IsError())
            return a;
        if (b.IsError())
            return b;
        int c = CompareValues(a, b);
        switch (n.op) {
        case BinOp::Eq: return Value::Bool(c == 0);
        case BinOp::Ne: return Value::Bool(c != 0);
        case BinOp::Lt: return Value::Bool(c < 0);
        case BinOp::Gt: return Value::Bool(c > 0);
        case BinOp::Le: return Value::Bool(c <= 0);
        default: return Value::Bool(c >= 0);
        }
    }
    double x = 0, y = 0;
    Err e = ToNumber(a, x);
    if (e == Err::None)
        e = ToNumber(b, y);
    if (e != Err::None)
        return Value::Fail(e);
    switch (n.op) {
    case BinOp::Add: return Checked(ApproxAdd(x, y));
    case BinOp::Sub: return Checked(ApproxAdd(x, -y));
    case BinOp::Mul: return Checked(x * y);
    case BinOp::Div:
        if (y == 0)
            return Value::Fail(Err::DivisionByZero);
        return Checked(x / y);
    default: {   /* power */
        if (x == 0 && y == 0)
            return Value::Num(1);
        if (x < 0 && std::floor(y) != y) {
            /* an odd root of a negative number is defined: (-8)^(1/3) = -2 */
            double inv = 1 / y;
            double r = std::round(inv);
            if (std::fabs(inv - r) < 1e-10 && std::fmod(std::fabs(r), 2) == 1)
                return Checked(-std::pow(-x, y));
            return Value::Fail(Err::IllegalFPOperation);
        }
        return Checked(std::pow(x, y));
    }
    }
}

template <typename F>
Err Engine::ForEachNumber(const Program &p, const Node &call, const Place &here, TextArg mode, F &&f)
{
    for (int k : call.kids) {
        const Node &a = p.nodes[static_cast<size_t>(k)];
        if (IsRef(a)) {
            Err err = Err::None;
            ForEachInRange(a.ref, [&](const Value &v) {
                if (v.kind == Value::Kind::Number || v.kind == Value::Kind::Boolean)
                    f(v.number);
                else if (v.kind == Value::Kind::Error)
                    err = v.error;
                return err == Err::None;
            });
            if (err != Err::None)
                return err;
            continue;
        }
        Value v = Eval(p, k, here);
        double d = 0;
        switch (v.kind) {
        case Value::Kind::Error: return v.error;
        case Value::Kind::Text:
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
    if (count == 0)
        return Value::Fail(Err::NoValue);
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
        if (IsRef(a)) {
            ForEachInRange(a.ref, [&](const Value &) {
                count++;
                return true;
            });
        } else if (a.kind == NodeKind::Missing) {
            count++;
        } else {
            Value v = Eval(p, k, here);
            if (v.kind != Value::Kind::Empty)
                count++;
        }
    }
    return Value::Num(count);
}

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

    switch (n.func) {
    case FuncId::Abs: return math([](double x) { return V::Num(std::fabs(x)); });
    case FuncId::Sign: return math([](double x) { return V::Num(x > 0 ? 1 : (x < 0 ? -1 : 0)); });
    case FuncId::Int: return math([](double x) { return V::Num(ApproxFloor(x)); });
    case FuncId::Exp: return math([](double x) { return Checked(std::exp(x)); });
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
        Err e = num(0, x);
        if (e == Err::None && argc > 1)
            e = num(1, d);
        if (e != Err::None)
            return V::Fail(e);
        return V::Num(RoundHalfAway(x, static_cast<long>(std::clamp(std::trunc(d), -400.0, 400.0))));
    }

    case FuncId::Sum:
    case FuncId::Product: {
        bool sum = n.func == FuncId::Sum;
        double acc = sum ? 0 : 1;
        size_t count = 0;
        Err e = ForEachNumber(p, n, here, TextArg::ValueError, [&](double d) {
            acc = sum ? ApproxAdd(acc, d) : acc * d;
            count++;
        });
        if (e != Err::None)
            return V::Fail(e);
        return Checked(count == 0 ? 0 : acc);
    }
    case FuncId::Average: {
        double acc = 0;
        size_t count = 0;
        Err e = ForEachNumber(p, n, here, TextArg::ValueError, [&](double d) {
            acc = ApproxAdd(acc, d);
            count++;
        });
        if (e != Err::None)
            return V::Fail(e);
        if (count == 0)
            return V::Fail(Err::DivisionByZero);
        return Checked(acc / static_cast<double>(count));
    }
    case FuncId::Min:
    case FuncId::Max: {
        bool isMin = n.func == FuncId::Min;
        double best = 0;
        bool any = false;
        Err e = ForEachNumber(p, n, here, TextArg::ParameterError, [&](double d) {
            if (!any || (isMin ? d < best : d > best))
                best = d;
            any = true;
        });
        return e != Err::None ? V::Fail(e) : V::Num(best);
    }
    case FuncId::Median:
    case FuncId::Var: {
        std::vector<double> xs;
        Err e = CollectNumbers(p, n, here, TextArg::ParameterError, xs);
        if (e != Err::None)
            return V::Fail(e);
        if (n.func == FuncId::Var) {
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
        double r = ApproxAdd(num0, -(ApproxFloor(num0 / den) * den));
        if ((den > 0 && r >= 0 && r < den) || (den < 0 && r <= 0 && r > den))
            return Checked(r);
        return V::Fail(Err::NoValue);
    }
    case FuncId::Gcd: {
        double g = 0;
        Err bad = Err::None;
        Err e = ForEachNumber(p, n, here, TextArg::Convert, [&](double d) {
            double x = ApproxFloor(d);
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
        if (pick >= argc)
            return V::Bool(b);   /* IF(c; x) is FALSE when c is false */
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
        if (i < 1 || i >= static_cast<double>(argc))
            return V::Fail(Err::IllegalArgument);
        return Arg(p, n, static_cast<size_t>(i), here);
    }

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
        if (e == Err::None && argc > 1 && p.nodes[static_cast<size_t>(n.kids[1])].kind != NodeKind::Missing)
            e = num(1, count);
        if (e != Err::None)
            return V::Fail(e);
        count = ApproxFloor(count);
        if (count < 0)
            return V::Fail(Err::IllegalArgument);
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
        if (start > static_cast<double>(s.size()))
            return V::Str("");
        size_t from = static_cast<size_t>(start) - 1;
        size_t avail = s.size() - from;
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
            if (out.size() > MAX_TEXT)
                return V::Fail(Err::StringOverflow);
        }
        return V::Str(std::move(out));
    }
    case FuncId::Value: {
        Value v = Arg(p, n, 0, here);
        if (v.kind == Value::Kind::Error)
            return v;
        if (v.kind == Value::Kind::Number || v.kind == Value::Kind::Boolean)
            return v;
        if (v.kind == Value::Kind::Empty)
            return V::Num(0);
        double d = 0;
        return TextToNumber(v.text, d) ? V::Num(d) : V::Fail(Err::IllegalArgument);
    }
    case FuncId::IsText:
    case FuncId::IsNumber: {
        Value v = Arg(p, n, 0, here);
        if (n.func == FuncId::IsText)
            return V::Bool(v.kind == Value::Kind::Text);
        return V::Bool(v.kind == Value::Kind::Number || v.kind == Value::Kind::Boolean);
    }
    case FuncId::IsBlank: {
        const Node &a = p.nodes[static_cast<size_t>(n.kids[0])];
        if (!IsRef(a))
            return V::Bool(false);
        Value v = EvalRef(a.ref, here);
        return V::Bool(v.kind == Value::Kind::Empty && !v.IsError());
    }
    }
    return V::Fail(Err::NoName);
}

} // namespace

std::string FormatNumber(double x)
{
    if (x == 0 || !std::isfinite(x))
        return "0";
    double a = std::fabs(x);
    int e = static_cast<int>(std::floor(std::log10(a)));
    if (e >= 15) {
        /* whole digits beyond what a double holds exactly: 15 significant
         * digits, then zeros */
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.14e", x);
        std::string s = buf;
        size_t ep = s.find('e');
        int exp = std::atoi(s.c_str() + ep + 1);
        std::string digits;
        for (size_t i = 0; i < ep; i++)
            if (std::isdigit(static_cast<unsigned char>(s[i])))
                digits += s[i];
        while (static_cast<int>(digits.size()) < exp + 1)
            digits += '0';
        return (x < 0 ? "-" : "") + digits;
    }
    int decimals = e >= 0 ? std::max(0, 9 - e) : 9 - e;
    std::vector<char> buf(static_cast<size_t>(decimals) + 32);
    std::snprintf(buf.data(), buf.size(), "%.*f", decimals, x);
    std::string s = buf.data();
    if (s.find('.') != std::string::npos) {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.')
            s.pop_back();
    }
    if (s == "-0")
        s = "0";
    return s;
}

bool IsComputedFunction(const std::string &name)
{
    std::string upper;
    for (char c : name)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return FindFunction(upper) != nullptr;
}

void ComputeFormulas(Document &doc)
{
    /* most documents hold no formula: then there is nothing to index */
    if (!doc.formulas_)
        return;
    Engine engine(doc);
    engine.Run();
}

} // namespace host
