/* cell_queue.cpp -- the cell pass beside the host: the reading of a table's
 * cells runs in a task of its own and hands what it makes of them (host
 * cells and row heights) through a queue to the loading task, which alone
 * calls the host.  Reading a cell costs several times what the host needs
 * to store it, so the two overlap well.
 *
 * The queue is a ring of records in the order they were emitted; the
 * loading task carries them out in that order, so the host sees the same
 * calls as when the cell pass calls it itself (which it does when no task
 * can be had).  Both sides publish their positions a batch at a time and
 * wait on each other only when the ring is empty or full.  One table is
 * read at a time; the state is the module's, like its style lists.
 */
#include <cstdint>
#include <cstring>

#include "ods.h"
#include "task_signal.h"
#include "../convert/ods_tools.h"

namespace {

enum : uint32 { OP_SKIP = 0, OP_CELL = 1, OP_HEIGHTS = 2, OP_END = 3 };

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
    char   text[1];  /* the cell's text with its NUL, as long as it is */
};
struct HeightsOp {
    OpHead head;
    uint32 srow, n, maxrow;
    char   sname[16];
};
static_assert(alignof(CellOp) <= 8 && alignof(HeightsOp) <= 8, "records fit the ring's alignment");

constexpr uint64_t RING = uint64_t{1} << 20;         /* bytes */
constexpr uint64_t BATCH = uint64_t{64} << 10;       /* published at a time */
constexpr uint64_t LARGEST = sizeof(CellOp) + XML_BUFSIZE + 8;
static_assert(LARGEST < RING / 4, "a record is small against the ring");

constexpr uint32 Rounded(uint64_t n) { return static_cast<uint32>((n + 7) & ~uint64_t{7}); }

struct Queue {
    alignas(64) TaskSignal head;                 /* bytes published by the cell pass */
    alignas(64) TaskSignal tail;                 /* bytes carried out by the loading task */
    alignas(64) uint64_t write = 0;              /* the cell pass's own position */
    uint64_t freeUpTo = 0;                       /* the cell pass may write below this */
    /* read by both tasks, written only before and after the pass */
    alignas(64) unsigned char *ring = nullptr;
    bool active = false;                         /* the cell pass runs in its task */
};
Queue queue;

void Publish()
{
    queue.head.Set(queue.write);
}

/* Room for a record of size bytes at the write position (which may first
 * move to the ring's start past a skip record); its address. */
unsigned char *Reserve(uint32 size)
{
    uint64_t at = queue.write % RING;
    uint64_t need = size + (at + size > RING ? RING - at : 0);
    while (queue.write + need > queue.freeUpTo) {
        Publish();   /* what is written must be visible before waiting for room */
        uint64_t tail = queue.tail.Get();
        if (queue.write + need > tail + RING)
            tail = queue.tail.WaitChange(tail);
        queue.freeUpTo = tail + RING;
    }
    if (at + size > RING) {
        auto *skip = reinterpret_cast<OpHead *>(queue.ring + at);
        skip->kind = OP_SKIP;
        skip->size = static_cast<uint32>(RING - at);
        queue.write += RING - at;
        at = 0;
    }
    return queue.ring + at;
}

void Commit(uint32 size)
{
    queue.write += size;
    if (queue.write - queue.head.Get() >= BATCH)
        Publish();
}

/* Carries out the records up to the END one. */
void Serve()
{
    uint64_t read = 0;
    for (;;) {
        uint64_t head = queue.head.Get();
        if (read == head) {
            (void)queue.head.WaitChange(head);
            continue;
        }
        while (read < head) {
            auto *op = reinterpret_cast<OpHead *>(queue.ring + read % RING);
            if (op->kind == OP_END)
                return;
            if (op->kind == OP_CELL) {
                auto *c = reinterpret_cast<CellOp *>(op);
                (void)CreateKelCell(op->page, c->col, c->row, c->fdata, c->text, c->frow, c->lastcol);
            } else if (op->kind == OP_HEIGHTS) {
                auto *h = reinterpret_cast<HeightsOp *>(op);
                SetRowHeights(op->page, h->sname, h->srow, h->n, h->maxrow);
            }
            read += op->size;
        }
        queue.tail.Set(read);
    }
}

struct Pass {
    void (*run)(APTR);
    APTR data;
};

void PassTask(APTR arg)
{
    auto *p = static_cast<Pass *>(arg);
    p->run(p->data);
    auto *end = reinterpret_cast<OpHead *>(Reserve(sizeof(OpHead)));
    *end = OpHead{OP_END, sizeof(OpHead), nullptr};
    Commit(sizeof(OpHead));
    Publish();
}

} // namespace

void EmitKelCell(Page *page, uint32 col, uint32 row, const CFNode *fdata, CONST_STRPTR celldata,
                 BOOL frow, uint32 lastcol)
{
    if (!queue.active) {
        (void)CreateKelCell(page, col, row, *fdata, celldata, frow, lastcol);
        return;
    }
    if (celldata == nullptr)
        celldata = "";
    const size_t len = std::strlen(celldata);
    const uint32 size = Rounded(offsetof(CellOp, text) + len + 1);
    auto *c = reinterpret_cast<CellOp *>(Reserve(size));
    c->head = OpHead{OP_CELL, size, page};
    c->fdata = *fdata;
    c->col = col;
    c->row = row;
    c->lastcol = lastcol;
    c->frow = frow;
    std::memcpy(c->text, celldata, len + 1);
    Commit(size);
}

void EmitRowHeights(Page *page, CONST_STRPTR sname, uint32 srow, uint32 n, uint32 maxrow)
{
    if (!queue.active) {
        SetRowHeights(page, sname, srow, n, maxrow);
        return;
    }
    const uint32 size = Rounded(sizeof(HeightsOp));
    auto *h = reinterpret_cast<HeightsOp *>(Reserve(size));
    h->head = OpHead{OP_HEIGHTS, size, page};
    h->srow = srow;
    h->n = n;
    h->maxrow = maxrow;
    IUtility->Strlcpy(h->sname, sname, sizeof(h->sname));
    Commit(size);
}

BOOL RunCellPass(void (*run)(APTR data), APTR data)
{
    queue.ring = static_cast<unsigned char *>(AllocRecord(static_cast<ULONG>(RING)));
    if (queue.ring == nullptr)
        return FALSE;
    queue.head.Reset(0);
    queue.tail.Reset(0);
    queue.write = 0;
    queue.freeUpTo = RING;
    queue.active = true;
    Pass pass{run, data};
    APTR task = IExec->StartTask(PassTask, &pass);
    if (task != nullptr) {
        Serve();
        IExec->WaitTask(task);
    }
    queue.active = false;
    IExec->FreeVec(queue.ring);
    queue.ring = nullptr;
    return task != nullptr ? TRUE : FALSE;
}
