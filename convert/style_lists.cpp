/* style_lists.cpp -- the seven style lists of one load or save and their
 * release.
 *
 * Records are allocated zero-filled with AllocVecTags and freed with
 * FreeVec.  Only the records of flist, bflist, collist and rowlist own
 * their names (host strings); the border records of an import share the
 * name pointer of their cell format, so borderlist never releases names.
 */
#include "ods_tools.h"

List flist, bflist, clist, cslist, collist, rowlist, borderlist;

APTR AllocRecord(ULONG size)
{
    return IExec->AllocVecTags(size, AVT_ClearWithValue, 0, TAG_DONE);
}

void InitStyleLists(void)
{
    ResetColorIndex();
    DropStyleIndex(nullptr);
    ForgetColumnIndex();
    DropFormatIndex();
    IExec->NewList(&flist);
    IExec->NewList(&bflist);
    IExec->NewList(&clist);
    IExec->NewList(&cslist);
    IExec->NewList(&collist);
    IExec->NewList(&rowlist);
    IExec->NewList(&borderlist);
}

namespace {

/* Takes the records off the list from its head and frees them, releasing
 * their names when the list owns them.  A list that was never set up (all
 * zero) counts as empty. */
void FreeList(List *list, bool ownsNames)
{
    DropStyleIndex(list);
    if (list->lh_Head == nullptr)
        return;
    Node *node;
    while ((node = IExec->RemHead(list)) != nullptr) {
        if (ownsNames)
            FreeString(node->ln_Name);
        IExec->FreeVec(node);
    }
}

} // namespace

void FreeFormatList(void)
{
    DropFormatIndex();
    FreeList(&flist, true);
}
void FreeBorderFormatList(void)
{
    DropFormatIndex();
    FreeList(&bflist, true);
}
void FreeColorList(void)
{
    FreeList(&clist, false);
    ResetColorIndex();
}
void FreeColumnStyleList(void)
{
    ForgetColumnIndex();
    FreeList(&cslist, false);
}
void FreeColFormatList(void)    { FreeList(&collist, true); }
void FreeRowFormatList(void)    { FreeList(&rowlist, true); }
void FreeBorderList(void)       { FreeList(&borderlist, false); }

void FreeAllStyleLists(void)
{
    FreeFormatList();
    FreeBorderFormatList();
    FreeColorList();
    FreeColumnStyleList();
    FreeColFormatList();
    FreeRowFormatList();
    FreeBorderList();
    FreeDataStyles();
    FreeFontFaces();
}
