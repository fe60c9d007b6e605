/* cell_attributes_test.cpp -- the attributes of a cell's start tag read in
 * one walk: a table of tags as writers write them and as they should not
 * (cases, prefixes, quotes, names inside values, blanks, cut tags), and
 * over many generated tags the walk agrees with the lookup of each name
 * alone (GetTagParameter's rules). */
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "convert/ods_tools.h"
#include "platform/platform.h"

namespace {

void BindPlatform()
{
    IExec = platform::Exec();
    IDOS = platform::DOS();
    IUtility = platform::Utility();
}

/* A field as the test compares it: "-" when absent, else its text. */
std::string Field(const TagValue &v)
{
    return v.text == nullptr ? "-" : std::string(v.text, v.len);
}

/* The value the name-by-name lookup finds for name, in the same form. */
std::string Lookup(const std::string &tag, const char *name)
{
    CONST_STRPTR value = nullptr;
    uint32 len = 0;
    if (!FindTagParameter(name, static_cast<uint32>(std::strlen(name)), tag.c_str(),
                          static_cast<uint32>(tag.size()), &value, &len))
        return "-";
    return std::string(value, len);
}

struct Case {
    const char *tag;
    const char *valuetype, *stylename, *formula, *repeated;
    const char *value, *datevalue, *stringvalue, *booleanvalue, *currency;
};

const Case CASES[] = {
    /* as LibreOffice writes a number cell, a text cell, a formula */
    {"table:table-cell table:style-name=\"ce1\" office:value-type=\"float\" office:value=\"1.5\" "
     "calcext:value-type=\"float\"",
     "float", "ce1", "-", "-", "1.5", "-", "-", "-", "-"},
    {"table:table-cell office:value-type=\"string\" calcext:value-type=\"string\" office:string-value=\"a&amp;b\"/",
     "string", "-", "-", "-", "-", "-", "a&amp;b", "-", "-"},
    {"table:table-cell table:formula=\"of:=[.A1]&gt;2\" office:value-type=\"boolean\" "
     "office:boolean-value=\"true\" table:number-columns-repeated=\"3\"",
     "boolean", "-", "of:=[.A1]&gt;2", "3", "-", "-", "-", "true", "-"},
    {"table:table-cell office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"2\"",
     "currency", "-", "-", "-", "2", "-", "-", "-", "EUR"},
    {"table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-31T12:00:00\"",
     "date", "-", "-", "-", "-", "2024-01-31T12:00:00", "-", "-", "-"},
    /* the first of two value types counts, whatever its prefix */
    {"table:table-cell calcext:value-type=\"error\" office:value-type=\"float\"",
     "error", "-", "-", "-", "-", "-", "-", "-", "-"},
    {"table:table-cell a:b:value-type=\"float\" value-type=\"string\"",
     "float", "-", "-", "-", "-", "-", "-", "-", "-"},
    /* letter case: ignored for the looked-up names, not for the exact ones */
    {"table:table-cell TABLE:STYLE-NAME=\"Big\" Office:Value-Type=\"FLOAT\" OFFICE:VALUE=\"3\" office:value=\"4\"",
     "FLOAT", "Big", "-", "-", "4", "-", "-", "-", "-"},
    /* a name that only ends like one, or inside another value */
    {"table:table-cell xvalue-type=\"a\" table:formula='of:=\" office:value-type=\"x\"' office:value-type=\"float\"",
     "float", "-", "of:=\" office:value-type=\"x\"", "-", "-", "-", "-", "-", "-"},
    {"table:table-cell table:formula=\"of:=CONCAT(' table:style-name=';1)\" table:style-name=\"ce2\"",
     "-", "ce2", "of:=CONCAT(' table:style-name=';1)", "-", "-", "-", "-", "-", "-"},
    /* blanks around '=', line ends between attributes, empty values */
    {"table:table-cell\n\toffice:value-type = 'float'\r\n office:value =\t\"7\" table:style-name=\"\"",
     "float", "", "-", "-", "7", "-", "-", "-", "-"},
    {"table:table-cell table:number-columns-repeated=\"2\" /", "-", "-", "-", "2", "-", "-", "-", "-", "-"},
    {"table:table-cell office:number-columns-repeated=\"4\" office:value=\"1\"", "-", "-", "-", "4", "1", "-", "-", "-",
     "-"},
    {"table:table-cell", "-", "-", "-", "-", "-", "-", "-", "-", "-"},
    {"table:table-cell/", "-", "-", "-", "-", "-", "-", "-", "-", "-"},
    /* not as XML writes a tag: looked up name by name */
    {"table:table-cell office:value=\"5\"office:value-type=\"float\"",
     "float", "-", "-", "-", "5", "-", "-", "-", "-"},
    {"table:table-cell office:value-type=\"float\" office:value=\"12", "float", "-", "-", "-", "-", "-", "-", "-", "-"},
    {"table:table-cell t\xc3\xa4g=\"1\" office:value-type=\"percentage\" office:value=\"0.5\"",
     "percentage", "-", "-", "-", "0.5", "-", "-", "-", "-"},
    {"table:table-cell office:value-type=\"float\" = \"x\" office:value=\"6\"",
     "float", "-", "-", "-", "-", "-", "-", "-", "-"},
};

TEST(CellAttributes, TagsGiveTheirValuesByTheLookupsRules)
{
    BindPlatform();
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.tag);
        CellAttributes a;
        ReadCellAttributes(MeasureTag(c.tag), &a);
        EXPECT_EQ(Field(a.valuetype), c.valuetype);
        EXPECT_EQ(Field(a.stylename), c.stylename);
        EXPECT_EQ(Field(a.formula), c.formula);
        EXPECT_EQ(Field(a.repeated), c.repeated);
        EXPECT_EQ(Field(a.value), c.value);
        EXPECT_EQ(Field(a.datevalue), c.datevalue);
        EXPECT_EQ(Field(a.stringvalue), c.stringvalue);
        EXPECT_EQ(Field(a.booleanvalue), c.booleanvalue);
        EXPECT_EQ(Field(a.currency), c.currency);
    }
}

/* Tags put together from pieces that meet every rule of the lookup:
 * prefixes, letter case, both quotes, names and quotes inside values,
 * blanks or none between attributes, a '/' or a cut at the end. */
std::string MakeTag(std::mt19937 &rng)
{
    static const char *const NAMES[] = {
        "office:value-type", "calcext:value-type", "value-type", "VALUE-TYPE", "xvalue-type", "a:b:value-type",
        "table:style-name", "Table:Style-Name", "style-name", "table:formula", "TABLE:FORMULA",
        "table:number-columns-repeated", "number-columns-repeated", "office:number-columns-repeated", "office:value",
        "office:string-value", "office:value-type\x01", "t\xc3\xa4g",
        /* odd bytes far into a long name */
        "table:number-columns-repeated\x7f", "office:number-columns-rep\xc3\xa9" "ated", "calcext:value-type/x",
        "table:style-name-of-a-long-'tail",
    };
    static const char *const VALUES[] = {
        "float", "", "x y", "value-type=\"1\"", " table:formula='2'", "a'b", "a\"b", "&quot;", "/", ">", ":value-type=",
        "a value of more than sixteen characters", "of:=SUM([.A1:.A20])+\"quoted text\"",
    };
    static const char *const BLANKS[] = {" ", "  ", "\n", "\t ", ""};
    std::string tag = "table:table-cell";
    const int n = static_cast<int>(rng() % 6);
    for (int k = 0; k < n; k++) {
        tag += BLANKS[rng() % 5];
        if (rng() % 8 == 0)
            tag += BLANKS[rng() % 4];
        tag += NAMES[rng() % (sizeof(NAMES) / sizeof(NAMES[0]))];
        if (rng() % 6 == 0)
            tag += " ";
        tag += "=";
        if (rng() % 6 == 0)
            tag += "\t";
        const char quote = rng() % 3 == 0 ? '\'' : '"';
        std::string v = VALUES[rng() % (sizeof(VALUES) / sizeof(VALUES[0]))];
        tag += quote;
        tag += v;
        if (rng() % 12 != 0)
            tag += quote;
    }
    switch (rng() % 4) {
    case 0:
        tag += "/";
        break;
    case 1:
        tag += " /";
        break;
    default:
        break;
    }
    return tag;
}

TEST(CellAttributes, GeneratedTagsAgreeWithTheLookupOfEachName)
{
    BindPlatform();
    std::mt19937 rng(20240131);
    for (int i = 0; i < 40000; i++) {
        const std::string tag = MakeTag(rng);
        CellAttributes a;
        ReadCellAttributes(TagText{tag.c_str(), static_cast<uint32>(tag.size())}, &a);
        ASSERT_EQ(Field(a.valuetype), Lookup(tag, "value-type")) << tag;
        ASSERT_EQ(Field(a.stylename), Lookup(tag, "table:style-name")) << tag;
        ASSERT_EQ(Field(a.formula), Lookup(tag, "table:formula")) << tag;
        ASSERT_EQ(Field(a.repeated), Lookup(tag, "number-columns-repeated")) << tag;
    }
}

} // namespace
