/* number_values_test.cpp -- number cells keep the value their file gives
 * them.  The fixture numbers.ods is LibreOffice's save of numbers.fods: an
 * invoice in euros (a German currency format, "95,00 €") whose totals
 * multiply the prices, and cells whose display is rounded, grouped, a
 * percentage, a Unicode minus, an exponent form or empty.  The load gives the
 * host each file value, through the queues of the cell pass and without
 * them, and the totals show as LibreOffice shows them ("45,00 €"); the save
 * writes the host's value, which reads back as the file's. */
#include "import_test_support.h"

#include "host/formula_eval.h"

namespace {

/* A number cell of the fixture: where it stands, what the file holds and
 * what the host must make of it. */
struct NumberCase {
    const char *what;
    size_t sheet;            /* from 0 */
    long col, row;
    const char *fileValue;   /* office:value as the file writes it */
    const char *shown;       /* its paragraph, "" for <text:p/> */
    double value;
    const char *input;       /* the host's c_Original: the fewest digits that
                                read back as the value (its format gives the
                                look) */
};

const NumberCase CASES[] = {
    {"currency, decimal comma, a euro sign", 0, 4, 2, "4.5", "4,50 €", 4.5, "4.5"},
    {"currency with a grouping point", 0, 4, 3, "1234.5", "1.234,50 €", 1234.5, "1234.5"},
    {"negative currency", 0, 4, 4, "-20", "-20,00 €", -20, "-20"},
    {"the price of the total C5*D5", 0, 4, 5, "95", "95,00 €", 95, "95"},
    {"a quantity", 0, 3, 5, "3", "3", 3, "3"},
    {"rounded", 1, 2, 1, "0.3333333333", "0.33", 0.3333333333, "0.3333333333"},
    {"grouped", 1, 2, 2, "1234.5", "1,234.50", 1234.5, "1234.5"},
    {"a grouping comma the host reads as a decimal one", 1, 2, 3, "12345.6789", "12,346", 12345.6789,
     "12345.6789"},
    {"a decimal comma the host reads", 1, 2, 4, "1.5", "1,50", 1.5, "1.5"},
    {"a percentage", 1, 2, 5, "0.125", "12.5%", 0.125, "0.125"},
    {"a Unicode minus", 1, 2, 6, "-12.5", "\xe2\x88\x92" "12.5", -12.5, "-12.5"},
    {"a small exponent", 1, 2, 7, "1E-020", "1E-20", 1e-20, "1e-20"},
    {"a large exponent", 1, 2, 8, "6.02E+023", "6.02E+23", 6.02e23, "6.02e+23"},
    {"an empty display of 0", 1, 2, 9, "0", "", 0, "0"},
    {"15 digits shown whole", 1, 2, 10, "0.956003783736378", "0.956003783736378", 0.956003783736378,
     "0.956003783736378"},
    {"a repeated value, first cell", 1, 3, 11, "2.675", "2.68", 2.675, "2.675"},
    {"a repeated value, last cell", 1, 5, 11, "2.675", "2.68", 2.675, "2.675"},
};

const std::string FIXTURE = ts::SourcePath("tests/fixtures/numbers.ods");

/* TRUE when content.xml holds a cell whose office:value is fileValue and
 * whose next paragraph is shown: the case is what the fixture shows. */
bool FileShows(const std::string &content, const NumberCase &c)
{
    const std::string value = std::string("office:value=\"") + c.fileValue + "\"";
    const std::string para = c.shown[0] != '\0' ? std::string("<text:p>") + c.shown + "</text:p>" : "<text:p/>";
    for (size_t at = content.find(value); at != std::string::npos; at = content.find(value, at + 1)) {
        size_t p = content.find("<text:p", at);
        if (p != std::string::npos && content.compare(p, para.size(), para) == 0)
            return true;
    }
    return false;
}

APTR NoTask(void (*)(APTR), APTR) { return nullptr; }
ULONG FourProcessors() { return 4; }

/* Loads path through the hook, with the cell pass in tasks or without. */
LONG LoadWithTasks(const std::string &path, host::Document &doc, bool tasks)
{
    host::Interfaces ifs = host::DefaultInterfaces();
    ExecIFace exec = *ifs.exec;
    if (!tasks)
        exec.StartTask = NoTask;
    else
        exec.Processors = FourProcessors;   /* tasks wherever the test runs */
    ifs.exec = &exec;
    IOType io{};
    ts::BindModule(io, ifs);
    LONG rc = host::LoadFile(io, path, doc);
    ts::BindModule(io);
    return rc;
}

void ExpectFileValues(const host::Document &doc)
{
    std::vector<Page *> pages = doc.pages();
    ASSERT_EQ(pages.size(), 2u);
    for (const NumberCase &c : CASES) {
        SCOPED_TRACE(c.what);
        Cell *cell = host::FindCell(pages[c.sheet], c.col, c.row);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->c_Type, 2);
        EXPECT_EQ(cell->c_Value, c.value);
        EXPECT_STREQ(cell->c_Original, c.input);
    }
}

TEST(NumberValues, TheHostHoldsTheFileValuesAndTheFormulasComputeOnThem)
{
    const std::string content = ts::ZipMember(FIXTURE, "content.xml");
    for (const NumberCase &c : CASES)
        EXPECT_TRUE(FileShows(content, c)) << c.what << ": the fixture does not show " << c.shown;

    for (bool tasks : {true, false}) {
        SCOPED_TRACE(tasks ? "cell pass in tasks" : "cell pass without tasks");
        host::Document doc;
        ASSERT_EQ(LoadWithTasks(FIXTURE, doc, tasks), 0);
        ExpectFileValues(doc);
        host::ComputeFormulas(doc);
        Page *invoice = doc.pages()[0];
        const struct {
            long col, row;
            double value;
            const char *text;   /* as LibreOffice shows it, in UTF-8 */
        } totals[] = {{5, 2, 45, "45,00 €"}, {5, 3, 2469, "2.469,00 €"}, {5, 4, -20, "-20,00 €"},
                      {5, 5, 285, "285,00 €"}, {5, 6, 2779, "2.779,00 €"}};
        for (const auto &t : totals) {
            Cell *cell = host::FindCell(invoice, t.col, t.row);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->c_Type, 4) << "row " << t.row;
            EXPECT_EQ(cell->c_Value, t.value) << "row " << t.row;
            EXPECT_EQ(host::HostToUtf8(cell->c_Text), t.text) << "row " << t.row;
        }
        Cell *thrice = host::FindCell(doc.pages()[1], 3, 1);   /* =B1*3 on the rounded 0.33 */
        ASSERT_NE(thrice, nullptr);
        EXPECT_EQ(thrice->c_Value, 0.3333333333 * 3);
        EXPECT_STREQ(thrice->c_Text, "0.9999999999");
    }
}

/* The save writes each number cell's office:value as the host's value: read
 * with a real XML parser (scripts/number_values.py --saved), every number
 * cell of the fixture is a number cell of the saved file with the same
 * double (a percentage or currency cell as a float: the host keeps no
 * number formats), and the module loads the saved file to the same values. */
TEST(NumberValues, TheSavedValuesReadBackAsTheFileValues)
{
    host::Document doc;
    ASSERT_EQ(imp::Load(FIXTURE, doc), 0);
    const std::string saved = ts::TempPath("numbers-saved.ods");
    IOType io{};
    ts::BindModule(io);
    ASSERT_EQ(host::SaveFile(io, saved, doc), 0);

    ts::ShellRun check = ts::Shell("python3 " + ts::ShellQuote(ts::SourcePath("scripts/number_values.py")) +
                                   " --saved " + ts::ShellQuote(FIXTURE) + " " + ts::ShellQuote(saved) + " 2>&1");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output.rfind("21 number cells: 21 keep their value", 0), 0u) << check.output;

    host::Document again;
    ASSERT_EQ(imp::Load(saved, again), 0);
    std::vector<Page *> pages = again.pages();
    ASSERT_EQ(pages.size(), 2u);
    for (const NumberCase &c : CASES) {
        Cell *cell = host::FindCell(pages[c.sheet], c.col, c.row);
        ASSERT_NE(cell, nullptr) << c.what;
        EXPECT_EQ(cell->c_Value, c.value) << c.what;
    }
}

} // namespace
