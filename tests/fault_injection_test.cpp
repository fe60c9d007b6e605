/* fault_injection_test.cpp -- the load and save hooks when the system fails
 * them: every call of a failable interface entry (allocations of the system
 * and of the host, opens, directories, locks, the archive commands, reads)
 * made to fail in turn, a disk that fills up at every point of a save or of
 * an unpack, and two odshost processes at work at the same time.
 *
 * After every failure: the hook's result; no handle, lock, host string or
 * style record left over; nothing left in T:; a document the host can free
 * (and a failed save leaves it as it was); and the next load or save gives
 * what a clean one gives.  The sanitizer build runs the same tables, so a
 * leak or a bad access on any failure path shows there. */
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string_view>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "convert/ods_tools.h"
#include "drivers/ods.h"
#include "host/host.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

/* A small document that reaches every reader: column and row styles, cell
 * styles with fonts, colours, alignment and borders, three tables (one
 * empty), formulas with a reference to another table, repeated columns
 * and rows, counted spaces. */
const std::string MIXED = "tests/fixtures/mixed.ods";

/* ---- the failable entries ------------------------------------------------ */

enum Entry : int {
    E_AllocVecTags, E_ASPrintf, E_VASPrintf,   /* memory of the system */
    E_AllocString, E_NewCell, E_NewPage,        /* records of the host */
    E_FOpen, E_Open, E_CreateDir, E_Lock, E_DevNameFromFH,
    E_Unpack, E_Pack,                           /* SystemTags: c:unzip, c:zip */
    E_Read, E_FRead,
    E_ChangeFontInfoA,                          /* the host's font records */
    ENTRY_COUNT
};

constexpr const char *ENTRY_NAMES[ENTRY_COUNT] = {
    "AllocVecTags", "ASPrintf", "VASPrintf", "AllocString", "NewCell", "NewPage",
    "FOpen", "Open", "CreateDir", "Lock", "DevNameFromFH", "c:unzip", "c:zip",
    "Read", "FRead", "ChangeFontInfoA",
};
static_assert(ENTRY_NAMES[ENTRY_COUNT - 1] != nullptr, "a name for every entry");

/* Any error code but 0: what IoErr reports after an injected failure. */
constexpr LONG INJECTED_ERROR = 223;

/* Which call fails, and what every call was for. */
struct Faults {
    Entry entry = ENTRY_COUNT;   /* the entry that fails; ENTRY_COUNT: none */
    long failAt = 0;             /* its call (from 1) that fails; for FRead
                                    counted by the byte: the read of that
                                    byte and every read after it fail, as a
                                    read error of the device persists */
    long calls[ENTRY_COUNT] = {};            /* calls so far, per entry */
    bool record = false;                     /* keep the site of each call */
    std::vector<std::string> sites[ENTRY_COUNT]; /* per call: what it was for */
};
Faults faults;
/* The load reads content.xml from two tasks (the rows' pre-scan beside
 * the cells): the counts are taken under a lock, and IoErr is per task as
 * the system's is. */
std::mutex faultsLock;
thread_local LONG ioErr = 0;     /* IoErr after the task's last wrapped dos
                                    call, 0: the platform's own */

/* Counts a call of entry e made for site; TRUE when it is to fail. */
bool Fails(Entry e, const char *site)
{
    std::lock_guard<std::mutex> hold(faultsLock);
    long n = ++faults.calls[e];
    if (faults.record)
        faults.sites[e].push_back(site != nullptr ? site : "");
    bool fail = e == faults.entry && n == faults.failAt;
    if (e >= E_FOpen)   /* a dos call sets IoErr */
        ioErr = fail ? INJECTED_ERROR : 0;
    return fail;
}

/* What an allocation of the given size is for: the records of the module
 * have sizes of their own, the rest are index tables.  The sizes are those
 * of the processor the tests run on (a record of longs and pointers is
 * smaller on a 32-bit one); records of different sites must not share one. */
struct RecordSite {
    size_t size;
    std::string_view site;
};
constexpr RecordSite RECORD_SITES[] = {
    {sizeof(CFNode), "style record"},   {sizeof(COLFNode), "style record"},
    {sizeof(ROWFNode), "style record"}, {sizeof(BNode), "border or column record"},
    {sizeof(CSNode), "border or column record"}, {sizeof(CNode), "colour record"},
    {META_READ_BYTES, "document properties"},
};
constexpr bool SitesApart()
{
    for (const RecordSite &a : RECORD_SITES)
        for (const RecordSite &b : RECORD_SITES)
            if (a.size == b.size && a.site != b.site)
                return false;
    return true;
}
static_assert(SitesApart(), "the record kinds of the rules below are told apart by their sizes");

const char *AllocSite(ULONG size)
{
    for (const RecordSite &r : RECORD_SITES)
        if (r.size == size)
            return r.site.data();
    return "index";
}

DOSIFace *Dos() { return platform::DOS(); }

APTR F_AllocVecTags(ULONG size, ...)
{
    /* cleared whatever the tags say: the module asks for cleared records */
    return Fails(E_AllocVecTags, AllocSite(size)) ? nullptr
                                                  : platform::Exec()->AllocVecTags(size, AVT_ClearWithValue, 0, TAG_DONE);
}
STRPTR F_VASPrintf(CONST_STRPTR fmt, va_list args)
{
    return Fails(E_VASPrintf, fmt) ? nullptr : platform::Utility()->VASPrintf(fmt, args);
}
STRPTR F_ASPrintf(CONST_STRPTR fmt, ...)
{
    if (Fails(E_ASPrintf, fmt))
        return nullptr;
    va_list args;
    va_start(args, fmt);
    STRPTR text = platform::Utility()->VASPrintf(fmt, args);
    va_end(args);
    return text;
}
STRPTR F_AllocString(CONST_STRPTR text)
{
    return Fails(E_AllocString, nullptr) ? nullptr : host::AllocString(text);
}
Cell *F_NewCell(Page *page, long col, long row)
{
    return Fails(E_NewCell, nullptr) ? nullptr : host::NewCell(page, col, row);
}
FontInfo *F_ChangeFontInfoA(FontInfo *fi, ULONG dpi, const TagItem *tags, UBYTE flags)
{
    return Fails(E_ChangeFontInfoA, nullptr) ? nullptr : host::ChangeFontInfoA(fi, dpi, tags, flags);
}
Page *F_NewPage(Mappe *mp)
{
    return Fails(E_NewPage, nullptr) ? nullptr : host::NewPage(mp);
}
BPTR F_FOpen(CONST_STRPTR name, LONG mode, LONG size)
{
    return Fails(E_FOpen, name) ? 0 : Dos()->FOpen(name, mode, size);
}
BPTR F_Open(CONST_STRPTR name, LONG mode)
{
    return Fails(E_Open, name) ? 0 : Dos()->Open(name, mode);
}
BPTR F_CreateDir(CONST_STRPTR name)
{
    return Fails(E_CreateDir, name) ? 0 : Dos()->CreateDir(name);
}
BPTR F_Lock(CONST_STRPTR name, LONG mode)
{
    return Fails(E_Lock, name) ? 0 : Dos()->Lock(name, mode);
}
LONG F_DevNameFromFH(BPTR fh, STRPTR buf, LONG len, LONG mode)
{
    return Fails(E_DevNameFromFH, nullptr) ? DOSFALSE : Dos()->DevNameFromFH(fh, buf, len, mode);
}
/* The archive commands fail as a command does, with a return code; the
 * removal of the tree is the clean-up itself and is never failed. */
LONG F_SystemTags(CONST_STRPTR command, const TagItem *tags)
{
    std::string c = command;
    bool unpack = c.rfind("c:unzip ", 0) == 0, pack = c.rfind("c:zip ", 0) == 0;
    if ((unpack && Fails(E_Unpack, command)) || (pack && Fails(E_Pack, command)))
        return RETURN_ERROR;
    ioErr = 0;
    return Dos()->SystemTags(command, tags);
}
LONG F_Read(BPTR fh, APTR buf, LONG len)
{
    return Fails(E_Read, nullptr) ? -1 : Dos()->Read(fh, buf, len);
}
/* The module reads content.xml in blocks; a failing device delivers the
 * bytes before the failing one and then an error, and every later read
 * fails too.  Each byte delivered counts as one call. */
ULONG F_FRead(BPTR fh, APTR block, ULONG blocklen, ULONG number)
{
    std::lock_guard<std::mutex> hold(faultsLock);
    const long want = static_cast<long>(blocklen) * static_cast<long>(number);
    const long done = faults.calls[E_FRead];
    const bool failing = faults.entry == E_FRead && done + want >= faults.failAt;
    long allowed = failing ? std::max(0L, faults.failAt - 1 - done) : want;
    ULONG got = 0;
    if (allowed > 0 && blocklen > 0)
        got = Dos()->FRead(fh, block, 1, static_cast<ULONG>(allowed));
    faults.calls[E_FRead] += static_cast<long>(got);
    if (faults.record)
        faults.sites[E_FRead].resize(static_cast<size_t>(faults.calls[E_FRead]));
    ioErr = failing ? INJECTED_ERROR : 0;
    if (failing)
        faults.calls[E_FRead] = std::max(faults.calls[E_FRead], faults.failAt);   /* stays failed */
    return blocklen > 0 ? got / blocklen : 0;
}
LONG F_IoErr()
{
    return ioErr != 0 ? ioErr : Dos()->IoErr();
}

struct FaultyInterfaces {
    ExecIFace exec;
    DOSIFace dos;
    UtilityIFace utility;
    HostFunc table[HOST_FUNCTIONS];
} faulty;

/* Binds the module to interfaces whose failable entries go through Fails. */
void BindFaulty(IOType &io)
{
    faulty.exec = *platform::Exec();
    faulty.exec.AllocVecTags = F_AllocVecTags;
    /* the calls are counted and failed by their place in the order of a
     * load: on one processor a load starts no task (the count of what the
     * document cannot keep would otherwise allocate beside it, in an order
     * that differs from run to run); the tasks' own failures are driven by
     * the task tests */
    faulty.exec.Processors = [] { return static_cast<ULONG>(1); };
    faulty.utility = *platform::Utility();
    faulty.utility.ASPrintf = F_ASPrintf;
    faulty.utility.VASPrintf = F_VASPrintf;
    DOSIFace &d = faulty.dos;
    d = *platform::DOS();
    d.FOpen = F_FOpen;
    d.Open = F_Open;
    d.CreateDir = F_CreateDir;
    d.Lock = F_Lock;
    d.DevNameFromFH = F_DevNameFromFH;
    d.SystemTags = F_SystemTags;
    d.Read = F_Read;
    d.FRead = F_FRead;
    d.IoErr = F_IoErr;
    HostFunc *base = host::FunctionTable();
    for (int i = 0; i < HOST_FUNCTIONS; i++)
        faulty.table[i] = base[i];
    faulty.table[1] = reinterpret_cast<HostFunc>(&F_NewPage);
    faulty.table[3] = reinterpret_cast<HostFunc>(&F_NewCell);
    faulty.table[12] = reinterpret_cast<HostFunc>(&F_AllocString);
    faulty.table[15] = reinterpret_cast<HostFunc>(&F_ChangeFontInfoA);
    ::InitModule(&io, faulty.table, nullptr, &faulty.exec, &faulty.dos, &faulty.utility,
                 platform::LocaleIF(), nullptr, nullptr, nullptr, nullptr, 0);
}

/* ---- what a failure may lead to ------------------------------------------ */

enum class Outcome {
    Fails,   /* the hook gives 20 */
    Same,    /* the call is not needed: 0 and the same result as a clean run */
    Sound,   /* the call is one the load goes on without: 0 and a sound part
                of the clean document (only missing, never wrong) */
    /* the hook gives 20, or 0 and the same result as a clean run: a record
     * whose size an index table of the same call can have (on a 32-bit
     * processor a table of 16 pointers is as long as a style record), which
     * the size alone cannot tell apart */
    FailsOrSame,
};

struct Rule {
    Entry entry;
    const char *site;   /* the beginning of the call's site; "" any */
    Outcome outcome;
};

/* A load: first matching rule wins; an entry without a rule must fail. */
const Rule LOAD_RULES[] = {
    /* the automatic styles are read whole or the load fails */
    {E_AllocVecTags, "style record", Outcome::FailsOrSame},
    /* so are the document's properties */
    {E_AllocVecTags, "document properties", Outcome::Fails},
    /* a style without its border record has no borders, a column without
     * its record keeps the host's width and default format */
    {E_AllocVecTags, "border or column record", Outcome::Sound},
    /* a colour is still found without its record (no pen is added), and an
     * index is a short cut past walking the list */
    {E_AllocVecTags, "", Outcome::Same},
    /* the name of an added pen: the pen gets an empty name */
    {E_ASPrintf, "", Outcome::Same},
    /* the host's strings are stored as they come: a style name, page name
     * or cell text the host refused is left empty */
    {E_AllocString, "", Outcome::Sound},
    /* a cell the host refused is skipped */
    {E_NewCell, "", Outcome::Sound},
    /* a font the host has no record for: the cell or page goes without it
     * (reported, see FontsTheHostCannotHoldAreReported) */
    {E_ChangeFontInfoA, "", Outcome::Sound},
    /* without a function-name file the names stay the codes (the test
     * language has no such file at all) */
    {E_FOpen, "config/", Outcome::Same},
    /* without a second handle on content.xml the rows are pre-scanned
     * before their cells are read, not beside, and the count of what the
     * document cannot keep is made again at the end of the load */
    {E_Open, "T:ODS/content.xml", Outcome::Same},
    /* the same when a read of that count fails (the file has no meta.xml,
     * whose reads are the only others of a load) */
    {E_Read, "", Outcome::Same},
};

/* A save: the same way. */
const Rule SAVE_RULES[] = {
    /* the text of a border element made only for the trace line */
    {E_ASPrintf, "fo:border-bottom=", Outcome::Same},
    {E_FOpen, "config/", Outcome::Same},
};
/* A save that writes its pages in pieces: a piece without a file of its
 * own is written by the one before it. */
const Rule PIECES_SAVE_RULES[] = {
    {E_ASPrintf, "fo:border-bottom=", Outcome::Same},
    {E_FOpen, "config/", Outcome::Same},
    {E_FOpen, "T:cells.tmp", Outcome::Fails},
    {E_FOpen, "T:cells.", Outcome::Same},
};

/* The saves of the tests below: each page written whole, and each page of
 * four cells or more in pieces of two cells or more. */
constexpr uint32 WHOLE = 0, SMALL_PIECES = 2;


template <size_t N>
Outcome Expected(const Rule (&rules)[N], Entry e, const std::string &site)
{
    for (const Rule &r : rules)
        if (r.entry == e && site.rfind(r.site, 0) == 0)
            return r.outcome;
    return Outcome::Fails;
}

Outcome ExpectedOfSave(uint32 pieces, Entry e, const std::string &site)
{
    return pieces == WHOLE ? Expected(SAVE_RULES, e, site) : Expected(PIECES_SAVE_RULES, e, site);
}

/* The calls of an entry to fail in turn: every one; of the many bytes FRead
 * delivers the first, the last and one every fiftieth of the way, which
 * reaches every stage of the scan. */
std::vector<long> CallsToFail(Entry e, long total)
{
    std::vector<long> out;
    long step = e == E_FRead ? std::max(1L, total / 50) : 1;
    for (long n = 1; n <= total; n += step)
        out.push_back(n);
    if (!out.empty() && out.back() != total)
        out.push_back(total);
    return out;
}

/* ---- what is left behind --------------------------------------------------- */

void ListTree(const fs::path &dir, std::set<std::string> &out)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec))
        out.insert(fs::relative(it->path(), dir).string());
}

/* Everything in T:, by its path relative to T:. */
std::set<std::string> TempListing()
{
    std::set<std::string> out;
    ListTree(platform::TempDir(), out);
    return out;
}

bool ListEmpty(const List &l) { return l.lh_Head == nullptr || l.lh_Head->ln_Succ == nullptr; }

bool StyleListsEmpty()
{
    for (const List *l : {&flist, &bflist, &clist, &cslist, &collist, &rowlist, &borderlist})
        if (!ListEmpty(*l))
            return false;
    return true;
}

/* What must hold after every run of a hook: the counts taken before it. */
struct Leftovers {
    std::set<std::string> temp = TempListing();
    long strings = host::LiveStrings();
    int handles = platform::OpenHandles();
    int locks = platform::OpenLocks();

    void ExpectNone() const
    {
        EXPECT_EQ(TempListing(), temp) << "files left in T:";
        EXPECT_EQ(host::LiveStrings(), strings) << "host strings";
        EXPECT_EQ(platform::OpenHandles(), handles) << "file handles";
        EXPECT_EQ(platform::OpenLocks(), locks) << "locks";
        EXPECT_TRUE(StyleListsEmpty()) << "style records";
    }
};

std::string Json(const host::Document &doc)
{
    std::ostringstream s;
    host::PrintDocument(doc, "json", 1, s);
    return s.str();
}

/* TRUE when got (a document in JSON form) is a sound part of clean: the
 * same pages, each cell of got where clean has it, each value of a page or
 * a cell either the one clean has or the host's default (an empty name or
 * text, an absent format, the default size), and at most one cell of clean
 * missing.  Else why says what is wrong. */
bool SoundPart(const std::string &gotText, const std::string &cleanText, std::string &why)
{
    json got = json::parse(gotText), clean = json::parse(cleanText);
    if (got["pages"].size() != clean["pages"].size()) {
        why = "another number of pages";
        return false;
    }
    size_t gotCells = 0, cleanCells = 0;
    for (size_t p = 0; p < got["pages"].size(); p++) {
        const json &gp = got["pages"][p], &cp = clean["pages"][p];
        std::string where = "page " + std::to_string(p + 1);
        if (gp["name"] != cp["name"] && gp["name"] != "") {
            why = where + ": name " + gp["name"].dump();
            return false;
        }
        if (gp["cols"] > cp["cols"] || gp["rows"] > cp["rows"]) {
            why = where + ": larger than the clean page";
            return false;
        }
        for (const char *key : {"widths", "heights"}) {
            json defaultSize = std::string(key) == "widths" ? host::DEFAULT_WIDTH_MM
                                                            : host::DEFAULT_HEIGHT_MM;
            for (size_t i = 0; i < gp[key].size(); i++)
                if (gp[key][i] != cp[key][i] && gp[key][i] != defaultSize) {
                    why = where + ": " + key + "[" + std::to_string(i) + "] " + gp[key][i].dump();
                    return false;
                }
        }
        std::map<std::pair<long, long>, json> cleanAt;
        for (const json &c : cp["cells"])
            cleanAt[{c["col"].get<long>(), c["row"].get<long>()}] = c;
        cleanCells += cp["cells"].size();
        gotCells += gp["cells"].size();
        for (const json &c : gp["cells"]) {
            std::string cell = where + " cell " + c["col"].dump() + "/" + c["row"].dump();
            auto it = cleanAt.find({c["col"].get<long>(), c["row"].get<long>()});
            if (it == cleanAt.end()) {
                why = cell + ": not in the clean document";
                return false;
            }
            const json &cc = it->second;
            bool lostText = c["input"] == "" && cc["input"] != "";
            for (auto field = c.begin(); field != c.end(); ++field) {
                const std::string &key = field.key();
                const json &value = field.value();
                if (cc.contains(key) && cc[key] == value)
                    continue;
                if (lostText && (key == "text" || key == "input" || (key == "type" && value == 0)))
                    continue;
                why = cell + ": " + key + " " + value.dump();
                return false;
            }
        }
    }
    if (gotCells + 1 < cleanCells) {
        why = std::to_string(cleanCells - gotCells) + " cells missing";
        return false;
    }
    return true;
}

/* What a saved archive holds, as a next save must repeat it. */
std::string Saved(const std::string &archive)
{
    return ts::ZipMember(archive, "content.xml") + "\n--\n" + ts::ZipMember(archive, "META-INF/manifest.xml");
}

class FaultInjection : public ::testing::Test {
protected:
    void TearDown() override
    {
        faults = Faults{};
        platform::SetDiskSpace(-1);
        SetTableWriterPieces(0);
        ts::BindModule(io_);
    }

    /* The bodies of the two save tests, run with pages written whole and
     * in pieces. */
    void EveryFailingCallOfASave(host::Document &doc, const std::string &document, const std::string &out,
                                 uint32 pieces);
    void SaveOnADiskThatFillsUp(host::Document &doc, const std::string &document, const std::string &out);

    /* Loads file with the platform's own interfaces; the document as JSON. */
    std::string CleanLoad(const std::string &file)
    {
        ts::BindModule(io_);
        host::Document doc;
        EXPECT_EQ(host::LoadFile(io_, file, doc), 0);
        return Json(doc);
    }

    /* Saves doc with the platform's own interfaces; what the archive holds. */
    std::string CleanSave(host::Document &doc, const std::string &out)
    {
        ts::BindModule(io_);
        EXPECT_EQ(host::SaveFile(io_, out, doc), 0);
        return Saved(out);
    }

    /* A counting run of fn with every entry wrapped and nothing failing. */
    template <typename F>
    Faults Count(F fn)
    {
        BindFaulty(io_);
        faults = Faults{};
        faults.record = true;
        fn();
        Faults counted = faults;
        faults = Faults{};
        return counted;
    }

    void FailOnly(Entry e, long n)
    {
        BindFaulty(io_);
        faults = Faults{};
        faults.entry = e;
        faults.failAt = n;
    }

    IOType io_{};
};

/* ---- loads ------------------------------------------------------------------ */

/* Each call of each entry a load makes fails in turn (of the bytes FRead delivers a sample):
 * the load gives 20, or for a call the load goes on without, what the
 * rules above allow; the host frees the document; nothing is left; and
 * the next load gives the clean document. */
TEST_F(FaultInjection, EveryFailingCallOfALoadFailsItCleanlyOrLoadsASoundPart)
{
    const std::string file = ts::SourcePath(MIXED);
    const std::string clean = CleanLoad(file);
    ASSERT_EQ(json::parse(clean)["pages"].size(), 3u);

    Faults counted = Count([&] {
        host::Document doc;
        ASSERT_EQ(host::LoadFile(io_, file, doc), 0);
        EXPECT_EQ(Json(doc), clean);
    });
    for (Entry e : {E_AllocVecTags, E_ASPrintf, E_AllocString, E_NewCell, E_NewPage, E_FOpen,
                    E_Open, E_CreateDir, E_DevNameFromFH, E_Unpack, E_FRead})
        EXPECT_GT(counted.calls[e], 0) << ENTRY_NAMES[e] << " is not reached by the load";

    for (int k = 0; k < ENTRY_COUNT; k++) {
        Entry e = static_cast<Entry>(k);
        for (long n : CallsToFail(e, counted.calls[e])) {
            const std::string &site = counted.sites[e][static_cast<size_t>(n - 1)];
            SCOPED_TRACE(std::string(ENTRY_NAMES[e]) + " call " + std::to_string(n) + " (" + site + ")");
            Outcome want = Expected(LOAD_RULES, e, site);
            Leftovers before;
            LONG rc;
            std::string got;
            {
                host::Document doc;
                FailOnly(e, n);
                rc = host::LoadFile(io_, file, doc);
                faults.entry = ENTRY_COUNT;
                got = Json(doc);
            }   /* the host frees what the load made, also after a failure */
            if (want == Outcome::Fails || (want == Outcome::FailsOrSame && rc != 0)) {
                EXPECT_EQ(rc, 20);
            } else if (want == Outcome::FailsOrSame) {
                EXPECT_EQ(got, clean);
            } else {
                EXPECT_EQ(rc, 0);
                if (want == Outcome::Same) {
                    EXPECT_EQ(got, clean);
                } else {
                    std::string why;
                    EXPECT_TRUE(SoundPart(got, clean, why)) << why;
                }
            }
            before.ExpectNone();
            EXPECT_EQ(CleanLoad(file), clean) << "the next load";
            if (HasFailure())
                return;
        }
    }
}

/* ---- fonts the host cannot hold ----------------------------------------------- */

constexpr const char *FONT_NS =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"";

/* An archive of two tables whose cells name font faces in every way a
 * style can: a face of content.xml's declarations, a face inherited from
 * a common style of styles.xml, a size alone, bold alone; the default
 * style names a face of styles.xml.  The faces' names differ from their
 * families, so that a face read without its declaration shows as a
 * wrong family, not as the right one by chance. */
std::string FontFacesArchive()
{
    const std::string styles =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles") + FONT_NS +
        "><office:font-face-decls>"
        "<style:font-face style:name=\"Grund\" svg:font-family=\"&apos;DejaVu Sans&apos;\"/>"
        "<style:font-face style:name=\"Titel\" svg:font-family=\"&apos;DejaVu Serif&apos;\"/>"
        "</office:font-face-decls><office:styles>"
        "<style:default-style style:family=\"table-cell\"><style:text-properties style:font-name=\"Grund\" "
        "fo:font-size=\"10pt\"/></style:default-style>"
        "<style:style style:name=\"Default\" style:family=\"table-cell\"/>"
        "<style:style style:name=\"Heading\" style:family=\"table-cell\" style:parent-style-name=\"Default\">"
        "<style:text-properties style:font-name=\"Titel\" fo:font-size=\"16pt\"/></style:style>"
        "</office:styles></office:document-styles>";
    auto cell = [](const char *style, const char *text, const char *repeat = nullptr) {
        return std::string("<table:table-cell") + (style != nullptr ? std::string(" table:style-name=\"") + style + "\"" : "") +
               (repeat != nullptr ? std::string(" table:number-columns-repeated=\"") + repeat + "\"" : "") +
               " office:value-type=\"string\"><text:p>" + text + "</text:p></table:table-cell>";
    };
    const std::string content =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content") + FONT_NS +
        "><office:font-face-decls>"
        "<style:font-face style:name=\"Grund\" svg:font-family=\"&apos;DejaVu Sans&apos;\"/>"
        "<style:font-face style:name=\"Titel\" svg:font-family=\"&apos;DejaVu Serif&apos;\"/>"
        "<style:font-face style:name=\"Fest\" svg:font-family=\"&apos;DejaVu Sans Mono&apos;\"/>"
        "</office:font-face-decls><office:automatic-styles>"
        "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:parent-style-name=\"Default\">"
        "<style:text-properties style:font-name=\"Fest\"/></style:style>"
        "<style:style style:name=\"ce2\" style:family=\"table-cell\" style:parent-style-name=\"Heading\">"
        "<style:text-properties fo:font-weight=\"bold\"/></style:style>"
        "<style:style style:name=\"ce3\" style:family=\"table-cell\" style:parent-style-name=\"Default\">"
        "<style:text-properties fo:font-size=\"12pt\"/></style:style>"
        "<style:style style:name=\"ce4\" style:family=\"table-cell\" style:parent-style-name=\"Default\">"
        "<style:text-properties fo:font-weight=\"bold\"/></style:style>"
        "</office:automatic-styles><office:body><office:spreadsheet>"
        "<table:table table:name=\"Eins\"><table:table-row>" + cell("ce1", "fest") + cell("ce2", "Titel") +
        cell("ce3", "zwoelf") + "</table:table-row><table:table-row>" + cell("ce1", "f", "3") +
        "</table:table-row></table:table>"
        "<table:table table:name=\"Zwei\"><table:table-row>" + cell("ce2", "T") + cell("ce4", "fett") +
        cell(nullptr, "schlicht") + "</table:table-row></table:table>"
        "</office:spreadsheet></office:body></office:document-content>";
    const std::string path = ts::TempPath("font_faces.ods");
    int err = 0;
    zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(za, nullptr);
    if (za == nullptr)
        return path;
    static const char mimetype[] = "application/vnd.oasis.opendocument.spreadsheet";
    const std::pair<const char *, const std::string *> members[] = {{"content.xml", &content}, {"styles.xml", &styles}};
    EXPECT_GE(zip_file_add(za, "mimetype", zip_source_buffer(za, mimetype, sizeof mimetype - 1, 0), 0), 0);
    for (const auto &m : members)
        EXPECT_GE(zip_file_add(za, m.first, zip_source_buffer(za, m.second->data(), m.second->size(), 0), 0), 0);
    EXPECT_EQ(zip_close(za), 0);
    return path;
}

/* What a load lost of the fonts of clean (both documents as JSON): the
 * cells whose font (style bits, family or size) is not clean's and the
 * pages without clean's default family.  A font that is another one than
 * clean's, not merely missing, is a wrong result: why says where. */
struct FontLosses {
    long cells = 0, pages = 0;
};
bool LostFonts(const std::string &gotText, const std::string &cleanText, FontLosses &lost, std::string &why)
{
    json got = json::parse(gotText), clean = json::parse(cleanText);
    for (size_t p = 0; p < clean["pages"].size() && p < got["pages"].size(); p++) {
        const json &gp = got["pages"][p], &cp = clean["pages"][p];
        const std::string where = "page " + std::to_string(p + 1);
        const json cleanFamily = cp.value("font", json::object()).value("family", json());
        const json gotFamily = gp.value("font", json::object()).value("family", json());
        if (gotFamily != cleanFamily) {
            if (!gotFamily.is_null()) {
                why = where + ": default family " + gotFamily.dump();
                return false;
            }
            lost.pages++;
        }
        for (size_t c = 0; c < cp["cells"].size() && c < gp["cells"].size(); c++) {
            const json &gc = gp["cells"][c], &cc = cp["cells"][c];
            bool differs = false;
            for (const char *key : {"font", "font_family", "font_size"}) {
                if (gc.value(key, json()) == cc.value(key, json()))
                    continue;
                if (gc.contains(key)) {
                    why = where + " cell " + gc["col"].dump() + "/" + gc["row"].dump() + ": " + key + " " +
                          gc[key].dump();
                    return false;
                }
                differs = true;
            }
            if (differs)
                lost.cells++;
        }
    }
    return true;
}

/* Every allocation of a load of the font faces archive, and every font
 * record it asks the host for, fails in turn: the load fails (only an
 * allocation may make it), or it loads every font it could hold and
 * reports the rest, one line for the cells and one for the sheets, each
 * with its count; a font the load could not keep is never replaced by
 * another one.  A face whose declaration was not kept is one of them. */
TEST_F(FaultInjection, FontsTheHostCannotHoldAreReported)
{
    const std::string file = FontFacesArchive();
    ts::BindModule(io_);
    (void)host::TakeReports();
    const std::string clean = CleanLoad(file);
    ASSERT_EQ(host::TakeReports(), std::vector<std::string>{});
    {
        /* the archive reaches what the test is about */
        json doc = json::parse(clean);
        ASSERT_EQ(doc["pages"].size(), 2u);
        EXPECT_EQ(doc["pages"][0]["font"]["family"], "DejaVu Sans");
        EXPECT_EQ(doc["pages"][0]["cells"][0]["font_family"], "DejaVu Sans Mono");
        EXPECT_EQ(doc["pages"][1]["cells"][0]["font_family"], "DejaVu Serif");
    }

    Faults counted = Count([&] {
        host::Document doc;
        ASSERT_EQ(host::LoadFile(io_, file, doc), 0);
        EXPECT_EQ(Json(doc), clean);
    });
    (void)host::TakeReports();
    long lossyAllocations = 0, lossyFonts = 0;
    FontLosses seen;
    for (Entry e : {E_AllocVecTags, E_ChangeFontInfoA}) {
        ASSERT_GT(counted.calls[e], 0) << ENTRY_NAMES[e];
        for (long n = 1; n <= counted.calls[e]; n++) {
            SCOPED_TRACE(std::string(ENTRY_NAMES[e]) + " call " + std::to_string(n) + " (" +
                         counted.sites[e][static_cast<size_t>(n - 1)] + ")");
            Leftovers before;
            LONG rc;
            std::string got;
            {
                host::Document doc;
                FailOnly(e, n);
                rc = host::LoadFile(io_, file, doc);
                faults.entry = ENTRY_COUNT;
                got = Json(doc);
            }
            const std::vector<std::string> reports = host::TakeReports();
            before.ExpectNone();
            if (e == E_AllocVecTags && rc == 20)
                continue;
            ASSERT_EQ(rc, 0);
            FontLosses lost;
            std::string why;
            ASSERT_TRUE(LostFonts(got, clean, lost, why)) << why;
            ASSERT_TRUE(SoundPart(got, clean, why)) << why;
            std::vector<std::string> want;
            if (lost.cells > 0)
                want.push_back(std::to_string(lost.cells) +
                               " cells lost their font: the host had no room for it, they show the default font");
            if (lost.pages > 0)
                want.push_back(std::to_string(lost.pages) +
                               " sheets lost the document's default font: the host had no room for it");
            EXPECT_EQ(reports, want);
            if (lost.cells > 0 || lost.pages > 0)
                (e == E_AllocVecTags ? lossyAllocations : lossyFonts)++;
            seen.cells += lost.cells;
            seen.pages += lost.pages;
            if (HasFailure())
                return;
        }
    }
    /* the faces' declarations are allocations whose failure loses a font:
     * one of content.xml (Fest), and of styles.xml one for the styles
     * (Titel) and one for the default font (Grund) read before them */
    EXPECT_GE(lossyAllocations, 3);
    EXPECT_GT(lossyFonts, 0);
    EXPECT_GT(seen.cells, 0);
    EXPECT_GT(seen.pages, 0);
    EXPECT_EQ(CleanLoad(file), clean) << "the next load";
}

/* ---- saves -------------------------------------------------------------------- */

/* The calls that ExportSave's matrix does not fail (it fails every write
 * and every AllocVecTags), with the same checks and two more: the host's
 * document is as it was, and the next save writes what a clean one does. */
TEST_F(FaultInjection, EveryFailingCallOfASaveFailsItCleanlyAndLeavesTheDocument)
{
    host::Document doc;
    ts::BindModule(io_);
    ASSERT_EQ(host::LoadFile(io_, ts::SourcePath(MIXED), doc), 0);
    const std::string document = Json(doc);
    const std::string out = ts::TempPath("fault_save.ods");
    SetTableWriterPieces(WHOLE);
    const std::string whole = CleanSave(doc, out);
    for (uint32 pieces : {WHOLE, SMALL_PIECES}) {
        SCOPED_TRACE(pieces == WHOLE ? "pages written whole" : "pages written in pieces");
        SetTableWriterPieces(pieces);
        EveryFailingCallOfASave(doc, document, out, pieces);
        EXPECT_EQ(CleanSave(doc, out), whole) << "the same bytes whole and in pieces";
        SetTableWriterPieces(WHOLE);
        if (HasFailure())
            return;
    }
}

void FaultInjection::EveryFailingCallOfASave(host::Document &doc, const std::string &document,
                                             const std::string &out, uint32 pieces)
{
    const std::string clean = CleanSave(doc, out);
    ASSERT_NE(ts::ZipMember(out, "content.xml"), "");

    Faults counted = Count([&] { ASSERT_EQ(host::SaveFile(io_, out, doc), 0); });
    EXPECT_EQ(Saved(out), clean);
    for (Entry e : {E_ASPrintf, E_VASPrintf, E_AllocString, E_FOpen, E_Open, E_CreateDir, E_Lock,
                    E_DevNameFromFH, E_Pack, E_Read})
        EXPECT_GT(counted.calls[e], 0) << ENTRY_NAMES[e] << " is not reached by the save";
    if (pieces != WHOLE) {
        const std::vector<std::string> &opened = counted.sites[E_FOpen];
        EXPECT_NE(std::find(opened.begin(), opened.end(), "T:cells.0.tmp"), opened.end())
            << "a page is written in pieces";
    }

    for (int k = 0; k < ENTRY_COUNT; k++) {
        Entry e = static_cast<Entry>(k);
        if (e == E_AllocVecTags)
            continue;   /* ExportSave's matrix */
        for (long n : CallsToFail(e, counted.calls[e])) {
            const std::string &site = counted.sites[e][static_cast<size_t>(n - 1)];
            SCOPED_TRACE(std::string(ENTRY_NAMES[e]) + " call " + std::to_string(n) + " (" + site + ")");
            Leftovers before;
            FailOnly(e, n);
            LONG rc = host::SaveFile(io_, out, doc);
            faults.entry = ENTRY_COUNT;
            if (ExpectedOfSave(pieces, e, site) == Outcome::Fails) {
                EXPECT_EQ(rc, 20);
            } else {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(Saved(out), clean);
            }
            before.ExpectNone();
            EXPECT_EQ(Json(doc), document) << "the document changed";
            EXPECT_EQ(CleanSave(doc, out), clean) << "the next save";
            if (HasFailure())
                return;
        }
    }
}

/* ---- a full disk ---------------------------------------------------------------- */

/* The points of a disk that fills up: from nothing to one byte short of
 * what the run needs, fifty of them and the last. */
std::vector<int64_t> SpacesShortOf(int64_t needed)
{
    std::vector<int64_t> out;
    int64_t step = std::max<int64_t>(1, needed / 50);
    for (int64_t b = 0; b < needed; b += step)
        out.push_back(b);
    if (out.back() != needed - 1)
        out.push_back(needed - 1);
    return out;
}

constexpr int64_t PLENTY = int64_t(1) << 40;

/* Wherever the disk runs full during a save (the manifest, the two
 * streams, content.xml, the archive c:zip makes, or the copy into the
 * target), the save gives 20 and leaves nothing but the target behind; with
 * just enough room it succeeds. */
TEST_F(FaultInjection, SaveOnADiskThatFillsUpFailsCleanlyAtEveryPoint)
{
    host::Document doc;
    ts::BindModule(io_);
    ASSERT_EQ(host::LoadFile(io_, ts::SourcePath(MIXED), doc), 0);
    const std::string document = Json(doc);
    const std::string out = ts::TempPath("full_disk.ods");
    for (uint32 pieces : {WHOLE, SMALL_PIECES}) {
        SCOPED_TRACE(pieces == WHOLE ? "pages written whole" : "pages written in pieces");
        SetTableWriterPieces(pieces);
        SaveOnADiskThatFillsUp(doc, document, out);
        SetTableWriterPieces(WHOLE);
        if (HasFailure())
            return;
    }
}

/* The room a save may take beyond what one save of the same document
 * took: the packed meta.xml, which holds the time of the save. */
constexpr int64_t SAVE_TIME_SLACK = 64;

void FaultInjection::SaveOnADiskThatFillsUp(host::Document &doc, const std::string &document,
                                            const std::string &out)
{
    const std::string clean = CleanSave(doc, out);

    platform::SetDiskSpace(PLENTY);
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
    const int64_t needed = PLENTY - platform::DiskSpaceLeft();
    platform::SetDiskSpace(-1);
    ASSERT_GT(needed, static_cast<int64_t>(2 * ts::ZipMember(out, "content.xml").size()))
        << "the streams, content.xml and the archive all take room";

    for (int64_t space : SpacesShortOf(needed - SAVE_TIME_SLACK)) {
        SCOPED_TRACE("room for " + std::to_string(space) + " of " + std::to_string(needed) + " bytes");
        Leftovers before;
        platform::SetDiskSpace(space);
        EXPECT_EQ(host::SaveFile(io_, out, doc), 20);
        EXPECT_EQ(platform::DiskSpaceLeft(), 0) << "the save stopped before the disk was full";
        platform::SetDiskSpace(-1);
        before.ExpectNone();
        EXPECT_EQ(Json(doc), document);
        EXPECT_EQ(CleanSave(doc, out), clean) << "the next save";
        if (HasFailure())
            return;
    }
    /* meta.xml carries the time of the save, whose packed size may differ
     * by a few bytes from one save to the next */
    platform::SetDiskSpace(needed + SAVE_TIME_SLACK);
    EXPECT_EQ(host::SaveFile(io_, out, doc), 0);
    platform::SetDiskSpace(-1);
    EXPECT_EQ(Saved(out), clean);
}

/* The unpack of a load writes the archive's members into T:ODS: a disk
 * that runs full there fails the load, and the unpacker and the load
 * remove what was written. */
TEST_F(FaultInjection, UnpackOnADiskThatFillsUpFailsTheLoadCleanly)
{
    for (const char *fixture : {"tests/fixtures/mixed.ods", "tests/fixtures/sheets.ods"}) {
        SCOPED_TRACE(fixture);
        const std::string file = ts::SourcePath(fixture);
        const std::string clean = CleanLoad(file);
        platform::SetDiskSpace(PLENTY);
        {
            host::Document doc;
            ASSERT_EQ(host::LoadFile(io_, file, doc), 0);
        }
        const int64_t needed = PLENTY - platform::DiskSpaceLeft();
        platform::SetDiskSpace(-1);
        ASSERT_GT(needed, 1000);

        for (int64_t space : SpacesShortOf(needed)) {
            SCOPED_TRACE("room for " + std::to_string(space) + " of " + std::to_string(needed) + " bytes");
            Leftovers before;
            {
                host::Document doc;
                platform::SetDiskSpace(space);
                EXPECT_EQ(host::LoadFile(io_, file, doc), 20);
                platform::SetDiskSpace(-1);
                EXPECT_TRUE(doc.pages().empty());
            }
            before.ExpectNone();
            EXPECT_EQ(CleanLoad(file), clean) << "the next load";
            if (HasFailure())
                return;
        }
    }
}

/* ---- two processes ----------------------------------------------------------------- */

std::string Odshost() { return std::string(ODS_BIN_DIR) + "/odshost"; }

std::set<std::string> Listing(const std::string &dir)
{
    std::set<std::string> out;
    ListTree(dir, out);
    return out;
}

/* A shell command that runs rounds of "odshost convert IN DIR/out-R.ods"
 * with T: under tmpRoot and prints a line for each round that failed.  The
 * tick is made 0 so that the wait at the end of a save takes no time. */
std::string ConvertRounds(const std::string &in, const std::string &dir, const std::string &tmpRoot,
                          int rounds)
{
    return "for r in $(seq 1 " + std::to_string(rounds) + "); do ODS_TMPDIR=" + ts::ShellQuote(tmpRoot) +
           " " + ts::ShellQuote(Odshost()) + " --tick 0 convert " + ts::ShellQuote(in) + " " +
           ts::ShellQuote(dir) + "/out-$r.ods 2>&1 || echo \"" + dir + " round $r failed\"; done";
}

/* Two processes load and save different files at the same time, twenty
 * rounds each, with their temporary directories under one root: every
 * output is the one a conversion of its own input gives alone, and when
 * both are done nothing is left under the root. */
TEST(TwoProcesses, ConvertAtTheSameTimeWithoutMeetingEachOther)
{
    constexpr int ROUNDS = 20;
    const std::string root = ts::FreshDir("two-processes-tmp");
    struct Side {
        std::string in, dir, alone;
    } sides[2] = {
        {ts::SourcePath("tests/fixtures/mixed.ods"), ts::FreshDir("two-processes-a"), ""},
        {ts::SourcePath("tests/fixtures/sheets.ods"), ts::FreshDir("two-processes-b"), ""},
    };
    for (Side &s : sides) {
        std::string alone = s.dir + "/alone.ods";
        ts::ShellRun r = ts::Shell(ConvertRounds(s.in, s.dir, root, 1) + " && mv " + ts::ShellQuote(s.dir + "/out-1.ods") +
                                   " " + ts::ShellQuote(alone));
        ASSERT_EQ(r.output, "");
        s.alone = Saved(alone);
        ASSERT_NE(ts::ZipMember(alone, "content.xml"), "");
    }
    ASSERT_NE(sides[0].alone, sides[1].alone);

    ts::ShellRun both = ts::Shell("(" + ConvertRounds(sides[0].in, sides[0].dir, root, ROUNDS) + ") & (" +
                                  ConvertRounds(sides[1].in, sides[1].dir, root, ROUNDS) + ") & wait");
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.output, "");
    for (const Side &s : sides)
        for (int r = 1; r <= ROUNDS; r++)
            EXPECT_EQ(Saved(s.dir + "/out-" + std::to_string(r) + ".ods"), s.alone) << s.dir << " round " << r;
    EXPECT_EQ(Listing(root), std::set<std::string>{}) << "left under the root of T:";

    /* and what a conversion writes loads back to its input's content */
    for (const Side &s : sides) {
        IOType io{};
        ts::BindModule(io);
        host::Document in, out;
        ASSERT_EQ(host::LoadFile(io, s.in, in), 0);
        ASSERT_EQ(host::LoadFile(io, s.dir + "/alone.ods", out), 0);
        ASSERT_EQ(in.pages().size(), out.pages().size());
        for (size_t p = 0; p < in.pages().size(); p++) {
            EXPECT_STREQ(in.pages()[p]->pg_Node.ln_Name, out.pages()[p]->pg_Node.ln_Name);
            for (long row = 1; row <= in.pages()[p]->pg_Rows; row++)
                for (long col = 1; col <= in.pages()[p]->pg_Cols; col++) {
                    Cell *a = host::FindCell(in.pages()[p], col, row);
                    Cell *b = host::FindCell(out.pages()[p], col, row);
                    std::string ta = a != nullptr && a->c_Text != nullptr ? a->c_Text : "";
                    std::string tb = b != nullptr && b->c_Text != nullptr ? b->c_Text : "";
                    EXPECT_EQ(ta, tb) << s.in << " page " << p + 1 << " cell " << col << "/" << row;
                }
        }
    }
}

/* A document large enough that its load writes far more trace lines than
 * a pipe holds: 3000 cells, about a megabyte of trace. */
void BuildLargeDocument(host::Document &doc)
{
    Page *page = host::NewPage(doc.mappe());
    host::SetString(page->pg_Node.ln_Name, "Gross");
    for (long row = 1; row <= 300; row++)
        for (long col = 1; col <= 10; col++) {
            Cell *c = host::NewCell(page, col, row);
            std::string text = "#r" + std::to_string(row) + "c" + std::to_string(col);
            host::SetString(c->c_Text, text.c_str());
            host::UpdateCellText(page, c);
        }
}

/* Deterministically at the same time: the first process is held in the
 * middle of its load (its trace goes into a pipe that the test stops
 * reading), with its working tree in its own T:.  Meanwhile a second one
 * converts another file twenty times: it never meets the first one's
 * tree, and the first one's tree holds only what it unpacked.  Then the
 * first one is let go and finishes its own work. */
TEST(TwoProcesses, AHeldLoadKeepsItsWorkingTreeToItself)
{
    const std::string root = ts::FreshDir("held-tmp");
    const std::string dir = ts::FreshDir("held-files");
    const std::string large = dir + "/large.ods";
    {
        host::Document doc;
        BuildLargeDocument(doc);
        IOType io{};
        ts::BindModule(io);
        ASSERT_EQ(host::SaveFile(io, large, doc), 0);
    }
    const std::string fifo = dir + "/trace.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    /* the test's end of the pipe, open before the process opens its end */
    int trace = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(trace, 0);

    const std::string heldOut = dir + "/held-out.ods";
    std::future<ts::ShellRun> held = std::async(std::launch::async, [&] {
        return ts::Shell("ODS_TMPDIR=" + ts::ShellQuote(root) + " " + ts::ShellQuote(Odshost()) +
                         " --tick 0 convert " + ts::ShellQuote(large) + " " + ts::ShellQuote(heldOut) +
                         " --trace " + ts::ShellQuote(fifo) + " 2>&1");
    });

    /* reads the trace to its end, which lets the process go on and finish;
     * also when the test returns early, so that it never waits forever */
    struct Drain {
        int fd;
        void Finish()
        {
            if (fd < 0)
                return;
            fcntl(fd, F_SETFL, 0);
            char rest[4096];
            while (read(fd, rest, sizeof rest) > 0) {
            }
            close(fd);
            fd = -1;
        }
        ~Drain() { Finish(); }
    } drain{trace};

    /* read the trace until the load has opened its content.xml */
    std::string seen;
    char buf[4096];
    while (seen.find("ODS-Datei verarbeiten\n") == std::string::npos) {
        ASSERT_NE(held.wait_for(std::chrono::seconds(0)), std::future_status::ready)
            << "the first process ended before it was held: " << seen.substr(0, 200);
        struct pollfd p = {trace, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            ssize_t n = read(trace, buf, sizeof buf);
            if (n > 0)
                seen.append(buf, static_cast<size_t>(n));
        }
    }

    /* the first process goes on until the pipe is full and waits there,
     * its tree in place: the rest of its load alone writes about a
     * megabyte of trace lines, many times what a pipe holds (64 KiB) */
    std::set<std::string> top;
    for (const std::string &name : Listing(root))
        if (name.find('/') == std::string::npos)
            top.insert(name);
    ASSERT_EQ(top.size(), 1u);
    const std::string heldTemp = root + "/" + *top.begin();
    ASSERT_TRUE(fs::is_directory(heldTemp + "/ODS"));
    const std::set<std::string> heldFiles = Listing(heldTemp);
    EXPECT_EQ(ts::ReadFile(heldTemp + "/ODS/content.xml"), ts::ZipMember(large, "content.xml"));

    const std::string other = ts::FreshDir("held-other");
    ts::ShellRun rounds = ts::Shell(ConvertRounds(ts::SourcePath(MIXED), other, root, 20));
    EXPECT_EQ(rounds.status, 0);
    EXPECT_EQ(rounds.output, "") << "the second process met the first one's files";
    const std::string alone = Saved(other + "/out-1.ods");
    EXPECT_NE(ts::ZipMember(other + "/out-1.ods", "content.xml"), "");
    for (int r = 2; r <= 20; r++)
        EXPECT_EQ(Saved(other + "/out-" + std::to_string(r) + ".ods"), alone) << "round " << r;

    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the first process was not held";
    EXPECT_EQ(Listing(heldTemp), heldFiles) << "the held tree was touched";
    top.clear();
    for (const std::string &name : Listing(root))
        if (name.find('/') == std::string::npos)
            top.insert(name);
    EXPECT_EQ(top, std::set<std::string>{heldTemp.substr(root.size() + 1)})
        << "the second process left files under the root";

    /* let the first process go: it finishes its load and its save */
    drain.Finish();
    ts::ShellRun first = held.get();
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(Listing(root), std::set<std::string>{});
    IOType io{};
    ts::BindModule(io);
    host::Document back;
    ASSERT_EQ(host::LoadFile(io, heldOut, back), 0);
    ASSERT_EQ(back.pages().size(), 1u);
    EXPECT_EQ(back.cellCount(), 3000u);
}

} // namespace
