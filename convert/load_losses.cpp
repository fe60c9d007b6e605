/* load_losses.cpp -- what a load could not keep: the counts of cells the
 * host refused, of texts cut at the length limit, of named ranges and
 * expressions left out, of links of tables to other files not kept, of
 * cells and pages made without their font (the host could not hold it), of
 * number formats that could not be read and of texts with
 * characters outside the host's character set, gathered from the
 * load's tasks and told to the host once, at the end of the load, through
 * its error report (ReportError), so that no loss is silent.
 */
#include "ods_tools.h"
#include "../platform/task_signal.h"
#include "../xml/xml_tools.h"
#include "data_styles.h"

namespace {

TaskCount refused;   /* cells NewCell did not make */
TaskCount cut;       /* texts and formulas cut at CELLTEXT_MAX */
TaskCount names;     /* named ranges and expressions left out */
TaskCount links;     /* links of tables to other files not kept */
TaskCount fonts;     /* cells made without their style's font */
TaskCount pageFonts; /* pages made without the default font */

} // namespace

void Decimal(uint64 value, STRPTR dst)
{
    char digits[COUNT_TEXT_SIZE];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    int k = 0;
    while (n > 0)
        dst[k++] = digits[--n];
    dst[k] = '\0';
}

void NoteCellsNotLoaded(uint64 count)
{
    refused.Add(count);
}

void NoteNamesNotLoaded(uint64 count)
{
    names.Add(count);
}

void NoteLinkNotKept(void)
{
    links.Add(1);
}

void NoteCellFontNotKept(void)
{
    fonts.Add(1);
}

void NotePageFontNotKept(void)
{
    pageFonts.Add(1);
}

void NoteTextCut(void)
{
    cut.Add(1);
}

void ResetLoadLosses(void)
{
    (void)refused.Take();
    (void)cut.Take();
    (void)names.Take();
    (void)links.Take();
    (void)fonts.Take();
    (void)pageFonts.Take();
    (void)TakeUnmappedTexts();
    (void)TakeUntranslatedFormats();
}

void ReportLoadLosses(void)
{
    char num[COUNT_TEXT_SIZE];
    const uint64 r = refused.Get();
    if (r > 0) {
        Decimal(r, num);
        IExec->DebugPrintF("Nicht geladen   : %s Zellen\n", num);
        ReportError("%s cells were not loaded: the document holds no more cells", num);
    }
    const uint64 c = cut.Get();
    if (c > 0) {
        Decimal(c, num);
        IExec->DebugPrintF("Gekuerzt        : %s Texte\n", num);
        ReportError("%s cell texts or formulas were cut to %ld characters", num,
                    static_cast<long>(CELLTEXT_MAX));
    }
    const uint64 nm = names.Get();
    if (nm > 0) {
        Decimal(nm, num);
        IExec->DebugPrintF("Nicht geladen   : %s Namen\n", num);
        ReportError("%s named ranges or expressions were not loaded", num);
    }
    const uint64 l = links.Get();
    if (l > 0) {
        Decimal(l, num);
        IExec->DebugPrintF("Nicht behalten  : %s Tabellenquellen\n", num);
        ReportError("%s tables lost their link to another file (their cached cells are kept)", num);
    }
    const uint64 cf = fonts.Get();
    if (cf > 0) {
        Decimal(cf, num);
        IExec->DebugPrintF("Nicht behalten  : %s Zellschriften\n", num);
        ReportError("%s cells lost their font: the host had no room for it, they show the default font", num);
    }
    const uint64 pf = pageFonts.Get();
    if (pf > 0) {
        Decimal(pf, num);
        IExec->DebugPrintF("Nicht behalten  : %s Standardschriften\n", num);
        ReportError("%s sheets lost the document's default font: the host had no room for it", num);
    }
    const uint64 f = TakeUntranslatedFormats();
    if (f > 0) {
        Decimal(f, num);
        IExec->DebugPrintF("Zahlenformate   : %s nicht uebersetzt\n", num);
        ReportError("%s number formats could not be read: their cells show their values in the standard format",
                    num);
    }
    const uint64 u = TakeUnmappedTexts();
    if (u > 0) {
        Decimal(u, num);
        IExec->DebugPrintF("Zeichensatz     : %s Texte mit fehlenden Zeichen\n", num);
        ReportError("%s texts held characters outside the host's character set, shown as ?", num);
    }
}
