/* formula_eval.h -- the reference host's formula engine: computes the
 * formula cells of a document in the host's own formula syntax (the form
 * the import produces) and puts their results where the host shows them.
 *
 * The syntax: "=" and an expression of numbers (decimal comma or point),
 * "strings" (with "" for a quote), TRUE and FALSE, the operators
 * + - * / ^ & % = != <> < > <= >=, parentheses, cell names (A1, $A$1),
 * ranges (A1:B5), references to other sheets (@Sheet@A1, @S@A1:@S@B2),
 * calls of the host's function codes (SUM(, NUM(, LN(, ...) and of the
 * functions that keep their ODS names (VLOOKUP(, COUNTIF(, ISERROR(, ...)
 * with ";" between the arguments, and the document's named ranges and
 * expressions (mp_Names) by name.  Values and errors follow LibreOffice
 * Calc.
 */
#ifndef HOST_FORMULA_EVAL_H
#define HOST_FORMULA_EVAL_H

#include <cstddef>
#include <span>
#include <string>

#include "host.h"

namespace host {

/* The formula kinds of c_Type the computation gives a formula cell: a
 * number result (truth values included, and a cell without a result yet),
 * a text result, an error result.  A formula the host cannot compute gets
 * the kind of the result it keeps. */
constexpr UBYTE CELL_NUMBER_RESULT = 4;
constexpr UBYTE CELL_TEXT_RESULT = 5;
constexpr UBYTE CELL_ERROR_RESULT = 6;
/* c_Flags: the cell's c_Format is the one the computation inferred for its
 * result (the cell has none of its own); the next computation infers it
 * anew. */
constexpr UWORD CELL_INFERRED_FORMAT = 0x4000;

/* The format code a result takes where its cell has none, as LibreOffice
 * infers it (en-US standard codes):
 *   a date (DATE, TODAY, a date plus or minus days) "MM/DD/YY", a time
 *   (TIME, a time plus a number) "HH:MM:SS AM/PM", a date and time (NOW, a
 *   date plus a time) "MM/DD/YY HH:MM AM/PM", a difference or sum of two
 *   times "[HH]:MM:SS", a sum or difference with a percentage "0.00%", a
 *   truth value (comparisons, AND, ISBLANK, ...) "BOOLEAN";
 *   currency: the format of the amount (+, -, * with an amount, an amount
 *   divided by a number; an amount divided by an amount is a number);
 *   an amount an operation computed has the standard "[$$-409]#,##0.00;
 *   [RED]-[$$-409]#,##0.00" when it is an operand again;
 *   SUM, AVERAGE, MIN and MAX take the kind of their first argument where
 *   it is a reference (of a range, its last number), and keep its code for
 *   amounts, dates and times; a reference, IF and CHOOSE hand on the
 *   format of the cell or value they give, a date format of another
 *   locale as the en-US date of the same form;
 *   a date minus a date, and every other function (ROUND, ABS, EDATE,
 *   EOMONTH, WORKDAY, DATEVALUE, ...), give a plain number.
 * A cell whose c_Format is NULL gets the code in c_Format (AllocString,
 * marked CELL_INFERRED_FORMAT in c_Flags, its decimal places in c_Komma),
 * so that it shows and saves in
 * it. */

/* Computes every formula cell (c_Type 4, 5 or 6, the formula in
 * c_Original) of all pages, each after the cells it reads.  c_Text gets the
 * result as shown (a number through the cell's c_Format, FormatNumber
 * where it has none; the text itself, TRUE or
 * FALSE, or an error text such as "#DIV/0!" or "Err:522"), c_Value its
 * number (1 and 0 for booleans, 0 for text and errors), c_Type its kind
 * (CELL_NUMBER_RESULT, CELL_TEXT_RESULT, CELL_ERROR_RESULT) and a cell
 * without a format the one its result takes.  A formula the engine cannot
 * compute (a function it does not have, a reference into another
 * document) and every formula that needs its
 * result keep the c_Text and c_Value they have: the result the file
 * cached, where the import hands one over, else the formula's own text,
 * which a save takes for "no result"; c_Type becomes the kind of that
 * result.  Other cells are left as they are.  Dates are counted from the
 * document's null date (NullDateOf).
 *
 * A name (case-insensitive; one of the formula's own page before one of
 * the document) stands for its content, whose relative references move by
 * the formula's cell minus the name's base cell; a name that is not there
 * gives #NAME?, a cycle through names Err:522. */
void ComputeFormulas(Document &doc);

/* True when the function of this name gives another result at every
 * computation (RAND, TODAY, NOW: host codes RAN, TDY, NOW). */
bool IsVolatileFunction(const std::string &name);

/* True when the engine computes the function of this name, as it stands
 * before "(" in a formula (a host code without its "_", an ODS name such
 * as VLOOKUP, or TRUE/FALSE); letter case is ignored.  A formula with any
 * other function is not computed and keeps its result. */
bool IsComputedFunction(const std::string &name);

/* The host's standard display of a number, as LibreOffice's standard
 * format shows it: at most 15 significant digits with "." as the decimal
 * separator and no trailing zeros, "0" for zero; whole numbers up to 2^53
 * with all their digits, larger ones in exponent form ("1E+016",
 * "9.00719925474099E+015"), and numbers below 1E-4 that would need more
 * than nine decimals in exponent form too ("1E-10", "3.33333333333333E-05").
 * The cached value a save writes is the full double in c_Value, whatever
 * is shown. */
std::string FormatNumber(double value);

/* Room for any text of FormatNumber, its NUL included. */
constexpr size_t NUMBER_TEXT_ROOM = 32;

/* FormatNumber into text, with a NUL after it; returns its length. */
size_t FormatNumberTo(double value, std::span<char, NUMBER_TEXT_ROOM> text);

} // namespace host

#endif
