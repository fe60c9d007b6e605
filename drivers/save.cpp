/* save.cpp -- the save driver: the export hook the host calls to write a
 * document as an ODS file into a file the host has opened.
 *
 * Prepares the locale tables and the working tree T:ODS with its mimetype
 * and manifest, opens the style and cell streams, lets the export writers
 * fill them (the document's null date where it is not the common one, all
 * column and row styles, then each page's table with its cell and data
 * styles and names, then the document's names), joins them into
 * content.xml, writes meta.xml (the document's properties) and styles.xml
 * (its default cell font), packs the tree into the host's file and removes the tree.  Every way out after the tree exists removes
 * it and the temporary streams and releases all style records, so that
 * the next load or save starts clean.
 */
#include "ods.h"
#include "../convert/ods_tools.h"

namespace {

constexpr CONST_STRPTR STYLES_TMP = "T:styles.tmp";
constexpr CONST_STRPTR CELLS_TMP = "T:cells.tmp";

/* The wait before the tree is removed: 100 ticks of 1/50 s. */
constexpr ULONG REMOVE_DELAY_TICKS = 100;

/* Writes all tables, one per page in page order, each with the names of
 * its scope after its rows, then the names of the document. */
BOOL WriteTables(BPTR fpc, BPTR fps, Mappe *mp)
{
    uint32 pagenr = 0;
    for (MinNode *n = mp->mp_Pages.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
        Page *page = reinterpret_cast<Page *>(n);
        CONST_STRPTR name = PageNameToWrite(page);
        pagenr++;
        if (!WriteTableData(fpc, name) || !WriteTableSource(fpc, name))
            return FALSE;
        if (!WriteCellData(fpc, fps, page))
            return FALSE;
        if (!WriteNamedExpressions(fpc, mp, page, pagenr))
            return FALSE;
        if (!WriteTableData(fpc, nullptr))
            return FALSE;
    }
    /* a name whose scope is a page the document does not have has no
     * place in the file */
    if (mp->mp_Names.mlh_Head != nullptr)
        for (MinNode *n = mp->mp_Names.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
            const Name *nm = reinterpret_cast<const Name *>(n);
            if (nm->nm_PageNumber > pagenr)
                IExec->DebugPrintF("Name nicht geschrieben: <%s> scope %ld names no page\n",
                                   nm->nm_Node.ln_Name != nullptr ? nm->nm_Node.ln_Name : "",
                                   static_cast<long>(nm->nm_PageNumber));
        }
    return WriteNamedExpressions(fpc, mp, nullptr, 0);
}

/* The document's null date, when it is another than the common
 * 1899-12-30, at the start of the spreadsheet: the dates of its cells are
 * counted from it. */
BOOL WriteCalculationSettings(BPTR fpc, Mappe *mp)
{
    const LONG nulldate = NullDateOf(mp->mp_Prefs);
    if (nulldate == 0)
        return TRUE;
    char date[NUMBER_TEXT_SIZE];
    if (!DateValueText(0, nulldate, date, sizeof(date))) {
        IExec->DebugPrintF("Nulldatum nicht geschrieben: %ld\n", static_cast<long>(nulldate));
        return TRUE;
    }
    return WriteXMLMarker(fpc, "table:calculation-settings")
        && WriteXMLMarker(fpc, "table:null-date table:date-value=\"%s\"/", date)
        && WriteXMLMarker(fpc, "/table:calculation-settings");
}

/* Tells the host how many number formats had no form in the file. */
void ReportFormatLosses(void)
{
    const uint32 lost = DataStylesNotWritten();
    if (lost == 0)
        return;
    char num[NUMSTR_SIZE];
    ULongToStr(lost, num);
    IExec->DebugPrintF("Nicht geschrieben: %s Zahlenformate\n", num);
    ReportError("%s number formats could not be written: their cells are saved under General", num);
}

/* Removes everything a failed save may have left, and reports failure. */
LONG Abandon(void)
{
    FreeAllStyleLists();
    IDOS->Delete(STYLES_TMP);
    IDOS->Delete(CELLS_TMP);
    DeleteCellPieces();
    RemoveODSEnv();
    return RETURN_FAIL;
}

} // namespace

/* The export hook: writes mp as an ODS archive into the host's open file.
 * 0 on success, 20 on failure.  The file may hold a partial archive after a
 * failure in the last step (the copy of the archive). */
LONG save(BPTR file, Mappe *mp)
{
    char filename[PATH_BUFSIZE];
    if (!GetImportantData())
        return RETURN_FAIL;
    if (!BuildODSEnv(TRUE, file, filename, PATH_BUFSIZE))
        return RETURN_FAIL;
    IExec->DebugPrintF("ODS-Datei erstellen 1\n");
    InitStyleLists();
    FreeDataStyles();

    BPTR fps = 0;
    BPTR fpc = OpenODS(0, ODS_WRITE, &fps);
    if (fpc == 0)
        return Abandon();
    IExec->DebugPrintF("tabellendaten werden geschrieben\n");

    /* the sheet names every table and reference is written with */
    BOOL ok = BeginSheetNames(mp) && WriteCalculationSettings(fpc, mp) && WriteColumnFormats(fps, mp) &&
              WriteRowFormats(fps, mp) && WriteTables(fpc, fps, mp);
    EndSheetNames();
    if (ok)
        ReportFormatLosses();
    /* both streams are closed whatever happened before */
    BOOL stylesClosed = CloseODS(FID_STYLES, fps);
    BOOL cellsClosed = CloseODS(FID_CELLS, fpc);
    if (!ok || !stylesClosed || !cellsClosed)
        return Abandon();
    if (!CreateContentXML() || !WriteDocumentMeta(mp) || !WriteDocumentStyles(mp))
        return Abandon();

    BOOL packed = CreateODSFile(file);
    IDOS->Delay(REMOVE_DELAY_TICKS);
    RemoveODSEnv();
    FreeAllStyleLists();
    return packed ? RETURN_OK : RETURN_FAIL;
}
