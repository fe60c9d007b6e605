/* exec.cpp -- exec of the platform layer: lists, memory, the debug output,
 * the opening of libraries and interfaces, and tasks (POSIX threads).
 *
 * Lists follow the system's sentinel layout (lh_Tail is always NULL and
 * serves as the successor of the last node and as the predecessor of the
 * first).  Memory blocks carry their size in a hidden header so that
 * FreeVec needs nothing else.  The debug output goes to the sink the host
 * chose; without one, DebugPrintF returns before formatting anything.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <pthread.h>
#include <sched.h>

#include "internal.h"

namespace {

/* ---- lists ---- */

void NewListImpl(List *list)
{
    list->lh_Head = reinterpret_cast<Node *>(&list->lh_Tail);
    list->lh_Tail = nullptr;
    list->lh_TailPred = reinterpret_cast<Node *>(&list->lh_Head);
}

void InsertAfter(Node *pred, Node *node)
{
    Node *succ = pred->ln_Succ;
    node->ln_Succ = succ;
    node->ln_Pred = pred;
    succ->ln_Pred = node;
    pred->ln_Succ = node;
}

void AddHeadImpl(List *list, Node *node)
{
    InsertAfter(reinterpret_cast<Node *>(&list->lh_Head), node);
}

void AddTailImpl(List *list, Node *node)
{
    InsertAfter(list->lh_TailPred, node);
}

/* Walks back from the tail to the last node whose priority is at least the
 * new one's, so that equal priorities keep their order of insertion and an
 * append in order costs one step. */
void EnqueueImpl(List *list, Node *node)
{
    Node *pred = list->lh_TailPred;
    Node *head = reinterpret_cast<Node *>(&list->lh_Head);
    while (pred != head && pred->ln_Pri < node->ln_Pri)
        pred = pred->ln_Pred;
    InsertAfter(pred, node);
}

void RemoveImpl(Node *node)
{
    node->ln_Pred->ln_Succ = node->ln_Succ;
    node->ln_Succ->ln_Pred = node->ln_Pred;
}

Node *RemHeadImpl(List *list)
{
    Node *node = list->lh_Head;
    if (node->ln_Succ == nullptr)   /* the tail sentinel: empty */
        return nullptr;
    RemoveImpl(node);
    return node;
}

Node *FindNameImpl(List *list, CONST_STRPTR name)
{
    if (name == nullptr)
        return nullptr;
    for (Node *n = list->lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ)
        if (n->ln_Name != nullptr && std::strcmp(n->ln_Name, name) == 0)
            return n;
    return nullptr;
}

/* ---- memory ---- */

struct alignas(std::max_align_t) BlockHeader {
    size_t size;
};

APTR AllocVecTagsImpl(ULONG size, ...)
{
    int clear = -1;   /* no clearing unless asked */
    va_list ap;
    va_start(ap, size);
    for (;;) {
        ULONG tag = va_arg(ap, ULONG);
        if (tag == TAG_DONE)
            break;
        ULONG data = va_arg(ap, ULONG);
        if (tag == AVT_ClearWithValue)
            clear = static_cast<int>(data & 0xFF);
    }
    va_end(ap);
    /* zeroed blocks through calloc, which knows fresh mapped memory to be
     * zero already: a large cleared block costs only the pages used */
    auto *h = static_cast<BlockHeader *>(clear == 0 ? std::calloc(1, sizeof(BlockHeader) + size)
                                                    : std::malloc(sizeof(BlockHeader) + size));
    if (h == nullptr)
        return nullptr;
    h->size = size;
    if (clear > 0)
        std::memset(h + 1, clear, size);
    return h + 1;
}

void FreeVecImpl(APTR block)
{
    if (block != nullptr)
        std::free(static_cast<BlockHeader *>(block) - 1);
}

void CopyMemImpl(CONST_APTR src, APTR dst, ULONG size)
{
    if (size > 0)
        std::memmove(dst, src, size);
}

/* ---- debug output ---- */

FILE *debugSink = nullptr;
bool debugOwned = false;

void DebugPrintFImpl(CONST_STRPTR fmt, ...)
{
    if (debugSink == nullptr)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(debugSink, fmt, ap);
    va_end(ap);
}

/* ---- libraries ---- */

struct LibEntry {
    const char *name;
    Library lib;
};

LibEntry libraries[] = {
    {"exec.library", {}},
    {"dos.library", {}},
    {"utility.library", {}},
    {"locale.library", {}},
    {"diskfont.library", {}},
};

UWORD LibraryVersion(const char *name)
{
    const platform::Settings &s = platform::settings();
    if (std::strcmp(name, "utility.library") == 0)
        return static_cast<UWORD>(s.utilityVersion);
    if (std::strcmp(name, "diskfont.library") == 0)
        return static_cast<UWORD>(s.diskfontVersion);
    return 54;
}

Library *OpenLibraryImpl(CONST_STRPTR name, ULONG version)
{
    if (name == nullptr)
        return nullptr;
    for (LibEntry &e : libraries) {
        if (std::strcmp(e.name, name) != 0)
            continue;
        UWORD have = LibraryVersion(name);
        if (have < version)
            return nullptr;
        e.lib.lib_Node.ln_Name = const_cast<STRPTR>(e.name);
        e.lib.lib_Version = have;
        return &e.lib;
    }
    return nullptr;
}

void CloseLibraryImpl(Library *) {}

Interface *GetInterfaceImpl(Library *lib, CONST_STRPTR name, ULONG version, const TagItem *)
{
    if (lib == nullptr || name == nullptr || std::strcmp(name, "main") != 0 || version > 1)
        return nullptr;
    if (lib->lib_Node.ln_Name != nullptr &&
        std::strcmp(lib->lib_Node.ln_Name, "diskfont.library") == 0) {
        DiskfontIFace *df = platform::detail::Diskfont();
        df->base.Data_LibBase = lib;
        df->base.Data_Version = 1;
        return &df->base;
    }
    return nullptr;
}

void DropInterfaceImpl(Interface *) {}

/* ---- tasks ---- */

struct Task {
    pthread_t thread;
    void (*entry)(APTR);
    APTR data;
};

void *RunTask(void *arg)
{
    auto *t = static_cast<Task *>(arg);
    t->entry(t->data);
    return nullptr;
}

APTR StartTaskImpl(void (*entry)(APTR), APTR data)
{
    if (entry == nullptr)
        return nullptr;
    auto *t = new (std::nothrow) Task{pthread_t{}, entry, data};
    if (t == nullptr)
        return nullptr;
    if (pthread_create(&t->thread, nullptr, RunTask, t) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

void WaitTaskImpl(APTR task)
{
    auto *t = static_cast<Task *>(task);
    if (t == nullptr)
        return;
    (void)pthread_join(t->thread, nullptr);
    delete t;
}

/* The processors of the calling thread's affinity mask (taskset), so that
 * a process held to one processor is told so. */
ULONG ProcessorsImpl()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<ULONG>(n) : 1;
}

ExecIFace execIFace = {
    NewListImpl, AddHeadImpl, AddTailImpl, EnqueueImpl, RemoveImpl, RemHeadImpl,
    FindNameImpl, AllocVecTagsImpl, FreeVecImpl, CopyMemImpl, DebugPrintFImpl,
    OpenLibraryImpl, CloseLibraryImpl, GetInterfaceImpl, DropInterfaceImpl,
    StartTaskImpl, WaitTaskImpl, ProcessorsImpl,
};

} // namespace

namespace platform {

ExecIFace *Exec()
{
    return &execIFace;
}

void ApplyDebugSink()
{
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    if (debugOwned && debugSink != nullptr)
        std::fclose(debugSink);
    debugSink = nullptr;
    debugOwned = false;
    const std::string &sink = settings().debugSink;
    if (sink.empty())
        return;
    if (sink == "-") {
        debugSink = stderr;
        return;
    }
    debugSink = std::fopen(sink.c_str(), "a");
    debugOwned = debugSink != nullptr;
}

} // namespace platform
