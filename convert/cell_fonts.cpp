/* cell_fonts.cpp -- the fonts of cell styles.  On a load: the font-face
 * declarations of the styles being read (office:font-face-decls, each
 * face's style:name with its family), and the font size and family a cell
 * style states (fo:font-size in a length or in percent of its parent's,
 * style:font-name through the declarations, or fo:font-family), the family
 * resolved to the host's node of it; a family the host could not hold
 * (no memory for its declaration, ChangeFontInfoA NULL) marks the style,
 * whose cells the load then reports, and is never guessed.  The readers
 * of sizes, family lists and face names serve the default font too.  On a
 * save: the families the cell styles name, declared once each in
 * content.xml's office:font-face-decls.
 *
 * Owns the list of the declarations of one load (emptied with the style
 * lists) and the list of the families of one save.
 */
#include <charconv>
#include <cstring>

#include "ods_tools.h"
#include "../xml/xml_tools.h"

namespace {

/* The attributes of font faces and of text properties. */
constexpr TagName FACE_NAME = TagNameOf("style:name");
constexpr TagName FACE_FAMILY = TagNameOf("svg:font-family");
constexpr TagName FONT_SIZE = TagNameOf("fo:font-size");
constexpr TagName FONT_NAME = TagNameOf("style:font-name");
constexpr TagName FONT_FAMILY = TagNameOf("fo:font-family");

/* A font face: ln_Name its style:name, family its family (host
 * characters), both in the record's own block. */
struct FaceNode {
    Node   node;
    STRPTR family;
};

List faces;          /* load: the declarations read */
uint32 faceCount = 0;
/* load: a declaration read could not be kept (no memory for its record),
 * so a face not found among them may be that one */
bool facesLost = false;
/* Declarations kept at most: a style's face is looked up in a walk of the
 * list, and a file may declare any number (a face beyond them is taken for
 * its family, which it mostly is). */
constexpr uint32 FACES_MAX = 4096;
List families;       /* save: the families named, in order of first use */
bool listsReady = false;

void Ready()
{
    if (!listsReady) {
        IExec->NewList(&faces);
        IExec->NewList(&families);
        listsReady = true;
    }
}

void FreeNodes(List *list)
{
    while (Node *n = IExec->RemHead(list))
        IExec->FreeVec(n);
}

/* Makes a text of host characters from an attribute value (entities and
 * UTF-8 decoded) into dst (size bytes). */
void HostText(CONST_STRPTR value, STRPTR dst, uint32 size)
{
    char xml[XML_BUFSIZE];
    IUtility->Strlcpy(xml, value, sizeof(xml));
    if (!ConvertText(xml, dst, size, 2))
        dst[size - 1] = '\0';
}

/* The host's node of the family (host characters); NULL for none. */
Node *HostFamily(CONST_STRPTR family)
{
    if (family[0] == '\0')
        return nullptr;
    const TagItem tags[] = {{FA_Family, reinterpret_cast<uintptr_t>(family)}, {TAG_DONE, 0}};
    FontInfo *fi = ChangeFontInfoA(nullptr, 0, tags, 0);
    return fi != nullptr ? fi->fi_Family : nullptr;
}

/* The points per unit of a length (pt 1, pc 12, in 72, cm 72/2.54, mm
 * 7.2/2.54, px 0.75); 0 for a unit that is none of them. */
double PointsPerUnit(CONST_STRPTR unit)
{
    if (IUtility->Stricmp(unit, "pt") == 0)
        return 1;
    if (IUtility->Stricmp(unit, "pc") == 0)
        return 12;
    if (IUtility->Stricmp(unit, "in") == 0)
        return 72;
    if (IUtility->Stricmp(unit, "cm") == 0)
        return 72 / 2.54;
    if (IUtility->Stricmp(unit, "mm") == 0)
        return 7.2 / 2.54;
    if (IUtility->Stricmp(unit, "px") == 0)
        return 0.75;
    return 0;
}

} // namespace

void FirstFontFamily(STRPTR text)
{
    STRPTR s = text;
    while (*s == ' ' || *s == '\t')
        s++;
    uint32 n = 0;
    if (*s == '\'' || *s == '"') {
        const char quote = *s++;
        while (s[n] != '\0' && s[n] != quote)
            n++;
    } else {
        while (s[n] != '\0' && s[n] != ',')
            n++;
        while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t'))
            n--;
    }
    IExec->CopyMem(s, text, n);
    text[n] = '\0';
}

void FontFamilyText(CONST_STRPTR value, STRPTR family, uint32 size)
{
    HostText(value, family, size);
    FirstFontFamily(family);
}

BOOL FontNameFamily(CONST_STRPTR value, STRPTR family, uint32 size)
{
    Ready();
    char name[XML_BUFSIZE];
    HostText(value, name, sizeof(name));
    auto *face = reinterpret_cast<FaceNode *>(IExec->FindName(&faces, name));
    if (face == nullptr && facesLost) {
        /* it may be the declaration that could not be kept: its family is
         * not known, and the name is no safe guess for it */
        family[0] = '\0';
        return FALSE;
    }
    /* a face the file does not declare is taken for its family */
    IUtility->Strlcpy(family, face != nullptr ? face->family : name, size);
    return TRUE;
}

/* Largest font size kept: 999 points (16.16). */
constexpr uint32 FONT_POINTS_MAX = 999u << 16;

BOOL ReadFontSize(CONST_STRPTR text, uint32 *points, uint32 *scale)
{
    *points = 0;
    *scale = 0;
    CONST_STRPTR s = text;
    while (*s == ' ')
        s++;
    CONST_STRPTR end = s;
    while ((*end >= '0' && *end <= '9') || *end == '.')
        end++;
    double value = 0;
    auto r = std::from_chars(s, end, value);
    if (r.ec != std::errc() || r.ptr != end || !(value > 0))
        return FALSE;
    if (*end == '%') {
        if (value > 10000)
            return FALSE;
        *scale = static_cast<uint32>(value / 100 * 65536 + 0.5);
        return *scale != 0 ? TRUE : FALSE;
    }
    const double per = PointsPerUnit(end);
    if (per == 0)
        return FALSE;
    const double p = value * per * 65536;
    if (p > FONT_POINTS_MAX || p < 1)
        return FALSE;
    *points = static_cast<uint32>(p + 0.5);
    return TRUE;
}

uint32 ScaledFontSize(uint32 base, uint32 scale)
{
    const uint64 p = (uint64{base} * scale + 0x8000) >> 16;
    return p > FONT_POINTS_MAX ? FONT_POINTS_MAX : static_cast<uint32>(p);
}

void ReadFontFaceDecls(BPTR fpr)
{
    Ready();
    FreeNodes(&faces);
    faceCount = 0;
    facesLost = false;
    char buffer[XML_BUFSIZE];
    char value[XML_BUFSIZE];
    char family[XML_BUFSIZE];
    const int64 start = IDOS->GetFilePosition(fpr);
    BOOL inside = FALSE;
    for (;;) {
        const int64 before = IDOS->GetFilePosition(fpr);
        BOOL cut = FALSE, closed = FALSE;
        if (!FindXMLSection(fpr, "", XML_BUFSIZE, buffer, &cut, &closed)) {
            IDOS->ChangeFilePosition(fpr, start, OFFSET_BEGINNING);
            return;
        }
        if (TagNameIs(buffer, "office:font-face-decls")) {
            inside = closed ? FALSE : TRUE;
            continue;
        }
        if (TagNameIs(buffer, "/office:font-face-decls")) {
            inside = FALSE;
            continue;
        }
        if (!inside) {
            /* the declarations stand before the styles and the body; any
             * other element of the document ends the search there */
            if (TagNameIs(buffer, "office:automatic-styles") || TagNameIs(buffer, "office:styles")
                || TagNameIs(buffer, "office:body") || TagNameIs(buffer, "office:master-styles")) {
                IDOS->ChangeFilePosition(fpr, before, OFFSET_BEGINNING);
                return;
            }
            continue;
        }
        if (!TagNameIs(buffer, "style:font-face") || faceCount >= FACES_MAX)
            continue;
        TagAttributes attrs;
        IndexTagAttributes(&attrs, buffer);
        GetTagAttribute(&attrs, &FACE_NAME, XML_BUFSIZE, value, &cut);
        GetTagAttribute(&attrs, &FACE_FAMILY, XML_BUFSIZE, family, &cut);
        char name[XML_BUFSIZE];
        HostText(value, name, sizeof(name));
        char fam[XML_BUFSIZE];
        HostText(family[0] != '\0' ? family : value, fam, sizeof(fam));
        FirstFontFamily(fam);
        const uint32 nlen = IUtility->Strlen(name), flen = IUtility->Strlen(fam);
        if (nlen == 0)
            continue;
        auto *face = static_cast<FaceNode *>(AllocRecord(sizeof(FaceNode) + nlen + flen + 2));
        if (face == nullptr) {
            /* the styles that name it lose their font, counted with their
             * cells as a font not kept */
            facesLost = true;
            IExec->DebugPrintF("Font-Face       : <%s> nicht behalten\n", name);
            continue;
        }
        STRPTR text = reinterpret_cast<STRPTR>(face + 1);
        IExec->CopyMem(name, text, nlen + 1);
        IExec->CopyMem(fam, text + nlen + 1, flen + 1);
        face->node.ln_Name = text;
        face->family = text + nlen + 1;
        IExec->AddTail(&faces, &face->node);
        faceCount++;
        IExec->DebugPrintF("Font-Face       : <%s> <%s>\n", face->node.ln_Name, face->family);
    }
}

void ReadCellFont(const TagAttributes *attrs, CFNode *node)
{
    Ready();
    char value[XML_BUFSIZE];
    BOOL cut = FALSE;
    GetTagAttribute(attrs, &FONT_SIZE, XML_BUFSIZE, value, &cut);
    uint32 points = 0, scale = 0;
    if (value[0] != '\0' && ReadFontSize(value, &points, &scale)) {
        node->fontsize = points;
        node->fontscale = scale;
        node->given |= IMP_GIVEN_FONTSIZE;
        IExec->DebugPrintF("Font-Size       : %s %lu %lu\n", value, static_cast<unsigned long>(points),
                           static_cast<unsigned long>(scale));
    }
    char family[XML_BUFSIZE];
    family[0] = '\0';
    bool lost = false;
    GetTagAttribute(attrs, &FONT_NAME, XML_BUFSIZE, value, &cut);
    if (value[0] != '\0') {
        lost = !FontNameFamily(value, family, sizeof(family));
    } else {
        GetTagAttribute(attrs, &FONT_FAMILY, XML_BUFSIZE, value, &cut);
        if (value[0] != '\0')
            FontFamilyText(value, family, sizeof(family));
    }
    if (family[0] != '\0') {
        node->family = HostFamily(family);
        lost = node->family == nullptr;
        IExec->DebugPrintF("Font-Family     : %s\n", family);
    }
    if (lost) {
        /* the style's face is one the host could not hold: its cells show
         * the default font, and the load reports them */
        node->family = nullptr;
        node->given |= IMP_GIVEN_FAMILY | IMP_LOST_FONT;
        IExec->DebugPrintF("Font-Family     : nicht behalten\n");
    } else if (family[0] != '\0') {
        node->given = (node->given | IMP_GIVEN_FAMILY) & ~IMP_LOST_FONT;
    }
}

void FreeFontFaces(void)
{
    Ready();
    FreeNodes(&faces);
    FreeNodes(&families);
    faceCount = 0;
    facesLost = false;
}

BOOL NoteSavedFamily(CONST_STRPTR family)
{
    Ready();
    if (family == nullptr || family[0] == '\0' || IExec->FindName(&families, family) != nullptr)
        return TRUE;
    const uint32 len = IUtility->Strlen(family);
    auto *n = static_cast<Node *>(AllocRecord(sizeof(Node) + len + 1));
    if (n == nullptr)
        return FALSE;
    STRPTR text = reinterpret_cast<STRPTR>(n + 1);
    IExec->CopyMem(family, text, len + 1);
    n->ln_Name = text;
    IExec->AddTail(&families, n);
    return TRUE;
}

BOOL FontFaceText(CONST_STRPTR family, STRPTR dst, uint32 size)
{
    char host[XML_BUFSIZE];
    IUtility->Strlcpy(host, family, sizeof(host));
    return ConvertText(dst, host, size, 1);
}

BOOL WriteFontFaceDecls(BPTR out)
{
    Ready();
    if (families.lh_Head->ln_Succ == nullptr)
        return TRUE;
    if (!WriteXMLMarker(out, "office:font-face-decls"))
        return FALSE;
    for (Node *n = families.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ) {
        char name[XML_BUFSIZE];
        if (!FontFaceText(n->ln_Name, name, sizeof(name)))
            return FALSE;
        /* a family with a blank is quoted in svg:font-family, as CSS wants */
        const bool blank = std::strchr(n->ln_Name, ' ') != nullptr;
        if (!WriteXMLMarker(out, "style:font-face style:name=\"%s\" svg:font-family=\"%s%s%s\"/", name,
                            blank ? "&apos;" : "", name, blank ? "&apos;" : ""))
            return FALSE;
    }
    return WriteXMLMarker(out, "/office:font-face-decls");
}

BOOL FontAttributes(const CFNode *fdata, STRPTR dst, uint32 size)
{
    if (size == 0)
        return FALSE;
    dst[0] = '\0';
    char sizetext[48] = "";
    if (fdata->fontsize != 0) {
        /* points with up to three decimals, no trailing zeros */
        const uint64 milli = (uint64{fdata->fontsize} * 1000 + 0x8000) >> 16;
        char frac[8] = "";
        if (milli % 1000 != 0) {
            char digits[4];
            digits[0] = static_cast<char>('0' + milli % 1000 / 100);
            digits[1] = static_cast<char>('0' + milli % 100 / 10);
            digits[2] = static_cast<char>('0' + milli % 10);
            digits[3] = '\0';
            for (int k = 2; k > 0 && digits[k] == '0'; k--)
                digits[k] = '\0';
            frac[0] = '.';
            IUtility->Strlcpy(frac + 1, digits, sizeof(frac) - 1);
        }
        char whole[NUMSTR_SIZE];
        ULongToStr(static_cast<uint32>(milli / 1000), whole);
        IUtility->Strlcpy(sizetext, "fo:font-size=\"", sizeof(sizetext));
        IUtility->Strlcat(sizetext, whole, sizeof(sizetext));
        IUtility->Strlcat(sizetext, frac, sizeof(sizetext));
        IUtility->Strlcat(sizetext, "pt\"", sizeof(sizetext));
    }
    IUtility->Strlcpy(dst, sizetext, size);
    if (fdata->family != nullptr && fdata->family->ln_Name != nullptr && fdata->family->ln_Name[0] != '\0') {
        char name[XML_BUFSIZE];
        if (!FontFaceText(fdata->family->ln_Name, name, sizeof(name)))
            return FALSE;
        if (dst[0] != '\0')
            IUtility->Strlcat(dst, " ", size);
        IUtility->Strlcat(dst, "style:font-name=\"", size);
        IUtility->Strlcat(dst, name, size);
        if (IUtility->Strlcat(dst, "\"", size) >= size)
            return FALSE;
    }
    return TRUE;
}
