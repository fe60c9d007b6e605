/* scanner.cpp -- the section scanner: finds tags by the name they begin
 * with in a streamed content.xml, looks at the next tag without consuming
 * it, pulls attribute values out of a stored tag text, and reads the text
 * of a cell's content (its paragraphs joined) with its space, tab and
 * line-break elements expanded.
 *
 * It owns no state: the stream position is the only state.  It knows no
 * XML beyond '<', '>', '/', the two quote characters and '=' (and, for a
 * cell's content, its paragraphs, comments, CDATA sections, XML comments,
 * processing instructions and the few inline elements of text:p);
 * entities are left for ConvertText.  Tag texts and values go
 * into the caller's buffers, at most size-1 characters and a NUL; *trunc
 * is only ever set, never cleared.
 */
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "stream_reader.h"
#include "xml_tools.h"

namespace {

inline uint32 TextLength(CONST_STRPTR s)
{
    return static_cast<uint32>(std::strlen(s));
}

/* Compares the next bytes of the stream with name (see ReaderMatchName). */
inline bool MatchName(StreamReader *r, CONST_STRPTR name, uint32 len)
{
    return ReaderMatchName(r, name, len);
}

/* Reads up to and including the next '<'.  FALSE at the end of the stream. */
inline bool SkipToTag(StreamReader *r)
{
    return ReaderSkipPast(r, '<');
}

inline bool IsBlank(LONG c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* ---- paragraph reader ------------------------------------------------------ */

/* The stream of one GetXMLText call and the position it started at, so
 * that a position inside the paragraph can be restored. */
struct ParaText;
struct ParaStream {
    StreamReader *r;
    int64         start;   /* position before the first byte read */
    ParaText     *note;    /* takes the text of the cell's comments; NULL: they are passed over */
};

inline LONG ParaGet(ParaStream *ps)
{
    return ReaderGet(ps->r);
}

/* Sets the stream back to the given offset from the start. */
inline void ParaRestore(ParaStream *ps, int64 offset)
{
    ReaderSeek(ps->r, ps->start + offset);
}

/* Offset from the start of the next byte to be read. */
inline int64 ParaOffset(const ParaStream *ps)
{
    return ReaderTell(ps->r) - ps->start;
}

/* ---- markup that is no element ---------------------------------------------- */

/* Kinds of markup that begin with "<!" or "<?". */
enum class Markup { NONE, CDATA, COMMENT, PI };

/* After a '<': tells whether a CDATA section ("![CDATA["), a comment
 * ("!--") or a processing instruction ("?") begins, and consumes its
 * opening; for any other tag nothing is consumed. */
Markup TakeMarkupOpening(ParaStream *ps)
{
    StreamReader *r = ps->r;
    const int64 at = ReaderTell(r);
    LONG c = ReaderGet(r);
    if (c == '?')
        return Markup::PI;
    if (c == '!') {
        static constexpr char cdata[] = "[CDATA[";
        static constexpr char comment[] = "--";
        const int64 after = ReaderTell(r);
        if (MatchName(r, cdata, sizeof(cdata) - 1))
            return Markup::CDATA;
        ReaderSeek(r, after);
        if (MatchName(r, comment, sizeof(comment) - 1))
            return Markup::COMMENT;
    }
    ReaderSeek(r, at);
    return Markup::NONE;
}

/* Reads up to and including the closing text of a markup whose opening
 * was taken: "]]>" for a CDATA section (its characters go to t when it is
 * given), "-->" for a comment, "?>" for a processing instruction.  FALSE
 * when the stream ends first. */
struct ParaText;
bool ReadMarkupBody(ParaStream *ps, Markup kind, ParaText *t);

/* Size of the stored head of a tag inside a paragraph: the name and the
 * start of its attributes, enough for a counted space element. */
constexpr uint32 PARA_TAGSIZE = 96;

/* A tag read inside a paragraph (after its '<'). */
struct ParaTag {
    char text[PARA_TAGSIZE];  /* head of the tag text, NUL-terminated */
    uint32 namelen;           /* length of the element name (with a leading '/') */
    bool   end;               /* an end tag: "</...>" */
    bool   empty;             /* a self-closing tag: ".../>" */
    bool   eof;               /* the stream ended inside the tag */
};

/* Reads the rest of a tag up to and including its '>', honouring quoted
 * attribute values; keeps its head in tag->text. */
void ReadParaTag(ParaStream *ps, ParaTag *tag)
{
    uint32 n = 0;
    char quote = 0;
    LONG last = 0;
    tag->eof = false;
    StreamReader *r = ps->r;
    const unsigned char *from = r->buf + r->cur;
    const uint32 avail = r->len - r->cur;
    /* a paragraph's bare start or end tag, around most cells' texts */
    static constexpr char P_START[] = "text:p>";
    static constexpr char P_END[] = "/text:p>";
    if (avail >= sizeof(P_END) - 1 && std::memcmp(from, P_END, sizeof(P_END) - 1) == 0) {
        std::memcpy(tag->text, P_END, sizeof(P_END) - 2);
        tag->text[sizeof(P_END) - 2] = '\0';
        tag->end = true;
        tag->empty = false;
        tag->namelen = sizeof(P_END) - 2;
        r->cur += sizeof(P_END) - 1;
        return;
    }
    if (avail >= sizeof(P_START) - 1 && std::memcmp(from, P_START, sizeof(P_START) - 1) == 0) {
        std::memcpy(tag->text, P_START, sizeof(P_START) - 2);
        tag->text[sizeof(P_START) - 2] = '\0';
        tag->end = false;
        tag->empty = false;
        tag->namelen = sizeof(P_START) - 2;
        r->cur += sizeof(P_START) - 1;
        return;
    }
    /* a tag without quotes that ends inside the window: taken in one go */
    uint32 span = 0;
    while (span < avail && from[span] != '>' && from[span] != '"' && from[span] != '\'')
        span++;
    if (span < avail && from[span] == '>') {
        n = span < PARA_TAGSIZE - 1 ? span : PARA_TAGSIZE - 1;
        std::memcpy(tag->text, from, n);
        if (span > 0)
            last = from[span - 1];
        r->cur += span + 1;
    } else {
        for (;;) {
            LONG c = ParaGet(ps);
            if (c == -1) {
                tag->eof = true;
                break;
            }
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = static_cast<char>(c);
            } else if (c == '>') {
                break;
            }
            if (n < PARA_TAGSIZE - 1)
                tag->text[n++] = static_cast<char>(c);
            last = c;
        }
    }
    tag->text[n] = '\0';
    tag->end = (tag->text[0] == '/');
    tag->empty = (last == '/');
    uint32 k = 0;
    while (k < n && tag->text[k] != ' ' && tag->text[k] != '\t' && tag->text[k] != '\r'
           && tag->text[k] != '\n' && tag->text[k] != '/' )
        k++;
    if (tag->end) {   /* the name of an end tag runs on after its '/' */
        k = 1;
        while (k < n && tag->text[k] != ' ' && tag->text[k] != '\t' && tag->text[k] != '\r'
               && tag->text[k] != '\n')
            k++;
    }
    tag->namelen = k;
}

template <uint32 N>
inline bool TagIs(const ParaTag *tag, const char (&name)[N])
{
    return tag->namelen == N - 1 && std::memcmp(tag->text, name, N - 1) == 0;
}

/* TRUE for a start or end tag of a table: element. */
inline bool TagOfTable(const ParaTag *tag)
{
    CONST_STRPTR t = tag->text + (tag->end ? 1 : 0);
    return std::memcmp(t, "table:", 6) == 0;
}

/* The blanks a counted space element stands for: its text:c count, 1 when
 * it has none, 0 for a count that is no number or below 1. */
LONG SpaceCount(const ParaTag *tag)
{
    char num[16];
    BOOL cut = FALSE;
    GetSectionParameter("text:c", tag->text, sizeof(num), num, &cut);
    if (num[0] == '\0')
        return 1;
    LONG n = 0;
    if (IDOS->StrToLong(num, &n) < 0 || n < 0)
        return 0;
    return n;
}

/* Reads past the end tag of an office:annotation whose start tag was just
 * read; the text of its paragraphs goes to ps->note when it is given (see
 * ReadAnnotation).  FALSE when the stream ends or a table element comes
 * first (the stream is then set back before that element's tag). */
bool SkipAnnotation(ParaStream *ps);

/* The text being gathered by one GetXMLText call. */
struct ParaText {
    STRPTR data;
    uint32 n;      /* characters stored */
    uint32 max;    /* characters it may hold */
    bool   cut;    /* a character did not fit */
    bool   para;   /* a paragraph has been stored (the next one follows a line feed) */
};

inline void PutChar(ParaText *t, char c)
{
    if (t->n < t->max)
        t->data[t->n++] = c;
    else
        t->cut = true;
}

bool ReadMarkupBody(ParaStream *ps, Markup kind, ParaText *t)
{
    /* the closing text: its last character and the ones before it */
    const char last = '>';
    const char before = kind == Markup::CDATA ? ']' : kind == Markup::COMMENT ? '-' : '?';
    const uint32 need = kind == Markup::PI ? 1 : 2;   /* characters "before" that must precede '>' */
    uint32 held = 0;   /* "before" characters just read and not yet given to t */
    for (;;) {
        LONG c = ParaGet(ps);
        if (c == -1)
            return false;
        if (c == last && held >= need) {
            /* the closing text; of a longer run of "before" the first stay text */
            if (t != nullptr)
                for (uint32 k = need; k < held; k++)
                    PutChar(t, before);
            return true;
        }
        if (c == before) {
            held++;
            continue;
        }
        if (t != nullptr) {
            for (uint32 k = 0; k < held; k++)
                PutChar(t, before);
            /* the text is decoded later, entities and all: an "&" of a
             * CDATA section is itself */
            if (c == '&') {
                if (t->max - t->n >= 5) {
                    std::memcpy(t->data + t->n, "&amp;", 5);
                    t->n += 5;
                } else {
                    t->cut = true;
                    t->n = t->max;   /* nothing after it may follow */
                }
            } else {
                PutChar(t, static_cast<char>(c));
            }
        }
        held = 0;
    }
}

/* Reads the body of a paragraph whose start tag was just read, up to and
 * including its end tag.  FALSE when the cell's content ends inside it (an
 * outer end tag or a table element; the stream is set back before that
 * tag) or the stream ends: nothing of the cell follows then. */
bool ReadParagraphBody(ParaStream *ps, ParaText *t)
{
    StreamReader *r = ps->r;
    ParaTag tag;
    uint32 depth = 0;   /* inline elements open inside the paragraph */
    for (;;) {
        LONG c = ParaGet(ps);
        if (c == -1)
            return false;
        if (c != '<') {
            PutChar(t, static_cast<char>(c));
            /* the rest of the text run inside the window in one go */
            const unsigned char *from = r->buf + r->cur;
            uint32 avail = r->len - r->cur;
            const void *lt = std::memchr(from, '<', avail);
            uint32 run = lt != nullptr ? static_cast<uint32>(static_cast<const unsigned char *>(lt) - from) : avail;
            uint32 room = t->max - t->n;
            uint32 keep = run < room ? run : room;
            if (keep < run)
                t->cut = true;
            if (keep > 0)
                std::memcpy(t->data + t->n, from, keep);
            t->n += keep;
            r->cur += run;
            continue;
        }
        int64 tagstart = ParaOffset(ps) - 1;
        if (Markup kind = TakeMarkupOpening(ps); kind != Markup::NONE) {
            /* a CDATA section is text; a comment or a processing
             * instruction is none */
            if (!ReadMarkupBody(ps, kind, kind == Markup::CDATA ? t : nullptr))
                return false;
            continue;
        }
        ReadParaTag(ps, &tag);
        if (tag.eof)
            return false;
        if (TagOfTable(&tag)) {
            /* a paragraph holds no table element: the cell ends here */
            ParaRestore(ps, tagstart);
            return false;
        }
        if (tag.end) {
            if (depth > 0) {
                depth--;
                continue;
            }
            if (TagIs(&tag, "/text:p"))
                return true;
            ParaRestore(ps, tagstart);   /* an outer element ends: not ours */
            return false;
        }
        if (TagIs(&tag, "text:p") && depth == 0) {
            /* the paragraph was never closed: the next one begins here */
            ParaRestore(ps, tagstart);
            return true;
        }
        if (TagIs(&tag, "office:annotation")) {
            /* a comment anchored inside the text is no part of it */
            if (!tag.empty && !SkipAnnotation(ps))
                return false;
            continue;
        }
        if (TagIs(&tag, "text:s")) {
            LONG blanks = SpaceCount(&tag);
            uint32 room = t->max - t->n;
            uint32 take = static_cast<uint32>(blanks) < room ? static_cast<uint32>(blanks) : room;
            if (take < static_cast<uint32>(blanks))
                t->cut = true;
            if (take > 0)
                std::memset(t->data + t->n, ' ', take);
            t->n += take;
        } else if (TagIs(&tag, "text:tab")) {
            PutChar(t, '\t');
        } else if (TagIs(&tag, "text:line-break")) {
            PutChar(t, '\n');
        }
        if (!tag.empty && tag.text[0] != '!' && tag.text[0] != '?')
            depth++;
    }
}

/* The paragraphs of a comment (office:annotation, its start tag just
 * read) go to ps->note when it is given, each after a line feed but the
 * first (also across the comments of one cell), read as a cell's
 * paragraphs are; its author and date (dc:creator, dc:date) and whatever
 * else it holds outside paragraphs are passed over.  Reads past the
 * comment's end tag.  FALSE when the stream ends or a table element comes
 * first (the stream is then set back before that element's tag). */
bool SkipAnnotation(ParaStream *ps)
{
    ParaText *note = ps->note;
    ps->note = nullptr;   /* a comment inside a comment is no part of it */
    ParaTag tag;
    bool ok = false;
    for (;;) {
        LONG c = ParaGet(ps);
        if (c == -1)
            break;
        if (c != '<')
            continue;
        int64 tagstart = ParaOffset(ps) - 1;
        if (Markup kind = TakeMarkupOpening(ps); kind != Markup::NONE) {
            if (!ReadMarkupBody(ps, kind, nullptr))
                break;
            continue;
        }
        ReadParaTag(ps, &tag);
        if (tag.eof)
            break;
        if (TagOfTable(&tag)) {
            ParaRestore(ps, tagstart);
            break;
        }
        if (tag.end && TagIs(&tag, "/office:annotation")) {
            ok = true;
            break;
        }
        if (note != nullptr && !tag.end && TagIs(&tag, "text:p")) {
            if (note->para)
                PutChar(note, '\n');
            note->para = true;
            /* FALSE: the paragraph was not closed before an outer end
             * tag or a table element (the stream stands before it, and
             * this loop reads it next) or the stream ended */
            if (!tag.empty)
                (void)ReadParagraphBody(ps, note);
        }
    }
    ps->note = note;
    return ok;
}

/* Reads on to the next tag whose name begins with sname (namelen bytes,
 * compared right after the '<'; empty: any tag) and stands after that
 * name; false when the stream ends first. */
bool SeekTagNamed(StreamReader *r, CONST_STRPTR sname, uint32 namelen)
{
    for (;;) {
        if (!SkipToTag(r))
            return false;
        if (MatchName(r, sname, namelen))
            return true;
    }
}

} // namespace

/* Finds the next tag of the stream that begins with sname (the bytes right
 * after '<' equal sname, case-sensitively; an empty sname matches any tag)
 * and stores sname and the rest of the tag up to its '>' in buffer (size
 * bytes, at most size-1 characters and a NUL; the '>' is consumed, not
 * stored).  A tag that does not fit, or that the end of the stream cuts,
 * is stored cut and sets *trunc; the rest of a cut tag stays in the stream.
 * *complete tells whether the stored text ends in '/' (an empty element).
 * TRUE when a tag was found; FALSE (buffer empty) when the stream ended. */
BOOL FindXMLSection(BPTR fpr, CONST_STRPTR sname, uint32 size, STRPTR buffer,
                    BOOL *trunc, BOOL *complete)
{
    if (size > 0)
        buffer[0] = '\0';
    IExec->DebugPrintF("FindXMLSection: <%s>\n", sname);

    const uint32 namelen = TextLength(sname);
    LocalReader local;
    StreamReader *r = BeginScan(fpr, &local);
    if (!SeekTagNamed(r, sname, namelen)) {
        EndScan(r);
        IExec->DebugPrintF("FindXMLSection: FALSE\n");
        return FALSE;
    }

    *complete = FALSE;
    if (size == 0) {
        EndScan(r);
        return TRUE;
    }
    uint32 max = size - 1;
    uint32 n = namelen < max ? namelen : max;
    std::memcpy(buffer, sname, n);
    if (n < namelen) {
        *trunc = TRUE;   /* not even the name fits: the rest stays in the stream */
    } else {
        /* the rest of the tag up to its '>', a window at a time */
        for (;;) {
            if (n == max) {
                /* full: the tag fitted only when its '>' comes next */
                LONG c = ReaderGet(r);
                if (c != '>') {
                    *trunc = TRUE;
                    if (c != -1)   /* leave that byte to the next search */
                        ReaderSeek(r, ReaderTell(r) - 1);
                }
                break;
            }
            uint32 avail = ReaderAvailable(r);
            if (avail == 0) {
                *trunc = TRUE;   /* the stream ended inside the tag */
                break;
            }
            uint32 room = max - n;
            uint32 take = avail < room ? avail : room;
            const unsigned char *from = r->buf + r->cur;
            const void *gt = std::memchr(from, '>', take);
            uint32 k = gt != nullptr ? static_cast<uint32>(static_cast<const unsigned char *>(gt) - from) : take;
            std::memcpy(buffer + n, from, k);
            n += k;
            r->cur += k;
            if (gt != nullptr) {
                r->cur++;   /* the '>' is consumed */
                break;
            }
        }
    }
    EndScan(r);
    buffer[n] = '\0';
    *complete = (n > 0 && buffer[n - 1] == '/') ? TRUE : FALSE;
    return TRUE;
}

/* Passes the next tag of the stream that begins with sname (as
 * FindXMLSection finds it) up to and including its '>', without storing
 * it: the end tag of an element whose content was read.  TRUE when a tag
 * was found; FALSE when the stream ended first. */
BOOL SkipXMLSection(BPTR fpr, CONST_STRPTR sname)
{
    IExec->DebugPrintF("FindXMLSection: <%s>\n", sname);
    const uint32 namelen = TextLength(sname);
    LocalReader local;
    StreamReader *r = BeginScan(fpr, &local);
    if (!SeekTagNamed(r, sname, namelen)) {
        EndScan(r);
        IExec->DebugPrintF("FindXMLSection: FALSE\n");
        return FALSE;
    }
    (void)ReaderSkipPast(r, '>');
    EndScan(r);
    return TRUE;
}

/* Reads one byte per character of sname and compares (as unsigned bytes).
 * TRUE when all matched; FALSE at the first difference or at the end of the
 * stream.  The bytes read are consumed; an empty sname reads nothing. */
BOOL CheckString(BPTR fpr, CONST_STRPTR sname)
{
    LocalReader local;
    StreamReader *r = BeginScan(fpr, &local);
    bool match = MatchName(r, sname, TextLength(sname));
    EndScan(r);
    return match ? TRUE : FALSE;
}

/* Look-ahead: TRUE when the next tag of the stream begins with sname, FALSE
 * when it does not or the stream ends first.  The stream is set back to
 * where it stood, so nothing is consumed. */
BOOL CheckofSection(BPTR fpr, CONST_STRPTR sname)
{
    LocalReader local;
    StreamReader *r = BeginScan(fpr, &local);
    int64 pos = ReaderTell(r);
    bool match = SkipToTag(r) && MatchName(r, sname, TextLength(sname));
    ReaderSeek(r, pos);
    EndScan(r);
    if (!match) {
        IExec->DebugPrintF("CheckofSection  : %s FALSE\n", sname);
        return FALSE;
    }
    IExec->DebugPrintF("CheckofSection  : %s TRUE\n", sname);
    return TRUE;
}

namespace {

/* The other letter case of an ASCII character; others stay as they are. */
inline unsigned char OtherCase(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - ('a' - 'A'));
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + ('a' - 'A'));
    return c;
}

/* The first place below last where spara (n characters, its first one p0
 * an ASCII character, p0a that in the other case) stands in d, ignoring
 * case; -1 when there is none.  d holds last + n + 1 characters and its
 * NUL.  With SSE2, places are filtered 16 at a time by the first and the
 * last character of spara (in either case) and only those that pass are
 * compared in full; the places a whole block cannot reach at the end are
 * covered by one block that ends with the string. */
__attribute__((noinline))   /* its caller loops: the block constants are made here, from registers */
int64 FindIgnoringCase(CONST_STRPTR d, uint32 last, CONST_STRPTR spara, uint32 n, uint32 p0, uint32 p0a)
{
    uint32 i = 0;
#if defined(__SSE2__)
    const uint32 readable = last + n + 2;   /* the characters and the NUL */
    if (n >= 2 && readable >= n + 15) {
        const unsigned char pl = static_cast<unsigned char>(spara[n - 1]);
        /* a byte outside ASCII may match more than its ASCII case pair:
         * then only the first character filters */
        const bool lastFilters = pl < 0x80;
        const __m128i c0 = _mm_set1_epi8(static_cast<char>(p0));
        const __m128i c0a = _mm_set1_epi8(static_cast<char>(p0a));
        const __m128i cl = _mm_set1_epi8(static_cast<char>(pl));
        const __m128i cla = _mm_set1_epi8(static_cast<char>(OtherCase(pl)));
        /* bit k: place at + k passes the filter; the block reads d[at ..
         * at + 15] and d[at + n - 1 .. at + n + 14] */
        auto candidates = [&](uint32 at) {
            __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + at));
            __m128i m = _mm_or_si128(_mm_cmpeq_epi8(b0, c0), _mm_cmpeq_epi8(b0, c0a));
            if (lastFilters) {
                __m128i bl = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + at + n - 1));
                m = _mm_and_si128(m, _mm_or_si128(_mm_cmpeq_epi8(bl, cl), _mm_cmpeq_epi8(bl, cla)));
            }
            return static_cast<unsigned>(_mm_movemask_epi8(m));
        };
        auto first = [&](uint32 at, unsigned bits) -> int64 {
            while (bits != 0) {
                uint32 place = at + static_cast<uint32>(__builtin_ctz(bits));
                if (SameIgnoringCase(d + place, spara, n))
                    return place;
                bits &= bits - 1;
            }
            return -1;
        };
        for (; i < last && i + n + 15 <= readable; i += 16) {
            unsigned bits = candidates(i);
            if (last - i < 16)
                bits &= (1u << (last - i)) - 1;
            if (int64 at = first(i, bits); at >= 0)
                return at;
        }
        if (i < last) {
            /* fewer than 16 places are left: the block that ends with the
             * string covers them (it starts below i, those bits are done) */
            const uint32 at = readable - n - 15;
            unsigned bits = candidates(at) >> (i - at);
            bits &= (1u << (last - i)) - 1;
            return first(i, bits);
        }
        return -1;
    }
#endif
    for (; i < last; i++) {
        unsigned char c = static_cast<unsigned char>(d[i]);
        if ((c == p0 || c == p0a) && SameIgnoringCase(d + i, spara, n))
            return i;
    }
    return -1;
}

/* The length of the value that starts at j of the tag text d (slen1
 * characters): up to the next quote character like the one that opened
 * it, or the tag's last character (which is never part of a value). */
uint32 ValueLength(CONST_STRPTR d, uint32 slen1, uint32 j, char quote)
{
    const uint32 stop = slen1 - 1;
    if (j >= stop)
        return 0;
    const void *q = std::memchr(d + j, quote, stop - j);
    return q != nullptr ? static_cast<uint32>(static_cast<const char *>(q) - (d + j)) : stop - j;
}

/* The parity of the number of '"' among the n characters at d (1: odd);
 * *apostrophe is set when one of them is an apostrophe. */
uint32 QuoteParity(CONST_STRPTR d, uint32 n, bool *apostrophe)
{
    uint32 odd = 0, k = 0;
    bool any = false;
#if defined(__SSE2__)
    /* the bits of the blocks' masks, folded: their parity is the count's */
    const __m128i dq = _mm_set1_epi8('"');
    const __m128i ap = _mm_set1_epi8('\'');
    unsigned folded = 0;
    unsigned apos = 0;
    for (; k + 16 <= n; k += 16) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + k));
        folded ^= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, dq)));
        apos |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, ap)));
    }
    if (k < n && n >= 16) {
        /* the rest: the block that ends with the text, its bits below k
         * (already counted) left out */
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + n - 16));
        const unsigned shift = 16 - (n - k);
        folded ^= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, dq))) >> shift;
        apos |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, ap))) >> shift;
        k = n;
    }
    any = apos != 0;
    folded ^= folded >> 8;
    folded ^= folded >> 4;
    folded ^= folded >> 2;
    folded ^= folded >> 1;
    odd = folded & 1;
#endif
    for (; k < n; k++) {
        odd ^= d[k] == '"' ? 1 : 0;
        any = any || d[k] == '\'';
    }
    *apostrophe = any;
    return odd;
}

/* Tells places of a tag text inside a quoted value from places outside: a
 * value runs from its opening quote (" or ') to the next quote of the same
 * kind.  Places are asked in rising order, so nothing is looked at twice.
 * While no apostrophe has turned up, a place lies inside a value when an
 * odd number of '"' stands before it; after one, the values are walked
 * from the start. */
struct ValueWalk {
    CONST_STRPTR d;
    uint32 len;
    uint32 counted;     /* the '"' before this place are counted ... */
    uint32 quotes;      /* ... and their number is odd (1) or even (0) */
    bool   walking;     /* an apostrophe came: the values are walked */
    uint32 k;           /* the walk: the values before k are all closed */
};

/* TRUE when place i lies outside every value; else *resume is the place
 * after the value that holds it (len when that value has no end). */
bool OutsideValues(ValueWalk *w, uint32 i, uint32 *resume)
{
    if (!w->walking) {
        bool apostrophe = false;
        uint32 q = QuoteParity(w->d + w->counted, i - w->counted, &apostrophe);
        if (!apostrophe) {
            w->quotes ^= q;
            w->counted = i;
            if (w->quotes == 0)
                return true;
            /* inside: the value ends at the next '"', after which the count is even */
            const void *close = std::memchr(w->d + i, '"', w->len - i);
            *resume = close != nullptr ? static_cast<uint32>(static_cast<const char *>(close) - w->d) + 1 : w->len;
            w->counted = *resume;
            w->quotes = close != nullptr ? 0 : 1;
            return false;
        }
        w->walking = true;
    }
    while (w->k < i) {
        uint32 q = w->k;
        while (q < i && w->d[q] != '"' && w->d[q] != '\'')
            q++;
        if (q == i)
            break;
        const void *close = std::memchr(w->d + q + 1, w->d[q], w->len - q - 1);
        uint32 end = close != nullptr ? static_cast<uint32>(static_cast<const char *>(close) - w->d) + 1
                                      : w->len;
        w->k = end;
        if (end > i) {
            *resume = end;
            return false;
        }
    }
    return true;
}

/* White space between the parts of a tag. */
inline bool IsTagBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

/* Stores in buffer (size bytes) the value of the attribute spara in the tag
 * text dstring.  The attribute is the first place where spara stands as an
 * attribute name (ignoring case): after white space, or, for a name
 * without a prefix ("value-type"), also after the ':' of any prefix
 * ("office:value-type", "calcext:value-type"); followed by '=' and a quote
 * (white space allowed around the '='); and outside every quoted value, so
 * that a name inside another attribute's value or inside a longer name is
 * passed over.  The value runs from after its quote, " or ', to the next
 * quote of the same kind or the next-to-last character of dstring.  A
 * value longer than size-1 characters is cut and sets *trunc.  No such
 * attribute gives the empty value and leaves *trunc alone. */
void GetSectionParameter(CONST_STRPTR spara, CONST_STRPTR dstring, uint32 size,
                         STRPTR buffer, BOOL *trunc)
{
    if (size == 0)
        return;
    GetTagParameter(spara, TextLength(spara), dstring, TextLength(dstring), size, buffer, trunc);
}

void GetTagParameter(CONST_STRPTR spara, uint32 slen2, CONST_STRPTR dstring, uint32 slen1,
                     uint32 size, STRPTR buffer, BOOL *trunc)
{
    if (size == 0)
        return;
    buffer[0] = '\0';
    CONST_STRPTR value = nullptr;
    uint32 len = 0;
    if (!FindTagParameter(spara, slen2, dstring, slen1, &value, &len))
        return;
    if (len > size - 1) {
        len = size - 1;
        *trunc = TRUE;
    }
    std::memcpy(buffer, value, len);
    buffer[len] = '\0';
}

/* Where GetTagParameter finds the value: *value and *len (the value as
 * it stands in dstring, not cut); FALSE when the tag has no such
 * attribute. */
BOOL FindTagParameter(CONST_STRPTR spara, uint32 slen2, CONST_STRPTR dstring, uint32 slen1,
                      CONST_STRPTR *value, uint32 *len)
{
    if (slen1 <= slen2 || slen2 == 0)
        return FALSE;

    /* candidates are the places of the first character in either case
     * (when it is ASCII); they are found a block at a time */
    const uint32 p0 = static_cast<unsigned char>(spara[0]);
    const bool ascii = p0 < 0x80 && p0 != 0;
    const uint32 p0a = OtherCase(static_cast<unsigned char>(p0));

    const uint32 last = slen1 - slen2 - 1;   /* candidates lie below this */
    ValueWalk walk = {dstring, slen1, 0, 0, false, 0};
    uint32 from = 0;
    while (from < last) {
        uint32 i = 0;
        if (!ascii) {
            for (i = from; i < last; i++)
                if (IUtility->Strnicmp(dstring + i, spara, static_cast<LONG>(slen2)) == 0)
                    break;
            if (i == last)
                return FALSE;
        } else {
            int64 at = FindIgnoringCase(dstring + from, last - from, spara, slen2, p0, p0a);
            if (at < 0)
                return FALSE;
            i = from + static_cast<uint32>(at);
        }
        from = i + 1;
        /* an attribute name begins after a blank (or, when it has no
         * prefix of its own, after a prefix) ... */
        const char before = i > 0 ? dstring[i - 1] : '\0';
        if (!IsTagBlank(before) && (before != ':' || std::memchr(spara, ':', slen2) != nullptr))
            continue;
        /* ... and is followed by '=' and the quote of its value */
        uint32 j = i + slen2;
        while (IsTagBlank(dstring[j]))
            j++;
        if (dstring[j] != '=')
            continue;
        j++;
        while (IsTagBlank(dstring[j]))
            j++;
        const char quote = dstring[j];
        if (quote != '"' && quote != '\'')
            continue;
        uint32 resume = 0;
        if (!OutsideValues(&walk, i, &resume)) {
            from = resume;
            continue;
        }
        *value = dstring + j + 1;
        *len = ValueLength(dstring, slen1, j + 1, quote);
        return TRUE;
    }
    return FALSE;
}

/* Reads the text of the cell content that follows in the stream (after
 * the start tag of a cell) into data (size bytes; at most size-1
 * characters and a NUL).  Every paragraph of the content counts, in order,
 * joined by a line feed ("<text:p>a</text:p><text:p/>" gives "a\n"); white
 * space between them is passed over, and so are the attributes of their
 * start tags and every comment (office:annotation) with its content,
 * before, between or inside the paragraphs.  Inside a paragraph,
 * "<text:s/>" gives one blank and "<text:s text:c="n"/>" n blanks,
 * "<text:tab/>" a tab and "<text:line-break/>" a line feed; the tags of
 * all other inline elements are dropped and their text kept; a CDATA
 * section is text (its "&" given as "&amp;", so that the decoding of the
 * entities leaves it itself), XML comments and processing instructions
 * are passed over, inside the paragraphs and beside them.  Entities stay
 * as they are.  The reading stops before the first tag that is
 * neither a paragraph nor a comment (the cell's end tag, another element),
 * so that nothing of a later element is consumed; white space before that
 * tag stays in the stream, and a content without any paragraph leaves the
 * stream where it stood.  The stream ends up after the last paragraph also
 * when the text was cut.  TRUE when the whole text fitted; FALSE when it
 * was cut. */
BOOL GetXMLText(BPTR fpr, STRPTR data, uint32 size)
{
    return GetXMLTextNote(fpr, data, size, nullptr, 0, nullptr);
}

/* GetXMLText that also keeps the text of the cell's comments: the
 * paragraphs of every office:annotation of the content (before, between or
 * inside the cell's paragraphs) into note (notesize bytes; at most
 * notesize-1 characters and a NUL), joined by a line feed, read as the
 * cell's paragraphs are; the comments' authors and dates are passed over.
 * *notewhole tells whether the whole comment text fitted.  note NULL:
 * GetXMLText. */
BOOL GetXMLTextNote(BPTR fpr, STRPTR data, uint32 size, STRPTR note, uint32 notesize, BOOL *notewhole)
{
    LocalReader local;
    StreamReader *r = BeginScan(fpr, &local);
    ParaText notetext = {note, 0, notesize == 0 ? 0 : notesize - 1, false, false};
    ParaStream ps = {r, ReaderTell(r), note != nullptr ? &notetext : nullptr};
    ParaText text = {data, 0, size == 0 ? 0 : size - 1, false, false};
    bool paragraphs = false;   /* a paragraph has been read */
    int64 back = 0;            /* where the stream is set back to when nothing follows */
    ParaTag tag;

    for (;;) {
        LONG c;
        do
            c = ParaGet(&ps);
        while (IsBlank(c));
        if (c != '<' || (r->cur < r->len && r->buf[r->cur] == '/')) {
            /* no tag, or an end tag (mostly the cell's): the content ends */
            ParaRestore(&ps, back);
            break;
        }
        if (Markup kind = TakeMarkupOpening(&ps); kind != Markup::NONE) {
            /* a comment, a processing instruction or a CDATA section
             * beside the paragraphs: no text of the cell */
            if (!ReadMarkupBody(&ps, kind, nullptr)) {
                ParaRestore(&ps, back);
                break;
            }
            if (paragraphs)
                back = ParaOffset(&ps);
            continue;
        }
        ReadParaTag(&ps, &tag);
        if (tag.eof) {
            ParaRestore(&ps, back);
            break;
        }
        if (!tag.end && TagIs(&tag, "office:annotation")) {
            /* a comment on the cell, before or after its text */
            if (!tag.empty && !SkipAnnotation(&ps)) {
                ParaRestore(&ps, back);
                break;
            }
            if (paragraphs)
                back = ParaOffset(&ps);
            continue;
        }
        if (tag.end || !TagIs(&tag, "text:p")) {
            ParaRestore(&ps, back);
            break;
        }
        if (paragraphs)
            PutChar(&text, '\n');
        paragraphs = true;
        if (!tag.empty && !ReadParagraphBody(&ps, &text))
            break;
        back = ParaOffset(&ps);
    }

    EndScan(r);
    if (size > 0)
        data[text.n] = '\0';
    if (note != nullptr && notesize > 0)
        note[notetext.n] = '\0';
    if (notewhole != nullptr)
        *notewhole = notetext.cut ? FALSE : TRUE;
    return text.cut ? FALSE : TRUE;
}

/* Expands one kind of counted space element in data (a 1024-byte buffer):
 * finds the first "<text:s text:c="" (ignoring case), reads its count n
 * and replaces every element written exactly like it by n blanks.  An
 * element that differs from that rebuilt form (another letter case, a blank
 * before "/>") is replaced on its own by its count of blanks, and a count
 * is capped so that the text stays within 1023 characters; each call thus
 * removes at least one element and repeated calls come to an end.
 * TRUE when an element was expanded, FALSE when there is none. */
BOOL RTextc(STRPTR data)
{
    static constexpr char prefix[] = "<text:s text:c=\"";
    constexpr uint32 plen = sizeof(prefix) - 1;
    static_assert(plen == 16, "the counted space prefix has 16 characters");
    constexpr uint32 NUM_FIELD = 10;   /* count text: at most 9 characters */

    uint32 len = TextLength(data);
    if (len < plen)
        return FALSE;
    uint32 at = 0;
    for (;; at++) {
        if (at + plen > len)
            return FALSE;
        if (data[at] == '<' && IUtility->Strnicmp(data + at, prefix, static_cast<LONG>(plen)) == 0)
            break;
    }

    char num[NUM_FIELD];
    uint32 k = 0;
    uint32 j = at + plen;
    while (data[j] != '\0' && data[j] != '"' && k < NUM_FIELD - 1)
        num[k++] = data[j++];
    num[k] = '\0';
    LONG n = 0;
    if (IDOS->StrToLong(num, &n) < 0 || n < 0)
        n = 0;

    /* the element as this count would write it */
    char sstr[XML_BUFSIZE];
    IUtility->Strlcpy(sstr, prefix, sizeof(sstr));
    IUtility->Strlcat(sstr, num, sizeof(sstr));
    IUtility->Strlcat(sstr, "\"/>", sizeof(sstr));
    uint32 slen = TextLength(sstr);

    /* the blanks may take what the element leaves free of the 1023 */
    uint32 room = XML_MAXTEXT - (len < XML_MAXTEXT ? len : XML_MAXTEXT);
    uint32 blanks = static_cast<uint32>(n);
    if (blanks > room + slen)
        blanks = room + slen;
    if (blanks > XML_MAXTEXT)
        blanks = XML_MAXTEXT;
    char wspc[XML_BUFSIZE];
    std::memset(wspc, ' ', blanks);
    wspc[blanks] = '\0';

    /* ReplaceString ignores case too, and no match can begin before "at" */
    if (IUtility->Strnicmp(data + at, sstr, static_cast<LONG>(slen)) == 0) {
        ReplaceString(data, sstr, wspc);
        return TRUE;
    }

    /* written differently: replace this one element, up to its '>' */
    uint32 end = at + plen;
    while (data[end] != '\0' && data[end] != '>')
        end++;
    if (data[end] == '>')
        end++;
    uint32 elen = end - at;
    uint32 tail = len - end;
    if (blanks > elen + room)
        blanks = elen + room;
    std::memmove(data + at + blanks, data + end, tail + 1);
    std::memset(data + at, ' ', blanks);
    return TRUE;
}
