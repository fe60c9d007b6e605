/* libreoffice.h -- driving LibreOffice headless from the tests: converting
 * files to CSV (every sheet), re-saving them as ODS and rendering them to
 * PDF, with a fresh profile per run, in the C.UTF-8 locale and UTC.  Many files go through
 * one start of the program, since each start costs about a second; large
 * sets are shared out among a few runs at once. */
#ifndef TESTS_LIBREOFFICE_H
#define TESTS_LIBREOFFICE_H

#include <map>
#include <string>
#include <vector>

namespace lo {

/* TRUE when soffice can be run here. */
bool Available();

struct SheetCsv {
    std::string name;   /* the sheet's name as LibreOffice reports it */
    std::string csv;    /* the sheet as CSV text (UTF-8) */
};

/* Whether LibreOffice computes the formulas anew when it opens a file.
 * AsFileSays: as its settings and the file decide (it keeps the cached
 * results of some writers' files); Always: every formula of every file is
 * computed on load, so that a formula written wrongly cannot hide behind
 * the result cached beside it; Never: no formula that holds a cached result
 * is computed, so that the CSV shows the results a file carries. */
enum class Recalc { AsFileSays, Always, Never };

/* Converts each file to CSV, one text per sheet in sheet order.  asShown:
 * cells as shown (formatted) rather than raw values.  A file LibreOffice
 * could not load has no entry in the result. */
std::map<std::string, std::vector<SheetCsv>> ToCsv(const std::vector<std::string> &files,
                                                   bool asShown,
                                                   Recalc recalc = Recalc::AsFileSays);

/* Re-saves each file as ODS into outdir; returns input -> output path for
 * the files that were converted. */
std::map<std::string, std::string> ToOds(const std::vector<std::string> &files,
                                         const std::string &outdir);

/* Renders each file to PDF into outdir (as LibreOffice prints it, with
 * its page styles), as STEM.pdf; returns input -> output path for the files
 * that were converted. */
std::map<std::string, std::string> ToPdf(const std::vector<std::string> &files,
                                         const std::string &outdir);

/* Splits RFC 4180 CSV text into rows of fields. */
std::vector<std::vector<std::string>> ParseCsv(const std::string &text);

} // namespace lo

#endif
