/* formula_parser.cpp -- the parser of the host's formula syntax (see
 * formula_eval.h for the syntax) into the flat form of formula_parser.h. */
#include "formula_parser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host.h"

namespace host::formula {

namespace {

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
    /* functions that have no host code keep their ODS names */
    {"ISERROR", FuncId::IsError, 1, 1},   {"ISERR", FuncId::IsErr, 1, 1},
    {"ISNA", FuncId::IsNa, 1, 1},         {"ISLOGICAL", FuncId::IsLogical, 1, 1},
    {"ISNONTEXT", FuncId::IsNonText, 1, 1}, {"ISREF", FuncId::IsRefF, 1, 1},
    {"ISEVEN", FuncId::IsEven, 1, 1},     {"ISODD", FuncId::IsOdd, 1, 1},
    {"IFERROR", FuncId::IfError, 2, 2},   {"IFNA", FuncId::IfNa, 2, 2},
    {"NA", FuncId::Na, 0, 0},             {"T", FuncId::T, 1, 1},
    {"N", FuncId::N, 1, 1},               {"SEARCH", FuncId::Search, 2, 3},
    {"FIND", FuncId::Find, 2, 3},         {"ROW", FuncId::Row, 0, 1},
    {"COLUMN", FuncId::Column, 0, 1},     {"ROWS", FuncId::Rows, 1, 1},
    {"COLUMNS", FuncId::Columns, 1, 1},   {"COUNT", FuncId::Count, 1, MANY},
    {"COUNTBLANK", FuncId::CountBlank, 1, 1}, {"COUNTIF", FuncId::CountIf, 2, 2},
    {"SUMIF", FuncId::SumIf, 2, 3},       {"AVERAGEIF", FuncId::AverageIf, 2, 3},
    {"COUNTIFS", FuncId::CountIfs, 2, MANY}, {"SUMIFS", FuncId::SumIfs, 3, MANY},
    {"VLOOKUP", FuncId::VLookup, 3, 4},   {"HLOOKUP", FuncId::HLookup, 3, 4},
    {"INDEX", FuncId::Index, 1, 4},       {"MATCH", FuncId::Match, 2, 3},
    {"TXT", FuncId::Text, 2, 2},          {"CODE", FuncId::Code, 1, 1},
    {"ROUNDDOWN", FuncId::RoundDown, 1, 2}, {"ROUNDUP", FuncId::RoundUp, 1, 2},
    {"SUMSQ", FuncId::SumSq, 1, MANY},    {"HYPERLINK", FuncId::Hyperlink, 1, 2},
    {"SUMPRODUCT", FuncId::SumProduct, 1, MANY},
    {"COM.MICROSOFT.CONCAT", FuncId::Concat, 1, MANY},
    {"COM.MICROSOFT.TEXTJOIN", FuncId::TextJoin, 3, MANY},
    /* dates and times: the host codes of YEAR, MONTH, DAY, WEEKDAY, TODAY
     * and NOW, the others by their ODS names */
    {"YER", FuncId::Year, 1, 1},          {"MON", FuncId::Month, 1, 1},
    {"DAY", FuncId::Day, 1, 1},           {"WKD", FuncId::Weekday, 1, 2},
    {"TDY", FuncId::Today, 0, 0},         {"NOW", FuncId::Now, 0, 0},
    {"DATE", FuncId::Date, 3, 3},         {"DATEVALUE", FuncId::DateValue, 1, 1},
    {"TIME", FuncId::Time, 3, 3},         {"TIMEVALUE", FuncId::TimeValue, 1, 1},
    {"HOUR", FuncId::Hour, 1, 1},         {"MINUTE", FuncId::Minute, 1, 1},
    {"SECOND", FuncId::Second, 1, 1},     {"WEEKNUM", FuncId::WeekNum, 1, 2},
    {"ISOWEEKNUM", FuncId::IsoWeekNum, 1, 1}, {"EDATE", FuncId::EDate, 2, 2},
    {"EOMONTH", FuncId::EOMonth, 2, 2},   {"DATEDIF", FuncId::DateDif, 3, 3},
    {"DAYS", FuncId::Days, 2, 2},         {"DAYS360", FuncId::Days360, 2, 3},
    {"NETWORKDAYS", FuncId::NetworkDays, 2, 4}, {"WORKDAY", FuncId::WorkDay, 2, 4},
    {"YEARFRAC", FuncId::YearFrac, 2, 3},
};

} // namespace

// Walks the table from the top and returns a pointer into it, so the caller owns nothing and the
// entry outlives every program. The comparison is exact, so the name must already be upper case,
// as ReferenceOrName makes it; nullptr stands for a function the table does not hold.
const FuncDef *FindFunction(const std::string &upperName)
{
    if (upperName.empty())
        return nullptr;
    /* the first letter sorts out nearly every entry without a comparison
     * of the whole name */
    for (const FuncDef &f : FUNCTIONS)
        if (f.name[0] == upperName[0] && upperName == f.name)
            return &f;
    return nullptr;
}

namespace {

/* ---- the parser of the host's syntax ---- */

class Parser {
public:
    // The text and the sheet lookup are held by reference and the result is written straight into
    // out, so all three must outlive the parser. One parser serves one formula, since nothing
    // resets its state.
    Parser(const std::string &src, int homeSheet, const SheetLookup &sheets, Program &out)
        : s_(src), home_(homeSheet), sheets_(sheets), prog_(out) {}

    // Parses one whole expression and then insists that the text is used up. "=1+2)" stops at the
    // ")" and gives Err::Pair, while "=1 2" stops at the 2 and gives Err::OperatorExpected.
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
        // After a failure the nodes built so far are dropped and root is left as the caller set
        // it. Errors that became Error nodes do not come through here: they are part of a valid
        // program.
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
    // Open parentheses, signs and calls on the current path. Each level of them recurses through
    // the grammar methods again, so the check against MAX_NESTING bounds the use of the stack.
    // Some failing exits leave it raised, which does not matter because a failure ends in an empty
    // program.
    int depth_ = 0;
    Err err_ = Err::None;
    bool external_ = false;   /* the last sheet prefix named another document */

    // Records an error that voids the whole formula and returns -1, the index every grammar method
    // uses for "no node", so callers can return the result directly. Only the first error is kept:
    // those raised while the callers unwind are consequences of it.
    int Fail(Err e)
    {
        if (err_ == Err::None)
            err_ = e;
        return -1;
    }
    // Gives '\0' past the end, so callers can test for characters ahead without checking the
    // length first.
    char Peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
    void Skip()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            pos_++;
    }
    // Nodes refer to each other by index, which stays valid while the list grows. Kids are added
    // before their parent: "1+2*3" gives the numbers at 0, 1 and 2, the product at 3 with kids 1
    // and 2, and the sum at 4 with kids 0 and 3.
    int Add(Node n)
    {
        prog_.nodes.push_back(std::move(n));
        return static_cast<int>(prog_.nodes.size() - 1);
    }
    int Binary(BinOp op, int l, int r)
    {
        // A side that failed has no node, so the failure is passed up rather than stored as a kid
        // index of -1.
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
    // Makes an error that is a value within the formula, unlike Fail: parsing goes on, and
    // "1+#REF!" becomes a sum whose right kid is this node.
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
            // The two-character operators have to be tried first. Were "<" taken alone from "<=",
            // the "=" would be left to start the right operand, which Primary rejects.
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
    // Joins whole sums, since its operands come from Additive: "1&2+3" is 1&(2+3).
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
            // The result becomes the left side of the next round, which matters for the minus:
            // "10-3-2" is (10-3)-2, that is 5, not 9.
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
            // The right operand goes through Sign too, so "2^-3" needs no parentheses.
            l = Binary(BinOp::Pow, l, Sign());
        }
    }
    // Takes one sign and recurses for the rest, so "--2" becomes two Negate nodes. A plus is kept
    // as an Identity node rather than dropped.
    int Sign()
    {
        Skip();
        char c = Peek();
        if (c != '-' && c != '+')
            return Postfix();
        // A run of signs recurses once per character without any parenthesis, so it has to count
        // towards the nesting limit as well.
        if (++depth_ > MAX_NESTING)
            return Fail(Err::FormulaOverflow);
        pos_++;
        int kid = Sign();
        depth_--;
        return Unary(c == '-' ? NodeKind::Negate : NodeKind::Identity, kid);
    }
    // The percent sign binds tighter than a leading sign, so "-5%" negates the percentage. It may
    // be repeated: "50%%" wraps the number in two Percent nodes.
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

    // Chooses the kind of operand by its first character. The character is widened through
    // unsigned char because the cctype functions are undefined for negative values, which bytes
    // above 127 may have.
    int Primary()
    {
        Skip();
        // Once an error is set no further operand is parsed. The operator loops above may still
        // step over operators, but they move pos_ forward each time and so come to an end.
        if (err_ != Err::None)
            return -1;
        char c = Peek();
        unsigned char uc = static_cast<unsigned char>(c);
        // A separator starts a number only if a digit follows, so ",5" is 0.5. The comma is free
        // for this because arguments are separated by ";": "SUM(1,5)" has the single argument 1.5.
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
            // If the inner expression failed, this adds no new error, because Fail keeps the
            // earlier one.
            if (Peek() != ')')
                return Fail(Err::Pair);
            pos_++;
            depth_--;
            return e;
        }
        if (c == '@' || c == '$' || std::isalpha(uc) || c == '_')
            return ReferenceOrName();
        if (c == '#')
            return ErrorLiteral();
        if (c == '[')
            return Fail(Err::NotComputed);   /* a reference the import left in the file's form (another document) */
        // An operand is due but the text or the enclosing group ends, as in "1+" or "()". Empty
        // arguments do not get here, since Call turns them into Missing nodes first.
        if (c == '\0' || c == ')' || c == ';')
            return Fail(Err::VariableExpected);
        return Fail(Err::IllegalChar);
    }

    /* an error constant as LibreOffice writes it: #REF!, #N/A, ... */
    int ErrorLiteral()
    {
        static const std::pair<const char *, Err> errors[] = {
            {"#REF!", Err::NoRef},        {"#N/A", Err::NotAvailable}, {"#NAME?", Err::NoName},
            {"#DIV/0!", Err::DivisionByZero}, {"#VALUE!", Err::NoValue}, {"#NUM!", Err::IllegalFPOperation},
        };
        for (const auto &[text, err] : errors) {
            size_t len = std::strlen(text);
            // The match is case-sensitive. compare shortens the length to the text that is left,
            // so a constant cut off at the end simply fails to match.
            if (s_.compare(pos_, len, text) == 0) {
                pos_ += len;
                return ErrorNode(err);
            }
        }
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
            // k is the offset of the first exponent digit: 1 in "1E3", 2 in "1E+3". Nothing is
            // consumed until a digit is seen there, so in "2e" the letter stays unread.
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
        // A literal too large for a double, such as 1e999, comes back from strtod as infinity and
        // becomes an error value instead of a number.
        if (!std::isfinite(n.number))
            return ErrorNode(Err::IllegalFPOperation);
        return Add(std::move(n));
    }

    // Called with pos_ on the opening quote. A doubled quote inside stands for one quote, so
    // "a""b" yields a"b; a quote followed by anything else closes the text.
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
    bool CellName(long &col, long &row, bool &absCol, bool &absRow)
    {
        size_t p = pos_;
        bool dollarCol = p < s_.size() && s_[p] == '$';
        if (dollarCol)
            p++;
        size_t l0 = p;
        long c = 0;
        while (p < s_.size() && std::isalpha(static_cast<unsigned char>(s_[p])) && p - l0 < 4) {
            // Letters are digits from 1 to 26 with no zero: "BC" is 2*26+3 = 55, and "AA" follows
            // "Z" as 27. A fourth letter is read only so that the name can be refused.
            c = c * 26 + (std::toupper(static_cast<unsigned char>(s_[p])) - 'A' + 1);
            p++;
        }
        size_t letters = p - l0;
        if (letters < 1 || letters > 3)
            return false;
        bool dollarRow = p < s_.size() && s_[p] == '$';
        if (dollarRow)
            p++;
        size_t d0 = p;
        long r = 0;
        // Stopping after eight digits keeps r below 100000000, which fits a long of 32 bits. A
        // ninth digit is then caught by the check on the following character.
        while (p < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p])) && p - d0 < 8) {
            r = r * 10 + (s_[p] - '0');
            p++;
        }
        if (p == d0 || c > MAX_COLUMNS || r < 1 || r > MAX_ROWS)
            return false;
        if (p < s_.size()) {
            // The next character tells a cell from a longer name or a call. "L10" is both a cell
            // and a function code in the table: "L10+1" reads the cell, "L10(5)" is refused here
            // and ends up in Call.
            unsigned char n = static_cast<unsigned char>(s_[p]);
            if (std::isalnum(n) || n == '_' || n == '.' || n == '(')
                return false;
        }
        col = c;
        row = r;
        absCol = dollarCol;
        absRow = dollarRow;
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
        int sheet = sheets_(name);
        /* a sheet of another document ('file:///...'#$Sheet): the host
         * cannot read it */
        if (sheet < 0 && name.find("#$") != std::string::npos)
            external_ = true;
        return sheet;
    }

    /* one half of a reference: [@Sheet@]cell */
    bool RefHalf(int &sheet, long &col, long &row, bool &absCol, bool &absRow, bool &unknownSheet)
    {
        if (Peek() == '@') {
            int sh = SheetPrefix();
            if (sh == -2)
                return false;
            if (sh < 0)
                unknownSheet = true;
            sheet = sh;
        }
        return CellName(col, row, absCol, absRow);
    }

    // Tries a cell or range first, then goes back to the start and reads a name, which is a
    // function if a "(" follows. The order matters because a name such as "AB12" would otherwise
    // swallow a cell.
    int ReferenceOrName()
    {
        size_t start = pos_;
        int sheet = home_;
        long col = 0, row = 0;
        bool unknown = false, absCol = false, absRow = false;
        if (RefHalf(sheet, col, row, absCol, absRow, unknown)) {
            Node n;
            n.ref.sheet1 = n.ref.sheet2 = sheet;
            n.ref.col1 = n.ref.col2 = col;
            n.ref.row1 = n.ref.row2 = row;
            n.ref.absCol1 = n.ref.absCol2 = absCol;
            n.ref.absRow1 = n.ref.absRow2 = absRow;
            n.kind = NodeKind::CellRef;
            if (Peek() == ':') {
                size_t colon = pos_;
                pos_++;
                // The second half inherits the sheet of the first, not the home sheet: in
                // "@S@A1:B2" both corners lie on S.
                int sheet2 = sheet;
                long col2 = 0, row2 = 0;
                bool absCol2 = false, absRow2 = false;
                if (!RefHalf(sheet2, col2, row2, absCol2, absRow2, unknown)) {
                    pos_ = colon;
                    return Fail(Err::VariableExpected);
                }
                n.kind = NodeKind::RangeRef;
                // The corners may be written in any order, so sheets, columns and rows are each
                // sorted on their own: "B5:A2" is stored as columns 1 to 2 and rows 2 to 5.
                n.ref.sheet1 = std::min(sheet, sheet2);
                n.ref.sheet2 = std::max(sheet, sheet2);
                n.ref.col1 = std::min(col, col2);
                n.ref.col2 = std::max(col, col2);
                n.ref.row1 = std::min(row, row2);
                n.ref.row2 = std::max(row, row2);
                // The "$" marks travel with their coordinate when the corners are swapped.
                // "$B5:A$2" ends with column 1 relative, column 2 absolute, row 2 absolute and row
                // 5 relative.
                n.ref.absCol1 = col <= col2 ? absCol : absCol2;
                n.ref.absCol2 = col <= col2 ? absCol2 : absCol;
                n.ref.absRow1 = row <= row2 ? absRow : absRow2;
                n.ref.absRow2 = row <= row2 ? absRow2 : absRow;
            }
            // The test waits until both halves are read, so that the text after the reference
            // still parses. The flag is cleared here so that a later unknown sheet of this
            // document gives NoRef again.
            if (unknown) {
                bool external = external_;
                external_ = false;
                return ErrorNode(external ? Err::NotComputed : Err::NoRef);
            }
            return Add(std::move(n));
        }
        // RefHalf may have stepped over a sheet prefix before it failed.
        pos_ = start;
        if (Peek() == '@') {
            /* a reference whose target was deleted: @Sheet@#REF! */
            size_t end = s_.find('@', pos_ + 1);
            if (end != std::string::npos && s_.compare(end + 1, 5, "#REF!") == 0) {
                // Five characters of "#REF!" follow the "@" at end, so the text goes on at end +
                // 6.
                pos_ = end + 6;
                return ErrorNode(Err::NoRef);
            }
        }
        // Neither character can begin a name, and the loop below would stop at once with an empty
        // one.
        if (Peek() == '@' || Peek() == '$')
            return Fail(Err::IllegalChar);
        std::string name;
        while (pos_ < s_.size()) {
            unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (!std::isalnum(c) && c != '_' && c != '.')
                break;
            // Names are folded to upper case, which FindFunction relies on and which Name nodes
            // carry too. Dots belong to a name because of entries such as COM.MICROSOFT.CONCAT.
            name += static_cast<char>(std::toupper(c));
            pos_++;
        }
        Skip();
        if (Peek() != '(') {
            // Only the bare words become constants here; "TRUE()" has a parenthesis and goes
            // through the function table.
            if (name == "TRUE" || name == "FALSE") {
                Node n;
                n.kind = NodeKind::Boolean;
                n.number = name == "TRUE" ? 1 : 0;
                return Add(std::move(n));
            }
            Node n;
            // A name without a parenthesis is kept as it is and is no error at this stage.
            n.kind = NodeKind::Name;
            n.text = std::move(name);
            return Add(std::move(n));
        }
        return Call(name);
    }

    // Called with pos_ on the "(". The arguments are parsed before the name is looked up, so a
    // call of an unknown function is still consumed to its ")" and the rest of the formula is read
    // normally.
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
                // An argument left empty still holds its place: "IF(A1;;2)" has three kids with a
                // Missing node in the middle, and "F(1;)" has two arguments. Only "()" directly
                // after the name gives none.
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
                // The text ended inside the call, or two operands stand side by side as in "SUM(1
                // 2)".
                return Fail(Peek() == '\0' ? Err::Pair : Err::OperatorExpected);
            }
        }
        depth_--;
        const FuncDef *f = FindFunction(name);
        // The nodes of the arguments stay in the list with no parent, so code that walks the nodes
        // in order may meet some that root does not reach.
        if (f == nullptr)
            return ErrorNode(Err::NotComputed);
        // Missing arguments count as given: "MOD(;)" passes with two, while "SUM()" fails. MANY as
        // the upper bound means no limit besides MAX_ARGS.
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

} // namespace

void Parse(const std::string &src, int homeSheet, const SheetLookup &sheets, Program &out)
{
    /* the nodes are made in a scratch program that keeps its room from one
     * formula to the next, then moved into out at their number: one
     * allocation per formula instead of one per doubling of its nodes */
    static thread_local Program scratch;
    static thread_local bool scratchInUse = false;
    // The parser calls the sheet lookup in mid-formula. Should that lead to another Parse on the
    // same thread, the scratch nodes of the outer formula must not be touched, so the inner one
    // builds directly in out.
    if (scratchInUse) {
        Parser(src, homeSheet, sheets, out).Run();
        return;
    }
    scratchInUse = true;
    scratch.nodes.clear();
    // Run does not write root on failure, so this reset is what leaves -1 there instead of the
    // root of the previous formula.
    scratch.root = -1;
    scratch.error = Err::None;
    Parser(src, homeSheet, sheets, scratch).Run();
    out.root = scratch.root;
    out.error = scratch.error;
    out.nodes.clear();
    out.nodes.reserve(scratch.nodes.size());
    // The nodes keep their order, so the kid indices and root remain right in out.
    for (Node &n : scratch.nodes)
        out.nodes.push_back(std::move(n));
    scratch.nodes.clear();
    scratchInUse = false;
}

} // namespace host::formula
