/* import_test_support.h -- what the import tests share: a fixture that
 * binds the module, prepares the locale tables and the style lists, feeds
 * the readers XML fragments through real files in T:, and gives them a host
 * page to fill; and a readable dump of a loaded document. */
#ifndef TESTS_IMPORT_TEST_SUPPORT_H
#define TESTS_IMPORT_TEST_SUPPORT_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/data_styles.h"
#include "convert/ods_tools.h"
#include "drivers/ods.h"
#include "host/host.h"
#include "tests/test_support.h"
#include "xml/xml_tools.h"

namespace imp {

class ImportFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ts::BindModule(io_);
        ASSERT_TRUE(GetImportantData());
        InitStyleLists();
        page_ = host::NewPage(doc_.mappe());
        ASSERT_NE(page_, nullptr);
    }
    void TearDown() override
    {
        for (BPTR fh : open_)
            IDOS->FClose(fh);
        open_.clear();
        FreeAllStyleLists();
        ResetDataStyles();
    }

    /* A read stream over xml, as the readers get content.xml. */
    BPTR Feed(const std::string &xml)
    {
        std::string name = "fragment" + std::to_string(open_.size()) + ".xml";
        ts::WriteFile(ts::TempPath(name), xml);
        BPTR fh = IDOS->FOpen(("T:" + name).c_str(), MODE_OLDFILE, STREAM_BUFSIZE);
        EXPECT_NE(fh, 0);
        open_.push_back(fh);
        return fh;
    }
    /* Reads the automatic styles of a fragment into the lists. */
    void ReadStyles(const std::string &styles)
    {
        BPTR fh = Feed("<office:automatic-styles>" + styles + "</office:automatic-styles>");
        ASSERT_TRUE(ReadAutomaticStyles(fh));
    }
    /* The text of the next tag left in the stream ("" at the end). */
    static std::string NextTag(BPTR fh)
    {
        char buffer[XML_BUFSIZE];
        BOOL t = FALSE, c = FALSE;
        if (!FindXMLSection(fh, "", XML_BUFSIZE, buffer, &t, &c))
            return "";
        return buffer;
    }
    static CFNode *Format(const char *name)
    {
        return reinterpret_cast<CFNode *>(IExec->FindName(&flist, name));
    }
    static size_t Count(List *list)
    {
        size_t n = 0;
        for (Node *node = list->lh_Head; node->ln_Succ != nullptr; node = node->ln_Succ)
            n++;
        return n;
    }

    IOType io_{};
    host::Document doc_;
    Page *page_ = nullptr;
    std::vector<BPTR> open_;
};

/* One line per sheet and per cell, for comparing a loaded document with an
 * expected dump:
 *   sheet 1 "Name" cols=3 rows=4 widths=22580,... heights=4520,...
 *   A1 t=1 "#input" font=2 fg=#rrggbb bg=#rrggbb align=11 border=32,0,0,0/#000000,...
 * Attributes that are at the host's defaults are left out; widths and
 * heights are given for the columns and rows in use. */
std::string Dump(const host::Document &doc);

/* Loads a file through the hook into doc; the hook's result. */
LONG Load(const std::string &path, host::Document &doc);

/* An archive name in T: holding a content.xml whose body is tables (the
 * table elements), with a few automatic styles: row style ro1 (0.5 cm
 * high), cell styles ce1 (bold) and ce2 (red background).  cut: the
 * content ends inside the last row.  Returns its POSIX path. */
std::string MakeOds(const std::string &name, const std::string &tables, bool cut = false);

} // namespace imp

#endif
