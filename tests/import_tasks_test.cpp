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

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace {

APTR NoTask(void (*)(APTR), APTR) { return nullptr; }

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

/* An archive holding content.xml with the given body (the tables). */
std::string MakeOds(const std::string &name, const std::string &tables, bool cut = false)
{
    std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content><office:automatic-styles>"
        "<style:style style:name=\"ro1\" style:family=\"table-row\">"
        "<style:table-row-properties style:row-height=\"0.5cm\"/></style:style>"
        "<style:style style:name=\"ce1\" style:family=\"table-cell\">"
        "<style:text-properties fo:font-weight=\"bold\"/></style:style>"
        "<style:style style:name=\"ce2\" style:family=\"table-cell\">"
        "<style:table-cell-properties fo:background-color=\"#ff0000\"/></style:style>"
        "</office:automatic-styles><office:body><office:spreadsheet>" + tables;
    if (cut)
        content.resize(content.size() - 40);   /* ends inside the last row */
    else
        content += "</office:spreadsheet></office:body></office:document-content>";
    const std::string path = ts::TempPath(name);
    int err = 0;
    zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(za, nullptr);
    if (za == nullptr)
        return path;
    static const char mimetype[] = "application/vnd.oasis.opendocument.spreadsheet";
    zip_source_t *m = zip_source_buffer(za, mimetype, sizeof mimetype - 1, 0);
    zip_source_t *c = zip_source_buffer(za, content.data(), content.size(), 0);
    EXPECT_GE(zip_file_add(za, "mimetype", m, 0), 0);
    EXPECT_GE(zip_file_add(za, "content.xml", c, 0), 0);
    EXPECT_EQ(zip_close(za), 0);   /* reads the buffers while content lives */
    return path;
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
};

/* The host's NewCell and UpdateCellText, noting whether a call came from
 * another thread than the loading one, and, for a slow host, sleeping now
 * and then so that the queue of cells between the two tasks fills up. */
std::thread::id loadingThread;
std::atomic<bool> calledBeside{false};
bool slowHost = false;
long hostCalls = 0;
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
    return host::NewCell(page, col, row);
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
enum class Scan { Before, Beside, SlowBeside, SlowHost, Pieces, PiecesOvertaking, PiecesSlowHost, PiecesFewPieces };

const char *Named(Scan how)
{
    static const char *const names[] = {"before", "beside", "overtaken", "slow host",
                                        "pieces", "pieces overtaken", "pieces slow host",
                                        "pieces without later queue pieces"};
    return names[static_cast<int>(how)];
}

bool InPieces(Scan how)
{
    return how == Scan::Pieces || how == Scan::PiecesOvertaking || how == Scan::PiecesSlowHost
           || how == Scan::PiecesFewPieces;
}

Loaded LoadWith(const std::string &path, Scan how)
{
    host::Interfaces ifs = host::DefaultInterfaces();
    ExecIFace exec = *ifs.exec;
    DOSIFace dos = *ifs.dos;
    if (how == Scan::Before)
        exec.StartTask = NoTask;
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
    out.splitsPassed = splitsPassed;
    out.readers = readingHandles.size();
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
                 + Text(("t" + std::to_string(r)).c_str()) + "</table:table-cell>";
        t += "</table:table-row>";
    }
    return t + "</table:table>";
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeOds(std::string(c.name) + ".ods", c.tables, c.cut);
        const Loaded alone = LoadWith(path, Scan::Before);
        for (Scan how : {Scan::Beside, Scan::SlowBeside, Scan::SlowHost, Scan::Pieces, Scan::PiecesOvertaking,
                         Scan::PiecesSlowHost, Scan::PiecesFewPieces}) {
            const Loaded beside = LoadWith(path, how);
            EXPECT_EQ(beside.rc, alone.rc) << Named(how);
            EXPECT_EQ(FirstDifference(beside.dump, alone.dump), "") << Named(how);
            const bool unclosed = std::string(c.name) == "unclosed-cell";
            if (how == Scan::Pieces && c.tables.size() > 100000 && !unclosed) {
                /* the reader on content.xml's own handle is not counted;
                 * where the first piece reads on alone the others may read
                 * nothing before they are dropped */
                EXPECT_GE(beside.readers, 2u) << "the pre-scan and another reader of pieces read";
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
    const std::string path = MakeOds("read-error.ods", WideningTable(12000, 11990, "A"));
    host::Interfaces ifs = host::DefaultInterfaces();
    DOSIFace dos = *ifs.dos;
    dos.Open = FailingOpen;
    dos.FRead = FailingFRead;
    dos.IoErr = FailingIoErr;
    ifs.dos = &dos;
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
    const std::string path = MakeOds("late.ods", WideningTable(12000, 11990, "A"));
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

} // namespace
