/* formula_eval.h -- the reference host's formula engine: computes the
 * formula cells of a document in the host's own formula syntax (the form
 * the import produces) and puts their results where the host shows them.
 *
 * The syntax: "=" and an expression of numbers (decimal comma or point),
 * "strings" (with "" for a quote), TRUE and FALSE, the operators
 * + - * / ^ & % = != <> < > <= >=, parentheses, cell names (A1, $A$1),
 * ranges (A1:B5), references to other sheets (@Sheet@A1, @S@A1:@S@B2),
 * and calls of the host's function codes (SUM(, NUM(, LN(, ...) with ";"
 * between the arguments.  Values and errors follow LibreOffice Calc.
 */
#ifndef HOST_FORMULA_EVAL_H
#define HOST_FORMULA_EVAL_H

#include <string>

#include "host.h"

namespace host {

/* Computes every formula cell (c_Type 4, 5 or 6, the formula in
 * c_Original) of all pages, each after the cells it reads.  c_Text gets the
 * result as shown (FormatNumber for numbers, the text itself, TRUE or
 * FALSE, or an error text such as "#DIV/0!" or "Err:522"), c_Value its
 * number (1 and 0 for booleans, 0 for text and errors).  Other cells are
 * left as they are. */
void ComputeFormulas(Document &doc);

/* True when the engine computes the function of this name, as it stands
 * before "(" in a formula (a host code without its "_", or TRUE/FALSE);
 * letter case is ignored.  Other names give "#NAME?". */
bool IsComputedFunction(const std::string &name);

/* The host's standard display of a number: fixed-point notation with "."
 * as the decimal separator, rounded to 10 significant digits but never
 * dropping digits of the integer part (up to 15 significant digits there),
 * no trailing zeros, and "0" for zero.  No exponent form is used, so the
 * text survives the export, which keeps only digits, "-" and "." of a
 * formula cell's text as its cached value. */
std::string FormatNumber(double value);

} // namespace host

#endif
