/* colour_border_import.cpp -- colours and borders of the imported cell
 * styles: a document colour becomes a host pen (a pen is added to the
 * palette the first time an import meets the colour, recorded in clist),
 * and the border texts of a cell style ("0.06pt solid #000000") become a
 * border record in borderlist, each side's width and kind of line in its
 * byte.  Owns the table of the kinds' style words, which the export
 * shares.
 *
 * Owns colcount, the running number of the pens added over the life of the
 * module.
 */
#include <array>

#include "ods_tools.h"

uint16 colcount;

namespace {

/* The colour of a border line that names none. */
constexpr uint32 BORDER_NOCOLOUR = 0xFF00FF;
/* Widths in whole points that a border byte holds (3 bits). */
constexpr LONG BORDER_MAXWIDTH = 7;

/* Cuts one border text at its blanks and reads its width (whole points,
 * 0 to 7), its kind (the style word, BORDER_SOLID when it names none that
 * is known; a "none" or "hidden" style is no line: width 0) and colour.
 * width text: the part before the first blank. */
void ReadBorderText(STRPTR text, LONG *width, uint8 *kind, uint32 *colour, STRPTR *wtext)
{
    STRPTR parts[3] = {text, nullptr, nullptr};   /* width, style, colour */
    int blanks = 0;
    for (STRPTR p = text; *p != '\0'; p++) {
        if (*p != ' ')
            continue;
        *p = '\0';
        blanks++;
        if (blanks == 1)
            parts[1] = p + 1;
        else
            parts[2] = p + 1;
    }
    IExec->DebugPrintF("SetBorderData: <%s> <%s> <%s> \n", parts[0],
                       parts[1] != nullptr ? parts[1] : "", parts[2] != nullptr ? parts[2] : "");

    *colour = BORDER_NOCOLOUR;
    ULONG value = 0;
    if (parts[2] != nullptr && parts[2][0] != '\0' && IDOS->HexToLong(parts[2] + 1, &value) >= 0) {
        value &= 0x00FFFFFF;
        IExec->DebugPrintF("SetBorderData: farbe=0x%06X\n", static_cast<unsigned>(value));
        *colour = GetColorPen(value);
        IExec->DebugPrintF("SetBorderData: farbe=0x%06X\n", static_cast<unsigned>(*colour));
    }

    LONG w = 0;
    IDOS->StrToLong(parts[0], &w);
    if (w == 0) {
        LONG frac = 0;
        if (IUtility->Strlen(parts[0]) > 2)
            IDOS->StrToLong(parts[0] + 2, &frac);
        w = frac > 0 ? 1 : 0;
    }
    if (w < 0)
        w = 0;
    if (w > BORDER_MAXWIDTH)
        w = BORDER_MAXWIDTH;
    BOOL line = TRUE;
    *kind = parts[1] != nullptr ? BorderKindOf(parts[1], &line) : BORDER_SOLID;
    if (!line)
        w = 0;
    *width = w;
    *wtext = parts[0];
}

/* The style words of fo:border by kind (module/cell.h). */
constexpr std::array<CONST_STRPTR, BORDER_OUTSET + 1> kindWords = {
    "solid", "dashed", "dotted", "double", "fine-dashed", "dash-dot", "dash-dot-dot",
    "groove", "ridge", "inset", "outset",
};
static_assert(BORDER_OUTSET < BORDER_KIND_MASK, "the kinds fit their bits");

/* The border byte of a line of width points and kind; 0 (no line) for a
 * width of 0, whatever the kind. */
uint8 BorderByte(LONG width, uint8 kind)
{
    return width > 0 ? static_cast<uint8>((width << BORDER_WIDTH_SHIFT) | kind) : 0;
}

/* The colours of clist as a bitmap of all 2^24 RGB values, so that a
 * file with many colours does not walk the list for each one.  Made on
 * first use from what clist holds; dropped whenever clist is emptied. */
constexpr uint32 RGB_COLOURS = 1u << 24;
uint8 *colourIndex;

bool IndexKnows(uint32 value)
{
    return (colourIndex[value >> 3] >> (value & 7)) & 1;
}

void IndexAdd(uint32 value)
{
    colourIndex[value >> 3] = static_cast<uint8>(colourIndex[value >> 3] | (1u << (value & 7)));
}

/* TRUE when clist holds value. */
bool ColourKnown(uint32 value)
{
    if (value < RGB_COLOURS && colourIndex == nullptr && clist.lh_Head != nullptr) {
        colourIndex = static_cast<uint8 *>(AllocRecord(RGB_COLOURS / 8));
        if (colourIndex != nullptr)
            for (Node *n = clist.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ)
                if (reinterpret_cast<CNode *>(n)->color < RGB_COLOURS)
                    IndexAdd(reinterpret_cast<CNode *>(n)->color);
    }
    if (value < RGB_COLOURS && colourIndex != nullptr)
        return IndexKnows(value);
    if (clist.lh_Head != nullptr)   /* no index: walk the list */
        for (Node *n = clist.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ)
            if (reinterpret_cast<CNode *>(n)->color == value)
                return true;
    return false;
}

} // namespace

uint8 BorderKindOf(CONST_STRPTR word, BOOL *line)
{
    *line = TRUE;
    if (IUtility->Stricmp(word, "none") == 0 || IUtility->Stricmp(word, "hidden") == 0) {
        *line = FALSE;
        return BORDER_SOLID;
    }
    for (uint8 k = 0; k < kindWords.size(); k++)
        if (IUtility->Stricmp(word, kindWords[k]) == 0)
            return k;
    return BORDER_SOLID;
}

CONST_STRPTR BorderKindWord(uint8 kind)
{
    kind &= BORDER_KIND_MASK;
    return kind < kindWords.size() ? kindWords[kind] : kindWords[BORDER_SOLID];
}

void ResetColorIndex(void)
{
    IExec->FreeVec(colourIndex);
    colourIndex = nullptr;
}

/* The host pen for the colour value (0x00RRGGBB).  The first time a load
 * meets a colour, a pen named "AddOn-Color nn" is added to the palette. */
uint32 GetColorPen(uint32 value)
{
    ULONG red = (value >> 16) & 0xFF, green = (value >> 8) & 0xFF, blue = value & 0xFF;
    if (!ColourKnown(value)) {
        auto *node = static_cast<CNode *>(AllocRecord(sizeof(CNode)));
        if (node != nullptr) {
            node->color = value;
            IExec->AddHead(&clist, &node->node);
            if (colourIndex != nullptr && value < RGB_COLOURS)
                IndexAdd(value);
            STRPTR name = IUtility->ASPrintf("AddOn-Color %02ld", static_cast<long>(colcount));
            colcount++;
            (void)AddPen(name != nullptr ? name : const_cast<STRPTR>(""), red, green, blue);
            IExec->DebugPrintF("GetColorPen: %d %d %d <%s>\n", static_cast<int>(value >> 16),
                               static_cast<int>(green), static_cast<int>(blue),
                               name != nullptr ? name : "");
            IExec->FreeVec(name);
        }
    }
    return FindColorPen(red, green, blue);
}

/* Turns the border texts of a cell style (sides left, right, bottom, top;
 * typ: the mask of the sides given, or 0x10 for one text for all four) into
 * a border record named like node, kept when at least one line shows. */
void SetBorderData(CFNode *node, char (*pbuffer)[50], uint32 typ)
{
    auto *b = static_cast<BNode *>(AllocRecord(sizeof(BNode)));
    if (b == nullptr)
        return;
    LONG width = 0;
    uint8 kind = BORDER_SOLID;
    uint32 colour = 0;
    STRPTR wtext = const_cast<STRPTR>("");
    if (typ <= 15) {
        for (int k = 0; k < 4; k++) {
            if ((typ & (1u << k)) == 0)
                continue;
            ReadBorderText(pbuffer[k], &width, &kind, &colour, &wtext);
            b->border[k] = BorderByte(width, kind);
            b->fcborder[k] = colour;
        }
    } else {
        ReadBorderText(pbuffer[0], &width, &kind, &colour, &wtext);
        for (int k = 0; k < 4; k++) {
            b->border[k] = BorderByte(width, kind);
            b->fcborder[k] = colour;
        }
    }
    IExec->DebugPrintF("SetBorderData: size=%d color=%d\n", static_cast<int>(width),
                       static_cast<int>(colour));
    b->node.ln_Name = node->node.ln_Name;
    b->node.ln_Type = 0;
    b->node.ln_Pri = 10;
    IExec->DebugPrintF("Borders: %d %d %d %d %s %d\n", b->border[0], b->border[1], b->border[2],
                       b->border[3], wtext, static_cast<int>(width));
    if ((b->border[0] | b->border[1] | b->border[2] | b->border[3]) != 0)
        IExec->Enqueue(&borderlist, &b->node);
    else
        IExec->FreeVec(b);
}
