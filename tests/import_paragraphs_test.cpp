/* import_paragraphs_test.cpp -- the whole content of a cell, on real files
 * in both directions: every paragraph of a multi-line cell, spans, links
 * and comments, texts without a value type, single-quoted attributes, and
 * texts and formulas up to the host's CELLTEXT_MAX characters (a longer one
 * cut there, with a warning).  A load gives what the file holds, and what
 * LibreOffice reads of it; a save writes the whole text back, as python3's
 * XML parser and LibreOffice read the saved file.
 *
 * Fixtures: paragraphs.ods (made by LibreOffice from paragraphs.fods; the
 * long texts repeat Pattern's step) and hand_texts.ods (handmade/). */
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/formula_eval.h"
#include "tests/import_test_support.h"
#include "tests/libreoffice.h"

namespace {

using nlohmann::json;

/* The long texts of paragraphs.fods: this step, over and over, cut to n
 * characters (host characters, one byte each). */
std::string Pattern(size_t n)
{
    static const std::string step = "Long text \xE4\xF6\xFC & <\xDF> 0123456789 ";
    std::string s;
    while (s.size() < n)
        s += step;
    s.resize(n);
    return s;
}

/* The long formula of paragraphs.fods: 1000 times the cell to its right. */
std::string LongFormula()
{
    std::string f = "=B7";
    for (int i = 1; i < 1000; i++)
        f += "+B7";
    return f;
}

const Cell *At(Page *page, long col, long row)
{
    for (MinNode *n = page->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
        auto *c = reinterpret_cast<const Cell *>(n);
        if (c->c_Col == col && c->c_Row == row)
            return c;
    }
    return nullptr;
}

/* What the host was given for a cell: "#" and the text, "=" and the
 * formula, or the number's text. */
std::string Input(const Cell *c)
{
    if (c == nullptr)
        return "(no cell)";
    return c->c_Original != nullptr ? c->c_Original : (c->c_Text != nullptr ? c->c_Text : "");
}

std::string Fixture(const std::string &name)
{
    return ts::SourcePath("tests/fixtures/" + name + ".ods");
}

struct Expected {
    long col, row;
    std::string input;
};

class ImportParagraphs : public ::testing::Test {
protected:
    void SetUp() override { (void)host::TakeReports(); }
};

TEST_F(ImportParagraphs, LibreOfficeFileArrivesWhole)
{
    host::Document doc;
    ASSERT_EQ(imp::Load(Fixture("paragraphs"), doc), 0);
    ASSERT_EQ(doc.pages().size(), 1u);
    Page *page = doc.pages()[0];
    const Expected cells[] = {
        {1, 1, "#first line\nsecond line\n\nfourth line"},
        /* LibreOffice kept the first span only when it made the file */
        {1, 2, "#plain bold  and a link."},
        {1, 3, "#noted text"},
        {1, 4, std::string("#").append(Pattern(3199))},
        {1, 5, std::string("#").append(Pattern(CELLTEXT_MAX))},
        {1, 6, std::string("#").append(Pattern(CELLTEXT_MAX))},   /* 40,000 in the file */
        {1, 7, LongFormula()},
        {2, 7, "1"},
    };
    for (const Expected &e : cells) {
        SCOPED_TRACE("cell " + std::to_string(e.col) + "," + std::to_string(e.row));
        EXPECT_EQ(Input(At(page, e.col, e.row)), e.input);
    }
    EXPECT_EQ(doc.cellCount(), std::size(cells));
    /* the link's text is kept, its target is not */
    EXPECT_EQ(host::TakeReports(), (std::vector<std::string>{"1 cell texts or formulas were cut to 32767 characters",
                                                             "1 link targets were not kept (their text is)"}));
}

TEST_F(ImportParagraphs, HandMadeFileArrivesWhole)
{
    host::Document doc;
    ASSERT_EQ(imp::Load(Fixture("hand_texts"), doc), 0);
    ASSERT_EQ(doc.pages().size(), 1u);
    Page *page = doc.pages()[0];
    EXPECT_EQ(page->pg_Cols, 3);
    EXPECT_EQ(page->pg_Rows, 7) << "a comment on an empty cell makes the cell, the last row in use";
    const Expected cells[] = {
        {1, 1, "1"},
        {2, 1, "#no value type"},
        {1, 2, "#plain bold both\na link at the end"},
        {2, 2, "#tab\tthen\nnext   end"},
        {1, 3, "#before the note"},
        {2, 3, "#one\ntwo"},
        {3, 3, "#after the note"},
        {1, 4, "=\"x\"&A1"},
        {2, 4, "#bold \"quoted\""},
        {3, 4, "#it's"},
        {1, 5, "#repeated"},
        {2, 5, "#repeated"},
        {3, 6, "#last in use"},
        {1, 7, ""},
    };
    for (const Expected &e : cells) {
        SCOPED_TRACE("cell " + std::to_string(e.col) + "," + std::to_string(e.row));
        EXPECT_EQ(Input(At(page, e.col, e.row)), e.input);
    }
    /* the comments, without their authors, wherever they stand in the
     * cell; the cells without one have no note */
    const Expected notes[] = {
        {1, 3, "a note"}, {2, 3, "between"}, {3, 3, "first"}, {1, 7, "only a note"},
    };
    for (const Expected &e : cells) {
        SCOPED_TRACE("note of cell " + std::to_string(e.col) + "," + std::to_string(e.row));
        const Cell *c = At(page, e.col, e.row);
        ASSERT_NE(c, nullptr);
        std::string want;
        for (const Expected &n : notes)
            if (n.col == e.col && n.row == e.row)
                want = n.input;
        EXPECT_EQ(c->c_Note != nullptr ? c->c_Note : "", want);
    }
    /* the single-quoted style name of B4 is found */
    const Cell *b4 = At(page, 2, 4);
    ASSERT_NE(b4, nullptr);
    ASSERT_NE(b4->c_FontInfo, nullptr);
    EXPECT_EQ(b4->c_FontInfo->fi_Style, 2);
    EXPECT_EQ(host::TakeReports(), std::vector<std::string>{"1 link targets were not kept (their text is)"});
}

/* LibreOffice, a reader of its own, reads the same texts from both files,
 * but for what the module cuts and what LibreOffice 7.4 drops itself (the
 * text of a nested span, and tab and line-break elements). */
TEST_F(ImportParagraphs, LibreOfficeReadsTheSameTexts)
{
    if (!lo::Available())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const std::map<std::string, std::vector<std::pair<long, long>>> theirsDiffer = {
        {Fixture("hand_texts"), {{1, 2}, {2, 2}}},
        {Fixture("paragraphs"), {}},
    };
    auto csv = lo::ToCsv({Fixture("paragraphs"), Fixture("hand_texts")}, false);
    for (const auto &[file, skip] : theirsDiffer) {
        SCOPED_TRACE(file);
        ASSERT_EQ(csv.count(file), 1u) << "LibreOffice could not load the file";
        ASSERT_EQ(csv[file].size(), 1u);
        auto rows = lo::ParseCsv(csv[file][0].csv);
        host::Document doc;
        ASSERT_EQ(imp::Load(file, doc), 0);
        host::ComputeFormulas(doc);   /* the formulas' results, as odshost shows them */
        Page *page = doc.pages()[0];
        size_t compared = 0;
        for (MinNode *n = page->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
            auto *c = reinterpret_cast<const Cell *>(n);
            if (std::find(skip.begin(), skip.end(), std::make_pair(c->c_Col, c->c_Row)) != skip.end())
                continue;
            SCOPED_TRACE("cell " + std::to_string(c->c_Col) + "," + std::to_string(c->c_Row));
            ASSERT_LE(static_cast<size_t>(c->c_Row), rows.size());
            const auto &r = rows[static_cast<size_t>(c->c_Row - 1)];
            ASSERT_LE(static_cast<size_t>(c->c_Col), r.size());
            const std::string theirs = r[static_cast<size_t>(c->c_Col - 1)];
            const std::string ours = host::HostToUtf8(c->c_Text);
            if (theirs.size() > ours.size() && Input(c).size() == CELLTEXT_MAX + 1) {
                /* cut at the limit: the start of what LibreOffice holds */
                EXPECT_EQ(host::Utf8ToHost(theirs).size(), 40000u);
                EXPECT_EQ(theirs.compare(0, ours.size(), ours), 0);
            } else {
                EXPECT_EQ(theirs, ours);
            }
            compared++;
        }
        EXPECT_GE(compared, 6u);
    }
}

TEST_F(ImportParagraphs, OdshostWarnsOfTheCut)
{
    const std::string odshost = std::string(ODS_BIN_DIR) + "/odshost";
    ts::ShellRun r = ts::Shell(ts::ShellQuote(odshost) + " load " + ts::ShellQuote(Fixture("paragraphs")) +
                               " --format none 2>&1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "odshost: warning: " + Fixture("paragraphs") +
                            ": 1 cell texts or formulas were cut to 32767 characters\n"
                            "odshost: warning: " + Fixture("paragraphs") +
                            ": 1 link targets were not kept (their text is)\n");
    r = ts::Shell(ts::ShellQuote(odshost) + " load " + ts::ShellQuote(Fixture("hand_texts")) + " --format none 2>&1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "odshost: warning: " + Fixture("hand_texts") + ": 1 link targets were not kept (their text is)\n");
}

/* ---- the save ------------------------------------------------------------ */

/* Reads the first table of the content.xml of an ODS file with python3's
 * XML parser: per cell with content ("col,row"), its paragraphs joined by
 * a line feed (counted spaces, tabs and line breaks expanded, comments
 * left out) and its formula; and the size of content.xml. */
const char *const READ_CONTENT = R"(import json, sys, zipfile
import xml.etree.ElementTree as ET
T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
X = '{urn:oasis:names:tc:opendocument:xmlns:text:1.0}'
O = '{urn:oasis:names:tc:opendocument:xmlns:office:1.0}'
def text(e):
    out = e.text or ''
    for k in e:
        if k.tag == X + 's':
            out += ' ' * int(k.get(X + 'c', '1'))
        elif k.tag == X + 'tab':
            out += '\t'
        elif k.tag == X + 'line-break':
            out += '\n'
        elif k.tag != O + 'annotation':
            out += text(k)
        out += k.tail or ''
    return out
data = zipfile.ZipFile(sys.argv[1]).read('content.xml')
table = next(ET.fromstring(data).iter(T + 'table'))
cells, r = {}, 0
for row in table.iter(T + 'table-row'):
    c = 0
    for cell in row:
        if cell.tag not in (T + 'table-cell', T + 'covered-table-cell'):
            continue
        ps = [text(p) for p in cell if p.tag == X + 'p']
        if ps or cell.get(T + 'formula') is not None:
            cells['%d,%d' % (c + 1, r + 1)] = {'text': '\n'.join(ps), 'formula': cell.get(T + 'formula')}
        c += int(cell.get(T + 'number-columns-repeated', '1'))
    r += int(row.get(T + 'number-rows-repeated', '1'))
print(json.dumps({'size': len(data), 'cells': cells}))
)";

Cell *Put(Page *page, long col, long row, const std::string &input)
{
    Cell *c = host::NewCell(page, col, row);
    host::SetString(c->c_Text, input.c_str());
    host::UpdateCellText(page, c);
    return c;
}

class ExportLongTexts : public ::testing::Test {
protected:
    void SetUp() override { ts::BindModule(io_); }
    IOType io_{};
};

TEST_F(ExportLongTexts, SaveWritesTheWholeTexts)
{
    /* A1: every character an '&' (163 KB of XML); A2: runs of blanks, a
     * blank at the start, entities and Latin-1 letters; A4: tabs and line
     * feeds; A3: a long formula with a string of the characters that XML
     * escapes */
    const std::string ampersands(CELLTEXT_MAX, '&');
    std::string blanks = "  ";
    while (blanks.size() < CELLTEXT_MAX)
        blanks += "two  blanks & <\xE4\xDF> \"q\" 'a'   ";
    blanks.resize(CELLTEXT_MAX);
    std::string lines;
    while (lines.size() < 5000)
        lines += "a\ttab\nline  feed\n\n";
    std::string formula = "=B3";
    for (int i = 1; i < 1000; i++)
        formula += "+B3";
    formula += "+LEN(\"" + std::string(900, 'x') + "&<>\"\"'\")";
    std::string odsformula = "of:=[.B3]";
    for (int i = 1; i < 1000; i++)
        odsformula += "+[.B3]";
    odsformula += "+LEN(\"" + std::string(900, 'x') + "&<>\"\"'\")";

    host::Document doc;
    Page *page = host::NewPage(doc.mappe());
    host::SetString(page->pg_Node.ln_Name, "Long");
    Put(page, 1, 1, "#" + ampersands);
    Put(page, 1, 2, "#" + blanks);
    Put(page, 1, 3, formula);
    Put(page, 2, 3, "1");
    Put(page, 1, 4, "#" + lines);
    const std::string dir = ts::TempPath("export_long_texts");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string saved = dir + "/long.ods";
    ASSERT_EQ(host::SaveFile(io_, saved, doc), 0);

    /* the saved content.xml, as an XML parser reads it */
    const std::string script = dir + "/read_content.py";
    ts::WriteFile(script, READ_CONTENT);
    ts::ShellRun r = ts::Shell("python3 " + ts::ShellQuote(script) + " " + ts::ShellQuote(saved));
    ASSERT_EQ(r.status, 0) << r.output;
    const json content = json::parse(r.output);
    EXPECT_GT(content["size"].get<size_t>(), 5u * CELLTEXT_MAX);
    const json &cells = content["cells"];
    EXPECT_EQ(cells["1,1"]["text"], ampersands);
    EXPECT_EQ(cells["1,2"]["text"], host::HostToUtf8(blanks.c_str()));
    EXPECT_EQ(cells["1,3"]["formula"], odsformula);
    EXPECT_EQ(cells["1,4"]["text"], lines);

    /* the module reads back what it wrote */
    host::Document back;
    ASSERT_EQ(host::LoadFile(io_, saved, back), 0);
    Page *p = back.pages()[0];
    EXPECT_EQ(Input(At(p, 1, 1)), "#" + ampersands);
    EXPECT_EQ(Input(At(p, 1, 2)), "#" + blanks);
    EXPECT_EQ(Input(At(p, 1, 3)), formula);
    EXPECT_EQ(Input(At(p, 1, 4)), "#" + lines);
    EXPECT_TRUE(host::TakeReports().empty());

    /* and LibreOffice reads the texts whole and computes the formula */
    if (!lo::Available())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    auto csv = lo::ToCsv({saved}, false);
    ASSERT_EQ(csv.count(saved), 1u) << "LibreOffice could not load the file";
    auto rows = lo::ParseCsv(csv[saved][0].csv);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], ampersands);
    EXPECT_EQ(rows[1][0], host::HostToUtf8(blanks.c_str()));
    EXPECT_EQ(rows[2][0], std::to_string(1000 + 905));
}

} // namespace
