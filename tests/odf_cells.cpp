/* odf_cells.cpp -- reads the number and text cells of a content.xml with
 * libxml2's streaming reader: a row's cells are gathered, then handed on
 * once for every row the row element stands for.  Repeat counts are
 * clipped to the sheet, and a row repeated without content costs nothing;
 * what lies beyond the sheet or beyond the limit of cells is counted, not
 * walked through.
 */
#include "odf_cells.h"

#include <libxml/xmlreader.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace odf {

namespace {

// Elements and attributes are matched on these namespace URIs, not on prefixes, so a file that
// binds other prefixes to them reads the same.
constexpr const char *NS_OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr const char *NS_TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr const char *NS_TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr const char *NS_DRAW = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";

// Sums stop at UINT64_MAX instead of wrapping: a wrapped position would land a far-off cell back
// inside the sheet.
uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The test for zero comes first because it guards the division that detects the overflow.
uint64_t SaturatingMul(uint64_t a, uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

/* A repeat or space count: a positive whole number, else 1. */
uint64_t Count(const std::string &text)
{
    std::string t = Trim(text);
    uint64_t n = 0;
    // The whole text must be digits: "3x", "-2", an empty text and a number too big for 64 bits
    // all give 1. The result is thus at least 1, which lets callers compute a repeat minus 1
    // without wrapping below zero.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || end != t.data() + t.size() || n == 0)
        return 1;
    return n;
}

/* A cell element of a row, read whole. */
struct RowCell {
    uint64_t col = 0;       /* first column, from 1 */
    uint64_t repeat = 1;    /* columns it stands for */
    FileCell cell;
};

// A state machine over the reader's nodes. Start opens the nested states spreadsheet, table, row,
// cell and paragraph by storing their depths, and End closes them when the same depth comes back.
// EndCell keeps a finished cell in cells_, and EndRow gives the kept cells to the visitor. The
// xmlTextReader is borrowed and stays the caller's to free, and the visitor is held by reference,
// so both must outlive Run.
class Reader {
public:
    Reader(xmlTextReaderPtr r, uint64_t limit, const Visitor &v) : r_(r), limit_(limit), v_(v) {}

    Reading Run()
    {
        int ret = xmlTextReaderRead(r_);
        while (ret == 1) {
            bool skip = Node();
            // Next jumps over the whole subtree, so no end tag arrives for a skipped element.
            // Start must therefore return true only before it has stored a depth.
            ret = skip ? xmlTextReaderNext(r_) : xmlTextReaderRead(r_);
        }
        // libxml2 returns 0 at the end of the document and -1 on an error. Cells handed over
        // before an error stay given, so the caller has to look at wellFormed.
        reading_.wellFormed = ret == 0;
        return reading_;
    }

private:
    bool Is(const char *ns, const char *local) const
    {
        const xmlChar *u = xmlTextReaderConstNamespaceUri(r_);
        const xmlChar *l = xmlTextReaderConstLocalName(r_);
        return u != nullptr && l != nullptr && std::strcmp(reinterpret_cast<const char *>(u), ns) == 0 &&
               std::strcmp(reinterpret_cast<const char *>(l), local) == 0;
    }
    bool InNamespace(const char *ns) const
    {
        const xmlChar *u = xmlTextReaderConstNamespaceUri(r_);
        return u != nullptr && std::strcmp(reinterpret_cast<const char *>(u), ns) == 0;
    }
    /* An attribute of the current element ("" when absent). */
    std::string Attribute(const char *ns, const char *local, bool *present = nullptr) const
    {
        xmlChar *v = xmlTextReaderGetAttributeNs(r_, reinterpret_cast<const xmlChar *>(local),
                                                 reinterpret_cast<const xmlChar *>(ns));
        if (present != nullptr)
            *present = v != nullptr;
        if (v == nullptr)
            return "";
        std::string s(reinterpret_cast<const char *>(v));
        // libxml2 returns an allocated copy of the attribute, which has to be freed here once the
        // string holds it.
        xmlFree(v);
        return s;
    }

    /* Handles the current node; TRUE when its subtree is to be passed over. */
    bool Node()
    {
        const int type = xmlTextReaderNodeType(r_);
        const int depth = xmlTextReaderDepth(r_);
        if (type == XML_READER_TYPE_ELEMENT) {
            const bool empty = xmlTextReaderIsEmptyElement(r_) == 1;
            // The reader reports no end tag for an element written as <a/>, so End is called here
            // in its place; otherwise an empty cell or row would stay open and swallow what
            // follows.
            bool skip = Start(depth);
            if (empty && !skip)
                End(depth);
            return skip;
        }
        if (type == XML_READER_TYPE_END_ELEMENT) {
            End(depth);
            return false;
        }
        // The test is on the open paragraph, not on the direct parent, so text inside spans and
        // links joins the same paragraph. Whitespace nodes count too, or a blank between two spans
        // would be lost.
        if (paragraph_ >= 0 &&
            (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
             type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE)) {
            const xmlChar *value = xmlTextReaderConstValue(r_);
            if (value != nullptr)
                Append(reinterpret_cast<const char *>(value), std::strlen(reinterpret_cast<const char *>(value)));
        }
        return false;
    }

    void Append(const char *s, size_t n)
    {
        if (paragraphs_.empty())
            return;
        // A text of exactly TEXT_LIMIT bytes still fits. A piece that goes over is dropped whole,
        // and the flag makes EndCell count the cell rather than give a shortened text.
        if (textBytes_ + n > TEXT_LIMIT) {
            longText_ = true;
            return;
        }
        paragraphs_.back().append(s, n);
        textBytes_ += n;
    }

    bool Start(int depth)
    {
        // The outermost state not yet open decides what is looked for. Other elements return false
        // and are entered, which is how rows inside table-header-rows are found.
        if (spreadsheet_ < 0) {
            if (Is(NS_OFFICE, "spreadsheet"))
                spreadsheet_ = depth;
            return false;
        }
        if (table_ < 0) {
            /* the tables of DDE links are caches of other documents, not sheets */
            if (Is(NS_TABLE, "dde-links"))
                return true;
            if (Is(NS_TABLE, "table")) {
                table_ = depth;
                // Row numbers and array formula areas belong to one table, so both start afresh
                // here.
                nextRow_ = 1;
                matrices_.clear();
                // The number is passed before the increment, so sheets count from 0; EndRow gets
                // the same number back as sheets - 1.
                if (v_.table)
                    v_.table(static_cast<size_t>(reading_.sheets), Attribute(NS_TABLE, "name"));
                reading_.sheets++;
            }
            return false;
        }
        if (row_ < 0) {
            if (Is(NS_TABLE, "table-row")) {
                row_ = depth;
                // Read at the start tag because NoteNotGiven needs the row's repeat while the
                // cells are still being closed.
                rowRepeat_ = Count(Attribute(NS_TABLE, "number-rows-repeated"));
                nextCol_ = 1;
                cells_.clear();
            }
            return false;
        }
        if (cell_ < 0) {
            if (Is(NS_TABLE, "table-cell") || Is(NS_TABLE, "covered-table-cell"))
                StartCell(depth);
            return false;
        }
        /* inside a cell: comments and drawings are not the cell's text */
        if (Is(NS_OFFICE, "annotation") || InNamespace(NS_DRAW))
            return true;
        if (Is(NS_TEXT, "p") || Is(NS_TEXT, "h")) {
            // A paragraph nested in an open one adds its text to the outer one and starts no new
            // line.
            if (paragraph_ < 0) {
                paragraph_ = depth;
                if (!paragraphs_.empty())
                    textBytes_++;   /* the "\n" that will join it */
                paragraphs_.emplace_back();
            }
            return false;
        }
        if (paragraph_ >= 0) {
            if (Is(NS_TEXT, "s")) {
                uint64_t n = Count(Attribute(NS_TEXT, "c"));
                // Checked before the string is built, so a count of 4000000000 allocates nothing.
                // A text:s without a count stands for one space.
                if (n > TEXT_LIMIT)
                    longText_ = true;
                else
                    Append(std::string(n, ' ').data(), n);
            } else if (Is(NS_TEXT, "tab")) {
                Append("\t", 1);
            } else if (Is(NS_TEXT, "line-break")) {
                Append("\n", 1);
            }
        }
        return false;
    }

    void StartCell(int depth)
    {
        cell_ = depth;
        cellRepeat_ = Count(Attribute(NS_TABLE, "number-columns-repeated"));
        bool formula = false;
        (void)Attribute(NS_TABLE, "formula", &formula);
        // The presence of the attribute marks a formula, whatever it holds.
        cellFormula_ = formula;
        if (formula) {
            /* the cells an array formula spans hold its results */
            bool present = false;
            std::string cols = Attribute(NS_TABLE, "number-matrix-columns-spanned", &present);
            std::string rows = Attribute(NS_TABLE, "number-matrix-rows-spanned");
            if (present)
                matrices_.push_back({nextRow_, nextCol_, Count(rows), Count(cols)});
        }
        // Copied now, since the reader stands on the end tag by the time EndCell uses them.
        valueType_ = Attribute(NS_OFFICE, "value-type");
        value_ = Attribute(NS_OFFICE, "value");
        stringValue_ = Attribute(NS_OFFICE, "string-value", &hasStringValue_);
        paragraphs_.clear();
        paragraph_ = -1;
        textBytes_ = 0;
        longText_ = false;
    }

    void End(int depth)
    {
        // Open depths differ from one another and closed ones are -1, so at most one branch fits.
        // The end of a span or another untracked element matches none.
        if (depth == paragraph_) {
            paragraph_ = -1;
        } else if (depth == cell_) {
            EndCell();
            cell_ = -1;
        } else if (depth == row_) {
            EndRow();
            row_ = -1;
        } else if (depth == table_) {
            table_ = -1;
        } else if (depth == spreadsheet_) {
            spreadsheet_ = -1;
        }
    }

    /* Cells of this element inside the sheet's columns, those beyond. */
    void Columns(uint64_t first, uint64_t repeat, uint64_t &inside, uint64_t &beyond) const
    {
        // Needs a repeat of at least 1. Two cells from column 16384 give last = 16385, so 1 is
        // inside and 1 beyond; from column 16385 on, none is inside.
        uint64_t last = SaturatingAdd(first, repeat - 1);
        inside = first > SHEET_COLUMNS ? 0 : std::min(last, SHEET_COLUMNS) - first + 1;
        beyond = repeat - inside;
    }

    void EndCell()
    {
        const uint64_t col = nextCol_;
        // Moves on before any return, because cells that are not given still take up their
        // columns.
        nextCol_ = SaturatingAdd(nextCol_, cellRepeat_);
        if (cellFormula_ || InMatrix(nextRow_, col))
            return;
        RowCell rc;
        rc.col = col;
        rc.repeat = cellRepeat_;
        const std::string &type = valueType_;
        if (type == "float" || type == "percentage" || type == "currency") {
            rc.cell.kind = FileCell::Kind::Number;
            std::string v = Trim(value_);
            // from_chars ignores the locale, so the decimal sign is a point everywhere. Trailing
            // characters make the value unreadable, and the cell is counted under noValue.
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), rc.cell.value);
            if (v.empty() || ec != std::errc() || end != v.data() + v.size()) {
                NoteNotGiven(col, reading_.notGiven.noValue);
                return;
            }
        } else if (type == "boolean" || type == "date" || type == "time") {
            // Left out without being counted in notGiven, as are formula cells and array results.
            return;
        } else {
            // Takes in "string", a missing type and any type not named above.
            rc.cell.kind = FileCell::Kind::Text;
            if (longText_) {
                NoteNotGiven(col, reading_.notGiven.longText);
                return;
            }
            for (size_t i = 0; i < paragraphs_.size(); i++)
                rc.cell.text += (i > 0 ? "\n" : "") + paragraphs_[i];
            // The attribute serves only when the cell had no paragraph at all.
            if (paragraphs_.empty() && hasStringValue_)
                rc.cell.text = stringValue_;
            if (rc.cell.text.empty())
                return;
        }
        // Numbered once per kept element, from 1, so the copies made by column and row repeats
        // share the id.
        rc.cell.id = ++ids_;
        cells_.push_back(std::move(rc));
    }

    /* Counts the cells of an element that is not given, in every row the
     * row stands for (inside the sheet; the rest count as beyond it). */
    void NoteNotGiven(uint64_t col, uint64_t &counter)
    {
        uint64_t inside, beyond;
        Columns(col, cellRepeat_, inside, beyond);
        // Right only while the row is open, as nextRow_ must still be its first row.
        uint64_t rows = RowsInside();
        counter = SaturatingAdd(counter, SaturatingMul(inside, rows));
        // Two parts that do not overlap: the columns beyond the sheet in every row, and the
        // columns inside it in the rows past the last one.
        reading_.notGiven.beyondSheet =
            SaturatingAdd(reading_.notGiven.beyondSheet,
                          SaturatingAdd(SaturatingMul(beyond, rowRepeat_),
                                        SaturatingMul(inside, rowRepeat_ - rows)));
    }

    /* TRUE when the cell lies in the results of an array formula. */
    bool InMatrix(uint64_t row, uint64_t col) const
    {
        // Compares distances from the corner, so huge spans cannot overflow a sum. A 2 by 2 area
        // at row 4, column 2 covers rows 4 and 5 and columns 2 and 3; column 4 of row 5 is free.
        for (const Matrix &m : matrices_)
            if (row >= m.row && row - m.row < m.rows && col >= m.col && col - m.col < m.cols)
                return true;
        return false;
    }

    uint64_t RowsInside() const
    {
        // With nextRow_ at 1048576 and a repeat of 3, last is 1048578 and one row is inside.
        uint64_t last = SaturatingAdd(nextRow_, rowRepeat_ - 1);
        return nextRow_ > SHEET_ROWS ? 0 : std::min(last, SHEET_ROWS) - nextRow_ + 1;
    }

    void EndRow()
    {
        const uint64_t first = nextRow_;
        // Must be taken before nextRow_ moves on, since RowsInside starts from it.
        const uint64_t rows = RowsInside();
        nextRow_ = SaturatingAdd(nextRow_, rowRepeat_);
        // Drops areas no later row can reach. One of 2 rows at row 4 stays while nextRow_ is 5 (1
        // < 2) and goes at 6. This comes before the return for empty rows, which use up the area's
        // rows as well.
        std::erase_if(matrices_, [&](const Matrix &m) { return nextRow_ - m.row >= m.rows; });
        if (cells_.empty())
            return;
        /* what the rows hold inside the sheet; the rest is beyond it */
        uint64_t perRow = 0;
        for (const RowCell &rc : cells_) {
            uint64_t inside, beyond;
            Columns(rc.col, rc.repeat, inside, beyond);
            perRow = SaturatingAdd(perRow, inside);
            reading_.notGiven.beyondSheet = SaturatingAdd(
                reading_.notGiven.beyondSheet,
                SaturatingAdd(SaturatingMul(beyond, rowRepeat_), SaturatingMul(inside, rowRepeat_ - rows)));
        }
        // Worked out by multiplication, so the cells past the limit are known without visiting
        // them.
        const uint64_t total = SaturatingMul(perRow, rows);
        uint64_t given = 0;
        const size_t sheet = static_cast<size_t>(reading_.sheets - 1);
        // Both loops stop at the limit, which holds for the whole document, not for each row or
        // sheet. The work is thus bounded by the limit, whatever the repeats say.
        for (uint64_t r = 0; r < rows && reading_.given < limit_; r++)
            for (const RowCell &rc : cells_) {
                uint64_t inside, beyond;
                Columns(rc.col, rc.repeat, inside, beyond);
                for (uint64_t c = 0; c < inside && reading_.given < limit_; c++) {
                    if (v_.cell)
                        v_.cell(sheet, first + r, rc.col + c, rc.cell, rowRepeat_ > 1);
                    reading_.given++;
                    given++;
                }
            }
        // For one cell filling the whole sheet and a limit of 1000, this adds 16384 * 1048576 -
        // 1000.
        reading_.notGiven.beyondLimit = SaturatingAdd(reading_.notGiven.beyondLimit, total - given);
    }

    xmlTextReaderPtr r_;
    const uint64_t limit_;
    const Visitor &v_;
    Reading reading_;

    /* depth of the open element of each kind, -1 when none is open */
    int spreadsheet_ = -1, table_ = -1, row_ = -1, cell_ = -1, paragraph_ = -1;
    // The next positions are those of the open row and cell until EndRow and EndCell step them on
    // by the repeats.
    uint64_t nextRow_ = 1, rowRepeat_ = 1, nextCol_ = 1, cellRepeat_ = 1;
    std::vector<RowCell> cells_;
    uint64_t ids_ = 0;
    /* the array formulas of the table whose results reach the rows to come */
    struct Matrix {
        uint64_t row, col, rows, cols;
    };
    std::vector<Matrix> matrices_;

    /* the open cell */
    bool cellFormula_ = false, hasStringValue_ = false, longText_ = false;
    std::string valueType_, value_, stringValue_;
    std::vector<std::string> paragraphs_;
    size_t textBytes_ = 0;
};

} // namespace

uint64_t NotGiven::total() const
{
    return SaturatingAdd(SaturatingAdd(beyondSheet, beyondLimit), SaturatingAdd(noValue, longText));
}

Reading ReadCells(const std::string &contentXml, uint64_t cellLimit, const Visitor &visitor)
{
    Reading failed;
    // xmlReaderForMemory takes the size as an int, so a larger one would not survive the cast
    // below.
    if (contentXml.size() > static_cast<size_t>(INT32_MAX)) {
        failed.error = "content.xml is larger than the reader takes";
        return failed;
    }
    // NONET keeps the parser off the network, HUGE lifts libxml2's built-in size limits, NOCDATA
    // merges CDATA into text, and the last two keep messages off stderr.
    xmlTextReaderPtr r = xmlReaderForMemory(contentXml.data(), static_cast<int>(contentXml.size()),
                                            "content.xml", nullptr,
                                            XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOCDATA |
                                                XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (r == nullptr) {
        failed.error = "libxml2 cannot read it";
        return failed;
    }
    Reading reading = Reader(r, cellLimit, visitor).Run();
    if (!reading.wellFormed) {
        const xmlError *e = xmlGetLastError();
        // Trim takes off the line break that ends libxml2's messages and leaves a copy that does
        // not depend on libxml2's memory.
        reading.error = e != nullptr && e->message != nullptr ? Trim(e->message) : "not well-formed";
    }
    xmlFreeTextReader(r);
    return reading;
}

} // namespace odf
