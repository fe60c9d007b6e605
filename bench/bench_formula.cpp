/* bench_formula.cpp -- conversions per second of ConvertFormula in both
 * directions on typical formulas (references, ranges, sheets, functions,
 * strings), with the debug output off as in normal use. */
#include <cstring>

#include <benchmark/benchmark.h>

#include "convert/ods_tools.h"
#include "drivers/ods.h"
#include "platform/platform.h"
#include "xml/xml_tools.h"

namespace {

const char *const hostFormulas[] = {
    "=A1+B2",
    "=SUM(A1:B5)",
    "=IF(A1>0;\"positive\";\"not positive\")",
    "=ROU(AVG(@Sheet2@A1:@Sheet2@A99)*1,5;2)",
    "=NUM($A$1:$A$200)+MAX(B1;B2;B3)-MIN(C1:C9)",
    "=CSC(\"Total: \";TXT(SUM(@Data@B2:@Data@B500);\"0.00\"))&\" EUR\"",
};

// Entry for entry the same calculations as in hostFormulas, still in the escaped form of an XML
// attribute, so the import is timed with its entity handling.
const char *const odsFormulas[] = {
    "of:=[.A1]+[.B2]",
    "of:=SUM([.A1:.B5])",
    "of:=IF([.A1]&gt;0;&quot;positive&quot;;&quot;not positive&quot;)",
    "of:=ROUND(AVERAGE([$Sheet2.A1:.A99])*1.5;2)",
    "of:=COUNTA([.$A$1:.$A$200])+MAX([.B1];[.B2];[.B3])-MIN([.C1:.C9])",
    "of:=CONCATENATE(&quot;Total: &quot;;TEXT(SUM([&apos;Data&apos;.B2:&apos;Data&apos;.B500]);"
    "&quot;0.00&quot;))&amp;&quot; EUR&quot;",
};

// The converters work through these global pointers and tables, so this runs before the first
// conversion, and outside the timed loop.
void Bind()
{
    IExec = platform::Exec();
    IDOS = platform::DOS();
    IUtility = platform::Utility();
    // Identity map: host code 0xFC stands for U+00FC, as in Latin-1.
    for (int c = 0; c < UCSMAP_SIZE; c++)
        ucsmap[c] = static_cast<uint32>(c);
    ReadFunctionTable("nonexistent");
}

void BM_Export(benchmark::State &state)
{
    Bind();
    char xbuf[XML_BUFSIZE];
    char ibuf[XML_BUFSIZE];
    size_t n = 0;
    for (auto _ : state) {
        // The index wraps, so pass 6 takes the first formula again and the rate is an average over
        // the mix. The copy is inside the timed loop and counts towards the result.
        std::strcpy(ibuf, hostFormulas[n % std::size(hostFormulas)]);
        // The XML side comes first in both directions; the last argument picks the source, 1
        // reading ibuf and 2 reading xbuf.
        ConvertFormula(xbuf, ibuf, XML_BUFSIZE, 1);
        benchmark::DoNotOptimize(xbuf[0]);
        n++;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Export);

void BM_Import(benchmark::State &state)
{
    Bind();
    char xbuf[XML_BUFSIZE];
    char ibuf[XML_BUFSIZE];
    size_t n = 0;
    for (auto _ : state) {
        /* the import changes its source in place: a fresh copy each time */
        std::strcpy(xbuf, odsFormulas[n % std::size(odsFormulas)]);
        ConvertFormula(xbuf, ibuf, XML_BUFSIZE, 2);
        benchmark::DoNotOptimize(ibuf[0]);
        n++;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Import);

} // namespace

BENCHMARK_MAIN();
