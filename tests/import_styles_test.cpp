/* import_styles_test.cpp -- the automatic-styles reader, colours and
 * borders, and style lengths, on fragments of content.xml written to T:. */
#include "import_test_support.h"

namespace {

using imp::ImportFixture;

// Tests that send XML through the styles reader and then look at the lists it fills: flist for
// cell styles, collist and rowlist for sizes, borderlist for borders.
class ImportStyles : public ImportFixture {};

// Ten styles go in and seven records must come out. ce10 stands last, behind a number style, a
// table style and a paragraph style, so a reader that gave up at one of these would lose it.
TEST_F(ImportStyles, CellStylesBecomeFormatRecords)
{
    // The property elements come in both orders (ce3 has its paragraph properties first, ce4 its
    // cell properties), and ce5 spells CENTER in capitals, so neither order nor case may matter.
    // The value "start" in ce2 yields no alignment flag.
    ReadStyles(
        R"(<style:style style:name="ce1" style:family="table-cell" style:parent-style-name="Default">)"
        R"(<style:table-cell-properties fo:background-color="#ffff00"/>)"
        R"(<style:text-properties fo:font-weight="bold"/></style:style>)"
        R"(<style:style style:name="ce2" style:family="table-cell"><style:table-cell-properties fo:background-color="transparent"/>)"
        R"(<style:paragraph-properties fo:text-align="start"/></style:style>)"
        R"(<style:style style:name="ce3" style:family="table-cell"><style:paragraph-properties fo:text-align="justify"/>)"
        R"(<style:table-cell-properties style:vertical-align="automatic"/></style:style>)"
        R"(<style:style style:name="ce4" style:family="table-cell"><style:table-cell-properties style:vertical-align="top"/>)"
        R"(<style:paragraph-properties fo:text-align="end"/></style:style>)"
        R"(<style:style style:name="ce5" style:family="table-cell"><style:table-cell-properties style:vertical-align="middle"/>)"
        R"(<style:paragraph-properties fo:text-align="CENTER"/><style:text-properties fo:font-style="italic" )"
        R"(style:text-underline-style="solid" fo:color="#c00000"/></style:style>)"
        R"(<style:style style:name="ce9" style:family="table-cell"/>)"
        R"(<number:number-style style:name="N1"><number:number/></number:number-style>)"
        R"(<style:style style:name="ta1" style:family="table"><style:table-properties table:display="true"/></style:style>)"
        R"(<style:style style:name="P1" style:family="paragraph"><style:text-properties fo:font-weight="bold"/></style:style>)"
        R"(<style:style style:name="ce10" style:family="table-cell"><style:text-properties fo:font-weight="bold"/></style:style>)");

    // fcolor and bcolor count only where fc or bc is TRUE; elsewhere their 0 is a filler. A colour
    // is held as 0xRRGGBB, so "#c00000" becomes 0xC00000.
    struct Case {
        const char *name;
        uint32 format;
        BOOL fc, bc;
        uint32 fcolor, bcolor;
    } cases[] = {
        {"ce1", IMP_BOLD, FALSE, TRUE, 0, 0xFFFF00},
        {"ce2", 0, FALSE, TRUE, 0, 0xFFFFFF},        /* transparent gives white */
        {"ce3", 0, FALSE, FALSE, 0, 0},              /* justify, automatic: no flags */
        {"ce4", IMP_HEND | IMP_VTOP, FALSE, FALSE, 0, 0},
        {"ce5", IMP_HCENTER | IMP_VMIDDLE | IMP_ITALIC | IMP_UNDERLINE, TRUE, FALSE, 0xC00000, 0},
        {"ce9", 0, FALSE, FALSE, 0, 0},              /* self-closed: no properties */
        {"ce10", IMP_BOLD, FALSE, FALSE, 0, 0},      /* read on after the other families */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CFNode *f = Format(c.name);
        // A missing record ends the whole test here, as f is read through below; the remaining
        // cases are then not run.
        ASSERT_NE(f, nullptr);
        // The whole flag word is compared, so a bit too many fails as well as one too few.
        EXPECT_EQ(f->format, c.format);
        EXPECT_EQ(f->fc, c.fc);
        EXPECT_EQ(f->bc, c.bc);
        if (c.fc) {
            EXPECT_EQ(f->fcolor, c.fcolor);
        }
        if (c.bc) {
            EXPECT_EQ(f->bcolor, c.bcolor);
        }
    }
    EXPECT_EQ(Count(&flist), 7u) << "families table and paragraph are not recorded";
    EXPECT_EQ(Format("ta1"), nullptr);
    EXPECT_EQ(Format("P1"), nullptr);
}

TEST_F(ImportStyles, ReadingStopsBeforeTheSectionEnd)
{
    // The section's end tag and the start of the body are fed too, so that reading too far would
    // show as a different next tag.
    BPTR fh = Feed(R"(<office:automatic-styles><style:style style:name="co1" style:family="table-column">)"
                   R"(<style:table-column-properties style:column-width="2.258cm"/></style:style>)"
                   R"(</office:automatic-styles><office:body><office:spreadsheet>)");
    ASSERT_TRUE(ReadAutomaticStyles(fh));
    // The end tag itself is still unread after the section has been read; NextTag gives it with
    // its slash but without the angle brackets.
    EXPECT_EQ(NextTag(fh), "/office:automatic-styles");
}

TEST_F(ImportStyles, ColumnAndRowStylesCarryTheirSizes)
{
    // The sizes come in four units: cm, pt, px and in. In co1 another attribute stands before the
    // width and has to be passed over.
    ReadStyles(R"(<style:style style:name="co1" style:family="table-column">)"
               R"(<style:table-column-properties fo:break-before="auto" style:column-width="2.258cm"/></style:style>)"
               R"(<style:style style:name="co2" style:family="table-column">)"
               R"(<style:table-column-properties style:column-width="64.01pt"/></style:style>)"
               R"(<style:style style:name="ro1" style:family="table-row">)"
               R"(<style:table-row-properties style:row-height="25px"/></style:style>)"
               R"(<style:style style:name="ro2" style:family="table-row">)"
               R"(<style:table-row-properties style:row-height="0.178in"/></style:style>)"
               R"(<style:style style:name="ro3" style:family="table-row">)"
               R"(<style:table-row-properties style:row-height="13.5pt"/></style:style>)");
    // FindName returns a plain list node; the casts hold only as long as the node is the first
    // member of each record.
    auto *co1 = reinterpret_cast<COLFNode *>(IExec->FindName(&collist, "co1"));
    auto *co2 = reinterpret_cast<COLFNode *>(IExec->FindName(&collist, "co2"));
    auto *ro1 = reinterpret_cast<ROWFNode *>(IExec->FindName(&rowlist, "ro1"));
    auto *ro2 = reinterpret_cast<ROWFNode *>(IExec->FindName(&rowlist, "ro2"));
    auto *ro3 = reinterpret_cast<ROWFNode *>(IExec->FindName(&rowlist, "ro3"));
    ASSERT_TRUE(co1 && co2 && ro1 && ro2 && ro3);
    // A fraction is read to two digits: 2.258cm counts as 2.25 cm, which is 22.5 mm or 22500
    // thousandths.
    EXPECT_EQ(co1->colwidth, 22500);
    EXPECT_EQ(co2->colwidth, 22581) << "64.01 points are 22.581 mm, not 64 pixels";
    EXPECT_EQ(co2->colpwidth, 0);
    // A height in pixels has no length in millimetres: -1 marks this, and the number goes to
    // rowpheight instead.
    EXPECT_EQ(ro1->rowheight, -1);
    EXPECT_EQ(ro1->rowpheight, 25);
    // 0.178in is cut to 0.17 in, and 0.17 * 25400 = 4318.
    EXPECT_EQ(ro2->rowheight, 4318);
    EXPECT_EQ(ro3->rowheight, 4763) << "13.5 points are 4.7625 mm";
    EXPECT_EQ(ro3->rowpheight, 0);
    // Column and row styles go to their own lists and must leave none in the list of cell formats.
    EXPECT_EQ(Count(&flist), 0u);
}

TEST(ImportLengths, UnitsConvertToThousandthsOfAMillimetre)
{
    // This test uses no fixture, so it binds the module itself before calling into it.
    IOType io{};
    ts::BindModule(io);
    // size is the expected return value in thousandths of a millimetre, or -1 for a length in
    // pixels; pixels is what the call leaves in its second argument.
    struct Case {
        const char *text;
        long size, pixels;
    } cases[] = {
        /* each unit of ODF lengths: a fraction is read to its hundredths */
        {"2.258cm", 22500, 0}, {"0.8925in", 22606, 0}, {"22.58mm", 22580, 0},
        {"2cm", 20000, 0},     {"0.452cm", 4500, 0},   {"1in", 25400, 0},
        {"0.5cm", 5000, 0},    {"25.4mm", 25400, 0},   {"2.54cm", 25400, 0},
        /* points (1/72 in) and picas (12 pt), to the nearest thousandth */
        {"72pt", 25400, 0},    {"64.01pt", 22581, 0},  {"110pt", 38806, 0},
        {"48pt", 16933, 0},    {"13.5pt", 4763, 0},    {"0.06pt", 21, 0},
        {"6pc", 25400, 0},     {"1pc", 4233, 0},       {"1.5pc", 6350, 0},
        /* pixels are the host's */
        {"25px", -1, 25},      {"100px", -1, 100},     {"25.9px", -1, 25},
        /* units and numbers as ODF also allows them */
        {"2.5CM", 25000, 0},   {"72PT", 25400, 0},     {".5cm", 5000, 0},
        {"2.cm", 20000, 0},
        {"3.1x4cm", 31000, 0}, /* a non-digit ends the fraction */
        {"-1cm", 0, 0},        {"-2pt", 0, 0},         /* never negative */
        {"", 0, 0},            {"cm", 0, 0},
    };
    for (const Case &c : cases) {
        // Set to 0 anew for each case, so that the 25 left by "25.9px" cannot reach the next one.
        // An expected 0 therefore holds whether the call writes it or leaves the variable alone.
        long pixels = 0;
        EXPECT_EQ(ReadStyleLength(c.text, &pixels), c.size) << c.text;
        EXPECT_EQ(pixels, c.pixels) << c.text;
    }
}

/* A file that has no office:automatic-styles (several producers write none
 * when no cell is formatted) must still have its body ahead of the stream;
 * so must an empty section. */
TEST_F(ImportStyles, MissingOrEmptySectionLeavesTheBodyAhead)
{
    const char *bodies[] = {
        "<office:document-content><office:body><office:spreadsheet><table:table table:name=\"S\">",
        "<office:document-content><office:automatic-styles/><office:body><office:spreadsheet>"
        "<table:table table:name=\"S\">",
        "<office:document-content><office:automatic-styles></office:automatic-styles><office:body>"
        "<office:spreadsheet><table:table table:name=\"S\">",
        "<office:document-content><office:automatic-styles><number:number-style style:name=\"N1\">"
        "<number:number/></number:number-style></office:automatic-styles><office:body>"
        "<office:spreadsheet><table:table table:name=\"S\">",
    };
    for (const char *xml : bodies) {
        SCOPED_TRACE(xml);
        BPTR fh = Feed(xml);
        // A file without the section is no error: the call must succeed for the first body too.
        ASSERT_TRUE(ReadAutomaticStyles(fh));
        EXPECT_EQ(Count(&flist), 0u);
        char buffer[XML_BUFSIZE];
        BOOL t = FALSE, c = FALSE;
        // The search runs forward from where the styles reader stopped, so it finds the table only
        // if that reader has not gone past it.
        EXPECT_TRUE(FindXMLSection(fh, "table:table ", XML_BUFSIZE, buffer, &t, &c));
    }
}

TEST_F(ImportStyles, ColourWithoutHexDigitsSetsNoColour)
{
    // Both colours start with '#' but have no hex digit after it. The flags must stay off, unlike
    // for "transparent", which does set a background.
    ReadStyles(R"(<style:style style:name="ce1" style:family="table-cell">)"
               R"(<style:table-cell-properties fo:background-color="#zz"/><style:text-properties fo:color="#"/>)"
               R"(</style:style>)");
    CFNode *f = Format("ce1");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->fc);
    EXPECT_FALSE(f->bc);
}

TEST_F(ImportStyles, BordersOfCellStyles)
{
    // The three ways a border can arrive: one attribute for all four sides, one attribute per
    // side, and "none", which leaves no border record at all.
    ReadStyles(R"(<style:style style:name="ce1" style:family="table-cell">)"
               R"(<style:table-cell-properties fo:border="0.06pt solid #000000"/></style:style>)"
               R"(<style:style style:name="ce2" style:family="table-cell">)"
               R"(<style:table-cell-properties fo:border-left="2.5pt solid #ff0000" fo:border-right="none"/></style:style>)"
               R"(<style:style style:name="ce3" style:family="table-cell">)"
               R"(<style:table-cell-properties fo:border="none"/></style:style>)");
    auto *b1 = reinterpret_cast<BNode *>(IExec->FindName(&borderlist, "ce1"));
    auto *b2 = reinterpret_cast<BNode *>(IExec->FindName(&borderlist, "ce2"));
    ASSERT_NE(b1, nullptr);
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(IExec->FindName(&borderlist, "ce3"), nullptr);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(b1->border[k], 0x20);
        EXPECT_EQ(b1->fcborder[k], 0x000000u);
    }
    // Index 0 is the left side: ce2 sets a line only there.
    EXPECT_EQ(b2->border[0], 0x40);
    EXPECT_EQ(b2->fcborder[0], 0xFF0000u);
    // The three values joined by OR give 0 only if each of them is 0: the right side is "none",
    // the other two are not mentioned.
    EXPECT_EQ(b2->border[1] | b2->border[2] | b2->border[3], 0);
    // On two char pointers EXPECT_EQ compares the addresses, not the letters. The border record
    // thus depends on the format record's name staying allocated.
    EXPECT_EQ(b1->node.ln_Name, Format("ce1")->node.ln_Name) << "the name is shared, not copied";
}

// These tests call the border and colour functions directly, with no XML in between.
class ImportColours : public ImportFixture {};

TEST_F(ImportColours, BorderTexts)
{
    // The width sits in the top three bits: up to 1pt gives 0x20, 2.5pt gives 0x40, 3pt gives 0x60
    // and 12pt gives 0xE0. A text without a readable colour gets 0xFF00FF, and an unknown kind
    // such as "wavy" gets BORDER_SOLID.
    struct Case {
        const char *text;
        uint8 border;
        uint32 colour;
    } cases[] = {
        {"0.06pt solid #000000", 0x20, 0x000000}, {"2.5pt solid #ff0000", 0x40, 0xFF0000},
        {"12pt solid #0000ff", 0xE0, 0x0000FF},   {"1pt solid", 0x20, 0xFF00FF},
        {"0.035cm solid #00ff00", 0x20, 0x00FF00}, {"1pt solid #zz", 0x20, 0xFF00FF},
        {"0.00pt solid #000000", 0, 0},
        /* the kind of line in the low bits */
        {"0.99pt dashed #ff0000", 0x20 | BORDER_DASHED, 0xFF0000}, {"2.01pt dotted #000000", 0x40 | BORDER_DOTTED, 0},
        {"3pt double #000000", 0x60 | BORDER_DOUBLE, 0},       {"1pt DASHED #000000", 0x20 | BORDER_DASHED, 0},
        {"1pt fine-dashed #000000", 0x20 | BORDER_FINE_DASHED, 0},
        {"1pt dash-dot #000000", 0x20 | BORDER_DASH_DOT, 0},
        {"1pt dash-dot-dot #000000", 0x20 | BORDER_DASH_DOT_DOT, 0},
        {"2pt groove #000000", 0x40 | BORDER_GROOVE, 0},        {"2pt ridge #000000", 0x40 | BORDER_RIDGE, 0},
        {"2pt inset #000000", 0x40 | BORDER_INSET, 0},          {"2pt outset #000000", 0x40 | BORDER_OUTSET, 0},
        {"1pt wavy #000000", 0x20 | BORDER_SOLID, 0},
        /* no line, whatever the width */
        {"0.00pt dashed #000000", 0, 0}, {"1pt none #000000", 0, 0}, {"1pt hidden #000000", 0, 0},
        {"none", 0, 0},
    };
    // A style made by hand; its name is all that is set, and the border record is looked up by it
    // below.
    CFNode style{};
    style.node.ln_Name = const_cast<STRPTR>("ceX");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Every case uses the name "ceX", so a record left from the case before would be found in
        // its place, and the cases that expect none would fail.
        FreeBorderList();
        char bor[4][50] = {};
        std::snprintf(bor[0], sizeof bor[0], "%s", c.text);
        // With the mask 0x10 the text in bor[0] serves all four sides, which is why the other
        // three stay empty and the loop below still expects four equal borders.
        SetBorderData(&style, bor, 0x10);
        auto *b = reinterpret_cast<BNode *>(IExec->FindName(&borderlist, "ceX"));
        if (c.border == 0) {
            EXPECT_EQ(b, nullptr) << "a border of width 0 everywhere is not kept";
            continue;
        }
        ASSERT_NE(b, nullptr);
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(b->border[k], c.border);
            EXPECT_EQ(b->fcborder[k], c.colour);
        }
    }
}

TEST_F(ImportColours, SidesFollowTheMask)
{
    CFNode style{};
    style.node.ln_Name = const_cast<STRPTR>("ceY");
    char bor[4][50] = {"1pt solid #000000", "", "0.06pt solid #00ff00", ""};
    // The mask 5 is 1 + 4, bits 0 and 2: those sides take their own texts, bor[0] and bor[2], and
    // sides 1 and 3 get no line.
    SetBorderData(&style, bor, 5);
    auto *b = reinterpret_cast<BNode *>(IExec->FindName(&borderlist, "ceY"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->border[0], 0x20);
    EXPECT_EQ(b->border[1], 0);
    EXPECT_EQ(b->border[2], 0x20);
    EXPECT_EQ(b->border[3], 0);
    EXPECT_EQ(b->fcborder[2], 0x00FF00u);
    // A side outside the mask keeps colour 0, not the 0xFF00FF of a border text without a colour.
    EXPECT_EQ(b->fcborder[1], 0u);
}

TEST_F(ImportColours, EachColourAddsOnePenPerImport)
{
    // The palette may already hold names, so the checks count from its size at the start.
    const size_t before = host::PaletteNames().size();
    // colcount is the number in the next pen's name, so the two new colours must be called 99 and
    // 100.
    colcount = 99;
    EXPECT_EQ(GetColorPen(0x123456), 0x123456u);
    // The second request for the same colour is answered from clist: it returns the same pen and
    // adds no name.
    EXPECT_EQ(GetColorPen(0x123456), 0x123456u);
    EXPECT_EQ(GetColorPen(0xABCDEF), 0xABCDEFu);
    const auto &names = host::PaletteNames();
    // This must hold before the two names are read by index.
    ASSERT_EQ(names.size(), before + 2);
    EXPECT_EQ(names[before], "AddOn-Color 99");
    EXPECT_EQ(names[before + 1], "AddOn-Color 100");
    EXPECT_EQ(Count(&clist), 2u);

    /* the next import starts with an empty clist and adds the pen again */
    FreeColorList();
    (void)GetColorPen(0x123456);
    // Emptying clist makes the module forget its pens, but the host's palette keeps them: 0x123456
    // is added a second time, the third new name in all. colcount is not reset, so the number goes
    // on at 101.
    EXPECT_EQ(host::PaletteNames().size(), before + 3);
    EXPECT_EQ(host::PaletteNames().back(), "AddOn-Color 101");
}

} // namespace
