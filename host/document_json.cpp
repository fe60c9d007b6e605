/* document_json.cpp -- reading a host document from its JSON form, the
 * input of odshost save and the form odshost load --format json writes:
 *
 *   {"properties":{"title":"...", "author":"...", "note":"...", "catchwords":"..."},
 *    "pages":[{"name":"Tab", "cols":3, "rows":2,
 *              "widths":[ts_mm of columns 1..], "heights":[ts_mm of rows 1..],
 *              "optimal_rows":[[1,20],[24,24]],
 *              "font":{"family":"Liberation Sans", "points":10},
 *              "cells":[{"col":1, "row":1, "type":2, "input":"12,5",
 *                        "text":"12,5", "format":"0.00", "note":"a comment", "font":2,
 *                        "font_family":"Liberation Sans", "font_size":16,
 *                        "fg":"#rrggbb", "bg":"#rrggbb",
 *                        "align":3, "border":[32,0,0,0],
 *                        "border_color":["#rrggbb", x4]}]}],
 *    "names":[{"name":"Prices", "scope":0, "content":"@Tab@$A$2:@Tab@$A$9",
 *              "sheet":"Tab", "base":[1,1], "size":[1,8]}],
 *    "null_date":1462, "standard_decimals":2}
 *
 * "format" is the cell's number format code (c_Format, absent where none
 * is set; "General" where the standard format is set explicitly);
 * "null_date" the document's null date as days after 1899-12-30 (absent
 * for 0), from which dates count; "standard_decimals" the most decimal
 * places a number in the standard format shows (absent or -1: no limit).
 *
 * "properties" are the document's mp_Title, mp_Author, mp_Note and
 * mp_CatchWords (module/iotype.h tells what each holds); a page's
 * "optimal_rows" are the runs of rows (first and last, from 1) whose height
 * is left to the reader (TS_OPTIMAL_HEIGHT), and its "font" the document's
 * default cell font (pg_Family, pg_PointHeight in points).
 *
 * A name's scope is 0 for the document or the number of its page (from
 * 1); its content is in the host's formula syntax without "="; "sheet" is
 * the page of its base cell ("" or absent: none), "base" the base cell's
 * column and row, "size" the width and height of a named range (0 and 0
 * for an expression).
 *
 * Each cell's input (the text as the user types it: "#text", a number, a
 * "=formula") goes through the host's own evaluation (UpdateCellText), so
 * the type follows from it; "type" is accepted and not needed, but for a
 * formula's 5 or 6: its shown result ("text") is a text or an error, a
 * kind the result keeps where the host does not compute the formula.
 * "text" gives a formula's shown result; a number shows through its
 * "format", and typed input such as "19%" or "15.03.2024" takes the format
 * it implies where the cell has none.  "font_family" and "font_size"
 * (points, above 0 and below 1000) give the cell's font, "note" its
 * comment (c_Note, lines split by "\n"; a cell may have a note and no
 * input).  Fields the reader does not know are
 * ignored; a known field of the wrong type or out of range, bad JSON, and
 * cells beyond the host's limits are errors that name their place in the
 * file ("pages[0].cells[2].col: ...", or the line and column of bad JSON).
 */
#include <charconv>
#include <string>

#include <nlohmann/json.hpp>

#include "host.h"

namespace host {

namespace {

using nlohmann::json;

/* Pixel sizes are 16-bit: no length may need more pixels than that. */
constexpr LONG MAX_PIXELS = 65535;

class Reader {
public:
    // Keeps a reference to the caller's string, so that string must outlive the reader. It is
    // written only by Fail and is left as it was on success.
    explicit Reader(std::string &error) : error_(error) {}

    // Returns false in every case, so that a check can record its message and leave with one
    // return statement.
    bool Fail(const std::string &place, const std::string &what)
    {
        error_ = place + ": " + what;
        return false;
    }

    /* An optional integer field in [lo, hi]; absent leaves out unchanged. */
    bool Int(const json &obj, const char *key, const std::string &place, long long lo,
             long long hi, long long &out, bool *present = nullptr)
    {
        // Cleared before the lookup, so that present is false both for an absent key and after an
        // error.
        if (present != nullptr)
            *present = false;
        auto it = obj.find(key);
        if (it == obj.end())
            return true;
        std::string where = place + "." + key;
        // The JSON type decides, not the value: 12.0 is a floating-point number and is refused,
        // and so is null, which does not count as absent.
        if (!it->is_number_integer())
            return Fail(where, "must be an integer");
        long long v;
        // The parser stores a non-negative integer as unsigned, so values above the long long
        // range can arrive here. They are compared with hi while still unsigned;
        // 18446744073709551615 cast first would turn into -1 and be reported or accepted as a
        // negative number. This needs hi to be zero or more, as it is in all the calls here.
        if (it->is_number_unsigned()) {
            auto u = it->get<unsigned long long>();
            if (u > static_cast<unsigned long long>(hi))
                return Fail(where, OutOfRange(lo, hi));
            v = static_cast<long long>(u);
        } else {
            v = it->get<long long>();
        }
        // Still needed after the unsigned test, which looks at the upper end only: a col of 0 with
        // lo = 1 is caught here.
        if (v < lo || v > hi)
            return Fail(where, OutOfRange(lo, hi));
        // Written only after both range tests, so a refused value leaves out unchanged too.
        out = v;
        if (present != nullptr)
            *present = true;
        return true;
    }

    /* An optional string field; absent leaves out unchanged. */
    bool String(const json &obj, const char *key, const std::string &place, std::string &out,
                bool *present = nullptr)
    {
        if (present != nullptr)
            *present = false;
        auto it = obj.find(key);
        if (it == obj.end())
            return true;
        if (!it->is_string())
            return Fail(place + "." + key, "must be a string");
        out = it->get<std::string>();
        if (present != nullptr)
            *present = true;
        return true;
    }

    /* A colour "#rrggbb" as the host's pen. */
    bool Colour(const json &value, const std::string &place, ULONG &pen)
    {
        // Accepts exactly seven characters, a # and six hex digits of either case. The pen is set
        // only on success.
        if (!value.is_string())
            return Fail(place, "must be a colour \"#rrggbb\"");
        std::string s = value.get<std::string>();
        unsigned rgb = 0;
        if (s.size() != 7 || s[0] != '#')
            return Fail(place, "must be a colour \"#rrggbb\"");
        // from_chars stops at the first character that is no hex digit and still reports success,
        // so the end pointer has to be compared as well: "#12g456" stops after 12 and is refused.
        // "#ff8000" gives 255, 128 and 0 for red, green and blue.
        auto r = std::from_chars(s.data() + 1, s.data() + 7, rgb, 16);
        if (r.ec != std::errc() || r.ptr != s.data() + 7)
            return Fail(place, "must be a colour \"#rrggbb\"");
        pen = FindColorPen((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        return true;
    }

    bool Page(const json &pj, const std::string &place, Document &doc);
    bool NameEntry(const json &nj, const std::string &place, Document &doc);
    bool Cell(const json &cj, const std::string &place, ::Page *page);
    bool Sizes(const json &pj, const char *key, const std::string &place, ::Page *page,
               tableSize *sizes, long count, ULONG defaultMm, BOOL width);
    bool OptimalRows(const json &pj, const std::string &place, ::Page *page);
    bool Font(const json &pj, const std::string &place, ::Page *page);
    bool Properties(const json &root, Document &doc);

private:
    static std::string OutOfRange(long long lo, long long hi)
    {
        return "must be from " + std::to_string(lo) + " to " + std::to_string(hi);
    }

    std::string &error_;
};

/* A number as the host reads one (sign, digits, one decimal comma or
 * point, optional exponent), in the C locale whatever the process's. */
bool NumberValue(const std::string &text, double &value)
{
    // Works on a copy in which a comma becomes a point, since from_chars knows only the point:
    // "12,5" is read as 12.5. A text with two separators, such as "1.234,5", becomes "1.234.5", is
    // read only up to the second point and is refused.
    std::string t = text;
    for (char &c : t)
        if (c == ',')
            c = '.';
    // from_chars takes a minus but no leading plus, so a plus is skipped here. The next test then
    // refuses "+-5", which would otherwise pass as -5.
    size_t start = (!t.empty() && t[0] == '+') ? 1 : 0;
    if (start < t.size() && t[start] == '-' && start == 1)
        return false;
    auto r = std::from_chars(t.data() + start, t.data() + t.size(), value);
    // The whole text must have been used, which also refuses an empty text and trailing blanks.
    // The letter test is there because from_chars accepts "inf" and "nan" as numbers.
    return r.ec == std::errc() && r.ptr == t.data() + t.size()
        && t.find_first_of("iInN") == std::string::npos;
}

bool Reader::Cell(const json &cj, const std::string &place, ::Page *page)
{
    if (!cj.is_object())
        return Fail(place, "must be an object");
    long long col = 0, row = 0, type = 0;
    bool hasCol = false, hasRow = false;
    if (!Int(cj, "col", place, 1, MAX_COLUMNS, col, &hasCol)
        || !Int(cj, "row", place, 1, MAX_ROWS, row, &hasRow)
        || !Int(cj, "type", place, 0, 255, type))
        return false;
    if (!hasCol)
        return Fail(place + ".col", "missing");
    if (!hasRow)
        return Fail(place + ".row", "missing");
    std::string input, text, format, note;
    bool hasText = false, hasFormat = false;
    if (!String(cj, "input", place, input) || !String(cj, "text", place, text, &hasText) ||
        !String(cj, "format", place, format, &hasFormat) || !String(cj, "note", place, note))
        return false;
    long long font = 0, align = 0;
    bool hasFont = false, hasAlign = false, hasFamily = false;
    std::string family;
    if (!Int(cj, "font", place, 0, 0x7FFFFFFF, font, &hasFont)
        || !Int(cj, "align", place, 0, 15, align, &hasAlign)
        || !String(cj, "font_family", place, family, &hasFamily))
        return false;
    ULONG points = 0;
    if (cj.contains("font_size")) {
        const json &fs = cj["font_size"];
        if (!fs.is_number() || fs.get<double>() <= 0 || fs.get<double>() >= 1000)
            return Fail(place + ".font_size", "must be a number of points above 0 and below 1000");
        points = static_cast<ULONG>(fs.get<double>() * 65536.0 + 0.5);
    }
    ULONG fg = 0, bg = 0;
    bool hasFg = cj.contains("fg"), hasBg = cj.contains("bg");
    if ((hasFg && !Colour(cj["fg"], place + ".fg", fg)) || (hasBg && !Colour(cj["bg"], place + ".bg", bg)))
        return false;
    UBYTE border[4] = {};
    ULONG borderColour[4] = {};
    bool hasBorder = cj.contains("border"), hasBorderColour = cj.contains("border_color");
    if (hasBorder) {
        const json &b = cj["border"];
        if (!b.is_array() || b.size() != 4)
            return Fail(place + ".border", "must be an array of 4 integers");
        for (size_t i = 0; i < 4; i++) {
            std::string where = place + ".border[" + std::to_string(i) + "]";
            if (!b[i].is_number_integer() || b[i].get<long long>() < 0 || b[i].get<long long>() > 255)
                return Fail(where, "must be an integer from 0 to 255");
            border[i] = static_cast<UBYTE>(b[i].get<long long>());
        }
    }
    if (hasBorderColour) {
        const json &b = cj["border_color"];
        if (!b.is_array() || b.size() != 4)
            return Fail(place + ".border_color", "must be an array of 4 colours");
        for (size_t i = 0; i < 4; i++)
            if (!Colour(b[i], place + ".border_color[" + std::to_string(i) + "]", borderColour[i]))
                return false;
    }

    if (FindCell(page, static_cast<long>(col), static_cast<long>(row)) != nullptr)
        return Fail(place, "a second cell at column " + std::to_string(col) + ", row " +
                               std::to_string(row));
    ::Cell *c = NewCell(page, static_cast<long>(col), static_cast<long>(row));
    if (c == nullptr)
        return Fail(place, "the document holds no more cells");
    /* the format first: a number shows through it, and typed input
     * infers none where the cell has one */
    if (hasFormat && !format.empty()) {
        c->c_Format = AllocString(Utf8ToHost(format).c_str());
        if (c->c_Format == nullptr)
            return Fail(place, "the document holds no more text");
    }
    if (!input.empty()) {
        SetString(c->c_Text, Utf8ToHost(input).c_str());
        UpdateCellText(page, c);
    }
    if (hasText && c->c_Type >= 4 && c->c_Type <= 6) {
        std::string shown = Utf8ToHost(text);
        SetString(c->c_Text, shown.c_str());
        double value = 0;
        if (NumberValue(shown, value))
            c->c_Value = value;
        if (type == 5 || type == 6)
            c->c_Type = static_cast<UBYTE>(type);
    }
    if (!note.empty())
        SetString(c->c_Note, Utf8ToHost(note).c_str());
    if (hasFont || points != 0 || (hasFamily && !family.empty())) {
        const std::string hostFamily = Utf8ToHost(family);
        TagItem tags[] = {{FA_Style, static_cast<uintptr_t>(font)},
                          {FA_Family, reinterpret_cast<uintptr_t>(hostFamily.c_str())},
                          {FA_PointHeight, points},
                          {TAG_DONE, 0}};
        c->c_FontInfo = ChangeFontInfoA(nullptr, page->pg_DPI, tags, 0);
    }
    if (hasFg) {
        c->c_APen = fg;
        c->c_ReservedPen = fg;
    }
    if (hasBg)
        c->c_BPen = bg;
    if (hasAlign)
        c->c_Alignment = static_cast<UBYTE>(align);
    if (hasBorder)
        for (int i = 0; i < 4; i++)
            c->c_Border[i] = border[i];
    if (hasBorderColour)
        for (int i = 0; i < 4; i++)
            c->c_BorderColor[i] = borderColour[i];
    return true;
}

/* Gives the entries [0, count) that nobody has sized the default size, then
 * applies the array key of pj (at most count entries). */
bool Reader::Sizes(const json &pj, const char *key, const std::string &place, ::Page *page,
                   tableSize *sizes, long count, ULONG defaultMm, BOOL width)
{
    // An entry counts as unsized only if both its length and its pixels are 0. The defaults go in
    // even when the key is absent, and they remain for the entries beyond the end of a shorter
    // array.
    for (long i = 0; i < count; i++)
        if (sizes[i].ts_mm == 0 && sizes[i].ts_Pixel == 0) {
            sizes[i].ts_mm = defaultMm;
            sizes[i].ts_Pixel = static_cast<UWORD>(pixel(page, defaultMm, width));
        }
    auto it = pj.find(key);
    if (it == pj.end())
        return true;
    std::string where = place + "." + key;
    if (!it->is_array())
        return Fail(where, "must be an array of lengths");
    // count is the page's final size, not the file's cols or rows: with 3 columns a fourth width
    // is an error, but two widths are fine and the third column keeps its default.
    if (static_cast<long>(it->size()) > count)
        return Fail(where, "has " + std::to_string(it->size()) + " entries for " +
                               std::to_string(count) + (width ? " columns" : " rows"));
    for (size_t i = 0; i < it->size(); i++) {
        const json &v = (*it)[i];
        std::string at = where + "[" + std::to_string(i) + "]";
        // The upper limit is the largest 32-bit value, so the cast to ULONG below loses nothing.
        if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 0xFFFFFFFFll)
            return Fail(at, "must be a length in thousandths of a millimetre");
        ULONG mmValue = static_cast<ULONG>(v.get<long long>());
        // The pixel count depends on the page as well as on the length, so it is tested after the
        // conversion and before the cast to 16 bits, where 65536 would become 0.
        LONG px = pixel(page, mmValue, width);
        if (px > MAX_PIXELS)
            return Fail(at, "is too long");
        sizes[i].ts_mm = mmValue;
        sizes[i].ts_Pixel = static_cast<UWORD>(px);
    }
    return true;
}

bool Reader::Page(const json &pj, const std::string &place, Document &doc)
{
    if (!pj.is_object())
        return Fail(place, "must be an object");
    std::string name;
    bool hasName = false;
    long long cols = 0, rows = 0;
    if (!String(pj, "name", place, name, &hasName)
        || !Int(pj, "cols", place, 0, MAX_COLUMNS, cols)
        || !Int(pj, "rows", place, 0, MAX_ROWS, rows))
        return false;
    ::Page *page = NewPage(doc.mappe());
    if (page == nullptr)
        return Fail(place, "the host cannot make another page");
    if (hasName)
        SetString(page->pg_Node.ln_Name, Utf8ToHost(name).c_str());
    auto cells = pj.find("cells");
    if (cells != pj.end()) {
        if (!cells->is_array())
            return Fail(place + ".cells", "must be an array");
        for (size_t i = 0; i < cells->size(); i++)
            if (!Cell((*cells)[i], place + ".cells[" + std::to_string(i) + "]", page))
                return false;
    }
    if (cols > page->pg_Cols)
        page->pg_Cols = static_cast<long>(cols);
    if (rows > page->pg_Rows)
        page->pg_Rows = static_cast<long>(rows);
    if (!CoverTable(page, page->pg_Cols, page->pg_Rows))
        return Fail(place, "the host has no memory for the column and row sizes");
    if (!Sizes(pj, "widths", place, page, page->pg_tfWidth, page->pg_Cols, DEFAULT_WIDTH_MM, TRUE)
        || !Sizes(pj, "heights", place, page, page->pg_tfHeight, page->pg_Rows, DEFAULT_HEIGHT_MM,
                  FALSE))
        return false;
    return OptimalRows(pj, place, page) && Font(pj, place, page);
}

bool Reader::OptimalRows(const json &pj, const std::string &place, ::Page *page)
{
    auto it = pj.find("optimal_rows");
    if (it == pj.end())
        return true;
    std::string where = place + ".optimal_rows";
    if (!it->is_array())
        return Fail(where, "must be an array of [first, last] rows");
    for (size_t i = 0; i < it->size(); i++) {
        const json &run = (*it)[i];
        std::string at = where + "[" + std::to_string(i) + "]";
        if (!run.is_array() || run.size() != 2 || !run[0].is_number_integer() || !run[1].is_number_integer())
            return Fail(at, "must be [first, last]");
        long long first = run[0].get<long long>(), last = run[1].get<long long>();
        if (first < 1 || last < first || last > page->pg_Rows)
            return Fail(at, "must name rows from 1 to " + std::to_string(page->pg_Rows));
        for (long long r = first; r <= last; r++)
            page->pg_tfHeight[r - 1].ts_Cell = TS_OPTIMAL_HEIGHT;
    }
    return true;
}

bool Reader::Font(const json &pj, const std::string &place, ::Page *page)
{
    auto it = pj.find("font");
    if (it == pj.end())
        return true;
    std::string where = place + ".font";
    if (!it->is_object())
        return Fail(where, "must be an object");
    std::string family;
    bool hasFamily = false;
    if (!String(*it, "family", where, family, &hasFamily))
        return false;
    if (hasFamily)
        page->pg_Family = FontFamily(Utf8ToHost(family).c_str());
    auto points = it->find("points");
    if (points != it->end()) {
        if (!points->is_number() || points->get<double>() <= 0 || points->get<double>() > 1000)
            return Fail(where + ".points", "must be a size in points above 0 and up to 1000");
        page->pg_PointHeight = static_cast<ULONG>(points->get<double>() * 65536.0 + 0.5);
    }
    return true;
}

bool Reader::Properties(const json &root, Document &doc)
{
    auto it = root.find("properties");
    if (it == root.end())
        return true;
    if (!it->is_object())
        return Fail("properties", "must be an object");
    Mappe *mp = doc.mappe();
    const std::pair<const char *, STRPTR *> fields[] = {
        {"title", &mp->mp_Title}, {"author", &mp->mp_Author},
        {"note", &mp->mp_Note}, {"catchwords", &mp->mp_CatchWords}};
    for (const auto &[key, field] : fields) {
        std::string value;
        bool present = false;
        if (!String(*it, key, "properties", value, &present))
            return false;
        if (present)
            SetString(*field, Utf8ToHost(value).c_str());
    }
    return true;
}

// Needs the document's pages to be complete, because scope and sheet are resolved against them.
// All checks are done before AddName, so a refused entry adds no name.
bool Reader::NameEntry(const json &nj, const std::string &place, Document &doc)
{
    if (!nj.is_object())
        return Fail(place, "must be an object");
    std::string name, content, sheet;
    bool hasName = false, hasContent = false;
    long long scope = 0;
    if (!String(nj, "name", place, name, &hasName) || !String(nj, "content", place, content, &hasContent)
        || !String(nj, "sheet", place, sheet) || !Int(nj, "scope", place, 0, 0x7FFFFFFF, scope))
        return false;
    if (!hasName || name.empty())
        return Fail(place + ".name", "missing");
    if (!hasContent)
        return Fail(place + ".content", "missing");
    // Holds base column, base row, width and height in the order of nm_TablePos; a missing key
    // leaves its pair at 0. With base [1,1] and size [1,8], the index 2 * k + i fills it as 1, 1,
    // 1, 8.
    long long pos[4] = {0, 0, 0, 0};
    const char *keys[2] = {"base", "size"};
    const long long limits[2][2] = {{MAX_COLUMNS, MAX_ROWS}, {MAX_COLUMNS, MAX_ROWS}};
    for (int k = 0; k < 2; k++) {
        auto it = nj.find(keys[k]);
        if (it == nj.end())
            continue;
        std::string where = place + "." + keys[k];
        if (!it->is_array() || it->size() != 2)
            return Fail(where, "must be an array of 2 integers");
        for (size_t i = 0; i < 2; i++) {
            const json &v = (*it)[i];
            if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > limits[k][i])
                return Fail(where + "[" + std::to_string(i) + "]",
                            "must be an integer from 0 to " + std::to_string(limits[k][i]));
            pos[2 * k + i] = v.get<long long>();
        }
    }
    const std::vector<::Page *> pages = doc.pages();
    // Equality is allowed because scope counts from 1: with two pages, 2 is the last valid scope
    // and selects pages[1] below.
    if (scope > static_cast<long long>(pages.size()))
        return Fail(place + ".scope", "names no page of the document");
    ::Page *page = nullptr;
    // A given sheet decides the page even when scope names another one; scope serves only when
    // sheet is empty. The names are compared in the host's encoding, and if several pages share
    // the name the last one is taken.
    if (!sheet.empty()) {
        std::string hostSheet = Utf8ToHost(sheet);
        for (::Page *p : pages)
            if (p->pg_Node.ln_Name != nullptr && hostSheet == p->pg_Node.ln_Name)
                page = p;
        if (page == nullptr)
            return Fail(place + ".sheet", "names no page of the document");
    } else if (scope > 0) {
        page = pages[static_cast<size_t>(scope - 1)];
    }
    std::string hostName = Utf8ToHost(name), hostContent = Utf8ToHost(content);
    Name *nm = AddName(doc.mappe(), hostName.data(), hostContent.data(), page);
    if (nm == nullptr)
        return Fail(place, "the host cannot keep another name");
    // scope is stored apart from the page passed to AddName, so a name of the whole document (0)
    // can still have a base cell on a certain page.
    nm->nm_PageNumber = static_cast<ULONG>(scope);
    for (int i = 0; i < 4; i++)
        nm->nm_TablePos[i] = static_cast<LONG>(pos[i]);
    return true;
}

} // namespace

// Writes the same keys that NameEntry reads, with nm_TablePos split again into base and size. Null
// strings and a missing page come out as "", and the ordered type keeps the keys in the order they
// are set here.
nlohmann::ordered_json NamesJson(const Document &doc)
{
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (const Name *nm : Names(doc.mappe())) {
        nlohmann::ordered_json j;
        j["name"] = HostToUtf8(nm->nm_Node.ln_Name != nullptr ? nm->nm_Node.ln_Name : "");
        j["scope"] = nm->nm_PageNumber;
        j["content"] = HostToUtf8(nm->nm_Content != nullptr ? nm->nm_Content : "");
        j["sheet"] = HostToUtf8(nm->nm_Page != nullptr && nm->nm_Page->pg_Node.ln_Name != nullptr
                                    ? nm->nm_Page->pg_Node.ln_Name : "");
        j["base"] = {nm->nm_TablePos[0], nm->nm_TablePos[1]};
        j["size"] = {nm->nm_TablePos[2], nm->nm_TablePos[3]};
        names.push_back(std::move(j));
    }
    return names;
}

bool ReadDocumentJson(const std::string &text, Document &doc, std::string &error)
{
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error &e) {
        std::string what = e.what();
        size_t cut = what.find("] ");
        error = cut != std::string::npos ? what.substr(cut + 2) : what;
        return false;
    }
    Reader reader(error);
    if (!root.is_object())
        return reader.Fail("document", "must be an object");
    /* the null date before the cells, whose dates count from it */
    long long nullDate = 0;
    if (!reader.Int(root, "null_date", "document", -1000000, 1000000, nullDate))
        return false;
    doc.mappe()->mp_Prefs.pr_Reserved[0] = static_cast<ULONG>(static_cast<LONG>(nullDate));
    long long decimals = -1;
    if (!reader.Int(root, "standard_decimals", "document", -1, MAX_STANDARD_DECIMALS, decimals))
        return false;
    SetStandardDecimals(doc.mappe()->mp_Prefs, static_cast<LONG>(decimals));
    if (!reader.Properties(root, doc))
        return false;
    auto pages = root.find("pages");
    if (pages != root.end()) {
        if (!pages->is_array())
            return reader.Fail("pages", "must be an array");
        for (size_t i = 0; i < pages->size(); i++)
            if (!reader.Page((*pages)[i], "pages[" + std::to_string(i) + "]", doc))
                return false;
    }
    /* the names after the pages, which they name */
    auto names = root.find("names");
    if (names == root.end())
        return true;
    if (!names->is_array())
        return reader.Fail("names", "must be an array");
    for (size_t i = 0; i < names->size(); i++)
        if (!reader.NameEntry((*names)[i], "names[" + std::to_string(i) + "]", doc))
            return false;
    return true;
}

} // namespace host
