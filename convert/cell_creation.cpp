/* cell_creation.cpp -- puts imported data into the host's records: one host
 * cell from a content text and a cell format (font style, colours,
 * alignment, borders; the host then evaluates the text, and a number cell's
 * value from the file is checked against what the host made of it, and a
 * formula cell is given the result the file cached for it), and a column's
 * width from its imported column style.
 *
 * Owns the alignment tables that map the import format bits onto the
 * host's alignment byte.
 */
#include <array>

#include "ods_tools.h"

namespace {

/* Horizontal code (bits 0-1) for format 0x0100 (end) and 0x0200 (centre). */
constexpr std::array<UBYTE, 2> halign = {2, 3};
/* Vertical code times 4 for format 0x1000 (top), 0x2000 (bottom), 0x4000 (middle). */
constexpr std::array<UBYTE, 3> valign = {4, 8, 12};
constexpr UBYTE ALIGN_START = 1;     /* no horizontal alignment given */
constexpr UBYTE ALIGN_BOTTOM = 8;    /* no vertical alignment given */
constexpr UBYTE HOST_NUMBER = 2;     /* c_Type of a number cell */
constexpr UBYTE HOST_FORMULA_FIRST = 4;   /* c_Type of a formula cell: 4 .. 6 */
constexpr UBYTE HOST_FORMULA_LAST = 6;
/* The size a percentage of the font size counts from when the page gives
 * none: 10 points (16.16). */
constexpr uint32 DEFAULT_POINTS = 10u << 16;

/* The host's alignment byte for the format bits; FALSE when a code lies
 * outside the tables (such a format sets no alignment). */
bool AlignmentOf(uint32 format, UBYTE *alignment)
{
    UBYTE a = ALIGN_START;
    if ((format & 0x0F00) != 0) {
        uint32 i = (format & 0x0F00) >> 9;
        if (i >= halign.size())
            return false;
        a = halign[i];
    }
    if ((format & 0xF000) != 0) {
        uint32 i = (format & 0xF000) >> 13;
        if (i >= valign.size())
            return false;
        a = static_cast<UBYTE>(a + valign[i]);
    } else {
        a = static_cast<UBYTE>(a + ALIGN_BOTTOM);
    }
    *alignment = a;
    return true;
}

/* TRUE when the host made a number cell of exactly value. */
bool HoldsValue(const Cell *cell, double value)
{
    return cell->c_Type == HOST_NUMBER && cell->c_Value == value;
}

/* Hands the host value itself as the cell's text, in the host's number
 * form, and has the host evaluate it.  The form is that of
 * ShortestNumberText, the fewest digits that read back as the same double,
 * with a decimal point: the host reads a decimal point (or comma) in every
 * language and shows its own numbers with a point, and the locale names no
 * separator of its own.  A cell whose text cannot be had keeps what it
 * has. */
void GiveValue(Page *page, Cell *cell, double value)
{
    char number[NUMBER_TEXT_SIZE];
    ShortestNumberText(value, number, sizeof(number));
    STRPTR text = AllocString(number);
    if (text == nullptr)
        return;
    IExec->DebugPrintF("Value from file : <%s> for <%s>\n", number,
                       cell->c_Text != nullptr ? cell->c_Text : "");
    FreeString(cell->c_Text);
    cell->c_Text = text;
    UpdateCellText(page, cell);
    if (!HoldsValue(cell, value))
        IExec->DebugPrintF("Value from file : the host does not read <%s>\n", number);
}

/* The host took the cell's formula (c_Text and c_Original both hold it):
 * the file's cached result becomes what the cell shows, the text in c_Text
 * and the number in c_Value, so that a formula the host cannot compute
 * shows, and is saved with, the result the file has for it.  A host that
 * computes the formula replaces both.  FALSE when the host has no memory
 * for the text. */
bool GiveCachedResult(Cell *cell, CONST_STRPTR cached, double value)
{
    STRPTR text = AllocString(cached);
    if (text == nullptr)
        return false;
    IExec->DebugPrintF("Cached result   : <%s> for <%s>\n", cached,
                       cell->c_Original != nullptr ? cell->c_Original : "");
    FreeString(cell->c_Text);
    cell->c_Text = text;
    cell->c_Value = HasCellValue(value) ? value : 0;
    return true;
}

} // namespace

/* Makes the host cell at col/row (from 1) with the content celldata and the
 * format fdata; frow and lastcol are not used.  A number cell (value) gets
 * the value itself to evaluate, as its fewest digits, whatever the file
 * shows ("95,00 EUR", a rounded "0.33"): its format shows it; where the host
 * still does not make of it the file's value, the trace says so.  A formula
 * cell with the file's cached result (cached, value) shows that result
 * once the host took the formula.  A comment (note) becomes the cell's
 * c_Note.  TRUE when the host made the cell. */
BOOL CreateKelCell(Page *page, uint32 col, uint32 row, CFNode fdata, CONST_STRPTR celldata,
                   BOOL frow, uint32 lastcol, double value, CONST_STRPTR cached, CONST_STRPTR note)
{
    (void)frow;
    (void)lastcol;
    Cell *cell = NewCell(page, static_cast<long>(col), static_cast<long>(row));
    if (cell == nullptr) {
        NoteCellsNotLoaded(1);
        return FALSE;
    }

    CONST_STRPTR stylename = fdata.node.ln_Name != nullptr ? fdata.node.ln_Name : "";
    const uint32 fontstyle = fdata.format & IMP_FONTMASK;
    /* the style bits, and the size and family where the style gives them
     * (a size in percent of the page's default size, 10 points without
     * one) */
    uint32 points = fdata.fontsize;
    if (points == 0 && fdata.fontscale != 0)
        points = ScaledFontSize(page->pg_PointHeight != 0 ? page->pg_PointHeight : DEFAULT_POINTS,
                                fdata.fontscale);
    TagItem tags[4] = {{FA_Style, fontstyle}, {TAG_DONE, 0}, {TAG_DONE, 0}, {TAG_DONE, 0}};
    uint32 ntags = 1;
    if (fdata.family != nullptr && fdata.family->ln_Name != nullptr)
        tags[ntags++] = {FA_Family, reinterpret_cast<uintptr_t>(fdata.family->ln_Name)};
    if (points != 0)
        tags[ntags++] = {FA_PointHeight, points};

    /* a number cell (a value from the file, no formula) is handed to the
     * host as its value's fewest digits that read back as the same double,
     * the form a save writes: its look comes from its format, and its text
     * stays the same through a save and a load */
    char number[NUMBER_TEXT_SIZE];
    if (cached == nullptr && HasCellValue(value)) {
        ShortestNumberText(value, number, sizeof(number));
        celldata = number;
    }
    STRPTR text = AllocString(celldata != nullptr ? celldata : "");
    FreeString(cell->c_Text);
    cell->c_Text = text;
    if (text == nullptr) {
        /* the host has no memory left for the text: the cell stays empty,
         * counted as not loaded like a cell the host refused */
        NoteCellsNotLoaded(1);
        return FALSE;
    }

    if (note != nullptr && note[0] != '\0') {
        /* the cell's comment; without memory for it the comment is lost,
         * reported like a text cut */
        STRPTR n = AllocString(note);
        if (n == nullptr) {
            NoteTextCut();
        } else {
            FreeString(cell->c_Note);
            cell->c_Note = n;
            IExec->DebugPrintF("Note            : <%s>\n", n);
        }
    }

    /* a font the host could not hold is counted with its cells, once each */
    bool fontlost = (fdata.given & IMP_LOST_FONT) != 0;
    if (fontstyle != 0 || ntags > 1) {
        cell->c_FontInfo = ChangeFontInfoA(nullptr, page->pg_DPI, tags, 0);
        if (cell->c_FontInfo == nullptr)
            fontlost = true;
        IExec->DebugPrintF("Set Fontattributes: %s %d\n", stylename, static_cast<int>(fontstyle));
        if (ntags > 1)
            IExec->DebugPrintF("Set Font        : %s <%s> %lu\n", stylename,
                               fdata.family != nullptr ? fdata.family->ln_Name : "",
                               static_cast<unsigned long>(points));
    }
    if (fontlost)
        NoteCellFontNotKept();

    if (fdata.fc) {
        cell->c_APen = fdata.fcolor;
        cell->c_ReservedPen = fdata.fcolor;
    }
    if (fdata.bc)
        cell->c_BPen = fdata.bcolor;

    UBYTE alignment = 0;
    if ((fdata.format & 0xFF00) != 0 && AlignmentOf(fdata.format, &alignment)) {
        cell->c_Alignment = alignment;
        IExec->DebugPrintF("0)Alignment     : %d %d %d %d\n", static_cast<int>(fdata.format),
                           static_cast<int>(fdata.format >> 4), static_cast<int>(fdata.format >> 8),
                           static_cast<int>(cell->c_Alignment));
    }

    IExec->DebugPrintF("Styleformat     : %s\n", stylename);
    if (fdata.node.ln_Name != nullptr && borderlist.lh_Head != nullptr) {
        auto *b = reinterpret_cast<BNode *>(FindStyle(&borderlist, fdata.node.ln_Name));
        if (b != nullptr) {
            IExec->DebugPrintF("Borderinfo      : found\n");
            for (int i = 0; i < 4; i++) {
                cell->c_BorderColor[i] = b->fcborder[i];
                cell->c_Border[i] = b->border[i];
            }
        }
    }

    /* a matrix formula's result: the cells after it that have no format
     * take the one it hands on (matrix_results.cpp) */
    if (fdata.matrixcols != 0)
        NoteMatrixResult(page, col, row, fdata.matrixcols, fdata.matrixrows, fdata.datacode);
    else if (cached == nullptr && HasCellValue(value)
             && (fdata.datacode == nullptr || IUtility->Stricmp(fdata.datacode, "General") == 0)) {
        CONST_STRPTR handed = MatrixResultFormat(page, col, row, value);
        if (handed != nullptr)
            fdata.datacode = handed;
    }

    /* the number format, before the host evaluates the text, so that the
     * host keeps it instead of inferring one from the shown text; a data
     * style of the standard format is kept too, as "General": it keeps a
     * formula's result from taking the format its arguments imply */
    if (fdata.datacode != nullptr && fdata.datacode[0] != '\0') {
        STRPTR code = AllocString(fdata.datacode);
        if (code != nullptr) {
            FreeString(cell->c_Format);
            cell->c_Format = code;
        }
    }

    if (celldata != nullptr && celldata[0] != '\0')
        UpdateCellText(page, cell);
    if (cached != nullptr) {
        if (cell->c_Type >= HOST_FORMULA_FIRST && cell->c_Type <= HOST_FORMULA_LAST
            && !GiveCachedResult(cell, cached, value)) {
            /* the cell's result cannot be kept: the cell stays empty,
             * counted as not loaded like one whose text found no memory */
            FreeString(cell->c_Text);
            FreeString(cell->c_Original);
            cell->c_Text = cell->c_Original = nullptr;
            cell->c_Type = 0;
            cell->c_Value = 0;
            NoteCellsNotLoaded(1);
            return FALSE;
        }
        return TRUE;
    }
    if (HasCellValue(value) && !HoldsValue(cell, value))
        GiveValue(page, cell, value);
    return TRUE;
}

/* Gives column col (from 1) of the page the width of its imported column
 * style; columns without one keep their size. */
void SetColumnFormat(uint32 col, Page *page)
{
    IExec->DebugPrintF("SetColumnFormat(%d, 0x%08X)\n", static_cast<int>(col),
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(page)));
    if (col < 1 || col > MAX_COLUMNS || cslist.lh_Head == nullptr)
        return;
    CSNode *cs = FindColumnRecord(col - 1);
    if (cs == nullptr)
        return;
    IExec->DebugPrintF("1)col-style-name: found (%s) %d\n", cs->colstyle, static_cast<int>(col));
    if (cs->colstyle[0] == '\0')
        return;
    auto *style = reinterpret_cast<COLFNode *>(FindStyle(&collist, cs->colstyle));
    if (style == nullptr)
        return;
    /* the host's size arrays cover the columns of its cells (NewCell); a
     * column without cells is asked for */
    if (static_cast<long>(col) > page->pg_Cols)
        SetTableSize(page, static_cast<long>(col), page->pg_Rows);
    tableSize *entry = &page->pg_tfWidth[col - 1];
    if (style->colwidth > -1) {
        LONG px = pixel(page, static_cast<ULONG>(style->colwidth), TRUE);
        IExec->DebugPrintF("col-style-name  : found (%s) col=%d mm=%d pixel=%d factor=%d\n",
                           cs->colstyle, static_cast<int>(col), static_cast<int>(style->colwidth),
                           static_cast<int>(px), static_cast<int>(page->pg_SizeFactorX));
        entry->ts_Pixel = static_cast<UWORD>(px);
        entry->ts_mm = static_cast<ULONG>(style->colwidth);
    } else {
        LONG mmv = mm(page, static_cast<ULONG>(style->colpwidth), TRUE);
        IExec->DebugPrintF("col-style-name  : found (%s) col=%d mm=%d pixel=%d factor=%d page=0x%08X\n",
                           cs->colstyle, static_cast<int>(col), static_cast<int>(mmv),
                           static_cast<int>(style->colpwidth), static_cast<int>(page->pg_SizeFactorX),
                           static_cast<unsigned>(reinterpret_cast<uintptr_t>(page)));
        entry->ts_Pixel = static_cast<UWORD>(style->colpwidth);
        entry->ts_mm = static_cast<ULONG>(mmv);
    }
}
