/* style_import.cpp -- reads office:automatic-styles of content.xml into the
 * style lists of a load: cell styles (font style, colours, alignment,
 * borders) into flist, column widths into collist, row heights into
 * rowlist; colours and borders go through colour_border_import.cpp.
 *
 * Owns the name tables of the style reader (cellstyles, cellprobs,
 * cellprobsres) and the conversion of style lengths.  A file without the
 * section, or with an empty one, has no styles: the stream is then left
 * where the body can still be found.
 */
#include <array>
#include <cstring>

#include "data_styles.h"
#include "ods_tools.h"
#include "../xml/xml_tools.h"

namespace {

/* Element and attribute names of the style and cell readers. */
constexpr std::array<CONST_STRPTR, 15> cellstyles = {
    "style:family", "style:name", "table:style-name", "table:formula",
    "number-columns-repeated", "value-type", "table-cell",
    "style:table-cell-properties ", "style:text-properties ", "number-rows-repeated",
    "number-columns-spanned", "number-rows-spanned", "table-column", "table-row",
    "style:paragraph-properties",
};

/* The style properties read, and the values they are compared with. */
constexpr std::array<TagName, 14> cellprobs = {
    TagNameOf("style:text-underline-style"), TagNameOf("fo:font-weight"), TagNameOf("fo:font-style"),
    TagNameOf("fo:color"), TagNameOf("fo:background-color"), TagNameOf("style:column-width"),
    TagNameOf("style:row-height"), TagNameOf("fo:text-align"), TagNameOf("style:vertical-align"),
    TagNameOf("fo:border-left"), TagNameOf("fo:border-right"), TagNameOf("fo:border-bottom"),
    TagNameOf("fo:border-top"), TagNameOf("fo:border"),
};
constexpr std::array<CONST_STRPTR, 9> cellprobsres = {
    "solid", "bold", "italic", "start", "end", "center", "top", "bottom", "middle",
};

enum { CS_FAMILY = 0, CS_NAME = 1, CS_TABLECELL = 6, CS_COLUMN = 12, CS_ROW = 13 };

/* The other attributes looked up in a style's tags. */
constexpr TagName STYLE_FAMILY = TagNameOf(cellstyles[CS_FAMILY]);
constexpr TagName STYLE_NAME = TagNameOf(cellstyles[CS_NAME]);
constexpr TagName PARENT_STYLE = TagNameOf("style:parent-style-name");
constexpr TagName DATA_STYLE = TagNameOf("style:data-style-name");
constexpr TagName OPTIMAL_HEIGHT = TagNameOf("style:use-optimal-row-height");
enum {
    CP_UNDERLINE = 0, CP_WEIGHT, CP_STYLE, CP_COLOR, CP_BACKGROUND, CP_COLWIDTH, CP_ROWHEIGHT,
    CP_TEXTALIGN, CP_VALIGN, CP_BORDERLEFT, CP_BORDERRIGHT, CP_BORDERBOTTOM, CP_BORDERTOP,
    CP_BORDER,
};
enum { CR_SOLID = 0, CR_BOLD, CR_ITALIC, CR_START, CR_END, CR_CENTER, CR_TOP, CR_BOTTOM, CR_MIDDLE };

/* A border text per side: at most 49 characters. */
constexpr uint32 BORDER_TEXT = 50;

/* The dos error of a file that does not exist. */
constexpr LONG ERROR_NOT_FOUND = 205;

/* Lengths beyond this (100 m) are not a sheet's; they are held here. */
constexpr long LENGTH_MAX = 100000000;
constexpr long PIXEL_MAX = 0xFFFF;

/* The working state of one ReadAutomaticStyles call. */
struct StyleReader {
    BPTR fpr;
    char buffer[XML_BUFSIZE];   /* the tag read last */
    char pbuffer[XML_BUFSIZE];  /* the attribute value read last */
    BOOL trunc;                 /* something was cut: later styles get no properties */
    BOOL cmain;                 /* the current style:style is self-closed */
    BOOL cmpl;                  /* empty-element flag of every other tag */
    int64 lfpos;                /* position before the last tag search */
    BOOL indexed;               /* attrs holds the attributes of buffer */
    TagAttributes attrs;        /* made on the first lookup of a tag read */
};

/* Reads the next tag that begins with name into sr->buffer, as
 * FindXMLSection does; its attributes are walked anew at their first
 * lookup. */
BOOL FindStyleTag(StyleReader *sr, CONST_STRPTR name, BOOL *trunc, BOOL *complete)
{
    const BOOL found = FindXMLSection(sr->fpr, name, XML_BUFSIZE, sr->buffer, trunc, complete);
    sr->indexed = FALSE;
    return found;
}

/* The value of the attribute name of the tag in sr->buffer, in sr->pbuffer;
 * the tag is walked once, at its first lookup. */
void Param(StyleReader *sr, const TagName &name)
{
    if (!sr->indexed) {
        IndexTagAttributes(&sr->attrs, sr->buffer);
        sr->indexed = TRUE;
    }
    GetTagAttribute(&sr->attrs, &name, XML_BUFSIZE, sr->pbuffer, &sr->trunc);
}

/* TRUE when the position has not moved since the last pass (the stream has
 * ended, or a search found nothing); otherwise remembers the position. */
bool StandsStill(StyleReader *sr)
{
    int64 pos = IDOS->GetFilePosition(sr->fpr);
    if (pos == sr->lfpos) {
        IExec->DebugPrintF("Break Loop      :\n");
        return true;
    }
    sr->lfpos = pos;
    return false;
}

/* Reads the next property element of the current style into sr->buffer.
 * FALSE at the style's end tag (left in the stream) or at the end of the
 * stream; other elements inside the style are passed over. */
bool NextPropertyElement(StyleReader *sr)
{
    for (;;) {
        if (CheckofSection(sr->fpr, "/style:style") || CheckofSection(sr->fpr, "/style:default-style"))
            return false;
        BOOL cut = FALSE;
        int64 pos = IDOS->GetFilePosition(sr->fpr);
        const BOOL found = FindStyleTag(sr, "", &cut, &sr->cmpl);
        if (!found)
            return false;
        if (sr->buffer[0] == 's' && IUtility->Strnicmp(sr->buffer, "style:", 6) == 0) {
            if (cut) {
                sr->trunc = TRUE;
                /* the rest of a cut tag is read like its start */
            }
            return true;
        }
        if (TagNameIs(sr->buffer, "style:style") || TagNameIs(sr->buffer, "/office:automatic-styles")
            || TagNameIs(sr->buffer, "style:default-style") || TagNameIs(sr->buffer, "/office:styles")
            || std::strncmp(sr->buffer, "number:", 7) == 0) {
            /* the style was never closed: leave the next one to the main loop */
            IDOS->ChangeFilePosition(sr->fpr, pos, OFFSET_BEGINNING);
            return false;
        }
    }
}

/* A colour text "#rrggbb" as 0x00RRGGBB; FALSE when no hexadecimal digit
 * follows its first character. */
bool ReadColour(CONST_STRPTR text, uint32 *value)
{
    ULONG v = 0;
    if (text[0] == '\0' || IDOS->HexToLong(text + 1, &v) < 0)
        return false;
    *value = v & 0x00FFFFFF;
    return true;
}

void LogColour(CONST_STRPTR label, CONST_STRPTR text, uint32 value, uint32 pen)
{
    IExec->DebugPrintF(label, text, static_cast<unsigned>(value),
                       static_cast<unsigned>((value >> 16) & 0xFF),
                       static_cast<unsigned>((value >> 8) & 0xFF),
                       static_cast<unsigned>(value & 0xFF), static_cast<unsigned>(pen));
}

/* The borders of the property element in sr->buffer. */
void ReadBorders(StyleReader *sr, CFNode *node)
{
    char bor[4][BORDER_TEXT] = {};
    uint32 type = 0;
    constexpr int sides[4] = {CP_BORDERLEFT, CP_BORDERRIGHT, CP_BORDERBOTTOM, CP_BORDERTOP};
    for (int k = 0; k < 4; k++) {
        Param(sr, cellprobs[sides[k]]);
        if (sr->pbuffer[0] >= '0' && sr->pbuffer[0] <= '9') {
            IUtility->Strlcpy(bor[k], sr->pbuffer, BORDER_TEXT);
            type |= 1u << k;
            IExec->DebugPrintF("Border %d        : %s\n", k, sr->pbuffer);
        }
    }
    IExec->DebugPrintF("Border           : type=%d\n", static_cast<int>(type));
    if (type == 0) {
        Param(sr, cellprobs[CP_BORDER]);
        if (sr->pbuffer[0] == '\0' || IUtility->Strnicmp(sr->pbuffer, "none", 4) == 0)
            return;
        IUtility->Strlcpy(bor[0], sr->pbuffer, BORDER_TEXT);
        type = 0x10;
    }
    SetBorderData(node, bor, type);
}

/* Reads the properties of a cell style into node, one element at a time. */
void ReadCellProperties(StyleReader *sr, CFNode *node)
{
    while (!StandsStill(sr) && NextPropertyElement(sr)) {
        IExec->DebugPrintF("Style-Buffer    : %s\n", sr->buffer);
        IExec->DebugPrintF("Style-result i   : %d\n", static_cast<int>(node->format));

        Param(sr, cellprobs[CP_UNDERLINE]);
        if (sr->pbuffer[0] != '\0')
            node->given |= IMP_GIVEN_UNDERLINE;
        if (IUtility->Stricmp(sr->pbuffer, cellprobsres[CR_SOLID]) == 0)
            node->format |= IMP_UNDERLINE;
        Param(sr, cellprobs[CP_WEIGHT]);
        if (sr->pbuffer[0] != '\0')
            node->given |= IMP_GIVEN_BOLD;
        if (IUtility->Stricmp(sr->pbuffer, cellprobsres[CR_BOLD]) == 0)
            node->format |= IMP_BOLD;
        Param(sr, cellprobs[CP_STYLE]);
        if (sr->pbuffer[0] != '\0')
            node->given |= IMP_GIVEN_ITALIC;
        if (IUtility->Stricmp(sr->pbuffer, cellprobsres[CR_ITALIC]) == 0)
            node->format |= IMP_ITALIC;
        IExec->DebugPrintF("Style-result o   : %d\n", static_cast<int>(node->format));
        ReadCellFont(&sr->attrs, node);   /* indexed by the lookups above */

        uint32 value = 0;
        Param(sr, cellprobs[CP_COLOR]);
        if (sr->pbuffer[0] != '\0' && ReadColour(sr->pbuffer, &value)) {
            node->given |= IMP_GIVEN_FCOLOR;
            node->fc = TRUE;
            node->fcolor = GetColorPen(value);
            LogColour("Font-Color      : %s 0x%08X 0x%02X 0x%02X 0x%02X 0x%08X \n", sr->pbuffer,
                      value, node->fcolor);
        }

        Param(sr, cellprobs[CP_BACKGROUND]);
        if (sr->pbuffer[0] != '\0') {
            bool known = true;
            if (sr->pbuffer[0] == '#')
                known = ReadColour(sr->pbuffer, &value);
            else
                value = 0xFFFFFF;   /* "transparent" and other names: white */
            if (sr->pbuffer[0] != '#')
                node->given |= IMP_GIVEN_NOBG;
            if (known) {
                node->given |= IMP_GIVEN_BCOLOR;
                node->bc = TRUE;
                node->bcolor = GetColorPen(value);
                LogColour("Back-Color      : %s 0x%08X 0x%02X 0x%02X 0x%02X 0x%08X \n",
                          sr->pbuffer, value, node->bcolor);
            }
        }

        Param(sr, cellprobs[CP_TEXTALIGN]);
        if (sr->pbuffer[0] != '\0') {
            node->given |= IMP_GIVEN_HALIGN;
            if (IUtility->Stricmp(sr->pbuffer, cellprobsres[CR_END]) == 0)
                node->format |= IMP_HEND;
            else if (IUtility->Stricmp(sr->pbuffer, cellprobsres[CR_CENTER]) == 0)
                node->format |= IMP_HCENTER;
            IExec->DebugPrintF("Text-Format H   : %s 0x%08X\n", sr->pbuffer,
                               static_cast<unsigned>(node->format));
        }

        Param(sr, cellprobs[CP_VALIGN]);
        if (sr->pbuffer[0] != '\0') {
            node->given |= IMP_GIVEN_VALIGN;
            if (IUtility->Stricmp(sr->pbuffer, cellprobsres[CR_TOP]) == 0)
                node->format |= IMP_VTOP;
            else if (IUtility->Stricmp(sr->pbuffer, cellprobsres[CR_BOTTOM]) == 0)
                node->format |= IMP_VBOTTOM;
            else if (IUtility->Stricmp(sr->pbuffer, cellprobsres[CR_MIDDLE]) == 0)
                node->format |= IMP_VMIDDLE;
            IExec->DebugPrintF("Text-Format V   : %s 0x%08X\n", sr->pbuffer,
                               static_cast<unsigned>(node->format));
        }

        /* the borders: of all four sides at once, or of each on its own
         * (only a tag that names a side can give one) */
        Param(sr, cellprobs[CP_BORDER]);
        IExec->DebugPrintF("Border-Info     : %s\n", sr->pbuffer);
        if (sr->pbuffer[0] != '\0' || std::strstr(sr->buffer, "border-") != nullptr
            || std::strstr(sr->buffer, "BORDER-") != nullptr) {
            node->given |= IMP_GIVEN_BORDER;
            ReadBorders(sr, node);
        }
    }
}

/* Reads the width of a column style (rowtype NULL) or the height of a row
 * style, and for a row whether its height is left to the reader (then
 * *rowtype becomes ROWSTYLE_OPTIMAL). */
void ReadSizeProperties(StyleReader *sr, CONST_STRPTR stylename, long *size, long *pixels,
                        UBYTE *rowtype)
{
    const bool column = rowtype == nullptr;
    const TagName &name = column ? cellprobs[CP_COLWIDTH] : cellprobs[CP_ROWHEIGHT];
    while (!StandsStill(sr) && NextPropertyElement(sr)) {
        IExec->DebugPrintF("Style-Buffer    : %s\n", sr->buffer);
        if (!column) {
            /* a height the file leaves to the reader stays so on a save */
            Param(sr, OPTIMAL_HEIGHT);
            if (IUtility->Stricmp(sr->pbuffer, "true") == 0)
                *rowtype = ROWSTYLE_OPTIMAL;
        }
        Param(sr, name);
        if (sr->pbuffer[0] == '\0')
            continue;
        *size = ReadStyleLength(sr->pbuffer, pixels);
        IExec->DebugPrintF(column ? "Spaltenbreite   : pbuffer=%s %s %d\n"
                                  : "Zeilenhoehe     : pbuffer=%s %s %d\n",
                           sr->pbuffer, stylename, static_cast<int>(*size >= 0 ? *size : *pixels));
    }
}

/* Where the styles of a section go: the automatic styles of content.xml
 * (cell, column and row styles), the common styles of styles.xml (cell
 * styles, the default cell style), or only the data styles. */
enum SectionKind { SEC_CONTENT, SEC_COMMON, SEC_DATA };

/* Reads the style whose start tag is in sr->buffer; FALSE when a record
 * cannot be allocated.  fallback: a style:default-style. */
bool ReadStyle(StyleReader *sr, SectionKind kind, bool fallback)
{
    char family[XML_BUFSIZE];
    Param(sr, STYLE_FAMILY);
    IUtility->Strlcpy(family, sr->pbuffer, sizeof(family));
    IExec->DebugPrintF("Section3        : %s\n", family);

    if (IUtility->Stricmp(family, cellstyles[CS_TABLECELL]) == 0) {
        if (kind == SEC_DATA)
            return true;
        auto *node = static_cast<CFNode *>(AllocRecord(sizeof(CFNode)));
        if (node == nullptr)
            return false;
        node->node.ln_Type = 0;
        node->node.ln_Pri = 10;
        if (!fallback) {
            Param(sr, STYLE_NAME);
            node->node.ln_Name = AllocString(sr->pbuffer);
            IExec->DebugPrintF("Name            : %s\n", sr->pbuffer);
        }
        IExec->DebugPrintF("Family          : %s\n", family);
        char parent[XML_BUFSIZE];
        Param(sr, PARENT_STYLE);
        IUtility->Strlcpy(parent, sr->pbuffer, sizeof(parent));
        Param(sr, DATA_STYLE);
        node->link = NewStyleLink(parent, sr->pbuffer);
        if (!sr->cmain && !sr->trunc)
            ReadCellProperties(sr, node);
        if (fallback)
            NoteDefaultCellStyle(node);
        else
            IExec->Enqueue(kind == SEC_COMMON ? &commonlist : &flist, &node->node);
        return true;
    }
    if (kind != SEC_CONTENT)
        return true;

    bool column = IUtility->Stricmp(family, cellstyles[CS_COLUMN]) == 0;
    bool row = IUtility->Stricmp(family, cellstyles[CS_ROW]) == 0;
    if (!column && !row)
        return true;   /* other families are not recorded */

    /* COLFNode and ROWFNode have the same layout */
    static_assert(sizeof(COLFNode) == sizeof(ROWFNode), "column and row styles alike");
    static_assert(offsetof(COLFNode, colwidth) == offsetof(ROWFNode, rowheight), "size field");
    static_assert(offsetof(COLFNode, colpwidth) == offsetof(ROWFNode, rowpheight), "pixel field");
    auto *node = static_cast<COLFNode *>(AllocRecord(sizeof(COLFNode)));
    if (node == nullptr)
        return false;
    node->node.ln_Type = column ? 1 : ROWSTYLE_FIXED;
    node->node.ln_Pri = column ? 1 : 2;
    Param(sr, STYLE_NAME);
    node->node.ln_Name = AllocString(sr->pbuffer);
    if (!sr->cmain && !sr->trunc)
        ReadSizeProperties(sr, node->node.ln_Name != nullptr ? node->node.ln_Name : "",
                           &node->colwidth, &node->colpwidth, column ? nullptr : &node->node.ln_Type);
    IExec->Enqueue(column ? &collist : &rowlist, &node->node);
    return true;
}

} // namespace

long ReadStyleLength(CONST_STRPTR text, long *pixels)
{
    uint32 len = IUtility->Strlen(text);
    /* the unit is the last two characters; a text of fewer than two has
     * none and counts as millimetres, as does an unknown unit */
    const char unit = len >= 2 ? static_cast<char>(IUtility->ToUpper(static_cast<UBYTE>(text[len - 2]))) : 'M';
    const char unit2 = len >= 2 ? static_cast<char>(IUtility->ToUpper(static_cast<UBYTE>(text[len - 1]))) : 'M';
    const bool points = unit == 'P' && unit2 == 'T';
    const bool picas = unit == 'P' && unit2 == 'C';
    LONG whole = 0;
    if (unit == 'P' && !points && !picas) {
        /* pixels (px) are the host's: their integer part is kept as it is */
        IDOS->StrToLong(text, &whole);
        long px = whole < 0 ? 0 : (whole > PIXEL_MAX ? PIXEL_MAX : whole);
        *pixels = px;
        return -1;
    }
    /* value: thousandths of the unit, from the integer part and the tenths
     * and hundredths after the character that ends it */
    CONST_STRPTR lead = text;
    while (*lead == ' ' || *lead == '\t')
        lead++;
    if (*lead == '-')
        return 0;   /* a width or height is never negative */
    LONG used = IDOS->StrToLong(text, &whole);
    if (used < 0 && *lead == '.') {
        /* ".5cm": no integer part */
        whole = 0;
        used = static_cast<LONG>(lead - text);
    }
    int64 value = static_cast<int64>(whole) * 1000;
    if (used >= 0 && static_cast<uint32>(used) < len) {
        /* the character after the integer part is passed over, then the
         * tenths and hundredths; a non-digit ends the fraction */
        CONST_STRPTR f = text + used + 1;
        if (f[0] >= '0' && f[0] <= '9') {
            value += (f[0] - '0') * 100;
            if (f[1] >= '0' && f[1] <= '9')
                value += (f[1] - '0') * 10;
        }
    }
    if (unit == 'I')
        value = value * 254 / 10;           /* 1 in = 25.4 mm */
    else if (unit == 'C')
        value *= 10;                        /* 1 cm = 10 mm */
    else if (points)
        value = (value * 254 + 360) / 720;  /* 1 pt = 1/72 in, to the nearest */
    else if (picas)
        value = (value * 254 + 30) / 60;    /* 1 pc = 12 pt = 1/6 in, to the nearest */
    if (value < 0)
        value = 0;
    if (value > LENGTH_MAX)
        value = LENGTH_MAX;
    return static_cast<long>(value);
}

namespace {

/* Reads the section of the stream (standing before it) into the lists for
 * kind.  FALSE only when a record cannot be allocated.  After the section
 * the stream stands before its end tag; without the section, or with an
 * empty one, it stands where it started or after the empty element. */
BOOL ReadStyleSection(BPTR fpr, CONST_STRPTR section, CONST_STRPTR endtag, SectionKind kind)
{
    StyleReader sr{};
    sr.fpr = fpr;
    sr.lfpos = 0;

    /* the font faces the styles name stand before them */
    ReadFontFaceDecls(fpr);
    int64 start = IDOS->GetFilePosition(fpr);
    BOOL found = FindStyleTag(&sr, section, &sr.trunc, &sr.cmpl);
    IExec->DebugPrintF("Section1        : %s\n", sr.buffer);
    if (!found) {
        IDOS->ChangeFilePosition(fpr, start, OFFSET_BEGINNING);
        return TRUE;
    }
    if (sr.cmpl)
        return TRUE;   /* written as an empty element: no styles */

    for (;;) {
        if (StandsStill(&sr))
            return TRUE;
        if (CheckofSection(fpr, endtag))
            return TRUE;
        /* the next style; other elements are passed over */
        BOOL cut = FALSE, closed = FALSE;
        const int64 before = IDOS->GetFilePosition(fpr);
        const BOOL next = FindStyleTag(&sr, "", &cut, &closed);
        if (!next)
            return TRUE;
        if (sr.buffer[0] == 'n' && std::strncmp(sr.buffer, "number:", 7) == 0) {
            /* a data style: its element's text, read again as a whole */
            const char *dash = std::strchr(sr.buffer, ' ');
            const uint32 n = dash != nullptr ? static_cast<uint32>(dash - sr.buffer) : IUtility->Strlen(sr.buffer);
            if (n > 6 && std::strncmp(sr.buffer + n - 6, "-style", 6) == 0)
                ReadDataStyleElement(fpr, sr.buffer, before, closed);
            continue;
        }
        const bool fallback = kind == SEC_COMMON && TagNameIs(sr.buffer, "style:default-style");
        if (!fallback && (!TagNameIs(sr.buffer, "style:style") || sr.buffer[11] == '/'))
            continue;
        if (cut)
            sr.trunc = TRUE;
        sr.cmain = closed;
        IExec->DebugPrintF("Section2        : %s %d\n", sr.buffer, static_cast<int>(sr.cmain));
        if (!ReadStyle(&sr, kind, fallback))
            return FALSE;
        if (!sr.cmain) {
            BOOL c = FALSE;
            (void)FindStyleTag(&sr, fallback ? "/style:default-style" : "/style:style", &sr.trunc, &c);
        }
    }
}

} // namespace

/* Reads office:automatic-styles from the stream (standing before it, at the
 * start of content.xml).  FALSE only when a record cannot be allocated.
 * After the section the stream stands before </office:automatic-styles>;
 * without the section, or with an empty one, it stands where it started or
 * after the empty element, so that the body is still ahead. */
BOOL ReadAutomaticStyles(BPTR fpr)
{
    return ReadStyleSection(fpr, "office:automatic-styles", "/office:automatic-styles", SEC_CONTENT);
}

BOOL ReadCommonStyles(CONST_STRPTR path)
{
    BPTR fh = IDOS->FOpen(path, MODE_OLDFILE, STREAM_BUFSIZE);
    if (fh == 0)
        return IDOS->IoErr() == ERROR_NOT_FOUND ? TRUE : FALSE;   /* absent: a document without it */
    IExec->DebugPrintF("Datei %s ge\xf6" "ffnet\n", path);
    (void)AttachXMLStream(fh);
    BOOL ok = ReadStyleSection(fh, "office:styles", "/office:styles", SEC_COMMON);
    if (ok)
        ok = ReadStyleSection(fh, "office:automatic-styles", "/office:automatic-styles", SEC_DATA);
    DetachXMLStream(fh);
    IDOS->FClose(fh);
    /* the borders of the common styles stay apart from the cells' */
    while (Node *n = IExec->RemHead(&borderlist))
        IExec->AddTail(&commonborders, n);
    return ok;
}
