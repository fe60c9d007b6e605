/* cell_queue.cpp -- the cell pass beside the host: the reading of a table's
 * cells runs in tasks of their own and hands what it makes of them (host
 * cells, row heights, and the start and end of a row element over several
 * rows, whose cells the loading task gives to each row, row_runs.cpp)
 * through queues to the loading task, which alone calls the host.  Reading a cell costs several times what the host needs
 * to store it, so the reading is shared out: the table is read in pieces
 * that start at the pre-scan's split points (row_scan.cpp), by a few
 * reader tasks on handles of their own, each piece into a queue of its own.
 *
 * The loading task carries out the queues piece by piece, each in the order
 * it was emitted, so that the host sees the calls of one reading of the
 * file from start to end (and the same calls as when the cell pass calls it
 * itself, which it does when no task can be had).  A piece hands over to
 * the next only when its reading reaches the split point itself, with the
 * same row counter; the state of the reading there is the same as at the
 * start of the next piece, so the next piece goes on as it would.  A piece
 * whose reading passes the split point in another state (a file whose rows
 * the two passes read differently) reads on to the table's end itself, and
 * the pieces after it are dropped.  So is every piece after the one where
 * the reading of the table ended.
 *
 * A queue is a chain of fixed pieces of memory taken from a common pool.
 * The pieces queued ahead of the one being carried out are limited; the
 * queue being carried out can always have a piece, so the loading task
 * never waits for a reader that waits for memory.  One table is read at a
 * time; the state is the module's, like its style lists.
 */
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "ods.h"
#include "../platform/task_signal.h"
#include "../convert/ods_tools.h"

namespace {

enum : uint32 { OP_NEXT = 0, OP_CELL = 1, OP_HEIGHTS = 2, OP_END = 3, OP_RUN = 4, OP_RUN_END = 5 };

struct OpHead {
    uint32 kind;
    uint32 size;     /* bytes of the record with its head, a multiple of 8 */
    Page  *page;
};
struct CellOp {
    OpHead head;
    CFNode fdata;
    uint32 col, row, lastcol;
    BOOL   frow;
    BOOL   cached;   /* a formula's cached result follows the text's NUL */
    BOOL   noted;    /* the cell's comment follows (after the cached result) */
    double value;    /* the file's number for the cell, CELL_NO_VALUE */
    char   text[1];  /* the cell's text with its NUL (and the cached result
                        with its NUL, and the comment with its NUL), as long
                        as it is */
};
struct HeightsOp {
    OpHead head;
    uint32 srow, n, maxrow;
    char   sname[16];
};
/* A row element over the rows first .. last starts (OP_RUN_END, a bare
 * head, ends it). */
struct RunOp {
    OpHead head;
    uint32 first, last;
};
static_assert(alignof(CellOp) <= 8 && alignof(HeightsOp) <= 8 && alignof(RunOp) <= 8,
              "records fit the pieces' alignment");

/* A piece of a queue: its link, then the records. */
struct Piece {
    Piece *next;
    uint64_t pad;
};
constexpr uint32 PIECE = uint32{256} << 10;                  /* bytes with the link */
constexpr uint32 ROOM = PIECE - sizeof(Piece);               /* bytes of records */
constexpr uint32 FIRST_PIECES = 4;                           /* taken at the start, at once */
/* Pieces taken later, at most: 4 MB queued in all.  The readers ahead of
 * the queue carried out wait for a piece once these are out, so that the
 * memory of a load does not depend on the order in which its tasks run. */
constexpr uint32 MAX_PIECES = 12;
constexpr uint32 RESERVE = 2;                                /* kept for the queue carried out */
constexpr uint64_t BATCH = uint64_t{64} << 10;               /* published at a time */
constexpr uint32 READERS = 4;                                /* reader tasks at most */
/* the longest record: a formula, its cached result and a comment of the
 * longest texts */
constexpr uint64_t LARGEST = sizeof(CellOp) + 3 * CELLTEXT_SIZE + 8;
static_assert(LARGEST + sizeof(OpHead) < ROOM / 2, "a record is small against a piece");
static_assert(FIRST_PIECES > RESERVE, "the readers ahead have a piece to start with");

constexpr uint32 Rounded(uint64_t n) { return static_cast<uint32>((n + 7) & ~uint64_t{7}); }
unsigned char *Records(Piece *p) { return reinterpret_cast<unsigned char *>(p) + sizeof(Piece); }

/* Queue memory is written before it is read: it is not cleared, so that a
 * small table does not touch a megabyte it never uses. */
APTR AllocQueueMemory(uint32 size)
{
    return IExec->AllocVecTags(size, TAG_DONE);
}

/* One piece of the table's reading and its queue. */
struct Chunk {
    alignas(64) TaskSignal head;    /* bytes published by the reader */
    /* the reader's own */
    alignas(64) Piece *wpiece = nullptr;
    uint32 woff = 0;                /* the write position in wpiece */
    uint64_t write = 0;             /* bytes written, the skipped ends of pieces included */
    uint32 index = 0;
    bool   alone = false;           /* it passed its split point: reads to the end */
    /* set by the reader before its end record, read after it */
    Piece *first = nullptr;         /* set before anything is published */
    int64  lfpos = -1;
    int64  endpos = 0;
    uint32 lastrow = 0;
    bool   handover = false;        /* it ended at its split point */
    bool   failed = false;          /* its handle failed to read */
};

struct Pass {
    Chunk chunks[CELL_CHUNKS];
    std::atomic<uint32> next{0};           /* the next piece a reader takes */
    std::atomic<uint32> served{0};         /* the piece carried out */
    std::atomic<uint32> cancelFrom{CELL_CHUNKS};   /* pieces from here on are dropped */
    TaskSignal changed;                    /* a piece came back, the served one or the
                                              dropped ones moved */
    std::mutex lock;                       /* the pool */
    Piece *pool = nullptr;
    uint32 pooled = 0;
    unsigned char *firstBlock = nullptr;   /* the first pieces, in one allocation */
    Piece *extra[MAX_PIECES];              /* the pieces taken later */
    uint32 extras = 0;
    Page  *page = nullptr;
    int64  start = 0;                      /* the first row element */
    int64  lfpos = 0;                      /* the loop guard's position at the start */
    BPTR   handles[READERS] = {};
};
Pass pass;
thread_local Chunk *current = nullptr;     /* the piece this task reads, NULL: no queue */

void Changed()
{
    pass.changed.Bump();
}

bool Dropped(const Chunk *c)
{
    return c->index >= pass.cancelFrom.load(std::memory_order_acquire);
}

void DropFrom(uint32 k)
{
    uint32 now = pass.cancelFrom.load(std::memory_order_relaxed);
    while (k < now && !pass.cancelFrom.compare_exchange_weak(now, k))
        ;
    Changed();
}

void Publish(Chunk *c)
{
    c->head.Set(c->write);
}

void GiveBack(Piece *p)
{
    {
        std::lock_guard<std::mutex> hold(pass.lock);
        p->next = pass.pool;
        pass.pool = p;
        pass.pooled++;
    }
    Changed();
}

/* A piece for the queue of c: from the pool, or new while the pieces are
 * below their limit.  The queue carried out may empty the pool; the others
 * leave RESERVE pieces in it and wait.  NULL when c was dropped. */
Piece *TakePiece(Chunk *c)
{
    for (;;) {
        uint64_t seen = pass.changed.Get();
        if (Dropped(c))
            return nullptr;
        const bool served = pass.served.load(std::memory_order_acquire) == c->index;
        {
            std::lock_guard<std::mutex> hold(pass.lock);
            if (pass.pooled > (served ? 0 : RESERVE)) {
                Piece *p = pass.pool;
                pass.pool = p->next;
                pass.pooled--;
                return p;
            }
            if (pass.extras < MAX_PIECES) {
                auto *p = static_cast<Piece *>(AllocQueueMemory(PIECE));
                if (p != nullptr) {
                    pass.extra[pass.extras++] = p;
                    return p;
                }
            }
        }
        Publish(c);   /* what is written must be visible before waiting */
        (void)pass.changed.WaitChange(seen);
    }
}

/* Room for a record of size bytes in c's queue; NULL when c was dropped. */
unsigned char *Reserve(Chunk *c, uint32 size)
{
    if (c->wpiece == nullptr || c->woff + size + sizeof(OpHead) > ROOM) {
        Piece *p = TakePiece(c);
        if (p == nullptr)
            return nullptr;
        p->next = nullptr;
        if (c->wpiece == nullptr) {
            c->first = p;
        } else {
            /* the rest of the piece is passed over; the link is set before
             * the next publication, which covers this record */
            auto *skip = reinterpret_cast<OpHead *>(Records(c->wpiece) + c->woff);
            *skip = OpHead{OP_NEXT, ROOM - c->woff, nullptr};
            c->write += ROOM - c->woff;
            c->wpiece->next = p;
        }
        c->wpiece = p;
        c->woff = 0;
    }
    return Records(c->wpiece) + c->woff;
}

void Commit(Chunk *c, uint32 size)
{
    c->woff += size;
    c->write += size;
    if (c->write - c->head.Get() >= BATCH)
        Publish(c);
}

/* Carries out the records of c up to its end record. */
void Serve(Chunk *c)
{
    uint64_t read = 0;
    Piece *p = nullptr;
    uint32 off = 0;
    for (;;) {
        uint64_t head = c->head.Get();
        if (read == head) {
            (void)c->head.WaitChange(head);
            continue;
        }
        if (p == nullptr)
            p = c->first;
        while (read < head) {
            auto *op = reinterpret_cast<OpHead *>(Records(p) + off);
            if (op->kind == OP_END) {
                GiveBack(p);
                return;
            }
            read += op->size;
            if (op->kind == OP_NEXT) {
                Piece *n = p->next;
                GiveBack(p);
                p = n;
                off = 0;
                continue;
            }
            if (op->kind == OP_CELL) {
                auto *cell = reinterpret_cast<CellOp *>(op);
                CONST_STRPTR after = cell->text + std::strlen(cell->text) + 1;
                CONST_STRPTR cached = nullptr;
                if (cell->cached) {
                    cached = after;
                    after += std::strlen(after) + 1;
                }
                CarryOutCell(op->page, cell->col, cell->row, &cell->fdata, cell->text, cell->frow,
                             cell->lastcol, cell->value, cached, cell->noted ? after : nullptr);
            } else if (op->kind == OP_HEIGHTS) {
                auto *h = reinterpret_cast<HeightsOp *>(op);
                SetRowHeights(op->page, h->sname, h->srow, h->n, h->maxrow);
            } else if (op->kind == OP_RUN) {
                auto *r = reinterpret_cast<RunOp *>(op);
                BeginRowRun(op->page, r->first, r->last);
            } else if (op->kind == OP_RUN_END) {
                EndRowRun(op->page);
            }
            off += op->size;
        }
    }
}

/* Reads piece c on fh from (pos, row) and ends its queue. */
void ReadChunk(Chunk *c, BPTR fh, int64 pos, uint32 row)
{
    current = c;
    c->lfpos = c->index == 0 ? pass.lfpos : -1;
    if (IDOS->ChangeFilePosition(fh, pos, OFFSET_BEGINNING) == DOSFALSE) {
        c->failed = true;   /* nothing read: the load fails if it gets here */
        c->endpos = pos;
        c->lastrow = row;
    } else {
        c->lastrow = ReadTableRows(fh, pass.page, &c->lfpos, c->index == 0 ? TRUE : FALSE, row);
        c->endpos = IDOS->GetFilePosition(fh);
        c->failed = XMLStreamFailed(fh) != FALSE;
    }
    current = nullptr;
    auto *end = reinterpret_cast<OpHead *>(Reserve(c, sizeof(OpHead)));
    if (end == nullptr)
        return;   /* dropped: nobody carries it out */
    *end = OpHead{OP_END, sizeof(OpHead), nullptr};
    Commit(c, sizeof(OpHead));
    Publish(c);
}

/* A reader task: takes the pieces in turn while there are split points. */
void ReaderTask(APTR arg)
{
    const BPTR fh = *static_cast<BPTR *>(arg);
    for (;;) {
        const uint32 k = pass.next.fetch_add(1);
        if (k >= CELL_CHUNKS || k >= pass.cancelFrom.load(std::memory_order_acquire))
            return;
        int64 pos = pass.start;
        uint32 row = 0;
        if (k > 0 && !RowSplit(k, &pos, &row))
            return;   /* the table has no more pieces */
        ReadChunk(&pass.chunks[k], fh, pos, row);
    }
}

void FreePieces()
{
    for (uint32 i = 0; i < pass.extras; i++)
        IExec->FreeVec(pass.extra[i]);
    pass.extras = 0;
    IExec->FreeVec(pass.firstBlock);
    pass.firstBlock = nullptr;
    pass.pool = nullptr;
    pass.pooled = 0;
}

} // namespace

BOOL CellChunkEndsAt(int64 pos, uint32 row)
{
    Chunk *c = current;
    if (c == nullptr)
        return FALSE;
    if (Dropped(c)) {
        c->handover = false;
        return TRUE;   /* nobody carries it out: stop reading */
    }
    if (c->alone)
        return FALSE;
    switch (RowSplitAt(c->index + 1, pos, row)) {
    case SPLIT_HERE:
        c->handover = true;
        return TRUE;
    case SPLIT_PASSED:
        IExec->DebugPrintF("Split passed    : pos=%ld row=%d\n", static_cast<long>(pos), static_cast<int>(row));
        c->alone = true;
        DropFrom(c->index + 1);
        return FALSE;
    default:
        return FALSE;
    }
}

void EmitKelCell(Page *page, uint32 col, uint32 row, const CFNode *fdata, CONST_STRPTR celldata,
                 BOOL frow, uint32 lastcol, double value, CONST_STRPTR cached, CONST_STRPTR note)
{
    Chunk *c = current;
    if (note != nullptr && note[0] == '\0')
        note = nullptr;
    if (c == nullptr) {
        CarryOutCell(page, col, row, fdata, celldata, frow, lastcol, value, cached, note);
        return;
    }
    if (celldata == nullptr)
        celldata = "";
    const size_t len = std::strlen(celldata);
    const size_t clen = cached != nullptr ? std::strlen(cached) + 1 : 0;
    const size_t nlen = note != nullptr ? std::strlen(note) + 1 : 0;
    const uint32 size = Rounded(offsetof(CellOp, text) + len + 1 + clen + nlen);
    auto *cell = reinterpret_cast<CellOp *>(Reserve(c, size));
    if (cell == nullptr)
        return;
    cell->head = OpHead{OP_CELL, size, page};
    cell->fdata = *fdata;
    cell->col = col;
    cell->row = row;
    cell->lastcol = lastcol;
    cell->frow = frow;
    cell->cached = cached != nullptr ? TRUE : FALSE;
    cell->noted = note != nullptr ? TRUE : FALSE;
    cell->value = value;
    std::memcpy(cell->text, celldata, len + 1);
    if (cached != nullptr)
        std::memcpy(cell->text + len + 1, cached, clen);
    if (note != nullptr)
        std::memcpy(cell->text + len + 1 + clen, note, nlen);
    Commit(c, size);
}

void EmitRowHeights(Page *page, CONST_STRPTR sname, uint32 srow, uint32 n, uint32 maxrow)
{
    Chunk *c = current;
    if (c == nullptr) {
        SetRowHeights(page, sname, srow, n, maxrow);
        return;
    }
    const uint32 size = Rounded(sizeof(HeightsOp));
    auto *h = reinterpret_cast<HeightsOp *>(Reserve(c, size));
    if (h == nullptr)
        return;
    h->head = OpHead{OP_HEIGHTS, size, page};
    h->srow = srow;
    h->n = n;
    h->maxrow = maxrow;
    IUtility->Strlcpy(h->sname, sname, sizeof(h->sname));
    Commit(c, size);
}

void EmitRowRun(Page *page, uint32 first, uint32 last)
{
    Chunk *c = current;
    if (c == nullptr) {
        BeginRowRun(page, first, last);
        return;
    }
    const uint32 size = Rounded(sizeof(RunOp));
    auto *r = reinterpret_cast<RunOp *>(Reserve(c, size));
    if (r == nullptr)
        return;
    r->head = OpHead{OP_RUN, size, page};
    r->first = first;
    r->last = last;
    Commit(c, size);
}

void EmitRowRunEnd(Page *page)
{
    Chunk *c = current;
    if (c == nullptr) {
        EndRowRun(page);
        return;
    }
    auto *end = reinterpret_cast<OpHead *>(Reserve(c, sizeof(OpHead)));
    if (end == nullptr)
        return;
    *end = OpHead{OP_RUN_END, sizeof(OpHead), page};
    Commit(c, sizeof(OpHead));
}

BOOL RunCellPass(BPTR fpr, Page *page, int64 *lfpos, uint32 *row, BOOL *failed)
{
    /* one reader per processor; on one processor the cell pass is read
     * and carried out in the loading task itself */
    const uint32 processors = LoadProcessors();
    if (processors <= 1)
        return FALSE;
    const uint32 readers = processors < READERS ? processors : READERS;
    const int64 start = IDOS->GetFilePosition(fpr);
    if (start < 0)
        return FALSE;
    pass.firstBlock = static_cast<unsigned char *>(AllocQueueMemory(FIRST_PIECES * PIECE));
    if (pass.firstBlock == nullptr)
        return FALSE;
    for (uint32 i = 0; i < FIRST_PIECES; i++) {
        auto *p = reinterpret_cast<Piece *>(pass.firstBlock + size_t{i} * PIECE);
        p->next = pass.pool;
        pass.pool = p;
    }
    pass.pooled = FIRST_PIECES;
    for (Chunk &c : pass.chunks) {
        c.head.Reset(0);
        c.wpiece = c.first = nullptr;
        c.woff = 0;
        c.write = 0;
        c.alone = c.handover = c.failed = false;
        c.index = static_cast<uint32>(&c - pass.chunks);
    }
    pass.next.store(0);
    pass.served.store(0);
    pass.cancelFrom.store(CELL_CHUNKS);
    pass.changed.Reset(0);
    pass.page = page;
    pass.start = start;
    pass.lfpos = *lfpos;

    /* fpr and handles of their own, all opened here: the stream windows
     * are attached before any reader runs */
    uint32 handles = 1;
    pass.handles[0] = fpr;
    while (handles < readers) {
        BPTR fh = OpenContentHandle(start);
        if (fh == 0)
            break;
        pass.handles[handles++] = fh;
    }
    APTR tasks[READERS] = {};
    uint32 started = 0;
    for (uint32 i = 0; i < handles; i++) {
        tasks[i] = IExec->StartTask(ReaderTask, &pass.handles[i]);
        if (tasks[i] == nullptr)
            break;
        started++;
    }
    if (started == 0) {
        for (uint32 i = 1; i < handles; i++)
            CloseContentHandle(pass.handles[i]);
        FreePieces();
        return FALSE;
    }

    uint32 k = 0;
    for (;; k++) {
        Chunk *c = &pass.chunks[k];
        Serve(c);
        if (c->failed)
            *failed = TRUE;
        if (!c->handover || k + 1 >= CELL_CHUNKS)
            break;
        pass.served.store(k + 1, std::memory_order_release);
        Changed();
    }
    DropFrom(k + 1);
    for (uint32 i = 0; i < started; i++)
        IExec->WaitTask(tasks[i]);
    for (uint32 i = 1; i < handles; i++)
        CloseContentHandle(pass.handles[i]);
    FreePieces();

    const Chunk &last = pass.chunks[k];
    *lfpos = last.lfpos;
    *row = last.lastrow;
    if (IDOS->ChangeFilePosition(fpr, last.endpos, OFFSET_BEGINNING) == DOSFALSE)
        *failed = TRUE;
    return TRUE;
}
