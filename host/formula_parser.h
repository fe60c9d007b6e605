/* formula_parser.h -- the parsed form of a formula in the host's syntax
 * (a flat vector of nodes) and the parser that makes it; the function codes
 * the engine computes, with their argument counts.
 */
#ifndef HOST_FORMULA_PARSER_H
#define HOST_FORMULA_PARSER_H

#include <functional>
#include <string>
#include <vector>

#include "formula_values.h"

namespace host::formula {

/* ---- the parsed form ---- */

enum class FuncId : unsigned char {
    Abs, CountA, Sum, Product, Fact, Exp, Ln, Log10, Gcd, Not, And, Or, If, Choose,
    Radians, Degrees, Sin, Cos, Tan, Sinh, Cosh, Tanh, Asin, Acos, Atan, Rand,
    Upper, Lower, Left, Right, Mid, Len, Value, Char, Average, Median, Var, Min, Max,
    Sqrt, Concatenate, Pi, Mod, Xor, Int, Round, Sign, IsText, IsNumber, IsBlank,
    Trim, Clean, Rept, True, False,
    /* by their ODS names */
    IsError, IsErr, IsNa, IsLogical, IsNonText, IsRefF, IsEven, IsOdd, IfError, IfNa, Na, T, N,
    Search, Find, Row, Column, Rows, Columns, Count, CountBlank, CountIf, SumIf, AverageIf,
    CountIfs, SumIfs, VLookup, HLookup, Index, Match, Text, Code, RoundDown, RoundUp, SumSq,
    Hyperlink, Concat, TextJoin, SumProduct,
    /* dates and times (formula_dates.cpp): host codes and ODS names */
    Date, DateValue, Time, TimeValue, Year, Month, Day, Hour, Minute, Second, Weekday, WeekNum,
    IsoWeekNum, EDate, EOMonth, DateDif, Days, Days360, NetworkDays, WorkDay, YearFrac, Today, Now,
};

struct FuncDef {
    const char *name;   /* as in the host's formula text: the code without "_" */
    FuncId id;
    unsigned char minArgs, maxArgs;
};

constexpr unsigned char MANY = 255;

/* The entry of a host code (upper case), or NULL. */
const FuncDef *FindFunction(const std::string &upperName);

enum class NodeKind : unsigned char {
    Number, Text, Boolean, Error, Missing, CellRef, RangeRef, Negate, Identity, Percent, Binary, Call,
    Name,   /* a named range or expression: text holds the name in upper case */
};

enum class BinOp : unsigned char { Add, Sub, Mul, Div, Pow, Concat, Eq, Ne, Lt, Gt, Le, Ge };

/* A cell (col1 == col2, row1 == row2, sheet1 == sheet2) or a range; sheets
 * are indexes into the document's pages. */
struct Ref {
    int sheet1 = 0, sheet2 = 0;
    long col1 = 0, row1 = 0, col2 = 0, row2 = 0;
    /* "$" before the column or row of each corner: these parts stay put
     * when the content of a name is used away from its base cell */
    bool absCol1 = false, absRow1 = false, absCol2 = false, absRow2 = false;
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

/* Parses src (with or without its leading "=") into out; a reference
 * without a sheet names homeSheet, sheets maps a sheet name to its index
 * (-1 for none).  A formula that does not parse leaves out.error set. */
using SheetLookup = std::function<int(const std::string &)>;
void Parse(const std::string &src, int homeSheet, const SheetLookup &sheets, Program &out);

} // namespace host::formula

#endif
