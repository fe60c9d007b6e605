/* formula_engine.h -- the computation of a document's formula cells: the
 * index of the cells of every page, one slot per formula cell, evaluation
 * of the parsed form (formula_eval.cpp), the function library
 * (formula_functions.cpp, formula_library.cpp, formula_dates.cpp) and the
 * number formats results take (formula_formats.cpp).
 */
#ifndef HOST_FORMULA_ENGINE_H
#define HOST_FORMULA_ENGINE_H

#include <memory>
#include <random>
#include <regex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formula_parser.h"
#include "host.h"

namespace host::formula {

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
        /* the index of the cell's own format code in codes_, -1 for none,
         * GENERAL_CODE for the standard format set explicitly, NO_CODE
         * until first asked */
        std::vector<int> format;
    };
    static constexpr int NO_CODE = -2;
    static constexpr int GENERAL_CODE = -3;

    /* A named range or expression: its content is parsed on first use,
     * busy while it is being evaluated (a name met again closes a cycle). */
    struct NameEntry {
        const Name *name = nullptr;
        int sheet = -1;            /* the page of its base cell, or -1 */
        long baseCol = 1, baseRow = 1;
        bool busy = false;
        std::unique_ptr<Program> program;
    };

    std::vector<Page *> pages_;
    long nullDate_ = 0;   /* the document's null date (days after 1899-12-30) */
    int standardDecimals_ = -1;   /* the standard format's most decimal places, -1 none */
    std::vector<NameEntry> names_;
    /* scope (0 the document, n the n-th page) and name in upper case, then
     * the index into names_ */
    std::unordered_map<std::string, int> nameIndex_;
    /* added to the relative parts of references while the content of a
     * name is evaluated: the formula's cell minus the name's base cell */
    long shiftCol_ = 0, shiftRow_ = 0;
    /* the regular expressions of SEARCH, compiled once per pattern (NULL
     * for a pattern that is no valid expression) */
    std::unordered_map<std::string, std::unique_ptr<std::regex>> regexes_;
    const std::regex *Regex(const std::string &pattern);
    std::vector<PageIndex> index_;
    std::vector<Slot> slots_;
    /* the format codes of the cells formulas read, each once, with its kind */
    std::vector<std::string> codes_;
    std::vector<Fmt> codeKinds_;
    std::unordered_map<std::string, int> codeIndex_;
    int durationCode_ = -1;   /* the index of "[HH]:MM:SS", once interned */

    int Intern(const char *code);
    /* The cell's own format as (kind, code) on the value v; a cell without
     * one leaves v as it is. */
    Value WithCellFormat(Value v, int sheet, size_t i);
    /* The format code a result shows with where its cell has none; empty
     * for General. */
    std::string InferredCode(const Value &v) const;
    /* The format a sum, an average, a minimum or a maximum takes from its
     * first argument where that is a reference (of a range, its last
     * number); a first argument that is a value gives a plain number. */
    static Value AggregateFormat(Value result, const Value &first);
    /* The format of a + b, a - b, a * b, a / b; the code of a currency is
     * handed on from an operand that is a reference (one an operation
     * computed has the kind alone). */
    static void CombineFormats(BinOp op, const Value &a, bool aIsRef, const Value &b, bool bIsRef, Value &out);
    /* A formula cell's result as another formula reads it: with the format
     * its cell shows it in. */
    Value AsCellResult(Value v);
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
    Value EvalLibrary(const Program &p, const Node &n, const Place &here);
    Value EvalDate(const Program &p, const Node &n, const Place &here);
    /* Argument i of a date function as a number (ToNumber). */
    Err DateArg(const Program &p, const Node &call, size_t i, const Place &here, double &out);
    /* The holidays of NETWORKDAYS and WORKDAY (argument i, when given), as
     * whole days, sorted; a day outside the calendar is left out where
     * ignoreOutside, else Err:502. */
    Err Holidays(const Program &p, const Node &call, size_t i, const Place &here, bool ignoreOutside,
                 std::vector<long> &out);
    Value EvalName(const Node &n, const Place &here);
    /* The name a formula at here means by n.text, or NULL. */
    NameEntry *FindName(const std::string &upper, const Place &here);
    /* Parses a name's content on first use; false when it does not parse. */
    bool NameProgram(NameEntry &e, const Place &here);
    /* A node's reference with the shift of names applied. */
    Ref Shifted(const Ref &r) const;
    /* True when argument k of a call is a reference (a cell or range, or a
     * name that stands for one), with it in out; err is set when it is a
     * name that gives an error instead. */
    bool AsRef(const Program &p, int k, const Place &here, Ref &out, Err &err);
    bool AsRef(const Program &p, int k, const Place &here, Ref &out)
    {
        Err ignored = Err::None;
        return AsRef(p, k, here, out, ignored);
    }

    /* Calls f(value) for every cell with content in r, in row order; stops
     * early when f returns false or the recursion was interrupted. */
    template <typename F> void ForEachInRange(const Ref &r, F &&f);
    /* The same with the cell's sheet, column and row: f(s, col, row, value). */
    template <typename F> void ForEachCellInRange(const Ref &r, F &&f);

    enum class TextArg { ValueError, ParameterError, Convert };
    /* Calls f(number) for every number of the arguments; first, where
     * given, gets the format of the first argument where it is a reference
     * (of a range, its last number). */
    template <typename F>
    Err ForEachNumber(const Program &p, const Node &call, const Place &here, TextArg mode, F &&f,
                      Value *first = nullptr);
    Err CollectNumbers(const Program &p, const Node &call, const Place &here, TextArg mode,
                       std::vector<double> &out);
    /* The numbers of node k as an array (row by row, rows x cols): a range
     * gives its cells (texts and empty cells 0), arithmetic on arrays works
     * element by element (a single value goes with every element), anything
     * else is one number. */
    Err ArrayOf(const Program &p, int k, const Place &here, std::vector<double> &out, long &rows, long &cols);
    Value Logical(const Program &p, const Node &call, const Place &here);
    Value CountA(const Program &p, const Node &call, const Place &here);

    /* argument helpers: scalar value, number, text, truth */
    Value Arg(const Program &p, const Node &call, size_t i, const Place &here)
    {
        return Eval(p, call.kids[i], here);
    }
    /* A value as a number: a text that reads as a number, or as a date or
     * time in the en-US locale (days after the null date), converts. */
    Err ToNumber(const Value &v, double &out) const;
    bool TextAsNumber(const std::string &text, double &out) const;
    static Err ToText(const Value &v, std::string &out);
    static Err ToBool(const Value &v, bool &out);
};

/* The decimal places of a number, percent or currency code's first
 * section (c_Komma); 0 for the others. */
BYTE DecimalsOfCode(const char *code);
/* The kind of result (CELL_NUMBER_RESULT, ...) of a formula cell the host
 * does not compute, from the result it keeps: an error's name, a number
 * (a value, a format, a truth value, a shown zero) or a text. */
UBYTE CachedResultKind(const Cell *c);
/* The text a number or truth value shows in its cell, whose format is code
 * (NULL for General): through the formatter where the cell has a format
 * (dates counted from nullDate), else TRUE or FALSE for a truth value and
 * the standard display of a number (FormatNumber, or at most
 * standardDecimals decimal places where that is not -1). */
std::string ShownResult(const Value &v, const char *code, long nullDate, int standardDecimals = -1);

template <typename F>
void Engine::ForEachInRange(const Ref &r, F &&f)
{
    ForEachCellInRange(r, [&](int, long, long, const Value &v) { return f(v); });
}

template <typename F>
void Engine::ForEachCellInRange(const Ref &r, F &&f)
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
            if (c->c_Type != 0 && !f(s, c->c_Col, c->c_Row, ValueAt(s, i)))
                return;
            i++;
        }
    }
}

} // namespace host::formula

#endif
