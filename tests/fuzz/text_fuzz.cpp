/* text_fuzz.cpp -- fuzz target of the text conversion (ConvertText), both
 * directions, and of the string replacement that it shares.
 *
 * Input: byte 0 chooses the character map (the ISO-8859-1 map of the
 * platform, windows-1252 with its undefined entries, or a map with
 * duplicate and missing code points) and byte 1 the destination size; the
 * rest is the text.  The import source is a 1024-byte buffer, as the
 * conversion requires of a text it changes in place; the export source is
 * the whole text; every destination is allocated with exactly its size.
 * Checked: the bounds of both directions, that the export gives
 * well-formed element and attribute text (every '&' starts an entity or,
 * in an attribute, a reference to a tab or line end; no raw '<', '>', '"'
 * or apostrophe; no control character XML forbids; in an attribute no raw
 * tab or line end), and, with the ISO-8859-1 map, that a text whose export
 * is not cut comes back from the import as it was, without the control
 * characters that XML cannot hold. */
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "xml/xml_tools.h"

namespace {

constexpr uint32 SIZES[] = {XML_BUFSIZE, XML_BUFSIZE, XML_BUFSIZE, XML_BUFSIZE, 0, 1, 2, 3,
                            4, 5, 7, 13, 64, 600, 1023, 2 * XML_BUFSIZE};
constexpr int MAP_COUNT = 3;

struct Maps {
    uint32 map[MAP_COUNT][UCSMAP_SIZE];
    bool ready = false;
};

/* Takes the 8-bit table of a character set from the system. */
bool SystemMap(ULONG mib, uint32 *map)
{
    Library *lib = IExec->OpenLibrary("diskfont.library", 50);
    if (lib == nullptr)
        return false;
    auto *df = reinterpret_cast<DiskfontIFace *>(IExec->GetInterface(lib, "main", 1, nullptr));
    uintptr_t table = df != nullptr ? df->ObtainCharsetInfo(DFCS_NUMBER, mib, DFCS_MAPTABLE) : 0;
    if (table != 0)
        std::memcpy(map, reinterpret_cast<const void *>(table), UCSMAP_SIZE * sizeof(uint32));
    if (df != nullptr)
        IExec->DropInterface(&df->base);
    IExec->CloseLibrary(lib);
    return table != 0;
}

const Maps &TheMaps()
{
    static Maps m;
    if (!m.ready) {
        fuzz::Check(SystemMap(4, m.map[0]), "no ISO-8859-1 table");
        fuzz::Check(SystemMap(2252, m.map[1]), "no windows-1252 table");
        /* duplicates, missing entries and code points of every UTF-8 length */
        for (int i = 0; i < UCSMAP_SIZE; i++)
            m.map[2][i] = i % 5 == 0 ? 0 : (i < 128 ? static_cast<uint32>(i) : 0x10000u + (i % 40) * 0x1000u + i);
        m.map[2][200] = 'A';
        m.map[2][201] = 0x20AC;
        m.map[2][202] = 0x20AC;
        m.ready = true;
    }
    return m;
}

/* Length of the escaped UTF-8 form of a host text under the identity map
 * (an attribute value with the tab and line ends as references). */
size_t EscapedLength(const char *text, bool attribute)
{
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; p++) {
        switch (*p) {
        case '&':  n += 5; break;
        case '\'': case '"': n += 6; break;
        case '<': case '>': n += 4; break;
        case '\t': n += attribute ? 4 : 1; break;
        case '\n': case '\r': n += attribute ? 5 : 1; break;
        default:   n += *p < 0x80 ? 1 : 2; break;
        }
    }
    return n;
}

} // namespace

int FuzzText(const uint8_t *data, size_t size)
{
    fuzz::Input in{data, size};
    const uint8_t b0 = in.Byte(), b1 = in.Byte();
    const Maps &maps = TheMaps();
    const int which = (b0 & 3) % MAP_COUNT;
    const uint32 dsize = SIZES[b1 & 15];

    uint32 saved[UCSMAP_SIZE];
    std::memcpy(saved, ucsmap, sizeof(saved));
    std::memcpy(ucsmap, maps.map[which], sizeof(ucsmap));

    /* the text as a host string: up to its first NUL */
    const std::string source(reinterpret_cast<const char *>(in.data), strnlen(reinterpret_cast<const char *>(in.data), in.size));

    /* import: the source is changed in place and has room for 1024 bytes */
    {
        std::unique_ptr<char[]> xstr(new char[XML_BUFSIZE]);
        size_t n = source.size() < XML_MAXTEXT ? source.size() : XML_MAXTEXT;
        std::memcpy(xstr.get(), source.data(), n);
        xstr[n] = '\0';
        std::unique_ptr<char[]> istr(new char[dsize]);
        ConvertText(xstr.get(), istr.get(), dsize, 2);
        fuzz::Check(strnlen(xstr.get(), XML_BUFSIZE) < XML_BUFSIZE, "import: source without its NUL");
        if (dsize > 0)
            fuzz::Check(strnlen(istr.get(), dsize) < dsize, "import: result beyond size-1 characters");
    }

    /* export: the whole text as the source, as element text (1) and as an
     * attribute value (3) */
    for (int32 d : {1, 3}) {
        const bool attribute = d == 3;
        std::unique_ptr<char[]> istr(new char[source.size() + 1]);
        std::memcpy(istr.get(), source.c_str(), source.size() + 1);
        std::unique_ptr<char[]> xstr(new char[dsize]);
        const BOOL whole = ConvertText(xstr.get(), istr.get(), dsize, d);
        if (dsize > 0) {
            /* the export fills what it is given: a cell text of up to
             * 32,767 characters is written through a destination sized
             * for it, so the bound is the destination's, not a tag's */
            fuzz::Check(strnlen(xstr.get(), dsize) < dsize, "export: result beyond its bound");
            /* a text whose escaped form has room is never cut (control
             * characters are left out, so they only shorten it) */
            if (which == 0 && EscapedLength(source.c_str(), attribute) < dsize)
                fuzz::Check(whole != FALSE, "export: a text with room for it was cut");
            fuzz::Check(fuzz::WellFormed(xstr.get(), attribute),
                        attribute ? "export: result is no well-formed attribute text"
                                  : "export: result is no well-formed element text");

            /* the round trip of a text that the export did not cut: all
             * but the control characters XML cannot hold come back */
            if (which == 0 && dsize >= XML_BUFSIZE && source.size() <= XML_MAXTEXT &&
                EscapedLength(source.c_str(), attribute) <= XML_MAXTEXT) {
                std::string kept;
                for (char c : source)
                    if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                        kept += c;
                std::unique_ptr<char[]> back(new char[XML_BUFSIZE]);
                std::unique_ptr<char[]> x(new char[XML_BUFSIZE]);
                std::memcpy(x.get(), xstr.get(), std::strlen(xstr.get()) + 1);
                ConvertText(x.get(), back.get(), XML_BUFSIZE, 2);
                fuzz::Check(kept == back.get(), "round trip: the import does not give back the text");
            }
        }
    }

    /* the replacement on its own: search and new text from the input */
    {
        char work[XML_BUFSIZE];
        size_t n = source.size() < XML_MAXTEXT ? source.size() : XML_MAXTEXT;
        std::memcpy(work, source.data(), n);
        work[n] = '\0';
        size_t cut = source.size() > 4 ? static_cast<size_t>(b0 >> 2) % 5 : 0;
        std::string rstr = source.substr(0, cut);
        std::string nstr = source.substr(cut, static_cast<size_t>(b1 >> 4) * 9);
        ReplaceString(work, rstr.c_str(), nstr.c_str());
        fuzz::Check(strnlen(work, XML_BUFSIZE) < XML_BUFSIZE, "ReplaceString: text beyond 1023 characters");
    }

    std::memcpy(ucsmap, saved, sizeof(saved));
    return 0;
}
