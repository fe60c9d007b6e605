/* row_runs.cpp -- the cells of a row element that covers several rows
 * (table:number-rows-repeated): every one of its rows holds the same cells.
 * The element is read once; the side that calls the host (the loading
 * task, or the cell pass itself without tasks) makes its cells in the first
 * of the rows as they come, keeps them, and at the element's end makes
 * them again in each further row, so that the host sees the cells row by
 * row and each row's cells by column, the same calls on both paths.
 *
 * Cells with content (a value, a text or a formula: a cell text that is
 * not empty; or a comment) go to every row.  Cells that are made only for their style
 * (an empty text) go to the element's last row alone, as they did before
 * rows were repeated: a styled band over a million rows would otherwise
 * fill the host with cells that hold nothing.
 *
 * The host bounds the repetition: when it refuses a cell (NewCell NULL: its
 * cell limit, its memory), or the cells cannot be kept for the rows after
 * the first, no further cell of the element is asked for, and the cells of
 * the element that were not made are counted as not loaded.  The load goes
 * on with the next row element.
 *
 * Kept cells are records in the element's own room, or beyond it in one
 * block that grows as needed; consecutive columns with the same text and
 * format share one record, so that a row of 16,384 equal cells costs one.
 * One element at a time; the state is the loading task's.
 */
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "ods.h"
#include "../convert/ods_tools.h"

namespace {

/* One kept cell, or several in consecutive columns with the same text and
 * format. */
struct RunCell {
    CFNode fdata;
    double value;     /* the file's number value, or CELL_NO_VALUE */
    uint32 col;       /* its first column (from 1) */
    uint32 count;     /* columns from col on */
    uint32 lastcol;   /* as the reading gave it for col: 0, or col - 1 */
    uint32 size;      /* bytes of the record with its text, a multiple of 8 */
    BOOL   frow;
    BOOL   content;   /* a text, not only a style: made in every row */
    BOOL   cached;    /* a formula's cached result follows the text's NUL */
    BOOL   noted;     /* the cell's comment follows (after the cached result) */
    char   text[1];   /* with its NUL (and the cached result with its NUL,
                         and the comment with its NUL), as long as it is */
};

/* The cached result kept after the text of cell, or NULL. */
CONST_STRPTR CachedOf(const RunCell *cell)
{
    return cell->cached ? cell->text + std::strlen(cell->text) + 1 : nullptr;
}

/* The comment kept after the text (and cached result) of cell, or NULL. */
CONST_STRPTR NoteOf(const RunCell *cell)
{
    if (!cell->noted)
        return nullptr;
    CONST_STRPTR after = cell->text + std::strlen(cell->text) + 1;
    return cell->cached ? after + std::strlen(after) + 1 : after;
}

/* TRUE when the two comments (NULL: none) are the same. */
bool SameNote(CONST_STRPTR a, CONST_STRPTR b)
{
    return a == nullptr ? b == nullptr : b != nullptr && std::strcmp(a, b) == 0;
}

/* The records of an element fit its own room first, so that the usual
 * repeated row (a few cells) costs no allocation; beyond it they move to
 * blocks of at least NEXT_ROOM bytes, each twice the last. */
constexpr uint32 OWN_ROOM = 4096;
constexpr uint32 NEXT_ROOM = 4 * OWN_ROOM;

struct RowRun {
    BOOL   open = FALSE;
    BOOL   stopped = FALSE;   /* no further cell of the element is asked for */
    uint32 first = 0, last = 0;
    uint64 content = 0;       /* cells with content in one row */
    uint64 styled = 0;        /* cells made only for their style (last row) */
    uint64 made = 0;          /* cells the host made */
    uint64 counted = 0;       /* refusals that CreateKelCell counted itself */
    unsigned char *records = own;
    uint32 used = 0, room = OWN_ROOM;
    uint32 lastrec = 0;       /* offset of the record kept last (used > 0) */
    alignas(8) unsigned char own[OWN_ROOM];
};
RowRun run;

constexpr uint32 Rounded(uint32 n) { return (n + 7) & ~uint32{7}; }

RunCell *At(uint32 offset)
{
    return reinterpret_cast<RunCell *>(run.records + offset);
}

void FreeRecords()
{
    if (run.records != run.own)
        IExec->FreeVec(run.records);
    run.records = run.own;
    run.room = OWN_ROOM;
    run.used = run.lastrec = 0;
}

void Stop()
{
    run.stopped = TRUE;
    FreeRecords();
}

/* Room for size more bytes of records; FALSE when no memory is left. */
bool Grow(uint32 size)
{
    if (run.room - run.used >= size)
        return true;
    const uint64 need = uint64{run.used} + size;
    uint64 room = run.records == run.own ? NEXT_ROOM : uint64{run.room} * 2;
    while (room < need)
        room *= 2;
    if (room > 0xFFFFFFF8u)
        return false;
    auto *block = static_cast<unsigned char *>(IExec->AllocVecTags(static_cast<ULONG>(room), TAG_DONE));
    if (block == nullptr)
        return false;
    if (run.used > 0)
        IExec->CopyMem(run.records, block, run.used);
    if (run.records != run.own)
        IExec->FreeVec(run.records);
    run.records = block;
    run.room = static_cast<uint32>(room);
    return true;
}

/* Keeps a cell for the further rows; FALSE when no memory is left. */
bool Keep(uint32 col, const CFNode *fdata, CONST_STRPTR text, CONST_STRPTR cached, CONST_STRPTR note,
          double value, BOOL frow, uint32 lastcol, BOOL content)
{
    if (run.used > 0) {
        /* the next column of the record kept last, with its text and format */
        RunCell *prev = At(run.lastrec);
        const bool follows = prev->lastcol == 0 ? lastcol == 0 : lastcol == col - 1;
        if (col == prev->col + prev->count && follows && prev->frow == frow && prev->content == content
            && std::memcmp(&prev->fdata, fdata, sizeof(CFNode)) == 0
            && std::memcmp(&prev->value, &value, sizeof(double)) == 0 && std::strcmp(prev->text, text) == 0
            && (cached == nullptr ? !prev->cached : prev->cached && std::strcmp(CachedOf(prev), cached) == 0)
            && SameNote(NoteOf(prev), note)) {
            prev->count++;
            return true;
        }
    }
    const size_t len = std::strlen(text);
    const size_t clen = cached != nullptr ? std::strlen(cached) + 1 : 0;
    const size_t nlen = note != nullptr ? std::strlen(note) + 1 : 0;
    if (len + clen + nlen > 0xFFFF0000u)
        return false;
    const uint32 size = Rounded(static_cast<uint32>(offsetof(RunCell, text) + len + 1 + clen + nlen));
    if (!Grow(size))
        return false;
    RunCell *cell = At(run.used);
    IExec->CopyMem(fdata, &cell->fdata, sizeof(CFNode));
    cell->value = value;
    cell->col = col;
    cell->count = 1;
    cell->lastcol = lastcol;
    cell->size = size;
    cell->frow = frow;
    cell->content = content;
    cell->cached = cached != nullptr ? TRUE : FALSE;
    cell->noted = note != nullptr ? TRUE : FALSE;
    std::memcpy(cell->text, text, len + 1);
    if (cached != nullptr)
        std::memcpy(cell->text + len + 1, cached, clen);
    if (note != nullptr)
        std::memcpy(cell->text + len + 1 + clen, note, nlen);
    run.lastrec = run.used;
    run.used += size;
    return true;
}

/* Makes the kept cells in the rows after the first: the content in each,
 * the styled ones in the last; stops at the first refusal. */
void Replay(Page *page)
{
    /* without content the rows before the last make nothing: a styled run
     * of a million rows is not walked row by row */
    bool content = false;
    for (uint32 off = 0; off < run.used && !content; off += At(off)->size)
        content = At(off)->content;
    const uint32 from = content ? run.first + 1 : std::max(run.first + 1, run.last);
    for (uint32 r = from; r <= run.last; r++) {
        for (uint32 off = 0; off < run.used; off += At(off)->size) {
            const RunCell *cell = At(off);
            if (!cell->content && r != run.last)
                continue;
            for (uint32 i = 0; i < cell->count; i++) {
                const uint32 col = cell->col + i;
                const uint32 lastcol = i == 0 || cell->lastcol == 0 ? cell->lastcol : col - 1;
                if (!CreateKelCell(page, col, r, cell->fdata, cell->text, cell->frow, lastcol, cell->value,
                                   CachedOf(cell), NoteOf(cell))) {
                    run.counted++;
                    return;
                }
                run.made++;
            }
        }
    }
}

} // namespace

void BeginRowRun(Page *page, uint32 first, uint32 last)
{
    if (run.open)
        EndRowRun(page);
    run.open = TRUE;
    run.stopped = FALSE;
    run.first = first;
    run.last = last;
    run.content = run.styled = run.made = run.counted = 0;
    FreeRecords();
}

void CarryOutCell(Page *page, uint32 col, uint32 row, const CFNode *fdata, CONST_STRPTR celldata,
                  BOOL frow, uint32 lastcol, double value, CONST_STRPTR cached, CONST_STRPTR note)
{
    if (note != nullptr && note[0] == '\0')
        note = nullptr;
    if (!run.open) {
        (void)CreateKelCell(page, col, row, *fdata, celldata, frow, lastcol, value, cached, note);
        return;
    }
    /* row is the element's last row, where the reading puts its cells */
    CONST_STRPTR text = celldata != nullptr ? celldata : "";
    const BOOL content = text[0] != '\0' || note != nullptr ? TRUE : FALSE;
    if (content)
        run.content++;
    else
        run.styled++;
    if (run.stopped)
        return;
    if (content) {
        if (!CreateKelCell(page, col, run.first, *fdata, text, frow, lastcol, value, cached, note)) {
            run.counted++;
            Stop();
            return;
        }
        run.made++;
    }
    if (!Keep(col, fdata, text, cached, note, value, frow, lastcol, content)) {
        IExec->DebugPrintF("Zeilenwiederholung: kein Speicher (Zeile %d)\n", static_cast<int>(run.first));
        Stop();
    }
}

void EndRowRun(Page *page)
{
    if (!run.open)
        return;
    if (!run.stopped)
        Replay(page);
    const uint64 total = run.content * (uint64{run.last} - run.first + 1) + run.styled;
    const uint64 lost = total - run.made - run.counted;
    if (lost > 0) {
        IExec->DebugPrintF("Zeilenwiederholung: Zeilen %d-%d, Zellen nicht gemacht\n",
                           static_cast<int>(run.first), static_cast<int>(run.last));
        NoteCellsNotLoaded(lost);
    }
    FreeRecords();
    run.open = FALSE;
}
