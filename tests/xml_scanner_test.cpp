/* xml_scanner_test.cpp -- the section scanner on small streams: tag
 * matching, cut tags, look-ahead, attribute values and cell paragraphs.
 * Every stream test runs with stream buffers of 1, 7 and 512 bytes so that
 * refills and seeks fall on buffer boundaries. */
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/test_support.h"
#include "xml/xml_tools.h"

namespace {

// The parameter is the buffer size handed to FOpen. The fixture owns one open stream at a time;
// Stream replaces it and TearDown closes the last one.
class XmlScanner : public ::testing::TestWithParam<LONG> {
protected:
    void SetUp() override { ts::BindPlatformLatin1(); }
    void TearDown() override
    {
        if (fh_ != 0)
            IDOS->FClose(fh_);
    }

    /* Opens a stream holding text, with the test's buffer size. */
    BPTR Stream(const std::string &text)
    {
        // Tests call Stream repeatedly in a loop, and all streams use the same file. The old
        // handle is closed before the file is written anew, so that no stale buffer or open handle
        // remains.
        if (fh_ != 0)
            IDOS->FClose(fh_);
        ts::WriteFile(ts::TempPath("xml_scanner.xml"), text);
        fh_ = IDOS->FOpen("T:xml_scanner.xml", MODE_OLDFILE, GetParam());
        // An ASSERT would not compile here, since it returns without a value from a function that
        // must return a handle.
        EXPECT_NE(fh_, 0);
        return fh_;
    }

    /* What is left in the stream. */
    std::string Rest()
    {
        // Reads up to the end of the stream, so it can be asked just once per stream. The result
        // is held in a LONG because FGetC gives bytes as 0 to 255 and -1 at the end; in a char,
        // the byte 0xFF could not be told from the end.
        std::string s;
        for (LONG c; (c = IDOS->FGetC(fh_)) != -1;)
            s += static_cast<char>(c);
        return s;
    }

    BPTR fh_ = 0;
};

INSTANTIATE_TEST_SUITE_P(XmlBufferSizes, XmlScanner, ::testing::Values(1, 7, 512));

// One call of FindXMLSection and its outcome. size counts the terminator, so the text found has at
// most size-1 characters. complete stands for a self-closing tag, recognised by the '/' before the
// '>'.
struct FindCase {
    const char *what;
    const char *stream;
    const char *sname;
    uint32 size;
    BOOL found;
    const char *text;
    BOOL trunc;
    BOOL complete;
    const char *rest;   /* the stream after the call */
};

// A name matches as a prefix of the tag: "table:table-cell" also finds table:table-cells, and a
// trailing blank in the name shuts such longer names out. With size 8, "<abcdefg>" fits with its
// terminator, while "<abcdefgh>x" gives "abcdefg" and leaves "h>x" unread. In "<<a>" the second
// '<' is used up as the differing byte, so the tag is missed.
const FindCase findCases[] = {
    {"trailing blank needs an attribute", "<table:table-row table:style-name=\"ro1\"><table:table table:name=\"S\">x",
     "table:table ", 1024, TRUE, "table:table table:name=\"S\"", FALSE, FALSE, "x"},
    {"name without blank", "<table:table-row table:style-name=\"ro1\">x", "table:table-row", 1024, TRUE,
     "table:table-row table:style-name=\"ro1\"", FALSE, FALSE, "x"},
    {"longer name begins with it", "<table:table-cells>x", "table:table-cell", 1024, TRUE,
     "table:table-cells", FALSE, FALSE, "x"},
    {"self-closing", "<table:table-cell table:style-name=\"ce1\" office:value-type=\"float\"/>x",
     "table:table-cell", 1024, TRUE, "table:table-cell table:style-name=\"ce1\" office:value-type=\"float\"/",
     FALSE, TRUE, "x"},
    {"open tag", "<table:table-cell>x", "table:table-cell", 1024, TRUE, "table:table-cell", FALSE, FALSE, "x"},
    {"end tag", "<table:table-cell/></table:table-row>x", "/table:table-row", 1024, TRUE,
     "/table:table-row", FALSE, FALSE, "x"},
    {"prefix", "<office:x/><style:style style:name=\"a\">x", "style:", 1024, TRUE,
     "style:style style:name=\"a\"", FALSE, FALSE, "x"},
    {"empty name takes the next tag", "ab<c d>x", "", 1024, TRUE, "c d", FALSE, FALSE, "x"},
    {"names are case-sensitive", "<TABLE:table-cell/>", "table:table-cell", 1024, FALSE, "", FALSE, FALSE, ""},
    {"byte after '<' differs: scan goes on after it", "<x<a>y", "a", 1024, TRUE, "a", FALSE, FALSE, "y"},
    {"differing byte is consumed, not taken as '<'", "<<a>", "a", 1024, FALSE, "", FALSE, FALSE, ""},
    {"no tag", "plain text", "a", 1024, FALSE, "", FALSE, FALSE, ""},
    {"stream ends inside the tag", "<office:body office:x", "office:body", 1024, TRUE,
     "office:body office:x", TRUE, FALSE, ""},
    {"stream ends inside the name", "<office:bo", "office:body", 1024, FALSE, "", FALSE, FALSE, ""},
    {"tag of size-1 characters fits", "<abcdefg>x", "a", 8, TRUE, "abcdefg", FALSE, FALSE, "x"},
    {"tag of size characters is cut, its rest stays", "<abcdefgh>x", "a", 8, TRUE, "abcdefg", TRUE, FALSE, "h>x"},
    {"name longer than the buffer", "<abcdefghij>x", "abcdefghij", 4, TRUE, "abc", TRUE, FALSE, ">x"},
};

TEST_P(XmlScanner, FindXMLSectionCases)
{
    for (const FindCase &c : findCases) {
        SCOPED_TRACE(c.what);
        BPTR fh = Stream(c.stream);
        char buffer[XML_BUFSIZE];
        // Filling with 'Z' makes a missing terminator or an untouched buffer show up in the
        // comparison, also where an empty text is expected.
        std::memset(buffer, 'Z', sizeof(buffer));
        // complete starts as the opposite of what is expected, so the call has to set it itself.
        // trunc must start FALSE, because the scanner sets it but does not clear it.
        BOOL trunc = FALSE, complete = !c.complete;
        EXPECT_EQ(FindXMLSection(fh, c.sname, c.size, buffer, &trunc, &complete), c.found);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(trunc, c.trunc);
        // After a failed search the test makes no demand on complete; the other outputs are
        // checked in both cases.
        if (c.found) {
            EXPECT_EQ(complete, c.complete);
        }
        EXPECT_EQ(Rest(), c.rest);
    }
}

TEST_P(XmlScanner, LongTagIsCutAndItsRestSkipped)
{
    std::string attr(1990, 'v');
    // The first tag has 20 characters before the value, then 1990 of value and two more, 2012 in
    // all. The buffer takes 1023 of them: the 20 and 1003 letters 'v'.
    BPTR fh = Stream("<table:table-cell a=\"" + attr + "\"/><table:table-cell/>");
    char buffer[XML_BUFSIZE];
    BOOL trunc = FALSE, complete = FALSE;
    ASSERT_TRUE(FindXMLSection(fh, "table:table-cell", XML_BUFSIZE, buffer, &trunc, &complete));
    EXPECT_EQ(std::strlen(buffer), XML_MAXTEXT);
    EXPECT_EQ(std::string(buffer), ("table:table-cell a=\"" + attr).substr(0, XML_MAXTEXT));
    EXPECT_TRUE(trunc);
    // The tag does end in "/>", but the '/' lies beyond the cut. A caller that sees trunc set
    // therefore cannot rely on complete being FALSE to mean an open tag.
    EXPECT_FALSE(complete);

    /* the flag is only ever set: a later tag that fits leaves it TRUE */
    ASSERT_TRUE(FindXMLSection(fh, "table:table-cell", XML_BUFSIZE, buffer, &trunc, &complete));
    // The search starts in the unread rest of the long tag. That rest holds no '<', so it is
    // passed over and the following cell is found.
    EXPECT_STREQ(buffer, "table:table-cell/");
    EXPECT_TRUE(complete);
    EXPECT_TRUE(trunc);
    // At the end of the stream the call fails and empties the buffer, so the text of the previous
    // tag does not linger.
    EXPECT_FALSE(FindXMLSection(fh, "table:table-cell", XML_BUFSIZE, buffer, &trunc, &complete));
    EXPECT_STREQ(buffer, "");
}

/* Passing an end tag: the same tags as FindXMLSection finds, consumed up
 * to the '>' however long they are, and nothing after them. */
TEST_P(XmlScanner, SkipXMLSectionPassesTheTagWhole)
{
    // The stream is a std::string because one case is put together at run time, with 3000 blanks
    // inside the tag.
    struct SkipCase {
        const char *what;
        std::string stream;
        const char *sname;
        BOOL found;
        const char *rest;
    };
    const SkipCase cases[] = {
        {"content before the end tag", "<text:p>a</text:p></table:table-cell><table:table-cell/>",
         "/table:table-cell", TRUE, "<table:table-cell/>"},
        {"longer name begins with it", "</table:table-cells>x</table:table-cell>y", "/table:table-cell", TRUE,
         "x</table:table-cell>y"},
        {"blanks beyond a buffer's size", "</table:table-cell" + std::string(3000, ' ') + "><c/>",
         "/table:table-cell", TRUE, "<c/>"},
        {"stream ends inside the tag", "</table:table-cell  ", "/table:table-cell", TRUE, ""},
        {"no such tag", "<a/>text", "/table:table-cell", FALSE, ""},
    };
    // There is no buffer to fill, so the 3000 blanks before the '>' are consumed whole, where
    // FindXMLSection would stop at its size. The name is a prefix here as well:
    // </table:table-cells> counts as a hit for "/table:table-cell". A tag that the stream cuts
    // after its name still counts as found.
    for (const SkipCase &c : cases) {
        SCOPED_TRACE(c.what);
        BPTR fh = Stream(c.stream);
        EXPECT_EQ(SkipXMLSection(fh, c.sname), c.found);
        EXPECT_EQ(Rest(), c.rest);
    }
}

TEST_P(XmlScanner, TagOfExactly1023CharactersFits)
{
    // One 'a' and 1022 'b' make 1023 characters, which fill a buffer of 1024 together with the
    // terminator.
    std::string tag = std::string("a").append(XML_MAXTEXT - 1, 'b');
    BPTR fh = Stream("<" + tag + "><c/>");
    char buffer[XML_BUFSIZE];
    BOOL trunc = FALSE, complete = FALSE;
    ASSERT_TRUE(FindXMLSection(fh, "a", XML_BUFSIZE, buffer, &trunc, &complete));
    EXPECT_EQ(std::string(buffer), tag);
    EXPECT_FALSE(trunc);
    // Although the buffer is full, the '>' has been read as well; the scanner has to look at the
    // byte after the last one that fits to tell a whole tag from a cut one.
    EXPECT_EQ(Rest(), "<c/>");
}

// CheckString compares the stream with the name byte by byte from the current position and
// consumes what it reads. An empty name is TRUE without reading anything, and a stream that ends
// before the name does gives FALSE. The 0xE4 case fails if the name's bytes are compared as signed
// chars: FGetC gives 228, the signed char is -28.
TEST_P(XmlScanner, CheckString)
{
    struct Case { const char *stream, *sname; BOOL result; const char *rest; };
    const Case cases[] = {
        {"table:x", "table:", TRUE, "x"},
        {"tabXe:x", "table:", FALSE, "e:x"},   /* consumes up to the differing byte */
        {"tab", "table:", FALSE, ""},
        {"abc", "", TRUE, "abc"},
        {"\xE4x", "\xE4", TRUE, "x"},           /* unsigned bytes */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stream);
        BPTR fh = Stream(c.stream);
        EXPECT_EQ(CheckString(fh, c.sname), c.result);
        EXPECT_EQ(Rest(), c.rest);
    }
}

TEST_P(XmlScanner, CheckofSectionLeavesThePosition)
{
    struct Case { const char *sname; BOOL result; };
    const Case cases[] = {
        {"/table:table-row", TRUE},
        {"table:table-row ", FALSE},
        {"/table:table", TRUE},
        {"table:table-cell", FALSE},   /* only the next tag counts, not a later one */
        {"", TRUE},
    };
    // The next tag is the row's end tag, which stands after text and before a cell. Names without
    // the leading '/' do not match it, and the cell behind it must not be reached. An empty name
    // accepts whichever tag comes next.
    const std::string text = "  abc</table:table-row><table:table-cell/>";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sname);
        BPTR fh = Stream(text);
        // One byte is read first so that the position to restore is not the start of the file. A
        // look-ahead that went back to 0 would show up as an extra blank in Rest.
        ASSERT_EQ(IDOS->FGetC(fh), ' ');
        EXPECT_EQ(CheckofSection(fh, c.sname), c.result);
        EXPECT_EQ(Rest(), text.substr(1));
    }
    // Without a tag the look-ahead runs to the end of the stream, and has to come back from there
    // too.
    BPTR fh = Stream("no tag here");
    ASSERT_EQ(IDOS->FGetC(fh), 'n');
    EXPECT_FALSE(CheckofSection(fh, "a"));
    EXPECT_EQ(Rest(), "o tag here");
}

// A global, because the DebugPrintF hook gets a format and its arguments but nothing that could
// lead it to a test's own data.
std::string traced;

// Takes the place of DebugPrintF and appends the formatted line to traced. A line longer than 255
// characters would be cut by the local buffer; the lines expected below are far shorter.
void CaptureDebug(CONST_STRPTR fmt, ...)
{
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    traced += line;
}

TEST_P(XmlScanner, TraceLines)
{
    // The table is copied and one entry replaced, so the platform's own table stays as it is.
    // IExec then points at this local copy, which ends with the test.
    ExecIFace capture = *platform::Exec();
    capture.DebugPrintF = CaptureDebug;
    IExec = &capture;
    traced.clear();
    BPTR fh = Stream("<table:table-row><table:table-cell/>");
    char buffer[XML_BUFSIZE];
    BOOL trunc = FALSE, complete = FALSE;
    // The calls up to the restoring of IExec are checked with EXPECT, which goes on after a
    // failure. An ASSERT would leave the test early and IExec pointing at a dead local.
    EXPECT_TRUE(FindXMLSection(fh, "table:table-row", XML_BUFSIZE, buffer, &trunc, &complete));
    EXPECT_TRUE(CheckofSection(fh, "table:table-cell"));
    EXPECT_FALSE(CheckofSection(fh, "/table:table-row"));
    EXPECT_FALSE(FindXMLSection(fh, "/table:table", XML_BUFSIZE, buffer, &trunc, &complete));
    IExec = platform::Exec();
    // FindXMLSection traces the name it looks for, not the tag it finds: the last search names
    // </table:table>, which the stream does not hold. It adds a line just for a failure, while
    // CheckofSection reports both results.
    EXPECT_EQ(traced,
              "FindXMLSection: <table:table-row>\n"
              "CheckofSection  : table:table-cell TRUE\n"
              "CheckofSection  : /table:table-row FALSE\n"
              "FindXMLSection: </table:table>\n"
              "FindXMLSection: FALSE\n");
}

/* ---- attribute values ------------------------------------------------ */

TEST(XmlAttribute, GetSectionParameterCases)
{
    // A plain TEST has no fixture to bind the platform for it.
    ts::BindPlatformLatin1();
    // spara is the attribute's name and dstring the text of a tag without its '<' and '>', as
    // FindXMLSection delivers it. size again includes the terminator.
    struct Case {
        const char *what, *spara, *dstring;
        uint32 size;
        const char *value;
        BOOL trunc;
    };
    // With size 8, "1234567" is whole and "12345678" is cut to the same seven characters with
    // trunc set. The tag's last character is not taken into a value, so the unclosed a="xyz gives
    // "xy". A name without a prefix also matches after a ':', so "value-type" takes the calcext
    // value that comes first, while "office:value-type" passes it by. Text inside a quoted value
    // is not searched, whichever quote encloses it.
    const Case cases[] = {
        {"plain", "style:name", "style:style style:name=\"ce1\" style:family=\"table-cell\"", 1024, "ce1", FALSE},
        {"second attribute", "style:family", "style:style style:name=\"ce1\" style:family=\"table-cell\"", 1024,
         "table-cell", FALSE},
        {"missing", "style:parent", "style:style style:name=\"ce1\" style:family=\"table-cell\"", 1024, "", FALSE},
        {"attribute names ignore case", "style:name", "style:style STYLE:NAME=\"Ce1\"/", 1024, "Ce1", FALSE},
        {"substring: first occurrence wins", "value-type",
         "table:table-cell calcext:value-type=\"string\" office:value-type=\"float\"", 1024, "string", FALSE},
        {"value of size-1 characters is whole", "a", "t a=\"1234567\"/", 8, "1234567", FALSE},
        {"longer value is cut", "a", "t a=\"12345678\"/", 8, "1234567", TRUE},
        {"last character is never part of a value", "a", "t a=\"xyz", 1024, "xy", FALSE},
        {"name at the end of the text", "a", "t a=", 1024, "", FALSE},
        {"text no longer than the name", "style:name", "style:name", 1024, "", FALSE},
        {"empty value", "a", "t a=\"\" b=\"2\"", 1024, "", FALSE},
        /* quotes of either kind */
        {"single-quoted value", "table:formula", "table:table-cell table:formula='of:=\"x\"&amp;1' b=\"2\"", 1024,
         "of:=\"x\"&amp;1", FALSE},
        {"an apostrophe inside double quotes", "a", "t a=\"it's\" b='2'", 1024, "it's", FALSE},
        {"blanks around the '='", "a", "t a = '1' b=\"2\"", 1024, "1", FALSE},
        {"unclosed single-quoted value", "a", "t a='xyz", 1024, "xy", FALSE},
        /* the name where it stands as an attribute, nowhere else */
        {"inside another attribute's single-quoted value", "table:formula",
         "table:table-cell office:string-value='table:formula=\"of:=1\"' table:formula=\"of:=2\"", 1024, "of:=2",
         FALSE},
        {"inside another attribute's double-quoted value", "table:formula",
         "table:table-cell office:string-value=\"a table:formula='of:=1'\" table:formula='of:=2'", 1024, "of:=2",
         FALSE},
        {"closing quote of a value right after the name", "b", "t a=\"x b=\" b=\"2\"", 1024, "2", FALSE},
        {"only inside a value", "table:formula", "t office:string-value='table:formula=\"of:=1\"'", 1024, "", FALSE},
        {"at the end of a longer name", "table:formula", "t xtable:formula=\"bad\" table:formula=\"good\"", 1024,
         "good", FALSE},
        {"at the start of a longer name", "fo:border",
         "style:table-cell-properties fo:border-left=\"0.06pt solid #000000\"/", 1024, "", FALSE},
        {"the sides and the whole", "fo:border",
         "style:table-cell-properties fo:border-left=\"none\" fo:border=\"0.06pt solid #000000\"/", 1024,
         "0.06pt solid #000000", FALSE},
        {"a name without '=' is no attribute", "a", "t a b=\"a\" a=\"2\"", 1024, "2", FALSE},
        {"the element's own name", "table:table-cell", "table:table-cell a=\"table:table-cell\"", 1024, "", FALSE},
        {"a prefixed name asks for its prefix", "office:value-type",
         "table:table-cell calcext:value-type=\"error\" office:value-type=\"string\"", 1024, "string", FALSE},
        {"a name without prefix after the prefix", "number-columns-repeated",
         "table:table-cell table:number-columns-repeated=\"3\"/", 1024, "3", FALSE},
        {"white space of every kind before a name", "b", "t\ta=\"1\"\r\nb=\"2\"", 1024, "2", FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char buffer[XML_BUFSIZE];
        std::memset(buffer, 'Z', sizeof(buffer));
        BOOL trunc = FALSE;
        // Called directly with a tag text, so no stream is involved and these cases need no run
        // per buffer size.
        GetSectionParameter(c.spara, c.dstring, c.size, buffer, &trunc);
        EXPECT_STREQ(buffer, c.value);
        EXPECT_EQ(trunc, c.trunc);
    }
    /* a missing attribute leaves a set flag alone */
    char buffer[16];
    BOOL trunc = TRUE;
    // FALSE from this call must not be read as "found and whole": the flag is touched when a value
    // is cut and otherwise keeps what the caller put there.
    GetSectionParameter("b", "t a=\"1\"", sizeof(buffer), buffer, &trunc);
    EXPECT_TRUE(trunc);
}

/* The search reads the tag a block at a time; it must give what the plain
 * rule gives: walking the tag from its start, the first place outside every
 * quoted value (a value runs from a quote, " or ', to the next quote of the
 * same kind) where the name stands ignoring case after a blank (or after a
 * ':' for a name without a prefix), followed by '=' and a quote with blanks
 * allowed around the '='; the value runs from after that quote to the next
 * one like it or the tag's last character.  Random tags of all lengths
 * around the block size, with names in either case, Latin-1 letters, both
 * quotes, blanks around '=' and cut values. */
TEST(XmlAttribute, BlockSearchAgreesWithThePlainRule)
{
    ts::BindPlatformLatin1();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // A direct, slow form of the rule against which GetSectionParameter is compared. It walks one
    // character at a time, keeps the open quote as its state, and sets trunc just for a value that
    // does not fit.
    auto reference = [&](const std::string &spara, const std::string &d, uint32 size, BOOL &trunc) {
        std::string value;
        if (d.size() <= spara.size())
            return value;
        const bool local = spara.find(':') == std::string::npos;
        char quote = 0;
        for (size_t i = 0; i < d.size(); i++) {
            // Inside a value nothing is compared. The closing quote is skipped by the same
            // continue, so it can neither open a new value nor stand before a name; in t a="x b="
            // b="2" the first b= is therefore passed over.
            if (quote != 0) {
                if (d[i] == quote)
                    quote = 0;
                continue;
            }
            if (d[i] == '"' || d[i] == '\'') {
                quote = d[i];
                continue;
            }
            // Position 0 belongs to the element's own name and cannot start an attribute.
            // Elsewhere a blank must come before the name, or a ':' if the name has no prefix of
            // its own.
            if (i == 0 || !(blank(d[i - 1]) || (local && d[i - 1] == ':')))
                continue;
            // Near the end of the tag fewer characters may remain than the name has. The
            // comparison then meets the terminating zero of c_str, which differs from the name's
            // character, and stops there.
            if (IUtility->Strnicmp(d.c_str() + i, spara.c_str(), static_cast<LONG>(spara.size())) != 0)
                continue;
            size_t j = i + spara.size();
            while (j < d.size() && blank(d[j]))
                j++;
            // A name that lacks its '=' or the quote after it is no attribute. The walk goes on
            // from the next position instead of giving up, so t a b="a" a="2" still yields "2".
            if (j >= d.size() || d[j] != '=')
                continue;
            j++;
            while (j < d.size() && blank(d[j]))
                j++;
            if (j >= d.size() || (d[j] != '"' && d[j] != '\''))
                continue;
            const char q = d[j];
            // The loop stops before the tag's last character even when no closing quote has come.
            // d is longer than the name at this point, so the subtraction cannot wrap below zero.
            for (size_t k = j + 1; k < d.size() - 1 && d[k] != q; k++) {
                // The value is full and one more character is waiting, which is what makes it a
                // cut. With size 1 there is room for the terminator alone, so a value of one
                // character already counts as cut.
                if (value.size() == size - 1) {
                    trunc = TRUE;
                    break;
                }
                value += d[k];
            }
            // The first attribute that matches decides, even if its value is empty; a later one
            // with the same name is not looked at.
            break;
        }
        return value;
    };
    // The names come with and without a prefix, from one character to 23. The bytes 0xE9 and 0xC9
    // are the small and the capital form of one Latin-1 letter, so ignoring case has to work
    // beyond ASCII.
    const char *const names[] = {"table:style-name", "table:formula", "number-columns-repeated",
                                 "value-type", "a", "xy", "\xe9t\xe9", "t\xe9"};
    // Fragments rather than whole attributes: many open a quote without closing it, so that joined
    // at random they put names inside values, against other names, and before loose blanks and '='
    // signs.
    const char *const pieces[] = {"table:", "TABLE:", "style-name=\"", "Formula=\"", " ", "\"",
                                  "value-type", "VALUE-TYPE=\"", "number-columns-repeated=\"",
                                  "x", "y", "X", "Y", "a=", "\xc9T\xc9=\"", "t\xc9=\"", "ce12", "=\"\"",
                                  "'", "='", " = '", "\t", " a", ":", "office:", " table:formula='",
                                  " xy=\"", " a=\"", "\tt\xe9 =\"", " office:value-type='"};
    // A fixed seed repeats the same tags on every run, so a failure can be reproduced. The shift
    // in next drops the low bits, which vary least in a generator of this kind.
    uint32 seed = 12345;
    auto next = [&seed] { seed = seed * 1103515245u + 12345u; return seed >> 8; };
    int values = 0;   /* lookups that found a value: the rule's cases are reached */
    for (int round = 0; round < 4000; round++) {
        std::string d;
        size_t want = next() % 120;
        while (d.size() < want)
            d += pieces[next() % (sizeof(pieces) / sizeof(pieces[0]))];
        // Sizes from 1 to 12 are shorter than many of the values, so cuts are frequent and the
        // trunc flag is compared in both states.
        const uint32 size = 1 + next() % 12;
        for (int k = 0; k < 4; k++) {
            CONST_STRPTR name = names[next() % (sizeof(names) / sizeof(names[0]))];
            SCOPED_TRACE("tag <" + d + "> name " + name + " size " + std::to_string(size));
            BOOL t1 = FALSE, t2 = FALSE;
            std::string want1 = reference(name, d, size, t1);
            char one[XML_BUFSIZE];
            GetSectionParameter(name, d.c_str(), size, one, &t2);
            EXPECT_EQ(std::string(one), want1);
            EXPECT_EQ(t2, t1);
            values += want1.empty() ? 0 : 1;
        }
        // Stops after the first round with a failure, since later rounds would mostly add more of
        // the same output.
        if (HasFailure())
            return;
    }
    // 4000 rounds of four lookups make 16000. Without this bound the test could pass with both
    // sides finding nothing.
    EXPECT_GT(values, 1000);
}

/* ---- cell paragraphs --------------------------------------------------- */

struct TextCase {
    // stream is the input, text what GetXMLText must store, and rest what must still be unread
    // afterwards.
    const char *what;
    std::string stream;
    std::string text;
    std::string rest;
};

// A space element without a count gives one blank, but one whose count is no number gives none.
// Entities stay as they are, and an '&' inside CDATA is stored as "&amp;" so that it reads the
// same way later: "&amp;" there comes out as "&amp;amp;". If no paragraph follows, the stream goes
// back to where it was, including white space and comments. After the last paragraph, white space
// is given back too, but a comment standing directly after it is consumed.
const TextCase textCases[] = {
    {"single and counted spaces", "<text:p>a<text:s/>b<text:s text:c=\"3\"/>c</text:p><z/>", "a b   c", "<z/>"},
    {"attributes on the start tag", "<text:p text:style-name=\"P1\">x</text:p><z/>", "x", "<z/>"},
    {"white space before the paragraph", "\n    <text:p>x</text:p><z/>", "x", "<z/>"},
    {"spans and links: tags dropped, text kept",
     "<text:p>a<text:span text:style-name=\"T1\">b<text:span>c</text:span></text:span>"
     "<text:a xlink:href=\"http://e.org/?a=1&amp;b=2\">d</text:a>e</text:p><z/>",
     "abcde", "<z/>"},
    {"tab, line break, soft page break",
     "<text:p>a<text:tab/>b<text:line-break/>c<text:soft-page-break/>d</text:p><z/>", "a\tb\ncd", "<z/>"},
    {"counted space written differently", "<text:p>a<text:s text:c=\"2\" />b</text:p><z/>", "a  b", "<z/>"},
    {"space element with other attributes", "<text:p>a<text:s text:style-name=\"x\"/>b</text:p>", "a b", ""},
    {"count that is no number", "<text:p>a<text:s text:c=\"x\"/>b</text:p>", "ab", ""},
    {"entities are left for ConvertText", "<text:p>a&amp;b&lt;c</text:p>", "a&amp;b&lt;c", ""},
    {"'>' inside a quoted attribute", "<text:p>a<text:a xlink:href=\"x>y\">b</text:a></text:p><z/>", "ab", "<z/>"},
    {"every paragraph, joined by a line feed", "<text:p>a</text:p><text:p>b</text:p>", "a\nb", ""},
    {"empty paragraph", "<text:p></text:p></table:table-cell>", "", "</table:table-cell>"},
    {"self-closing paragraph takes nothing later",
     "<text:p/></table:table-cell><table:table-cell><text:p>later</text:p>", "",
     "</table:table-cell><table:table-cell><text:p>later</text:p>"},
    {"self-closing paragraph with attributes", " <text:p text:style-name=\"P1\"/><z/>", "", "<z/>"},
    {"no paragraph: nothing consumed", "</table:table-cell><table:table-cell><text:p>later</text:p>", "",
     "</table:table-cell><table:table-cell><text:p>later</text:p>"},
    {"another element first: nothing consumed", "  <text:h>h</text:h>", "", "  <text:h>h</text:h>"},
    {"a longer name is no paragraph", "<text:page-number>1</text:page-number>", "",
     "<text:page-number>1</text:page-number>"},
    {"no tag at all", "abc", "", "abc"},
    {"empty stream", "", "", ""},
    {"unclosed paragraph ends at the cell's end tag", "<text:p>ab</table:table-cell><table:table-cell><text:p>c",
     "ab", "</table:table-cell><table:table-cell><text:p>c"},
    {"unclosed paragraph ends before the next paragraph", "<text:p>ab<text:p>c</text:p>", "ab\nc", ""},
    {"stream ends inside the paragraph", "<text:p>abc", "abc", ""},
    {"stream ends inside a tag", "<text:p>abc<text:sp", "abc", ""},
    {"a comment before the paragraph is passed over",
     "<office:annotation><dc:creator>me</dc:creator><text:p>note</text:p></office:annotation>"
     "<text:p>value</text:p><z/>", "value", "<z/>"},
    {"a comment without a paragraph after it: nothing consumed",
     "<office:annotation><text:p>note</text:p></office:annotation></table:table-cell>", "",
     "<office:annotation><text:p>note</text:p></office:annotation></table:table-cell>"},
    /* the paragraphs of a cell, as LibreOffice writes a multi-line cell */
    {"lines with an empty one, up to the cell's end tag",
     "<text:p>one</text:p><text:p/><text:p>three</text:p></table:table-cell>", "one\n\nthree",
     "</table:table-cell>"},
    {"a last empty paragraph is an empty last line", "<text:p>a</text:p><text:p></text:p><z/>", "a\n", "<z/>"},
    {"white space between paragraphs is passed over, before the end tag kept",
     "<text:p>a</text:p>\n  <text:p>b</text:p>\n </table:table-cell>", "a\nb", "\n </table:table-cell>"},
    {"line breaks and spans in several paragraphs",
     "<text:p>a<text:line-break/>b</text:p><text:p><text:span text:style-name=\"T1\">c<text:span>d</text:span>"
     "</text:span><text:a xlink:href=\"x\">e</text:a></text:p><z/>", "a\nb\ncde", "<z/>"},
    {"a comment between the paragraphs",
     "<text:p>a</text:p><office:annotation><text:p>note</text:p></office:annotation><text:p>b</text:p><z/>",
     "a\nb", "<z/>"},
    {"a comment after the text is passed over",
     "<text:p>a</text:p><office:annotation office:display=\"true\"><dc:creator>me</dc:creator>"
     "<text:p>note</text:p></office:annotation></table:table-cell>", "a", "</table:table-cell>"},
    {"a comment inside a paragraph is no part of its text",
     "<text:p>a<office:annotation><text:p>note<text:line-break/>2</text:p></office:annotation>b"
     "<office:annotation-end/>c</text:p><z/>", "abc", "<z/>"},
    {"self-closed comments", "<office:annotation/><text:p>a</text:p><office:annotation/><z/>", "a", "<z/>"},
    {"another element after the paragraphs stops the reading",
     "<text:p>a</text:p><draw:frame><text:p>in a frame</text:p></draw:frame><text:p>b</text:p>", "a",
     "<draw:frame><text:p>in a frame</text:p></draw:frame><text:p>b</text:p>"},
    {"a table element after a paragraph", "<text:p>a</text:p><table:table-cell><text:p>b</text:p>", "a",
     "<table:table-cell><text:p>b</text:p>"},
    {"a comment cut by the cell's end", "<text:p>a</text:p><office:annotation><text:p>n</text:p></table:table-cell>",
     "a", "<office:annotation><text:p>n</text:p></table:table-cell>"},
    /* markup that is no element: a CDATA section is text, XML comments
     * and processing instructions are none */
    {"a CDATA section is the paragraph's text", "<text:p><![CDATA[A]]></text:p><z/>", "A", "<z/>"},
    {"CDATA beside text, with markup characters and an ampersand",
     "<text:p>x<![CDATA[<b>&amp; \"q\" ]]]]>y</text:p><z/>", "x<b>&amp;amp; \"q\" ]]y", "<z/>"},
    {"CDATA with a table tag and an end tag inside",
     "<text:p><![CDATA[</text:p><table:table-cell>]]></text:p><z/>", "</text:p><table:table-cell>", "<z/>"},
    {"an empty CDATA section and one in a span",
     "<text:p>a<![CDATA[]]><text:span><![CDATA[b]]></text:span></text:p><z/>", "ab", "<z/>"},
    {"XML comments and processing instructions inside a paragraph",
     "<text:p>a<!-- x > y \" </text:p> -->b<?pi a > b?>c<!---->d</text:p><z/>", "abcd", "<z/>"},
    {"an XML comment before and between the paragraphs",
     "<!-- first --><text:p>a</text:p><!-- <text:p>no</text:p> --><?pi x?><text:p>b</text:p><z/>", "a\nb",
     "<z/>"},
    {"an XML comment without a paragraph after it: nothing consumed", "<!-- c --></table:table-cell>", "",
     "<!-- c --></table:table-cell>"},
    {"CDATA inside an office:annotation is passed over with it",
     "<office:annotation><text:p><![CDATA[</office:annotation>]]></text:p></office:annotation>"
     "<text:p>v</text:p><z/>", "v", "<z/>"},
    {"a CDATA section the stream cuts", "<text:p>a<![CDATA[bc", "abc", ""},
    {"single-quoted attributes", "<text:p text:style-name='P1'>a<text:s text:c='3'/>b<text:a xlink:href='x\">y'>c</text:a>"
     "</text:p><text:p text:style-name='P\"2'>d</text:p><z/>", "a   bc\nd", "<z/>"},
};

TEST_P(XmlScanner, GetXMLTextCases)
{
    for (const TextCase &c : textCases) {
        SCOPED_TRACE(c.what);
        BPTR fh = Stream(c.stream);
        char data[XML_BUFSIZE];
        std::memset(data, 'Z', sizeof(data));
        // TRUE says that nothing was cut, not that a paragraph was found: the cases without one
        // expect TRUE and an empty text as well.
        EXPECT_TRUE(GetXMLText(fh, data, sizeof(data)));
        EXPECT_EQ(std::string(data), c.text);
        EXPECT_EQ(Rest(), c.rest);
    }
}

/* A destination of any size takes the text whole; a cut one says so, and
 * the stream still ends up after the last paragraph. */
TEST_P(XmlScanner, GetXMLTextTellsACutAndTakesLongTexts)
{
    /* three paragraphs of 15000 characters, with entities and spans: far
     * beyond 1024 bytes, whole in a buffer of the cell text's size */
    std::string xml, text;
    // Each piece of line has 12 letters and the five bytes of "&amp;", which stay unconverted, so
    // a paragraph takes 17000 bytes. Three of them with two line feeds make 51002, which
    // CELLTEXT_XMLSIZE has to hold along with the terminator.
    for (char c : {'a', 'b', 'c'}) {
        std::string line;
        for (int i = 0; i < 1000; i++)
            line += std::string(12, c) + "&amp;";
        xml += "<text:p><text:span text:style-name=\"T1\">" + line + "</text:span></text:p>";
        text += (text.empty() ? "" : "\n") + line;
    }
    std::vector<char> big(CELLTEXT_XMLSIZE, 'Z');
    BPTR fh = Stream(xml + "</table:table-cell>");
    EXPECT_TRUE(GetXMLText(fh, big.data(), CELLTEXT_XMLSIZE));
    EXPECT_EQ(std::string(big.data()), text);
    EXPECT_EQ(Rest(), "</table:table-cell>");

    /* the same into exactly its size, and into one byte less */
    std::vector<char> exact(text.size() + 1, 'Z');
    // The extra byte is for the terminator. With one byte less, the last character is lost and the
    // call returns FALSE; that character is the ';' of an entity, so a cut can leave an incomplete
    // entity at the end.
    fh = Stream(xml + "<z/>");
    EXPECT_TRUE(GetXMLText(fh, exact.data(), static_cast<uint32>(exact.size())));
    EXPECT_EQ(std::string(exact.data()), text);
    fh = Stream(xml + "<z/>");
    EXPECT_FALSE(GetXMLText(fh, exact.data(), static_cast<uint32>(exact.size() - 1)));
    EXPECT_EQ(std::string(exact.data()), text.substr(0, text.size() - 1));
    EXPECT_EQ(Rest(), "<z/>");

    /* a cut that falls on the line feed between two paragraphs, or on
     * counted spaces */
    char small[4];
    // Three characters and the terminator fill the buffer. The line feed before the second
    // paragraph finds no room, so the text is cut although "abc" itself is whole, and the second
    // paragraph is still read past.
    fh = Stream("<text:p>abc</text:p><text:p>d</text:p><z/>");
    EXPECT_FALSE(GetXMLText(fh, small, sizeof(small)));
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(Rest(), "<z/>");
    // After the 'a' there is room for two of the five blanks, and the result is FALSE.
    fh = Stream("<text:p>a<text:s text:c=\"5\"/></text:p><z/>");
    EXPECT_FALSE(GetXMLText(fh, small, sizeof(small)));
    EXPECT_STREQ(small, "a  ");
    EXPECT_EQ(Rest(), "<z/>");
    // The counterpart: the same three characters with nothing after them fit exactly, so the
    // result is TRUE.
    fh = Stream("<text:p>abc</text:p><z/>");
    EXPECT_TRUE(GetXMLText(fh, small, sizeof(small)));
    EXPECT_STREQ(small, "abc");
}

TEST_P(XmlScanner, GetXMLTextCutsLongParagraphs)
{
    char data[XML_BUFSIZE];

    /* a block far beyond 1024 bytes: cut at 1023, stream after </text:p> */
    BPTR fh = Stream("<text:p>" + std::string(3000, 'x') + "</text:p><z/>");
    GetXMLText(fh, data, sizeof(data));
    EXPECT_EQ(std::string(data), std::string(XML_MAXTEXT, 'x'));
    EXPECT_EQ(Rest(), "<z/>");

    /* markup does not count: 300 spans of 40 bytes hold 300 characters */
    std::string spans;
    for (int i = 0; i < 300; i++)
        spans += "<text:span text:style-name=\"T1\">" + std::string(1, static_cast<char>('a' + i % 26)) +
                 "</text:span>";
    fh = Stream("<text:p>" + spans + "</text:p>");
    GetXMLText(fh, data, sizeof(data));
    // An ASSERT, because the next line reads data[27] and should do so only when the text has its
    // full length. That position holds 'b', since 27 % 26 is 1.
    ASSERT_EQ(std::strlen(data), 300u);
    EXPECT_EQ(data[27], 'b');

    /* no </text:p> ahead at all */
    fh = Stream("<text:p>" + std::string(2000, 'y'));
    // The end of the stream closes the paragraph just as an end tag would, so the first 1023
    // characters are kept.
    GetXMLText(fh, data, sizeof(data));
    EXPECT_EQ(std::string(data), std::string(XML_MAXTEXT, 'y'));

    /* counted spaces beyond the buffer */
    fh = Stream("<text:p>a<text:s text:c=\"5000\"/>b</text:p><z/>");
    GetXMLText(fh, data, sizeof(data));
    // The 'a' and 1022 blanks fill the buffer, so the 'b' after the element is dropped. The stream
    // nevertheless ends up after the paragraph.
    EXPECT_EQ(std::string(data), std::string("a").append(XML_MAXTEXT - 1, ' '));
    EXPECT_EQ(Rest(), "<z/>");

    /* a small destination */
    char small[4];
    fh = Stream("<text:p>abcdef</text:p><z/>");
    GetXMLText(fh, small, sizeof(small));
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(Rest(), "<z/>");
}

/* ---- counted space elements in memory ------------------------------------ */

TEST(XmlCountedSpace, RTextc)
{
    ts::BindPlatformLatin1();
    struct Case { const char *what, *in, *out; };
    // RTextc turns counted space elements into blanks, taking all those with the same count in one
    // call. The count's text is cut at nine characters, so "0000000002" becomes nine zeros and
    // yields no blanks. An element without a count is not touched.
    const Case cases[] = {
        {"all elements of one count in one step", "x<text:s text:c=\"2\"/>y<TEXT:S TEXT:C=\"2\"/>z", "x  y  z"},
        {"different counts", "<text:s text:c=\"1\"/>a<text:s text:c=\"3\"/>", " a   "},
        {"blank before />", "a<text:s text:c=\"3\" />b", "a   b"},
        {"unclosed element", "a<text:s text:c=\"2\"", "a  "},
        {"count that is no number", "a<text:s text:c=\"q\"/>b", "ab"},
        {"count text cut at 9 characters", "a<text:s text:c=\"0000000002\"/>b", "ab"},
        {"nothing to expand", "a<text:s/>b", "a<text:s/>b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // RTextc works in place and is told no size, so the text has to stand in a buffer of
        // XML_BUFSIZE bytes, however short it is.
        char data[XML_BUFSIZE];
        std::strcpy(data, c.in);
        int calls = 0;
        // RTextc returns TRUE while it has changed something, so it is called until it returns
        // FALSE. The bound of 100 turns a call that never finishes into a failed check instead of
        // a hanging test.
        while (RTextc(data) && calls < 100)
            calls++;
        EXPECT_LT(calls, 100);
        EXPECT_STREQ(data, c.out);
    }

    /* a count beyond the buffer: the blanks fill what the text leaves free */
    char data[XML_BUFSIZE];
    std::strcpy(data, "a<text:s text:c=\"5000\"/>b");
    EXPECT_TRUE(RTextc(data));
    // 'a', 1021 blanks and 'b' make 1023 characters. Unlike GetXMLText, which drops what comes
    // after the blanks, RTextc keeps the text behind the element and shortens the blanks.
    EXPECT_EQ(std::string(data), std::string("a").append(XML_MAXTEXT - 2, ' ') + "b");
    EXPECT_FALSE(RTextc(data));

    /* several such counts, in both forms: done in a few steps, within 1023 */
    for (const char *in : {"a<text:s text:c=\"5000\"/>b<text:s text:c=\"5000\"/>c",
                           "a<text:s text:c=\"99999\" />b<TEXT:S text:c=\"7000\">c"}) {
        SCOPED_TRACE(in);
        std::strcpy(data, in);
        int calls = 0;
        while (RTextc(data) && calls < 100)
            calls++;
        // There are two elements, so at most two calls may report a change. A version that nibbled
        // at a count too large for the buffer would need more.
        EXPECT_LT(calls, 3);
        EXPECT_LE(std::strlen(data), XML_MAXTEXT);
        EXPECT_EQ(data[0], 'a');
        // No '<' may be left: the second element has to disappear even though the blanks of the
        // first may already have used up the free room.
        EXPECT_EQ(std::strchr(data, '<'), nullptr);
    }
}

} // namespace
