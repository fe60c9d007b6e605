/* import_fonts_test.cpp -- the fonts of cell styles through a load and a
 * save: font sizes in every unit and in percent of a parent's, families
 * through the font-face declarations or fo:font-family, inherited from
 * the common styles of styles.xml but not from the default style (the
 * page's default font); a save writes each font back, once per family in
 * content.xml's declarations, as part of the cell style; and LibreOffice
 * reads a saved file of its own fixture with the same fonts. */
#include <zip.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/libreoffice.h"
#include "tests/test_support.h"

namespace {

constexpr const char *NS =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"";

/* An archive in T: with content.xml and styles.xml as given. */
std::string MakeArchive(const std::string &name, const std::string &content, const std::string &styles)
{
    const std::string path = ts::TempPath(name);
    int err = 0;
    zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(za, nullptr);
    if (za == nullptr)
        return path;
    static const char mimetype[] = "application/vnd.oasis.opendocument.spreadsheet";
    zip_source_t *m = zip_source_buffer(za, mimetype, sizeof mimetype - 1, 0);
    zip_source_t *c = zip_source_buffer(za, content.data(), content.size(), 0);
    zip_source_t *s = zip_source_buffer(za, styles.data(), styles.size(), 0);
    EXPECT_GE(zip_file_add(za, "mimetype", m, 0), 0);
    EXPECT_GE(zip_file_add(za, "content.xml", c, 0), 0);
    EXPECT_GE(zip_file_add(za, "styles.xml", s, 0), 0);
    EXPECT_EQ(zip_close(za), 0);
    return path;
}

/* What a cell's font is, as the host keeps it: "family/points" ("-" for
 * no family of its own, 0 for no size of its own). */
std::string FontOf(const Cell *c)
{
    if (c == nullptr)
        return "(no cell)";
    const FontInfo *fi = c->c_FontInfo;
    std::string family = fi != nullptr && fi->fi_Family != nullptr ? host::HostToUtf8(fi->fi_Family->ln_Name) : "-";
    double points = fi != nullptr && fi->fi_FontSize != nullptr
                        ? static_cast<const FontSize *>(fi->fi_FontSize)->fs_PointHeight / 65536.0
                        : 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", points);
    return family + "/" + buf;
}

class CellFonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ts::BindModule(io_);
        (void)host::TakeReports();
    }
    IOType io_{};
};

/* Each cell of column A has the style of its case; the host holds the
 * font the style states or its parents give. */
TEST_F(CellFonts, SizesAndFamiliesOfTheStylesAndTheirParents)
{
    struct Case {
        const char *what;
        const char *properties;   /* of the automatic style, parent "Big" unless it says */
        const char *parent;
        const char *font;
    } cases[] = {
        {"points", R"(fo:font-size="16pt")", "", "-/16"},
        {"a fraction of a point", R"(fo:font-size="12.5pt")", "", "-/12.5"},
        {"centimetres", R"(fo:font-size="0.5cm")", "", "-/14.1732"},
        {"inches", R"(fo:font-size="0.25in")", "", "-/18"},
        {"millimetres", R"(fo:font-size="5mm")", "", "-/14.1732"},
        {"pixels", R"(fo:font-size="16px")", "", "-/12"},
        {"picas", R"(fo:font-size="1pc")", "", "-/12"},
        {"percent without a parent: of the default 10 points", R"(fo:font-size="150%")", "", "-/15"},
        {"not a size", R"(fo:font-size="large")", "", "-/0"},
        {"a size of 0", R"(fo:font-size="0pt")", "", "-/0"},
        {"a size beyond 999 points", R"(fo:font-size="5000pt")", "", "-/0"},
        {"a face declared in content.xml", R"(style:font-name="Mono")", "", "DejaVu Sans Mono/0"},
        {"a face the file does not declare is its family", R"(style:font-name="Courier")", "", "Courier/0"},
        {"fo:font-family, the first of a list, unquoted",
         R"(fo:font-family="&apos;Free Serif&apos;, serif")", "", "Free Serif/0"},
        {"a face name with characters to convert", R"(style:font-name="Gr&#xFC;n")", "", "Gr\xC3\xBCn Sans/0"},
        {"the parent's size and family", "", "Big", "Liberation Serif/20"},
        {"its own size over the parent's", R"(fo:font-size="9pt")", "Big", "Liberation Serif/9"},
        {"percent of the parent's size", R"(fo:font-size="50%")", "Big", "Liberation Serif/10"},
        {"percent of a parent's percent of the grandparent's", "", "Half", "Liberation Serif/10"},
        {"its own family over the parent's", R"(style:font-name="Mono")", "Big", "DejaVu Sans Mono/20"},
        {"the Default style's font is the page's: none of the cell's own", "", "Default", "-/0"},
    };
    std::string automatic, rows;
    for (size_t i = 0; i < std::size(cases); i++) {
        const std::string name = "ce" + std::to_string(i + 1);
        automatic += "<style:style style:name=\"" + name + "\" style:family=\"table-cell\"" +
                     (cases[i].parent[0] != '\0' ? std::string(" style:parent-style-name=\"") + cases[i].parent + "\""
                                                 : std::string()) +
                     "><style:text-properties " + cases[i].properties + "/></style:style>";
        rows += "<table:table-row><table:table-cell table:style-name=\"" + name +
                "\" office:value-type=\"string\"><text:p>x</text:p></table:table-cell></table:table-row>";
    }
    const std::string content =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content") + NS +
        "><office:font-face-decls>"
        "<style:font-face style:name=\"Mono\" svg:font-family=\"&apos;DejaVu Sans Mono&apos;\"/>"
        "<style:font-face style:name=\"Gr&#xFC;n\" svg:font-family=\"Gr&#xFC;n Sans\"/>"
        "</office:font-face-decls><office:automatic-styles>" + automatic +
        "</office:automatic-styles><office:body><office:spreadsheet><table:table table:name=\"T\">" + rows +
        "</table:table></office:spreadsheet></office:body></office:document-content>";
    const std::string styles =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles") + NS +
        "><office:font-face-decls>"
        "<style:font-face style:name=\"Serif\" svg:font-family=\"&apos;Liberation Serif&apos;\"/>"
        "<style:font-face style:name=\"Sans\" svg:font-family=\"&apos;Liberation Sans&apos;\"/>"
        "</office:font-face-decls><office:styles>"
        "<style:default-style style:family=\"table-cell\"><style:text-properties style:font-name=\"Sans\" "
        "fo:font-size=\"11pt\"/></style:default-style>"
        "<style:style style:name=\"Default\" style:family=\"table-cell\"><style:text-properties "
        "style:font-name=\"Sans\" fo:font-size=\"10pt\"/></style:style>"
        "<style:style style:name=\"Big\" style:family=\"table-cell\" style:parent-style-name=\"Default\">"
        "<style:text-properties style:font-name=\"Serif\" fo:font-size=\"20pt\"/></style:style>"
        "<style:style style:name=\"Half\" style:family=\"table-cell\" style:parent-style-name=\"Big\">"
        "<style:text-properties fo:font-size=\"50%\"/></style:style>"
        "</office:styles></office:document-styles>";
    host::Document doc;
    ASSERT_EQ(host::LoadFile(io_, MakeArchive("fonts_cases.ods", content, styles), doc), 0);
    ASSERT_EQ(doc.pages().size(), 1u);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(FontOf(host::FindCell(doc.pages()[0], 1, static_cast<long>(i) + 1)), cases[i].font);
    }
    EXPECT_TRUE(host::TakeReports().empty());
}

/* The document's default font (the page's) is read as a cell style's
 * font is: its size in any unit (a percentage has nothing to count from
 * and is none), its face through styles.xml's declarations or taken for
 * its family, fo:font-family's first family; the style "Default" over the
 * default style. */
TEST_F(CellFonts, TheDefaultFontIsReadAsACellStylesFontIs)
{
    struct Case {
        const char *what;
        const char *defaultStyle;   /* text properties of the table-cell default style */
        const char *named;          /* of the style "Default" */
        const char *font;           /* the page's: "family/points" */
    } cases[] = {
        {"points and a declared face", R"(style:font-name="Serif" fo:font-size="12pt")", "", "Liberation Serif/12"},
        {"centimetres", R"(fo:font-size="0.5cm")", "", "-/14.1732"},
        {"pixels", R"(fo:font-size="16px")", "", "-/12"},
        {"a percentage is no size", R"(fo:font-size="150%")", "", "-/0"},
        {"a face the file does not declare is its family", R"(style:font-name="Courier")", "", "Courier/0"},
        {"fo:font-family, the first of a list", R"(fo:font-family="&apos;Free Serif&apos;, serif")", "",
         "Free Serif/0"},
        {"a face name with characters to convert", R"(style:font-name="Gr&#xFC;n")", "", "Gr\xC3\xBCn Sans/0"},
        {"the style Default over the default style", R"(style:font-name="Serif" fo:font-size="12pt")",
         R"(style:font-name="Sans" fo:font-size="9pt")", "Liberation Sans/9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string content =
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content") + NS +
            "><office:body><office:spreadsheet><table:table table:name=\"T\"><table:table-row><table:table-cell "
            "office:value-type=\"string\"><text:p>x</text:p></table:table-cell></table:table-row></table:table>"
            "</office:spreadsheet></office:body></office:document-content>";
        const std::string styles =
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles") + NS +
            "><office:font-face-decls>"
            "<style:font-face style:name=\"Serif\" svg:font-family=\"&apos;Liberation Serif&apos;\"/>"
            "<style:font-face style:name=\"Sans\" svg:font-family=\"&apos;Liberation Sans&apos;\"/>"
            "<style:font-face style:name=\"Gr&#xFC;n\" svg:font-family=\"Gr&#xFC;n Sans\"/>"
            "</office:font-face-decls><office:styles>"
            "<style:default-style style:family=\"table-cell\"><style:text-properties " + c.defaultStyle +
            "/></style:default-style><style:style style:name=\"Default\" style:family=\"table-cell\">"
            "<style:text-properties " + c.named + "/></style:style></office:styles></office:document-styles>";
        host::Document doc;
        ASSERT_EQ(host::LoadFile(io_, MakeArchive("default_font.ods", content, styles), doc), 0);
        ASSERT_EQ(doc.pages().size(), 1u);
        const Page *page = doc.pages()[0];
        char points[32];
        std::snprintf(points, sizeof points, "%g", page->pg_PointHeight / 65536.0);
        EXPECT_EQ((page->pg_Family != nullptr ? host::HostToUtf8(page->pg_Family->ln_Name) : std::string("-")) +
                      "/" + points,
                  c.font);
        EXPECT_TRUE(host::TakeReports().empty());
    }
}

Cell *Put(Page *page, long col, long row, const char *family, double points, long style = 0)
{
    Cell *c = host::NewCell(page, col, row);
    host::SetString(c->c_Text, "#x");
    host::UpdateCellText(page, c);
    const TagItem tags[] = {{FA_Style, static_cast<uintptr_t>(style)},
                            {FA_Family, reinterpret_cast<uintptr_t>(family)},
                            {FA_PointHeight, static_cast<ULONG>(points * 65536 + 0.5)},
                            {TAG_DONE, 0}};
    c->c_FontInfo = host::ChangeFontInfoA(nullptr, page->pg_DPI, tags, 0);
    return c;
}

/* A save writes each cell's font in its style: cells of the same font
 * share one, a different size or family makes another; every family is
 * declared once in content.xml, its name escaped; and a second load gives
 * the same fonts. */
TEST_F(CellFonts, ASaveWritesTheFontsAndTheirDeclarations)
{
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    Put(page, 1, 1, "Liberation Serif", 16, 2);
    Put(page, 2, 1, "Liberation Serif", 16, 2);   /* the same style as A1 */
    Put(page, 1, 2, "Liberation Serif", 12.5);
    Put(page, 2, 2, "DejaVu Sans Mono", 12.5);
    Put(page, 1, 3, "A&B \"Q\"", 10.333);
    Put(page, 2, 3, "", 7);                       /* a size alone */
    Put(page, 1, 4, "DejaVu Sans Mono", 0);       /* a family alone */
    const std::string out = ts::TempPath("fonts_saved.ods");
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
    const std::string content = ts::ZipMember(out, "content.xml");
    const std::string decls =
        "<office:scripts/><office:font-face-decls>"
        "<style:font-face style:name=\"Liberation Serif\" svg:font-family=\"&apos;Liberation Serif&apos;\"/>"
        "<style:font-face style:name=\"DejaVu Sans Mono\" svg:font-family=\"&apos;DejaVu Sans Mono&apos;\"/>"
        "<style:font-face style:name=\"A&amp;B &quot;Q&quot;\" svg:font-family=\"&apos;A&amp;B "
        "&quot;Q&quot;&apos;\"/></office:font-face-decls><office:automatic-styles>";
    EXPECT_NE(content.find(decls), std::string::npos) << content.substr(0, 3000);
    const char *const properties[] = {
        "fo:font-weight=\"bold\" fo:font-size=\"16pt\" style:font-name=\"Liberation Serif\"/>",
        "<style:text-properties fo:font-size=\"12.5pt\" style:font-name=\"Liberation Serif\"/>",
        "<style:text-properties fo:font-size=\"12.5pt\" style:font-name=\"DejaVu Sans Mono\"/>",
        "<style:text-properties fo:font-size=\"10.333pt\" style:font-name=\"A&amp;B &quot;Q&quot;\"/>",
        "<style:text-properties fo:font-size=\"7pt\"/>",
        "<style:text-properties style:font-name=\"DejaVu Sans Mono\"/>",
    };
    for (const char *p : properties)
        EXPECT_NE(content.find(p), std::string::npos) << p;
    size_t styles = 0;
    for (size_t at = content.find("style:family=\"table-cell\""); at != std::string::npos;
         at = content.find("style:family=\"table-cell\"", at + 1))
        styles++;
    EXPECT_EQ(styles, 6u) << "A1 and B1 share one style";

    host::Document back;
    ASSERT_EQ(host::LoadFile(io_, out, back), 0);
    for (long row = 1; row <= 4; row++)
        for (long col = 1; col <= 2; col++) {
            SCOPED_TRACE(std::to_string(col) + "," + std::to_string(row));
            const Cell *was = host::FindCell(page, col, row);
            const Cell *now = host::FindCell(back.pages()[0], col, row);
            if (was == nullptr) {
                EXPECT_EQ(now, nullptr);
                continue;
            }
            EXPECT_EQ(FontOf(now), FontOf(was));
        }
}

/* The fonts of a file LibreOffice made (automatic styles, a named style
 * and a style below it, a size alone, a family alone) arrive in the host;
 * LibreOffice reads the saved file with the same fonts (its re-save loads
 * with them). */
TEST_F(CellFonts, LibreOfficeReadsTheSavedFonts)
{
    struct Expected {
        long col, row;
        const char *font;
        long style;
    } cells[] = {
        {1, 1, "Liberation Serif/16", 2}, {2, 1, "DejaVu Sans Mono/8", 0},
        {1, 2, "-/12.5", 0},              {2, 2, "DejaVu Sans Mono/0", 4},
        {1, 3, "Liberation Serif/18", 2}, {2, 3, "Liberation Serif/24", 2},
        {1, 4, "-/0", 0},
    };
    auto check = [&](host::Document &doc) {
        ASSERT_EQ(doc.pages().size(), 1u);
        for (const Expected &e : cells) {
            SCOPED_TRACE(std::to_string(e.col) + "," + std::to_string(e.row));
            const Cell *c = host::FindCell(doc.pages()[0], e.col, e.row);
            EXPECT_EQ(FontOf(c), e.font);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->c_FontInfo != nullptr ? c->c_FontInfo->fi_Style : 0, e.style);
        }
    };
    host::Document doc;
    ASSERT_EQ(host::LoadFile(io_, ts::SourcePath("tests/fixtures/fonts.ods"), doc), 0);
    check(doc);
    if (!lo::Available())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const std::string dir = ts::FreshDir("fonts_interop");
    const std::string out = dir + "/fonts.ods";
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
    auto resaved = lo::ToOds({out}, dir + "/lo");
    ASSERT_EQ(resaved.count(out), 1u) << "LibreOffice could not open the saved file";
    host::Document back;
    ASSERT_EQ(host::LoadFile(io_, resaved[out], back), 0);
    check(back);
}

} // namespace
