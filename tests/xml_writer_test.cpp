/* xml_writer_test.cpp -- the marker writer and the text and cell property
 * writers: what they write, and that a failed write turns the result FALSE
 * without stopping the writes after it. */
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "convert/ods_tools.h"
#include "platform/platform.h"
#include "tests/test_support.h"
#include "xml/xml_tools.h"

namespace {

/* Fault injection: the number of the call (from 1) of FPutC or FPuts that
 * fails; 0 lets every call through.  -1 makes all calls fail. */
int failAt = 0;
int calls = 0;

bool Fails()
{
    calls++;
    return failAt == -1 || calls == failAt;
}

LONG FailingFPutC(BPTR fh, LONG ch)
{
    return Fails() ? -1 : platform::DOS()->FPutC(fh, ch);
}

LONG FailingFPuts(BPTR fh, CONST_STRPTR s)
{
    return Fails() ? -1 : platform::DOS()->FPuts(fh, s);
}

STRPTR NoMemoryVASPrintf(CONST_STRPTR, va_list)
{
    return nullptr;
}

class XmlWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        IExec = platform::Exec();
        IDOS = platform::DOS();
        IUtility = platform::Utility();
        failAt = 0;
        calls = 0;
    }
    void TearDown() override
    {
        if (fh_ != 0)
            IDOS->FClose(fh_);
        IDOS = platform::DOS();
        IUtility = platform::Utility();
    }

    BPTR Open()
    {
        fh_ = platform::DOS()->FOpen("T:xml_writer.xml", MODE_NEWFILE, STREAM_BUFSIZE);
        EXPECT_NE(fh_, 0);
        return fh_;
    }

    /* Closes the stream and returns what was written. */
    std::string Written()
    {
        platform::DOS()->FClose(fh_);
        fh_ = 0;
        return ts::ReadFile(ts::TempPath("xml_writer.xml"));
    }

    /* Routes FPutC and FPuts through the fault injection. */
    void InjectWriteFaults(int at)
    {
        failingDos_ = *platform::DOS();
        failingDos_.FPutC = FailingFPutC;
        failingDos_.FPuts = FailingFPuts;
        IDOS = &failingDos_;
        failAt = at;
        calls = 0;
    }

    BPTR fh_ = 0;
    DOSIFace failingDos_{};
};

TEST_F(XmlWriter, WriteXMLMarker)
{
    BPTR fh = Open();
    EXPECT_TRUE(WriteXMLMarker(fh, "office:body"));
    EXPECT_TRUE(WriteXMLMarker(fh, "table:table-cell/"));
    EXPECT_TRUE(WriteXMLMarker(fh, "table:table-cell table:style-name=\"%s\"", "ce3"));
    EXPECT_TRUE(WriteXMLMarker(fh, "table:table-column table:number-columns-repeated=\"%ld\"/", 12L));
    EXPECT_TRUE(WriteXMLMarker(fh, "text:p>%s</text:p", "a&amp;b"));
    EXPECT_TRUE(WriteXMLMarker(fh, "/table:table-row"));
    EXPECT_EQ(Written(),
              "<office:body><table:table-cell/><table:table-cell table:style-name=\"ce3\">"
              "<table:table-column table:number-columns-repeated=\"12\"/>"
              "<text:p>a&amp;b</text:p></table:table-row>");
}

TEST_F(XmlWriter, WriteXMLMarkerFailures)
{
    /* the first "<" fails: the rest is still written */
    BPTR fh = Open();
    InjectWriteFaults(1);
    EXPECT_FALSE(WriteXMLMarker(fh, "a"));
    EXPECT_EQ(Written(), "a>");

    /* the closing ">" fails */
    fh = Open();
    InjectWriteFaults(3);
    EXPECT_FALSE(WriteXMLMarker(fh, "a"));
    EXPECT_EQ(Written(), "<a");

    /* no memory for a text too long for the stack: a lone "<"; a short
     * one needs no memory */
    fh = Open();
    IDOS = platform::DOS();
    UtilityIFace noMemory = *platform::Utility();
    noMemory.VASPrintf = NoMemoryVASPrintf;
    IUtility = &noMemory;
    const std::string longname(3000, 'x');
    EXPECT_FALSE(WriteXMLMarker(fh, "%s", longname.c_str()));
    EXPECT_EQ(Written(), "<");
    fh = Open();
    EXPECT_TRUE(WriteXMLMarker(fh, "office:body"));
    EXPECT_EQ(Written(), "<office:body>");
    IUtility = platform::Utility();
    fh = Open();
    EXPECT_TRUE(WriteXMLMarker(fh, "%s/", longname.c_str()));
    EXPECT_EQ(Written(), "<" + longname + "/>");
}

/* The writer formats the usual conversions itself and leaves all others to
 * the C library: both must give what printf gives. */
TEST_F(XmlWriter, WriteXMLMarkerFormatsAsPrintfDoes)
{
    BPTR fh = Open();
    /* the widest long of the processor: 64 bits here, 32 on the target */
    const long widest = std::numeric_limits<long>::min();
    EXPECT_TRUE(WriteXMLMarker(fh, "a n=\"%d\" m=\"%ld\"", -42, widest));
    EXPECT_TRUE(WriteXMLMarker(fh, "b u=\"%u\" v=\"%lu\" p=\"100%%\"", 4000000000u, 0ul));
    EXPECT_TRUE(WriteXMLMarker(fh, "c %s%s/", "", "x&amp;y"));
    EXPECT_TRUE(WriteXMLMarker(fh, "d x=\"%04x\" w=\"%5s\" f=\"%.2f\"", 255u, "ab", 1.5));
    const std::string fill(1015, 'f');   /* with "e " and "/": one past the stack buffer */
    EXPECT_TRUE(WriteXMLMarker(fh, "e %s/", fill.c_str()));
    EXPECT_EQ(Written(), "<a n=\"-42\" m=\"" + std::to_string(widest) + "\"><b u=\"4000000000\" v=\"0\" p=\"100%\">"
                         "<c x&amp;y/><d x=\"00ff\" w=\"   ab\" f=\"1.50\"><e " + fill + "/>");
}

TEST_F(XmlWriter, PropertyElements)
{
    char fcolor[] = "#ff0000", bcolor[] = "#ffff00";
    STRPTR data[5] = {nullptr, nullptr, nullptr, fcolor, bcolor};
    const std::string under = "style:text-underline-color=\"font-color\" style:text-underline-width=\"auto\" "
                              "style:text-underline-style=\"solid\"";
    const std::string bold = "style:font-weight-complex=\"bold\" style:font-weight-asian=\"bold\" "
                             "fo:font-weight=\"bold\"";
    const std::string italic = "style:font-style-complex=\"italic\" style:font-style-asian=\"italic\" "
                               "fo:font-style=\"italic\"";
    struct Case { bool cell; uint32 format; std::string written; };
    const Case cases[] = {
        {false, 0x06, "<style:text-properties " + bold + " " + italic + "/>"},
        {false, 0x09, "<style:text-properties " + under + " fo:color=\"#ff0000\" />"},
        {false, 0x0F, "<style:text-properties " + under + " " + bold + " " + italic + " fo:color=\"#ff0000\" />"},
        {false, 0, "<style:text-properties />"},
        {false, 0x10 | 0xF300, "<style:text-properties />"},   /* background and alignment are not text */
        {true, 0x1E, "<style:table-cell-properties fo:background-color=\"#ffff00\" />"},
        {true, 0x0E, "<style:table-cell-properties />"},
        {true, 0x0F, "<style:table-cell-properties />"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        BPTR fh = Open();
        BOOL ok = c.cell ? WriteCellStyleInfos(fh, c.format, data) : WriteTextStyleInfos(fh, c.format, data);
        EXPECT_TRUE(ok);
        EXPECT_EQ(Written(), c.written);
    }
}

TEST_F(XmlWriter, PropertyElementsWriteOnAfterAFailure)
{
    char fcolor[] = "#123456", bcolor[] = "#abcdef";
    STRPTR data[5] = {nullptr, nullptr, nullptr, fcolor, bcolor};

    BPTR fh = Open();
    InjectWriteFaults(1);   /* the first "<" */
    EXPECT_FALSE(WriteTextStyleInfos(fh, 0x08, data));
    EXPECT_EQ(Written(), "style:text-properties fo:color=\"#123456\" />");

    fh = Open();
    InjectWriteFaults(1);
    EXPECT_FALSE(WriteCellStyleInfos(fh, 0x10, data));
    EXPECT_EQ(Written(), "style:table-cell-properties fo:background-color=\"#abcdef\" />");

    /* a failure in the middle, then the closing "/>" still comes */
    fh = Open();
    InjectWriteFaults(3);
    EXPECT_FALSE(WriteTextStyleInfos(fh, 0x02, data));
    EXPECT_EQ(Written(), "<style:text-properties />");

    /* nothing can be written */
    fh = Open();
    InjectWriteFaults(-1);
    EXPECT_FALSE(WriteCellStyleInfos(fh, 0, data));
    EXPECT_EQ(Written(), "");
}

} // namespace
