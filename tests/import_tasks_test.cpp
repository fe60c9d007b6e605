/* import_tasks_test.cpp -- the pre-scan of a table's rows and the
 * reading of its cells running in tasks beside the loading one, which alone
 * calls the host: whatever the tasks' timing, the load makes the document
 * that the load without tasks makes (a finished pre-scan, then the cells
 * straight into the host).  The tables are built so that the answers the cell
 * pass asks for are known only late in the scan: rows beyond the pre-scan's
 * per-row entries whose bound grows near the end of the table, styled
 * cells past the bound, trailing rows that are not in use, and a stream
 * that ends inside a row. */
#include "import_test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace {

APTR NoTask(void (*)(APTR), APTR) { return nullptr; }
std::atomic<int> tasksStarted{0};
APTR CountingStartTask(void (*entry)(APTR), APTR data)
{
    APTR t = platform::Exec()->StartTask(entry, data);
    if (t != nullptr)
        tasksStarted++;
    return t;
}
ULONG OneProcessor() { return 1; }
ULONG TwoProcessors() { return 2; }
ULONG FourProcessors() { return 4; }

/* The pre-scan reads its own handle (opened with Open, the stream with
 * FOpen); slowed down, it is overtaken by the cell pass, which then has to
 * ask it about rows it has not reached yet. */
std::mutex slowLock;
std::set<BPTR> slowHandles;
BPTR SlowOpen(CONST_STRPTR name, LONG mode)
{
    BPTR fh = platform::DOS()->Open(name, mode);
    std::lock_guard<std::mutex> hold(slowLock);
    slowHandles.insert(fh);
    return fh;
}
LONG SlowClose(BPTR fh)
{
    {
        std::lock_guard<std::mutex> hold(slowLock);
        slowHandles.erase(fh);
    }
    return platform::DOS()->Close(fh);
}
ULONG SlowFRead(BPTR fh, APTR block, ULONG blocklen, ULONG number)
{
    bool slow;
    {
        std::lock_guard<std::mutex> hold(slowLock);
        slow = slowHandles.count(fh) > 0;
    }
    if (slow)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return platform::DOS()->FRead(fh, block, blocklen, number);
}

/* The handles opened with Open (the pre-scan's and those of the cell
 * pass's readers) that read anything, counted by a wrapper around both
 * calls, so that a test can tell that the pieces of the pass were read
 * on several handles. */
std::set<BPTR> openedHandles, readingHandles;
BPTR CountingOpen(CONST_STRPTR name, LONG mode)
{
    BPTR fh = platform::DOS()->Open(name, mode);
    std::lock_guard<std::mutex> hold(slowLock);
    openedHandles.insert(fh);
    return fh;
}
ULONG CountingFRead(BPTR fh, APTR block, ULONG blocklen, ULONG number)
{
    {
        std::lock_guard<std::mutex> hold(slowLock);
        if (openedHandles.count(fh) > 0)
            readingHandles.insert(fh);
    }
    return platform::DOS()->FRead(fh, block, blocklen, number);
}

/* Later pieces of the cell queues cannot be had: the readers ahead of the
 * one carried out then wait for the few pieces taken at the start. */
constexpr ULONG QUEUE_PIECE = 256 * 1024;
APTR NoLaterPieces(ULONG size, ...)
{
    /* cleared whatever the tags say: the module asks for cleared records */
    return size == QUEUE_PIECE ? nullptr
                               : platform::Exec()->AllocVecTags(size, AVT_ClearWithValue, 0, TAG_DONE);
}

/* Notes the trace line of a piece whose reading passed its split point. */
std::atomic<int> splitsPassed{0};
void CountSplitsPassed(CONST_STRPTR fmt, ...)
{
    if (std::strncmp(fmt, "Split passed", 12) == 0)
        splitsPassed++;
}

std::string Text(const char *s) { return std::string("<text:p>") + s + "</text:p>"; }

std::string ValueCell(int v)
{
    return "<table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(v) + "\">"
           + Text(std::to_string(v).c_str()) + "</table:table-cell>";
}

/* rows rows of two numbers, two empty columns and a bold empty cell (not in
 * use, but made when it is read); row wide (from 1) has a number in its
 * sixth column instead and so widens the table late; then unused styled
 * rows. */
std::string WideningTable(int rows, int wide, const char *name)
{
    std::ostringstream t;
    t << "<table:table table:name=\"" << name << "\"><table:table-column table:number-columns-repeated=\"6\"/>";
    for (int r = 1; r <= rows; r++) {
        t << "<table:table-row table:style-name=\"ro1\">" << ValueCell(r) << ValueCell(-r);
        if (r == wide)
            t << "<table:table-cell table:number-columns-repeated=\"3\"/>" << ValueCell(6);
        else
            t << "<table:table-cell table:number-columns-repeated=\"2\"/>";
        t << "<table:table-cell table:style-name=\"ce1\"/></table:table-row>";
    }
    t << "<table:table-row table:style-name=\"ro1\" table:number-rows-repeated=\"5000\">"
         "<table:table-cell table:style-name=\"ce1\" table:number-columns-repeated=\"3\"/></table:table-row>"
         "</table:table>";
    return t.str();
}

struct Loaded {
    LONG rc = -1;
    std::string dump;
    int splitsPassed = 0;   /* pieces whose reading passed their split point */
    size_t readers = 0;     /* handles opened with Open that read (counted in Pieces) */
    std::vector<uint64_t> calls;        /* NewCell's page, row and column, in order */
    std::vector<std::string> reports;   /* what the load reported to the host */
    std::string results;    /* "A1=<c_Text>/c_Value" of each formula cell */
    int tasks = 0;          /* tasks the load started */
};

/* What a load may meet besides the tasks' timing: a host cell limit, one
 * refusal of NewCell (a host out of memory for a moment), and allocations
 * of one size that fail. */
struct Limits {
    uint64_t maxCells = 0;                 /* 0: the host's own */
    long refuseCol = 0, refuseRow = 0;     /* NewCell's first call for it fails */
    ULONG failingAlloc = 0;                /* AllocVecTags of this size fails */
};

/* The host's NewCell and UpdateCellText, noting whether a call came from
 * another thread than the loading one, and, for a slow host, sleeping now
 * and then so that the queue of cells between the two tasks fills up. */
std::thread::id loadingThread;
std::atomic<bool> calledBeside{false};
bool slowHost = false;
long hostCalls = 0;
std::vector<uint64_t> newCellCalls;
std::vector<Page *> callPages;      /* the pages in the order of their first call */
Limits limits;
void CheckHostCall()
{
    if (std::this_thread::get_id() != loadingThread)
        calledBeside = true;
    else if (slowHost && ++hostCalls % 3000 == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}
Cell *CheckedNewCell(Page *page, long col, long row)
{
    CheckHostCall();
    if (callPages.empty() || callPages.back() != page)
        callPages.push_back(page);
    newCellCalls.push_back((uint64_t{callPages.size()} << 40) | (static_cast<uint64_t>(row) << 20)
                           | static_cast<uint64_t>(col));
    if (col == limits.refuseCol && row == limits.refuseRow) {
        limits.refuseCol = limits.refuseRow = 0;
        return nullptr;
    }
    return host::NewCell(page, col, row);
}
APTR LimitedAllocVecTags(ULONG size, ...)
{
    /* cleared whatever the tags say: the module asks for cleared records */
    return size == limits.failingAlloc ? nullptr
                                       : platform::Exec()->AllocVecTags(size, AVT_ClearWithValue, 0, TAG_DONE);
}
void CheckedUpdateCellText(Page *page, Cell *cell)
{
    CheckHostCall();
    host::UpdateCellText(page, cell);
}

/* Before: no tasks.  Beside: the pre-scan and the cell pass in tasks.
 * SlowBeside: the pre-scan slowed, so that the cell pass overtakes it.
 * SlowHost: the loading task slowed, so that the queue fills up.  The
 * Pieces modes do the same with split points every few kilobytes, so
 * that the cell pass is read in many pieces by several readers. */
enum class Scan { Before, Beside, SlowBeside, SlowHost, Pieces, PiecesOvertaking, PiecesSlowHost, PiecesFewPieces,
                  OneProcessor, PiecesTwoProcessors };

const char *Named(Scan how)
{
    static const char *const names[] = {"before", "beside", "overtaken", "slow host",
                                        "pieces", "pieces overtaken", "pieces slow host",
                                        "pieces without later queue pieces", "one processor",
                                        "pieces on two processors"};
    return names[static_cast<int>(how)];
}

bool InPieces(Scan how)
{
    return how == Scan::Pieces || how == Scan::PiecesOvertaking || how == Scan::PiecesSlowHost
           || how == Scan::PiecesFewPieces || how == Scan::PiecesTwoProcessors;
}

Loaded LoadWith(const std::string &path, Scan how, const Limits &with = Limits())
{
    host::Interfaces ifs = host::DefaultInterfaces();
    ExecIFace exec = *ifs.exec;
    DOSIFace dos = *ifs.dos;
    if (how == Scan::Before)
        exec.StartTask = NoTask;
    else
        exec.StartTask = CountingStartTask;
    /* the tasks' modes run as on four processors wherever the test runs */
    exec.Processors = FourProcessors;
    if (how == Scan::OneProcessor)
        exec.Processors = OneProcessor;
    else if (how == Scan::PiecesTwoProcessors)
        exec.Processors = TwoProcessors;
    tasksStarted = 0;
    if (how == Scan::SlowBeside || how == Scan::PiecesOvertaking) {
        dos.Open = SlowOpen;
        dos.Close = SlowClose;
        dos.FRead = SlowFRead;
    } else if (InPieces(how)) {
        dos.Open = CountingOpen;
        dos.FRead = CountingFRead;
    }
    if (how == Scan::PiecesFewPieces)
        exec.AllocVecTags = NoLaterPieces;
    else if (with.failingAlloc != 0)
        exec.AllocVecTags = LimitedAllocVecTags;
    limits = with;
    const uint64_t hostLimit = host::settings().maxCells;
    if (with.maxCells != 0)
        host::settings().maxCells = with.maxCells;
    newCellCalls.clear();
    callPages.clear();
    (void)host::TakeReports();
    exec.DebugPrintF = CountSplitsPassed;
    splitsPassed = 0;
    openedHandles.clear();
    readingHandles.clear();
    SetCellChunkBytes(InPieces(how) ? 4096 : 0);
    ifs.exec = &exec;
    ifs.dos = &dos;
    HostFunc table[HOST_FUNCTIONS];
    std::copy(host::FunctionTable(), host::FunctionTable() + HOST_FUNCTIONS, table);
    table[3] = reinterpret_cast<HostFunc>(&CheckedNewCell);
    table[4] = reinterpret_cast<HostFunc>(&CheckedUpdateCellText);
    IOType io{};
    EXPECT_TRUE(::InitModule(&io, table, nullptr, ifs.exec, ifs.dos, ifs.utility, ifs.locale, nullptr,
                             nullptr, nullptr, nullptr, 0));
    loadingThread = std::this_thread::get_id();
    calledBeside = false;
    slowHost = how == Scan::SlowHost || how == Scan::PiecesSlowHost || how == Scan::PiecesFewPieces;
    host::Document doc;
    Loaded out;
    out.rc = host::LoadFile(io, path, doc);
    out.dump = imp::Dump(doc);
    for (Page *page : doc.pages())
        for (MinNode *n = page->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
            const Cell *c = reinterpret_cast<const Cell *>(n);
            if (c->c_Type >= 4 && c->c_Type <= 6)
                out.results += std::to_string(c->c_Row) + ":" + std::to_string(c->c_Col) + "=<" +
                               host::HostToUtf8(c->c_Text != nullptr ? c->c_Text : "") + ">/" +
                               std::to_string(c->c_Value) + " ";
        }
    out.splitsPassed = splitsPassed;
    out.tasks = tasksStarted;
    out.readers = readingHandles.size();
    out.calls.swap(newCellCalls);
    out.reports = host::TakeReports();
    host::settings().maxCells = hostLimit;
    limits = Limits();
    SetCellChunkBytes(0);
    EXPECT_FALSE(calledBeside) << "the host is called from the loading thread alone";
    ts::BindModule(io);
    return out;
}

/* The first line where two dumps part ("" when they are the same), so
 * that a failure does not print two whole documents. */
std::string FirstDifference(const std::string &a, const std::string &b)
{
    std::istringstream x(a), y(b);
    std::string l, m;
    for (int line = 1;; line++) {
        bool more = static_cast<bool>(std::getline(x, l)), other = static_cast<bool>(std::getline(y, m));
        if (!more && !other)
            return "";
        if (!more || !other || l != m)
            return "line " + std::to_string(line) + ": <" + l.substr(0, 160) + "> against <"
                   + m.substr(0, 160) + ">";
    }
}

struct Case {
    const char *name;
    std::string tables;
    bool cut;
};

/* A cell that is never closed, in row 40: the pre-scan, looking for its
 * end tag, takes the empty row 41 for part of row 40, while the cell pass,
 * which reads row 40 only up to its bound (column 1), leaves it at its own
 * end.  From there on the two count the same row elements differently, so
 * the cell pass meets every split point in another state than the scan. */
std::string UnclosedCellTable()
{
    std::string t = "<table:table table:name=\"U\"><table:table-column table:number-columns-repeated=\"3\"/>";
    for (int r = 1; r <= 3000; r++) {
        t += "<table:table-row table:style-name=\"ro1\">";
        if (r == 40)
            t += ValueCell(r) + "<table:table-cell>";
        else if (r == 41)
            t += "<table:table-cell/><table:table-cell></table:table-cell>";
        else
            t += ValueCell(r) + "<table:table-cell office:value-type=\"string\">"
                 + Text((std::string("t").append(std::to_string(r))).c_str()) + "</table:table-cell>";
        t += "</table:table-row>";
    }
    return t + "</table:table>";
}

/* rows row elements, each followed by one over 2 to 5 rows that holds a
 * number, a text over two columns, a formula and a cell with a background
 * only, so that repeated rows stand on both sides of the split points and
 * past the pre-scan's per-row entries. */
std::string RepeatedRowsTable(int rows)
{
    std::ostringstream t;
    t << "<table:table table:name=\"R\"><table:table-column table:number-columns-repeated=\"6\"/>";
    for (int r = 1; r <= rows; r++) {
        t << "<table:table-row>" << ValueCell(r) << "</table:table-row>"
          << "<table:table-row table:style-name=\"ro1\" table:number-rows-repeated=\"" << 2 + r % 4 << "\">"
          << ValueCell(-r) << "<table:table-cell table:number-columns-repeated=\"2\" office:value-type=\"string\">"
          << Text((std::string("t").append(std::to_string(r))).c_str()) << "</table:table-cell>"
          << "<table:table-cell table:formula=\"of:=[.A1]+" << r << "\"/>"
          << "<table:table-cell table:style-name=\"ce2\"/></table:table-row>";
    }
    return t.str() + "</table:table>";
}

/* rows of texts in CDATA sections among XML comments and processing
 * instructions, and texts only in office:string-value, enough of them for
 * several pieces */
std::string MarkupTextsTable(int rows)
{
    std::ostringstream t;
    t << "<table:table table:name=\"M\">";
    for (int r = 0; r < rows; r++)
        t << "<table:table-row><table:table-cell office:value-type=\"string\"><!-- c --><text:p><![CDATA[c" << r
          << "]]><?pi ?><!-- <text:p>no</text:p> --></text:p></table:table-cell>"
          << "<table:table-cell office:value-type=\"string\" office:string-value=\"s" << r << "\"/>"
          << "<table:table-cell><text:p>x<![CDATA[<&>]]></text:p></table:table-cell></table:table-row>";
    return t.str() + "</table:table>";
}

TEST(ImportTasks, TheLoadMakesWhatItMakesWithoutTasks)
{
    const Case cases[] = {
        {"late-widening", WideningTable(12000, 11990, "A"), false},
        {"early-widening", WideningTable(12000, 3, "A"), false},
        {"two-tables", WideningTable(10500, 10400, "A") + WideningTable(30, 20, "B"), false},
        {"cut-inside-a-row", WideningTable(10300, 10290, "A"), true},
        {"only-unused-rows",
         "<table:table table:name=\"E\"><table:table-row table:number-rows-repeated=\"20000\">"
         "<table:table-cell table:style-name=\"ce1\"/></table:table-row></table:table>",
         false},
        {"in-use-by-background-only",
         "<table:table table:name=\"G\"><table:table-row table:number-rows-repeated=\"10005\">"
         "<table:table-cell/></table:table-row><table:table-row><table:table-cell/>"
         "<table:table-cell table:style-name=\"ce2\" table:number-columns-repeated=\"2\"/>"
         "</table:table-row></table:table>",
         false},
        {"unclosed-cell", UnclosedCellTable(), false},
        {"repeated-rows", RepeatedRowsTable(3000), false},
        {"markup-texts", MarkupTextsTable(12000), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = imp::MakeOds(std::string(c.name) + ".ods", c.tables, c.cut);
        const Loaded alone = LoadWith(path, Scan::Before);
        if (std::string(c.name) == "markup-texts") {
            for (const char *text : {"A12000 t=1 \"#c11999\"", "B12000 t=1 \"#s11999\"", "C1 t=1 \"#x<&>\""})
                EXPECT_NE(alone.dump.find(text), std::string::npos) << text;
        }
        for (Scan how : {Scan::Beside, Scan::SlowBeside, Scan::SlowHost, Scan::Pieces, Scan::PiecesOvertaking,
                         Scan::PiecesSlowHost, Scan::PiecesFewPieces, Scan::OneProcessor,
                         Scan::PiecesTwoProcessors}) {
            const Loaded beside = LoadWith(path, how);
            EXPECT_EQ(beside.rc, alone.rc) << Named(how);
            EXPECT_EQ(FirstDifference(beside.dump, alone.dump), "") << Named(how);
            EXPECT_TRUE(beside.calls == alone.calls) << Named(how) << ": the same NewCell calls in the same order";
            const bool unclosed = std::string(c.name) == "unclosed-cell";
            if (how == Scan::Pieces && c.tables.size() > 100000 && !unclosed) {
                /* the reader on content.xml's own handle is not counted;
                 * where the first piece reads on alone the others may read
                 * nothing before they are dropped */
                EXPECT_GE(beside.readers, 2u) << "the pre-scan and another reader of pieces read";
            }
            if (how == Scan::OneProcessor) {
                EXPECT_EQ(beside.tasks, 0) << "on one processor the load starts no task";
            }
            int tables = 0;   /* each table is read by tasks of its own */
            for (size_t at = c.tables.find("<table:table "); at != std::string::npos;
                 at = c.tables.find("<table:table ", at + 1))
                tables++;
            if (how == Scan::PiecesTwoProcessors) {
                /* the pre-scan and two readers, one of them on the stream,
                 * and the one count of what the document cannot keep */
                EXPECT_LE(beside.tasks, 3 * tables + 1);
                EXPECT_LE(beside.readers, 2u * tables) << "one handle of its own for the pre-scan and one for a reader";
            }
            if (how == Scan::Pieces) {
                EXPECT_EQ(beside.tasks, 5 * tables + 1)
                    << "the pre-scan and a reader for each of four processors, and the count of what the "
                       "document cannot keep";
            }
            if (InPieces(how) && unclosed) {
                EXPECT_EQ(beside.splitsPassed, 1) << Named(how) << ": the first piece reads on alone";
            }
        }
    }
}

/* A read error on the handle of one of the cell pass's readers fails the
 * load, as one on content.xml's own stream does: the handles opened with
 * Open after the first (the pre-scan's) are the readers', and the third
 * read on any of them fails, inside a piece that is carried out. */
std::atomic<int> readsOfFailing{0};
std::set<BPTR> readerHandles;
BPTR FailingOpen(CONST_STRPTR name, LONG mode)
{
    BPTR fh = platform::DOS()->Open(name, mode);
    std::lock_guard<std::mutex> hold(slowLock);
    if (!openedHandles.empty())
        readerHandles.insert(fh);
    openedHandles.insert(fh);
    return fh;
}
thread_local LONG readError = 0;   /* IoErr of the task whose read failed */
ULONG FailingFRead(BPTR fh, APTR block, ULONG blocklen, ULONG number)
{
    readError = 0;
    bool reader;
    {
        std::lock_guard<std::mutex> hold(slowLock);
        reader = readerHandles.count(fh) > 0;
    }
    if (reader && ++readsOfFailing == 3) {
        readError = 223;
        return 0;
    }
    return platform::DOS()->FRead(fh, block, blocklen, number);
}
LONG FailingIoErr()
{
    return readError != 0 ? readError : platform::DOS()->IoErr();
}

TEST(ImportTasks, AReadErrorOfAPieceFailsTheLoad)
{
    const std::string path = imp::MakeOds("read-error.ods", WideningTable(12000, 11990, "A"));
    host::Interfaces ifs = host::DefaultInterfaces();
    DOSIFace dos = *ifs.dos;
    dos.Open = FailingOpen;
    dos.FRead = FailingFRead;
    dos.IoErr = FailingIoErr;
    ifs.dos = &dos;
    ExecIFace exec = *ifs.exec;
    exec.Processors = FourProcessors;   /* the readers run wherever the test runs */
    ifs.exec = &exec;
    openedHandles.clear();
    readerHandles.clear();
    readsOfFailing = 0;
    IOType io{};
    ts::BindModule(io, ifs);
    SetCellChunkBytes(4096);
    host::Document doc;
    const LONG rc = host::LoadFile(io, path, doc);
    SetCellChunkBytes(0);
    ts::BindModule(io);
    EXPECT_GE(readsOfFailing.load(), 3) << "the readers' handles read their pieces";
    EXPECT_EQ(rc, 20);
}

/* What the bound decides in the late-widening table, beside the cells (the
 * cell pass overtaking the scan):
 * beyond the per-row entries the bound is the table's 6 columns, known only
 * at row 11990, so the bold cell of such a row is read and made; rows with
 * an entry keep their own bound of 2 and no bold cell; the trailing rows
 * are not in use and get no height. */
TEST(ImportTasks, LateWideningTableGetsItsFinalBounds)
{
    const std::string path = imp::MakeOds("late.ods", WideningTable(12000, 11990, "A"));
    host::Document doc;
    IOType io{};
    host::Interfaces ifs = host::DefaultInterfaces();
    DOSIFace dos = *ifs.dos;
    dos.Open = SlowOpen;
    dos.Close = SlowClose;
    dos.FRead = SlowFRead;
    ifs.dos = &dos;
    ts::BindModule(io, ifs);
    ASSERT_EQ(host::LoadFile(io, path, doc), 0);
    ts::BindModule(io);
    ASSERT_EQ(doc.pages().size(), 1u);
    Page *page = doc.pages()[0];
    EXPECT_NE(host::FindCell(page, 2, 11000), nullptr);
    EXPECT_NE(host::FindCell(page, 5, 11000), nullptr) << "within the table's bound";
    EXPECT_EQ(host::FindCell(page, 5, 500), nullptr) << "beyond the row's own bound";
    ASSERT_NE(host::FindCell(page, 6, 11990), nullptr);
    EXPECT_STREQ(host::FindCell(page, 6, 11990)->c_Text, "6");
    EXPECT_NE(page->pg_tfHeight[11999].ts_mm, page->pg_tfHeight[12000].ts_mm)
        << "the last row in use has the style's height, the next one the default";
}

/* The sheets of a dump with their sizes left out (the second sheet of
 * the fixture below has a million rows). */
std::string WithoutSizes(const std::string &dump)
{
    std::istringstream in(dump);
    std::string line, out;
    while (std::getline(in, line))
        out += (line.rfind("sheet ", 0) == 0 ? line.substr(0, line.find(" widths=")) : line) + "\n";
    return out;
}

/* rowruns.ods as the file holds it: a row element over several rows gives
 * its cells with content (numbers, a bold text, a formula, a text repeated
 * over columns) to each of its rows, and its cells that only have a style
 * (a background) to its last row; an element that runs past the sheet's
 * end fills the rows up to it.  (A run of plain empty cells that a row
 * reads within its bound leaves one empty cell at its end, D9 and
 * B1048570, in the element's last row as before.)  The host is asked for the cells row by
 * row and each row by column, with and without tasks. */
TEST(ImportTasks, RepeatedRowsGiveTheirCellsToEveryRow)
{
    std::string expected = "sheet 1 \"Runs\" cols=4 rows=13\n"
                           "A1 t=2 \"10\"\nB1 t=1 \"#head\"\n";
    for (int r = 2; r <= 4; r++) {
        const std::string n = std::to_string(r);
        expected += "A" + n + " t=2 \"1.5\"\nB" + n + " t=1 \"#abc\" font=2\nC" + n + " t=4 \"=A1*2\"\n";
    }
    expected += "D4 t=0 \"\" bg=#99ccff\n"
                "A5 t=1 \"#one\"\n"
                "A7 t=0 \"\" bg=#99ccff\nB7 t=0 \"\" bg=#99ccff\n"
                "D9 t=0 \"\"\n"
                "A10 t=1 \"#after\"\nB10 t=2 \"-3\"\n";
    for (int r = 11; r <= 13; r++)
        for (const char *c : {"A", "B", "C"})
            expected.append(c).append(std::to_string(r)).append(" t=1 \"#rep\"\n");
    expected += "sheet 2 \"Edge\" cols=2 rows=1048576\nB1048570 t=0 \"\"\n";
    for (int r = 1048571; r <= 1048576; r++)
        expected.append("A").append(std::to_string(r)).append(" t=2 \"7\"\nB").append(std::to_string(r))
            .append(" t=1 \"#end\"\n");

    const std::string path = ts::SourcePath("tests/fixtures/rowruns.ods");
    for (Scan how : {Scan::Before, Scan::Beside, Scan::SlowHost, Scan::Pieces}) {
        SCOPED_TRACE(Named(how));
        const Loaded loaded = LoadWith(path, how);
        EXPECT_EQ(loaded.rc, 0);
        EXPECT_EQ(WithoutSizes(loaded.dump), expected);
        EXPECT_TRUE(std::adjacent_find(loaded.calls.begin(), loaded.calls.end(), std::greater_equal<uint64_t>())
                    == loaded.calls.end())
            << "NewCell is asked in the order of the rows, and of the columns in a row";
        EXPECT_TRUE(loaded.reports.empty()) << loaded.reports.front();
    }
}

/* The cached results of formulas reach their cells on every path: from
 * the cell pass itself and through the queues, for a formula repeated over
 * columns and one in a row element over several rows.  (The host has not
 * computed the formulas here: every one shows the file's result, a date
 * with its day number as the value, or its own text where the file has
 * none.) */
TEST(ImportTasks, FormulasGetTheirCachedResultsOnEveryPath)
{
    const std::string expected =
        "1:1=<42>/42.000000 1:2=<2024-01-15 & \xc3\xa4>/0.000000 1:3=<#REF!>/0.000000 1:4=<#VALUE!>/0.000000 "
        "1:5=<TRUE>/1.000000 1:6=<0.33>/0.333333 1:7=<01/15/24>/45306.000000 1:8=<2024.5>/2024.500000 "
        "2:1=<42>/42.000000 2:2=<h\xc3\xa4llo & more>/0.000000 2:3=<3.14159265358979>/3.141593 "
        "2:4=<6.28318530717959>/6.283185 "
        "3:1=<Err:502>/0.000000 3:2=<#N/A>/0.000000 3:3=<TRUE>/1.000000 3:4=<0.3>/0.300000 "
        "3:5=<99>/99.000000 3:6=<=NOSUCHFUNCTION(6)>/0.000000 "
        "4:1=<-1.5>/-1.500000 4:2=<-1.5>/-1.500000 4:3=<FALSE>/0.000000 "
        "5:1=<twice>/0.000000 5:2=<1,234,567.89>/1234567.891000 "
        "6:1=<twice>/0.000000 6:2=<1,234,567.89>/1234567.891000 ";
    const std::string path = ts::SourcePath("tests/fixtures/cached.ods");
    for (Scan how : {Scan::Before, Scan::Beside, Scan::SlowHost, Scan::Pieces}) {
        SCOPED_TRACE(Named(how));
        const Loaded loaded = LoadWith(path, how);
        EXPECT_EQ(loaded.rc, 0);
        EXPECT_EQ(loaded.results, expected);
        EXPECT_TRUE(loaded.reports.empty()) << loaded.reports.front();
    }
}

/* A row element over ten rows between two single rows, against a host
 * that refuses a cell: at its cell limit, or once (out of memory for a
 * moment); or with no memory for the module to keep the row's cells for
 * the rows after the first (they fit its own room up to a few dozen, then
 * need a block of 16 KB).  The repetition stops there (NewCell is not asked
 * again for that element), the load goes on with the next row, and the
 * cells not made are reported in one count. */
std::string BoundedTable(int columns)
{
    std::string t = "<table:table table:name=\"B\"><table:table-row>" + ValueCell(1) + "</table:table-row>"
                    "<table:table-row table:number-rows-repeated=\"10\">";
    for (int c = 1; c <= columns; c++)
        t += c == 2 ? "<table:table-cell office:value-type=\"string\">" + Text("x") + "</table:table-cell>"
                    : ValueCell(c);
    return t + "</table:table-row><table:table-row>" + ValueCell(4) + "</table:table-row></table:table>";
}

TEST(ImportTasks, TheHostBoundsTheRepetitionOfARow)
{
    auto key = [](long row, long col) { return (uint64_t{1} << 40) | (uint64_t(row) << 20) | uint64_t(col); };
    const std::string narrow = imp::MakeOds("bounded.ods", BoundedTable(3));
    const std::string wide = imp::MakeOds("bounded-wide.ods", BoundedTable(100));
    /* the calls up to the refusal of B6: A1, rows 2 to 5, A6, B6; then A12 */
    std::vector<uint64_t> toB6 = {key(1, 1)};
    for (long r = 2; r <= 5; r++)
        for (long c = 1; c <= 3; c++)
            toB6.push_back(key(r, c));
    toB6.push_back(key(6, 1));
    toB6.push_back(key(6, 2));
    toB6.push_back(key(12, 1));

    struct Bound {
        const char *name;
        const std::string &path;
        Limits limits;
        uint64_t cells;     /* in the element's ten rows */
        bool lastRow;       /* the row after the element has its cell */
    };
    const Bound bounds[] = {
        /* 14 cells: A1, the element's rows 2 to 5 and A6; A12 is refused too */
        {"cell limit", narrow, {14, 0, 0, 0}, 30, false},
        {"one refusal", narrow, {0, 2, 6, 0}, 30, true},
        {"no memory for the records", wide, {0, 0, 0, 16384}, 1000, true},
    };
    for (const Bound &b : bounds) {
        for (Scan how : {Scan::Before, Scan::Beside}) {
            SCOPED_TRACE(std::string(b.name) + ", " + Named(how));
            const Loaded loaded = LoadWith(b.path, how, b.limits);
            EXPECT_EQ(loaded.rc, 0);
            uint64_t made = 13, lost = b.cells - made + (b.lastRow ? 0 : 1);
            if (b.limits.failingAlloc != 0) {
                /* row 2 up to the cell that found no room; nothing of rows 3 to 11 */
                size_t k = 1;
                while (k < loaded.calls.size() && loaded.calls[k] == key(2, static_cast<long>(k)))
                    k++;
                ASSERT_GT(k, 2u) << "the first cells fit the own room";
                ASSERT_LT(k, 101u) << "the rest did not";
                EXPECT_EQ(loaded.calls.size(), k + 1);
                EXPECT_EQ(loaded.calls.back(), key(12, 1));
                made = k - 1;
                lost = b.cells - made;
            } else {
                EXPECT_TRUE(loaded.calls == toB6) << loaded.calls.size() << " calls";
            }
            ASSERT_EQ(loaded.reports.size(), 1u);
            EXPECT_EQ(loaded.reports[0], std::to_string(lost) + " cells were not loaded: the document holds no more cells");
            EXPECT_EQ(loaded.dump.find("A12 t=2 \"4\"") != std::string::npos, b.lastRow);
            EXPECT_NE(loaded.dump.find("A2 t=2 \"1\"\n"), std::string::npos) << "the element's first row";
        }
    }
}

} // namespace
