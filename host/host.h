/* host.h -- the reference host: documents, the 17 host services the module
 * calls, the loading and binding of the module, and the running of its
 * hooks on files.
 *
 * Every test and the command-line program odshost drive the module through
 * this host.  Its procedures live in namespace host so that they never meet
 * the module's globals of the same names (NewPage, NewCell, ...).
 */
#ifndef HOST_HOST_H
#define HOST_HOST_H

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "../module/iotype.h"
#include "../platform/platform.h"

namespace host {

/* Limits and defaults of the host (LibreOffice's sheet size). */
constexpr long MAX_COLUMNS = 16384;
constexpr long MAX_ROWS = 1048576;
constexpr ULONG DEFAULT_WIDTH_MM = 22580;   /* thousandths of a millimetre */
constexpr ULONG DEFAULT_HEIGHT_MM = 4520;
constexpr ULONG DEFAULT_DPI = 96;

struct Settings {
    uint64_t maxCells = 20'000'000;   /* NewCell returns NULL beyond this many cells */
};
Settings &settings();

/* One document the host owns: a Mappe with its pages, cells, strings and
 * font records, all released with the document.  Two settings of the
 * document live in its mp_Prefs (module/iotype.h): the null date
 * (NullDateOf, pr_Reserved[0]) from which dates count, and the most decimal
 * places a number in the standard format shows (StandardDecimalsOf,
 * pr_Reserved[1], set with SetStandardDecimals; -1 no limit), which the
 * host's display of a number in the standard format (a constant's and a
 * formula result's) follows.  A cell's c_Format (module/cell.h) is NULL
 * where no format is set, so that a formula's result takes the format its
 * arguments imply; "General" where the standard format is set explicitly
 * (a file's data style of the standard format), which shows the same as
 * NULL but keeps a formula from taking an implied format.  Its properties are the
 * host strings mp_Title (the title), mp_Author (the author, and on a
 * second line the last editor when that is another), mp_Note (the
 * description) and mp_CatchWords (the subject on a first line when there
 * is one, then the keywords joined by ", "), as module/iotype.h tells;
 * each page's pg_Family and pg_PointHeight are the document's default cell
 * font (a FontFamily node and 16.16 points), and a row whose tableSize has
 * ts_Cell == TS_OPTIMAL_HEIGHT leaves its height to the reader
 * (module/cell.h). */
class Document {
public:
    Document();
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    Mappe *mappe() { return &mp_; }
    const Mappe *mappe() const { return &mp_; }
    std::vector<Page *> pages() const;   /* in mp_Pages order */
    uint64_t cellCount() const { return cells_; }

    /* for the services */
    static Document *Of(Mappe *mp);
    uint64_t cells_ = 0;
    /* set once UpdateCellText has made a formula cell (c_Type 4) of this
     * document: a document without one needs no formula computation */
    bool formulas_ = false;

private:
    Mappe mp_{};
};

/* ---- the host services (the module reaches them through the table) ---- */
Page     *NewPage(Mappe *mp);
Cell     *NewCell(Page *page, long col, long row);
void      SetTableSize(Page *page, long cols, long rows);
/* SetTableSize with its result: FALSE when the memory is not there. */
bool      CoverTable(Page *page, long cols, long rows);
/* Reads the cell's c_Text as typed input: "" empty, "#text" a text, "=..."
 * a formula, a number (decimal point or comma, exponent), or what a
 * spreadsheet reads as a number with a format when a user types it ("19%",
 * "95,00 \u20ac", "15.03.2024", "12:30", "1,234.50": ReadTypedNumber in
 * number_format.h), anything else a text.  A format already in c_Format is
 * kept, else the one the input implies is set; a number with a format
 * shows through it (c_Text the formatted value, c_Original the input,
 * c_Komma its decimals), one without shows as it was entered. */
void      UpdateCellText(Page *page, Cell *cell);
/* UpdateCellText as the module reaches it through the function table: the
 * text comes from a file, which names its formats itself, so no format is
 * inferred from how the text looks (a format the module set is kept and
 * shown). */
void      UpdateCellTextFromFile(Page *page, Cell *cell);
ULONG     FindColorPen(ULONG red, ULONG green, ULONG blue);
colorPen *AddPen(STRPTR name, ULONG red, ULONG green, ULONG blue);
LONG      pixel(Page *page, ULONG mm, BOOL width);
LONG      mm(Page *page, ULONG pixel, BOOL width);
STRPTR    AllocString(CONST_STRPTR text);
void      FreeString(STRPTR text);
/* A font record: fi's (NULL: the defaults, style 0 and no family or
 * size of its own) with what the tags change: FA_Style (the style bits),
 * FA_Family (a name in the host character set, "" or NULL none; fi_Family
 * is the host's node of that family, one per name, FontFamily) and
 * FA_PointHeight (points in 16.16 fixed point, 0 none; fi_FontSize is the
 * host's FontSize record of that size, one per size, FontSizeRecord).
 * Records are shared and kept for the life of the program.  Tags the host
 * does not know are passed over.  The tag values are in module/cell.h. */
FontInfo *ChangeFontInfoA(FontInfo *fi, ULONG dpi, const TagItem *tags, UBYTE flags);
/* The host's node of a font family (ln_Name the name), one per name, kept
 * for the life of the program; NULL for no name. */
Node *FontFamily(const char *name);
/* The host's size record of points (16.16), one per size, kept for the
 * life of the program; NULL for 0. */
FontSize *FontSizeRecord(ULONG points);
/* Adds a named range or expression to the end of the document's mp_Names:
 * a Name with copies of name and content (host formula syntax, no leading
 * "=") and nm_Page = page; NULL for an empty name or without memory.  It
 * does not look for an earlier name of the same text: the caller knows the
 * name's scope and decides.  How the fields are used:
 *   nm_Node.ln_Name  the name;
 *   nm_Content       what it stands for, e.g. "@Prices@$A$2:@Prices@$A$9",
 *                    "$B$2*2" or "0.19"; relative references in it count
 *                    from the base cell;
 *   nm_Page          the page of a name of table scope, otherwise the page
 *                    of its base cell (NULL when it names none);
 *   nm_PageNumber    its scope: 0 the document, n the n-th page (from 1);
 *   nm_TablePos      the base cell's column and row (from 1), then the
 *                    width and height of the range it names (0 and 0 for
 *                    an expression).
 * The loader fills nm_PageNumber and nm_TablePos after the call.  The names
 * are released with the document. */
Name     *AddName(Mappe *mp, STRPTR name, STRPTR content, Page *page);
/* The document's names in mp_Names order. */
std::vector<Name *> Names(const Mappe *mp);

/* Border lines: each c_Border byte holds the line's width in points in
 * bits 5-7 and its kind in bits 0-4 (module/cell.h): 0 solid, 1 dashed,
 * 2 dotted, 3 double, 4 fine-dashed, 5 dash-dot, 6 dash-dot-dot, 7
 * groove, 8 ridge, 9 inset, 10 outset; a load sets both, a save writes
 * both back (fo:border "2.00pt dashed #rrggbb").  The reference host keeps
 * the bytes as they are and shows them in JSON ("border": [left, right,
 * bottom, top]); it draws no lines.  Diagonal lines have no place. */

/* Looks a cell up without creating it; NULL when there is none. */
Cell *FindCell(Page *page, long col, long row);
/* Replaces a host string field (c_Text, ln_Name, ...) by a copy of text. */
void SetString(STRPTR &field, const char *text);
/* The pens added to the palette so far, by name, in order. */
const std::vector<std::string> &PaletteNames();
/* Strings made by AllocString and not yet released (for leak checks). */
long LiveStrings();

/* The 17-entry function table handed to InitModule. */
HostFunc *FunctionTable();

/* The system interfaces handed to InitModule: by default the platform's
 * own; tests replace them to inject faults. */
struct Interfaces {
    ExecIFace *exec = nullptr;
    DOSIFace *dos = nullptr;
    UtilityIFace *utility = nullptr;
    LocaleIFace *locale = nullptr;
};
Interfaces DefaultInterfaces();

/* A loaded module file. */
class Module {
public:
    ~Module();
    /* Loads the shared object at path; false with a message on failure. */
    bool Open(const std::string &path, std::string &error);
    /* Binds the module: InitModule with the interfaces and the table. */
    bool Bind(IOType &io, const Interfaces &ifs);
    LONG version() const { return version_ != nullptr ? *version_ : 0; }
    const char *versionString() const { return verstring_ != nullptr ? *verstring_ : ""; }

private:
    void *handle_ = nullptr;
    decltype(&::InitModule) init_ = nullptr;
    LONG *version_ = nullptr;
    CONST_STRPTR *verstring_ = nullptr;
};

/* Runs the load hook on the file at path (a POSIX path) into doc; returns
 * the hook's result, or 20 when the file cannot be opened. */
LONG LoadFile(IOType &io, const std::string &path, Document &doc);
/* Runs the save hook into a new file at path; returns the hook's result,
 * or 20 when the file cannot be created. */
LONG SaveFile(IOType &io, const std::string &path, Document &doc);

/* The messages the module reported (ReportErrorA) since the last call, in
 * order: what a load could not keep (cells the host refused, texts cut). */
std::vector<std::string> TakeReports();

/* After a failed load: what is wrong with the file, as far as the host can
 * tell from outside ("not an ODS archive", "no content.xml", ...). */
std::string DiagnoseLoadFailure(const std::string &path);

/* Writes a document in one of the output forms of odshost load: "grid",
 * "csv" (sheet is 1-based), "json" or "none". */
void PrintDocument(const Document &doc, const std::string &format, int sheet, std::ostream &out);

/* What a cell shows in UTF-8, as the grid, CSV and JSON forms write it: a
 * number through its format (dates counted from nullDate; in the standard
 * format at most standardDecimals decimal places where that is not -1), a
 * text through the format's text section, anything else its text. */
std::string DisplayText(const Cell *c, long nullDate, int standardDecimals = -1);

/* Builds a document from the JSON form written by PrintDocument("json");
 * false with a message naming the place in the file on bad input. */
bool ReadDocumentJson(const std::string &text, Document &doc, std::string &error);

/* Converts text in the host character set (platform settings' codeset) to
 * UTF-8 and back, for output and input of the host's own. */
std::string HostToUtf8(const char *text);
std::string Utf8ToHost(const std::string &text);

} // namespace host

#endif
