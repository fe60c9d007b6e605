/* content_streams.cpp -- the content.xml streams of a load and a save.
 *
 * A load reads T:ODS/content.xml: its automatic styles are read as soon as
 * it is opened, and the stream is left just inside office:spreadsheet.  A
 * save writes two temporary streams at the same time, the styles into
 * T:styles.tmp and the tables into T:cells.tmp, since every cell's style
 * must stand in office:automatic-styles before the body; when both are
 * complete they are joined into T:ODS/content.xml.  A large table may be
 * written in pieces beside the cell stream (cell_writer.cpp): the pieces'
 * files are spliced into it at the place where the table's cells stand.
 */
#include "ods.h"
#include "../convert/data_styles.h"
#include "../convert/ods_tools.h"
#include "../xml/xml_tools.h"

namespace {

/* Archive parts that can be opened for reading, by file number. */
constexpr CONST_STRPTR xmlfiles[] = {"", CONTENT_XML};
constexpr uint8 XMLFILE_COUNT = sizeof(xmlfiles) / sizeof(xmlfiles[0]);

constexpr CONST_STRPTR STYLES_TMP = "T:styles.tmp";
constexpr CONST_STRPTR CELLS_TMP = "T:cells.tmp";

/* The declaration and the document element's start tag. */
constexpr CONST_STRPTR preambles[] = {
    "?xml version=\"1.0\" encoding=\"UTF-8\"?",
    "office:document-content"
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:chart=\"urn:oasis:names:tc:opendocument:xmlns:chart:1.0\""
    " xmlns:dr3d=\"urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0\""
    " xmlns:math=\"http://www.w3.org/1998/Math/MathML\""
    " xmlns:form=\"urn:oasis:names:tc:opendocument:xmlns:form:1.0\""
    " xmlns:script=\"urn:oasis:names:tc:opendocument:xmlns:script:1.0\""
    " xmlns:ooo=\"http://openoffice.org/2004/office\""
    " xmlns:ooow=\"http://openoffice.org/2004/writer\""
    " xmlns:oooc=\"http://openoffice.org/2004/calc\""
    " xmlns:dom=\"http://www.w3.org/2001/xml-events\""
    " xmlns:xforms=\"http://www.w3.org/2002/xforms\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:rpt=\"http://openoffice.org/2005/report\""
    " xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\""
    " xmlns:xhtml=\"http://www.w3.org/1999/xhtml\""
    " xmlns:grddl=\"http://www.w3.org/2003/g/data-view#\""
    " xmlns:tableooo=\"http://openoffice.org/2009/table\""
    " xmlns:field=\"urn:openoffice:names:experimental:ooo-ms-interop:xmlns:field:1.0\""
    " office:version=\"1.2\"",
};

constexpr CONST_STRPTR TABLE_STYLE =
    "<style:style style:name=\"ta1\" style:family=\"table\" style:master-page-name=\"Default\">"
    "<style:table-properties style:writing-mode=\"lr-tb\" table:display=\"true\"/></style:style>";

/* Appends the file src (read unbuffered) to the buffered stream out, in
 * blocks of JOIN_BLOCKSIZE bytes: the cell stream of a large sheet is a
 * hundred megabytes, and each block costs a read.  The streams hold
 * generated XML text, which has no NUL byte, so each block is written as a
 * string. */
constexpr LONG JOIN_BLOCKSIZE = 65536;
char joinblock[JOIN_BLOCKSIZE + 1];

/* Appends the next count bytes of src to out (count < 0: the rest). */
BOOL AppendFile(BPTR src, BPTR out, int64 count = -1)
{
    char *block = joinblock;
    while (count != 0) {
        LONG want = count < 0 || count > JOIN_BLOCKSIZE ? JOIN_BLOCKSIZE : static_cast<LONG>(count);
        LONG n = IDOS->Read(src, block, want);
        if (n == 0)
            return count < 0 ? TRUE : FALSE;   /* a splice beyond the end */
        if (n < 0)
            return FALSE;
        block[n] = '\0';
        if (IDOS->FPuts(out, block) != 0)
            return FALSE;
        if (count > 0)
            count -= n;
    }
    return TRUE;
}

/* The pieces written beside the cell stream: after at bytes of it stand
 * the files of pieces first .. first + count - 1. */
struct Splice {
    int64  at;
    uint32 first, count;
};
constexpr uint32 PIECE_FILES = 64;
Splice splices[PIECE_FILES];
uint32 spliceCount = 0;
uint32 pieceFiles = 0;   /* the files made so far (all deleted together) */

void PieceName(uint32 i, STRPTR name, uint32 size)
{
    char num[NUMSTR_SIZE];
    ULongToStr(i, num);
    IUtility->Strlcpy(name, "T:cells.", size);
    IUtility->Strlcat(name, num, size);
    IUtility->Strlcat(name, ".tmp", size);
}

/* Appends the file of piece i to out. */
BOOL AppendPiece(uint32 i, BPTR out)
{
    char name[32];
    PieceName(i, name, sizeof(name));
    BPTR src = IDOS->Open(name, MODE_OLDFILE);
    if (src == 0)
        return FALSE;
    BOOL ok = AppendFile(src, out);
    IDOS->Close(src);
    return ok;
}

/* Appends the cell stream cells to out with the pieces spliced in. */
BOOL AppendCells(BPTR cells, BPTR out)
{
    int64 done = 0;
    for (uint32 k = 0; k < spliceCount; k++) {
        const Splice &sp = splices[k];
        if (sp.at < done || !AppendFile(cells, out, sp.at - done))
            return FALSE;
        done = sp.at;
        for (uint32 i = sp.first; i < sp.first + sp.count; i++)
            if (!AppendPiece(i, out))
                return FALSE;
    }
    return AppendFile(cells, out);
}

} // namespace

/* The bytes of the style stream's head before office:automatic-styles
 * (each marker is written between "<" and ">"): where content.xml gets the
 * declarations of the fonts its styles name. */
namespace {
int64 HeadBeforeStyles()
{
    return static_cast<int64>(IUtility->Strlen(preambles[0]) + 2 + IUtility->Strlen(preambles[1]) + 2
                              + IUtility->Strlen("office:scripts/") + 2);
}
} // namespace

/* Writes the head of the style stream: the declaration, the document
 * element, office:scripts, the start of office:automatic-styles and the one
 * table style.  FALSE at the first failed write. */
BOOL InitStylesSection(BPTR fp)
{
    if (!WriteXMLMarker(fp, "%s", preambles[0]) || !WriteXMLMarker(fp, "%s", preambles[1]) ||
        !WriteXMLMarker(fp, "office:scripts/") || !WriteXMLMarker(fp, "office:automatic-styles"))
        return FALSE;
    return IDOS->FPuts(fp, TABLE_STYLE) == 0 ? TRUE : FALSE;
}

/* Writes the head of the cell stream: the start of the body and of the
 * spreadsheet.  FALSE at the first failed write. */
BOOL InitCellSection(BPTR fp)
{
    return WriteXMLMarker(fp, "office:body") && WriteXMLMarker(fp, "office:spreadsheet");
}

/* Mode 1: opens archive part fid for reading, reads its automatic styles
 * and leaves the stream just inside office:spreadsheet (or at its end when
 * there is none).  Mode 2: creates the style stream (stored through fp) and
 * the cell stream (the result) with their heads.  Zero on failure; no
 * stream stays open then. */
BPTR OpenODS(uint8 fid, uint8 oid, BPTR *fp)
{
    if (oid == ODS_READ) {
        if (fid >= XMLFILE_COUNT)
            return 0;
        /* the common styles and data styles of styles.xml first: the
         * automatic styles inherit from them */
        ResetDataStyles();
        if (!ReadCommonStyles(STYLES_XML)) {
            FreeAllStyleLists();
            ResetDataStyles();
            return 0;
        }
        BPTR fpr = IDOS->FOpen(xmlfiles[fid], MODE_OLDFILE, STREAM_BUFSIZE);
        if (fpr == 0) {
            FreeAllStyleLists();
            ResetDataStyles();
            return 0;
        }
        IExec->DebugPrintF("Datei %s ge\xf6" "ffnet\n", xmlfiles[fid]);
        (void)AttachXMLStream(fpr);
        if (!ReadAutomaticStyles(fpr) || !ResolveCellStyles()) {
            /* what was read so far is released, not only the cell formats */
            FreeAllStyleLists();
            ResetDataStyles();
            DetachXMLStream(fpr);
            IDOS->FClose(fpr);
            return 0;
        }
        /* the styles are complete (their parents and number formats were
         * followed once): the tables look them up by name */
        IndexStyleLists();
        char buffer[XML_BUFSIZE];
        BOOL trunc = FALSE, cmpl = FALSE;
        (void)FindXMLSection(fpr, "office:spreadsheet", XML_BUFSIZE, buffer, &trunc, &cmpl);
        return fpr;
    }
    if (oid != ODS_WRITE || fp == nullptr)
        return 0;
    DeleteCellPieces();   /* a save starts without pieces */

    *fp = IDOS->FOpen(STYLES_TMP, MODE_NEWFILE, STREAM_BUFSIZE);
    if (*fp == 0)
        return 0;
    if (!InitStylesSection(*fp)) {
        IDOS->FClose(*fp);
        *fp = 0;
        IDOS->Delete(STYLES_TMP);
        return 0;
    }
    BPTR fpc = IDOS->FOpen(CELLS_TMP, MODE_NEWFILE, STREAM_BUFSIZE);
    if (fpc == 0) {
        IDOS->FClose(*fp);
        *fp = 0;
        IDOS->Delete(STYLES_TMP);
        return 0;
    }
    if (!InitCellSection(fpc)) {
        IDOS->FClose(fpc);
        IDOS->FClose(*fp);
        *fp = 0;
        IDOS->Delete(STYLES_TMP);
        IDOS->Delete(CELLS_TMP);
        return 0;
    }
    return fpc;
}

/* Closes stream fid (1 the content.xml read stream, 3 the style stream, 4
 * the cell stream), writing the tail of a write stream.  Closing the read
 * stream empties all style lists; closing the style stream empties flist.
 * FALSE when a tail could not be written or the stream not flushed. */
BOOL CloseODS(uint8 fid, BPTR fp)
{
    switch (fid) {
    case FID_CONTENT:
        IExec->DebugPrintF("CloseODS 1    :\n");
        FreeAllStyleLists();
        ResetDataStyles();
        IExec->DebugPrintF("CloseODS 2    :\n");
        DetachXMLStream(fp);
        IDOS->FClose(fp);
        return TRUE;
    case FID_STYLES: {
        BOOL ok = WriteXMLMarker(fp, "/office:automatic-styles");
        FreeFormatList();
        if (IDOS->FClose(fp) == DOSFALSE)
            ok = FALSE;
        return ok;
    }
    case FID_CELLS: {
        BOOL ok = WriteXMLMarker(fp, "/office:spreadsheet");
        if (!WriteXMLMarker(fp, "/office:body"))
            ok = FALSE;
        if (!WriteXMLMarker(fp, "/office:document-content"))
            ok = FALSE;
        if (IDOS->FClose(fp) == DOSFALSE)
            ok = FALSE;
        return ok;
    }
    default:
        DetachXMLStream(fp);
        IDOS->FClose(fp);
        return TRUE;
    }
}

/* Joins T:styles.tmp and T:cells.tmp into T:ODS/content.xml, with the
 * declarations of the fonts the save's cell styles name, and deletes
 * them.  FALSE when a file cannot be opened or a block not be copied; the
 * temporary files then stay until the save removes them. */
BOOL CreateContentXML(void)
{
    BPTR styles = IDOS->Open(STYLES_TMP, MODE_OLDFILE);
    BPTR cells = IDOS->Open(CELLS_TMP, MODE_OLDFILE);
    if (styles == 0 || cells == 0) {
        if (styles != 0)
            IDOS->Close(styles);
        if (cells != 0)
            IDOS->Close(cells);
        return FALSE;
    }
    BPTR out = IDOS->FOpen(CONTENT_XML, MODE_NEWFILE, STREAM_BUFSIZE);
    if (out == 0) {
        IDOS->Close(styles);
        IDOS->Close(cells);
        return FALSE;
    }
    /* the font faces the cell styles name stand between office:scripts
     * and the styles */
    BOOL ok = AppendFile(styles, out, HeadBeforeStyles()) && WriteFontFaceDecls(out)
        && AppendFile(styles, out) && AppendCells(cells, out);
    IDOS->Close(styles);
    IDOS->Close(cells);
    if (IDOS->FClose(out) == DOSFALSE)
        ok = FALSE;
    if (!ok)
        return FALSE;
    IDOS->Delete(STYLES_TMP);
    IDOS->Delete(CELLS_TMP);
    DeleteCellPieces();
    return TRUE;
}

BPTR OpenCellPiece(uint32 *index)
{
    if (pieceFiles >= PIECE_FILES)
        return 0;
    char name[32];
    PieceName(pieceFiles, name, sizeof(name));
    BPTR fh = IDOS->FOpen(name, MODE_NEWFILE, STREAM_BUFSIZE);
    if (fh == 0) {
        IDOS->Delete(name);
        return 0;
    }
    *index = pieceFiles++;
    return fh;
}

BOOL SpliceCellPieces(BPTR fpc, uint32 first, uint32 count)
{
    int64 at = IDOS->GetFilePosition(fpc);
    if (at < 0 || spliceCount >= PIECE_FILES)
        return FALSE;
    splices[spliceCount++] = Splice{at, first, count};
    return TRUE;
}

void DeleteCellPieces(void)
{
    char name[32];
    for (uint32 i = 0; i < pieceFiles; i++) {
        PieceName(i, name, sizeof(name));
        IDOS->Delete(name);
    }
    pieceFiles = 0;
    spliceCount = 0;
}
