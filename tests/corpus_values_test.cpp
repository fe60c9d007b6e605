/* corpus_values_test.cpp -- every number and text a corpus file holds
 * arrives in the host whole, checked against the file itself: content.xml
 * is read apart from the module (libxml2, tests/odf_cells.h), with repeated
 * rows and cells carried out, and each number and text cell is looked up in
 * the document the module loaded.  A number cell must be a host number of
 * exactly its office:value, a text cell a host text equal to all its
 * paragraphs in the host's character set.  A text with a character outside
 * that set cannot be held: such cells are counted apart, never as agreeing.
 * Formulas (the host computes them), booleans, dates and times (they keep
 * their shown text) are not part of this check.
 */
#include "corpus_files.h"
#include "import_test_support.h"
#include "module/ods_limits.h"
#include "odf_cells.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <sstream>

namespace {

/* At most this many cells of a file are compared; the rest is counted as
 * not compared (a repeat count of a hostile size must not make the test run
 * for ever).  Far above what any other file of the corpus holds (260
 * thousand). */
constexpr uint64_t CELL_LIMIT = 2'000'000;

/* Examples shown per file that disagrees. */
constexpr size_t EXAMPLES = 6;

/* Files whose cells the host cannot all hold, with the reason: their
 * disagreements are shown, not failed. */
const std::map<std::string, std::string> HOST_CANNOT_HOLD = {
    {"calamine/issue_594_dos.ods",
     "a text repeated over 17 billion cells: more cells than the host holds (20 million)"},
};

/* A double in its shortest form that reads back as the same double. */
std::string Number(double v)
{
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : "?";
}

/* What the host holds at a cell, for a message. */
std::string HostSide(const Cell *c)
{
    if (c == nullptr || c->c_Type == 0)
        return "no cell";
    std::string text = host::HostToUtf8(c->c_Text != nullptr ? c->c_Text : "");
    switch (c->c_Type) {
    case 1:
    case 3:
        return "text " + corpus::Quoted(text);
    case 2:
        return "number " + Number(c->c_Value) + " (text " + corpus::Quoted(text) + ")";
    default:
        return "formula " + corpus::Quoted(host::HostToUtf8(c->c_Original != nullptr ? c->c_Original : ""));
    }
}

struct Tally {
    uint64_t files = 0, compared = 0, agreed = 0, outside = 0;
    uint64_t longer = 0;   /* texts beyond the host's length limit, kept up to it (the cut is reported) */
    std::map<std::string, uint64_t> kinds;   /* disagreements by kind */
    std::vector<std::string> examples;
    odf::NotGiven notGiven;

    uint64_t disagreed() const { return compared - agreed - outside - longer; }

    void Add(const Tally &t)
    {
        files += t.files;
        compared += t.compared;
        agreed += t.agreed;
        outside += t.outside;
        longer += t.longer;
        for (const auto &[kind, n] : t.kinds)
            kinds[kind] += n;
        notGiven.beyondSheet += t.notGiven.beyondSheet;
        notGiven.beyondLimit += t.notGiven.beyondLimit;
        notGiven.noValue += t.notGiven.noValue;
        notGiven.longText += t.notGiven.longText;
    }

    std::string Kinds() const
    {
        std::string s;
        for (const auto &[kind, n] : kinds)
            s += (s.empty() ? "" : ", ") + kind + " " + std::to_string(n);
        return s;
    }
};

/* The kind of disagreement between a number cell of the file and the host
 * cell c ("" when they agree). */
std::string JudgeNumber(double value, const Cell *c, bool repeatedRow)
{
    if (c == nullptr || c->c_Type == 0)
        return repeatedRow ? "repeated row missing" : "number missing";
    switch (c->c_Type) {
    case 2:
        return c->c_Value == value ? "" : "wrong value";
    case 1:
    case 3:
        return "number as text";
    default:
        return "formula in place of a value";
    }
}

/* The same for a text cell, whose text in the host's character set is
 * expected. */
std::string JudgeText(const std::string &expected, const Cell *c, bool repeatedRow)
{
    if (c == nullptr || c->c_Type == 0)
        return repeatedRow ? "repeated row missing" : "text missing";
    if (c->c_Type == 2)
        return "text as number";
    if (c->c_Type != 1 && c->c_Type != 3)
        return "formula in place of a value";
    const std::string got = c->c_Text != nullptr ? c->c_Text : "";
    if (got == expected)
        return "";
    if (got.size() < expected.size() && expected.compare(0, got.size(), got) == 0)
        return expected.size() > CELLTEXT_MAX && got.size() == CELLTEXT_MAX ? "text cut at the length limit"
                                                                            : "text cut";
    return "text differs";
}

/* Compares what the file at path holds with what the module loaded of it.
 * FALSE with a note when there is nothing to compare against. */
bool CompareFile(const std::string &path, const host::Document &doc, Tally &tally, std::string &note)
{
    const std::string content = ts::ZipMember(path, "content.xml");
    if (content.empty()) {
        note = "no content.xml";
        return false;
    }
    const std::vector<Page *> pages = doc.pages();
    std::vector<std::string> sheetNames;
    uint64_t lastId = 0;
    std::string hostText;
    bool fits = false;
    odf::Visitor visitor;
    visitor.table = [&](size_t, const std::string &name) { sheetNames.push_back(name); };
    visitor.cell = [&](size_t sheet, uint64_t row, uint64_t col, const odf::FileCell &cell, bool repeatedRow) {
        tally.compared++;
        std::string kind;
        Page *page = sheet < pages.size() ? pages[sheet] : nullptr;
        const Cell *c = page != nullptr ? host::FindCell(page, static_cast<long>(col), static_cast<long>(row))
                                        : nullptr;
        if (cell.kind == odf::FileCell::Kind::Number) {
            kind = JudgeNumber(cell.value, c, repeatedRow);
        } else {
            if (cell.id != lastId) {   /* once for all copies of a repeated cell */
                fits = corpus::ToHostCharset(cell.text, hostText);
                lastId = cell.id;
            }
            if (!fits) {
                tally.outside++;
                return;
            }
            kind = JudgeText(hostText, c, repeatedRow);
        }
        if (kind.empty()) {
            tally.agreed++;
            return;
        }
        if (kind == "text cut at the length limit") {
            tally.longer++;   /* what the host cannot hold: kept up to its limit */
            return;
        }
        if (page == nullptr)
            kind = "sheet missing";
        tally.kinds[kind]++;
        if (tally.examples.size() < EXAMPLES)
            tally.examples.push_back(
                sheetNames[sheet] + "!" + corpus::CellName(col, row) + " (" + kind + "): file " +
                (cell.kind == odf::FileCell::Kind::Number ? "number " + Number(cell.value)
                                                          : "text " + corpus::Quoted(cell.text)) +
                ", host " + HostSide(c));
    };
    odf::Reading reading = odf::ReadCells(content, CELL_LIMIT, visitor);
    tally.notGiven = reading.notGiven;
    if (!reading.wellFormed) {
        note = "content.xml is not well-formed (" + reading.error + ")";
        return false;
    }
    return true;
}

TEST(CorpusValues, EveryNumberAndTextArrivesWhole)
{
    const std::vector<std::string> files = corpus::AllFiles();
    ASSERT_GE(files.size(), 100u) << "the corpus is missing";
    Tally total;
    for (const std::string &file : files) {
        const std::string name = corpus::ShortName(file);
        if (ts::TooHeavyForSanitizer(file)) {
            std::printf("[ values   ] %-58s left to the normal build\n", name.c_str());
            continue;
        }
        host::Document doc;
        const LONG loaded = imp::Load(file, doc);
        (void)host::TakeReports();
        Tally tally;
        std::string note;
        if (!CompareFile(file, doc, tally, note)) {
            std::printf("[ values   ] %-58s not compared: %s\n", name.c_str(), note.c_str());
            continue;
        }
        tally.files = 1;
        auto known = HOST_CANNOT_HOLD.find(name);
        if (known == HOST_CANNOT_HOLD.end())
            total.Add(tally);   /* the totals are those of the files the host can hold */
        std::printf("[ values   ] %-58s %" PRIu64 " compared, %" PRIu64 " agree", name.c_str(),
                    tally.compared, tally.agreed);
        if (tally.outside != 0)
            std::printf(", %" PRIu64 " outside the character set", tally.outside);
        if (tally.longer != 0)
            std::printf(", %" PRIu64 " longer than the host's %u characters", tally.longer,
                        static_cast<unsigned>(CELLTEXT_MAX));
        if (tally.notGiven.total() != 0)
            std::printf(", %" PRIu64 " not compared", tally.notGiven.total());
        if (!tally.kinds.empty())
            std::printf("; %s", tally.Kinds().c_str());
        if (known != HOST_CANNOT_HOLD.end())
            std::printf(" (known: %s)", known->second.c_str());
        std::printf("\n");
        if (known != HOST_CANNOT_HOLD.end())
            continue;
        if (loaded != 0) {
            ADD_FAILURE() << name << ": its content.xml is well-formed, the module's load gave " << loaded;
            continue;
        }
        if (tally.disagreed() != 0) {
            std::ostringstream msg;
            msg << name << ": " << tally.disagreed() << " of " << tally.compared
                << " compared cells disagree (" << tally.Kinds() << ")";
            for (const std::string &e : tally.examples)
                msg << "\n    " << e;
            ADD_FAILURE() << msg.str();
        }
    }
    std::printf("[ values   ] in all, apart from the files the host cannot hold: %" PRIu64
                " files, %" PRIu64 " cells compared, %" PRIu64
                " agree, %" PRIu64 " outside the character set, %" PRIu64
                " longer than the host keeps, %" PRIu64 " not compared (%" PRIu64 " beyond the sheet, %" PRIu64 " beyond the limit, %" PRIu64
                " numbers without a value, %" PRIu64 " texts too long to read)\n",
                total.files, total.compared, total.agreed, total.outside, total.longer, total.notGiven.total(),
                total.notGiven.beyondSheet, total.notGiven.beyondLimit, total.notGiven.noValue,
                total.notGiven.longText);
    std::printf("[ values   ] disagreements: %s\n", total.kinds.empty() ? "none" : total.Kinds().c_str());
    EXPECT_GT(total.compared, 0u);
}

} // namespace
