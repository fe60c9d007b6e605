/* xml_tools.h -- the XML stream layer: the section scanner that finds tags,
 * attributes and paragraph text in a streamed content.xml, the conversion
 * of text between the host character set and escaped UTF-8, and the
 * writer of tags.
 *
 * The layer knows nothing of spreadsheets: it works on byte streams and on
 * the caller's text buffers, of the sizes the callers give (ods_limits.h).
 */
#ifndef XML_XML_TOOLS_H
#define XML_XML_TOOLS_H

#include "../module/iotype.h"
#include "../module/ods_limits.h"

/* ---- character map (filled per run from the locale) -------------------- */

/* Entry c: the Unicode code point of byte c in the host character set. */
extern uint32 ucsmap[UCSMAP_SIZE];

/* ---- section scanner --------------------------------------------------- */

/* A read stream attached for scanning keeps a window of its bytes between
 * scanner calls (its position between calls stays as without).  Attach
 * after opening, detach before closing; FALSE when no window is free (the
 * stream is scanned all the same). */
BOOL AttachXMLStream(BPTR fpr);
void DetachXMLStream(BPTR fpr);
/* TRUE when a read of the attached stream fpr failed (the scanner took it
 * for the end of the stream). */
BOOL XMLStreamFailed(BPTR fpr);

[[nodiscard]] BOOL FindXMLSection(BPTR fpr, CONST_STRPTR sname, uint32 size,
                                  STRPTR buffer, BOOL *trunc, BOOL *complete);
/* Passes the next tag that begins with sname, up to and including its
 * '>', without storing it; FALSE when the stream ended first. */
BOOL SkipXMLSection(BPTR fpr, CONST_STRPTR sname);
BOOL CheckString(BPTR fpr, CONST_STRPTR sname);
BOOL CheckofSection(BPTR fpr, CONST_STRPTR sname);
void GetSectionParameter(CONST_STRPTR spara, CONST_STRPTR dstring, uint32 size,
                         STRPTR buffer, BOOL *trunc);
/* GetSectionParameter for a caller that knows both lengths (slen2 of
 * spara, slen1 of dstring), so that a tag asked for several attributes is
 * measured once. */
void GetTagParameter(CONST_STRPTR spara, uint32 slen2, CONST_STRPTR dstring, uint32 slen1,
                     uint32 size, STRPTR buffer, BOOL *trunc);
/* Where GetTagParameter finds the value of spara in dstring: *value and
 * *len, the value as it stands (neither copied nor cut); FALSE when the
 * tag has no such attribute. */
BOOL FindTagParameter(CONST_STRPTR spara, uint32 slen2, CONST_STRPTR dstring, uint32 slen1,
                      CONST_STRPTR *value, uint32 *len);
/* The attributes of one stored tag text, found in one walk (see
 * tag_attributes.cpp), so that a tag asked for many attributes is not
 * searched whole for each.  Lookups give exactly what GetSectionParameter
 * gives for the same tag text; a tag the table cannot stand for is
 * searched as GetSectionParameter searches it.  The tag text must stay
 * unchanged while the table is used. */
constexpr uint32 TAG_ATTRIBUTES_MAX = 32;
struct TagAttribute {
    uint32 name, namelen;     /* the attribute name in the tag text */
    uint32 local, locallen;   /* its part after the last ':' (all of it without one) */
    uint32 wholekey, localkey; /* filter keys of the two (0: no part after the ':') */
    uint32 value, valuelen;   /* its value, without the quotes */
};
struct TagAttributes {
    CONST_STRPTR text;        /* the tag text and its length */
    uint32 len;
    BOOL   indexed;           /* FALSE: looked up by searching the text */
    uint32 count;
    TagAttribute at[TAG_ATTRIBUTES_MAX];
};
void IndexTagAttributes(TagAttributes *ta, CONST_STRPTR text);
/* A filter key of an attribute name (len >= 1 characters): its length and
 * its first and last characters with the 0x20 bit set, so that names equal
 * ignoring case have equal keys. */
constexpr uint32 TagNameKey(CONST_STRPTR s, uint32 len)
{
    return len | static_cast<uint32>(static_cast<unsigned char>(s[0]) | 0x20) << 16
           | static_cast<uint32>(static_cast<unsigned char>(s[len - 1]) | 0x20) << 24;
}
/* An attribute name prepared for lookups, measured and looked at once
 * (at compile time for a constant): plain when it is of ASCII name
 * characters only (no white space, quote or '='), prefixed when it has a
 * ':'. */
struct TagName {
    CONST_STRPTR text;
    uint32 len;
    uint32 key;        /* TagNameKey; 0 for an empty name */
    bool   plain;
    bool   prefixed;
};
constexpr TagName TagNameOf(CONST_STRPTR s)
{
    TagName n{s, 0, 0, true, false};
    for (; s[n.len] != '\0'; n.len++) {
        const char c = s[n.len];
        if ((static_cast<unsigned char>(c) & 0x80) != 0 || c == ' ' || c == '\t' || c == '\r'
            || c == '\n' || c == '"' || c == '\'' || c == '=')
            n.plain = false;
        if (c == ':')
            n.prefixed = true;
    }
    if (n.len == 0)
        n.plain = false;
    else
        n.key = TagNameKey(s, n.len);
    return n;
}
/* Strnicmp(a, b, n) == 0, with ASCII letters folded here and the system
 * asked only when a byte outside ASCII takes part. */
inline bool SameIgnoringCase(CONST_STRPTR a, CONST_STRPTR b, uint32 n)
{
    for (uint32 k = 0; k < n; k++) {
        unsigned char ca = static_cast<unsigned char>(a[k]);
        unsigned char cb = static_cast<unsigned char>(b[k]);
        if (ca == cb)
            continue;
        if (((ca | cb) & 0x80) != 0)
            return IUtility->Strnicmp(a, b, static_cast<LONG>(n)) == 0;
        /* ASCII letters differ only in 0x20 from their other case */
        if ((ca ^ cb) != 0x20)
            return false;
        ca = static_cast<unsigned char>(ca | 0x20);
        if (ca < 'a' || ca > 'z')
            return false;
    }
    return true;
}

/* The first place of t[i, n) whose byte is white space or one of the stop
 * bytes a, b and c (one may stand twice), n when there is none; 16 bytes
 * at a time where the processor has SSE2. */
uint32 BlankOrStopAt(CONST_STRPTR t, uint32 i, uint32 n, char a, char b, char c);
/* FindTagParameter and GetSectionParameter on an indexed tag. */
BOOL FindTagAttribute(const TagAttributes *ta, const TagName *name, CONST_STRPTR *value, uint32 *len);
void GetTagAttribute(const TagAttributes *ta, const TagName *name, uint32 size, STRPTR buffer,
                     BOOL *trunc);
void GetTagAttribute(const TagAttributes *ta, CONST_STRPTR name, uint32 size, STRPTR buffer,
                     BOOL *trunc);
/* The text of a cell's content, every paragraph joined by a line feed;
 * FALSE when it did not fit into data (size bytes) and was cut. */
BOOL GetXMLText(BPTR fpr, STRPTR data, uint32 size);
/* GetXMLText that also keeps the text of the cell's comments
 * (office:annotation: their paragraphs joined by a line feed, without
 * author and date) in note (notesize bytes); *notewhole (may be NULL)
 * tells whether it fitted. */
BOOL GetXMLTextNote(BPTR fpr, STRPTR data, uint32 size, STRPTR note, uint32 notesize, BOOL *notewhole);
BOOL RTextc(STRPTR data);

/* ---- text conversion --------------------------------------------------- */

extern const char atsign[];   /* "&apos;" */
extern const char gfuess[];   /* "&quot;" */
extern const char lt[];       /* "&lt;" */
extern const char gt[];       /* "&gt;" */

void ReplaceString(STRPTR sstr, CONST_STRPTR rstr, CONST_STRPTR nstr);
/* d == 2: xstr (escaped UTF-8, changed in place) to istr (host characters);
 * any other d: istr to xstr, leaving out what XML cannot hold; d == 3 for
 * an attribute value (tab, line feed and carriage return as references),
 * else element text.  size is the destination's size; FALSE when the text
 * did not fit it and was cut. */
BOOL ConvertText(STRPTR xstr, STRPTR istr, uint32 size, int32 d);
/* The two steps of ConvertText's import, for a caller that reads the text
 * between them: the entities decoded in place, in one pass ("&amp;lt;"
 * gives "&lt;"), and UTF-8 (no entities decoded) to host characters, at
 * most size-1 of them and a NUL; FALSE when the text was cut. */
void UnescapeText(STRPTR text);
/* How many texts converted to host characters since the last call held a
 * character the host's character set lacks (it became "?"); clears it. */
uint64 TakeUnmappedTexts(void);
/* Counts texts as TakeUnmappedTexts tells them (for a reader that counts a
 * conversion only once its text is used). */
void AddUnmappedTexts(uint64 count);
BOOL UTF8ToHost(CONST_STRPTR xstr, STRPTR istr, uint32 size);

/* ---- marker writer ------------------------------------------------------ */

/* Writes "<", the formatted marker and ">"; TRUE when all was written. */
[[nodiscard]] BOOL WriteXMLMarker(BPTR fpw, CONST_STRPTR marker, ...)
    __attribute__((format(printf, 2, 3)));

#endif
