/* stream_reader.cpp -- the windows of the scanner's read streams: the
 * attached streams with their persistent windows, and the refill and
 * position handling shared by all windows (see stream_reader.h). */
#include "stream_reader.h"
#include "xml_tools.h"

namespace {

/* Size of the window of an attached stream. */
constexpr uint32 ATTACHED_WINDOW = 65536;
/* Streams that can be attached at once: content.xml, the pre-scan's
 * handle on it and the handles of the cell pass's other readers. */
constexpr int ATTACHED_SLOTS = 5;

/* Each slot's reader on cache lines of its own, and the handles that own
 * the slots apart from them: several tasks read attached streams at once
 * (the pre-scan beside the cell pass's readers), and the look-up of one
 * must not read the lines another writes at every call. */
struct alignas(64) Slot {
    StreamReader  r;
    unsigned char space[ATTACHED_WINDOW];
};
Slot slots[ATTACHED_SLOTS];
alignas(64) BPTR owners[ATTACHED_SLOTS];   /* 0: the slot is free */

Slot *SlotOf(BPTR fh)
{
    if (fh == 0)
        return nullptr;
    for (int i = 0; i < ATTACHED_SLOTS; i++)
        if (owners[i] == fh)
            return &slots[i];
    return nullptr;
}

void Reset(StreamReader *r, BPTR fh, unsigned char *buf, uint32 cap)
{
    r->fh = fh;
    r->buf = buf;
    r->cap = cap;
    r->len = r->cur = 0;
    r->start = 0;
    r->phys = -1;
    r->dead = false;
    r->failed = false;
}

} // namespace

BOOL AttachXMLStream(BPTR fh)
{
    if (fh == 0)
        return FALSE;
    Slot *s = SlotOf(fh);
    if (s == nullptr) {
        for (int i = 0; i < ATTACHED_SLOTS; i++)
            if (owners[i] == 0) {
                owners[i] = fh;
                s = &slots[i];
                break;
            }
    }
    if (s == nullptr)
        return FALSE;   /* the handle is read through small windows then */
    Reset(&s->r, fh, s->space, ATTACHED_WINDOW);
    return TRUE;
}

BOOL XMLStreamFailed(BPTR fh)
{
    Slot *s = SlotOf(fh);
    return s != nullptr && s->r.failed ? TRUE : FALSE;
}

void DetachXMLStream(BPTR fh)
{
    Slot *s = SlotOf(fh);
    if (s != nullptr) {
        owners[s - slots] = 0;
        s->r.fh = 0;
    }
}

StreamReader *BeginScan(BPTR fh, LocalReader *local)
{
    StreamReader *r = nullptr;
    if (Slot *s = SlotOf(fh))
        r = &s->r;
    else {
        r = &local->r;
        Reset(r, fh, local->space, LOCAL_WINDOW);
    }
    int64 pos = IDOS->GetFilePosition(fh);
    if (pos < 0) {
        r->dead = true;
        r->start = 0;
        r->len = r->cur = 0;
        return r;
    }
    r->dead = false;
    r->phys = pos;
    ReaderSeek(r, pos);   /* the window's bytes stay valid: the file does not change */
    return r;
}

void EndScan(StreamReader *r)
{
    if (r->dead)
        return;
    int64 pos = ReaderTell(r);
    if (pos != r->phys && IDOS->ChangeFilePosition(r->fh, pos, OFFSET_BEGINNING) != DOSFALSE)
        r->phys = pos;
    else if (pos != r->phys)
        r->phys = -1;
}

bool RefillReader(StreamReader *r)
{
    if (r->dead)
        return false;
    int64 next = r->start + static_cast<int64>(r->len);
    r->start = next;
    r->len = r->cur = 0;
    if (r->phys != next) {
        if (IDOS->ChangeFilePosition(r->fh, next, OFFSET_BEGINNING) == DOSFALSE) {
            r->phys = -1;
            return false;
        }
        r->phys = next;
    }
    ULONG got = IDOS->FRead(r->fh, r->buf, 1, r->cap);
    /* a short read is the end of the file when IoErr is 0, else an error:
     * the scanner sees both as the end of the stream, the load asks */
    if (got < r->cap && IDOS->IoErr() != 0)
        r->failed = true;
    r->phys = next + static_cast<int64>(got);
    r->len = static_cast<uint32>(got);
    return got > 0;
}
