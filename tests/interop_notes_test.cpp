/* interop_notes_test.cpp -- cell comments through a load and a save: every
 * comment of the corpus and the fixtures arrives as its cell's note (checked
 * against libxml2's reading of content.xml), and the comments of files made
 * by LibreOffice and by Gnumeric are saved so that LibreOffice reads the
 * same comments on the same cells, and a second load gives the same
 * document. */
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/corpus_files.h"
#include "tests/libreoffice.h"
#include "tests/import_test_support.h"
#include "tests/test_support.h"

namespace {

constexpr const char *NS_OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr const char *NS_TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr const char *NS_TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

/* sheet (from 0), row, column (from 1) */
using Place = std::tuple<size_t, long, long>;
using Notes = std::map<Place, std::string>;

bool Is(const xmlNode *n, const char *ns, const char *name)
{
    return n->type == XML_ELEMENT_NODE && n->ns != nullptr && xmlStrcmp(n->ns->href, BAD_CAST ns) == 0
        && xmlStrcmp(n->name, BAD_CAST name) == 0;
}

long Count(const xmlNode *n, const char *ns, const char *name)
{
    xmlChar *v = xmlGetNsProp(n, BAD_CAST name, BAD_CAST ns);
    long count = 1;
    if (v != nullptr) {
        count = std::strtol(reinterpret_cast<const char *>(v), nullptr, 10);
        xmlFree(v);
    }
    return count < 1 ? 1 : count;
}

/* The text of a paragraph as ODF means it: its text nodes, counted
 * spaces, tabs and line breaks, nested elements flattened. */
void ParagraphText(const xmlNode *n, std::string &out)
{
    for (const xmlNode *c = n->children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
            out += reinterpret_cast<const char *>(c->content);
        else if (Is(c, NS_TEXT, "s"))
            out += std::string(static_cast<size_t>(Count(c, NS_TEXT, "c")), ' ');
        else if (Is(c, NS_TEXT, "tab"))
            out += '\t';
        else if (Is(c, NS_TEXT, "line-break"))
            out += '\n';
        else if (c->type == XML_ELEMENT_NODE && !Is(c, NS_OFFICE, "annotation"))
            ParagraphText(c, out);
    }
}

/* Every paragraph inside n (a comment, or a list in it), in order. */
void CommentParagraphs(const xmlNode *n, std::vector<std::string> &paragraphs)
{
    for (const xmlNode *c = n->children; c != nullptr; c = c->next) {
        if (Is(c, NS_TEXT, "p") || Is(c, NS_TEXT, "h")) {
            paragraphs.emplace_back();
            ParagraphText(c, paragraphs.back());
        } else if (c->type == XML_ELEMENT_NODE) {
            CommentParagraphs(c, paragraphs);
        }
    }
}

/* The comments of a cell element: every office:annotation in it, also
 * inside its paragraphs, their paragraphs joined by "\n". */
void CellComments(const xmlNode *n, std::vector<std::string> &paragraphs)
{
    for (const xmlNode *c = n->children; c != nullptr; c = c->next) {
        if (Is(c, NS_OFFICE, "annotation"))
            CommentParagraphs(c, paragraphs);
        else if (c->type == XML_ELEMENT_NODE)
            CellComments(c, paragraphs);
    }
}

/* The rows of a table, of its row groups and header rows alike. */
void TableRows(const xmlNode *n, size_t sheet, long &row, Notes &notes)
{
    for (const xmlNode *r = n->children; r != nullptr; r = r->next) {
        if (!Is(r, NS_TABLE, "table-row")) {
            if (r->type == XML_ELEMENT_NODE && !Is(r, NS_TABLE, "table-column")
                && !Is(r, NS_TABLE, "table-columns") && !Is(r, NS_TABLE, "table-column-group"))
                TableRows(r, sheet, row, notes);
            continue;
        }
        const long rows = Count(r, NS_TABLE, "number-rows-repeated");
        long col = 1;
        for (const xmlNode *c = r->children; c != nullptr; c = c->next) {
            if (!Is(c, NS_TABLE, "table-cell") && !Is(c, NS_TABLE, "covered-table-cell"))
                continue;
            const long cols = Count(c, NS_TABLE, "number-columns-repeated");
            std::vector<std::string> paragraphs;
            CellComments(c, paragraphs);
            std::string text;
            for (size_t i = 0; i < paragraphs.size(); i++)
                text += (i > 0 ? "\n" : "") + paragraphs[i];
            if (!text.empty())
                for (long y = 0; y < rows; y++)
                    for (long x = 0; x < cols; x++)
                        notes[{sheet, row + y, col + x}] = text;
            col += cols;
        }
        row += rows;
    }
}

/* The comments of content.xml as libxml2 reads them (UTF-8); FALSE when
 * it is not well-formed. */
bool FileNotes(const std::string &content, Notes &notes)
{
    xmlDoc *doc = xmlReadMemory(content.data(), static_cast<int>(content.size()), "content.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_HUGE);
    if (doc == nullptr)
        return false;
    size_t sheet = 0;
    std::vector<const xmlNode *> todo{xmlDocGetRootElement(doc)};
    while (!todo.empty()) {
        const xmlNode *n = todo.back();
        todo.pop_back();
        if (Is(n, NS_TABLE, "table")) {
            long row = 1;
            TableRows(n, sheet++, row, notes);
            continue;
        }
        if (Is(n, NS_TABLE, "dde-links"))
            continue;
        std::vector<const xmlNode *> children;
        for (const xmlNode *c = n->children; c != nullptr; c = c->next)
            if (c->type == XML_ELEMENT_NODE)
                children.push_back(c);
        todo.insert(todo.end(), children.rbegin(), children.rend());
    }
    xmlFreeDoc(doc);
    return true;
}

/* The notes the host holds, in UTF-8. */
Notes HostNotes(const host::Document &doc)
{
    Notes notes;
    const std::vector<Page *> pages = doc.pages();
    for (size_t s = 0; s < pages.size(); s++)
        for (MinNode *m = pages[s]->pg_Table.mlh_Head; m->mln_Succ != nullptr; m = m->mln_Succ) {
            const Cell *c = reinterpret_cast<const Cell *>(m);
            if (c->c_Note != nullptr && c->c_Note[0] != '\0')
                notes[{s, c->c_Row, c->c_Col}] = host::HostToUtf8(c->c_Note);
        }
    return notes;
}

/* A file's text as the host holds it: each character outside its
 * character set as "?". */
std::string AsHostShows(const std::string &utf8)
{
    std::string out;
    for (const std::string &cp : corpus::CodePoints(utf8)) {
        std::string one;
        out += corpus::ToHostCharset(cp, one) ? host::HostToUtf8(one.c_str()) : "?";
    }
    return out;
}

std::string Show(const Notes &notes)
{
    std::string s;
    for (const auto &[place, text] : notes)
        s += std::to_string(std::get<0>(place)) + "!" +
             corpus::CellName(static_cast<unsigned long>(std::get<2>(place)),
                              static_cast<unsigned long>(std::get<1>(place))) +
             "=" + corpus::Quoted(text) + " ";
    return s;
}

/* The document's JSON form without the sizes of columns and rows (a save
 * writes lengths to a thousandth of a millimetre, of which a load keeps
 * less: other tests follow them). */
std::string Json(const host::Document &doc)
{
    std::ostringstream out;
    host::PrintDocument(doc, "json", 0, out);
    nlohmann::json j = nlohmann::json::parse(out.str());
    for (auto &page : j["pages"]) {
        page.erase("widths");
        page.erase("heights");
    }
    return j.dump(1);
}

class InteropNotes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ts::BindModule(io_);
        (void)host::TakeReports();
    }
    IOType io_{};
};

/* Every comment with text of every file that has comments is the note of
 * its cell, as libxml2 reads it (a character outside the host's character
 * set as "?"), and no cell has a note the file does not give. */
TEST_F(InteropNotes, EveryCommentOfTheFilesIsItsCellsNote)
{
    ts::CellLimit limit(ts::CORPUS_CELL_LIMIT);
    size_t files = 0, comments = 0;
    for (const std::string &path : corpus::AllFiles()) {
        if (ts::TooHeavyForSanitizer(path) || ts::TooHeavyForAddressSpace(path))
            continue;
        const std::string content = ts::ZipMember(path, "content.xml");
        if (content.find("office:annotation") == std::string::npos)
            continue;
        SCOPED_TRACE(corpus::ShortName(path));
        Notes expected;
        ASSERT_TRUE(FileNotes(content, expected));
        for (auto &[place, text] : expected)
            text = AsHostShows(text);
        host::Document doc;
        ASSERT_EQ(host::LoadFile(io_, path, doc), 0);
        (void)host::TakeReports();
        const Notes got = HostNotes(doc);
        EXPECT_EQ(Show(got), Show(expected));
        files++;
        comments += expected.size();
    }
    RecordProperty("files", static_cast<int>(files));
    RecordProperty("comments", static_cast<int>(comments));
    EXPECT_GE(files, 8u) << "the corpus and the fixtures hold comments in at least 8 files";
    EXPECT_GE(comments, 1300u);
}

/* Comments written by LibreOffice and by Gnumeric (on texts, numbers, a
 * formula and an empty cell; over several lines, with entities, spaces and
 * non-ASCII letters): the host holds them; the saved file is read by
 * LibreOffice with the same comments on the same cells (its own re-save,
 * read with libxml2); and a second load gives the same document (but for
 * the sizes of its columns and rows). */
TEST_F(InteropNotes, LibreOfficeReadsTheSavedComments)
{
    if (!lo::Available())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const Notes expected = {
        {{0, 1, 1}, "on a text"},
        {{0, 1, 2}, "on a number"},
        {{0, 1, 3}, "on an empty cell"},
        {{0, 2, 1}, "first line\nsecond line & more\nthird  spaced"},
        {{0, 2, 2}, "on a formula"},
        {{0, 3, 2}, "Umlaute: \xC3\xA4\xC3\xB6\xC3\xBC \xC3\x9F"},
    };
    const std::string dir = ts::FreshDir("interop_notes");
    std::vector<std::string> saved;
    std::map<std::string, std::string> firstJson;
    for (const char *name : {"comments", "gnumeric_comments"}) {
        SCOPED_TRACE(name);
        host::Document doc;
        ASSERT_EQ(host::LoadFile(io_, ts::SourcePath(std::string("tests/fixtures/") + name + ".ods"), doc), 0);
        EXPECT_EQ(Show(HostNotes(doc)), Show(expected));
        const Cell *empty = host::FindCell(doc.pages()[0], 3, 1);
        ASSERT_NE(empty, nullptr) << "the comment makes the empty cell";
        EXPECT_EQ(empty->c_Type, 0);
        const std::string out = dir + "/" + name + ".ods";
        ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
        saved.push_back(out);
        firstJson[out] = Json(doc);
    }
    auto resaved = lo::ToOds(saved, dir + "/lo");
    for (const std::string &out : saved) {
        SCOPED_TRACE(out);
        ASSERT_EQ(resaved.count(out), 1u) << "LibreOffice could not open the saved file";
        Notes theirs;
        ASSERT_TRUE(FileNotes(ts::ZipMember(resaved[out], "content.xml"), theirs));
        EXPECT_EQ(Show(theirs), Show(expected));
        host::Document again;
        ASSERT_EQ(host::LoadFile(io_, out, again), 0);
        EXPECT_EQ(Json(again), firstJson[out]);
    }
    EXPECT_TRUE(host::TakeReports().empty());
}

} // namespace

namespace {

/* A row element over several rows gives its comments to the cells of each
 * row, also on an empty cell and on a repeated value; a comment on a
 * covered cell stays there. */
TEST_F(InteropNotes, CommentsInRepeatedRowsAndCells)
{
    const std::string tables =
        R"(<table:table table:name="R"><table:table-row table:number-rows-repeated="3">)"
        R"(<table:table-cell><office:annotation><text:p>empty</text:p></office:annotation></table:table-cell>)"
        R"(<table:table-cell office:value-type="string" table:number-columns-repeated="2"><office:annotation>)"
        R"(<text:p>twice</text:p></office:annotation><text:p>v</text:p></table:table-cell></table:table-row>)"
        R"(<table:table-row><table:table-cell table:number-columns-spanned="2" office:value-type="string">)"
        R"(<text:p>merged</text:p></table:table-cell><table:covered-table-cell><office:annotation>)"
        R"(<text:p>covered</text:p></office:annotation></table:covered-table-cell></table:table-row></table:table>)";
    host::Document doc;
    ASSERT_EQ(host::LoadFile(io_, imp::MakeOds("notes_rows.ods", tables), doc), 0);
    Notes expected;
    for (long row = 1; row <= 3; row++) {
        expected[{0, row, 1}] = "empty";
        expected[{0, row, 2}] = "twice";
        expected[{0, row, 3}] = "twice";
    }
    expected[{0, 4, 2}] = "covered";
    EXPECT_EQ(Show(HostNotes(doc)), Show(expected));
}

} // namespace
