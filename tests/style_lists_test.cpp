/* style_lists_test.cpp -- the style lists: order of insertion, release of
 * the records and of the names the lists own. */
#include <gtest/gtest.h>

#include "convert/ods_tools.h"
#include "test_support.h"

namespace {

// Checks the global style lists as an export walks them and as the release functions empty them.
// SetUp binds the module before the lists are initialised and filled, since IExec, which Format
// calls, is one of the globals the binding sets. Each test then fills the lists itself, and
// TearDown releases what is left, so FreeAllStyleLists must also cope with lists that a test has
// emptied already.
class StyleLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        ts::BindModule(io);
        InitStyleLists();
    }
    void TearDown() override { FreeAllStyleLists(); }

    CFNode *Format(const char *name, UBYTE type, BYTE pri)
    {
        auto *n = static_cast<CFNode *>(AllocRecord(sizeof(CFNode)));
        n->node.ln_Name = name != nullptr ? AllocString(name) : nullptr;
        n->node.ln_Type = type;
        n->node.ln_Pri = pri;
        // Enqueue inserts by descending priority and behind nodes of equal priority, so equal ones
        // keep their order of arrival.
        IExec->Enqueue(&flist, &n->node);
        return n;
    }
    IOType io{};
};

TEST_F(StyleLists, ExportOrderKeepsCellStylesFirst)
{
    Format("co1", 1, 1);
    Format("ce1", 0, 10);
    Format("ce2", 0, 10);
    std::vector<std::string> names;
    // The walk stops at the tail marker, whose ln_Succ is null; it is no record and has no name to
    // read.
    for (Node *n = flist.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ)
        names.push_back(n->ln_Name);
    EXPECT_EQ(names, (std::vector<std::string>{"ce1", "ce2", "co1"}));
}

TEST_F(StyleLists, ReleaseFreesOwnedNamesOnlyAndIsRepeatable)
{
    long before = host::LiveStrings();
    CFNode *f = Format("ce1", 0, 10);
    Format(nullptr, 0, 10);   /* export cell styles have no name */
    auto *b = static_cast<BNode *>(AllocRecord(sizeof(BNode)));
    b->node.ln_Name = f->node.ln_Name;   /* borders share the format's name */
    IExec->Enqueue(&borderlist, &b->node);
    auto *cs = static_cast<CSNode *>(AllocRecord(sizeof(CSNode)));
    IExec->AddTail(&cslist, &cs->node);
    auto *c = static_cast<CNode *>(AllocRecord(sizeof(CNode)));
    IExec->AddHead(&clist, &c->node);
    // Two formats and a border add one live string: one name is null, the other is shared.
    EXPECT_EQ(host::LiveStrings(), before + 1);

    FreeColumnStyleList();
    EXPECT_EQ(IExec->RemHead(&cslist), nullptr);
    EXPECT_NE(clist.lh_Head->ln_Succ, nullptr);   /* clist untouched */

    FreeAllStyleLists();   /* flist before borderlist: the shared name goes once */
    EXPECT_EQ(host::LiveStrings(), before);
    for (List *l : {&flist, &bflist, &clist, &cslist, &collist, &rowlist, &borderlist})
        EXPECT_EQ(IExec->RemHead(l), nullptr);
    FreeAllStyleLists();
    EXPECT_EQ(host::LiveStrings(), before);
}

} // namespace
