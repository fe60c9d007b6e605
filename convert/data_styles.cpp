/* data_styles.cpp -- the number formats of a load: reads the data styles of
 * content.xml and styles.xml as the texts of their elements, translates
 * each once into a format code of the host (cell.h, c_Format), follows the
 * parent chains of the cell styles into the common styles of styles.xml,
 * and turns date and time values into day numbers after the null date.
 *
 * The translation works on the element's text alone (a small walk over its
 * tags and texts), so that it can be tried on any bytes.  Everything it
 * keeps is bounded: a data style longer than DATASTYLE_TEXT_MAX, a code
 * longer than FORMATCODE_SIZE, more than FORMAT_MAPS_MAX conditions or a
 * map to an unknown style is not translated (the cells show their values in
 * the standard format, and the load reports it); digits beyond
 * FORMAT_DIGITS_MAX are dropped; a parent chain ends after STYLE_CHAIN_MAX
 * styles or where it comes back to its start.
 */
#include <charconv>
#include <chrono>
#include <cstring>

#include "data_styles.h"
#include "date_defaults.h"
#include "../module/format_locales.h"
#include "../xml/xml_tools.h"

List commonlist, commonborders;

/* The links of a cell style, kept until the load ends. */
struct StyleLink {
    Node  node;        /* linked into links */
    char *parent;      /* style:parent-style-name, "" none */
    char *datastyle;   /* style:data-style-name, "" none */
};

namespace {

/* ---- a data style record and the tables ------------------------------- */

struct DataStyle {
    Node   node;       /* ln_Name: the style name, in the same block */
    char  *text;       /* the element's text, in the same block */
    uint32 len;
    char  *section;    /* the own section's code (NULL: none), AllocVec */
    char  *code;       /* the whole code (NULL: none), AllocVec */
    bool   sectionDone;/* section was translated (NULL: it cannot be) */
    bool   codeDone;   /* code was translated */
    bool   failed;     /* translated without success */
    bool   reported;   /* its lost characters are counted (once a cell style of content.xml uses it) */
    uint64 unmapped;   /* its texts with characters the host lacks */
    bool   counted;    /* its failure is counted (once, for the cell styles naming it) */
};

List datastyles;       /* DataStyle records in file order */
List links;            /* StyleLink records */
bool listsReady = false;
CFNode *defaultstyle = nullptr;   /* style:default-style of table-cell */
uint64 untranslated = 0;          /* data styles not translated in this load */
bool nomemory = false;            /* a record of this load could not be had */
LONG nulldate = 0;

/* A table of DataStyle records by name: the last of equal names wins, so
 * that a style of content.xml stands before one of styles.xml. */
DataStyle **slots = nullptr;
uint32 capacity = 0;

uint32 NameHash(CONST_STRPTR name)
{
    uint32 h = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != 0; p++) {
        h ^= *p;
        h *= 16777619u;
    }
    return h;
}

void EnsureLists()
{
    if (listsReady)
        return;
    IExec->NewList(&datastyles);
    IExec->NewList(&links);
    IExec->NewList(&commonlist);
    IExec->NewList(&commonborders);
    listsReady = true;
}

void BuildTable()
{
    IExec->FreeVec(slots);
    slots = nullptr;
    capacity = 0;
    uint32 count = 0;
    for (Node *n = datastyles.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ)
        count++;
    if (count == 0)
        return;
    uint32 cap = 16;
    while (cap < 2 * count && cap < 0x40000000u)
        cap *= 2;
    slots = static_cast<DataStyle **>(AllocRecord(cap * sizeof(DataStyle *)));
    if (slots == nullptr)
        return;   /* the styles are walked then */
    capacity = cap;
    for (Node *n = datastyles.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ) {
        auto *d = reinterpret_cast<DataStyle *>(n);
        uint32 i = NameHash(d->node.ln_Name) & (capacity - 1);
        while (slots[i] != nullptr && std::strcmp(slots[i]->node.ln_Name, d->node.ln_Name) != 0)
            i = (i + 1) & (capacity - 1);
        slots[i] = d;   /* a later one of the same name replaces it */
    }
}

DataStyle *FindDataStyle(CONST_STRPTR name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    if (slots == nullptr) {
        DataStyle *found = nullptr;
        if (listsReady)
            for (Node *n = datastyles.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ)
                if (std::strcmp(n->ln_Name, name) == 0)
                    found = reinterpret_cast<DataStyle *>(n);
        return found;
    }
    for (uint32 i = NameHash(name) & (capacity - 1); slots[i] != nullptr; i = (i + 1) & (capacity - 1))
        if (std::strcmp(slots[i]->node.ln_Name, name) == 0)
            return slots[i];
    return nullptr;
}

/* A table of the nodes of a list by name (the first of equal names wins),
 * so that a parent chain or a border look-up costs no walk of the list. */
struct NameTable {
    List  *list;     /* the list indexed (walked without slots) */
    Node **slots;
    uint32 capacity;
};
NameTable commonIndex{}, borderIndex{};

void DropTable(NameTable *t)
{
    IExec->FreeVec(t->slots);
    t->list = nullptr;
    t->slots = nullptr;
    t->capacity = 0;
}

void BuildNameTable(NameTable *t, List *list)
{
    DropTable(t);
    t->list = list;
    uint32 count = 0;
    for (Node *n = list->lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ)
        count++;
    uint32 cap = 16;
    while (cap < 2 * count && cap < 0x40000000u)
        cap *= 2;
    t->slots = static_cast<Node **>(AllocRecord(cap * sizeof(Node *)));
    if (t->slots == nullptr)
        return;   /* the list is walked then */
    t->capacity = cap;
    for (Node *n = list->lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ) {
        if (n->ln_Name == nullptr)
            continue;
        uint32 i = NameHash(n->ln_Name) & (cap - 1);
        while (t->slots[i] != nullptr && std::strcmp(t->slots[i]->ln_Name, n->ln_Name) != 0)
            i = (i + 1) & (cap - 1);
        if (t->slots[i] == nullptr)
            t->slots[i] = n;
    }
}

Node *FindInTable(const NameTable *t, CONST_STRPTR name)
{
    if (name == nullptr)
        return nullptr;
    if (t->slots == nullptr) {
        if (t->list != nullptr)
            for (Node *n = t->list->lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ)
                if (n->ln_Name != nullptr && std::strcmp(n->ln_Name, name) == 0)
                    return n;
        return nullptr;
    }
    for (uint32 i = NameHash(name) & (t->capacity - 1); t->slots[i] != nullptr; i = (i + 1) & (t->capacity - 1))
        if (std::strcmp(t->slots[i]->ln_Name, name) == 0)
            return t->slots[i];
    return nullptr;
}

/* ---- a walk over the tags and texts of an element ---------------------- */

enum ItemKind { IT_NONE, IT_START, IT_EMPTY, IT_CLOSE, IT_TEXT };

struct Item {
    ItemKind     kind;
    CONST_STRPTR name;     /* element name (IT_START, IT_EMPTY, IT_CLOSE) */
    uint32       namelen;
    CONST_STRPTR body;     /* the tag's text after '<' up to '>' (or '/>') */
    uint32       bodylen;
    CONST_STRPTR text;     /* IT_TEXT: the text between tags */
    uint32       textlen;
};

struct Walk {
    CONST_STRPTR p, end;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* The next tag or text; FALSE at the end of the bytes (a tag cut there is
 * dropped). */
bool NextItem(Walk *w, Item *it)
{
    while (w->p < w->end) {
        if (*w->p != '<') {
            CONST_STRPTR start = w->p;
            while (w->p < w->end && *w->p != '<')
                w->p++;
            it->kind = IT_TEXT;
            it->text = start;
            it->textlen = static_cast<uint32>(w->p - start);
            return true;
        }
        CONST_STRPTR start = w->p + 1;
        /* the tag ends at the first '>' outside a quoted value: a
         * condition may hold a bare '>' ("value()>=0") */
        const bool declaration = start < w->end && (*start == '?' || *start == '!');
        CONST_STRPTR gt = start;
        char quote = 0;
        while (gt < w->end && (quote != 0 || *gt != '>')) {
            if (quote == 0 && !declaration && (*gt == '"' || *gt == '\''))
                quote = *gt;
            else if (*gt == quote)
                quote = 0;
            gt++;
        }
        if (gt == w->end) {
            w->p = w->end;
            return false;
        }
        w->p = gt + 1;
        if (start < gt && (*start == '?' || *start == '!'))
            continue;   /* declarations and comments */
        uint32 len = static_cast<uint32>(gt - start);
        it->kind = IT_START;
        if (len > 0 && start[0] == '/') {
            it->kind = IT_CLOSE;
            start++;
            len--;
        } else if (len > 0 && start[len - 1] == '/') {
            it->kind = IT_EMPTY;
            len--;
        }
        it->body = start;
        it->bodylen = len;
        uint32 n = 0;
        while (n < len && !IsBlank(start[n]) && start[n] != '/')
            n++;
        it->name = start;
        it->namelen = n;
        return true;
    }
    return false;
}

template <uint32 N>
bool NameIs(const Item &it, const char (&name)[N])
{
    return it.namelen == N - 1 && std::memcmp(it.name, name, N - 1) == 0;
}

/* The raw value of the attribute named exactly name; NULL when none. */
CONST_STRPTR RawAttribute(const Item &it, CONST_STRPTR name, uint32 *vlen)
{
    const uint32 namelen = static_cast<uint32>(std::strlen(name));
    CONST_STRPTR t = it.body;
    const uint32 n = it.bodylen;
    uint32 i = it.namelen;
    for (;;) {
        while (i < n && IsBlank(t[i]))
            i++;
        const uint32 s = i;
        while (i < n && t[i] != '=' && !IsBlank(t[i]))
            i++;
        const uint32 e = i;
        while (i < n && IsBlank(t[i]))
            i++;
        if (e == s || i >= n || t[i] != '=')
            return nullptr;
        i++;
        while (i < n && IsBlank(t[i]))
            i++;
        if (i >= n || (t[i] != '"' && t[i] != '\''))
            return nullptr;
        const char q = t[i++];
        const uint32 v = i;
        while (i < n && t[i] != q)
            i++;
        if (i >= n)
            return nullptr;
        if (e - s == namelen && std::memcmp(t + s, name, namelen) == 0) {
            *vlen = i - v;
            return t + v;
        }
        i++;
    }
}

/* An attribute's value with its entities decoded, as UTF-8 (dst, size
 * bytes); empty when there is none. */
void Attribute(const Item &it, CONST_STRPTR name, STRPTR dst, uint32 size)
{
    uint32 len = 0;
    CONST_STRPTR v = RawAttribute(it, name, &len);
    dst[0] = '\0';
    if (v == nullptr)
        return;
    if (len >= size)
        len = size - 1;
    std::memcpy(dst, v, len);
    dst[len] = '\0';
    UnescapeText(dst);
}

/* A whole number attribute; def when absent or no number. */
long NumberAttribute(const Item &it, CONST_STRPTR name, long def)
{
    char v[32];
    Attribute(it, name, v, sizeof(v));
    if (v[0] == '\0')
        return def;
    LONG n = 0;
    if (IDOS->StrToLong(v, &n) < 0)
        return def;
    return n;
}

bool TrueAttribute(const Item &it, CONST_STRPTR name)
{
    char v[16];
    Attribute(it, name, v, sizeof(v));
    return IUtility->Stricmp(v, "true") == 0;
}

bool LongStyle(const Item &it)
{
    char v[16];
    Attribute(it, "number:style", v, sizeof(v));
    return IUtility->Stricmp(v, "long") == 0;
}

/* ---- the code being built --------------------------------------------- */

struct Code {
    STRPTR buf;
    uint32 size;
    uint32 len;
    bool   over;
};

void Put(Code *c, CONST_STRPTR s, uint32 n)
{
    if (c->over || c->len + n >= c->size) {
        c->over = true;
        return;
    }
    std::memcpy(c->buf + c->len, s, n);
    c->len += n;
    c->buf[c->len] = '\0';
}
void Put(Code *c, CONST_STRPTR s) { Put(c, s, static_cast<uint32>(std::strlen(s))); }
void PutChar(Code *c, char ch) { Put(c, &ch, 1); }
void PutRepeat(Code *c, char ch, long n)
{
    for (long i = 0; i < n && !c->over; i++)
        PutChar(c, ch);
}

/* A time unit (its code letters) of a duration format: the first unit
 * written of an elapsed time stands in brackets ("[HH]:MM"), the others
 * as they are; *bracketed tells whether that unit was written. */
void PutTimeUnit(Code *c, CONST_STRPTR unit, bool elapsed, bool *bracketed)
{
    if (elapsed && !*bracketed) {
        PutChar(c, '[');
        Put(c, unit);
        PutChar(c, ']');
        *bracketed = true;
    } else {
        Put(c, unit);
    }
}

void PutHex(Code *c, uint16 lcid)
{
    char hex[8];
    int n = 0;
    char digits[8];
    uint32 v = lcid;
    do {
        digits[n++] = "0123456789ABCDEF"[v & 0xF];
        v >>= 4;
    } while (v != 0);
    int k = 0;
    while (n > 0)
        hex[k++] = digits[--n];
    Put(c, hex, static_cast<uint32>(k));
}

long Clamp(long v, CONST_STRPTR what, CONST_STRPTR style)
{
    if (v < 0)
        return 0;
    if (v > static_cast<long>(FORMAT_DIGITS_MAX)) {
        IExec->DebugPrintF("Datenstil       : %s: %s %ld, hoechstens %ld\n", style, what, v,
                           static_cast<long>(FORMAT_DIGITS_MAX));
        return FORMAT_DIGITS_MAX;
    }
    return v;
}

/* The kinds of data style, by their element. */
enum Kind { K_NONE, K_NUMBER, K_CURRENCY, K_PERCENT, K_DATE, K_TIME, K_BOOLEAN, K_TEXT };

Kind KindOf(const Item &it)
{
    if (NameIs(it, "number:number-style"))
        return K_NUMBER;
    if (NameIs(it, "number:currency-style"))
        return K_CURRENCY;
    if (NameIs(it, "number:percentage-style"))
        return K_PERCENT;
    if (NameIs(it, "number:date-style"))
        return K_DATE;
    if (NameIs(it, "number:time-style"))
        return K_TIME;
    if (NameIs(it, "number:boolean-style"))
        return K_BOOLEAN;
    if (NameIs(it, "number:text-style"))
        return K_TEXT;
    return K_NONE;
}

/* Characters that stand for themselves in a code of the kind. */
bool PlainChar(char ch, Kind kind)
{
    if (ch == ' ' || ch == '-' || ch == '(' || ch == ')' || ch == '+')
        return true;
    if (kind == K_DATE || kind == K_TIME)
        return ch == '.' || ch == '/' || ch == ':' || ch == ',';
    return false;
}

/* A literal text (host characters) as the code writes it: bare where
 * every character stands for itself, else the whole text in quotes (a
 * quote in it as \"). In a percentage style the percent sign is the
 * code's own. */
void PutLiteral(Code *c, CONST_STRPTR text, Kind kind)
{
    bool plain = true;
    for (CONST_STRPTR p = text; *p != '\0'; p++)
        if (!PlainChar(*p, kind) && !(kind == K_PERCENT && *p == '%'))
            plain = false;
    if (plain) {
        Put(c, text);
        return;
    }
    bool open = false;
    for (CONST_STRPTR p = text; *p != '\0'; p++) {
        if (*p == '"') {
            if (open)
                PutChar(c, '"');
            open = false;
            Put(c, "\\\"", 2);
            continue;
        }
        if (kind == K_PERCENT && *p == '%') {
            if (open)
                PutChar(c, '"');
            open = false;
            PutChar(c, '%');
            continue;
        }
        if (!open) {
            PutChar(c, '"');
            open = true;
        }
        PutChar(c, *p);
    }
    if (open)
        PutChar(c, '"');
}

/* The text content of the element whose start item was just read, as host
 * characters (dst, size bytes); the walk is left after its end tag.  With
 * plainSpaces a no-break space becomes a plain space. */
void ElementText(Walk *w, const Item &start, STRPTR dst, uint32 size, bool plainSpaces = false)
{
    char utf8[512];
    uint32 n = 0;
    utf8[0] = '\0';
    if (start.kind == IT_START) {
        Item it{};
        int depth = 1;
        while (depth > 0 && NextItem(w, &it)) {
            if (it.kind == IT_START)
                depth++;
            else if (it.kind == IT_CLOSE)
                depth--;
            else if (it.kind == IT_TEXT && depth == 1) {
                uint32 take = it.textlen < sizeof(utf8) - 1 - n ? it.textlen : sizeof(utf8) - 1 - n;
                std::memcpy(utf8 + n, it.text, take);
                n += take;
                utf8[n] = '\0';
            } else if (it.kind == IT_EMPTY && NameIs(it, "text:s") && n < sizeof(utf8) - 1) {
                utf8[n++] = ' ';
                utf8[n] = '\0';
            }
        }
    }
    if (plainSpaces) {
        uint32 o = 0;
        for (uint32 i = 0; i < n; i++) {
            if (static_cast<unsigned char>(utf8[i]) == 0xC2 && i + 1 < n &&
                static_cast<unsigned char>(utf8[i + 1]) == 0xA0) {
                utf8[o++] = ' ';
                i++;
            } else
                utf8[o++] = utf8[i];
        }
        utf8[o] = '\0';
    }
    (void)ConvertText(utf8, dst, size, 2);
}

/* Passes the rest of an element whose start item was just read. */
void SkipElement(Walk *w, const Item &start)
{
    if (start.kind != IT_START)
        return;
    Item it{};
    int depth = 1;
    while (depth > 0 && NextItem(w, &it)) {
        if (it.kind == IT_START)
            depth++;
        else if (it.kind == IT_CLOSE)
            depth--;
    }
}

/* The integer digits: min zeros on the right, '#' to fill up to count,
 * ',' between groups of three when grouping. */
void PutInteger(Code *c, long minint, bool grouping, long count)
{
    if (count < minint)
        count = minint;
    if (count < 1)
        count = 1;
    if (grouping && count < 4)
        count = 4;
    for (long pos = count - 1; pos >= 0 && !c->over; pos--) {
        PutChar(c, pos < minint ? '0' : '#');
        if (grouping && pos > 0 && pos % 3 == 0)
            PutChar(c, ',');
    }
}

/* A colour of a section's text, by the names the codes know. */
CONST_STRPTR ColourName(CONST_STRPTR text)
{
    struct Named { CONST_STRPTR hex, name; };
    static constexpr Named names[] = {
        {"#000000", "[BLACK]"}, {"#0000ff", "[BLUE]"}, {"#00ff00", "[GREEN]"},
        {"#00ffff", "[CYAN]"},  {"#ff0000", "[RED]"},  {"#ff00ff", "[MAGENTA]"},
        {"#800000", "[BROWN]"}, {"#808080", "[GREY]"}, {"#ffff00", "[YELLOW]"},
        {"#ffffff", "[WHITE]"},
    };
    for (const Named &n : names)
        if (IUtility->Stricmp(text, n.hex) == 0)
            return n.name;
    return nullptr;
}

struct Translation {
    Kind   kind;
    uint16 lcid;         /* the style's locale (own, else the default), 0 unknown */
    CONST_STRPTR name;   /* for trace lines */
    char   maps[FORMAT_MAPS_MAX][2][128];   /* condition, style name */
    uint32 mapcount;
    bool   toomany;
};

/* The condition "value()>=0" as ">=0"; FALSE when it is not of that form. */
bool ConditionOf(CONST_STRPTR text, STRPTR dst, uint32 size)
{
    CONST_STRPTR p = text;
    while (IsBlank(*p))
        p++;
    if (std::strncmp(p, "value()", 7) != 0)
        return false;
    p += 7;
    uint32 n = 0;
    for (; *p != '\0' && n + 1 < size; p++)
        if (!IsBlank(*p))
            dst[n++] = *p;
    dst[n] = '\0';
    return n > 1 && (dst[0] == '<' || dst[0] == '>' || dst[0] == '=' || dst[0] == '!');
}

/* Translates the own section of the style whose start tag is root, the
 * walk standing after it; maps are gathered into tr. */
void TranslateSection(Walk *w, const Item &root, Translation *tr, Code *c)
{
    const bool elapsed = tr->kind == K_TIME || tr->kind == K_DATE
        ? [&] {
              char v[16];
              Attribute(root, "number:truncate-on-overflow", v, sizeof(v));
              return IUtility->Stricmp(v, "false") == 0;
          }()
        : false;
    bool bracketed = false;   /* the elapsed unit was written */
    char colour[16] = "";
    char text[FORMATCODE_SIZE];
    Code body{text, sizeof(text), 0, false};
    text[0] = '\0';
    bool pendingWeekday = false;   /* a long weekday waits for its separator */
    if (root.kind != IT_START)
        return;

    Item it{};
    while (NextItem(w, &it)) {
        if (it.kind == IT_CLOSE)
            break;   /* the style's end */
        if (it.kind == IT_TEXT)
            continue;
        bool wasWeekday = pendingWeekday;
        pendingWeekday = false;
        if (wasWeekday && !NameIs(it, "number:text")) {
            Put(&body, "NNN");   /* a long weekday with no separator after it */
            wasWeekday = false;
        }
        if (NameIs(it, "style:text-properties")) {
            char v[32];
            Attribute(it, "fo:color", v, sizeof(v));
            if (CONST_STRPTR n = ColourName(v))
                IUtility->Strlcpy(colour, n, sizeof(colour));
            SkipElement(w, it);
        } else if (NameIs(it, "style:map")) {
            char cond[128], name[128];
            Attribute(it, "style:condition", cond, sizeof(cond));
            Attribute(it, "style:apply-style-name", name, sizeof(name));
            if (tr->mapcount >= FORMAT_MAPS_MAX)
                tr->toomany = true;
            else {
                IUtility->Strlcpy(tr->maps[tr->mapcount][0], cond, sizeof(tr->maps[0][0]));
                IUtility->Strlcpy(tr->maps[tr->mapcount][1], name, sizeof(tr->maps[0][1]));
                tr->mapcount++;
            }
            SkipElement(w, it);
        } else if (NameIs(it, "number:number")) {
            long dec = NumberAttribute(it, "number:decimal-places", -1);
            long mindec = NumberAttribute(it, "number:min-decimal-places",
                                          NumberAttribute(it, "loext:min-decimal-places", dec));
            long minint = Clamp(NumberAttribute(it, "number:min-integer-digits", 0), "Stellen", tr->name);
            const bool grouping = TrueAttribute(it, "number:grouping");
            char repl[32];
            Attribute(it, "number:decimal-replacement", repl, sizeof(repl));
            char factor[32];
            Attribute(it, "number:display-factor", factor, sizeof(factor));
            /* embedded texts: at most a few, by their position left of the point */
            struct Embedded { long pos; char text[128]; };
            Embedded emb[4];
            uint32 embcount = 0;
            if (it.kind == IT_START) {
                Item sub{};
                int depth = 1;
                while (depth > 0 && NextItem(w, &sub)) {
                    if (sub.kind == IT_CLOSE) {
                        depth--;
                        continue;
                    }
                    if ((sub.kind == IT_START || sub.kind == IT_EMPTY) && NameIs(sub, "number:embedded-text")
                        && embcount < 4) {
                        emb[embcount].pos = Clamp(NumberAttribute(sub, "number:position", 0), "Position", tr->name);
                        ElementText(w, sub, emb[embcount].text, sizeof(emb[0].text));
                        embcount++;
                    } else if (sub.kind == IT_START)
                        SkipElement(w, sub);
                }
            }
            if (dec < 0 && embcount == 0 && !grouping && minint <= 1 && factor[0] == '\0'
                && tr->kind == K_NUMBER) {
                Put(&body, "General");
                continue;
            }
            dec = Clamp(dec < 0 ? 0 : dec, "Nachkommastellen", tr->name);
            mindec = mindec < 0 || mindec > dec ? dec : mindec;
            long count = minint;
            for (uint32 e = 0; e < embcount; e++)
                if (emb[e].pos + 1 > count)
                    count = emb[e].pos + 1;
            if (embcount == 0)
                PutInteger(&body, minint, grouping, count);
            else {
                /* digit by digit, with the texts at their positions; a
                 * grouping needs the digits of its first group mark */
                if (count < 1)
                    count = 1;
                if (grouping && count < 4)
                    count = 4;
                for (long pos = count - 1; pos >= 0 && !body.over; pos--) {
                    PutChar(&body, pos < minint ? '0' : '#');
                    if (grouping && pos > 0 && pos % 3 == 0)
                        PutChar(&body, ',');
                    for (uint32 e = 0; e < embcount; e++)
                        if (emb[e].pos == pos && emb[e].text[0] != '\0' && (pos > 0 || dec > 0)) {
                            PutChar(&body, '"');
                            Put(&body, emb[e].text);
                            PutChar(&body, '"');
                        }
                }
            }
            if (dec > 0) {
                PutChar(&body, '.');
                if (repl[0] != '\0')
                    PutRepeat(&body, '-', dec);
                else {
                    PutRepeat(&body, '0', mindec);
                    PutRepeat(&body, '#', dec - mindec);
                }
            }
            if (factor[0] != '\0') {
                /* each factor of 1000 is a ',' after the digits */
                double f = 0;
                LONG whole = 0;
                if (IDOS->StrToLong(factor, &whole) >= 0)
                    f = whole;
                for (int k = 0; f >= 1000 && k < 8; k++, f /= 1000)
                    PutChar(&body, ',');
            }
            /* a text after the last digit, where no decimals follow, is a
             * text after the number, written as one: as number:text would
             * give it, so that a save, which writes it so, reads back alike */
            for (uint32 e = 0; e < embcount; e++)
                if (emb[e].pos == 0 && dec == 0 && emb[e].text[0] != '\0')
                    PutLiteral(&body, emb[e].text, tr->kind);
        } else if (NameIs(it, "number:scientific-number")) {
            long dec = Clamp(NumberAttribute(it, "number:decimal-places", 0), "Nachkommastellen", tr->name);
            long minint = Clamp(NumberAttribute(it, "number:min-integer-digits", 1), "Stellen", tr->name);
            long expd = Clamp(NumberAttribute(it, "number:min-exponent-digits", 2), "Exponentstellen", tr->name);
            PutInteger(&body, minint, TrueAttribute(it, "number:grouping"), minint);
            if (dec > 0) {
                PutChar(&body, '.');
                PutRepeat(&body, '0', dec);
            }
            Put(&body, "E+");
            PutRepeat(&body, '0', expd < 1 ? 1 : expd);
            SkipElement(w, it);
        } else if (NameIs(it, "number:fraction")) {
            long minint = NumberAttribute(it, "number:min-integer-digits", -1);
            long num = Clamp(NumberAttribute(it, "number:min-numerator-digits", 1), "Zaehlerstellen", tr->name);
            long den = Clamp(NumberAttribute(it, "number:min-denominator-digits", 1), "Nennerstellen", tr->name);
            long value = NumberAttribute(it, "number:denominator-value", 0);
            if (minint >= 0) {
                if (minint == 0)
                    PutChar(&body, '#');
                else
                    PutInteger(&body, Clamp(minint, "Stellen", tr->name), TrueAttribute(it, "number:grouping"),
                               minint);
                PutChar(&body, ' ');
            }
            PutRepeat(&body, '?', num < 1 ? 1 : num);
            PutChar(&body, '/');
            if (value > 0 && value < 1000000000) {
                char digits[16];
                ULongToStr(static_cast<uint32>(value), digits);
                Put(&body, digits);
            } else
                PutRepeat(&body, '?', den < 1 ? 1 : den);
            SkipElement(w, it);
        } else if (NameIs(it, "number:currency-symbol")) {
            char lang[16], country[16], symbol[64];
            Attribute(it, "number:language", lang, sizeof(lang));
            Attribute(it, "number:country", country, sizeof(country));
            ElementText(w, it, symbol, sizeof(symbol));
            uint16 lcid = lang[0] != '\0' ? LocaleIdOf(lang, country) : tr->lcid;
            Put(&body, "[$");
            Put(&body, symbol);
            if (lcid != 0) {
                PutChar(&body, '-');
                PutHex(&body, lcid);
            }
            PutChar(&body, ']');
        } else if (NameIs(it, "number:text")) {
            char t[512];
            /* LibreOffice reads a no-break space of the text as a plain
             * one where the locale groups with it */
            ElementText(w, it, t, sizeof(t), GroupsWithNoBreakSpace(tr->lcid));
            CONST_STRPTR rest = t;
            if (wasWeekday && std::strncmp(t, ", ", 2) == 0) {
                /* the long weekday with its separator */
                Put(&body, "NNNN");
                rest = t + 2;
                wasWeekday = false;
            }
            if (wasWeekday)
                Put(&body, "NNN");
            wasWeekday = false;
            /* LibreOffice drops blanks that open a currency, date or time
             * style (an accounting format's " $1.00 " shows "$1.00 ") */
            if (body.len == 0 && (tr->kind == K_CURRENCY || tr->kind == K_DATE || tr->kind == K_TIME) &&
                rest[std::strspn(rest, " ")] == '\0')
                continue;
            PutLiteral(&body, rest, tr->kind);
        } else if (NameIs(it, "number:text-content")) {
            PutChar(&body, '@');
            SkipElement(w, it);
        } else if (NameIs(it, "number:fill-character")) {
            char t[64];
            ElementText(w, it, t, sizeof(t));
            if (t[0] != '\0') {
                PutChar(&body, '*');
                PutChar(&body, t[0]);
            }
        } else if (NameIs(it, "number:boolean")) {
            Put(&body, "BOOLEAN");
            SkipElement(w, it);
        } else if (NameIs(it, "number:day")) {
            Put(&body, LongStyle(it) ? "DD" : "D");
            SkipElement(w, it);
        } else if (NameIs(it, "number:month")) {
            const bool textual = TrueAttribute(it, "number:textual");
            const bool lng = LongStyle(it);
            Put(&body, textual ? (lng ? "MMMM" : "MMM") : (lng ? "MM" : "M"));
            SkipElement(w, it);
        } else if (NameIs(it, "number:year")) {
            Put(&body, LongStyle(it) ? "YYYY" : "YY");
            SkipElement(w, it);
        } else if (NameIs(it, "number:era")) {
            Put(&body, LongStyle(it) ? "GG" : "G");
            SkipElement(w, it);
        } else if (NameIs(it, "number:day-of-week")) {
            if (LongStyle(it))
                pendingWeekday = true;
            else
                Put(&body, "NN");
            SkipElement(w, it);
        } else if (NameIs(it, "number:week-of-year")) {
            Put(&body, "WW");
            SkipElement(w, it);
        } else if (NameIs(it, "number:quarter")) {
            Put(&body, LongStyle(it) ? "QQ" : "Q");
            SkipElement(w, it);
        } else if (NameIs(it, "number:hours")) {
            CONST_STRPTR h = LongStyle(it) ? "HH" : "H";
            PutTimeUnit(&body, h, elapsed, &bracketed);
            SkipElement(w, it);
        } else if (NameIs(it, "number:minutes")) {
            CONST_STRPTR m = LongStyle(it) ? "MM" : "M";
            PutTimeUnit(&body, m, elapsed, &bracketed);
            SkipElement(w, it);
        } else if (NameIs(it, "number:seconds")) {
            CONST_STRPTR s = LongStyle(it) ? "SS" : "S";
            long dec = Clamp(NumberAttribute(it, "number:decimal-places", 0), "Nachkommastellen", tr->name);
            PutTimeUnit(&body, s, elapsed, &bracketed);
            if (dec > 0) {
                PutChar(&body, '.');
                PutRepeat(&body, '0', dec);
            }
            SkipElement(w, it);
        } else if (NameIs(it, "number:am-pm")) {
            Put(&body, "AM/PM");
            SkipElement(w, it);
        } else {
            SkipElement(w, it);   /* not part of a code */
        }
    }
    if (pendingWeekday)
        Put(&body, "NNN");
    if (body.over) {
        c->over = true;
        return;
    }
    Put(c, colour);
    Put(c, text);
}

/* The standard date format a date style asks for (DD_COUNT: none): with
 * number:format-source="language" the locale's short date (long with a
 * weekday, short with hours and minutes); with number:automatic-order the
 * locale's format of exactly the style's elements, as LibreOffice takes
 * them.  The walk w stands after the style's start tag root; a copy is
 * read, so that the caller's is left as it was.  colour: the style's own
 * colour name, if any. */
DateDefault DateDefaultOf(Walk w, const Item &root, STRPTR colour, uint32 size)
{
    colour[0] = '\0';
    if (root.kind != IT_START)
        return DD_COUNT;
    char v[16];
    Attribute(root, "number:format-source", v, sizeof(v));
    const bool language = IUtility->Stricmp(v, "language") == 0;
    Attribute(root, "number:automatic-order", v, sizeof(v));
    const bool automatic = IUtility->Stricmp(v, "true") == 0;
    if (!language && !automatic)
        return DD_COUNT;
    /* per element: 0 none, 1 short, 2 long, 3 short name, 4 long name */
    enum { WEEKDAY, DAY, MONTH, YEAR, HOURS, MINUTES, SECONDS, PARTS };
    int part[PARTS] = {};
    Item it{};
    int depth = 0;
    while (NextItem(&w, &it)) {
        if (it.kind == IT_CLOSE) {
            if (depth-- == 0)
                break;
            continue;
        }
        if (it.kind == IT_TEXT)
            continue;
        if (it.kind == IT_START)
            depth++;
        if (depth > 1 || (depth == 1 && it.kind != IT_START))
            continue;   /* inside an element: its text */
        int which = -1;
        int form = LongStyle(it) ? 2 : 1;
        if (NameIs(it, "number:day-of-week"))
            which = WEEKDAY;
        else if (NameIs(it, "number:day"))
            which = DAY;
        else if (NameIs(it, "number:month")) {
            which = MONTH;
            if (TrueAttribute(it, "number:textual"))
                form += 2;
        } else if (NameIs(it, "number:year"))
            which = YEAR;
        else if (NameIs(it, "number:hours"))
            which = HOURS;
        else if (NameIs(it, "number:minutes"))
            which = MINUTES;
        else if (NameIs(it, "number:seconds"))
            which = SECONDS;
        else if (NameIs(it, "style:text-properties")) {
            Attribute(it, "fo:color", v, sizeof(v));
            if (CONST_STRPTR n = ColourName(v))
                IUtility->Strlcpy(colour, n, size);
            continue;
        } else if (NameIs(it, "number:text") || NameIs(it, "style:map") || NameIs(it, "number:am-pm"))
            continue;
        else
            return DD_COUNT;   /* era, quarter, week...: no standard format holds them */
        if (part[which] != 0)
            return DD_COUNT;
        part[which] = form;
    }
    const bool date = part[DAY] != 0 && part[MONTH] != 0 && part[YEAR] != 0;
    const bool time = part[HOURS] != 0 || part[MINUTES] != 0 || part[SECONDS] != 0;
    if (language) {
        if (!date)
            return DD_COUNT;
        if (part[WEEKDAY] != 0)
            return time ? DD_COUNT : DD_SYSTEM_LONG;
        if (!time)
            return DD_SYSTEM_SHORT;
        return part[HOURS] != 0 && part[MINUTES] != 0 && part[SECONDS] == 0 ? DD_SYSTEM_SHORT_HHMM : DD_COUNT;
    }
    struct Form { DateDefault which; int parts[PARTS]; };
    static constexpr Form forms[] = {
        {DD_DDMMYY, {0, 2, 2, 1, 0, 0, 0}},       {DD_DDMMYYYY, {0, 2, 2, 2, 0, 0, 0}},
        {DD_DMMMYY, {0, 1, 3, 1, 0, 0, 0}},       {DD_DMMMYYYY, {0, 1, 3, 2, 0, 0, 0}},
        {DD_DMMMMYYYY, {0, 1, 4, 2, 0, 0, 0}},    {DD_NNDMMMYY, {1, 1, 3, 1, 0, 0, 0}},
        {DD_NNDMMMMYYYY, {1, 1, 4, 2, 0, 0, 0}},  {DD_NNNNDMMMMYYYY, {2, 1, 4, 2, 0, 0, 0}},
        {DD_MMYY, {0, 0, 2, 1, 0, 0, 0}},         {DD_DDMMM, {0, 2, 3, 0, 0, 0, 0}},
    };
    for (const Form &f : forms)
        if (std::memcmp(f.parts, part, sizeof(part)) == 0)
            return f.which;
    /* with the time: hours and minutes of any form */
    if (part[WEEKDAY] == 0 && part[DAY] == 2 && part[MONTH] == 2 && part[YEAR] == 2 && part[HOURS] != 0
        && part[MINUTES] != 0)
        return part[SECONDS] != 0 ? DD_DDMMYYYY_HHMMSS : DD_DDMMYYYY_HHMM;
    return DD_COUNT;
}

} // namespace

uint16 LocaleIdOf(CONST_STRPTR language, CONST_STRPTR country)
{
    if (language == nullptr || language[0] == '\0')
        return 0;
    const FormatLocale *first = nullptr;
    for (const FormatLocale &l : FORMAT_LOCALES) {
        if (IUtility->Stricmp(l.language, language) != 0)
            continue;
        if (first == nullptr)
            first = &l;
        if (country != nullptr && IUtility->Stricmp(l.country, country) == 0)
            return l.lcid;
    }
    return (country == nullptr || country[0] == '\0') && first != nullptr ? first->lcid : 0;
}


BOOL TranslateDataStyle(CONST_STRPTR xml, uint32 len, uint16 deflcid, DataStyleSection section,
                        STRPTR code, uint32 size)
{
    if (size == 0)
        return FALSE;
    code[0] = '\0';
    Walk w{xml, xml + len};
    Item root{};
    while (NextItem(&w, &root) && root.kind == IT_TEXT) {
    }
    Translation tr{};
    tr.kind = (root.kind == IT_START || root.kind == IT_EMPTY) ? KindOf(root) : K_NONE;
    if (tr.kind == K_NONE)
        return FALSE;
    char name[128];
    Attribute(root, "style:name", name, sizeof(name));
    tr.name = name;
    char lang[16], country[16];
    Attribute(root, "number:language", lang, sizeof(lang));
    Attribute(root, "number:country", country, sizeof(country));
    tr.lcid = lang[0] != '\0' ? LocaleIdOf(lang, country) : deflcid;

    char own[FORMATCODE_SIZE];
    Code oc{own, sizeof(own), 0, false};
    own[0] = '\0';
    /* a date style that asks for its locale's standard format */
    char colour[16];
    const DateDefault standard = tr.kind == K_DATE ? DateDefaultOf(w, root, colour, sizeof(colour)) : DD_COUNT;
    CONST_STRPTR standardCode = standard != DD_COUNT ? DateDefaultCode(tr.lcid, standard) : nullptr;
    if (tr.kind == K_BOOLEAN) {
        Put(&oc, "BOOLEAN");
        SkipElement(&w, root);
    } else
        TranslateSection(&w, root, &tr, &oc);
    if (standardCode != nullptr && !oc.over) {
        oc.len = 0;
        own[0] = '\0';
        Put(&oc, colour);
        Put(&oc, standardCode);
    }
    if (oc.over) {
        IExec->DebugPrintF("Datenstil       : %s: Code zu lang\n", name);
        return FALSE;
    }
    if (section == nullptr) {
        IUtility->Strlcpy(code, own, size);
        return own[0] != '\0' && std::strlen(own) < size ? TRUE : FALSE;
    }
    if (tr.toomany) {
        IExec->DebugPrintF("Datenstil       : %s: mehr als %ld Bedingungen\n", name,
                           static_cast<long>(FORMAT_MAPS_MAX));
        return FALSE;
    }

    Code c{code, size, 0, false};
    /* the locale, unless the first section's currency symbol names it (a
     * truth value's too: it names its words, WAHR/FALSCH in de-DE) */
    if (tr.lcid != 0 && tr.lcid != 0x0409) {
        char mark[16] = "-";
        Code m{mark, sizeof(mark), 1, false};
        PutHex(&m, tr.lcid);
        PutChar(&m, ']');
        CONST_STRPTR first = own;
        if (tr.mapcount > 0) {
            CONST_STRPTR s = section(tr.maps[0][1]);
            first = s != nullptr ? s : "";
        }
        if (std::strstr(first, mark) == nullptr || std::strstr(first, "[$") == nullptr) {
            Put(&c, "[$");
            Put(&c, mark);
        }
    }
    /* the conditions LibreOffice writes for the usual sections are left
     * out: one map "value()>=0", or two maps "value()>0" and "value()<0"
     * (with a third "value()=0" before a text section) */
    char conds[FORMAT_MAPS_MAX][128];
    for (uint32 i = 0; i < tr.mapcount; i++)
        if (!ConditionOf(tr.maps[i][0], conds[i], sizeof(conds[i]))) {
            IExec->DebugPrintF("Datenstil       : %s: Bedingung <%s> nicht lesbar\n", name, tr.maps[i][0]);
            return FALSE;
        }
    const bool usual = (tr.mapcount == 1 && std::strcmp(conds[0], ">=0") == 0)
        || (tr.mapcount == 2 && std::strcmp(conds[0], ">0") == 0 && std::strcmp(conds[1], "<0") == 0)
        || (tr.mapcount == 3 && std::strcmp(conds[0], ">0") == 0 && std::strcmp(conds[1], "<0") == 0
            && std::strcmp(conds[2], "=0") == 0 && tr.kind == K_TEXT);
    for (uint32 i = 0; i < tr.mapcount; i++) {
        CONST_STRPTR s = section(tr.maps[i][1]);
        if (s == nullptr) {
            IExec->DebugPrintF("Datenstil       : %s: Abschnitt %s fehlt\n", name, tr.maps[i][1]);
            return FALSE;
        }
        if (!usual) {
            PutChar(&c, '[');
            Put(&c, conds[i]);
            PutChar(&c, ']');
        }
        Put(&c, s);
        PutChar(&c, ';');
    }
    Put(&c, own);
    if (c.over) {
        IExec->DebugPrintF("Datenstil       : %s: Code zu lang\n", name);
        code[0] = '\0';
        return FALSE;
    }
    return code[0] != '\0' ? TRUE : FALSE;
}

/* ---- the data styles of one load ---------------------------------------- */

void ResetDataStyles(void)
{
    EnsureLists();
    while (Node *n = IExec->RemHead(&datastyles)) {
        auto *d = reinterpret_cast<DataStyle *>(n);
        IExec->FreeVec(d->section);
        IExec->FreeVec(d->code);
        IExec->FreeVec(d);
    }
    while (Node *n = IExec->RemHead(&links))
        IExec->FreeVec(n);
    while (Node *n = IExec->RemHead(&commonborders))
        IExec->FreeVec(n);
    while (Node *n = IExec->RemHead(&commonlist)) {
        FreeString(n->ln_Name);
        IExec->FreeVec(n);
    }
    IExec->FreeVec(defaultstyle);
    defaultstyle = nullptr;
    IExec->FreeVec(slots);
    slots = nullptr;
    capacity = 0;
    DropTable(&commonIndex);
    DropTable(&borderIndex);
    nomemory = false;
}

uint64 TakeUntranslatedFormats(void)
{
    const uint64 n = untranslated;
    untranslated = 0;
    return n;
}

namespace {

/* Records a data style of this name with its element's text (len 0: one
 * that cannot be translated). */
void AddDataStyle(CONST_STRPTR name, CONST_STRPTR xml, uint32 len)
{
    EnsureLists();
    const uint32 namelen = static_cast<uint32>(std::strlen(name));
    auto *d = static_cast<DataStyle *>(AllocRecord(sizeof(DataStyle) + namelen + 1 + len + 1));
    if (d == nullptr) {
        IExec->DebugPrintF("Datenstil       : %s: kein Speicher\n", name);
        nomemory = true;
        return;
    }
    auto *block = reinterpret_cast<char *>(d + 1);
    std::memcpy(block, name, namelen + 1);
    d->node.ln_Name = block;
    d->text = block + namelen + 1;
    if (len > 0)
        std::memcpy(d->text, xml, len);
    d->text[len] = '\0';
    d->len = len;
    IExec->AddTail(&datastyles, &d->node);
}

} // namespace

void NoteDataStyle(CONST_STRPTR xml, uint32 len)
{
    Walk w{xml, xml + len};
    Item root{};
    while (NextItem(&w, &root) && root.kind == IT_TEXT) {
    }
    if (root.kind != IT_START && root.kind != IT_EMPTY)
        return;
    char name[XML_BUFSIZE];
    Attribute(root, "style:name", name, sizeof(name));
    if (name[0] != '\0')
        AddDataStyle(name, xml, len);
}

void ReadDataStyleElement(BPTR fpr, CONST_STRPTR tag, int64 start, BOOL closed)
{
    /* the end tag: "/" and the element's name */
    char endtag[64] = "/";
    uint32 n = 0;
    while (tag[n] != '\0' && !IsBlank(tag[n]) && tag[n] != '/' && n < sizeof(endtag) - 2) {
        endtag[n + 1] = tag[n];
        n++;
    }
    endtag[n + 1] = '\0';
    if (!closed) {
        char buffer[XML_BUFSIZE];
        BOOL t = FALSE, c = FALSE;
        (void)FindXMLSection(fpr, endtag, XML_BUFSIZE, buffer, &t, &c);
    }
    const int64 end = IDOS->GetFilePosition(fpr);
    if (start < 0 || end <= start)
        return;
    if (end - start > static_cast<int64>(DATASTYLE_TEXT_MAX)) {
        char name[XML_BUFSIZE];
        BOOL cut = FALSE;
        GetSectionParameter("style:name", tag, XML_BUFSIZE, name, &cut);
        IExec->DebugPrintF("Datenstil       : %s: %ld Bytes, hoechstens %ld\n", name,
                           static_cast<long>(end - start), static_cast<long>(DATASTYLE_TEXT_MAX));
        char raw[XML_BUFSIZE];
        BOOL c2 = FALSE;
        GetSectionParameter("style:name", tag, XML_BUFSIZE, raw, &c2);
        if (raw[0] != '\0')
            AddDataStyle(raw, "", 0);
        return;
    }
    const uint32 len = static_cast<uint32>(end - start);
    auto *text = static_cast<STRPTR>(IExec->AllocVecTags(len + 1, TAG_DONE));
    if (text == nullptr) {
        nomemory = true;
        return;
    }
    if (IDOS->ChangeFilePosition(fpr, start, OFFSET_BEGINNING) != DOSFALSE) {
        const ULONG got = IDOS->FRead(fpr, text, 1, len);
        if (got == len)
            NoteDataStyle(text, len);
    }
    (void)IDOS->ChangeFilePosition(fpr, end, OFFSET_BEGINNING);
    IExec->FreeVec(text);
}

StyleLink *NewStyleLink(CONST_STRPTR parent, CONST_STRPTR datastyle)
{
    EnsureLists();
    if ((parent == nullptr || parent[0] == '\0') && (datastyle == nullptr || datastyle[0] == '\0'))
        return nullptr;
    const size_t pl = parent != nullptr ? std::strlen(parent) : 0;
    const size_t dl = datastyle != nullptr ? std::strlen(datastyle) : 0;
    auto *l = static_cast<StyleLink *>(AllocRecord(static_cast<ULONG>(sizeof(StyleLink) + pl + dl + 2)));
    if (l == nullptr) {
        nomemory = true;
        return nullptr;
    }
    auto *block = reinterpret_cast<char *>(l + 1);
    l->parent = block;
    if (pl > 0)
        std::memcpy(block, parent, pl);
    block[pl] = '\0';
    l->datastyle = block + pl + 1;
    if (dl > 0)
        std::memcpy(l->datastyle, datastyle, dl);
    l->datastyle[dl] = '\0';
    IExec->AddTail(&links, &l->node);
    return l;
}

void NoteDefaultCellStyle(CFNode *node)
{
    IExec->FreeVec(defaultstyle);
    defaultstyle = node;
}

namespace {

/* The locale a data style without number:language and number:country
 * shows in: none, that is the reader's own.  LibreOffice does not take
 * the document's default cell language (style:default-style, "Default")
 * for it: such a style in a file whose default is de-DE shows "0.3500",
 * "12,345.50" and "15 Mar" there, as an en-US one does. */
constexpr uint16 documentLocale = 0;

STRPTR CopyText(CONST_STRPTR text);

/* The own section of a data style, translated when first asked: only the
 * styles a cell uses are translated, so that a style no cell names costs
 * nothing and reports nothing. */
CONST_STRPTR SectionOf(CONST_STRPTR name)
{
    DataStyle *d = FindDataStyle(name);
    if (d == nullptr)
        return nullptr;
    if (!d->sectionDone) {
        d->sectionDone = true;
        char code[FORMATCODE_SIZE];
        const uint64 before = TakeUnmappedTexts();
        const BOOL ok = TranslateDataStyle(d->text, d->len, documentLocale, nullptr, code, sizeof(code));
        d->unmapped += TakeUnmappedTexts();
        AddUnmappedTexts(before);
        if (ok) {
            d->section = CopyText(code);
            if (d->section == nullptr)
                nomemory = true;
        }
    }
    return d->section;
}

/* The whole code of a data style, translated when first asked. */
void EnsureCode(DataStyle *d)
{
    if (d->codeDone)
        return;
    d->codeDone = true;
    char code[FORMATCODE_SIZE];
    /* a character the host lacks counts once a cell uses the style (the
     * sections of its maps are counted with theirs) */
    const uint64 before = TakeUnmappedTexts();
    const BOOL ok = TranslateDataStyle(d->text, d->len, documentLocale, SectionOf, code, sizeof(code));
    const uint64 own = TakeUnmappedTexts();
    AddUnmappedTexts(before);
    d->unmapped += own > 0 ? 1 : 0;
    if (ok) {
        d->code = CopyText(code);
        if (d->code == nullptr)
            nomemory = true;
        IExec->DebugPrintF("Datenstil       : %s = %s\n", d->node.ln_Name, code);
    } else {
        d->failed = true;
        IExec->DebugPrintF("Datenstil       : %s nicht uebersetzt\n", d->node.ln_Name);
    }
}

STRPTR CopyText(CONST_STRPTR text)
{
    const size_t n = std::strlen(text);
    auto *copy = static_cast<STRPTR>(IExec->AllocVecTags(static_cast<ULONG>(n + 1), TAG_DONE));
    if (copy != nullptr)
        std::memcpy(copy, text, n + 1);
    return copy;
}

/* The common style of a name. */
CFNode *FindCommon(CONST_STRPTR name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    return reinterpret_cast<CFNode *>(FindInTable(&commonIndex, name));
}

/* The border record of a common style. */
BNode *FindCommonBorders(CONST_STRPTR name)
{
    return reinterpret_cast<BNode *>(FindInTable(&borderIndex, name));
}

/* Gives r the font size and family from states and r does not; a size of
 * r in percent counts from the one from gives (or goes on with its
 * percentage). */
void InheritFont(CFNode *r, const CFNode *from)
{
    if ((from->given & IMP_GIVEN_FONTSIZE) != 0) {
        if ((r->given & IMP_GIVEN_FONTSIZE) == 0) {
            r->fontsize = from->fontsize;
            r->fontscale = from->fontscale;
            r->given |= IMP_GIVEN_FONTSIZE;
        } else if (r->fontsize == 0 && r->fontscale != 0) {
            if (from->fontsize != 0) {
                r->fontsize = ScaledFontSize(from->fontsize, r->fontscale);
                r->fontscale = 0;
            } else {
                r->fontscale = ScaledFontSize(r->fontscale, from->fontscale);
            }
        }
    }
    if ((r->given & IMP_GIVEN_FAMILY) == 0 && (from->given & IMP_GIVEN_FAMILY) != 0) {
        r->family = from->family;
        r->given |= IMP_GIVEN_FAMILY | (from->given & IMP_LOST_FONT);
    }
}

/* TRUE for the style whose font is the document's default font (the page's
 * pg_Family and pg_PointHeight): the style named "Default".  Its font is
 * not given to the styles below it, so that a cell has a font of its own
 * only where its style or a parent other than the default states one. */
bool DefaultFontStyle(const CFNode *s)
{
    return s->node.ln_Name != nullptr && std::strcmp(s->node.ln_Name, "Default") == 0;
}

/* Gives r what from states and r does not. */
void Inherit(CFNode *r, const CFNode *from)
{
    struct Group { uint32 given, bits; };
    static constexpr Group groups[] = {
        {IMP_GIVEN_BOLD, IMP_BOLD}, {IMP_GIVEN_ITALIC, IMP_ITALIC},
        {IMP_GIVEN_UNDERLINE, IMP_UNDERLINE}, {IMP_GIVEN_HALIGN, 0x0F00}, {IMP_GIVEN_VALIGN, 0xF000},
    };
    for (const Group &g : groups)
        if ((r->given & g.given) == 0 && (from->given & g.given) != 0) {
            r->format = (r->format & ~g.bits) | (from->format & g.bits);
            r->given |= g.given;
        }
    if ((r->given & IMP_GIVEN_FCOLOR) == 0 && (from->given & IMP_GIVEN_FCOLOR) != 0) {
        r->fc = from->fc;
        r->fcolor = from->fcolor;
        r->given |= IMP_GIVEN_FCOLOR;
    }
    if ((r->given & IMP_GIVEN_BCOLOR) == 0 && (from->given & IMP_GIVEN_BCOLOR) != 0) {
        /* a parent without a background colour ("transparent") gives none */
        if ((from->given & IMP_GIVEN_NOBG) == 0) {
            r->bc = from->bc;
            r->bcolor = from->bcolor;
        }
        r->given |= IMP_GIVEN_BCOLOR | (from->given & IMP_GIVEN_NOBG);
    }
}

/* Follows the parent chain of node (in borders: where its own border record
 * would go) and gives it what its parents and the default style give it. */
void ResolveOne(CFNode *node, List *borders, bool common)
{
    CONST_STRPTR dataname = node->link != nullptr && node->link->datastyle[0] != '\0' ? node->link->datastyle : nullptr;
    CONST_STRPTR parent = node->link != nullptr ? node->link->parent : "";
    const BNode *border = nullptr;   /* an inherited border record */
    const bool ownborder = (node->given & IMP_GIVEN_BORDER) != 0;
    CONST_STRPTR name = node->node.ln_Name != nullptr ? node->node.ln_Name : "";
    uint32 depth = 0;
    const CFNode *visited[STYLE_CHAIN_MAX];
    while (parent != nullptr && parent[0] != '\0') {
        CFNode *p = FindCommon(parent);
        if (p == nullptr)
            break;
        bool again = p == node;
        for (uint32 i = 0; i < depth && i < STYLE_CHAIN_MAX && !again; i++)
            again = visited[i] == p;
        if (again) {
            IExec->DebugPrintF("Stilkette       : %s: Kreis bei %s\n", name, parent);
            break;
        }
        if (depth < STYLE_CHAIN_MAX)
            visited[depth] = p;
        if (++depth > STYLE_CHAIN_MAX) {
            IExec->DebugPrintF("Stilkette       : %s: mehr als %ld Eltern\n", name,
                               static_cast<long>(STYLE_CHAIN_MAX));
            break;
        }
        const bool hadBorder = (node->given & IMP_GIVEN_BORDER) != 0;
        Inherit(node, p);
        if (!DefaultFontStyle(p))
            InheritFont(node, p);
        if (!hadBorder && (p->given & IMP_GIVEN_BORDER) != 0) {
            node->given |= IMP_GIVEN_BORDER;
            border = FindCommonBorders(p->node.ln_Name);
        }
        if (dataname == nullptr && p->link != nullptr && p->link->datastyle[0] != '\0')
            dataname = p->link->datastyle;
        parent = p->link != nullptr ? p->link->parent : "";
    }
    if (defaultstyle != nullptr && defaultstyle != node) {
        Inherit(node, defaultstyle);
        if (dataname == nullptr && defaultstyle->link != nullptr && defaultstyle->link->datastyle[0] != '\0')
            dataname = defaultstyle->link->datastyle;
    }
    if (!ownborder && border != nullptr && node->node.ln_Name != nullptr) {
        auto *b = static_cast<BNode *>(AllocRecord(sizeof(BNode)));
        if (b != nullptr) {
            IExec->CopyMem(const_cast<BNode *>(border), b, sizeof(BNode));
            b->node.ln_Name = node->node.ln_Name;
            IExec->AddTail(borders, &b->node);
        } else
            nomemory = true;
    }
    node->datacode = nullptr;
    if (dataname != nullptr) {
        DataStyle *d = FindDataStyle(dataname);
        if (d != nullptr)
            EnsureCode(d);
        if (d != nullptr && !common && !d->reported) {
            d->reported = true;
            AddUnmappedTexts(d->unmapped > 0 ? 1 : 0);
        }
        if (d != nullptr && d->code != nullptr)
            node->datacode = d->code;
        else if (d != nullptr && d->failed && !d->counted) {
            d->counted = true;
            untranslated++;
        }
        else if (d == nullptr)
            IExec->DebugPrintF("Datenstil       : %s fehlt (%s)\n", dataname, name);
    }
}

} // namespace

BOOL ResolveCellStyles(void)
{
    EnsureLists();
    BuildTable();
    BuildNameTable(&commonIndex, &commonlist);
    BuildNameTable(&borderIndex, &commonborders);
    if (defaultstyle != nullptr)
        ResolveOne(defaultstyle, &commonborders, true);
    for (Node *n = commonlist.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ)
        ResolveOne(reinterpret_cast<CFNode *>(n), &commonborders, true);
    for (Node *n = flist.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ)
        if (n->ln_Type == 0)
            ResolveOne(reinterpret_cast<CFNode *>(n), &borderlist, false);
    /* a cell may name a common style: after the automatic ones, so that
     * the automatic style of a name is the one found */
    for (Node *n = commonlist.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ) {
        auto *c = reinterpret_cast<CFNode *>(n);
        if (c->node.ln_Name == nullptr)
            continue;
        auto *copy = static_cast<CFNode *>(AllocRecord(sizeof(CFNode)));
        if (copy == nullptr)
            return FALSE;
        IExec->CopyMem(c, copy, sizeof(CFNode));
        copy->node.ln_Name = AllocString(c->node.ln_Name);
        if ((copy->given & IMP_GIVEN_NOBG) != 0)
            copy->bc = FALSE;   /* a common style's "transparent" is no background */
        if (DefaultFontStyle(copy)) {
            /* its font is the page's default font, no font of the cell's own */
            copy->fontsize = copy->fontscale = 0;
            copy->family = nullptr;
            copy->given &= ~IMP_LOST_FONT;
        }
        IExec->Enqueue(&flist, &copy->node);
        if (BNode *b = FindCommonBorders(c->node.ln_Name)) {
            auto *bc = static_cast<BNode *>(AllocRecord(sizeof(BNode)));
            if (bc == nullptr)
                return FALSE;
            IExec->CopyMem(b, bc, sizeof(BNode));
            bc->node.ln_Name = copy->node.ln_Name;
            IExec->AddTail(&borderlist, &bc->node);
        }
    }
    return nomemory ? FALSE : TRUE;
}

CONST_STRPTR DataStyleCode(CONST_STRPTR name)
{
    DataStyle *d = FindDataStyle(name);
    if (d == nullptr)
        return nullptr;
    EnsureCode(d);
    return d->code;
}

CONST_STRPTR ImpliedFormat(CONST_STRPTR valuetype, CONST_STRPTR currency, bool withtime)
{
    if (valuetype == nullptr)
        return nullptr;
    if (IUtility->Stricmp(valuetype, "date") == 0)
        return withtime ? "MM/DD/YY HH:MM" : "MM/DD/YY";
    if (IUtility->Stricmp(valuetype, "time") == 0)
        return "[HH]:MM:SS";
    if (IUtility->Stricmp(valuetype, "percentage") == 0)
        return "0.00%";
    if (IUtility->Stricmp(valuetype, "boolean") == 0)
        return "BOOLEAN";
    if (IUtility->Stricmp(valuetype, "currency") == 0) {
        if (currency != nullptr && IUtility->Stricmp(currency, "USD") == 0)
            return "[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00";
        return "#,##0.00";
    }
    return nullptr;
}

CONST_STRPTR StyledValueFormat(CONST_STRPTR valuetype)
{
    if (valuetype == nullptr)
        return nullptr;
    if (IUtility->Stricmp(valuetype, "date") == 0)
        return "MM/DD/YY HH:MM AM/PM";
    if (IUtility->Stricmp(valuetype, "time") == 0)
        return "HH:MM:SS AM/PM";
    if (IUtility->Stricmp(valuetype, "percentage") == 0)
        return "0.00%";
    if (IUtility->Stricmp(valuetype, "boolean") == 0)
        return "BOOLEAN";
    return nullptr;
}

/* ---- dates, times and the null date ------------------------------------ */

void SetImportNullDate(LONG days)
{
    nulldate = days;
}

LONG ImportNullDate(void)
{
    return nulldate;
}

namespace {

/* Reads digits at p (at most max, at least min); FALSE when too few. */
bool Digits(CONST_STRPTR *p, CONST_STRPTR end, int min, int max, long *value)
{
    long v = 0;
    int n = 0;
    while (*p < end && n < max && **p >= '0' && **p <= '9') {
        v = v * 10 + (**p - '0');
        (*p)++;
        n++;
    }
    *value = v;
    return n >= min;
}

/* Seconds with their fraction ("05", "05.25"). */
bool Seconds(CONST_STRPTR *p, CONST_STRPTR end, double *value)
{
    long whole = 0;
    if (!Digits(p, end, 1, 9, &whole))
        return false;
    double v = static_cast<double>(whole);
    if (*p < end && (**p == '.' || **p == ',')) {
        /* the fraction read whole ("0.123456"), the nearest double to its
         * digits, so that a writer's digits come back as they were meant */
        (*p)++;
        char frac[24] = "0.";
        uint32 n = 2;
        while (*p < end && **p >= '0' && **p <= '9') {
            if (n + 1 < sizeof(frac))
                frac[n++] = **p;
            (*p)++;
        }
        double f = 0;
        (void)std::from_chars(frac, frac + n, f);
        v += f;
    }
    *value = v;
    return true;
}

} // namespace

BOOL DateValueDays(CONST_STRPTR text, uint32 len, LONG nd, double *days)
{
    CONST_STRPTR p = text, end = text + len;
    while (p < end && IsBlank(*p))
        p++;
    while (end > p && IsBlank(end[-1]))
        end--;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    long y = 0, m = 0, d = 0;
    if (!Digits(&p, end, 4, 6, &y) || p >= end || *p++ != '-' || !Digits(&p, end, 2, 2, &m)
        || p >= end || *p++ != '-' || !Digits(&p, end, 2, 2, &d))
        return FALSE;
    if (negative)
        y = -y;
    using namespace std::chrono;
    const year_month_day ymd{year{static_cast<int>(y)}, month{static_cast<unsigned>(m)},
                             day{static_cast<unsigned>(d)}};
    if (!ymd.ok())
        return FALSE;
    const long serial = static_cast<long>((sys_days{ymd} - sys_days{year{1899} / December / 30}).count());
    double value = static_cast<double>(serial - nd);
    if (p < end && *p == 'T') {
        p++;
        long h = 0, mi = 0;
        double s = 0;
        if (!Digits(&p, end, 2, 2, &h) || p >= end || *p++ != ':' || !Digits(&p, end, 2, 2, &mi))
            return FALSE;
        if (p < end && *p == ':') {
            p++;
            if (!Seconds(&p, end, &s))
                return FALSE;
        }
        if (h > 24 || mi > 59 || s >= 61)
            return FALSE;
        value += (static_cast<double>(h) * 3600 + static_cast<double>(mi) * 60 + s) / 86400.0;
    }
    /* a time zone is not part of a cell's value */
    if (p < end && (*p == 'Z' || *p == '+' || *p == '-'))
        p = end;
    if (p != end)
        return FALSE;
    *days = value;
    return TRUE;
}

BOOL DurationDays(CONST_STRPTR text, uint32 len, double *days)
{
    CONST_STRPTR p = text, end = text + len;
    while (p < end && IsBlank(*p))
        p++;
    while (end > p && IsBlank(end[-1]))
        end--;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    if (p >= end || *p++ != 'P')
        return FALSE;
    double seconds = 0;
    bool time = false, any = false;
    while (p < end) {
        if (*p == 'T') {
            if (time)
                return FALSE;
            time = true;
            p++;
            continue;
        }
        double v = 0;
        if (!Seconds(&p, end, &v) || p >= end)
            return FALSE;
        const char unit = *p++;
        any = true;
        if (!time && unit == 'D')
            seconds += v * 86400;
        else if (!time && unit == 'Y' && v == 0)
            continue;   /* "P0Y0M0DT..." as some writers give it */
        else if (!time && unit == 'M' && v == 0)
            continue;
        else if (time && unit == 'H')
            seconds += v * 3600;
        else if (time && unit == 'M')
            seconds += v * 60;
        else if (time && unit == 'S')
            seconds += v;
        else
            return FALSE;
    }
    if (!any)
        return FALSE;
    *days = (negative ? -seconds : seconds) / 86400.0;
    return TRUE;
}
