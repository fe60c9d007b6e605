/* odf_cells.h -- what a spreadsheet's content.xml holds, read with libxml2,
 * apart from the module's own scanner: the number and text cells of every
 * table, with the repeat counts of rows and cells carried out, for checking
 * what a load made of them.
 *
 * A number cell (value type float, percentage or currency) gives its
 * office:value as a double; a text cell (value type string, or no value
 * type and some text) gives all its paragraphs joined by "\n", with counted
 * spaces, tabs and line breaks carried out, spans and links flattened, and
 * comments and drawings left out.  Formula cells, the cells that hold the
 * results of an array formula, and booleans, dates and times are not
 * given; nor are the tables of DDE links, which cache other documents.  Whitespace in the text is kept as it stands, as
 * LibreOffice reads it.
 */
#ifndef TESTS_ODF_CELLS_H
#define TESTS_ODF_CELLS_H

#include <cstdint>
#include <functional>
#include <string>

namespace odf {

/* The sheet's size: cells beyond it are not given. */
constexpr uint64_t SHEET_COLUMNS = 16384;
constexpr uint64_t SHEET_ROWS = 1048576;

/* A text longer than this many bytes is not given (a counted space of a
 * hostile size must not make the reader build gigabytes). */
constexpr size_t TEXT_LIMIT = 1u << 20;

struct FileCell {
    enum class Kind { Number, Text } kind = Kind::Text;
    double value = 0;     /* Number: office:value */
    std::string text;     /* Text: UTF-8 */
    /* the same for every copy of a repeated cell or row, different for
     * every cell element of the file */
    uint64_t id = 0;
};

/* What the file holds that was not given, in cells. */
struct NotGiven {
    uint64_t beyondSheet = 0;   /* beyond SHEET_COLUMNS or SHEET_ROWS */
    uint64_t beyondLimit = 0;   /* beyond the limit of cells given */
    uint64_t noValue = 0;       /* a number cell without a readable office:value */
    uint64_t longText = 0;      /* a text beyond TEXT_LIMIT */
    uint64_t total() const;
};

struct Reading {
    bool wellFormed = false;
    std::string error;          /* libxml2's message when not well-formed */
    uint64_t given = 0;         /* cells given to the visitor */
    uint64_t sheets = 0;
    NotGiven notGiven;
};

struct Visitor {
    /* a table starts; sheet counts from 0 in the order of the file */
    std::function<void(size_t sheet, const std::string &name)> table;
    /* one cell; row and col count from 1; repeatedRow: the row element
     * stands for more than one row */
    std::function<void(size_t sheet, uint64_t row, uint64_t col, const FileCell &cell,
                       bool repeatedRow)> cell;
};

/* Reads content.xml (its bytes) and hands every number and text cell of
 * every table to the visitor, in the order of the file, at most cellLimit
 * of them. */
Reading ReadCells(const std::string &contentXml, uint64_t cellLimit, const Visitor &visitor);

} // namespace odf

#endif
