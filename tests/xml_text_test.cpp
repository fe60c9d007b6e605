/* xml_text_test.cpp -- bounded replacement and the conversion of text
 * between the host character set and escaped UTF-8, in both directions. */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "module/ods_limits.h"
#include "xml/xml_tools.h"

namespace {

void Latin1Map()
{
    for (int i = 0; i < UCSMAP_SIZE; i++)
        ucsmap[i] = static_cast<uint32>(i);
}

class XmlText : public ::testing::Test {
protected:
    void SetUp() override
    {
        IExec = platform::Exec();
        IDOS = platform::DOS();
        IUtility = platform::Utility();
        Latin1Map();
    }
    void TearDown() override { Latin1Map(); }

    /* host text -> XML text, into a buffer of the given size; d 1 element
     * text, 3 an attribute value */
    static std::string Export(const std::string &host, uint32 size = XML_BUFSIZE, int32 d = 1)
    {
        char istr[XML_BUFSIZE + 1], xstr[XML_BUFSIZE];
        std::strcpy(istr, host.c_str());
        std::memset(xstr, 'Z', sizeof(xstr));
        ConvertText(xstr, istr, size, d);
        return xstr;
    }

    /* XML text -> host text, into a buffer of the given size */
    static std::string Import(const std::string &xml, uint32 size = XML_BUFSIZE)
    {
        char xstr[XML_BUFSIZE], istr[XML_BUFSIZE];
        std::strcpy(xstr, xml.c_str());
        std::memset(istr, 'Z', sizeof(istr));   /* nothing of this may show through */
        ConvertText(xstr, istr, size, 2);
        return istr;
    }
};

TEST_F(XmlText, EntityStrings)
{
    EXPECT_STREQ(atsign, "&apos;");
    EXPECT_STREQ(gfuess, "&quot;");
    EXPECT_STREQ(lt, "&lt;");
    EXPECT_STREQ(gt, "&gt;");
}

TEST_F(XmlText, ReplaceStringCases)
{
    struct Case { const char *what; std::string sstr; const char *rstr, *nstr; std::string result; };
    const Case cases[] = {
        {"ignores case", "A&LT;b&lt;c", "&lt;", "<", "A<b<c"},
        {"inserted text is not searched again", "aAb", "a", "aa", "aaaab"},
        {"matches do not overlap", "aaa", "aa", "b", "ba"},
        {"longer replacement", "x&y&", "&", "&amp;", "x&amp;y&amp;"},
        {"empty replacement removes", "L_N_", "_", "", "LN"},
        {"at the very end", "abc", "bc", "X", "aX"},
        {"search text longer than the text", "ab", "abc", "X", "ab"},
        {"empty search text", "ab", "", "X", "ab"},
        {"no match", "abc", "x", "yy", "abc"},
        {"case of letters beyond ASCII", "\xC4x\xE4", "\xE4", "ae", "aexae"},
        {"grows to 1023 and no further", std::string(600, 'x'), "x", "xx", std::string(XML_MAXTEXT, 'x')},
        {"a replacement that does not fit is cut", std::string(1021, 'b') + "a", "a", "xyz",
         std::string(1021, 'b') + "xy"},
        {"text of 1023 characters without a match", std::string(XML_MAXTEXT, 'q'), "z", "zz",
         std::string(XML_MAXTEXT, 'q')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char buffer[XML_BUFSIZE];
        std::strcpy(buffer, c.sstr.c_str());
        ReplaceString(buffer, c.rstr, c.nstr);
        EXPECT_EQ(std::string(buffer), c.result);
    }
}

TEST_F(XmlText, ExportCases)
{
    struct Case { const char *what; std::string host, xml; };
    const Case cases[] = {
        {"escapes and UTF-8", "a<\xE4>\"b'", "a&lt;\xC3\xA4&gt;&quot;b&apos;"},
        {"ampersand first", "R&D", "R&amp;D"},
        {"host text that looks like an entity", "&lt;", "&amp;lt;"},
        {"empty", "", ""},
        {"bytes beyond 0x7F", "\xA0\xFF", "\xC2\xA0\xC3\xBF"},
        {"control characters XML cannot hold are left out", "a\x01" "b\x07\x08" "c\x0B\x0C\x1F" "d\x7F",
         "abcd\x7F"},
        {"tab, line feed and carriage return stay in element text", "a\tb\nc\rd", "a\tb\nc\rd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Export(c.host), c.xml);
    }
}

TEST_F(XmlText, AttributeValuesKeepTabsAndLineEndsAsReferences)
{
    /* a reader turns a raw tab or line end of an attribute value into a blank */
    EXPECT_EQ(Export("a\tb\nc\rd", XML_BUFSIZE, 3), "a&#9;b&#10;c&#13;d");
    EXPECT_EQ(Export("x\x07<\"y\x1B", XML_BUFSIZE, 3), "x&lt;&quot;y");
    /* a reference that does not fit is left out whole */
    EXPECT_EQ(Export("ab\n", 6, 3), "ab");
    EXPECT_EQ(Export("ab\n", 8, 3), "ab&#10;");
    /* and comes back through the import as the character itself */
    EXPECT_EQ(Import(Export("1\t2\n3\r4", XML_BUFSIZE, 3)), "1\t2\n3\r4");
}

TEST_F(XmlText, ExportKeepsEntitiesAndSequencesWhole)
{
    /* 300 '<' escape to 1200 bytes: 255 whole entities fit in 1023 */
    std::string xml = Export(std::string(300, '<'));
    EXPECT_EQ(xml.size(), 1020u);
    EXPECT_EQ(xml.substr(1016), "&lt;");

    /* 600 two-byte characters: only whole sequences */
    xml = Export(std::string(600, '\xE4'));
    EXPECT_EQ(xml.size(), 1022u);
    EXPECT_EQ(xml.substr(1020), "\xC3\xA4");

    /* a small destination */
    EXPECT_EQ(Export("ab<cd", 6), "ab");
    EXPECT_EQ(Export("abcdef", 4), "abc");
}

TEST_F(XmlText, ExportMapsThroughUcsmap)
{
    ucsmap[0xA4] = 0x20AC;   /* ISO-8859-15: the euro sign */
    EXPECT_EQ(Export("5\xA4"), "5\xE2\x82\xAC");
    ucsmap[0x81] = 0;        /* a byte that the character set leaves undefined */
    EXPECT_EQ(Export("a\x81z"), "a?z");
    ucsmap[0x82] = 0xFFFE;   /* code points that are no characters of XML */
    ucsmap[0x83] = 0xFFFF;
    ucsmap[0x84] = 0xFFFD;
    EXPECT_EQ(Export("a\x82\x83\x84z"), "a\xEF\xBF\xBDz");
}

TEST_F(XmlText, ImportCases)
{
    struct Case { const char *what; std::string xml, host; };
    const Case cases[] = {
        {"entities and UTF-8", "&quot;Gr\xC3\xBCn&quot;", "\"Gr\xFCn\""},
        {"all five entities", "&apos;&quot;&lt;&gt;&amp;", "'\"<>&"},
        {"entities ignore case", "&LT;&Amp;", "<&"},
        {"escaped ampersand before an entity name", "&amp;lt;", "&lt;"},
        {"escaped escaped ampersand", "a&amp;amp;b", "a&amp;b"},
        {"decimal reference", "&#252;", "\xFC"},
        {"hexadecimal reference", "&#xFC;&#xfc;", "\xFC\xFC"},
        {"reference to a character without host byte", "&#x20AC;", "?"},
        {"reference to no character", "&#0;&#xD800;&#1114112;&#99999999999;", "????"},
        {"malformed references stay text", "&#;&#12&#x;&foo;&", "&#;&#12&#x;&foo;&"},
        {"code point without host byte", "\xE2\x82\xAC" "5", "?5"},
        {"invalid UTF-8", "a\xFF" "b\xC3", "a?b?"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Import(c.xml), c.host);
    }
    EXPECT_EQ(Import("abcdef", 4), "abc");
    EXPECT_EQ(Import(std::string(XML_MAXTEXT, '\xC3')), std::string(XML_MAXTEXT, '?'));
}

TEST_F(XmlText, ImportUsesTheCurrentMap)
{
    /* where several entries carry a code point, the highest index wins */
    ucsmap[193] = 65;
    EXPECT_EQ(Import("A"), "\xC1");

    /* a changed map is used at once, in both directions */
    Latin1Map();
    EXPECT_EQ(Import("\xE2\x82\xAC"), "?");
    ucsmap[0xA4] = 0x20AC;
    EXPECT_EQ(Import("\xE2\x82\xAC&#8364;"), "\xA4\xA4");
    EXPECT_EQ(Import("\xC2\xA4"), "?");   /* U+00A4 is no longer in the map */
    ucsmap[0xA5] = 0x20AC;
    EXPECT_EQ(Import("\xE2\x82\xAC"), "\xA5");
    Latin1Map();
    EXPECT_EQ(Import("\xE2\x82\xAC"), "?");
    EXPECT_EQ(Import("\xC2\xA4"), "\xA4");
}

TEST_F(XmlText, EveryHostByteSurvivesTheRoundTrip)
{
    for (const char *codeset : {"ISO-8859-1", "ISO-8859-15"}) {
        SCOPED_TRACE(codeset);
        if (std::strcmp(codeset, "ISO-8859-15") == 0) {
            /* the eight places where ISO-8859-15 differs from ISO-8859-1 */
            const uint32 diff[][2] = {{0xA4, 0x20AC}, {0xA6, 0x160}, {0xA8, 0x161}, {0xB4, 0x17D},
                                      {0xB8, 0x17E}, {0xBC, 0x152}, {0xBD, 0x153}, {0xBE, 0x178}};
            for (const auto &d : diff)
                ucsmap[d[0]] = d[1];
        }
        /* all but the control characters that XML cannot hold, which the
         * export leaves out */
        std::string host, kept;
        for (int c = 1; c < 256; c++) {
            host += static_cast<char>(c);
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                kept += static_cast<char>(c);
        }
        for (int32 d : {1, 3})
            EXPECT_EQ(Import(Export(host, XML_BUFSIZE, d)), kept) << "direction " << d;
    }
}

} // namespace

/* ---- texts of any length ------------------------------------------------- */

/* A cell text of up to CELLTEXT_MAX characters goes through both directions
 * whole, in buffers of its size, and the result says whether the
 * destination took all of it. */
class XmlLongText : public XmlText {
protected:
    /* 10 characters a step: ASCII, two Latin-1 letters and the escaped ones */
    static std::string Pattern(size_t n)
    {
        static const char step[] = "ab\xE4" "c&d<\xFC'\"";
        std::string s;
        while (s.size() < n)
            s += step;
        s.resize(n);
        return s;
    }
};

TEST_F(XmlLongText, BothDirectionsKeepTheWholeText)
{
    for (size_t n : {size_t{1023}, size_t{1024}, size_t{3199}, size_t{3072}, size_t{CELLTEXT_MAX}}) {
        SCOPED_TRACE(n);
        const std::string host = Pattern(n);
        /* export: at most 6 bytes per character */
        std::vector<char> xml(6 * n + 1, 'Z');
        std::string in = host;
        EXPECT_TRUE(ConvertText(xml.data(), in.data(), static_cast<uint32>(xml.size()), 1));
        const std::string escaped = xml.data();
        EXPECT_GT(escaped.size(), 2 * n);
        EXPECT_EQ(escaped.find_first_of("<>\"'"), std::string::npos);
        /* import, into exactly the room of the text */
        std::vector<char> x(escaped.begin(), escaped.end());
        x.push_back('\0');
        std::vector<char> back(n + 1, 'Z');
        EXPECT_TRUE(ConvertText(x.data(), back.data(), static_cast<uint32>(back.size()), 2));
        EXPECT_EQ(std::string(back.data()), host);
    }
}

TEST_F(XmlLongText, ACutIsTold)
{
    const std::string host = Pattern(5000);
    std::string in = host;

    /* export into the common buffer: whole entities and sequences only */
    std::vector<char> xml(XML_BUFSIZE, 'Z');
    EXPECT_FALSE(ConvertText(xml.data(), in.data(), XML_BUFSIZE, 1));
    EXPECT_LE(std::strlen(xml.data()), XML_MAXTEXT);
    EXPECT_GT(std::strlen(xml.data()), XML_MAXTEXT - 6);

    /* import: one character short of the text is a cut, its room is not */
    std::vector<char> whole(6 * host.size() + 1);
    ASSERT_TRUE(ConvertText(whole.data(), in.data(), static_cast<uint32>(whole.size()), 1));
    for (uint32 room : {uint32{5000}, uint32{5001}, uint32{XML_BUFSIZE}, uint32{CELLTEXT_SIZE}}) {
        SCOPED_TRACE(room);
        std::vector<char> x(whole), back(room, 'Z');
        BOOL fit = ConvertText(x.data(), back.data(), room, 2);
        EXPECT_EQ(fit, room > 5000 ? TRUE : FALSE);
        EXPECT_EQ(std::string(back.data()), host.substr(0, room - 1));
    }

    /* a text that is only ASCII takes the short way and tells the same */
    std::string ascii(4000, 'q');
    std::vector<char> a(ascii.begin(), ascii.end()), out(4000);
    a.push_back('\0');
    EXPECT_FALSE(ConvertText(a.data(), out.data(), 4000, 2));
    EXPECT_EQ(std::string(out.data()), std::string(3999, 'q'));
}

TEST_F(XmlLongText, ShrinkingReplacementKeepsALongText)
{
    /* the entities of a long formula become their characters in place */
    std::string text;
    for (int i = 0; i < 2000; i++)
        text += "&lt;x";
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    ReplaceString(buffer.data(), "&lt;", "<");
    std::string expected;
    for (int i = 0; i < 2000; i++)
        expected += "<x";
    EXPECT_EQ(std::string(buffer.data()), expected);
}
