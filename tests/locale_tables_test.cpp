/* locale_tables_test.cpp -- the character map and the function-name
 * tables: the configuration file's line rules and the locale's map. */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "convert/ods_tools.h"
#include "test_support.h"
#include "xml/xml_tools.h"

namespace {

class LocaleTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = platform::settings();
        ts::BindModule(io);
        ReadFunctionTable("no such file");   /* every name: code and "(" */
    }
    void TearDown() override { platform::settings() = saved; }

    /* Writes a configuration file into T: and reads it. */
    void Read(const std::string &text)
    {
        ts::WriteFile(ts::TempPath("test.functions"), text);
        ReadFunctionTable("T:test.functions");
    }
    IOType io{};
    platform::Settings saved;
};

TEST_F(LocaleTables, TablesHoldTheirQuirks)
{
    EXPECT_EQ(std::strlen(isname), 315u);
    EXPECT_EQ(std::string(isname + 3 * 74, 3), "EXT");
    EXPECT_EQ(std::string(isname + 3 * 75, 3), "EXT");
    EXPECT_STREQ(osname[89], "CONCATENATE");
    EXPECT_STREQ(osname[90], "???");   /* CSC has one ODS name */
    EXPECT_STREQ(osname[92], "PI");
    EXPECT_STREQ(osname[93], "MOD");   /* the remainder, not MODE */
    EXPECT_STREQ(osname[23], "TANH");
    EXPECT_STREQ(tname[7], "LN_(");
    EXPECT_STREQ(tname[92], "PI_(");
    EXPECT_STREQ(tname[0], "ABS(");
}

TEST_F(LocaleTables, ConfigurationLineRules)
{
    Read("# comment that is long\n"
         ";c\n"                 /* short comment: skipped */
         "ln\nLOGNAT(x;y)\n"    /* two letters name LN_; text after "(" dropped */
         "ext\nERW(\n"          /* entry 74 only, never 75 */
         "ex\nEXPO(\n"          /* first code beginning with EX: EXP */
         "sum\nSUMME\n"         /* no "(": stored with its newline */
         "zzz\nNIRGENDS(\n"     /* no such code: name dropped */
         "a very long line that is no code\n"
         "ABS\nABSOLUT(\n"      /* after a skipped line comes a code line */
         "AVG\n");              /* code line at the end: stores nothing */
    EXPECT_STREQ(tname[7], "LOGNAT(");
    EXPECT_STREQ(tname[74], "ERW(");
    EXPECT_STREQ(tname[75], "EXT(");
    EXPECT_STREQ(tname[6], "EXPO(");
    EXPECT_STREQ(tname[2], "SUMME\n");
    EXPECT_STREQ(tname[0], "ABSOLUT(");
    EXPECT_STREQ(tname[81], "AVG(");
    for (int i = 0; i < FUNCTION_COUNT; i++)
        EXPECT_EQ(std::strstr(tname[i], "NIRGENDS"), nullptr) << i;
}

TEST_F(LocaleTables, NamesNotInTheFileKeepTheirContentAndLongNamesAreCut)
{
    Read("SUM\nSUMME(\n");
    Read("AVG\nEINSEHRSEHRSEHRSEHRSEHRLANGERNAME(\n");
    EXPECT_STREQ(tname[2], "SUMME(");   /* from the first file */
    EXPECT_EQ(std::strlen(tname[81]), 29u);
}

TEST_F(LocaleTables, LocaleGivesMapAndLanguageFile)
{
    platform::settings().language = "deutsch";
    platform::settings().codeset = "ISO-8859-15";
    ASSERT_TRUE(GetImportantData());
    EXPECT_EQ(ucsmap[0x41], 0x41u);
    EXPECT_EQ(ucsmap[0xA4], 0x20ACu);   /* the euro sign of Latin-9 */
    EXPECT_STREQ(tname[2], "SUMME(");
    EXPECT_STREQ(tname[81], "MITTELWERT(");

    platform::settings().codeset = "ISO-8859-1";
    ASSERT_TRUE(GetImportantData());
    for (uint32 c = 0; c < 256; c++)
        ASSERT_EQ(ucsmap[c], c);
}

TEST_F(LocaleTables, FailuresOfThePreparation)
{
    platform::settings().codeset = "ISO-8859-1";
    ASSERT_TRUE(GetImportantData());

    /* a multi-byte character set has no 8-bit map: FALSE, map kept, names read */
    platform::settings().codeset = "UTF-8";
    platform::settings().language = "deutsch";
    EXPECT_FALSE(GetImportantData());
    EXPECT_EQ(ucsmap[0xE4], 0xE4u);
    EXPECT_STREQ(tname[2], "SUMME(");

    /* a system that is too old: FALSE before the names are read */
    ReadFunctionTable("no such file");
    platform::settings().codeset = "ISO-8859-1";
    platform::settings().utilityVersion = 53;
    EXPECT_FALSE(GetImportantData());
    EXPECT_STREQ(tname[2], "SUM(");
}

} // namespace
