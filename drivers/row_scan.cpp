/* row_scan.cpp -- the pre-scan of a table's rows, run in a task of its own
 * beside the cell pass.
 *
 * The cell pass needs three results of the pre-scan: whether a row lies
 * beyond the last row in use, the column bound of each row (its ncolcache
 * entry, or beyond those entries the table's real column count), and the
 * last row in use for the row heights.  The pre-scan reads the rows on a
 * second handle of content.xml and publishes after each row element how
 * far it is, the last row in use so far and the widest row in use so far;
 * these only grow, so each is a lower bound of the final value.  The cell
 * pass waits only while a lower bound cannot settle its question, and so
 * makes exactly the cells, heights and bounds that it would after a
 * finished scan.  A cell pass that is slower than the pre-scan (every
 * table with content) seldom waits at all.
 *
 * Beside the cell pass the scan also marks split points: every megabyte or
 * so, the start of a row element with the row counter before it.
 * The cell pass is read in pieces from these points on several handles at
 * once (cell_queue.cpp); a piece hands over to the next only when it
 * reaches the split point itself, in the same state.
 *
 * Without a task (or a second handle), or on one processor, the scan runs
 * before the cell pass on the stream itself, as a plain pre-scan.  One
 * table is scanned at a time; the state is the module's, like its style
 * lists.
 */
#include <atomic>
#include <cstdint>

#include "ods.h"
#include "../platform/task_signal.h"
#include "../convert/ods_tools.h"
#include "../xml/xml_tools.h"

struct SplitPoint {
    int64  pos;   /* the row element's start tag */
    uint32 row;   /* the row counter before it */
};

/* The published state.  One word, so that it is read as one: the rows
 * passed, the last row in use so far, the widest row in use so far, and
 * whether the scan is over (its final results are then in the record).
 * And the split points: split k (from 1) starts piece k of the cell pass;
 * they are published by their count, and splitMoves moves with each one
 * and at the scan's end only, so that a reader waiting for a split far
 * ahead is not woken at every row. */
struct RowProgress {
    TaskSignal word;
    SplitPoint splits[CELL_CHUNKS];
    std::atomic<uint32> splitCount{0};
    TaskSignal splitMoves;
    int64 splitFrom = 0;   /* where the last piece starts (the scan's own) */
};

namespace {

constexpr unsigned ROW_BITS = 21;
constexpr unsigned MAX_BITS = 15;
constexpr uint64_t ROW_MASK = (uint64_t{1} << ROW_BITS) - 1;
constexpr uint64_t MAX_MASK = (uint64_t{1} << MAX_BITS) - 1;
constexpr uint64_t DONE_BIT = uint64_t{1} << 63;
static_assert(MAX_ROWS + 1 <= ROW_MASK, "a row number fits its field");
static_assert(MAX_COLUMNS <= MAX_MASK, "a column count fits its field");
static_assert(2 * ROW_BITS + MAX_BITS < 63, "the fields and the done bit fit one word");

constexpr uint64_t Pack(uint32 row, uint32 lastused, uint32 tablemax)
{
    return (uint64_t{row} & ROW_MASK) | ((uint64_t{lastused} & ROW_MASK) << ROW_BITS)
           | ((uint64_t{tablemax} & MAX_MASK) << (2 * ROW_BITS));
}
constexpr uint32 RowOf(uint64_t w) { return static_cast<uint32>(w & ROW_MASK); }
constexpr uint32 LastUsedOf(uint64_t w) { return static_cast<uint32>((w >> ROW_BITS) & ROW_MASK); }
constexpr uint32 TableMaxOf(uint64_t w) { return static_cast<uint32>((w >> (2 * ROW_BITS)) & MAX_MASK); }
constexpr bool Done(uint64_t w) { return (w & DONE_BIT) != 0; }

struct RowScan {
    RowProgress progress;
    BPTR   fh = 0;          /* the scan's own handle; 0 when it runs on the stream */
    APTR   task = nullptr;  /* the task, NULL when none runs */
    uint32 maxcol = 0;      /* the columns the column elements declare */
    /* the final results, set before the done bit */
    uint32 ncol = 0;
    uint32 lastused = 1;
    bool   failed = false;  /* the scan's own stream failed */
};
RowScan scan;
uint32 chunkBytes = CELL_CHUNK_BYTES;
constexpr uint32 CHUNK_STEP = 64;   /* pieces at one distance */

void Finish(uint32 ncol, uint32 lastused)
{
    scan.ncol = ncol;
    scan.lastused = lastused;
    scan.progress.word.Set(scan.progress.word.Get() | DONE_BIT);
    scan.progress.splitMoves.Set(scan.progress.splitMoves.Get() | DONE_BIT);
}

void ScanTask(APTR)
{
    uint32 lastused = 1;
    uint32 ncol = ScanTableRows(scan.fh, scan.maxcol, &lastused, &scan.progress);
    scan.failed = XMLStreamFailed(scan.fh) != FALSE;
    Finish(ncol, lastused);
}

/* The column bound of row for a table of ncol real columns. */
uint32 ColumnBound(uint32 row, uint32 ncol)
{
    uint32 bound = row < NCOLCACHE_SIZE ? ncolcache[row] : ncol;
    return bound < MAX_COLUMNS ? bound : MAX_COLUMNS;
}

} // namespace

uint32 LoadProcessors()
{
    if (IExec->Processors == nullptr)
        return 4;
    const ULONG n = IExec->Processors();
    return n > 0 ? static_cast<uint32>(n) : 1;
}

void CloseContentHandle(BPTR fh)
{
    DetachXMLStream(fh);
    IDOS->Close(fh);
}

BPTR OpenContentHandle(int64 pos)
{
    BPTR fh = IDOS->Open(CONTENT_XML, MODE_OLDFILE);
    if (fh == 0)
        return 0;
    if (!AttachXMLStream(fh) || IDOS->ChangeFilePosition(fh, pos, OFFSET_BEGINNING) == DOSFALSE) {
        CloseContentHandle(fh);
        return 0;
    }
    return fh;
}

void PublishRowProgress(RowProgress *progress, uint32 row, uint32 lastused, uint32 tablemax)
{
    progress->word.Set(Pack(row, lastused, tablemax));
}

void PublishRowStart(RowProgress *progress, int64 pos, uint32 row)
{
    /* the distance doubles after every CHUNK_STEP pieces, so that the
     * pieces cover large tables too (the last one reads the rest) */
    uint32 n = progress->splitCount.load(std::memory_order_relaxed);
    uint32 doublings = n / CHUNK_STEP < 8 ? n / CHUNK_STEP : 8;
    if (pos - progress->splitFrom < (static_cast<int64>(chunkBytes) << doublings) || row == 0
        || row >= MAX_ROWS - 1)
        return;
    if (n + 1 >= CELL_CHUNKS)
        return;
    progress->splits[n + 1] = SplitPoint{pos, row};
    progress->splitCount.store(n + 1, std::memory_order_release);
    progress->splitFrom = pos;
    progress->splitMoves.Set(n + 1);
}

void SetCellChunkBytes(uint32 bytes)
{
    chunkBytes = bytes == 0 ? CELL_CHUNK_BYTES : bytes;
}

BOOL RowSplit(uint32 k, int64 *pos, uint32 *row)
{
    for (;;) {
        uint64_t w = scan.progress.splitMoves.Get();
        if (scan.progress.splitCount.load(std::memory_order_acquire) >= k) {
            *pos = scan.progress.splits[k].pos;
            *row = scan.progress.splits[k].row;
            return TRUE;
        }
        if (Done(w))
            return FALSE;   /* the count was read after the done bit: final */
        (void)scan.progress.splitMoves.WaitChange(w);
    }
}

int RowSplitAt(uint32 k, int64 pos, uint32 row)
{
    if (k >= CELL_CHUNKS)
        return SPLIT_NONE;
    for (;;) {
        /* the word first: a split is published before the progress of its
         * row, so a word that has passed the row settles whether it is one */
        uint64_t w = scan.progress.word.Get();
        if (scan.progress.splitCount.load(std::memory_order_acquire) >= k) {
            const SplitPoint &s = scan.progress.splits[k];
            if (s.pos == pos && s.row == row)
                return SPLIT_HERE;
            return s.pos > pos ? SPLIT_NONE : SPLIT_PASSED;
        }
        if (Done(w) || RowOf(w) > row)
            return SPLIT_NONE;
        (void)scan.progress.word.WaitChange(w);
    }
}

void StartRowScan(BPTR fpr, uint32 maxcol)
{
    scan.progress.word.Reset(0);
    scan.progress.splitCount.store(0, std::memory_order_relaxed);
    scan.progress.splitMoves.Reset(0);
    scan.fh = 0;
    scan.task = nullptr;
    scan.maxcol = maxcol;
    scan.failed = false;

    /* the column records are looked up from both tasks: their index is
     * built here, before the scan starts, and only read after */
    (void)FindColumnRecord(0);

    int64 start = IDOS->GetFilePosition(fpr);
    scan.progress.splitFrom = start;
    if (start >= 0 && LoadProcessors() > 1)
        scan.fh = OpenContentHandle(start);
    if (scan.fh != 0) {
        scan.task = IExec->StartTask(ScanTask, nullptr);
        if (scan.task != nullptr)
            return;
        CloseContentHandle(scan.fh);
        scan.fh = 0;
    }
    uint32 lastused = 1;
    uint32 ncol = GetRealNumberofColumnsRows(fpr, maxcol, &lastused);
    Finish(ncol, lastused);
}

uint32 RowsInUse(uint32 row)
{
    uint64_t w = scan.progress.word.Get();
    while (!Done(w) && LastUsedOf(w) < row)
        w = scan.progress.word.WaitChange(w);
    return Done(w) ? scan.lastused : LastUsedOf(w);
}

uint32 RowColumnBound(uint32 row, uint32 col, BOOL *decided)
{
    *decided = TRUE;
    if (col >= MAX_COLUMNS)
        return MAX_COLUMNS;   /* no bound lies above: the row is read */
    uint64_t w = scan.progress.word.Get();
    for (;;) {
        if (Done(w))
            return ColumnBound(row, scan.ncol);
        if (row < NCOLCACHE_SIZE) {
            /* the entries up to the rows passed are final */
            if (RowOf(w) >= row)
                return ColumnBound(row, 0);
        } else {
            /* the widest row so far is not above the real column count */
            uint32 least = TableMaxOf(w) < MAX_COLUMNS ? TableMaxOf(w) : MAX_COLUMNS;
            if (least > col) {
                *decided = FALSE;
                return least;
            }
        }
        w = scan.progress.word.WaitChange(w);
    }
}

BOOL FinishRowScan(uint32 *ncol, uint32 *lastusedrow)
{
    BOOL ok = TRUE;
    if (scan.task != nullptr) {
        IExec->WaitTask(scan.task);
        scan.task = nullptr;
        if (scan.failed)
            ok = FALSE;
        CloseContentHandle(scan.fh);
        scan.fh = 0;
    }
    *ncol = scan.ncol;
    *lastusedrow = scan.lastused;
    return ok;
}
