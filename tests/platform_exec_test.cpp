/* platform_exec_test.cpp -- the contracts of the layer's lists, memory,
 * libraries and utility routines that the module relies on. */
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

// Checks list order and lookup, allocation, library opening and text conversion through the two
// interfaces that E() and U() fetch anew at each use. Lists link nodes owned by the test itself,
// so those nodes must stay in place while linked. One test changes the process-wide settings and
// puts its saved copy back at the end. Memory handed out by either interface goes back through the
// exec FreeVec.
ExecIFace *E() { return platform::Exec(); }
UtilityIFace *U() { return platform::Utility(); }

std::vector<std::string> Names(List *l)
{
    std::vector<std::string> out;
    // The walk stops at the node without a successor, which is the list's end marker and carries
    // no name; an empty list therefore gives an empty vector.
    for (Node *n = l->lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ)
        out.push_back(n->ln_Name);
    return out;
}

TEST(PlatformExec, EnqueueOrdersByPriorityThenInsertion)
{
    List l;
    E()->NewList(&l);
    struct { const char *name; BYTE pri; } in[] = {
        {"co1", 1}, {"ce1", 10}, {"ro1", 2}, {"ce2", 10}, {"co2", 1}, {"neg", -5}, {"ce3", 10},
    };
    // Sized once before the loop: the list keeps pointers into this vector, so growing it later
    // would leave them dangling.
    std::vector<Node> nodes(std::size(in));
    for (size_t i = 0; i < std::size(in); i++) {
        nodes[i].ln_Name = const_cast<STRPTR>(in[i].name);
        nodes[i].ln_Pri = in[i].pri;
        E()->Enqueue(&l, &nodes[i]);
    }
    EXPECT_EQ(Names(&l), (std::vector<std::string>{"ce1", "ce2", "ce3", "ro1", "co1", "co2", "neg"}));
    /* RemHead takes them in list order and then reports empty */
    for (const char *expect : {"ce1", "ce2", "ce3", "ro1", "co1", "co2", "neg"})
        EXPECT_STREQ(E()->RemHead(&l)->ln_Name, expect);
    EXPECT_EQ(E()->RemHead(&l), nullptr);
}

TEST(PlatformExec, HeadTailAndWholeNameLookup)
{
    List l;
    E()->NewList(&l);
    Node a{}, b{}, c{};
    a.ln_Name = const_cast<STRPTR>("ce1");
    b.ln_Name = const_cast<STRPTR>("ce10");
    // A nameless node at the tail: the lookups that find nothing walk the whole list and must pass
    // over its null name.
    c.ln_Name = nullptr;
    E()->AddTail(&l, &a);
    E()->AddHead(&l, &b);
    E()->AddTail(&l, &c);
    EXPECT_EQ(E()->FindName(&l, "ce1"), &a);   /* not the longer "ce10" before it */
    EXPECT_EQ(E()->FindName(&l, "ce10"), &b);
    EXPECT_EQ(E()->FindName(&l, "ce"), nullptr);
    EXPECT_EQ(E()->FindName(&l, "CE1"), nullptr);
    E()->Remove(&a);
    EXPECT_EQ(E()->FindName(&l, "ce1"), nullptr);
}

TEST(PlatformExec, AllocationsAreZeroFilled)
{
    for (ULONG size : {1u, 24u, 4096u}) {
        auto *p = static_cast<unsigned char *>(E()->AllocVecTags(size, AVT_ClearWithValue, 0, TAG_DONE));
        ASSERT_NE(p, nullptr);
        for (ULONG i = 0; i < size; i++)
            ASSERT_EQ(p[i], 0) << size;
        E()->FreeVec(p);
    }
    // Freeing null must be accepted as doing nothing.
    E()->FreeVec(nullptr);
}

/* Processors counts the processors the calling task may run on: a task
 * held to one (taskset) is told one, a task allowed all of them the count
 * of its mask, and a task the system started reports its own mask. */
TEST(PlatformExec, ProcessorsFollowTheTasksAffinity)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(E()->Processors(), static_cast<ULONG>(CPU_COUNT(&all)));
    int first = 0;
    while (!CPU_ISSET(first, &all))
        first++;
    ULONG alone = 0, inTask = 0;
    std::thread t([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (pthread_setaffinity_np(pthread_self(), sizeof(one), &one) != 0)
            return;
        alone = E()->Processors();
        /* a task started from here inherits the one processor */
        APTR task = E()->StartTask([](APTR out) { *static_cast<ULONG *>(out) = E()->Processors(); }, &inTask);
        E()->WaitTask(task);
    });
    t.join();
    EXPECT_EQ(alone, 1u);
    EXPECT_EQ(inTask, 1u);
}

TEST(PlatformExec, UtilityVersionIsASetting)
{
    platform::Settings saved = platform::settings();
    platform::settings().utilityVersion = 53;
    // The version asked for is a minimum: 53 cannot satisfy 54, so the open gives null.
    EXPECT_EQ(E()->OpenLibrary("utility.library", 54), nullptr);
    platform::settings().utilityVersion = 54;
    Library *lib = E()->OpenLibrary("utility.library", 54);
    ASSERT_NE(lib, nullptr);
    EXPECT_GE(lib->lib_Version, 54);
    Library *df = E()->OpenLibrary("diskfont.library", 50);
    ASSERT_NE(df, nullptr);
    EXPECT_NE(E()->GetInterface(df, "main", 1, nullptr), nullptr);
    platform::settings() = saved;
}

TEST(PlatformUtility, BoundedCopiesAlwaysTerminate)
{
    char buf[8];
    // The result is the full source length, 10, though only 7 characters and the NUL fit; a result
    // of at least the buffer size tells the caller of a cut.
    EXPECT_EQ(U()->Strlcpy(buf, "abcdefghij", sizeof buf), 10u);
    EXPECT_STREQ(buf, "abcdefg");
    U()->Strlcpy(buf, "ab", sizeof buf);
    // 2 characters present plus 6 to append gives 8, the length wanted, not the 7 stored.
    EXPECT_EQ(U()->Strlcat(buf, "cdefgh", sizeof buf), 8u);
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(U()->Strnicmp("TABLE:x", "table:y", 6), 0);
    EXPECT_NE(U()->Strnicmp("TABLE:x", "table:y", 7), 0);
    // The literals are split because "b" and "B" are hex digits and would otherwise be read as
    // part of the escape.
    EXPECT_EQ(U()->Stricmp("\xe4" "b", "\xc4" "B"), 0);   /* ISO-8859-1 letters */
    EXPECT_EQ(U()->ToUpper(0xFF), 0xFFu);
}

TEST(PlatformUtility, FormattedTextInNewMemory)
{
    STRPTR s = U()->ASPrintf("%s-%ld", "ce", 12L);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "ce-12");
    E()->FreeVec(s);
}

TEST(PlatformUtility, Utf8BothWays)
{
    LONG cps[16];
    /* "aü€" and an invalid byte, which becomes U+FFFD with the flag */
    EXPECT_EQ(U()->UTF8toUCS4("a\xc3\xbc\xe2\x82\xac\xff", cps, 16, UTF_INVALID_SUBST_FFFD), 4);
    EXPECT_EQ(cps[0], 'a');
    EXPECT_EQ(cps[1], 0xFC);
    EXPECT_EQ(cps[2], 0x20AC);
    EXPECT_EQ(cps[3], 0xFFFD);
    EXPECT_EQ(cps[4], 0);
    /* the destination bounds the count */
    EXPECT_EQ(U()->UTF8toUCS4("abcdef", cps, 3, 0), 2);
    // The limit of 3 entries includes the terminator, leaving room for two code points.
    EXPECT_EQ(cps[2], 0);

    char out[8];
    LONG in[] = {'a', 0xFC, 0x20AC, 0};
    // 1 + 2 + 3 bytes; the NUL is not counted.
    EXPECT_EQ(U()->UCS4toUTF8(in, out, sizeof out, UTF_INVALID_SUBST_FFFD), 6);
    EXPECT_STREQ(out, "a\xc3\xbc\xe2\x82\xac");
    /* a sequence is never cut: the euro sign does not fit in 5 bytes + NUL */
    EXPECT_EQ(U()->UCS4toUTF8(in, out, 5, 0), 3);
    EXPECT_STREQ(out, "a\xc3\xbc");
}

} // namespace
