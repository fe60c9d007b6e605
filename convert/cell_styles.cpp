/* cell_styles.cpp -- the cell styles of a save: every distinct cell format
 * (font style, colours, alignment, borders) becomes one "ce" style of
 * family table-cell, written once into the style stream and found again by
 * every later cell of the same format, on any page.  A format holds the
 * font style, the colours, the alignment, the borders and the data style
 * (the number format) the style names.
 *
 * Owns the pair of records per style: a CFNode in flist (ln_Type 0, at the
 * head of the list ahead of the row and column styles) and a BNode in
 * bflist, made in the same call, so that the n-th of each is style "ce<n>";
 * and the static buffer of the returned name.
 */
#include "ods_tools.h"
#include "../xml/xml_tools.h"

namespace {

constexpr UBYTE CELL_STYLE = 0;    /* ln_Type of a cell style record */
constexpr BYTE CELL_PRI = 10;      /* ahead of row (2) and column (1) styles */
constexpr UBYTE BORDER_MARK = 1;   /* bdata's ln_Type when the cell has borders */

/* Colours are pens of the form 0xRRGGBB; anything above is cut to that. */
constexpr uint32 RGB_MASK = 0xFFFFFF;

/* Property data slots of the writers of the text and cell properties. */
constexpr int FORMAT_BITS = 32;
constexpr int DATA_FCOLOR = 3;
constexpr int DATA_BCOLOR = 4;

/* Alignment words: horizontal code 1..3, vertical code 1..3. */
constexpr CONST_STRPTR horizontalWord[4] = {"", "start", "end", "center"};
constexpr CONST_STRPTR verticalWord[4] = {"", "top", "bottom", "middle"};

/* Sides in the order the border element names them: bottom, left, right, top. */
constexpr int SIDE_LEFT = 0, SIDE_RIGHT = 1, SIDE_BOTTOM = 2, SIDE_TOP = 3;

char sstr[STYLENAME_SIZE];   /* the name returned, valid until the next call */

void SetName(uint32 number)
{
    sstr[0] = 'c';
    sstr[1] = 'e';
    ULongToStr(number, sstr + 2);
}

inline unsigned long Rgb(uint32 pen)
{
    return static_cast<unsigned long>(pen & RGB_MASK);
}

/* The border attributes of a style from bdata (the texts of the four
 * sides: width, kind of line and colour), written into the open
 * cell-properties element.  FALSE when a
 * text cannot be made or the write fails. */
BOOL WriteBorders(BPTR fps, const BNode *bdata)
{
    STRPTR width[4] = {};
    STRPTR colour[4] = {};
    BOOL ok = TRUE;
    for (int i = 0; i < 4; i++) {
        uint32 byte = bdata->border[i];
        IExec->DebugPrintF("Borderinfos : width=%d (%d) color=%06lx\n", static_cast<int>(byte),
                           static_cast<int>(byte >> 5), Rgb(bdata->fcborder[i]));
        if (byte != 0) {
            width[i] = IUtility->ASPrintf("%ld.00pt %s ", static_cast<long>(byte >> BORDER_WIDTH_SHIFT),
                                          BorderKindWord(static_cast<uint8>(byte & BORDER_KIND_MASK)));
            colour[i] = IUtility->ASPrintf("#%06lx", Rgb(bdata->fcborder[i]));
        } else {
            width[i] = IUtility->ASPrintf("%s", "none");
            colour[i] = IUtility->ASPrintf("%s", "");
        }
        if (width[i] == nullptr || colour[i] == nullptr)
            ok = FALSE;
    }
    if (ok) {
        if (IDOS->FPrintf(fps,
                " fo:border-bottom=\"%s%s\" fo:border-left=\"%s%s\" fo:border-right=\"%s%s\" fo:border-top=\"%s%s\"",
                width[SIDE_BOTTOM], colour[SIDE_BOTTOM], width[SIDE_LEFT], colour[SIDE_LEFT],
                width[SIDE_RIGHT], colour[SIDE_RIGHT], width[SIDE_TOP], colour[SIDE_TOP]) < 0)
            ok = FALSE;
        STRPTR trace = IUtility->ASPrintf(
            "fo:border-bottom=\"%s%s\" fo:border-left=\"%s%s\" fo:border-right=\"%s%s\" fo:border-top=\"%s%s\"",
            width[SIDE_BOTTOM], colour[SIDE_BOTTOM], width[SIDE_LEFT], colour[SIDE_LEFT],
            width[SIDE_RIGHT], colour[SIDE_RIGHT], width[SIDE_TOP], colour[SIDE_TOP]);
        if (trace != nullptr) {
            IExec->DebugPrintF("Borderinfos : <%s>\n", trace);
            IExec->FreeVec(trace);
        }
    }
    for (int i = 0; i < 4; i++) {
        IExec->FreeVec(width[i]);
        IExec->FreeVec(colour[i]);
    }
    return ok;
}

/* Writes the style element of a new style named sstr: one properties
 * element of each kind, in the order the schema gives them (cell, then
 * paragraph, then text): the background, the vertical alignment and the
 * borders in the cell properties, the horizontal alignment in the
 * paragraph properties, the font style and colour in the text
 * properties, with the font's size and family (font, the attributes'
 * text).  dstyle (0 none) names the data style.  FALSE at the first
 * failed write. */
BOOL WriteStyle(BPTR fps, uint32 format, STRPTR *fpara, const BNode *bdata, uint32 dstyle, CONST_STRPTR font)
{
    char dname[STYLENAME_SIZE];
    dname[0] = 'N';
    ULongToStr(dstyle, dname + 1);
    if (dstyle != 0
            ? !WriteXMLMarker(fps, "style:style style:name=\"%s\" style:family=\"table-cell\" "
                                   "style:parent-style-name=\"Default\" style:data-style-name=\"%s\"", sstr, dname)
            : !WriteXMLMarker(fps, "style:style style:name=\"%s\" style:family=\"table-cell\" "
                                   "style:parent-style-name=\"Default\"", sstr))
        return FALSE;
    const uint32 h = (format >> 8) & 0x0F;
    const uint32 k = (format >> 14) & 3;
    if (format & (EXP_HMASK | EXP_VMASK))
        IExec->DebugPrintF("GetAlignment: 0x%08X\n",
                           static_cast<unsigned>(format & (EXP_HMASK | EXP_VMASK)));
    if (IDOS->FPuts(fps, "<style:table-cell-properties") != 0)
        return FALSE;
    if ((format & EXP_BCOLOR)
        && IDOS->FPrintf(fps, " fo:background-color=\"%s\"", fpara[DATA_BCOLOR]) < 0)
        return FALSE;
    if ((format & EXP_VMASK) && k >= 1
        && IDOS->FPrintf(fps, " style:text-align-source=\"fix\" style:repeat-content=\"false\" "
                              "style:vertical-align=\"%s\"", verticalWord[k]) < 0)
        return FALSE;
    if (bdata->node.ln_Type == BORDER_MARK && !WriteBorders(fps, bdata))
        return FALSE;
    if (IDOS->FPuts(fps, "/>") != 0)
        return FALSE;
    if ((format & EXP_HMASK) && h >= 1 && h <= 3
        && IDOS->FPrintf(fps, "<style:paragraph-properties fo:text-align=\"%s\"/>", horizontalWord[h]) < 0)
        return FALSE;
    if (format & (EXP_HMASK | EXP_VMASK))
        IExec->DebugPrintF("GetAlignment: %d 0x%08X\n", static_cast<int>(5 + k), static_cast<unsigned>(k));
    IExec->DebugPrintF("GetFontStyle: 0x%08X\n", static_cast<unsigned>(format));
    if (!WriteTextStyleInfos(fps, format, fpara, font))
        return FALSE;
    return WriteXMLMarker(fps, "/style:style");
}

} // namespace

/* TRUE when the two border records have the same line and colour on each
 * of the four sides. */
BOOL CompareBorders(BNode *a, BNode *b)
{
    for (int i = 0; i < 4; i++) {
        if (a->border[i] != b->border[i])
            return FALSE;
        if (a->fcborder[i] != b->fcborder[i])
            return FALSE;
    }
    return TRUE;
}

/* Returns the name of the cell style for the format fdata (format word,
 * font and background colour) with the borders bdata: the style already
 * written for an equal format, or a new one, written now to the style
 * stream fps and recorded in flist and bflist.  The name lives in a static
 * buffer until the next call.  NULL when no record can be made or a write
 * of the new style fails. */
STRPTR WriteCellFormats(BPTR fps, CFNode *fdata, BNode *bdata)
{
    uint32 cenr = 1;
    const int known = FindCellFormat(fdata, bdata, &cenr);
    if (known == 1) {
        SetName(cenr);
        IExec->DebugPrintF("Found Cellformat: %s\n", sstr);
        return sstr;
    }
    /* without the index: the first equal pair of a walk over both lists */
    if (known < 0) {
        Node *fn = flist.lh_Head;
        for (Node *bn = bflist.lh_Head; bn->ln_Succ != nullptr && fn->ln_Succ != nullptr;
             bn = bn->ln_Succ, fn = fn->ln_Succ) {
            IExec->DebugPrintF("Compare: 0x%08X 0x%08X\n",
                               static_cast<unsigned>(reinterpret_cast<uintptr_t>(fn)),
                               static_cast<unsigned>(reinterpret_cast<uintptr_t>(bn)));
            CFNode *cf = reinterpret_cast<CFNode *>(fn);
            if (fn->ln_Type == CELL_STYLE && cf->format == fdata->format
                && cf->fcolor == fdata->fcolor && cf->bcolor == fdata->bcolor && SameFont(cf, fdata)
                && CompareBorders(bdata, reinterpret_cast<BNode *>(bn))) {
                SetName(cenr);
                IExec->DebugPrintF("Found Cellformat: %s\n", sstr);
                return sstr;
            }
            if (fn->ln_Type == CELL_STYLE)
                cenr++;
        }
    }

    SetName(cenr);
    STRPTR fpara[FORMAT_BITS] = {};

    CFNode *cf = static_cast<CFNode *>(AllocRecord(sizeof(CFNode)));
    if (cf == nullptr)
        return nullptr;
    BNode *bf = static_cast<BNode *>(AllocRecord(sizeof(BNode)));
    if (bf == nullptr) {
        IExec->FreeVec(cf);
        return nullptr;
    }
    IExec->CopyMem(fdata, cf, sizeof(CFNode));
    cf->node.ln_Type = CELL_STYLE;
    cf->node.ln_Pri = CELL_PRI;
    cf->node.ln_Name = nullptr;
    IExec->CopyMem(bdata, bf, sizeof(BNode));
    bf->node.ln_Type = CELL_STYLE;
    bf->node.ln_Pri = CELL_PRI;
    bf->node.ln_Name = nullptr;

    uint32 format = fdata->format;
    BOOL ok = TRUE;
    if (format & EXP_FCOLOR) {
        fpara[DATA_FCOLOR] = IUtility->ASPrintf("#%06lx", Rgb(fdata->fcolor));
        if (fpara[DATA_FCOLOR] == nullptr)
            ok = FALSE;
        else
            IExec->DebugPrintF("GetColorCode: Font  %s 0x%08X\n", fpara[DATA_FCOLOR],
                               static_cast<unsigned>(fdata->fcolor));
    }
    if (format & EXP_BCOLOR) {
        fpara[DATA_BCOLOR] = IUtility->ASPrintf("#%06lx", Rgb(fdata->bcolor));
        if (fpara[DATA_BCOLOR] == nullptr)
            ok = FALSE;
        else
            IExec->DebugPrintF("GetColorCode: Back %s 0x%08X\n", fpara[DATA_BCOLOR],
                               static_cast<unsigned>(fdata->bcolor));
    }

    char font[2 * XML_BUFSIZE];
    if (ok && !FontAttributes(fdata, font, sizeof(font)))
        ok = FALSE;
    if (ok && fdata->family != nullptr && !NoteSavedFamily(fdata->family->ln_Name))
        ok = FALSE;

    IExec->Enqueue(&flist, &cf->node);
    IExec->Enqueue(&bflist, &bf->node);
    NoteCellFormat(cf, bf, cenr);

    if (ok)
        ok = WriteStyle(fps, format, fpara, bdata, format >> EXP_DSTYLE_SHIFT, font);
    for (STRPTR text : fpara)
        IExec->FreeVec(text);
    if (!ok)
        return nullptr;
    IExec->DebugPrintF("Create Cellformat: %s\n", sstr);
    return sstr;
}
