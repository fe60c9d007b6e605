/* matrix_results.cpp -- the number formats of the cells of a matrix
 * formula's result.  The host keeps no matrix ranges: after a load the
 * cells of a result after its formula cell are plain values.  LibreOffice
 * shows such a cell that has no format of its own (General, by its own
 * style or its column's) through the format its formula cell hands on:
 * a date, a time or a currency as the formula cell shows it (a short date
 * of another locale as the en-US date of the same form), a percentage, an
 * exponent or a fraction in the standard format of that kind ("0.00%",
 * "0.00E+00", "# ?/?"), a truth value where the number is 0 or 1, and
 * General for everything else.  The load gives the cell that format, so
 * that the host shows it and a save writes it.
 *
 * The notes are the loading task's (the side that makes the host cells),
 * one table at a time: records of a list, each with its code, dropped
 * once the rows pass their result.
 */
#include <cstring>

#include "ods_tools.h"

namespace {

/* A matrix result: its cells, and the code it hands on. */
struct MatrixNote {
    Node   node;
    Page  *page;
    uint32 col, row;          /* the formula cell (from 1) */
    uint32 lastcol, lastrow;  /* the result's last cell */
    bool   truth;             /* the code holds for 0 and 1 alone */
    char   code[1];           /* as long as it is, with its NUL */
};

List notes;
bool ready = false;

void Prepare()
{
    if (!ready) {
        IExec->NewList(&notes);
        ready = true;
    }
}

/* A short date of a locale other than en-US ("[$-407]DD.MM.YYYY"): the
 * en-US date of the same form, as LibreOffice shows it in the result's
 * cells; NULL for any other code. */
CONST_STRPTR LocalShortDate(CONST_STRPTR code)
{
    if (std::strncmp(code, "[$-", 3) != 0)
        return nullptr;
    CONST_STRPTR end = std::strchr(code, ']');
    if (end == nullptr || (end - code == 6 && std::strncmp(code + 3, "409", 3) == 0))
        return nullptr;
    static constexpr const char *LONG_YEAR[] = {"DD.MM.YYYY", "DD/MM/YYYY", "DD-MM-YYYY", "D.M.YYYY",
                                                "D/M/YYYY"};
    static constexpr const char *SHORT_YEAR[] = {"DD.MM.YY", "DD/MM/YY", "DD-MM-YY", "D.M.YY", "D/M/YY"};
    for (const char *form : LONG_YEAR)
        if (std::strcmp(end + 1, form) == 0)
            return "MM/DD/YYYY";
    for (const char *form : SHORT_YEAR)
        if (std::strcmp(end + 1, form) == 0)
            return "MM/DD/YY";
    return nullptr;
}

/* The code a formula cell's format hands on to the cells of its result,
 * NULL for none (General); *truth: it holds only for 0 and 1. */
CONST_STRPTR HandedOn(CONST_STRPTR code, bool *truth)
{
    *truth = false;
    switch (FormatKindOf(code)) {
    case FORMAT_DATE: {
        CONST_STRPTR local = LocalShortDate(code);
        return local != nullptr ? local : code;
    }
    case FORMAT_TIME:
    case FORMAT_CURRENCY:
        return code;
    case FORMAT_PERCENT:
        return "0.00%";
    case FORMAT_SCIENTIFIC:
        return "0.00E+00";
    case FORMAT_FRACTION:
        return "# ?/?";
    case FORMAT_BOOLEAN:
        *truth = true;
        return "BOOLEAN";
    default:
        return nullptr;
    }
}

/* A span attribute's count, 0 where it is missing or not above 0. */
uint32 SpanOf(CONST_STRPTR text, uint32 limit)
{
    if (text[0] == '\0')
        return 0;
    LONG value = 0;
    if (IDOS->StrToLong(text, &value) < 0 || value < 1)
        return 0;
    return static_cast<uint32>(value) > limit ? limit : static_cast<uint32>(value);
}

} // namespace

void MatrixSpanOf(const TagText &tag, CFNode *fdata)
{
    char value[XML_BUFSIZE];
    TagAttribute("table:number-matrix-columns-spanned", tag, value);
    fdata->matrixcols = SpanOf(value, MAX_COLUMNS);
    TagAttribute("table:number-matrix-rows-spanned", tag, value);
    fdata->matrixrows = SpanOf(value, MAX_ROWS);
    if (fdata->matrixcols == 0 || fdata->matrixrows == 0)
        fdata->matrixcols = fdata->matrixrows = 0;
}

void NoteMatrixResult(Page *page, uint32 col, uint32 row, uint32 cols, uint32 rows, CONST_STRPTR code)
{
    if (cols == 0 || rows == 0 || (cols == 1 && rows == 1) || code == nullptr)
        return;
    bool truth = false;
    CONST_STRPTR handed = HandedOn(code, &truth);
    if (handed == nullptr)
        return;
    Prepare();
    const size_t len = std::strlen(handed);
    auto *note = static_cast<MatrixNote *>(AllocRecord(static_cast<ULONG>(sizeof(MatrixNote) + len)));
    if (note == nullptr)
        return;   /* without memory the cells keep General, as before */
    note->page = page;
    note->col = col;
    note->row = row;
    note->lastcol = col + cols - 1;
    note->lastrow = row + rows - 1;
    note->truth = truth;
    std::memcpy(note->code, handed, len + 1);
    IExec->AddTail(&notes, &note->node);
    IExec->DebugPrintF("Matrix result   : %d/%d to %d/%d <%s>\n", static_cast<int>(col), static_cast<int>(row),
                       static_cast<int>(note->lastcol), static_cast<int>(note->lastrow), note->code);
}

CONST_STRPTR MatrixResultFormat(Page *page, uint32 col, uint32 row, double value)
{
    if (!ready)
        return nullptr;
    Node *next = nullptr;
    for (Node *n = notes.lh_Head; n->ln_Succ != nullptr; n = next) {
        next = n->ln_Succ;
        auto *note = reinterpret_cast<MatrixNote *>(n);
        if (note->page != page || note->lastrow < row) {
            /* another table's, or rows past it: no later cell lies in it */
            IExec->Remove(n);
            IExec->FreeVec(note);
            continue;
        }
        if (row < note->row || col < note->col || col > note->lastcol || (col == note->col && row == note->row))
            continue;
        if (note->truth && value != 0 && value != 1)
            return nullptr;
        return note->code;
    }
    return nullptr;
}

void FreeMatrixResults(void)
{
    if (!ready)
        return;
    Node *n;
    while ((n = IExec->RemHead(&notes)) != nullptr)
        IExec->FreeVec(n);
}
