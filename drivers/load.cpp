/* load.cpp -- the load driver: the import hook the host calls to read an
 * ODS file into a document.
 *
 * It prepares the locale tables and the working tree T:ODS, opens
 * content.xml (which reads the automatic styles), and walks the file table
 * by table and row by row: one host page per table:table, the table's
 * column defaults and a pre-scan of its rows (table_scan.cpp, run beside
 * the cell pass by row_scan.cpp), the cells of every row up to the last one
 * in use (cell_reader.cpp, read in pieces by tasks of their own, see
 * cell_queue.cpp; an element over several rows is read once and its cells
 * given to each, see row_runs.cpp), the row heights, and the column widths.
 * Every way out closes the stream, empties the style lists and removes
 * T:ODS, so that the next load or save starts clean.
 */
#include "ods.h"
#include "../convert/data_styles.h"
#include "../convert/ods_tools.h"
#include "../xml/xml_tools.h"

namespace {

/* The kind of the next element of the row (CELL_TAG and the like); the
 * stream stays where it is. */
int NextCellKind(BPTR fpr)
{
    char buffer[XML_BUFSIZE];
    BOOL closed = FALSE;
    int64 pos = IDOS->GetFilePosition(fpr);
    int kind = ReadCellTag(fpr, buffer, &closed);
    IDOS->ChangeFilePosition(fpr, pos, OFFSET_BEGINNING);
    return kind;
}

} // namespace

uint32 ReadTableRows(BPTR fpr, Page *page, int64 *lfpos, BOOL firstrow, uint32 row)
{
    char sbuffer[XML_BUFSIZE];
    char local[XML_BUFSIZE];
    char localnote[XML_BUFSIZE];
    CFNode fdata;
    BOOL trunc = FALSE;
    uint32 col = 0;

    /* a cell's content up to CELLTEXT_MAX characters (a formula's and its
     * cached result's, and the cell's comment), taken once for the rows read here (not on the
     * stack of the reading task); without it, texts are cut at XML_MAXTEXT
     * characters (and the cuts reported) */
    auto *celldata = static_cast<STRPTR>(IExec->AllocVecTags(3 * CELLTEXT_SIZE, TAG_DONE));
    uint32 cellsize = 2 * CELLTEXT_SIZE;
    STRPTR note = celldata != nullptr ? celldata + cellsize : nullptr;
    uint32 notesize = CELLTEXT_SIZE;
    if (celldata == nullptr) {
        celldata = local;
        cellsize = XML_BUFSIZE;
        note = localnote;
        notesize = XML_BUFSIZE;
    }
    celldata[0] = '\0';
    note[0] = '\0';

    while (NextRowInTable(fpr)) {
        int64 pos = IDOS->GetFilePosition(fpr);
        if (CellChunkEndsAt(pos, row))
            break;   /* the next piece of the pass reads on from here */
        if (pos == *lfpos) {
            IExec->DebugPrintF("Break Loop      :\n");
            break;
        }
        *lfpos = pos;
        const uint32 before = row;
        ProcessRowDatas(fpr, &row, nullptr, 0);
        uint32 lastused = RowsInUse(row);
        if (row > lastused)
            break;   /* the rest of the table holds nothing in use */
        BOOL decided = FALSE;
        uint32 bound = RowColumnBound(row, col, &decided);
        IExec->DebugPrintF("Number of Columns : %3d (%d)\n", static_cast<int>(bound),
                           static_cast<int>(row));
        /* an element over several rows is read once; its cells are given
         * to each of them (row_runs.cpp) */
        const bool repeated = row > before + 1;
        if (repeated)
            EmitRowRun(page, before + 1, row);
        for (;;) {
            if (col >= bound && !decided) {
                /* at a row's end no bound reads further: the scan need
                 * not be asked (which could mean waiting for its end) */
                if (NextCellKind(fpr) == CELL_ROWEND)
                    break;
                bound = RowColumnBound(row, col, &decided);
            }
            if (col >= bound)
                break;
            double value = CELL_NO_VALUE;
            CONST_STRPTR cached = nullptr;
            if (GetCellDatas(fpr, &col, &row, celldata, cellsize, &trunc, &fdata, page, firstrow, &value, &cached,
                             note, notesize))
                EmitKelCell(page, col, row, &fdata, celldata, firstrow, 0, value, cached, note);
            IExec->DebugPrintF("Zellinhalt %d/%d  : %s\n", static_cast<int>(col),
                               static_cast<int>(row), celldata);
        }
        if (repeated)
            EmitRowRunEnd(page);
        ProcessRowDatas(fpr, &row, page, lastused);
        firstrow = FALSE;
        col = 0;
        SkipRowEnd(fpr, sbuffer, XML_BUFSIZE);
        IExec->DebugPrintF("Row-End-Section : %s\n", sbuffer);
    }
    if (celldata != local)
        IExec->FreeVec(celldata);
    return row;
}

/* The import hook: reads the ODS file behind the host's handle file into
 * the document mp.  0 on success, 20 on failure, also when reading
 * content.xml failed part way (pages made before a failure stay in the
 * document). */
LONG load(BPTR file, Mappe *mp)
{
    char filename[PATH_BUFSIZE];
    char sbuffer[XML_BUFSIZE];
    char pbuffer[XML_BUFSIZE];
    BOOL trunc = FALSE, cmpl = FALSE;
    LONG result = RETURN_OK;
    BOOL scanfailed = FALSE;
    int64 lfpos = 0;
    Page *open = nullptr;      /* the table whose end tag was not read yet */
    uint32 pagenr = 0;         /* its number, from 1 */

    ResetLoadLosses();
    BeginNames();
    SetImportNullDate(0);
    mp->mp_Prefs.pr_Reserved[0] = 0;
    if (!GetImportantData())
        return RETURN_FAIL;
    if (!BuildODSEnv(FALSE, file, filename, PATH_BUFSIZE))
        return RETURN_FAIL;
    InitStyleLists();
    if (!ReadDocumentMeta(mp) || !ReadDefaultFont(mp)) {
        RemoveODSEnv();
        return RETURN_FAIL;
    }
    BPTR fpr = OpenODS(FID_CONTENT, ODS_READ, nullptr);
    if (fpr == 0) {
        RemoveODSEnv();
        return RETURN_FAIL;
    }
    StartUnkeptCount();
    IExec->DebugPrintF("ODS-Datei verarbeiten\n");

    /* the tables, and the named expressions of the spreadsheet (between
     * and after the tables) and of each table (after its rows) */
    while (FindXMLSection(fpr, "", XML_BUFSIZE, sbuffer, &trunc, &cmpl)) {
        if (TagNameIs(sbuffer, "table:null-date") && pagenr == 0) {
            /* the day date serial 0 stands for (table:calculation-settings) */
            BOOL cut = FALSE;
            GetSectionParameter("table:date-value", sbuffer, XML_BUFSIZE, pbuffer, &cut);
            double days = 0;
            if (DateValueDays(pbuffer, IUtility->Strlen(pbuffer), 0, &days) && days > -1e7 && days < 1e7) {
                SetImportNullDate(static_cast<LONG>(days));
                mp->mp_Prefs.pr_Reserved[0] = static_cast<ULONG>(static_cast<LONG>(days));
                IExec->DebugPrintF("Nulldatum       : %s (%ld)\n", pbuffer, static_cast<long>(days));
            }
            continue;
        }
        if (TagNameIs(sbuffer, "table:named-expressions")) {
            if (!cmpl)
                ReadNamedExpressions(fpr, mp, open, open != nullptr ? pagenr : 0);
            continue;
        }
        if (TagNameIs(sbuffer, "/table:table")) {
            open = nullptr;
            continue;
        }
        /* a table of the spreadsheet has attributes (a name); the cached
         * tables of DDE links stand as a bare <table:table> and are no
         * sheets */
        if (!TagNameIs(sbuffer, "table:table")
            || (sbuffer[11] != ' ' && sbuffer[11] != '\t' && sbuffer[11] != '\n' && sbuffer[11] != '\r'))
            continue;
        Page *page = NewPage(mp);
        if (page == nullptr) {
            result = RETURN_FAIL;
            break;
        }
        IExec->DebugPrintF("Tabellen-Section: %s\n", sbuffer);
        BOOL cut = FALSE;
        GetSectionParameter("table:name", sbuffer, XML_BUFSIZE, pbuffer, &cut);
        IExec->DebugPrintF("Tabellenname    : %s\n", pbuffer);
        if (page->pg_Node.ln_Name != nullptr) {
            FreeString(page->pg_Node.ln_Name);
            page->pg_Node.ln_Name = nullptr;
        }
        ConvertText(pbuffer, sbuffer, XML_BUFSIZE, 2);
        page->pg_Node.ln_Name = AllocString(sbuffer);
        ApplyDefaultFont(page);
        pagenr++;
        open = cmpl ? nullptr : page;

        if (cmpl) {
            /* a table written as an empty element has no columns or rows */
            continue;
        }
        uint32 ncol = GetTableColumnInfos(fpr, page);
        IExec->DebugPrintF("tableinfo maxcol = %d\n", static_cast<int>(ncol));
        uint32 lastusedrow = 1;
        StartRowScan(fpr, ncol);
        uint32 lastrow = 0;
        if (!RunCellPass(fpr, page, &lfpos, &lastrow, &scanfailed))
            lastrow = ReadTableRows(fpr, page, &lfpos, TRUE, 0);
        if (!FinishRowScan(&ncol, &lastusedrow))
            scanfailed = TRUE;
        IExec->DebugPrintF("row=%d lastusedrow=%d\n", static_cast<int>(lastrow),
                           static_cast<int>(lastusedrow));
        IExec->DebugPrintF("real maxcol = %d maxrow=%d\n", static_cast<int>(ncol),
                           static_cast<int>(lastusedrow));

        if (lastusedrow > 1)
            for (uint32 c = 1; c <= ncol; c++)
                SetColumnFormat(c, page);
        FreeColumnStyleList();
        FreeMatrixResults();
    }

    /* the scanner takes a failed read for the end of the stream; the
     * stream remembers which it was, so that a document cut short by a
     * read error is not reported as loaded */
    if (result == RETURN_OK && (XMLStreamFailed(fpr) || scanfailed)) {
        IExec->DebugPrintF("Lesefehler      : %ld\n", static_cast<long>(IDOS->IoErr()));
        result = RETURN_FAIL;
    }
    (void)CloseODS(FID_CONTENT, fpr);
    FreeMatrixResults();
    if (!FinishUnkeptCount())
        result = RETURN_FAIL;
    RemoveODSEnv();
    NoteNamesNotLoaded(EndNames(mp));
    ReportLoadLosses();
    ReportUnkeptKinds();
    return result;
}
