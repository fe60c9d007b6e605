/* style_index.cpp -- look-ups by name in the style lists of an import.
 *
 * A document may hold thousands of automatic styles, and every cell, row
 * and column looks its style up by name; walking the list for each would
 * make the load grow with cells times styles.  Once the automatic styles
 * are read, the lists are indexed by name (an open-addressing table of
 * node pointers); a look-up then finds the same node as a walk from the
 * head would (the first of equal names).  Emptying a list drops its index.
 */
#include <cstring>

#include "ods_tools.h"

namespace {

struct StyleIndex {
    List  *list;      /* the list indexed, NULL when unused */
    Node **slots;     /* capacity entries, NULL where free */
    uint32 capacity;  /* a power of two, at least twice the node count */
};

StyleIndex indexes[4];

uint32 NameHash(CONST_STRPTR name)
{
    uint32 h = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != 0; p++) {
        h ^= *p;
        h *= 16777619u;
    }
    return h;
}

StyleIndex *IndexOf(List *list)
{
    for (StyleIndex &ix : indexes)
        if (ix.list == list)
            return &ix;
    return nullptr;
}

void Drop(StyleIndex *ix)
{
    IExec->FreeVec(ix->slots);
    ix->list = nullptr;
    ix->slots = nullptr;
    ix->capacity = 0;
}

/* Indexes one list; without memory the list is simply walked. */
void Build(StyleIndex *ix, List *list)
{
    Drop(ix);
    if (list->lh_Head == nullptr)
        return;
    uint32 count = 0;
    for (Node *n = list->lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ)
        count++;
    uint32 capacity = 16;
    while (capacity < 2 * count)
        capacity *= 2;
    auto **slots = static_cast<Node **>(AllocRecord(capacity * sizeof(Node *)));
    if (slots == nullptr)
        return;
    for (Node *n = list->lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ) {
        if (n->ln_Name == nullptr)
            continue;
        uint32 i = NameHash(n->ln_Name) & (capacity - 1);
        bool present = false;
        while (slots[i] != nullptr) {
            if (std::strcmp(slots[i]->ln_Name, n->ln_Name) == 0) {
                present = true;   /* the first of equal names wins */
                break;
            }
            i = (i + 1) & (capacity - 1);
        }
        if (!present)
            slots[i] = n;
    }
    ix->list = list;
    ix->slots = slots;
    ix->capacity = capacity;
}

} // namespace

void IndexStyleLists(void)
{
    Build(&indexes[0], &flist);
    Build(&indexes[1], &borderlist);
    Build(&indexes[2], &collist);
    Build(&indexes[3], &rowlist);
}

void DropStyleIndex(List *list)
{
    for (StyleIndex &ix : indexes)
        if (list == nullptr || ix.list == list)
            Drop(&ix);
}

Node *FindStyle(List *list, CONST_STRPTR name)
{
    if (name == nullptr)
        return nullptr;
    StyleIndex *ix = IndexOf(list);
    if (ix == nullptr)
        return IExec->FindName(list, name);
    for (uint32 i = NameHash(name) & (ix->capacity - 1); ix->slots[i] != nullptr;
         i = (i + 1) & (ix->capacity - 1))
        if (std::strcmp(ix->slots[i]->ln_Name, name) == 0)
            return ix->slots[i];
    return nullptr;
}
