/* export_save_test.cpp -- the save hook end to end on real files: what the
 * archive holds, the layout of content.xml, that xmllint accepts what is
 * written, and that every failed write or allocation during a save gives
 * 20, leaves no working files behind and lets the next save succeed. */
#include <sys/wait.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/ods_tools.h"
#include "host/formula_eval.h"
#include "tests/test_support.h"

namespace {

/* Runs a shell command and returns its standard output; rc gets its exit code. */
std::string Shell(const std::string &command, int *rc = nullptr)
{
    ts::ShellRun r = ts::Shell(command);
    if (rc != nullptr)
        *rc = r.status;
    return r.output;
}

const auto Quote = ts::ShellQuote;

std::string Member(const std::string &archive, const std::string &name)
{
    return Shell("unzip -p " + Quote(archive) + " " + Quote(name));
}

Cell *Put(Page *page, long col, long row, const char *input)
{
    Cell *c = host::NewCell(page, col, row);
    host::SetString(c->c_Text, input);
    host::UpdateCellText(page, c);
    return c;
}

/* A document that reaches every writer: two pages, texts, numbers,
 * formulas, gaps, colours, alignment and borders. */
void BuildDocument(host::Document &doc)
{
    Page *p1 = host::NewPage(doc.mappe());
    host::SetString(p1->pg_Node.ln_Name, "Erste & 'one'");
    Put(p1, 1, 1, "#Text <&>");
    Put(p1, 3, 1, "12,5")->c_APen = 0x336699;
    Put(p1, 2, 4, "=C1*2+@Zweite@A1");
    Cell *b = Put(p1, 4, 4, "#framed");
    b->c_Border[0] = b->c_Border[3] = 0x40;
    b->c_BorderColor[3] = 0xFF0000;
    b->c_Alignment = 3 + 4 * 1;
    p1->pg_tfHeight[1].ts_mm = 9000;
    p1->pg_tfWidth[1].ts_mm = 40000;
    Page *p2 = host::NewPage(doc.mappe());
    host::SetString(p2->pg_Node.ln_Name, "Zweite");
    Put(p2, 1, 1, "0")->c_BPen = 0xEEEEEE;
    host::ComputeFormulas(doc);   /* the formula shows 25, as the host saves it */
}

/* ---- fault injection ---------------------------------------------------- */

int failAt = 0;   /* the call (from 1) that fails; 0 none */
int calls = 0;

bool Fails()
{
    return ++calls == failAt;
}

LONG FailingFPutC(BPTR fh, LONG ch)
{
    return Fails() ? -1 : platform::DOS()->FPutC(fh, ch);
}

LONG FailingFPuts(BPTR fh, CONST_STRPTR s)
{
    return Fails() ? -1 : platform::DOS()->FPuts(fh, s);
}

LONG FailingFPrintf(BPTR fh, CONST_STRPTR fmt, ...)
{
    if (Fails())
        return -1;
    va_list args;
    va_start(args, fmt);
    LONG n = platform::DOS()->VFPrintf(fh, fmt, args);
    va_end(args);
    return n;
}

LONG FailingWrite(BPTR fh, CONST_APTR buf, LONG len)
{
    return Fails() ? -1 : platform::DOS()->Write(fh, buf, len);
}

APTR FailingAlloc(ULONG size, ...)
{
    /* cleared whatever the tags say: the module asks for cleared records */
    return Fails() ? nullptr : platform::Exec()->AllocVecTags(size, AVT_ClearWithValue, 0, TAG_DONE);
}

class ExportSave : public ::testing::Test {
protected:
    void SetUp() override { ts::BindModule(io_); }
    void TearDown() override { ts::BindModule(io_); }

    /* No working file of a save is left in T:. */
    void ExpectClean()
    {
        for (const char *name : {"ODS", "styles.tmp", "cells.tmp", "temp.zip"})
            EXPECT_FALSE(ts::Exists(ts::TempPath(name))) << name;
    }

    IOType io_{};
};

TEST_F(ExportSave, ArchiveHoldsContentAndManifestThatXmllintAccepts)
{
    host::Document doc;
    BuildDocument(doc);
    std::string out = ts::TempPath("export_save.ods");
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
    ExpectClean();

    std::vector<std::string> files;
    std::string list = Shell("unzip -Z1 " + Quote(out));
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\n', at);
        std::string name = list.substr(at, end - at);
        if (!name.empty() && name.back() != '/')   /* directory entries carry no data */
            files.push_back(name);
        at = end == std::string::npos ? list.size() : end + 1;
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"META-INF/manifest.xml", "content.xml", "meta.xml", "mimetype",
                                               "styles.xml"}));

    for (const char *member : {"content.xml", "META-INF/manifest.xml", "meta.xml", "styles.xml"}) {
        std::string path = ts::TempPath("export_member.xml");
        ts::WriteFile(path, Member(out, member));
        int rc = -1;
        std::string errors = Shell("xmllint --noout " + Quote(path) + " 2>&1", &rc);
        EXPECT_EQ(rc, 0) << member << ": " << errors;
    }

    std::string content = Member(out, "content.xml");
    EXPECT_EQ(content.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content ", 0), 0u);
    size_t styles = content.find("<office:automatic-styles>");
    size_t body = content.find("<office:body><office:spreadsheet>");
    ASSERT_NE(styles, std::string::npos);
    ASSERT_NE(body, std::string::npos);
    EXPECT_LT(styles, body);
    EXPECT_EQ(content.find('\n'), std::string::npos);
    const std::string tail = "</table:table></office:spreadsheet></office:body></office:document-content>";
    EXPECT_EQ(content.substr(content.size() - tail.size()), tail);
    /* an apostrophe at the end of a sheet name: LibreOffice would rename
     * the sheet, so the save writes it as "_" */
    size_t first = content.find("<table:table table:name=\"Erste &amp; &apos;one_\"");
    size_t second = content.find("<table:table table:name=\"Zweite\"");
    EXPECT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_NE(content.find("table:formula=\"of:=[.C1]*2+[$Zweite.A1]\" office:value-type=\"float\" "
                           "office:value=\"25\""),
              std::string::npos);
}

TEST_F(ExportSave, DocumentWithoutPagesHasAnEmptySpreadsheet)
{
    host::Document doc;
    std::string out = ts::TempPath("export_empty.ods");
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
    std::string content = Member(out, "content.xml");
    EXPECT_NE(content.find("</style:style></office:automatic-styles><office:body><office:spreadsheet>"
                           "</office:spreadsheet></office:body></office:document-content>"),
              std::string::npos);
    EXPECT_EQ(content.find("style:name=\"co"), std::string::npos);
    EXPECT_NE(content.find("style:name=\"ta1\""), std::string::npos);
}

TEST_F(ExportSave, SavingTwiceWritesTheSameContent)
{
    host::Document doc;
    BuildDocument(doc);
    std::string a = ts::TempPath("export_twice_a.ods"), b = ts::TempPath("export_twice_b.ods");
    ASSERT_EQ(host::SaveFile(io_, a, doc), 0);
    ASSERT_EQ(host::SaveFile(io_, b, doc), 0);
    std::string first = Member(a, "content.xml");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, Member(b, "content.xml"));
}

APTR NoTask(void (*)(APTR), APTR) { return nullptr; }

/* A page written in pieces (by tasks, or one after the other without them)
 * gives the bytes of the page written whole: rows with gaps, long and
 * short runs of empty rows of different heights, cells beyond pg_Cols,
 * texts, numbers, formulas and many styles that are made as the cells
 * come, on two pages, and a page with fewer row starts than pieces; and
 * no piece file is left. */
TEST_F(ExportSave, PagesWrittenInPiecesGiveTheBytesOfPagesWrittenWhole)
{
    host::Document doc;
    for (int p = 0; p < 2; p++) {
        Page *page = host::NewPage(doc.mappe());
        for (long row = 1; row <= 1500; row++) {
            if (row % 97 == 0 || (row > 700 && row < 760))
                continue;   /* empty rows, one and many */
            for (long col = 1 + row % 3; col <= 8; col += 1 + (row + col) % 3) {
                std::string text = col % 4 == 0 ? "#t" + std::to_string(row * col) + "  x"
                                 : col % 4 == 1 ? std::to_string(row) + "," + std::to_string(col)
                                 : col % 4 == 2 ? std::string("=A").append(std::to_string(row)).append("+1")
                                                : std::string("#").append(static_cast<size_t>(col), ' ').append("&<");
                Cell *c = Put(page, col, row, text.c_str());
                if ((row + col) % 5 == 0)
                    c->c_APen = static_cast<ULONG>(0x100000 + (row % 40) * 0x10 + col);
                if (row % 11 == 0)
                    c->c_Border[col % 4] = 0x40;
            }
            if (row % 13 == 0)
                page->pg_tfHeight[row - 1].ts_mm = 5000 + static_cast<ULONG>(row % 3) * 1000;
        }
        Put(page, 12, 1500, "#beyond the columns");
        page->pg_Cols = 10;
    }
    /* a long row and a short one: fewer row starts than pieces */
    Page *wide = host::NewPage(doc.mappe());
    for (long col = 1; col <= 1500; col++)
        Put(wide, col, 1, std::to_string(col).c_str());
    for (long col = 1; col <= 300; col += 2)
        Put(wide, col, 2, "#short");
    const std::string whole = ts::TempPath("whole.ods"), pieces = ts::TempPath("pieces.ods");
    SetTableWriterPieces(0);
    ASSERT_EQ(host::SaveFile(io_, whole, doc), 0);
    const std::string expected = ts::ZipMember(whole, "content.xml");
    ASSERT_GT(expected.size(), 100000u);
    for (bool tasks : {true, false}) {
        SCOPED_TRACE(tasks ? "with tasks" : "without tasks");
        host::Interfaces ifs = host::DefaultInterfaces();
        ExecIFace exec = *ifs.exec;
        if (!tasks)
            exec.StartTask = NoTask;
        ifs.exec = &exec;
        ts::BindModule(io_, ifs);
        SetTableWriterPieces(500);
        ASSERT_EQ(host::SaveFile(io_, pieces, doc), 0);
        SetTableWriterPieces(0);
        ts::BindModule(io_);
        EXPECT_TRUE(ts::ZipMember(pieces, "content.xml") == expected) << "the same bytes";
        ExpectClean();
        for (int i = 0; i < 12; i++)
            EXPECT_FALSE(ts::Exists(ts::TempPath("cells." + std::to_string(i) + ".tmp"))) << i;
    }
}

TEST_F(ExportSave, StaleWorkingTreeFailsTheSaveAndIsLeftAlone)
{
    std::string tree = ts::TempPath("ODS");
    ASSERT_EQ(Shell("mkdir -p " + Quote(tree) + " && echo keep > " + Quote(tree + "/mine")), "");
    host::Document doc;
    BuildDocument(doc);
    std::string out = ts::TempPath("export_stale.ods");
    EXPECT_EQ(host::SaveFile(io_, out, doc), 20);
    EXPECT_EQ(ts::ReadFile(out), "");
    EXPECT_EQ(ts::ReadFile(tree + "/mine"), "keep\n");
    Shell("rm -rf " + Quote(tree));
}

/* Every call of each write routine and of the allocator is made to fail in
 * turn: the save gives 20, leaves no working files, releases its style
 * records and handles, leaves the host's document as it was, and the next
 * save succeeds and writes what a save without a fault writes. */
TEST_F(ExportSave, EveryFailedWriteOrAllocationFailsTheSaveCleanly)
{
    struct Fault {
        const char *name;
        void (*inject)(DOSIFace &, ExecIFace &);
    };
    const Fault faults[] = {
        {"FPutC", [](DOSIFace &d, ExecIFace &) { d.FPutC = FailingFPutC; }},
        {"FPuts", [](DOSIFace &d, ExecIFace &) { d.FPuts = FailingFPuts; }},
        {"FPrintf", [](DOSIFace &d, ExecIFace &) { d.FPrintf = FailingFPrintf; }},
        {"Write", [](DOSIFace &d, ExecIFace &) { d.Write = FailingWrite; }},
        {"AllocVecTags", [](DOSIFace &, ExecIFace &e) { e.AllocVecTags = FailingAlloc; }},
    };
    host::Document doc;
    BuildDocument(doc);
    auto dump = [&doc] {
        std::ostringstream s;
        host::PrintDocument(doc, "json", 1, s);
        return s.str();
    };
    const std::string document = dump();
    std::string out = ts::TempPath("export_fault.ods");
    std::string good = ts::TempPath("export_after_fault.ods");
    ASSERT_EQ(host::SaveFile(io_, good, doc), 0);
    const std::string content = ts::ZipMember(good, "content.xml");
    const std::string manifest = ts::ZipMember(good, "META-INF/manifest.xml");
    ASSERT_NE(content, "");
    for (const Fault &fault : faults) {
        SCOPED_TRACE(fault.name);
        DOSIFace dos = *platform::DOS();
        ExecIFace exec = *platform::Exec();
        fault.inject(dos, exec);
        host::Interfaces ifs = host::DefaultInterfaces();
        ifs.dos = &dos;
        ifs.exec = &exec;

        ts::BindModule(io_, ifs);
        failAt = 0;
        calls = 0;
        ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
        int total = calls;
        EXPECT_GT(total, 0);
        long strings = host::LiveStrings();
        int handles = platform::OpenHandles();
        int locks = platform::OpenLocks();
        for (int n = 1; n <= total; n++) {
            SCOPED_TRACE(n);
            ts::BindModule(io_, ifs);
            failAt = n;
            calls = 0;
            EXPECT_EQ(host::SaveFile(io_, out, doc), 20);
            failAt = 0;
            ExpectClean();
            EXPECT_EQ(host::LiveStrings(), strings);
            EXPECT_EQ(platform::OpenHandles(), handles);
            EXPECT_EQ(platform::OpenLocks(), locks);
            EXPECT_EQ(dump(), document) << "the failed save changed the document";
            ts::BindModule(io_);
            ASSERT_EQ(host::SaveFile(io_, good, doc), 0);
            EXPECT_EQ(ts::ZipMember(good, "content.xml"), content);
            EXPECT_EQ(ts::ZipMember(good, "META-INF/manifest.xml"), manifest);
            if (HasFailure())
                break;
        }
    }
    failAt = 0;
}

} // namespace
