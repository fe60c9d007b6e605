/* default_font.cpp -- the document's default cell font and styles.xml: a
 * load reads the font of the table-cell default style and of the common
 * style "Default" of T:ODS/styles.xml (its family through the font-face
 * declarations, its size in points, both read as the cell styles' fonts
 * are) and gives it to every page it makes (pg_Family, pg_PointHeight),
 * reporting the pages when the host could not hold it, and the default
 * style's decimal places of the standard format into the document
 * (StandardDecimalsOf); a save writes T:ODS/styles.xml with that font and
 * those decimal places as the default style and the style "Default" that
 * the saved columns name.
 */
#include <cstring>

#include "ods.h"
#include "../convert/ods_tools.h"
#include "../xml/xml_tools.h"

namespace {

constexpr CONST_STRPTR STYLES_FILE = "T:ODS/styles.xml";

/* The font of the file being loaded: the family in host characters ("" for
 * none) and the size in points as 16.16 fixed point (0 for none). */
char   fontfamily[XML_BUFSIZE];
uint32 fontpoints = 0;
/* The default style names a face whose declaration could not be kept: the
 * pages are made without the family, and the load reports them. */
bool   fontlost = false;

/* What one style's text properties give. */
struct FontProps {
    char   fontname[XML_BUFSIZE];   /* style:font-name, as in the file */
    char   family[XML_BUFSIZE];     /* fo:font-family, as in the file */
    uint32 points;                  /* fo:font-size in 16.16 points, 0 none */
};

void ReadTextProperties(CONST_STRPTR tag, FontProps *props)
{
    char value[XML_BUFSIZE];
    BOOL cut = FALSE;
    GetSectionParameter("style:font-name", tag, XML_BUFSIZE, value, &cut);
    if (value[0] != '\0')
        IUtility->Strlcpy(props->fontname, value, sizeof(props->fontname));
    GetSectionParameter("fo:font-family", tag, XML_BUFSIZE, value, &cut);
    if (value[0] != '\0')
        IUtility->Strlcpy(props->family, value, sizeof(props->family));
    GetSectionParameter("fo:font-size", tag, XML_BUFSIZE, value, &cut);
    /* a size in percent has no parent to count from here */
    uint32 points = 0, scale = 0;
    if (value[0] != '\0' && ReadFontSize(value, &points, &scale) && points != 0)
        props->points = points;
}

/* A style:decimal-places value: its count, -1 when it is no count (a
 * count beyond MAX_STANDARD_DECIMALS is that many). */
LONG DecimalPlacesOf(CONST_STRPTR text)
{
    CONST_STRPTR p = text;
    while (*p == ' ')
        p++;
    if (*p == '+')
        p++;
    LONG n = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; p++) {
        digits = true;
        if (n <= MAX_STANDARD_DECIMALS)
            n = n * 10 + (*p - '0');
    }
    while (*p == ' ')
        p++;
    if (!digits || *p != '\0')
        return -1;
    return n > MAX_STANDARD_DECIMALS ? MAX_STANDARD_DECIMALS : n;
}

/* Scans styles.xml (fpr at its start) for the text properties of the
 * table-cell default style (into def) and of the common style "Default"
 * (into named), and for the default style's decimal places of the
 * standard format (into decimals, -1 where it names none); the scan ends
 * with office:styles. */
void ScanCellDefaults(BPTR fpr, FontProps *def, FontProps *named, LONG *decimals)
{
    char buffer[XML_BUFSIZE];
    char value[XML_BUFSIZE];
    BOOL trunc = FALSE, closed = FALSE, cut = FALSE;
    FontProps *in = nullptr;   /* the style being read, NULL outside ours */
    while (FindXMLSection(fpr, "", XML_BUFSIZE, buffer, &trunc, &closed)) {
        if (TagNameIs(buffer, "/office:styles") || TagNameIs(buffer, "office:automatic-styles")
            || TagNameIs(buffer, "office:master-styles"))
            return;
        if (TagNameIs(buffer, "style:default-style") || TagNameIs(buffer, "style:style")) {
            in = nullptr;
            GetSectionParameter("style:family", buffer, XML_BUFSIZE, value, &cut);
            if (closed || IUtility->Stricmp(value, "table-cell") != 0)
                continue;
            if (buffer[6] == 'd') {
                in = def;
            } else {
                GetSectionParameter("style:name", buffer, XML_BUFSIZE, value, &cut);
                if (IUtility->Stricmp(value, "Default") == 0)
                    in = named;
            }
            continue;
        }
        if (TagNameIs(buffer, "/style:default-style") || TagNameIs(buffer, "/style:style")) {
            in = nullptr;
            continue;
        }
        if (in != nullptr && TagNameIs(buffer, "style:text-properties"))
            ReadTextProperties(buffer, in);
        if (in == def && TagNameIs(buffer, "style:table-cell-properties")) {
            GetSectionParameter("style:decimal-places", buffer, XML_BUFSIZE, value, &cut);
            if (value[0] != '\0')
                *decimals = DecimalPlacesOf(value);
        }
    }
}

} // namespace

BOOL ReadDefaultFont(Mappe *mp)
{
    fontfamily[0] = '\0';
    fontpoints = 0;
    SetStandardDecimals(mp->mp_Prefs, -1);
    fontlost = false;
    BPTR fpr = IDOS->FOpen(STYLES_FILE, MODE_OLDFILE, STREAM_BUFSIZE);
    if (fpr == 0)   /* a file without common styles loads */
        return IDOS->IoErr() == DOSERR_NOT_FOUND ? TRUE : FALSE;
    (void)AttachXMLStream(fpr);
    /* the font-face declarations stand before the styles */
    ReadFontFaceDecls(fpr);
    FontProps props[2];
    IUtility->ClearMem(props, sizeof(props));
    FontProps *def = &props[0], *named = &props[1];
    LONG decimals = -1;
    ScanCellDefaults(fpr, def, named, &decimals);
    /* the common style "Default" that the cells use overrides the default
     * style; a style's font name (a declaration) goes before its family */
    FontProps *src = named->fontname[0] != '\0' || named->family[0] != '\0' ? named : def;
    if (src->fontname[0] != '\0')
        fontlost = !FontNameFamily(src->fontname, fontfamily, sizeof(fontfamily));
    else if (src->family[0] != '\0')
        FontFamilyText(src->family, fontfamily, sizeof(fontfamily));
    fontpoints = named->points != 0 ? named->points : def->points;
    /* the style import reads the declarations again, with its styles */
    FreeFontFaces();
    IExec->DebugPrintF("Standardschrift : <%s> %lu/65536 pt%s\n", fontfamily, static_cast<unsigned long>(fontpoints),
                       fontlost ? " (Schriftart nicht behalten)" : "");
    IExec->DebugPrintF("Standardstellen : %ld\n", static_cast<long>(decimals));
    const BOOL failed = XMLStreamFailed(fpr);
    DetachXMLStream(fpr);
    IDOS->FClose(fpr);
    if (failed) {
        fontfamily[0] = '\0';
        fontpoints = 0;
        fontlost = false;
        return FALSE;
    }
    SetStandardDecimals(mp->mp_Prefs, decimals);
    return TRUE;
}

void ApplyDefaultFont(Page *page)
{
    if (fontfamily[0] != '\0') {
        const TagItem tags[] = {
            {FA_Family, reinterpret_cast<uintptr_t>(fontfamily)},
            {FA_PointHeight, fontpoints},
            {TAG_DONE, 0},
        };
        FontInfo *fi = ChangeFontInfoA(nullptr, page->pg_DPI, tags, 0);
        if (fi != nullptr)
            page->pg_Family = fi->fi_Family;
        else
            NotePageFontNotKept();
    } else if (fontlost) {
        NotePageFontNotKept();
    }
    if (fontpoints != 0)
        page->pg_PointHeight = fontpoints;
}

BOOL WriteDocumentStyles(Mappe *mp)
{
    /* the first page that has a font gives the document's */
    CONST_STRPTR family = nullptr;
    ULONG points = 0;
    for (MinNode *n = mp->mp_Pages.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
        const Page *page = reinterpret_cast<const Page *>(n);
        if (page->pg_Family == nullptr && page->pg_PointHeight == 0)
            continue;
        if (page->pg_Family != nullptr && page->pg_Family->ln_Name != nullptr && page->pg_Family->ln_Name[0] != '\0')
            family = page->pg_Family->ln_Name;
        points = page->pg_PointHeight;
        break;
    }
    char name[XML_BUFSIZE * 2];
    char plain[XML_BUFSIZE];
    name[0] = '\0';
    if (family != nullptr) {
        IUtility->Strlcpy(plain, family, sizeof(plain));
        (void)ConvertText(name, plain, sizeof(name), 3);
    }
    BPTR fp = IDOS->FOpen(STYLES_FILE, MODE_NEWFILE, STREAM_BUFSIZE);
    if (fp == 0)
        return FALSE;
    BOOL ok = IDOS->FPuts(fp, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                              "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
                              "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
                              "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
                              "office:version=\"1.2\">") == 0;
    /* a family with a blank is quoted in svg:font-family, as CSS wants */
    const bool blank = family != nullptr && std::strchr(family, ' ') != nullptr;
    if (name[0] != '\0')
        ok = ok && IDOS->FPrintf(fp, "<office:font-face-decls><style:font-face style:name=\"%s\" "
                                     "svg:font-family=\"%s%s%s\"/></office:font-face-decls>",
                                 name, blank ? "&apos;" : "", name, blank ? "&apos;" : "") >= 0;
    ok = ok && IDOS->FPuts(fp, "<office:styles><style:default-style style:family=\"table-cell\">") == 0;
    const LONG decimals = StandardDecimalsOf(mp->mp_Prefs);
    if (decimals >= 0)
        ok = ok && IDOS->FPrintf(fp, "<style:table-cell-properties style:decimal-places=\"%ld\"/>",
                                 static_cast<long>(decimals)) >= 0;
    if (name[0] != '\0' || points != 0) {
        ok = ok && IDOS->FPuts(fp, "<style:text-properties") == 0;
        if (name[0] != '\0')
            ok = ok && IDOS->FPrintf(fp, " style:font-name=\"%s\"", name) >= 0;
        if (points != 0) {
            /* points to three decimals, the last zeros left out */
            const uint64 milli = (static_cast<uint64>(points) * 1000 + 32768) / 65536;
            char frac[8];
            uint32 f = static_cast<uint32>(milli % 1000);
            frac[0] = '\0';
            if (f != 0) {
                frac[0] = '.';
                frac[1] = static_cast<char>('0' + f / 100);
                frac[2] = static_cast<char>('0' + f / 10 % 10);
                frac[3] = static_cast<char>('0' + f % 10);
                frac[4] = '\0';
                for (int k = 3; k > 0 && frac[k] == '0'; k--)
                    frac[k] = '\0';
            }
            ok = ok && IDOS->FPrintf(fp, " fo:font-size=\"%lu%spt\"", static_cast<unsigned long>(milli / 1000), frac) >= 0;
        }
        ok = ok && IDOS->FPuts(fp, "/>") == 0;
    }
    ok = ok && IDOS->FPuts(fp, "</style:default-style>"
                               "<style:style style:name=\"Default\" style:family=\"table-cell\"/>"
                               "</office:styles></office:document-styles>") == 0;
    if (IDOS->FClose(fp) == DOSFALSE)
        ok = FALSE;
    IExec->DebugPrintF("styles.xml      : %s\n", ok ? "geschrieben" : "Fehler");
    return ok;
}
