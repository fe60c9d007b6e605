/* host.cpp -- the reference host's documents and the services the module
 * calls on them (pages, cells, strings, pens, names, fonts).
 *
 * Pages keep their column and row size arrays at the full sheet size in
 * reserved (not committed) memory, so that every column and row the module
 * may size is covered; the host fills default sizes for the columns and
 * rows it counts as in use.  Cells are kept in pg_Table ordered by row, then
 * column, with a side index for look-ups; appends in reading order cost
 * constant time.  Cell records come from blocks the page owns, so that a
 * page of a million cells costs a few allocations instead of a million.
 */
#include "host.h"

#include "formula_eval.h"
#include "number_format.h"

#include <sys/mman.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <new>
#include <span>
#include <tuple>
#include <unordered_map>

namespace host {

namespace {

/* Memory that must be left to the rest of a load when the host takes more
 * for its cells: a document that fills the address space (a hostile file
 * under a memory limit) then has its further cells refused (NewCell NULL)
 * while the load can still finish and report what it could not keep. */
constexpr size_t kReserveBytes = size_t{64} << 20;

/* TRUE when kReserveBytes of address space can still be had. */
bool ReserveLeft()
{
    void *p = mmap(nullptr, kReserveBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    munmap(p, kReserveBytes);
    return true;
}

constexpr size_t HUGE = size_t{2} << 20;

/* bytes of zeroed mapped memory; a multiple of 2 MB is aligned to 2 MB and
 * asks for huge pages, so that filling it costs a page fault per 2 MB
 * instead of one per 4 KB.  NULL when the memory is not there. */
void *MapBlock(size_t bytes)
{
    if (bytes % HUGE != 0) {
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    /* map 2 MB more and give back what lies outside the aligned part */
    void *p = mmap(nullptr, bytes + HUGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    auto start = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (start + HUGE - 1) & ~(HUGE - 1);
    if (aligned > start)
        munmap(p, aligned - start);
    if (uintptr_t end = start + bytes + HUGE; end > aligned + bytes)
        munmap(reinterpret_cast<void *>(aligned + bytes), end - aligned - bytes);
    (void)madvise(reinterpret_cast<void *>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(aligned);
}

/* Cell records of a page, handed out from blocks that grow with the page
 * (from 64 records to 4 MB) and are released with it.  Blocks are mapped
 * memory, zero-filled; the large ones are aligned to 2 MB and ask for huge
 * pages, so that filling a million records costs a few page faults instead
 * of tens of thousands. */
class CellBlocks {
public:
    CellBlocks() = default;
    CellBlocks(const CellBlocks &) = delete;
    CellBlocks &operator=(const CellBlocks &) = delete;
    ~CellBlocks()
    {
        for (const Block &b : blocks_)
            munmap(b.base, b.bytes);
    }
    /* A zeroed record; NULL when no memory is left. */
    Cell *take()
    {
        if (used_ == capacity_ && !grow())
            return nullptr;
        return &blocks_.back().base[used_++];
    }
    /* Gives back the record taken last, still zeroed: a cell that could
     * not be made leaves no record behind. */
    void untake()
    {
        if (used_ > 0)
            used_--;
    }
    /* The records handed out, block by block in the order they were taken
     * (all blocks full but the last, none empty). */
    size_t blockCount() const { return blocks_.size() - (used_ == 0 && !blocks_.empty() ? 1 : 0); }
    std::span<Cell> block(size_t i) const
    {
        const size_t n = i + 1 == blocks_.size() ? used_ : blocks_[i].bytes / sizeof(Cell);
        return {blocks_[i].base, n};
    }

private:
    static constexpr size_t LARGEST = 2 * HUGE;
    struct Block {
        Cell *base;
        size_t bytes;
    };
    bool grow()
    {
        size_t bytes = blocks_.empty() ? 64 * sizeof(Cell) : std::min(blocks_.back().bytes * 2, LARGEST);
        if (bytes > HUGE)
            bytes = LARGEST;   /* the large blocks are all of one size */
        void *p = MapBlock(bytes);
        if (p == nullptr)
            return false;
        if (!ReserveLeft()) {
            munmap(p, bytes);
            return false;
        }
        try {
            blocks_.push_back({static_cast<Cell *>(p), bytes});
        } catch (const std::bad_alloc &) {
            munmap(p, bytes);
            return false;
        }
        capacity_ = bytes / sizeof(Cell);
        used_ = 0;
        return true;
    }
    std::vector<Block> blocks_;
    size_t used_ = 0, capacity_ = 0;
};
static_assert(alignof(Cell) <= 64, "cell records fit the page alignment of their blocks");

/* The cells of a page by (row, column).  While cells arrive in reading
 * order (the module's load, a document read from JSON) the page's record
 * blocks are the index: their records stand in the order of their keys,
 * found by a binary search over the blocks and within one, with no memory
 * of its own to grow and copy.  The first cell that arrives out of order
 * moves the index into a tree, which keeps any order of creation at log
 * cost. */
class CellIndex {
public:
    explicit CellIndex(const CellBlocks &cells) : cells_(cells) {}
    static uint64_t Key(long row, long col)
    {
        return (static_cast<uint64_t>(row) << 20) | static_cast<uint64_t>(col);
    }
    bool empty() const { return useTree_ ? tree_.empty() : ordered_ == 0; }
    uint64_t lastKey() const
    {
        return useTree_ ? tree_.rbegin()->first : lastKey_;
    }
    Cell *find(uint64_t key) const
    {
        if (useTree_) {
            auto it = tree_.find(key);
            return it == tree_.end() ? nullptr : it->second;
        }
        Cell *c = after(key - 1);
        return c != nullptr && KeyOf(*c) == key ? c : nullptr;
    }
    /* The first cell after key; NULL when key is past the last one. */
    Cell *after(uint64_t key) const
    {
        if (useTree_) {
            auto it = tree_.upper_bound(key);
            return it == tree_.end() ? nullptr : it->second;
        }
        if (ordered_ == 0 || key >= lastKey_)
            return nullptr;
        /* the first block whose first cell is after key; the cell is in
         * the block before it, or it is that block's first */
        size_t lo = 0, hi = cells_.blockCount();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (KeyOf(cells_.block(mid)[0]) <= key)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == 0)
            return &cells_.block(0)[0];
        std::span<Cell> b = cells_.block(lo - 1);
        auto it = std::upper_bound(b.begin(), b.end(), key,
                                   [](uint64_t k, const Cell &c) { return k < KeyOf(c); });
        return it != b.end() ? &*it : &cells_.block(lo)[0];
    }
    /* Adds a cell whose key is not in the index yet, the record taken last
     * from the page's blocks; false when no memory is left (the index is
     * then as it was). */
    bool add(uint64_t key, Cell *cell)
    {
        if (!useTree_ && (ordered_ == 0 || lastKey_ < key)) {
            ordered_++;
            lastKey_ = key;
            return true;
        }
        try {
            if (!useTree_) {
                /* the cells so far: every record of the blocks before
                 * this one */
                std::map<uint64_t, Cell *> tree;
                size_t left = ordered_;
                for (size_t i = 0; i < cells_.blockCount() && left > 0; i++)
                    for (Cell &c : cells_.block(i)) {
                        if (left == 0)
                            break;
                        tree.emplace_hint(tree.end(), KeyOf(c), &c);
                        left--;
                    }
                tree_.swap(tree);
                ordered_ = 0;
                useTree_ = true;
            }
            tree_.emplace(key, cell);
            return true;
        } catch (const std::bad_alloc &) {
            return false;
        }
    }

private:
    static uint64_t KeyOf(const Cell &c) { return Key(c.c_Row, c.c_Col); }
    const CellBlocks &cells_;
    size_t ordered_ = 0;     /* cells in the blocks' order, before a tree */
    uint64_t lastKey_ = 0;   /* the key of the last of them */
    std::map<uint64_t, Cell *> tree_;
    bool useTree_ = false;
};
static_assert(host::MAX_COLUMNS < (1L << 20), "a column fits the low 20 bits of a key");

/* What the host keeps of a page beside the record itself. */
struct PageData {
    Page page{};
    CellBlocks cells;
    CellIndex index{cells};
    std::vector<FontInfo *> fonts;
    long widthCap = 0, heightCap = 0;   /* entries of pg_tfWidth and pg_tfHeight */
};

std::unordered_map<Mappe *, Document *> &Documents()
{
    static std::unordered_map<Mappe *, Document *> docs;
    return docs;
}

std::unordered_map<Page *, PageData *> &Pages()
{
    static std::unordered_map<Page *, PageData *> pages;
    return pages;
}

/* The page and the document looked up last: the module makes its cells
 * page by page. */
PageData *lastPage = nullptr;
Mappe *lastMappe = nullptr;
Document *lastDocument = nullptr;

Document *DocumentOf(Mappe *mp)
{
    if (mp != lastMappe || lastDocument == nullptr) {
        lastDocument = Document::Of(mp);
        lastMappe = lastDocument != nullptr ? mp : nullptr;
    }
    return lastDocument;
}

PageData *DataOf(Page *page)
{
    if (lastPage != nullptr && &lastPage->page == page)
        return lastPage;
    auto it = Pages().find(page);
    if (it == Pages().end())
        return nullptr;
    lastPage = it->second;
    return lastPage;
}

long liveStrings = 0;
std::vector<std::string> palette;

/* ---- strings ----
 * A load makes two strings per cell; one allocation each from the C heap
 * costs more than the rest of the cell's record.  Short strings are cut
 * from 2 MB chunks instead, each string behind a word that names its chunk;
 * a chunk counts its live strings and is released when the last of them is
 * freed and it is no longer the chunk strings are cut from.  Longer strings
 * come from the heap, their word empty.  In a sanitizer build every string
 * comes from the heap, so that the sanitizer sees each one's lifetime. */
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_STRINGS_FROM_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(HOST_STRINGS_FROM_HEAP)
constexpr bool kStringChunks = false;
#else
constexpr bool kStringChunks = true;
#endif
constexpr size_t kChunkBytes = HUGE;   /* mapped, in huge pages where there are */
constexpr size_t kChunkedUpTo = 256;   /* the longest string (with its NUL) cut from a chunk */

struct StringChunk {
    size_t live;   /* strings cut from it and not yet freed */
    size_t used;   /* bytes of data handed out */
    alignas(8) char data[1];
};
constexpr size_t kChunkData = kChunkBytes - offsetof(StringChunk, data);
StringChunk *currentChunk = nullptr;

StringChunk *NewChunk()
{
    auto *c = static_cast<StringChunk *>(MapBlock(kChunkBytes));
    if (c != nullptr) {
        c->live = 0;
        c->used = 0;
    }
    return c;
}

/* Room for a string of n bytes (its NUL included) behind its word. */
char *StringRoom(size_t n)
{
    StringChunk **word;
    if (kStringChunks && n <= kChunkedUpTo) {
        const size_t need = (sizeof(StringChunk *) + n + 7) & ~size_t{7};
        if (currentChunk == nullptr || kChunkData - currentChunk->used < need) {
            StringChunk *next = NewChunk();
            if (next == nullptr)
                return nullptr;
            if (currentChunk != nullptr && currentChunk->live == 0)
                munmap(currentChunk, kChunkBytes);
            currentChunk = next;
        }
        word = reinterpret_cast<StringChunk **>(currentChunk->data + currentChunk->used);
        currentChunk->used += need;
        currentChunk->live++;
        *word = currentChunk;
    } else {
        word = static_cast<StringChunk **>(std::malloc(sizeof(StringChunk *) + n));
        if (word == nullptr)
            return nullptr;
        *word = nullptr;
    }
    return reinterpret_cast<char *>(word + 1);
}

void ReleaseString(char *s)
{
    StringChunk **word = reinterpret_cast<StringChunk **>(s) - 1;
    StringChunk *c = *word;
    if (c == nullptr) {
        std::free(word);
        return;
    }
    if (--c->live == 0 && c != currentChunk)
        munmap(c, kChunkBytes);
}

void MinListInit(MinList *l)
{
    l->mlh_Head = reinterpret_cast<MinNode *>(&l->mlh_Tail);
    l->mlh_Tail = nullptr;
    l->mlh_TailPred = reinterpret_cast<MinNode *>(&l->mlh_Head);
}

void MinInsertAfter(MinNode *pred, MinNode *node)
{
    MinNode *succ = pred->mln_Succ;
    node->mln_Succ = succ;
    node->mln_Pred = pred;
    succ->mln_Pred = node;
    pred->mln_Succ = node;
}

/* Grows *sizes of *cap entries to cover need entries (at most limit), the
 * new entries zero (nobody has sized them).  The size doubles, so that a
 * page that grows row by row copies its sizes a few times only, and a
 * page costs what it holds.  FALSE when the memory is not there (the
 * array is then as it was). */
bool GrowSizes(tableSize *&sizes, long &cap, long need, long limit)
{
    if (need <= cap)
        return true;
    long grown = cap < 64 ? 64 : cap;
    while (grown < need)
        grown = grown > limit / 2 ? limit : grown * 2;
    if (grown > limit)
        grown = limit;
    auto *p = static_cast<tableSize *>(std::realloc(sizes, static_cast<size_t>(grown) * sizeof(tableSize)));
    if (p == nullptr)
        return false;
    std::memset(p + cap, 0, static_cast<size_t>(grown - cap) * sizeof(tableSize));
    sizes = p;
    cap = grown;
    return true;
}

/* Makes the page's size arrays cover cols columns and rows rows. */
bool CoverSizes(PageData *pd, long cols, long rows)
{
    Page *page = &pd->page;
    return GrowSizes(page->pg_tfWidth, pd->widthCap, cols, MAX_COLUMNS)
        && GrowSizes(page->pg_tfHeight, pd->heightCap, rows, MAX_ROWS);
}

/* Gives the entries [from, to) that nobody has sized yet the default size. */
void FillDefaults(Page *page, tableSize *sizes, long from, long to, ULONG mmValue, BOOL width)
{
    const UWORD px = static_cast<UWORD>(host::pixel(page, mmValue, width));
    for (long i = from; i < to; i++)
        if (sizes[i].ts_mm == 0 && sizes[i].ts_Pixel == 0) {
            sizes[i].ts_mm = mmValue;
            sizes[i].ts_Pixel = px;
        }
}

void FreePage(PageData *pd)
{
    Page *page = &pd->page;
    /* the strings of the cells; the records go with their blocks */
    for (MinNode *n = page->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
        Cell *c = reinterpret_cast<Cell *>(n);
        FreeString(c->c_Text);
        FreeString(c->c_Original);
        FreeString(c->c_Format);
        FreeString(c->c_Note);
    }
    if (lastPage == pd)
        lastPage = nullptr;
    for (FontInfo *fi : pd->fonts)
        delete fi;
    FreeString(page->pg_Node.ln_Name);
    std::free(page->pg_tfWidth);
    std::free(page->pg_tfHeight);
    Pages().erase(page);
    delete pd;
}

/* Number as the host reads one: sign, digits, at most one decimal comma or
 * point, optional exponent; nothing else. */
bool ParseNumber(const char *s, double &value)
{
    const char *p = s;
    const char *comma = nullptr;   /* a decimal comma, read as a point */
    if (*p == '+' || *p == '-')
        p++;
    bool digits = false, sep = false;
    while (*p != '\0') {
        if (*p >= '0' && *p <= '9') {
            digits = true;
            p++;
        } else if ((*p == ',' || *p == '.') && !sep) {
            sep = true;
            if (*p == ',')
                comma = p;
            p++;
        } else {
            break;
        }
    }
    if (!digits)
        return false;
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        if (*q == '+' || *q == '-')
            q++;
        bool edigits = false;
        while (*q >= '0' && *q <= '9') {
            q++;
            edigits = true;
        }
        if (!edigits)
            return false;
        p = q;
    }
    if (*p != '\0')
        return false;
    /* the text is a number as a whole; only a comma needs a copy */
    std::string copy;
    const char *text = s;
    if (comma != nullptr) {
        copy.assign(s);
        copy[static_cast<size_t>(comma - s)] = '.';
        text = copy.c_str();
    }
    /* from_chars reads the same numbers as strtod in the C locale, several
     * times faster; what it cannot represent (overflow, underflow) is left
     * to strtod, which gives infinity or the nearest small value */
    const char *first = text[0] == '+' ? text + 1 : text;
    const char *last = first + std::strlen(first);
    double v = 0;
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec == std::errc() && ptr == last) {
        value = v;
        return true;
    }
    char *end = nullptr;
    value = std::strtod(text, &end);
    return end != nullptr && *end == '\0';
}

} // namespace

Settings &settings()
{
    static Settings s;
    return s;
}

/* ---- documents ---- */

Document::Document()
{
    MinListInit(&mp_.mp_Pages);
    for (MinList *l : {&mp_.mp_Projects, &mp_.mp_Names, &mp_.mp_Databases, &mp_.mp_Masks,
                       &mp_.mp_Formats, &mp_.mp_CalcFormats, &mp_.mp_AppCmds, &mp_.mp_RexxScripts})
        MinListInit(l);
    Documents()[&mp_] = this;
}

Document::~Document()
{
    for (MinNode *n = mp_.mp_Names.mlh_Head; n->mln_Succ != nullptr;) {
        Name *nm = reinterpret_cast<Name *>(n);
        n = n->mln_Succ;
        FreeString(nm->nm_Node.ln_Name);
        FreeString(nm->nm_Content);
        delete nm;
    }
    for (Page *p : pages())
        FreePage(Pages().at(p));
    for (STRPTR s : {mp_.mp_Title, mp_.mp_Author, mp_.mp_Note, mp_.mp_CatchWords})
        FreeString(s);
    Documents().erase(&mp_);
    if (lastMappe == &mp_) {
        lastMappe = nullptr;
        lastDocument = nullptr;
    }
}

std::vector<Page *> Document::pages() const
{
    std::vector<Page *> out;
    for (MinNode *n = mp_.mp_Pages.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ)
        out.push_back(reinterpret_cast<Page *>(n));
    return out;
}

Document *Document::Of(Mappe *mp)
{
    auto it = Documents().find(mp);
    return it == Documents().end() ? nullptr : it->second;
}

/* ---- services ---- */

Page *NewPage(Mappe *mp)
{
    Document *doc = Document::Of(mp);
    if (doc == nullptr)
        return nullptr;
    auto *pd = new PageData;
    Page *page = &pd->page;
    /* the size arrays start small and grow with the cells (NewCell) or
     * the size the module asks for (SetTableSize) */
    if (!CoverSizes(pd, 1, 1)) {
        std::free(page->pg_tfWidth);
        std::free(page->pg_tfHeight);
        delete pd;
        return nullptr;
    }
    MinListInit(&page->pg_Table);
    for (MinList *l : {&page->pg_gObjects, &page->pg_gGroups, &page->pg_gDiagrams, &page->pg_Undos})
        MinListInit(l);
    page->pg_Mappe = mp;
    page->pg_DPI = DEFAULT_DPI;
    page->pg_SizeFactorX = page->pg_SizeFactorY = 1.0;
    page->pg_PropFactorX = page->pg_PropFactorY = 1.0;
    page->pg_StdWidth = static_cast<UWORD>(pixel(page, DEFAULT_WIDTH_MM, TRUE));
    page->pg_StdHeight = static_cast<UWORD>(pixel(page, DEFAULT_HEIGHT_MM, FALSE));
    page->pg_mmStdWidth = DEFAULT_WIDTH_MM;
    page->pg_mmStdHeight = DEFAULT_HEIGHT_MM;
    Pages()[page] = pd;
    int number = static_cast<int>(doc->pages().size()) + 1;
    std::string name = "Page " + std::to_string(number);
    page->pg_Node.ln_Name = AllocString(name.c_str());
    MinInsertAfter(mp->mp_Pages.mlh_TailPred, reinterpret_cast<MinNode *>(&page->pg_Node));
    return page;
}

Cell *FindCell(Page *page, long col, long row)
{
    PageData *pd = DataOf(page);
    if (pd == nullptr || col < 1 || row < 1 || col > MAX_COLUMNS || row > MAX_ROWS)
        return nullptr;
    return pd->index.find(CellIndex::Key(row, col));
}

Cell *NewCell(Page *page, long col, long row)
{
    PageData *pd = DataOf(page);
    if (pd == nullptr || col < 1 || row < 1 || col > MAX_COLUMNS || row > MAX_ROWS)
        return nullptr;
    auto &index = pd->index;
    const uint64_t key = CellIndex::Key(row, col);
    MinNode *pred;
    if (index.empty() || index.lastKey() < key) {
        pred = page->pg_Table.mlh_TailPred;   /* append in reading order */
    } else {
        if (Cell *found = index.find(key))
            return found;
        pred = reinterpret_cast<MinNode *>(index.after(key))->mln_Pred;
    }
    Document *doc = DocumentOf(page->pg_Mappe);
    if (doc == nullptr || doc->cells_ >= settings().maxCells)
        return nullptr;
    if (!CoverSizes(pd, col, row))
        return nullptr;
    Cell *cell = pd->cells.take();
    if (cell == nullptr)
        return nullptr;
    if (!index.add(key, cell)) {
        pd->cells.untake();
        return nullptr;
    }
    cell->c_Col = col;
    cell->c_Row = row;
    cell->c_APen = FindColorPen(0, 0, 0);
    cell->c_BPen = FindColorPen(255, 255, 255);
    cell->c_ReservedPen = cell->c_APen;
    MinInsertAfter(pred, &cell->c_Node);
    doc->cells_++;
    if (col > page->pg_Cols) {
        FillDefaults(page, page->pg_tfWidth, page->pg_Cols, col, DEFAULT_WIDTH_MM, TRUE);
        page->pg_Cols = col;
    }
    if (row > page->pg_Rows) {
        FillDefaults(page, page->pg_tfHeight, page->pg_Rows, row, DEFAULT_HEIGHT_MM, FALSE);
        page->pg_Rows = row;
    }
    return cell;
}

/* Makes the page's size arrays cover cols columns and rows rows, for the
 * sizes the module gives before their cells exist; the columns and rows
 * in use (pg_Cols, pg_Rows) stay what the cells make them. */
bool CoverTable(Page *page, long cols, long rows)
{
    PageData *pd = DataOf(page);
    if (pd == nullptr)
        return false;
    cols = std::clamp(cols, 0L, static_cast<long>(MAX_COLUMNS));
    rows = std::clamp(rows, 0L, static_cast<long>(MAX_ROWS));
    return CoverSizes(pd, cols, rows);
}

void SetTableSize(Page *page, long cols, long rows)
{
    (void)CoverTable(page, cols, rows);
}

namespace {

/* A whole number as a save writes one and most files hold: a '-' at most,
 * then up to 15 digits without a leading zero (or "0").  Such a text is
 * its own value exactly and, in the standard format, its own shown text. */
bool PlainInteger(const char *s, double &value)
{
    const char *p = s + (*s == '-' ? 1 : 0);
    if (*p < '0' || *p > '9' || (*p == '0' && p[1] != '\0'))
        return false;
    int64_t n = 0;
    for (int digits = 0; *p >= '0' && *p <= '9'; p++) {
        if (++digits > 15)
            return false;   /* longer: read as any number is */
        n = n * 10 + (*p - '0');
    }
    if (*p != '\0' || (*s == '-' && n == 0))
        return false;
    value = static_cast<double>(*s == '-' ? -n : n);
    return true;
}

void ReadCellInput(Page *page, Cell *cell, bool typed)
{
    FreeString(cell->c_Original);
    cell->c_Original = nullptr;
    cell->c_Value = 0;
    const char *input = cell->c_Text != nullptr ? cell->c_Text : "";
    double value = 0;
    if (input[0] == '\0') {
        cell->c_Type = 0;
    } else if (input[0] == '#') {
        cell->c_Type = 1;
        cell->c_Original = AllocString(input);
        /* the shown text is the rest: moved down in its own block */
        std::memmove(cell->c_Text, cell->c_Text + 1, std::strlen(cell->c_Text));
    } else if (input[0] == '=') {
        cell->c_Type = 4;
        cell->c_Original = AllocString(input);
        if (page != nullptr) {
            Document *doc = DocumentOf(page->pg_Mappe);
            if (doc != nullptr)
                doc->formulas_ = true;
        }
    } else {
        /* a number as the host reads one, or typed input a spreadsheet
         * reads as a number with a format ("19%", "95,00 \u20ac",
         * "15.03.2024", "12:30"); the format it implies is taken only
         * where the cell has none */
        const long nullDate = page != nullptr && page->pg_Mappe != nullptr ? NullDateOf(page->pg_Mappe->mp_Prefs) : 0;
        const int decimals =
            page != nullptr && page->pg_Mappe != nullptr ? static_cast<int>(StandardDecimalsOf(page->pg_Mappe->mp_Prefs)) : -1;
        std::string implied;
        const bool plain = PlainInteger(input, value);
        if (plain || ParseNumber(input, value) || (typed && ReadTypedNumber(input, nullDate, value, implied))) {
            cell->c_Type = 2;
            cell->c_Value = value;
            cell->c_Original = AllocString(input);
            if (cell->c_Format == nullptr && !implied.empty())
                cell->c_Format = AllocString(implied.c_str());
            /* a number with a format shows through it; without one, a
             * typed number shows as it was entered and one of a file in the
             * standard format (the module hands over the value's digits) */
            if (cell->c_Format != nullptr || (!typed && decimals >= 0)) {
                SetString(cell->c_Text, FormatValue(value, cell->c_Format, nullDate, decimals).c_str());
            } else if (!typed && !plain) {
                /* the standard format; the text mostly is the shown one
                 * already, and then stays (a plain whole number always) */
                char shown[NUMBER_TEXT_ROOM];
                FormatNumberTo(value, shown);
                if (std::strcmp(shown, input) != 0)
                    SetString(cell->c_Text, shown);
            }
        } else {
            cell->c_Type = 3;
        }
    }
    if (cell->c_Format != nullptr)
        cell->c_Komma = static_cast<BYTE>(std::min(DescribeFormat(cell->c_Format).decimals, 127));
}

} // namespace

void UpdateCellText(Page *page, Cell *cell)
{
    ReadCellInput(page, cell, true);
}

void UpdateCellTextFromFile(Page *page, Cell *cell)
{
    ReadCellInput(page, cell, false);
}

ULONG FindColorPen(ULONG red, ULONG green, ULONG blue)
{
    return ((red & 0xFF) << 16) | ((green & 0xFF) << 8) | (blue & 0xFF);
}

colorPen *AddPen(STRPTR name, ULONG red, ULONG green, ULONG blue)
{
    static std::vector<std::unique_ptr<colorPen>> pens;
    palette.emplace_back(name != nullptr ? name : "");
    auto pen = std::make_unique<colorPen>();
    pen->cp_Red = static_cast<UBYTE>(red);
    pen->cp_Green = static_cast<UBYTE>(green);
    pen->cp_Blue = static_cast<UBYTE>(blue);
    pen->cp_ID = FindColorPen(red, green, blue);
    pens.push_back(std::move(pen));
    return pens.back().get();
}

const std::vector<std::string> &PaletteNames()
{
    return palette;
}

LONG pixel(Page *page, ULONG mmValue, BOOL)
{
    ULONG dpi = page != nullptr && page->pg_DPI != 0 ? page->pg_DPI : DEFAULT_DPI;
    return static_cast<LONG>(std::lround(mmValue / 25400.0 * dpi));
}

LONG mm(Page *page, ULONG px, BOOL)
{
    ULONG dpi = page != nullptr && page->pg_DPI != 0 ? page->pg_DPI : DEFAULT_DPI;
    return static_cast<LONG>(std::lround(px * 25400.0 / dpi));
}

STRPTR AllocString(CONST_STRPTR text)
{
    if (text == nullptr)
        text = "";
    const size_t n = std::strlen(text) + 1;
    char *s = StringRoom(n);
    if (s == nullptr)
        return nullptr;
    std::memcpy(s, text, n);
    liveStrings++;
    return s;
}

void FreeString(STRPTR text)
{
    if (text == nullptr)
        return;
    liveStrings--;
    ReleaseString(text);
}

long LiveStrings()
{
    return liveStrings;
}

void SetString(STRPTR &field, const char *text)
{
    STRPTR copy = AllocString(text);
    FreeString(field);
    field = copy;
}

Name *AddName(Mappe *mp, STRPTR name, STRPTR content, Page *page)
{
    if (Document::Of(mp) == nullptr || name == nullptr || name[0] == '\0')
        return nullptr;
    Name *nm = new (std::nothrow) Name{};
    if (nm == nullptr)
        return nullptr;
    nm->nm_Node.ln_Name = AllocString(name);
    nm->nm_Content = AllocString(content != nullptr ? content : "");
    if (nm->nm_Node.ln_Name == nullptr || nm->nm_Content == nullptr) {
        FreeString(nm->nm_Node.ln_Name);
        FreeString(nm->nm_Content);
        delete nm;
        return nullptr;
    }
    nm->nm_Page = page;
    MinInsertAfter(mp->mp_Names.mlh_TailPred, reinterpret_cast<MinNode *>(nm));
    return nm;
}

std::vector<Name *> Names(const Mappe *mp)
{
    std::vector<Name *> out;
    for (MinNode *n = mp->mp_Names.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ)
        out.push_back(reinterpret_cast<Name *>(n));
    return out;
}

Node *FontFamily(const char *name)
{
    /* one node per family name, kept for the life of the program like the
     * font records that point to them; found by name at once, however many
     * faces a file names */
    struct Family {
        Node node{};
        std::string name;
    };
    static std::unordered_map<std::string, std::unique_ptr<Family>> families;
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    std::unique_ptr<Family> &f = families[name];
    if (f == nullptr) {
        f = std::make_unique<Family>();
        f->name = name;
        f->node.ln_Name = f->name.data();
    }
    return &f->node;
}

FontSize *FontSizeRecord(ULONG points)
{
    /* one record per size, kept for the life of the program */
    static std::unordered_map<ULONG, std::unique_ptr<FontSize>> sizes;
    if (points == 0)
        return nullptr;
    std::unique_ptr<FontSize> &s = sizes[points];
    if (s == nullptr)
        s = std::make_unique<FontSize>(FontSize{points});
    return s.get();
}

FontInfo *ChangeFontInfoA(FontInfo *from, ULONG, const TagItem *tags, UBYTE)
try {
    long style = from != nullptr ? from->fi_Style : 0;
    Node *family = from != nullptr ? from->fi_Family : nullptr;
    APTR size = from != nullptr ? from->fi_FontSize : nullptr;
    for (const TagItem *t = tags; t != nullptr && t->ti_Tag != TAG_DONE; t++)
        if (t->ti_Tag == FA_Style)
            style = static_cast<long>(t->ti_Data);
        else if (t->ti_Tag == FA_Family)
            family = FontFamily(reinterpret_cast<const char *>(t->ti_Data));
        else if (t->ti_Tag == FA_PointHeight)
            size = FontSizeRecord(static_cast<ULONG>(t->ti_Data));
    /* font records are shared by style, family and size; the caller cannot
     * name the page, so they belong to the host for the life of the program */
    static std::map<std::tuple<long, const Node *, const void *>, std::unique_ptr<FontInfo>> fonts;
    /* a record its users changed since (a save folds the style bits in
     * place) no longer stands for its key; it lives on for its cells */
    static std::vector<std::unique_ptr<FontInfo>> changed;
    std::unique_ptr<FontInfo> &fi = fonts[{style, family, size}];
    if (fi != nullptr && (fi->fi_Style != style || fi->fi_Family != family || fi->fi_FontSize != size)) {
        changed.push_back(std::move(fi));
        fi = nullptr;
    }
    if (fi == nullptr) {
        fi = std::make_unique<FontInfo>();
        fi->fi_Style = style;
        fi->fi_Family = family;
        fi->fi_FontSize = size;
    }
    return fi.get();
} catch (const std::bad_alloc &) {
    return nullptr;   /* no memory for a record: the cell keeps no font */
}

} // namespace host
