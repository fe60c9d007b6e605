/* sheet_names_test.cpp -- the sheet names a save writes: every page name
 * as a valid, unique sheet name (the characters LibreOffice refuses
 * replaced, a number added where two would meet), the same name in every
 * reference to the page (formulas, named ranges and their base cells),
 * one trace line per change and none for a name that needs none; a page
 * named as the cached copy of another file's table keeps its name and is
 * written with its link. */
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/ods_tools.h"
#include "tests/import_test_support.h"

namespace {

std::mutex tracedLock;
std::string traced;

void CaptureDebug(CONST_STRPTR fmt, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> hold(tracedLock);
    traced += line;
}

/* The table:name attributes of a content.xml, in order. */
std::vector<std::string> TableNames(const std::string &content)
{
    std::vector<std::string> names;
    static const std::regex table("<table:table table:name=\"([^\"]*)\"");
    for (std::sregex_iterator it(content.begin(), content.end(), table), end; it != end; ++it)
        names.push_back((*it)[1]);
    return names;
}

class SheetNames : public ::testing::Test {
protected:
    void SetUp() override { ts::BindModule(io_); }
    IOType io_{};
};

struct Page1 {
    const char *host;      /* the page's name in the host */
    const char *written;   /* its table:name as written (escaped) */
    const char *ref;       /* a reference to its A1 in a saved formula (NULL: none) */
};

struct NameCase {
    const char *what;
    std::vector<Page1> pages;
};

const NameCase cases[] = {
    {"names that need no change", {{"Main", "Main", "[$Main.A1]"}, {"My Sheet", "My Sheet", "[$&apos;My Sheet&apos;.A1]"},
                                   {"it's", "it&apos;s", "[$&apos;it&apos;&apos;s&apos;.A1]"}}},
    {"characters outside the character set",
     {{"???1", "___1", "[$___1.A1]"}, {"???2", "___2", "[$___2.A1]"}}},
    {"every character LibreOffice refuses",
     {{"a[1]*b", "a_1__b", "[$a_1__b.A1]"}, {"c:d/e\\f", "c_d_e_f", "[$c_d_e_f.A1]"}}},
    {"an apostrophe at either end", {{"'q'", "_q_", "[$_q_.A1]"}}},
    {"a name that needs no change keeps it, also after the changed one",
     {{"???1", "___1_2", "[$___1_2.A1]"}, {"___1", "___1", "[$___1.A1]"}}},
    {"the numbers pass over names already given",
     {{"?", "__3", "[$__3.A1]"}, {"_", "_", "[$_.A1]"}, {"__2", "__2", "[$__2.A1]"}}},
    {"names equal but for letter case", {{"Data", "Data", "[$Data.A1]"}, {"DATA", "DATA_2", "[$DATA_2.A1]"}}},
    /* (no reference can name it) */
    {"a page without a name", {{"", "Sheet_2", nullptr}, {"Sheet", "Sheet", "[$Sheet.A1]"}}},
};

/* For each case: the pages, then a page of formulas referring to each and
 * a document's name per page (a range on it, based on it); the saved
 * tables, formulas and names use the written names, and each change has
 * its trace line. */
TEST_F(SheetNames, SaveWritesValidUniqueNamesEverywhere)
{
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.what);
        host::Document doc;
        std::vector<Page *> pages;
        for (const Page1 &p : c.pages) {
            Page *page = host::NewPage(doc.mappe());
            host::SetString(page->pg_Node.ln_Name, p.host);
            Cell *cell = host::NewCell(page, 1, 1);
            host::SetString(cell->c_Text, "1");
            host::UpdateCellText(page, cell);
            pages.push_back(page);
        }
        Page *refs = host::NewPage(doc.mappe());
        host::SetString(refs->pg_Node.ln_Name, "Refs");
        for (size_t i = 0; i < c.pages.size(); i++) {
            if (c.pages[i].ref == nullptr)
                continue;
            Cell *cell = host::NewCell(refs, static_cast<long>(i + 1), 1);
            const std::string formula = std::string("=@") + c.pages[i].host + "@A1+1";
            host::SetString(cell->c_Text, formula.c_str());
            host::UpdateCellText(refs, cell);
            std::string name = std::string("Ref") + static_cast<char>('A' + i);
            std::string content = std::string("@") + c.pages[i].host + "@$A$1";
            Name *nm = host::AddName(doc.mappe(), name.data(), content.data(), pages[i]);
            ASSERT_NE(nm, nullptr);
            nm->nm_PageNumber = 0;
            nm->nm_TablePos[0] = 1;
            nm->nm_TablePos[1] = 1;
            nm->nm_TablePos[2] = 1;
            nm->nm_TablePos[3] = 1;
        }

        ExecIFace capture = *platform::Exec();
        capture.DebugPrintF = CaptureDebug;
        traced.clear();
        IExec = &capture;
        const std::string out = ts::TempPath("sheet-names.ods");
        const LONG rc = host::SaveFile(io_, out, doc);
        IExec = platform::Exec();
        ASSERT_EQ(rc, 0);

        const std::string content = ts::ZipMember(out, "content.xml");
        std::vector<std::string> want;
        for (const Page1 &p : c.pages)
            want.push_back(p.written);
        want.push_back("Refs");
        EXPECT_EQ(TableNames(content), want);
        for (size_t i = 0; i < c.pages.size(); i++) {
            const Page1 &p = c.pages[i];
            SCOPED_TRACE(p.host);
            const std::string change =
                std::string("Tabellenname    : <") + p.host + "> geschrieben als <";
            const bool changed = std::string(p.host) != p.written && std::string(p.host) != "it's";
            EXPECT_EQ(traced.find(change) != std::string::npos, changed) << traced;
            if (p.ref == nullptr)
                continue;
            const std::string ref = p.ref;
            EXPECT_NE(content.find("table:formula=\"of:=" + ref + "+1\""), std::string::npos) << content;
            /* "[$X.A1]" as a range address: "$X.$A$1" */
            const std::string sheet = ref.substr(1, ref.size() - 5);
            const std::string range = std::string("table:name=\"Ref") + static_cast<char>('A' + i) +
                                      "\" table:base-cell-address=\"" +
                                      sheet + ".$A$1\" table:cell-range-address=\"" + sheet + ".$A$1\"";
            EXPECT_NE(content.find(range), std::string::npos) << range;
        }
        EXPECT_EQ(traced.find("geschrieben als <Refs>"), std::string::npos);
    }
}

/* A page named as LibreOffice names the cached copy of another file's
 * table keeps its name and gets its link back; the name is taken apart
 * with a doubled apostrophe of the URL, and other names are no links. */
TEST_F(SheetNames, CachedCopyOfAnotherFileKeepsItsNameAndLink)
{
    const struct {
        const char *name, *url, *sheet;
    } links[] = {
        {"'file:///data/src.ods'#Sheet1", "file:///data/src.ods", "Sheet1"},
        {"'file:///it''s.ods'#My Sheet", "file:///it's.ods", "My Sheet"},
        {"'file:///a.ods'#", nullptr, nullptr},
        {"''#Sheet1", nullptr, nullptr},
        {"'file:///a.ods'Sheet1", nullptr, nullptr},
        {"'file:///a.ods", nullptr, nullptr},
        {"Sheet1", nullptr, nullptr},
    };
    for (const auto &l : links) {
        SCOPED_TRACE(l.name);
        char url[XML_BUFSIZE], sheet[XML_BUFSIZE];
        const BOOL linked = LinkedTableName(l.name, url, sizeof(url), sheet, sizeof(sheet));
        EXPECT_EQ(linked != FALSE, l.url != nullptr);
        if (linked && l.url != nullptr) {
            EXPECT_STREQ(url, l.url);
            EXPECT_STREQ(sheet, l.sheet);
        }
    }

    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    host::SetString(page->pg_Node.ln_Name, "'file:///data/it''s & more.ods'#Sheet1");
    Cell *cell = host::NewCell(page, 1, 1);
    host::SetString(cell->c_Text, "#cached");
    host::UpdateCellText(page, cell);
    const std::string out = ts::TempPath("linked-table.ods");
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
    const std::string content = ts::ZipMember(out, "content.xml");
    EXPECT_NE(content.find("<table:table table:name=\"&apos;file:///data/it&apos;&apos;s &amp; more.ods&apos;#Sheet1\" "
                           "table:style-name=\"ta1\"><table:table-source xlink:type=\"simple\" "
                           "xlink:href=\"file:///data/it&apos;s &amp; more.ods\" table:table-name=\"Sheet1\" "
                           "table:mode=\"copy-results-only\"/><table:table-column"),
              std::string::npos)
        << content;
    EXPECT_NE(content.find("<text:p>cached</text:p>"), std::string::npos);
}

/* A table with a link its page's name does not show: the cells load, and
 * the loss of the link is reported; one whose name shows it is not. */
TEST_F(SheetNames, LinkTheNameDoesNotShowIsReported)
{
    const std::string tables =
        "<table:table table:name=\"&apos;file:///x.ods&apos;#S\"><table:table-source xlink:href=\"x.ods\" "
        "table:table-name=\"S\"/><table:table-row><table:table-cell office:value-type=\"string\">"
        "<text:p>kept</text:p></table:table-cell></table:table-row></table:table>"
        "<table:table table:name=\"Copy\"><table:table-source xlink:href=\"y.ods\" table:table-name=\"T\"/>"
        "<table:table-column/><table:table-row><table:table-cell office:value-type=\"string\" "
        "office:string-value=\"cached\"/></table:table-row></table:table>";
    host::Document doc;
    (void)host::TakeReports();
    ASSERT_EQ(imp::Load(imp::MakeOds("links.ods", tables), doc), 0);
    const std::vector<Page *> pages = doc.pages();
    ASSERT_EQ(pages.size(), 2u);
    const Cell *a = host::FindCell(pages[0], 1, 1);
    const Cell *b = host::FindCell(pages[1], 1, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->c_Text, "kept");
    EXPECT_STREQ(b->c_Text, "cached");
    const std::vector<std::string> reports = host::TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "1 tables lost their link to another file (their cached cells are kept)");
}

} // namespace
