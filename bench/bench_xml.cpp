/* bench_xml.cpp -- throughput of the XML stream layer: the section scanner
 * over a large synthetic content.xml (MB/s of FindXMLSection alone, and
 * with GetXMLText reading every cell paragraph), and conversions per
 * second of ConvertText in both directions.
 *
 * Run: build with -DODS_BENCH=ON, then bin/bench_xml.  With BENCH_CONTENT
 * naming a content.xml (for instance one that LibreOffice wrote, taken out
 * of an .ods with unzip), the scanner runs over that file instead. */
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/platform.h"
#include "xml/xml_tools.h"

namespace {

// Written once by MakeContent or EnsureContent, then read by both scanner benchmarks.
const char *const contentName = "T:bench_content.xml";
// Bytes in the content file. Zero means it has not been written yet; otherwise it is the size
// behind the MB/s figures, so it must match what was written.
size_t contentSize = 0;

void Bind()
{
    IExec = platform::Exec();
    IDOS = platform::DOS();
    IUtility = platform::Utility();
    for (int i = 0; i < UCSMAP_SIZE; i++)
        ucsmap[i] = static_cast<uint32>(i);
}

/* A table of rows x 24 cells as a spreadsheet program writes it: string
 * cells with styles and entities, numbers, formulas, runs of empty cells. */
void MakeContent(int rows)
{
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content><office:body>"
                    "<office:spreadsheet><table:table table:name=\"Bench\" table:style-name=\"ta1\">"
                    "<table:table-column table:style-name=\"co1\" table:number-columns-repeated=\"24\" "
                    "table:default-cell-style-name=\"Default\"/>";
    for (int r = 0; r < rows; r++) {
        x += "<table:table-row table:style-name=\"ro1\">";
        // The remainder of c by 4 picks the kind of cell, so the 24 columns hold six of each kind.
        for (int c = 0; c < 24; c++) {
            switch (c % 4) {
            case 0:
                // The literal is split after \x9F because a hex escape takes in every hex digit
                // that follows, and the "e" would become part of it.
                x += "<table:table-cell table:style-name=\"ce1\" office:value-type=\"string\" "
                     "calcext:value-type=\"string\"><text:p>Gr\xC3\xBC\xC3\x9F" "e &amp; Text "
                     "<text:span text:style-name=\"T1\">" + std::to_string(r) + "</text:span></text:p>"
                     "</table:table-cell>";
                break;
            case 1:
                // The value attribute has a decimal point and the shown paragraph a comma: row 1
                // gives 3.25 and "3,25".
                x += "<table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(r * 3) +
                     ".25\" calcext:value-type=\"float\"><text:p>" + std::to_string(r * 3) +
                     ",25</text:p></table:table-cell>";
                break;
            case 2:
                // Rows count from 1 in a reference, so r = 0 gives [.A1:.B1].
                x += "<table:table-cell table:formula=\"of:=SUM([.A1:.B" + std::to_string(r + 1) +
                     "])\" office:value-type=\"float\" office:value=\"1\" calcext:value-type=\"float\">"
                     "<text:p>1</text:p></table:table-cell>";
                break;
            default:
                x += "<table:table-cell/>";
                break;
            }
        }
        x += "</table:table-row>";
    }
    x += "</table:table></office:spreadsheet></office:body></office:document-content>";

    BPTR fh = IDOS->Open(contentName, MODE_NEWFILE);
    IDOS->Write(fh, x.data(), static_cast<LONG>(x.size()));
    IDOS->Close(fh);
    contentSize = x.size();
}

// Prepares the content file on the first call; later calls, from the other benchmark or a repeated
// run of the same one, find contentSize set and reuse the file. Callers do this before their timed
// loop, so the generating and copying are not measured.
void EnsureContent()
{
    Bind();
    if (contentSize != 0)
        return;
    const char *given = std::getenv("BENCH_CONTENT");
    // An empty variable counts as unset.
    if (given == nullptr || *given == '\0') {
        // 20000 rows of 24 cells make 480000 cell elements. MakeContent sets contentSize itself,
        // hence the return.
        MakeContent(20000);
        return;
    }
    // Binary mode keeps the bytes unchanged, so the size counted is that of the given file.
    std::ifstream in(given, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string x = text.str();
    BPTR fh = IDOS->Open(contentName, MODE_NEWFILE);
    IDOS->Write(fh, x.data(), static_cast<LONG>(x.size()));
    IDOS->Close(fh);
    contentSize = x.size();
}

void BM_FindXMLSection(benchmark::State &state)
{
    EnsureContent();
    char buffer[XML_BUFSIZE];
    int64_t cells = 0;
    for (auto _ : state) {
        // The file is opened anew in each pass so that the scan starts at its beginning; opening
        // and closing are part of the measured time.
        BPTR fh = IDOS->FOpen(contentName, MODE_OLDFILE, STREAM_BUFSIZE);
        BOOL trunc = FALSE, complete = FALSE;
        while (FindXMLSection(fh, "table:table-cell", XML_BUFSIZE, buffer, &trunc, &complete))
            cells++;
        IDOS->FClose(fh);
    }
    state.SetBytesProcessed(static_cast<int64_t>(contentSize) * state.iterations());
    // Sections found per pass, not in total, so the number stays the same however many iterations
    // the library chooses.
    state.counters["cells"] = static_cast<double>(cells) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FindXMLSection)->Unit(benchmark::kMillisecond);

// The same scan with the work a reader adds for each cell, its value type and its text; the gap to
// BM_FindXMLSection is the cost of that work.
void BM_FindXMLSectionWithText(benchmark::State &state)
{
    EnsureContent();
    char buffer[XML_BUFSIZE], value[XML_BUFSIZE], data[XML_BUFSIZE];
    for (auto _ : state) {
        BPTR fh = IDOS->FOpen(contentName, MODE_OLDFILE, STREAM_BUFSIZE);
        BOOL trunc = FALSE, complete = FALSE;
        while (FindXMLSection(fh, "table:table-cell", XML_BUFSIZE, buffer, &trunc, &complete)) {
            GetSectionParameter("value-type", buffer, XML_BUFSIZE, value, &trunc);
            // A self-closed cell has no paragraph to read, so the stream is left where the tag
            // ended.
            if (!complete)
                GetXMLText(fh, data, XML_BUFSIZE);
            benchmark::DoNotOptimize(data);
        }
        IDOS->FClose(fh);
    }
    state.SetBytesProcessed(static_cast<int64_t>(contentSize) * state.iterations());
}
BENCHMARK(BM_FindXMLSectionWithText)->Unit(benchmark::kMillisecond);

void BM_ConvertTextImport(benchmark::State &state)
{
    Bind();
    // Mixes named entities, a numeric reference (&#252;) and two-byte UTF-8 characters, so that
    // one conversion meets each kind of input.
    const char *xml = "&quot;Gr\xC3\xBC\xC3\x9F" "e&quot; &amp; &lt;Stra\xC3\x9F" "e&gt; Nr. 12, &#252;ber";
    char xstr[XML_BUFSIZE], istr[XML_BUFSIZE];
    for (auto _ : state) {
        std::strcpy(xstr, xml);
        ConvertText(xstr, istr, XML_BUFSIZE, 2);
        benchmark::DoNotOptimize(istr);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertTextImport);

void BM_ConvertTextExport(benchmark::State &state)
{
    Bind();
    char istr[XML_BUFSIZE], xstr[XML_BUFSIZE];
    // The source holds one byte per character (0xFC, 0xDF), which ucsmap takes to the same Unicode
    // values. It is filled once, outside the loop, so the copy is not timed, unlike in the import;
    // this relies on direction 1 leaving istr as it is.
    std::strcpy(istr, "\"Gr\xFC\xDF" "e\" & <Stra\xDF" "e> Nr. 12, \xFC" "ber");
    for (auto _ : state) {
        ConvertText(xstr, istr, XML_BUFSIZE, 1);
        benchmark::DoNotOptimize(xstr);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertTextExport);

void BM_ReplaceString(benchmark::State &state)
{
    Bind();
    char text[XML_BUFSIZE];
    for (auto _ : state) {
        // ReplaceString edits the text in place, so each pass needs the escaped formula again.
        std::strcpy(text, "of:=IF([.A1]&lt;&gt;3;&quot;a&quot;;SUM([.B1:.B9]))&lt;[.C1]");
        // The pair must go before the single "&lt;": [.A1]&lt;&gt;3 becomes [.A1]!=3. In the other
        // order the first half would already be "<" and the pair would no longer match.
        ReplaceString(text, "&lt;&gt;", "!=");
        ReplaceString(text, "&lt;", "<");
        ReplaceString(text, "&quot;", "\"");
        benchmark::DoNotOptimize(text);
    }
    // An item is one ReplaceString call, three to a pass.
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_ReplaceString);

} // namespace

BENCHMARK_MAIN();
