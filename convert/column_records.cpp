/* column_records.cpp -- the defaults of the current table's columns: one
 * record in cslist per column, made from its column elements, and their
 * look-up by column.
 */
#include <cstring>

#include "ods_tools.h"


/* Appends one CSNode per column of a column element: columns col to
 * col + m - 1, m being count or 1 when count is 0.  The default cell style
 * is kept unless it is "Default" (the document's own default, which every
 * cell has anyway): an automatic style or a common style of styles.xml.  A
 * name longer than CSNAME_SIZE - 1 is not kept.  A failed allocation leaves
 * that column without a record. */
void CreateDefaultStyleData(uint32 col, CONST_STRPTR sformat, CONST_STRPTR cformat, uint32 count)
{
    uint32 m = count == 0 ? 1 : count;
    for (uint32 i = 0; i < m; i++) {
        auto *node = static_cast<CSNode *>(AllocRecord(sizeof(CSNode)));
        if (node == nullptr)
            continue;
        node->column = col + i;
        if (sformat != nullptr && IUtility->Strlen(sformat) < CSNAME_SIZE
            && std::strcmp(sformat, "Default") != 0)
            IUtility->Strlcpy(node->stylename, sformat, CSNAME_SIZE);
        if (cformat != nullptr && IUtility->Strlen(cformat) < CSNAME_SIZE)
            IUtility->Strlcpy(node->colstyle, cformat, CSNAME_SIZE);
        IExec->AddTail(&cslist, &node->node);
    }
}

/* Copies the default cell style name of column col (from 0) into format
 * (8 bytes) and returns TRUE; FALSE, format untouched, when the column has
 * no record. */
BOOL GetColumnStandardStyle(uint32 col, STRPTR format)
{
    CSNode *cs = FindColumnRecord(col);
    if (cs == nullptr)
        return FALSE;
    IUtility->Strlcpy(format, cs->stylename, sizeof(cs->stylename));
    return TRUE;
}

namespace {

/* Index of cslist by column: entry c is the first record of column c.  It
 * is rebuilt when it was dropped (the list was emptied) or the list's ends
 * differ from those it was built for (records are only ever appended), so
 * that a look-up per cell costs no walk over thousands of column records. */
CSNode *csindex[MAX_COLUMNS];
uint32  csindexTop = 0;            /* entries below this may be set */
bool    csindexValid = false;
Node   *csindexHead = nullptr;     /* the list's ends when it was built */
Node   *csindexTail = nullptr;

void RebuildColumnIndex()
{
    for (uint32 c = 0; c < csindexTop; c++)
        csindex[c] = nullptr;
    csindexTop = 0;
    csindexValid = true;
    csindexHead = cslist.lh_Head;
    csindexTail = cslist.lh_TailPred;
    if (cslist.lh_Head == nullptr)
        return;
    for (Node *node = cslist.lh_Head; node->ln_Succ != nullptr; node = node->ln_Succ) {
        auto *cs = reinterpret_cast<CSNode *>(node);
        if (cs->column < MAX_COLUMNS && csindex[cs->column] == nullptr) {
            csindex[cs->column] = cs;
            if (cs->column >= csindexTop)
                csindexTop = cs->column + 1;
        }
    }
}

} // namespace

void ForgetColumnIndex(void)
{
    csindexValid = false;
}

CSNode *FindColumnRecord(uint32 col)
{
    if (!csindexValid || cslist.lh_Head != csindexHead || cslist.lh_TailPred != csindexTail)
        RebuildColumnIndex();
    if (cslist.lh_Head == nullptr)
        return nullptr;
    if (col < MAX_COLUMNS)
        return csindex[col];
    /* beyond the sheet: only a walk can tell (no such records are made) */
    for (Node *node = cslist.lh_Head; node->ln_Succ != nullptr; node = node->ln_Succ)
        if (reinterpret_cast<CSNode *>(node)->column == col)
            return reinterpret_cast<CSNode *>(node);
    return nullptr;
}
