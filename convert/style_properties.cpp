/* style_properties.cpp -- the text and cell property elements of a cell
 * style, written from its export format word.
 *
 * Owns the table cellattr of property texts per format bit.  As with the
 * marker writer, every write is attempted even after one has failed, the
 * failure only turning the result FALSE.
 */
#include "ods_tools.h"

/* Entry i belongs to format bit i-1; entry 0 is never written.  Entries 4
 * and 5 open an attribute value that the writer completes. */
const char *const cellattr[CELLATTR_COUNT] = {
    "",
    "style:text-underline-color=\"font-color\" style:text-underline-width=\"auto\" "
    "style:text-underline-style=\"solid\"",
    "style:font-weight-complex=\"bold\" style:font-weight-asian=\"bold\" fo:font-weight=\"bold\"",
    "style:font-style-complex=\"italic\" style:font-style-asian=\"italic\" fo:font-style=\"italic\"",
    "fo:color=\"",
    "fo:background-color=\"",
};
static_assert(sizeof(cellattr) / sizeof(cellattr[0]) == 6, "one entry per format bit and entry 0");
static_assert(EXP_UNDERLINE == 0x01 && EXP_BOLD == 0x02 && EXP_ITALIC == 0x04
              && EXP_FCOLOR == 0x08 && EXP_BCOLOR == 0x10,
              "cellattr entry i belongs to format bit i-1");

namespace {

/* Index of the property data that completes the colour entries. */
constexpr int DATA_FCOLOR = 3;
constexpr int DATA_BCOLOR = 4;

inline bool PutC(BPTR fp, LONG ch)
{
    return IDOS->FPutC(fp, ch) != -1;
}

inline bool Puts(BPTR fp, CONST_STRPTR s)
{
    return IDOS->FPuts(fp, s != nullptr ? s : "") == 0;
}

} // namespace

/* Writes the style:text-properties element of a cell style: the property
 * texts of the underline, bold, italic and font colour bits of format, in
 * that order, blank-separated; the font colour takes its value from
 * data[3] ("#rrggbb").  Other bits are ignored.  TRUE when every write
 * succeeded. */
BOOL WriteTextStyleInfos(BPTR fps, uint32 format, STRPTR *data, CONST_STRPTR font)
{
    bool ok = PutC(fps, '<');
    ok = Puts(fps, "style:text-properties ") && ok;
    bool first = true;
    for (int entry = 1; entry <= 4; entry++) {
        if ((format & (1u << (entry - 1))) == 0)
            continue;
        if (!first)
            ok = PutC(fps, ' ') && ok;
        first = false;
        ok = Puts(fps, cellattr[entry]) && ok;
        if (entry == 4) {
            ok = Puts(fps, data != nullptr ? data[DATA_FCOLOR] : nullptr) && ok;
            ok = Puts(fps, "\" ") && ok;
        }
    }
    if (font != nullptr && font[0] != '\0') {
        if (!first)
            ok = PutC(fps, ' ') && ok;
        ok = Puts(fps, font) && ok;
    }
    ok = Puts(fps, "/>") && ok;
    return ok ? TRUE : FALSE;
}

/* Writes the style:table-cell-properties element of a cell style: only the
 * background colour (bit 0x10 of format) with its value from data[4].
 * TRUE when every write succeeded. */
BOOL WriteCellStyleInfos(BPTR fps, uint32 format, STRPTR *data)
{
    bool ok = PutC(fps, '<');
    ok = Puts(fps, "style:table-cell-properties ") && ok;
    if (format & EXP_BCOLOR) {
        ok = Puts(fps, cellattr[5]) && ok;
        ok = Puts(fps, data != nullptr ? data[DATA_BCOLOR] : nullptr) && ok;
        ok = Puts(fps, "\" ") && ok;
    }
    ok = Puts(fps, "/>") && ok;
    return ok ? TRUE : FALSE;
}
