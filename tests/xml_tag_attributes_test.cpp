/* xml_tag_attributes_test.cpp -- the attribute table of a stored tag: every
 * lookup must give what GetSectionParameter gives for the same tag text, for
 * tags the table stands for and for those it leaves to the search. */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/test_support.h"
#include "xml/xml_tools.h"

namespace {

/* Looks name up both ways in tag; a failure names the tag and the name. */
void ExpectSameValue(const TagAttributes *ta, const std::string &tag, CONST_STRPTR name, uint32 size)
{
    // Both buffers hold XML_BUFSIZE bytes, so the size passed in must not be larger than that.
    char want[XML_BUFSIZE], got[XML_BUFSIZE];
    // The two fills differ, so a lookup that leaves its buffer unwritten cannot pass by matching
    // the bytes left in the other one.
    std::memset(want, 'Z', sizeof(want));
    std::memset(got, 'Y', sizeof(got));
    BOOL wantCut = FALSE, gotCut = FALSE;
    GetSectionParameter(name, tag.c_str(), size, want, &wantCut);
    GetTagAttribute(ta, name, size, got, &gotCut);
    EXPECT_STREQ(got, want) << "tag <" << tag << "> name " << name << " size " << size;
    EXPECT_EQ(gotCut, wantCut) << "tag <" << tag << "> name " << name << " size " << size;
}

/* A tag of n attributes a0="0" a1="1" ... */
std::string ManyAttributes(int n)
{
    std::string t = "style:text-properties";
    // Each value repeats the number in its name, so a lookup that lands on a neighbouring
    // attribute shows up as a wrong value.
    for (int k = 0; k < n; k++)
        t += " fo:a" + std::to_string(k) + "=\"" + std::to_string(k) + "\"";
    return t + "/";
}

TEST(XmlTagAttributes, TrickyTagsGiveWhatTheSearchGives)
{
    ts::BindPlatformLatin1();
    struct Case {
        std::string tag;
        bool indexed;   /* the table stands for the tag (else it is searched) */
    };
    // The flag only states which way a tag must go; the values are compared for every tag,
    // whatever its flag. TAG_ATTRIBUTES_MAX attributes still give true and one more gives false.
    // The later entries are mixed: a leading blank before a="1" gives true, the same text without
    // it gives false.
    const std::vector<Case> cases = {
        {"style:table-cell-properties fo:background-color=\"#ff0000\" fo:border=\"0.06pt solid #000000\""
         " style:vertical-align=\"middle\"/", true},
        {"style:text-properties fo:font-size=\"10pt\" style:font-name=\"Arial\" fo:font-weight=\"bold\"", true},
        {"style:style style:name=\"ce1\" style:family=\"table-cell\" style:parent-style-name=\"Default\"", true},
        {"style:style STYLE:NAME=\"Ce1\" Style:Family='table-cell'/", true},
        {"table:table-cell calcext:value-type=\"string\" office:value-type=\"float\"", true},
        {"table:table-cell office:value-type=\"float\" calcext:value-type=\"string\"", true},
        {"t a = '1' b\t=\t\"2\" c\r\n=\n'3'", true},
        {"t\ta=\"1\"\r\nb=\"2\"", true},
        {"t a=\"\" b=\"2\"", true},
        {"t a=\"it's\" b='say \"x\"'", true},
        {"t office:string-value='table:formula=\"of:=1\"' table:formula=\"of:=2\"", true},
        {"t office:string-value=\"a fo:border='x'\" fo:border='y'", true},
        {"t xtable:formula=\"bad\" table:formula=\"good\"", true},
        {"t fo:border-left=\"none\" fo:border=\"0.06pt solid #000000\"/", true},
        {"t fo:border-left=\"none\"", true},
        {"t a:b:value-type=\"deep\" value-type=\"flat\"", true},
        {"t :value-type=\"empty prefix\"", true},
        {"t value-type:=\"colon at the end\" value-type=\"2\"", true},
        {"t /a=\"slash\" a=\"2\" /", true},
        {"t a=\"1\" a=\"2\"", true},
        {"table:table-cell a=\"table:table-cell\"", true},
        {"t", true},
        {"t /", true},
        {"", true},
        {ManyAttributes(TAG_ATTRIBUTES_MAX), true},
        /* tags left to the search */
        {ManyAttributes(TAG_ATTRIBUTES_MAX + 1), false},
        {"t a=\"xyz", false},
        {"t a='xyz", false},
        {"t a=", false},
        {"t a b=\"a\" a=\"2\"", false},
        {"t a=\"1\"b=\"2\" b=\"3\"", false},
        {"t a=1 a=\"2\"", false},
        {"t =\"1\" a=\"2\"", false},
        {"t\"x\" a=\"2\"", false},
        {"t=x a=\"2\"", false},
        {" a=\"1\" b=\"2\"", true},
        {"a=\"1\" b=\"2\"", false},
        {"t a=\"1\" / b=\"2\"", false},
        {"t \xe9t\xe9=\"latin\" a=\"2\"", false},
        {"\xe9l\xe9ment a=\"1\"", true},
        {"t a=\"\xe9t\xe9\" b=\"2\"", true},
        {"style:name", true},
        {"t a=\"x b=\" b=\"2\"", true},
    };
    // Each name is tried on every tag, so many lookups are misses on purpose. Names such as "b=",
    // "a b" and the empty one are no ordinary attribute names, yet both ways must still agree on
    // them.
    const std::vector<std::string> names = {
        "style:name", "style:family", "style:parent-style-name", "fo:border", "fo:border-left",
        "fo:background-color", "style:vertical-align", "fo:font-size", "style:font-name",
        "fo:font-weight", "value-type", "office:value-type", "calcext:value-type", "table:formula",
        "a", "b", "c", "/a", "fo:a0", "fo:a31", "fo:a32", "a0", "A", "B", "VALUE-TYPE",
        "table:table-cell", "border", "\xe9t\xe9", "b=", "a b", "t", "",
    };
    for (const Case &c : cases) {
        TagAttributes ta;
        // The table is built once per tag and serves all names and sizes below. Found values point
        // into the tag text, so that text must stay alive and unchanged as long as the table is
        // used.
        IndexTagAttributes(&ta, c.tag.c_str());
        EXPECT_EQ(ta.indexed != FALSE, c.indexed) << "tag <" << c.tag << ">";
        // The small sizes force cuts, so the cut flags are compared as well as the text;
        // XML_BUFSIZE is the full room.
        for (const std::string &name : names)
            for (uint32 size : {1u, 2u, 4u, static_cast<uint32>(XML_BUFSIZE)})
                ExpectSameValue(&ta, c.tag, name.c_str(), size);
    }
    /* a value the table finds is the one in the tag, not a copy */
    const std::string tag = "t fo:color=\"#123456\"/";
    TagAttributes ta;
    IndexTagAttributes(&ta, tag.c_str());
    CONST_STRPTR value = nullptr;
    uint32 len = 0;
    // Built at compile time, which lets the static_asserts check the name: a colon makes it
    // prefixed, while a blank inside or an empty name makes it not plain.
    constexpr TagName color = TagNameOf("color");
    static_assert(color.len == 5 && color.plain && !color.prefixed);
    static_assert(TagNameOf("fo:color").prefixed && !TagNameOf("a b").plain && !TagNameOf("").plain);
    // The bare name "color" must find fo:color. ASSERT ends the test on a miss, before the unset
    // value and length are checked.
    ASSERT_TRUE(FindTagAttribute(&ta, &color, &value, &len));
    // EXPECT_EQ compares the addresses here, not the characters. The text t fo:color=" takes
    // offsets 0 to 11, so the value starts at 12, and #123456 is 7 long.
    EXPECT_EQ(value, tag.c_str() + 12);
    EXPECT_EQ(len, 7u);
    /* a missing attribute leaves a set flag alone */
    char buffer[8];
    // Starts as TRUE, because from FALSE a lookup that clears the flag would look the same as one
    // that leaves it alone.
    BOOL cut = TRUE;
    GetTagAttribute(&ta, "fo:border", sizeof(buffer), buffer, &cut);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(cut);
}

/* Generated tags: most written as a writer writes them (prefixes, both
 * cases, both quotes, blanks around '=', names inside values, repeated
 * names), some spoilt by one changed character, asked for the names they
 * hold, their local parts and names they do not hold. */
TEST(XmlTagAttributes, GeneratedTagsGiveWhatTheSearchGives)
{
    ts::BindPlatformLatin1();
    // The fixed seed gives the same tags on every run, so a failure can be repeated and the counts
    // checked at the end stay stable.
    uint32 seed = 4711;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short period, the lowest one simply
        // alternating, so they are dropped before callers take a remainder.
        return seed >> 8;
    };
    const char *const prefixes[] = {"fo:", "FO:", "style:", "Style:", "table:", "calcext:", "office:", "", "a:b:"};
    const char *const locals[] = {"border", "border-left", "Border", "color", "font-size", "name",
                                  "value-type", "VALUE-TYPE", "family", "x", "border-"};
    // No value may hold both kinds of quote, or the choice of the enclosing quote below would have
    // none left that fits.
    const char *const values[] = {"", "1", "#ff0000", "0.06pt solid #000000", "fo:border=\"", "it's",
                                  "a \"b\"", " fo:color='x' ", "table-cell", "\xe9t\xe9"};
    const char *const blanks[] = {" ", "  ", "\t", "\r\n", "\n"};
    const char *const spoilers = "\"'= /:\xe9xA\t";
    int indexed = 0, found = 0;
    for (int round = 0; round < 4000; round++) {
        std::string tag = next() % 2 ? "style:table-cell-properties" : "style:text-properties";
        std::vector<std::string> held;
        const int count = static_cast<int>(next() % 40);
        for (int k = 0; k < count; k++) {
            std::string prefix = prefixes[next() % (sizeof(prefixes) / sizeof(prefixes[0]))];
            std::string local = locals[next() % (sizeof(locals) / sizeof(locals[0]))];
            // The full name and its local part are both kept, so the lookups below ask with and
            // without the prefix.
            held.push_back(prefix + local);
            held.push_back(local);
            tag += blanks[next() % (sizeof(blanks) / sizeof(blanks[0]))];
            tag += prefix + local;
            if (next() % 4 == 0)
                tag += blanks[next() % (sizeof(blanks) / sizeof(blanks[0]))];
            tag += '=';
            if (next() % 4 == 0)
                tag += blanks[next() % (sizeof(blanks) / sizeof(blanks[0]))];
            std::string value = values[next() % (sizeof(values) / sizeof(values[0]))];
            /* the quote the value does not hold */
            const char quote = value.find('"') != std::string::npos ? '\''
                               : value.find('\'') != std::string::npos ? '"'
                               : (next() % 2 ? '"' : '\'');
            tag += quote + value + quote;
        }
        if (next() % 2)
            tag += next() % 2 ? "/" : " /";
        if (next() % 5 == 0 && !tag.empty())
            tag[next() % tag.size()] = spoilers[next() % std::strlen(spoilers)];
        // The new length runs from 0 to the whole size. A cut inside a value leaves its quote
        // open, like the case t a="xyz in the test above.
        if (next() % 7 == 0)
            tag.resize(next() % (tag.size() + 1));   /* cut like a tag that did not fit */
        TagAttributes ta;
        // Indexed only after the last change to the tag, since a later edit could move or alter
        // the text the table refers to.
        IndexTagAttributes(&ta, tag.c_str());
        indexed += ta.indexed ? 1 : 0;
        // These three keep held from being empty when count is 0, where the remainder by its size
        // would divide by zero. No generated attribute is called font-name, so that one is a sure
        // miss.
        held.push_back("fo:border");
        held.push_back("style:font-name");
        held.push_back("border");
        for (int k = 0; k < 6; k++) {
            const std::string &name = held[next() % held.size()];
            // About a third of the lookups get only 1 to 8 bytes, to meet cut values here too.
            const uint32 size = next() % 3 == 0 ? 1 + next() % 8 : XML_BUFSIZE;
            ExpectSameValue(&ta, tag, name.c_str(), size);
            CONST_STRPTR value = nullptr;
            uint32 len = 0;
            const TagName prepared = TagNameOf(name.c_str());
            found += FindTagAttribute(&ta, &prepared, &value, &len) ? 1 : 0;
        }
        // Stops at the first failing tag instead of reporting thousands more.
        if (HasFailure())
            return;
    }
    /* both ways of looking up, and found values, are reached often */
    EXPECT_GT(indexed, 1500);
    // The upper bound proves that at least 101 of the 4000 tags were left to the search.
    EXPECT_LT(indexed, 3900);
    // Six lookups a round make 24000 in all, so more than a third must find a value.
    EXPECT_GT(found, 8000);
}

} // namespace
