/* document_view.cpp -- the output forms of a host document for odshost
 * load: "grid" (each sheet as a readable table), "csv" (one sheet as RFC
 * 4180 CSV), "json" (the whole document, the form ReadDocumentJson reads
 * back) and "none".  All text goes out in UTF-8.
 */
#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host.h"
#include "number_format.h"

namespace host {

/* The names of the document, in the form ReadDocumentJson reads
 * (document_json.cpp). */
nlohmann::ordered_json NamesJson(const Document &doc);

namespace {

/* Grid form: cells are cut to this many characters, and a sheet shows at
 * most this many rows and columns (the rest is counted in a note). */
constexpr size_t GRID_CELL_WIDTH = 14;
constexpr long GRID_MAX_ROWS = 500;
constexpr long GRID_MAX_COLS = 40;

/* The pens a cell has when nothing sets them. */
constexpr ULONG DEFAULT_FG = 0x000000;
constexpr ULONG DEFAULT_BG = 0xFFFFFF;

std::vector<Cell *> CellsOf(const Page *page)
{
    std::vector<Cell *> cells;
    for (MinNode *n = page->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ)
        cells.push_back(reinterpret_cast<Cell *>(n));
    return cells;
}

} // namespace

/* What a cell shows: a number with a format through it (whatever set the
 * format last), and one in the standard format through it where the
 * document limits that format's decimal places; a text (a constant or a
 * formula's text result) through the format's text section, anything else
 * its text. */
std::string DisplayText(const Cell *c, long nullDate, int standardDecimals)
{
    const char *text = c->c_Text != nullptr ? c->c_Text : "";
    if (c->c_Type == 2 && (c->c_Format != nullptr || standardDecimals >= 0))
        return HostToUtf8(FormatValue(c->c_Value, c->c_Format, nullDate, standardDecimals).c_str());
    if (c->c_Format != nullptr) {
        if (c->c_Type == 1 || c->c_Type == 3 || c->c_Type == 5)
            return HostToUtf8(FormatText(text, c->c_Format).c_str());
    }
    return HostToUtf8(text);
}

namespace {

long NullDate(const Document &doc)
{
    return NullDateOf(doc.mappe()->mp_Prefs);
}

int StandardDecimals(const Document &doc)
{
    return static_cast<int>(StandardDecimalsOf(doc.mappe()->mp_Prefs));
}

/* The last column and row that hold a cell with a non-empty display text. */
void UsedExtent(const std::vector<Cell *> &cells, long &cols, long &rows)
{
    cols = rows = 0;
    for (const Cell *c : cells)
        if (c->c_Text != nullptr && c->c_Text[0] != '\0') {
            cols = std::max(cols, c->c_Col);
            rows = std::max(rows, c->c_Row);
        }
}

std::string ColumnName(long col)
{
    std::string name;
    while (col > 0) {
        long r = (col - 1) % 26;
        name.insert(name.begin(), static_cast<char>('A' + r));
        col = (col - 1) / 26;
    }
    return name;
}

/* Number of code points of UTF-8 text. */
size_t Utf8Length(const std::string &s)
{
    size_t n = 0;
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80)
            n++;
    return n;
}

/* Text cut to width code points (with "~" marking the cut), line breaks and
 * tabs shown as blanks, padded with blanks to width. */
std::string Fit(const std::string &text, size_t width)
{
    std::string flat;
    for (char ch : text)
        flat += (ch == '\n' || ch == '\r' || ch == '\t') ? ' ' : ch;
    std::string out;
    size_t n = 0;
    bool cut = Utf8Length(flat) > width;
    size_t keep = cut ? width - 1 : width;
    for (size_t i = 0; i < flat.size(); i++) {
        unsigned char ch = static_cast<unsigned char>(flat[i]);
        if ((ch & 0xC0) != 0x80) {
            if (n == keep)
                break;
            n++;
        }
        out += flat[i];
    }
    if (cut) {
        out += '~';
        n++;
    }
    out.append(width - n, ' ');
    return out;
}

/* "1 row", "2 rows". */
static std::string Counted(long n, const char *noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

void PrintGrid(const Document &doc, std::ostream &out)
{
    int number = 0;
    for (Page *page : doc.pages()) {
        number++;
        std::vector<Cell *> cells = CellsOf(page);
        long cols, rows;
        UsedExtent(cells, cols, rows);
        out << "Sheet " << number << ": " << HostToUtf8(page->pg_Node.ln_Name) << " ("
            << Counted(cols, "column") << ", " << Counted(rows, "row") << " in use)\n";
        if (cols == 0) {
            out << "\n";
            continue;
        }
        long showCols = std::min(cols, GRID_MAX_COLS), showRows = std::min(rows, GRID_MAX_ROWS);
        std::vector<std::vector<std::string>> grid(static_cast<size_t>(showRows),
                                                   std::vector<std::string>(static_cast<size_t>(showCols)));
        for (const Cell *c : cells)
            if (c->c_Col <= showCols && c->c_Row <= showRows)
                grid[static_cast<size_t>(c->c_Row - 1)][static_cast<size_t>(c->c_Col - 1)] =
                    DisplayText(c, NullDate(doc), StandardDecimals(doc));
        size_t rowWidth = std::to_string(showRows).size();
        std::string rule(rowWidth, '-');
        out << std::string(rowWidth, ' ');
        for (long c = 1; c <= showCols; c++) {
            out << " | " << Fit(ColumnName(c), GRID_CELL_WIDTH);
            rule += "-+-" + std::string(GRID_CELL_WIDTH, '-');
        }
        out << "\n" << rule << "\n";
        for (long r = 1; r <= showRows; r++) {
            std::string label = std::to_string(r);
            out << std::string(rowWidth - label.size(), ' ') << label;
            for (long c = 1; c <= showCols; c++)
                out << " | " << Fit(grid[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)], GRID_CELL_WIDTH);
            out << "\n";
        }
        if (cols > showCols || rows > showRows)
            out << "(" << Counted(cols - showCols, "more column") << " and "
                << Counted(rows - showRows, "more row") << " not shown)\n";
        out << "\n";
    }
}

std::string CsvField(const std::string &text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string q = "\"";
    for (char ch : text) {
        if (ch == '"')
            q += '"';
        q += ch;
    }
    return q + "\"";
}

void PrintCsv(const Document &doc, int sheet, std::ostream &out)
{
    std::vector<Page *> pages = doc.pages();
    if (sheet < 1 || static_cast<size_t>(sheet) > pages.size())
        return;
    std::vector<Cell *> cells = CellsOf(pages[static_cast<size_t>(sheet - 1)]);
    long cols, rows;
    UsedExtent(cells, cols, rows);
    size_t next = 0;   /* cells are ordered by row, then column */
    for (long r = 1; r <= rows; r++) {
        std::vector<std::string> fields(static_cast<size_t>(cols));
        while (next < cells.size() && cells[next]->c_Row <= r) {
            const Cell *c = cells[next++];
            if (c->c_Row == r && c->c_Col <= cols)
                fields[static_cast<size_t>(c->c_Col - 1)] = DisplayText(c, NullDate(doc), StandardDecimals(doc));
        }
        for (long c = 0; c < cols; c++) {
            if (c > 0)
                out << ',';
            out << CsvField(fields[static_cast<size_t>(c)]);
        }
        out << "\r\n";
    }
}

std::string Colour(ULONG pen)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(pen & 0xFFFFFF));
    return buf;
}

nlohmann::ordered_json CellJson(const Cell *c, long nullDate, int standardDecimals)
{
    nlohmann::ordered_json j;
    j["col"] = c->c_Col;
    j["row"] = c->c_Row;
    j["type"] = c->c_Type;
    const char *input = c->c_Original != nullptr ? c->c_Original : c->c_Text;
    j["input"] = HostToUtf8(input != nullptr ? input : "");
    j["text"] = DisplayText(c, nullDate, standardDecimals);
    if (c->c_Format != nullptr)
        j["format"] = HostToUtf8(c->c_Format);
    if (c->c_Note != nullptr && c->c_Note[0] != '\0')
        j["note"] = HostToUtf8(c->c_Note);
    if (c->c_FontInfo != nullptr && c->c_FontInfo->fi_Style != 0)
        j["font"] = c->c_FontInfo->fi_Style;
    if (c->c_FontInfo != nullptr && c->c_FontInfo->fi_Family != nullptr
        && c->c_FontInfo->fi_Family->ln_Name != nullptr)
        j["font_family"] = HostToUtf8(c->c_FontInfo->fi_Family->ln_Name);
    if (c->c_FontInfo != nullptr && c->c_FontInfo->fi_FontSize != nullptr)
        j["font_size"] = static_cast<const FontSize *>(c->c_FontInfo->fi_FontSize)->fs_PointHeight / 65536.0;
    if ((c->c_APen & 0xFFFFFF) != DEFAULT_FG)
        j["fg"] = Colour(c->c_APen);
    if ((c->c_BPen & 0xFFFFFF) != DEFAULT_BG)
        j["bg"] = Colour(c->c_BPen);
    if (c->c_Alignment != 0)
        j["align"] = c->c_Alignment;
    bool border = false;
    for (int i = 0; i < 4; i++)
        border = border || c->c_Border[i] != 0;
    if (border) {
        j["border"] = {c->c_Border[0], c->c_Border[1], c->c_Border[2], c->c_Border[3]};
        j["border_color"] = {Colour(c->c_BorderColor[0]), Colour(c->c_BorderColor[1]),
                             Colour(c->c_BorderColor[2]), Colour(c->c_BorderColor[3])};
    }
    return j;
}

void PrintJson(const Document &doc, std::ostream &out)
{
    nlohmann::ordered_json pages = nlohmann::ordered_json::array();
    for (Page *page : doc.pages()) {
        nlohmann::ordered_json p;
        p["name"] = HostToUtf8(page->pg_Node.ln_Name != nullptr ? page->pg_Node.ln_Name : "");
        p["cols"] = page->pg_Cols;
        p["rows"] = page->pg_Rows;
        nlohmann::ordered_json widths = nlohmann::ordered_json::array();
        for (long i = 0; i < page->pg_Cols; i++)
            widths.push_back(page->pg_tfWidth[i].ts_mm);
        nlohmann::ordered_json heights = nlohmann::ordered_json::array();
        for (long i = 0; i < page->pg_Rows; i++)
            heights.push_back(page->pg_tfHeight[i].ts_mm);
        p["widths"] = std::move(widths);
        p["heights"] = std::move(heights);
        /* the rows whose height is left to the reader, as runs [first, last] */
        nlohmann::ordered_json optimal = nlohmann::ordered_json::array();
        for (long i = 0; i < page->pg_Rows; i++) {
            if (!HasOptimalHeight(page->pg_tfHeight[i]))
                continue;
            long last = i;
            while (last + 1 < page->pg_Rows && HasOptimalHeight(page->pg_tfHeight[last + 1]))
                last++;
            optimal.push_back({i + 1, last + 1});
            i = last;
        }
        if (!optimal.empty())
            p["optimal_rows"] = std::move(optimal);
        if (page->pg_Family != nullptr || page->pg_PointHeight != 0) {
            nlohmann::ordered_json font;
            if (page->pg_Family != nullptr && page->pg_Family->ln_Name != nullptr)
                font["family"] = HostToUtf8(page->pg_Family->ln_Name);
            if (page->pg_PointHeight != 0)
                font["points"] = page->pg_PointHeight / 65536.0;
            p["font"] = std::move(font);
        }
        nlohmann::ordered_json cells = nlohmann::ordered_json::array();
        for (const Cell *c : CellsOf(page))
            cells.push_back(CellJson(c, NullDate(doc), StandardDecimals(doc)));
        p["cells"] = std::move(cells);
        pages.push_back(std::move(p));
    }
    nlohmann::ordered_json root;
    if (NullDate(doc) != 0)
        root["null_date"] = NullDate(doc);
    if (StandardDecimals(doc) >= 0)
        root["standard_decimals"] = StandardDecimals(doc);
    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    const Mappe *mp = doc.mappe();
    const std::pair<const char *, const char *> fields[] = {
        {"title", mp->mp_Title}, {"author", mp->mp_Author},
        {"note", mp->mp_Note}, {"catchwords", mp->mp_CatchWords}};
    for (const auto &[key, value] : fields)
        if (value != nullptr && value[0] != '\0')
            properties[key] = HostToUtf8(value);
    if (!properties.empty())
        root["properties"] = std::move(properties);
    root["pages"] = std::move(pages);
    root["names"] = NamesJson(doc);
    /* text the host character set cannot hold is already replaced; any
     * byte that still is no UTF-8 is replaced rather than refused */
    out << root.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

} // namespace

void PrintDocument(const Document &doc, const std::string &format, int sheet, std::ostream &out)
{
    if (format == "none")
        return;
    if (format == "csv")
        PrintCsv(doc, sheet, out);
    else if (format == "json")
        PrintJson(doc, out);
    else
        PrintGrid(doc, out);
}

} // namespace host
