/* cell_creation.cpp -- puts imported data into the host's records: one host
 * cell from a content text and a cell format (font style, colours,
 * alignment, borders; the host then evaluates the text), and a column's
 * width from its imported column style.
 *
 * Owns the alignment tables that map the import format bits onto the
 * host's alignment byte.
 */
#include <array>

#include "ods_tools.h"
#include "../drivers/ods.h"

namespace {

/* Horizontal code (bits 0-1) for format 0x0100 (end) and 0x0200 (centre). */
constexpr std::array<UBYTE, 2> halign = {2, 3};
/* Vertical code times 4 for format 0x1000 (top), 0x2000 (bottom), 0x4000 (middle). */
constexpr std::array<UBYTE, 3> valign = {4, 8, 12};
constexpr UBYTE ALIGN_START = 1;     /* no horizontal alignment given */
constexpr UBYTE ALIGN_BOTTOM = 8;    /* no vertical alignment given */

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

} // namespace

/* Makes the host cell at col/row (from 1) with the content celldata and the
 * format fdata; frow and lastcol are not used.  TRUE when the host made the
 * cell; FALSE, the cell counted as not loaded, when it refused the cell or
 * had no memory for its text. */
BOOL CreateKelCell(Page *page, uint32 col, uint32 row, CFNode fdata, CONST_STRPTR celldata,
                   BOOL frow, uint32 lastcol)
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
    TagItem tags[2] = {{FA_Style, fontstyle}, {TAG_DONE, 0}};

    STRPTR text = AllocString(celldata != nullptr ? celldata : "");
    FreeString(cell->c_Text);
    cell->c_Text = text;
    if (text == nullptr) {
        /* the host has no memory left for the text: the cell stays empty,
         * counted as not loaded like a cell the host refused */
        NoteCellsNotLoaded(1);
        return FALSE;
    }

    if (fontstyle != 0) {
        cell->c_FontInfo = ChangeFontInfoA(nullptr, page->pg_DPI, tags, 0);
        IExec->DebugPrintF("Set Fontattributes: %s %d\n", stylename, static_cast<int>(fontstyle));
    }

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

    if (celldata != nullptr && celldata[0] != '\0')
        UpdateCellText(page, cell);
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
