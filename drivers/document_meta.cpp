/* document_meta.cpp -- the document's properties and meta.xml: a load
 * reads the title, description, subject, keywords and authors of
 * T:ODS/meta.xml into the Mappe's mp_Title, mp_Note, mp_CatchWords and
 * mp_Author (module/iotype.h tells what each holds); a save writes them
 * back as T:ODS/meta.xml with the module's name and version as generator
 * and the time of the save as the date.
 */
#include <cstring>

#include "ods.h"
#include "../xml/xml_tools.h"

namespace {

constexpr CONST_STRPTR META_XML = "T:ODS/meta.xml";

/* The properties read, in the order of the slots below. */
enum { MP_TITLE = 0, MP_DESCRIPTION, MP_SUBJECT, MP_KEYWORDS, MP_INITIAL, MP_CREATOR, MP_COUNT };
static_assert(META_READ_BYTES == (MP_COUNT + 1) * (META_MAX + 1), "the file and a slot per property");
constexpr CONST_STRPTR META_ELEMENTS[MP_COUNT] = {
    "dc:title", "dc:description", "dc:subject", "meta:keyword", "meta:initial-creator", "dc:creator",
};

/* A slot for one property's text in host characters: room for size-1
 * characters and the NUL. */
struct Slot {
    STRPTR text;
    uint32 len;
    uint32 size;
};

bool IsNameEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>';
}

/* The end of the tag that begins at text[at] ('<'): the index of its '>'
 * (quoted values may hold one), or len when the text ends first. */
uint32 TagEnd(CONST_STRPTR text, uint32 len, uint32 at)
{
    char quote = 0;
    for (uint32 i = at + 1; i < len; i++) {
        char c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return len;
}

/* Index of the first occurrence of what (n bytes) in text[from, len), or len. */
uint32 Find(CONST_STRPTR text, uint32 len, uint32 from, CONST_STRPTR what, uint32 n)
{
    for (uint32 i = from; i + n <= len; i++)
        if (text[i] == what[0] && IUtility->Strnicmp(text + i, what, static_cast<LONG>(n)) == 0)
            return i;
    return len;
}

/* Appends the escaped UTF-8 text raw[0, n) to the slot in host characters,
 * after sep when the slot holds something already. */
void Append(Slot *slot, STRPTR raw, uint32 n, CONST_STRPTR sep)
{
    if (n == 0)
        return;
    char saved = raw[n];
    raw[n] = '\0';
    if (slot->len > 0) {
        IUtility->Strlcpy(slot->text + slot->len, sep, slot->size - slot->len);
        slot->len += IUtility->Strlen(slot->text + slot->len);
    }
    (void)ConvertText(raw, slot->text + slot->len, slot->size - slot->len, 2);
    slot->len += IUtility->Strlen(slot->text + slot->len);
    raw[n] = saved;
}

/* Reads the properties out of meta.xml's text (len bytes, changed in
 * place) into the slots: the first title, description, subject and each
 * creator, every keyword. */
void ReadProperties(STRPTR text, uint32 len, Slot *slots)
{
    uint32 i = 0;
    while (i < len) {
        if (text[i] != '<') {
            i++;
            continue;
        }
        if (i + 4 <= len && IUtility->Strnicmp(text + i, "<!--", 4) == 0) {
            i = Find(text, len, i + 4, "-->", 3) + 3;
            continue;
        }
        const uint32 end = TagEnd(text, len, i);
        if (end >= len)
            return;
        const char first = text[i + 1];
        if (first == '/' || first == '?' || first == '!' || text[end - 1] == '/') {
            i = end + 1;
            continue;
        }
        uint32 n = 0;
        while (i + 1 + n < end && !IsNameEnd(text[i + 1 + n]))
            n++;
        int which = -1;
        for (int k = 0; k < MP_COUNT; k++)
            if (IUtility->Strlen(META_ELEMENTS[k]) == n
                && std::memcmp(text + i + 1, META_ELEMENTS[k], n) == 0)
                which = k;
        i = end + 1;
        if (which < 0)
            continue;
        /* the element's text runs to the next tag, its end tag */
        uint32 stop = i;
        while (stop < len && text[stop] != '<')
            stop++;
        if (which == MP_KEYWORDS || slots[which].len == 0)
            Append(&slots[which], text + i, stop - i, ", ");
        i = stop;
    }
}

/* Replaces the host string *field by a copy of text ("" leaves NULL). */
void SetProperty(STRPTR *field, CONST_STRPTR text)
{
    if (*field != nullptr)
        FreeString(*field);
    *field = text[0] != '\0' ? AllocString(text) : nullptr;
}

/* Writes one property element with the host text text[0, n) escaped;
 * nothing when it is empty.  xml is a buffer of xmlsize bytes. */
BOOL WriteElement(BPTR fp, CONST_STRPTR name, CONST_STRPTR text, uint32 n, STRPTR xml, uint32 xmlsize,
                  STRPTR host)
{
    if (n == 0)
        return TRUE;
    IExec->CopyMem(text, host, n);
    host[n] = '\0';
    (void)ConvertText(xml, host, xmlsize, 1);
    return IDOS->FPrintf(fp, "<%s>%s</%s>", name, xml, name) >= 0;
}

/* The length of text up to its first line feed (or its end). */
uint32 LineLength(CONST_STRPTR text)
{
    uint32 n = 0;
    while (text[n] != '\0' && text[n] != '\n')
        n++;
    return n;
}

/* meta:generator's text: the module's name and version out of __version
 * ("$VER: ods.iotype 0.36 (30.07.2022)" gives "ods.iotype/0.36"). */
void GeneratorName(STRPTR out, uint32 size)
{
    CONST_STRPTR v = __version;
    if (IUtility->Strnicmp(v, "$VER: ", 6) == 0)
        v += 6;
    uint32 n = 0;
    bool version = false;
    for (; *v != '\0' && n + 1 < size; v++) {
        if (*v == ' ') {
            if (version)
                break;
            version = true;
            out[n++] = '/';
            continue;
        }
        out[n++] = *v;
    }
    out[n] = '\0';
}

/* The present time as an ODF date and time, "2024-03-15T13:05:09" (the
 * system clock's time, as LibreOffice writes its own: without a zone). */
void SaveTime(STRPTR out, uint32 size)
{
    DateStamp ds{};
    IDOS->DateStamp(&ds);
    /* days since 1978-01-01 to a civil date (proleptic Gregorian) */
    int64 z = static_cast<int64>(ds.ds_Days) + 2922 + 719468;
    const int64 era = z / 146097;
    const int64 doe = z - era * 146097;
    const int64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64 mp = (5 * doy + 2) / 153;
    const int64 day = doy - (153 * mp + 2) / 5 + 1;
    const int64 month = mp < 10 ? mp + 3 : mp - 9;
    const int64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    const int64 fields[6] = {year, month, day, ds.ds_Minute / 60, ds.ds_Minute % 60, ds.ds_Tick / TICKS_PER_SECOND};
    constexpr char seps[6] = {'-', '-', 'T', ':', ':', '\0'};
    uint32 n = 0;
    for (int k = 0; k < 6; k++) {
        const int digits = k == 0 ? 4 : 2;
        int64 v = fields[k] < 0 ? 0 : fields[k];
        for (int d = digits - 1; d >= 0 && n + static_cast<uint32>(d) + 1 < size; d--) {
            out[n + static_cast<uint32>(d)] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        n += static_cast<uint32>(digits);
        if (n + 1 >= size)
            break;
        out[n++] = seps[k];
    }
    out[n < size ? n : size - 1] = '\0';
}

CONST_STRPTR Text(CONST_STRPTR s)
{
    return s != nullptr ? s : "";
}

} // namespace

BOOL ReadDocumentMeta(Mappe *mp)
{
    BPTR fh = IDOS->Open(META_XML, MODE_OLDFILE);
    if (fh == 0) {
        IExec->DebugPrintF("Keine meta.xml  : %ld\n", static_cast<long>(IDOS->IoErr()));
        /* a file without properties loads; one whose properties cannot be
         * read does not */
        return IDOS->IoErr() == DOSERR_NOT_FOUND ? TRUE : FALSE;
    }
    /* the file, then a slot per property (a property's host text is never
     * longer than the file's bytes) */
    auto *text = static_cast<STRPTR>(IExec->AllocVecTags(META_READ_BYTES, AVT_ClearWithValue, 0, TAG_DONE));
    if (text == nullptr) {
        IDOS->Close(fh);
        return FALSE;
    }
    uint32 len = 0;
    BOOL ok = TRUE;
    for (;;) {
        LONG got = IDOS->Read(fh, text + len, static_cast<LONG>(META_MAX - len));
        if (got < 0)
            ok = FALSE;
        if (got <= 0)
            break;
        len += static_cast<uint32>(got);
        if (len == META_MAX)
            break;
    }
    IDOS->Close(fh);
    if (!ok) {
        IExec->FreeVec(text);
        return FALSE;
    }
    text[len] = '\0';

    const uint32 room = META_MAX + 1;
    STRPTR area = text + room;
    Slot slots[MP_COUNT];
    for (int k = 0; k < MP_COUNT; k++)
        slots[k] = Slot{area + k * room, 0, room};
    ReadProperties(text, len, slots);

    SetProperty(&mp->mp_Title, slots[MP_TITLE].text);
    SetProperty(&mp->mp_Note, slots[MP_DESCRIPTION].text);
    /* the subject, a line feed, the keywords; the keywords alone when the
     * file has no subject */
    Slot &subject = slots[MP_SUBJECT];
    if (subject.len > 0) {
        IUtility->Strlcat(subject.text, "\n", subject.size);
        IUtility->Strlcat(subject.text, slots[MP_KEYWORDS].text, subject.size);
        SetProperty(&mp->mp_CatchWords, subject.text);
    } else {
        SetProperty(&mp->mp_CatchWords, slots[MP_KEYWORDS].text);
    }
    /* the author; the last editor on a second line when that is another
     * (one that differs only in case is another name, kept as it is) */
    Slot &initial = slots[MP_INITIAL], &creator = slots[MP_CREATOR];
    if (initial.len == 0) {
        SetProperty(&mp->mp_Author, creator.text);
    } else {
        if (creator.len > 0 && std::strcmp(initial.text, creator.text) != 0) {
            IUtility->Strlcat(initial.text, "\n", initial.size);
            IUtility->Strlcat(initial.text, creator.text, initial.size);
        }
        SetProperty(&mp->mp_Author, initial.text);
    }
    IExec->DebugPrintF("Eigenschaften   : Titel <%s> Autor <%s>\n", Text(mp->mp_Title), Text(mp->mp_Author));
    IExec->FreeVec(text);
    return TRUE;
}

BOOL WriteDocumentMeta(Mappe *mp)
{
    /* the longest property gives the sizes of the conversion buffers */
    uint32 longest = 1;
    const CONST_STRPTR fields[] = {mp->mp_Title, mp->mp_Note, mp->mp_CatchWords, mp->mp_Author};
    for (CONST_STRPTR s : fields)
        if (s != nullptr && IUtility->Strlen(s) + 1 > longest)
            longest = IUtility->Strlen(s) + 1;
    /* a host character takes at most 10 bytes escaped (ods_limits.h) */
    const uint32 xmlsize = longest * 10 + 1;
    auto *xml = static_cast<STRPTR>(IExec->AllocVecTags(xmlsize + longest, TAG_DONE));
    if (xml == nullptr)
        return FALSE;
    STRPTR host = xml + xmlsize;

    BPTR fp = IDOS->FOpen(META_XML, MODE_NEWFILE, STREAM_BUFSIZE);
    if (fp == 0) {
        IExec->FreeVec(xml);
        return FALSE;
    }
    char generator[64];
    char date[32];
    GeneratorName(generator, sizeof(generator));
    SaveTime(date, sizeof(date));
    BOOL ok = IDOS->FPuts(fp, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                              "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
                              "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" office:version=\"1.2\">"
                              "<office:meta>") == 0;
    ok = ok && IDOS->FPrintf(fp, "<meta:generator>%s</meta:generator>", generator) >= 0;

    CONST_STRPTR title = Text(mp->mp_Title), note = Text(mp->mp_Note);
    ok = ok && WriteElement(fp, "dc:title", title, IUtility->Strlen(title), xml, xmlsize, host);
    ok = ok && WriteElement(fp, "dc:description", note, IUtility->Strlen(note), xml, xmlsize, host);

    /* catchwords: "subject\nkeyword, keyword" or "keyword, keyword" */
    CONST_STRPTR words = Text(mp->mp_CatchWords);
    const uint32 firstline = LineLength(words);
    if (words[firstline] == '\n') {
        ok = ok && WriteElement(fp, "dc:subject", words, firstline, xml, xmlsize, host);
        words += firstline + 1;
    }
    while (ok && *words != '\0') {
        uint32 n = 0;
        while (words[n] != '\0' && words[n] != ',' && words[n] != '\n')
            n++;
        /* the blanks around a keyword are the separator's */
        CONST_STRPTR word = words;
        uint32 k = n;
        while (k > 0 && (*word == ' ' || *word == '\t')) {
            word++;
            k--;
        }
        while (k > 0 && (word[k - 1] == ' ' || word[k - 1] == '\t' || word[k - 1] == '\r'))
            k--;
        ok = WriteElement(fp, "meta:keyword", word, k, xml, xmlsize, host);
        words += words[n] != '\0' ? n + 1 : n;
    }

    /* author: the first line created the document, the second (else the
     * first) edited it last */
    CONST_STRPTR author = Text(mp->mp_Author);
    const uint32 authorlen = LineLength(author);
    ok = ok && WriteElement(fp, "meta:initial-creator", author, authorlen, xml, xmlsize, host);
    if (author[authorlen] == '\n') {
        CONST_STRPTR editor = author + authorlen + 1;
        ok = ok && WriteElement(fp, "dc:creator", editor, LineLength(editor), xml, xmlsize, host);
    } else {
        ok = ok && WriteElement(fp, "dc:creator", author, authorlen, xml, xmlsize, host);
    }
    ok = ok && IDOS->FPrintf(fp, "<dc:date>%s</dc:date>", date) >= 0;
    ok = ok && IDOS->FPuts(fp, "</office:meta></office:document-meta>") == 0;
    if (IDOS->FClose(fp) == DOSFALSE)
        ok = FALSE;
    IExec->FreeVec(xml);
    IExec->DebugPrintF("meta.xml        : %s\n", ok ? "geschrieben" : "Fehler");
    return ok;
}
