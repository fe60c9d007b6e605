/* import_test_support.cpp -- the readable dump of a loaded document, the
 * loading of a file through the hook, and small archives built in T:, for
 * the import tests. */
#include "import_test_support.h"

#include <zip.h>

#include <cstdio>
#include <sstream>

namespace imp {

namespace {

std::string Colour(ULONG pen)
{
    // The buffer holds exactly '#', six hex digits and the closing NUL. The mask keeps the value
    // to six digits, so pens that differ only in their top byte print alike.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(pen & 0xFFFFFF));
    return buf;
}

std::string CellName(long col, long row)
{
    std::string name;
    // Letters run from A = 1 with no zero digit, hence the c - 1 in both steps. Column 28 gives
    // 'B' (27 % 26 = 1), then c = 27 / 26 = 1 puts 'A' in front: "AB". A column below 1 gets no
    // letters.
    for (long c = col; c > 0; c = (c - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
    return name + std::to_string(row);
}

} // namespace

// Cells are printed in the order of the page's list, without sorting, so two dumps are equal only
// if both documents hold their cells in the same order.
std::string Dump(const host::Document &doc)
{
    std::ostringstream out;
    int number = 0;
    for (Page *page : doc.pages()) {
        out << "sheet " << ++number << " \"" << host::HostToUtf8(page->pg_Node.ln_Name)
            << "\" cols=" << page->pg_Cols << " rows=" << page->pg_Rows << " widths=";
        for (long i = 0; i < page->pg_Cols; i++)
            out << (i > 0 ? "," : "") << page->pg_tfWidth[i].ts_mm;
        out << " heights=";
        for (long i = 0; i < page->pg_Rows; i++)
            out << (i > 0 ? "," : "") << page->pg_tfHeight[i].ts_mm;
        out << "\n";
        // An Exec list ends in a marker node whose successor is null, so the loop tests mln_Succ
        // and not n. An empty list stops at once.
        for (MinNode *n = page->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
            const Cell *c = reinterpret_cast<const Cell *>(n);
            // The original input wins over the shown text, so a formula is dumped as it was
            // entered and not as its result.
            const char *input = c->c_Original != nullptr ? c->c_Original : c->c_Text;
            out << CellName(c->c_Col, c->c_Row) << " t=" << static_cast<int>(c->c_Type) << " \""
                << host::HostToUtf8(input != nullptr ? input : "") << "\"";
            if (c->c_FontInfo != nullptr && c->c_FontInfo->fi_Style != 0)
                out << " font=" << c->c_FontInfo->fi_Style;
            if ((c->c_APen & 0xFFFFFF) != 0)
                out << " fg=" << Colour(c->c_APen);
            if ((c->c_BPen & 0xFFFFFF) != 0xFFFFFF)
                out << " bg=" << Colour(c->c_BPen);
            if (c->c_Alignment != 0)
                out << " align=" << static_cast<int>(c->c_Alignment);
            // One side with a border is enough to print all four values and all four colours. The
            // slash stands before the first colour only.
            if ((c->c_Border[0] | c->c_Border[1] | c->c_Border[2] | c->c_Border[3]) != 0) {
                out << " border=";
                for (int i = 0; i < 4; i++)
                    out << (i > 0 ? "," : "") << static_cast<int>(c->c_Border[i]);
                for (int i = 0; i < 4; i++)
                    out << (i > 0 ? "," : "/") << Colour(c->c_BorderColor[i]);
            }
            out << "\n";
        }
    }
    return out.str();
}

LONG Load(const std::string &path, host::Document &doc)
{
    IOType io{};
    ts::BindModule(io);
    return host::LoadFile(io, path, doc);
}

std::string MakeOds(const std::string &name, const std::string &tables, bool cut)
{
    std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content><office:automatic-styles>"
        "<style:style style:name=\"ro1\" style:family=\"table-row\">"
        "<style:table-row-properties style:row-height=\"0.5cm\"/></style:style>"
        "<style:style style:name=\"ce1\" style:family=\"table-cell\">"
        "<style:text-properties fo:font-weight=\"bold\"/></style:style>"
        "<style:style style:name=\"ce2\" style:family=\"table-cell\">"
        "<style:table-cell-properties fo:background-color=\"#ff0000\"/></style:style>"
        "</office:automatic-styles><office:body><office:spreadsheet>" + tables;
    // The cut counts back from the end of tables, so closing tags after the last row use up part
    // of the 40 bytes.
    if (cut)
        content.resize(content.size() - 40);   /* ends inside the last row */
    else
        content += "</office:spreadsheet></office:body></office:document-content>";
    const std::string path = ts::TempPath(name);
    int err = 0;
    // ZIP_TRUNCATE discards the members of an archive left under the same name by an earlier test.
    zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(za, nullptr);
    // ASSERT_NE cannot be used in a function that returns a value, so the null archive needs its
    // own way out.
    if (za == nullptr)
        return path;
    static const char mimetype[] = "application/vnd.oasis.opendocument.spreadsheet";
    // The last argument 0 leaves the buffers with the caller, so libzip does not free them. The
    // size is reduced by one to keep the string's NUL out of the member.
    zip_source_t *m = zip_source_buffer(za, mimetype, sizeof mimetype - 1, 0);
    zip_source_t *c = zip_source_buffer(za, content.data(), content.size(), 0);
    EXPECT_GE(zip_file_add(za, "mimetype", m, 0), 0);
    EXPECT_GE(zip_file_add(za, "content.xml", c, 0), 0);
    EXPECT_EQ(zip_close(za), 0);   /* reads the buffers while content lives */
    return path;
}

} // namespace imp
