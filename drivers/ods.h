/* ods.h -- the drivers of a load and a save: the working tree T:ODS and
 * its archive, the content.xml streams, the table and row structure scan,
 * the pre-scan and the cell pass beside it, and the named ranges.  What
 * the converters need of the locale data, the column records and the
 * losses of a load is declared in convert/ods_tools.h.
 */
#ifndef DRIVERS_ODS_H
#define DRIVERS_ODS_H

#include "../module/iotype.h"
#include "../module/ods_limits.h"

struct CFNode;

/* ---- working tree and archive ------------------------------------------ */

[[nodiscard]] BOOL BuildODSEnv(BOOL write, BPTR file, STRPTR filename, uint32 size);
[[nodiscard]] BOOL CreateODSFile(BPTR file);
/* Runs "delete T:ODS all force"; its return code is ignored. */
void RemoveODSEnv(void);

extern const char *const metafile[];

/* ---- content streams ---------------------------------------------------- */

enum : uint8 { ODS_READ = 1, ODS_WRITE = 2 };
enum : uint8 { FID_CONTENT = 1, FID_STYLES = 3, FID_CELLS = 4 };
/* content.xml in the working tree: written by a save, read by a load (and
 * opened a second time by the pre-scan). */
constexpr CONST_STRPTR CONTENT_XML = "T:ODS/content.xml";
/* styles.xml in the working tree: the common and data styles a load reads. */
constexpr CONST_STRPTR STYLES_XML = "T:ODS/styles.xml";

BPTR OpenODS(uint8 fid, uint8 oid, BPTR *fp);
BOOL CloseODS(uint8 fid, BPTR fp);
[[nodiscard]] BOOL CreateContentXML(void);
/* The removal of all piece files of a large table (done by
 * CreateContentXML too); their making and splicing, which the cell writer
 * calls, are declared with it (ods_tools.h). */
void DeleteCellPieces(void);
[[nodiscard]] BOOL InitStylesSection(BPTR fp);
[[nodiscard]] BOOL InitCellSection(BPTR fp);

/* ---- table and row structure scan --------------------------------------- */

extern uint16 ncolcache[NCOLCACHE_SIZE];

uint32 GetTableColumnInfos(BPTR fpr, Page *page);
uint32 GetRealNumberofColumnsRows(BPTR fpr, uint32 maxcol, uint32 *lastusedrow);
/* The same scan, telling progress after each row element when progress is
 * given (the scan then runs beside the cell pass, see below). */
struct RowProgress;
uint32 ScanTableRows(BPTR fpr, uint32 maxcol, uint32 *lastusedrow, RowProgress *progress);
void   PublishRowProgress(RowProgress *progress, uint32 row, uint32 lastused, uint32 tablemax);
/* Before each row element: its start tag stands at pos, row rows lie before
 * it.  The scan may make it a split point of the cell pass. */
void   PublishRowStart(RowProgress *progress, int64 pos, uint32 row);
void   ProcessRowDatas(BPTR fpr, uint32 *row, Page *page, uint32 maxrow);
/* The heights part of ProcessRowDatas with a page: gives the rows srow ..
 * srow + n - 1 (from 0) below maxrow the height of row style sname. */
void   SetRowHeights(Page *page, CONST_STRPTR sname, uint32 srow, uint32 n, uint32 maxrow);
/* TRUE when another row of the current table follows: passes over what
 * stands between rows (row groups, header rows, page breaks, named
 * expressions that more rows follow) and leaves the stream before the
 * row's start tag.  FALSE at the end of the table or of the stream, with
 * the stream before the end tag, or before the table's named expressions
 * when they end it (the load reads them). */
BOOL   NextRowInTable(BPTR fpr);
/* Passes the end tag of the row element that ProcessRowDatas read last (a
 * self-closed row has none); the tag text goes to buffer (size bytes). */
void   SkipRowEnd(BPTR fpr, STRPTR buffer, uint32 size);

/* ---- the pre-scan beside the cell pass ----------------------------------- */

/* Starts the pre-scan of the table whose first row stands next in fpr: in
 * a task of its own on a second handle of content.xml, or, when that
 * cannot be had, here and to its end.  The cell pass then asks the two
 * calls below before each row; they wait for the scan only as long as the
 * answer is not yet certain, and answer what the finished scan would. */
void   StartRowScan(BPTR fpr, uint32 maxcol);
/* The processors the load's tasks can run on (the system's count, 4 when
 * it gives none).  On one, the pre-scan runs before the cell pass and the
 * cell pass calls the host itself: tasks there would only take turns, and
 * the queue would copy every cell once more. */
uint32 LoadProcessors();
/* For a row element whose last row is row: a value of at least row when
 * row is not beyond the table's last row in use, else that last row. */
uint32 RowsInUse(uint32 row);
/* The column bound of row (how many columns of it are read), or, with
 * *decided FALSE, a value above col that the bound is not below. */
uint32 RowColumnBound(uint32 row, uint32 col, BOOL *decided);
/* Waits for the scan's end and gives the table's real column count and
 * last row in use; FALSE when its reading of content.xml failed. */
[[nodiscard]] BOOL FinishRowScan(uint32 *ncol, uint32 *lastusedrow);

/* The split points: piece k (from 1) of the cell pass starts at the row
 * element whose start tag stands at *pos, with *row rows before it.  Waits
 * until the scan has marked split k; FALSE when it ended without. */
constexpr uint32 CELL_CHUNKS = 256;                 /* pieces of a table at most */
constexpr uint32 CELL_CHUNK_BYTES = uint32{1} << 20; /* the first distance of split points */
[[nodiscard]] BOOL RowSplit(uint32 k, int64 *pos, uint32 *row);
/* Whether the row element at pos, with row rows before it, is split k:
 * SPLIT_HERE; SPLIT_NONE when it is not (split k lies further on, or
 * there is none); SPLIT_PASSED when split k lies behind or at pos in
 * another state, so that this reading never meets it. */
enum : int { SPLIT_NONE = 0, SPLIT_HERE = 1, SPLIT_PASSED = 2 };
int    RowSplitAt(uint32 k, int64 pos, uint32 row);
/* The first distance of split points in bytes (0: the usual one); it
 * doubles after every 64 split points. */
void   SetCellChunkBytes(uint32 bytes);
/* A handle of its own on content.xml at pos, read through a window of its
 * own (0 when none can be had), and its closing. */
BPTR   OpenContentHandle(int64 pos);
void   CloseContentHandle(BPTR fh);

/* ---- the cell pass beside the host --------------------------------------- */

/* Reads the rows of the current table from fpr's position into page (the
 * cells up to each row's bound, the row heights) in tasks of their own, a
 * piece from each split point on, and meanwhile carries out here, in the
 * order of the file, the cells and row heights they emit.  *lfpos: the
 * loop guard's position, in and out; *row: the last row read; fpr is left
 * where the reading of the rows ended; *failed is set when a handle other
 * than fpr failed to read.  FALSE, nothing read, when no task (or no
 * queue) could be had. */
BOOL   RunCellPass(BPTR fpr, Page *page, int64 *lfpos, uint32 *row, BOOL *failed);
/* The reading of the rows, used by RunCellPass and alone without tasks:
 * from the row element that follows in fpr, with row rows before it. */
uint32 ReadTableRows(BPTR fpr, Page *page, int64 *lfpos, BOOL firstrow, uint32 row);
/* Asked by ReadTableRows before each row element (start tag at pos, row
 * rows before it): TRUE when its piece ends here. */
BOOL   CellChunkEndsAt(int64 pos, uint32 row);
/* What the cell pass makes: at once (CreateKelCell, SetRowHeights) when it
 * runs in the loading task, else queued for it.  EmitKelCell is declared
 * with the cell import (ods_tools.h), which hands each cell to it. */
void   EmitRowHeights(Page *page, CONST_STRPTR sname, uint32 srow, uint32 n, uint32 maxrow);
/* Around the cells of a row element that covers the rows first .. last
 * (from 1, first < last): what is emitted between the two is given to
 * each of these rows (row_runs.cpp), at once or queued like the cells. */
void   EmitRowRun(Page *page, uint32 first, uint32 last);
void   EmitRowRunEnd(Page *page);

/* ---- repeated rows, on the side that calls the host ---------------------- */

/* The cells of a row element over the rows first .. last: CarryOutCell
 * makes each cell (CreateKelCell), in the first row while a run is open,
 * and keeps it; EndRowRun makes the kept cells in the further rows (cells
 * with content in each, cells made only for their style in the last), up
 * to the host's first refusal, and counts what was not made as not
 * loaded.  Outside a run CarryOutCell makes the cell where it is.  A cell
 * with a comment (note, NULL: none) counts as one with content. */
void   BeginRowRun(Page *page, uint32 first, uint32 last);
void   CarryOutCell(Page *page, uint32 col, uint32 row, const CFNode *fdata, CONST_STRPTR celldata,
                    BOOL frow, uint32 lastcol, double value, CONST_STRPTR cached, CONST_STRPTR note);
void   EndRowRun(Page *page);

/* ---- the document's properties, default font and what has no place ---- */

/* A load: ReadDocumentMeta reads T:ODS/meta.xml (when there is one) into
 * mp's mp_Title, mp_Note, mp_CatchWords and mp_Author (module/iotype.h);
 * ReadDefaultFont reads the default cell font of T:ODS/styles.xml, which
 * ApplyDefaultFont then gives each new page (pg_Family, pg_PointHeight),
 * and sets mp's decimal places of the standard format from the default
 * cell style (SetStandardDecimals, no limit where it names none).
 * Both are TRUE also when their file is not there, FALSE when it cannot be
 * read (the load then fails).  meta.xml is read up to META_MAX bytes, in
 * one allocation of META_READ_BYTES with a slot for each property. */
constexpr uint32 META_MAX = 256 * 1024;
constexpr uint32 META_READ_BYTES = 7 * (META_MAX + 1);
/* IoErr of a file that is not there (the system's ERROR_OBJECT_NOT_FOUND). */
constexpr LONG DOSERR_NOT_FOUND = 205;
[[nodiscard]] BOOL ReadDocumentMeta(Mappe *mp);
[[nodiscard]] BOOL ReadDefaultFont(Mappe *mp);
void   ApplyDefaultFont(Page *page);
/* A save: T:ODS/meta.xml with mp's properties, the generator and the date,
 * and T:ODS/styles.xml with the default cell font of the first page that
 * has one, mp's decimal places of the standard format (StandardDecimalsOf)
 * and the style "Default".  FALSE when a file cannot be written. */
[[nodiscard]] BOOL WriteDocumentMeta(Mappe *mp);
[[nodiscard]] BOOL WriteDocumentStyles(Mappe *mp);
/* The count of what content.xml holds that the document cannot keep
 * (merged ranges, drawings, ...): StartUnkeptCount starts it beside the
 * load once T:ODS/content.xml is there, FinishUnkeptCount waits for its end
 * (or counts there when no task could be had) before the tree is removed,
 * and ReportUnkeptKinds tells the host one line per kind with its count. */
void   StartUnkeptCount(void);
/* FALSE when content.xml could not be counted (the load then fails); a
 * count that failed in its task is made again here first. */
[[nodiscard]] BOOL FinishUnkeptCount(void);
void   ReportUnkeptKinds(void);

/* ---- named ranges and expressions ---------------------------------------- */

/* A load's names: BeginNames before the first, then ReadNamedExpressions
 * for each table:named-expressions element whose start tag was just read
 * (not self-closed), with the table of table scope and its number from 1
 * (NULL and 0: document scope); it reads up to the element's end.
 * EndNames gives the names whose base sheet came later their page and
 * returns how many names were left out. */
void   BeginNames(void);
void   ReadNamedExpressions(BPTR fpr, Mappe *mp, Page *page, uint32 pagenr);
uint64 EndNames(Mappe *mp);
/* Writes the names of mp's scope pagenr (0: the document; n: page, the
 * n-th page) as a table:named-expressions element, nothing when it has
 * none; names that are no valid ODS names are left out with a trace line.
 * FALSE when a write failed. */
[[nodiscard]] BOOL WriteNamedExpressions(BPTR fpw, Mappe *mp, Page *page, uint32 pagenr);

#endif
