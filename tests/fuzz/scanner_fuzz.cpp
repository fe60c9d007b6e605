/* scanner_fuzz.cpp -- fuzz target of the section scanner: arbitrary bytes
 * as a stream, walked with the scanner's operations as the readers use
 * them (find a tag, read its attributes, look ahead, read a paragraph,
 * expand counted spaces), with the stream's buffer size and the sizes of
 * the caller's buffers taken from the input.
 *
 * Input: byte 0 chooses the stream buffer size, byte 1 the tag buffer
 * size, byte 2 the value and text buffer sizes and the order of the
 * operations; the rest is the stream.  Every buffer is allocated with
 * exactly its size, so that a byte written past it is caught.  Checked:
 * what every operation promises about its buffer (at most size-1
 * characters and a NUL), the empty-element flag (for a stream without NUL
 * bytes, which cut the stored text short), that a found tag always
 * consumes bytes, that a look-ahead leaves the position, and that repeated
 * expansion of counted spaces comes to an end. */
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/platform.h"
#include "xml/xml_tools.h"

namespace {

constexpr LONG STREAM_SIZES[] = {1, 2, 3, 7, 64, 512, 512, 4096};
constexpr uint32 TAG_SIZES[] = {XML_BUFSIZE, XML_BUFSIZE, XML_BUFSIZE, XML_BUFSIZE, 0, 1, 2, 17};
constexpr uint32 VALUE_SIZES[] = {XML_BUFSIZE, XML_BUFSIZE, 1, 2, 5, 16, 100, 2 * XML_BUFSIZE};

/* Names the readers search for, and a few of no meaning. */
constexpr CONST_STRPTR NAMES[] = {
    "", "", "table:table ", "table:table-row", "table:table-cell", "/table:table-cell",
    "text:p", "office:automatic-styles", "style:", "/", "a",
};
constexpr size_t NAME_COUNT = sizeof(NAMES) / sizeof(NAMES[0]);

constexpr CONST_STRPTR ATTRIBUTES[] = {
    "table:name", "table:style-name", "number-columns-repeated", "value-type", "text:c",
    "fo:border", "", "\"", "table:table-cell",
};

/* More expansions than a 1023-character text can hold elements. */
constexpr int RTEXTC_BOUND = XML_BUFSIZE;

/* Length of a buffer's text, size when it holds no NUL. */
size_t Length(const char *text, uint32 size)
{
    return strnlen(text, size);
}

/* Expands the counted spaces of text (cut to 1023 characters) until none
 * is left. */
void ExpandSpaces(const char *text, size_t length)
{
    char data[XML_BUFSIZE];
    size_t n = length < XML_MAXTEXT ? length : XML_MAXTEXT;
    std::memcpy(data, text, n);
    data[n] = '\0';
    int calls = 0;
    while (RTextc(data) && calls <= RTEXTC_BOUND) {
        calls++;
        fuzz::Check(strnlen(data, XML_BUFSIZE) < XML_BUFSIZE, "RTextc: text beyond 1023 characters");
    }
    fuzz::Check(calls <= RTEXTC_BOUND, "RTextc: repeated expansion does not come to an end");
}

} // namespace

int FuzzScanner(const uint8_t *data, size_t size)
{
    fuzz::Input in{data, size};
    const uint8_t b0 = in.Byte(), b1 = in.Byte(), b2 = in.Byte();
    const LONG streamSize = STREAM_SIZES[b0 & 7];
    const uint32 tagSize = TAG_SIZES[b1 & 7];
    const uint32 valueSize = VALUE_SIZES[b2 & 7];
    const uint32 textSize = VALUE_SIZES[(b2 >> 3) & 7];
    const uint32 order = b1 >> 3;

    const bool textual = std::memchr(in.data, 0, in.size) == nullptr;
    const std::vector<std::string> before = fuzz::TempEntries();
    const std::string path = platform::TempDir() + "/fuzz-scanner.xml";
    if (!fuzz::WriteBytes(path, in.data, in.size))
        return 0;

    /* the expansion of counted spaces works on a text, not a stream */
    ExpandSpaces(reinterpret_cast<const char *>(in.data), strnlen(reinterpret_cast<const char *>(in.data), in.size));

    BPTR fh = IDOS->FOpen("T:fuzz-scanner.xml", MODE_OLDFILE, streamSize);
    fuzz::Check(fh != 0, "the stream cannot be opened");
    std::unique_ptr<char[]> tag(new char[tagSize]);
    std::unique_ptr<char[]> value(new char[valueSize]);
    std::unique_ptr<char[]> text(new char[textSize]);

    for (uint32 step = 0; fh != 0; step++) {
        CONST_STRPTR name = NAMES[(step + order) % NAME_COUNT];
        int64 start = IDOS->GetFilePosition(fh);
        BOOL trunc = FALSE, complete = FALSE;
        if (!FindXMLSection(fh, name, tagSize, tag.get(), &trunc, &complete)) {
            fuzz::Check(tagSize == 0 || tag[0] == '\0', "FindXMLSection: a failed search leaves text");
            break;
        }
        fuzz::Check(IDOS->GetFilePosition(fh) > start, "FindXMLSection: a tag found without consuming it");
        if (tagSize == 0)
            continue;
        const size_t len = Length(tag.get(), tagSize);
        fuzz::Check(len < tagSize, "FindXMLSection: tag text without its NUL");
        /* (a NUL byte of the stream ends the text early, not the tag) */
        if (textual)
            fuzz::Check(complete == ((len > 0 && tag[len - 1] == '/') ? TRUE : FALSE),
                        "FindXMLSection: empty-element flag disagrees with the text");
        const size_t namelen = std::strlen(name);
        fuzz::Check(std::strncmp(tag.get(), name, len < namelen ? len : namelen) == 0,
                    "FindXMLSection: tag text does not begin with the name");

        for (CONST_STRPTR attr : ATTRIBUTES) {
            BOOL cut = FALSE;
            GetSectionParameter(attr, tag.get(), valueSize, value.get(), &cut);
            if (valueSize > 0)
                fuzz::Check(Length(value.get(), valueSize) < valueSize,
                            "GetSectionParameter: value without its NUL");
        }

        switch ((step + order) % 4) {
        case 0: {
            int64 pos = IDOS->GetFilePosition(fh);
            (void)CheckofSection(fh, NAMES[(step * 7 + order) % NAME_COUNT]);
            fuzz::Check(IDOS->GetFilePosition(fh) == pos, "CheckofSection: the position moved");
            break;
        }
        case 1:
            GetXMLText(fh, text.get(), textSize);
            if (textSize > 0) {
                fuzz::Check(Length(text.get(), textSize) < textSize, "GetXMLText: text beyond its bound");
                ExpandSpaces(text.get(), Length(text.get(), textSize));
            }
            break;
        case 2:
            (void)CheckString(fh, NAMES[(step + 3) % NAME_COUNT]);
            break;
        default:
            ExpandSpaces(tag.get(), len);
            break;
        }
    }

    if (fh != 0)
        IDOS->FClose(fh);
    IDOS->Delete("T:fuzz-scanner.xml");
    fuzz::CheckTempUnchanged(before, "scanner: T: differs after the run");
    return 0;
}
