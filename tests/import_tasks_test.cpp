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

enum class Scan { Before, Beside, SlowBeside, SlowHost };

Loaded LoadWith(const std::string &path, Scan how)
{
    host::Interfaces ifs = host::DefaultInterfaces();
    ExecIFace exec = *ifs.exec;
    DOSIFace dos = *ifs.dos;
    if (how == Scan::Before)
        exec.StartTask = NoTask;
    if (how == Scan::SlowBeside) {
        dos.Open = SlowOpen;
        dos.Close = SlowClose;
        dos.FRead = SlowFRead;
    }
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
    slowHost = how == Scan::SlowHost;
    host::Document doc;
    Loaded out;
    out.rc = host::LoadFile(io, path, doc);
    out.dump = imp::Dump(doc);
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeOds(std::string(c.name) + ".ods", c.tables, c.cut);
        const Loaded alone = LoadWith(path, Scan::Before);
        for (Scan how : {Scan::Beside, Scan::SlowBeside, Scan::SlowHost}) {
            const Loaded beside = LoadWith(path, how);
            EXPECT_EQ(beside.rc, alone.rc);
            EXPECT_EQ(FirstDifference(beside.dump, alone.dump), "")
                << (how == Scan::Beside ? "beside" : how == Scan::SlowBeside ? "overtaken" : "slow host");
        }
    }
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
