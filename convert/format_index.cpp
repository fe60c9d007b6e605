/* format_index.cpp -- look-ups of the export in its own style records: the
 * cell style written for a format (flist and bflist in step, see
 * cell_styles.cpp) and the row style of a height.
 *
 * A sheet may use ten thousand distinct formats, and every cell looks its
 * format up; walking the pairs of records for each would make the save grow
 * with cells times formats.  The index finds the same pair a walk from the
 * heads would (the first equal one) and its number.  It keeps itself in
 * step with the lists: it is built from them when they changed behind its
 * back (their ends are not the records it last saw), extended with each
 * record pair the export appends, and dropped when the lists are emptied.
 * When it cannot follow (the table is full, or the lists are not in the
 * order the export makes them) the callers walk the lists as before.  The
 * table is static, so that an index never costs an allocation that could
 * fail a save.
 */
#include "ods_tools.h"

namespace {

constexpr UBYTE CELL_STYLE = 0;       /* ln_Type of a cell style record */
constexpr uint32 CAPACITY = 32768;    /* slots; at most half of them used */

struct Slot {
    uint32  gen;     /* the slot is used when this is the index's generation */
    uint32  number;  /* the style's number (the n of "ce<n>") */
    CFNode *cf;
    BNode  *bf;
};

Slot    slots[CAPACITY];
uint32  generation = 1;
uint32  used = 0;
bool    valid = false;
uint32  nextNumber = 1;       /* the number a new style gets */
Node   *lastF = nullptr;      /* the last pair of the walk, NULL when none */
Node   *lastB = nullptr;

/* The memo of WriteRowFormat: the row style found for a height; each task
 * has its own, since the pieces of a large table are written at once (the
 * tasks of the pieces begin with an empty one). */
thread_local bool    rowMemo = false;
thread_local uint32  rowMemoHeight = 0;
thread_local CONST_STRPTR rowMemoName = nullptr;

uint32 Hash(const CFNode *f, const BNode *b)
{
    const uint32 format = f->format, fcolor = f->fcolor, bcolor = f->bcolor;
    uint32 h = 2166136261u;
    auto mix = [&h](uint32 v) {
        for (int i = 0; i < 4; i++) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 16777619u;
        }
    };
    mix(format);
    mix(fcolor);
    mix(bcolor);
    mix(f->fontsize);
    if (f->family != nullptr && f->family->ln_Name != nullptr)
        for (CONST_STRPTR p = f->family->ln_Name; *p != '\0'; p++)
            mix(static_cast<unsigned char>(*p));
    for (int i = 0; i < 4; i++) {
        mix(b->border[i]);
        mix(b->fcborder[i]);
    }
    return h;
}

bool Same(const Slot &s, const CFNode *fdata, BNode *bdata)
{
    return s.cf->format == fdata->format && s.cf->fcolor == fdata->fcolor
        && s.cf->bcolor == fdata->bcolor && SameFont(s.cf, fdata) && CompareBorders(bdata, s.bf);
}

/* Adds a pair unless an equal one is indexed (the first one counts).
 * FALSE when the table is full. */
bool Insert(CFNode *cf, BNode *bf, uint32 number)
{
    uint32 mask = CAPACITY - 1;
    for (uint32 i = Hash(cf, bf) & mask;; i = (i + 1) & mask) {
        Slot &s = slots[i];
        if (s.gen != generation) {
            if (used >= CAPACITY / 2)
                return false;
            s = {generation, number, cf, bf};
            used++;
            return true;
        }
        if (Same(s, cf, bf))
            return true;
    }
}

void Clear()
{
    generation++;
    if (generation == 0) {   /* wrapped: forget every slot for good */
        for (Slot &s : slots)
            s.gen = 0;
        generation = 1;
    }
    used = 0;
    valid = false;
    nextNumber = 1;
    lastF = lastB = nullptr;
}

/* Indexes the pairs as WriteCellFormats walks them. */
void Rebuild()
{
    Clear();
    if (flist.lh_Head == nullptr || bflist.lh_Head == nullptr)
        return;
    uint32 number = 1;
    Node *fn = flist.lh_Head;
    for (Node *bn = bflist.lh_Head; bn->ln_Succ != nullptr && fn->ln_Succ != nullptr;
         bn = bn->ln_Succ, fn = fn->ln_Succ) {
        if (fn->ln_Type == CELL_STYLE) {
            if (!Insert(reinterpret_cast<CFNode *>(fn), reinterpret_cast<BNode *>(bn), number))
                return;   /* full: not valid */
            number++;
        }
        lastF = fn;
        lastB = bn;
    }
    nextNumber = number;
    valid = true;
}

/* TRUE when the lists end where the index last saw them. */
bool InStep()
{
    if (!valid || flist.lh_Head == nullptr || bflist.lh_Head == nullptr)
        return false;
    Node *tailB = bflist.lh_TailPred;
    if (lastB == nullptr)
        return tailB == reinterpret_cast<Node *>(&bflist.lh_Head);   /* both empty */
    return tailB == lastB;
}

} // namespace

int FindCellFormat(CFNode *fdata, BNode *bdata, uint32 *number)
{
    if (!InStep())
        Rebuild();
    if (!valid)
        return -1;
    uint32 mask = CAPACITY - 1;
    for (uint32 i = Hash(fdata, bdata) & mask;;
         i = (i + 1) & mask) {
        const Slot &s = slots[i];
        if (s.gen != generation)
            break;
        if (Same(s, fdata, bdata)) {
            *number = s.number;
            return 1;
        }
    }
    *number = nextNumber;
    return 0;
}

void NoteCellFormat(CFNode *cf, BNode *bf, uint32 number)
{
    /* in step only when the pair went right behind the last one of the walk */
    Node *predF = lastF != nullptr ? lastF : reinterpret_cast<Node *>(&flist.lh_Head);
    Node *predB = lastB != nullptr ? lastB : reinterpret_cast<Node *>(&bflist.lh_Head);
    if (!valid || number != nextNumber || cf->node.ln_Pred != predF || bf->node.ln_Pred != predB
        || !Insert(cf, bf, number)) {
        valid = false;
        return;
    }
    nextNumber = number + 1;
    lastF = &cf->node;
    lastB = &bf->node;
}

void DropFormatIndex(void)
{
    Clear();
    rowMemo = false;
}

CONST_STRPTR RowStyleMemo(uint32 height, BOOL *known)
{
    *known = rowMemo && rowMemoHeight == height ? TRUE : FALSE;
    return *known ? rowMemoName : nullptr;
}

void NoteRowStyle(uint32 height, CONST_STRPTR name)
{
    rowMemo = true;
    rowMemoHeight = height;
    rowMemoName = name;
}

void ForgetRowStyles(void)
{
    rowMemo = false;
}
