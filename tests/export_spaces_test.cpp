/* export_spaces_test.cpp -- white space in saved cell texts: blanks that
 * other readers would fold and tabs are written as ODF's space elements,
 * line feeds as paragraph breaks, and all come back unchanged through the
 * import. */
#include <zip.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Reads the member in pieces of up to 4096 bytes until zip_fread gives 0 or a negative value. An
// archive or member that cannot be opened gives an empty string, so the searches in the test fail
// instead of the reading.
std::string Member(const std::string &archive, const char *name)
{
    std::string out;
    zip_t *z = zip_open(archive.c_str(), ZIP_RDONLY, nullptr);
    if (z == nullptr)
        return out;
    zip_file_t *f = zip_fopen(z, name, 0);
    char buf[4096];
    zip_int64_t n;
    while (f != nullptr && (n = zip_fread(f, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    if (f != nullptr)
        zip_fclose(f);
    zip_close(z);
    return out;
}

TEST(ExportSpaces, BlanksTabsAndLineFeedsSurvive)
{
    struct Case { const char *text, *written; };
    // A blank after a visible character stays literal and only the blanks behind it go into
    // text:s, so four blanks become one blank and a count of 3. At the start of a paragraph none
    // stays literal, so two give a count of 2, and a count of one is left out.
    const Case cases[] = {
        {"a b", "<text:p>a b</text:p>"},
        {"a  b", "<text:p>a <text:s/>b</text:p>"},
        {"a    b", "<text:p>a <text:s text:c=\"3\"/>b</text:p>"},
        {"  lead", "<text:p><text:s text:c=\"2\"/>lead</text:p>"},
        {"trail ", "<text:p>trail </text:p>"},
        {"x\ty", "<text:p>x<text:tab/>y</text:p>"},
        {"one\ntwo", "<text:p>one</text:p><text:p>two</text:p>"},
        {"one\n two", "<text:p>one</text:p><text:p><text:s/>two</text:p>"},
    };
    IOType io{};
    ts::BindModule(io);
    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    long row = 1;
    for (const Case &c : cases) {
        Cell *cell = host::NewCell(page, 1, row++);
        // The "#" makes the input a text; it is not part of the shown text, so neither the archive
        // nor the loaded cell has it.
        host::SetString(cell->c_Text, (std::string("#") + c.text).c_str());
        host::UpdateCellText(page, cell);
    }
    std::string out = ts::TempPath("spaces.ods");
    ASSERT_EQ(host::SaveFile(io, out, doc), 0);
    std::string content = Member(out, "content.xml");
    // The paragraph tags at both ends of each pattern keep a case from being found inside the
    // longer text of another.
    for (const Case &c : cases)
        EXPECT_NE(content.find(c.written), std::string::npos) << c.written;

    // A second document, so that the texts compared below come from the import and not from the
    // cells built above.
    host::Document back;
    ASSERT_EQ(host::LoadFile(io, out, back), 0);
    ASSERT_EQ(back.pages().size(), 1u);
    row = 1;
    for (const Case &c : cases) {
        Cell *cell = host::FindCell(back.pages()[0], 1, row++);
        ASSERT_NE(cell, nullptr) << c.text;
        EXPECT_STREQ(cell->c_Text, c.text);
    }
}

} // namespace
