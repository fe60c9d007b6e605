/* formula_fuzz.cpp -- fuzz target of the formula translation, both
 * directions of ConvertFormula (references, sheets, operators, strings,
 * escapes and the function names), with the small helpers IsCellName and
 * CleanValue.
 *
 * Input: byte 0 chooses the function-name table (the codes the module
 * falls back to, or the German names of config/) and byte 1 the
 * destination size; the rest is the formula.  The import source is a
 * 1024-byte buffer, as the translation requires of a text it changes in
 * place; the export source is the whole formula; every destination is
 * allocated with exactly its size.  Checked: the bounds of both
 * directions, and that the export is well-formed attribute text that
 * starts with its namespace prefix. */
#include <cstring>
#include <memory>
#include <string>

#include "convert/ods_tools.h"
#include "drivers/ods.h"
#include "fuzz_support.h"
#include "xml/xml_tools.h"

namespace {

constexpr uint32 SIZES[] = {XML_BUFSIZE, XML_BUFSIZE, XML_BUFSIZE, XML_BUFSIZE, 0, 1, 2, 3,
                            4, 5, 9, 16, 64, 300, 1023, 2 * XML_BUFSIZE};

struct NameTables {
    char table[2][FUNCTION_COUNT][TNAME_FIELD];
    bool ready = false;
};

const NameTables &TheTables()
{
    static NameTables t;
    if (!t.ready) {
        ReadFunctionTable("nonexistent.functions");
        std::memcpy(t.table[0], tname, sizeof(tname));
        ReadFunctionTable("config/deutsch.functions");
        std::memcpy(t.table[1], tname, sizeof(tname));
        t.ready = true;
    }
    return t;
}

} // namespace

int FuzzFormula(const uint8_t *data, size_t size)
{
    fuzz::Input in{data, size};
    const uint8_t b0 = in.Byte(), b1 = in.Byte();
    const NameTables &tables = TheTables();
    const uint32 dsize = SIZES[b1 & 15];

    char savedNames[FUNCTION_COUNT][TNAME_FIELD];
    uint32 savedMap[UCSMAP_SIZE];
    std::memcpy(savedNames, tname, sizeof(tname));
    std::memcpy(savedMap, ucsmap, sizeof(ucsmap));
    std::memcpy(tname, tables.table[b0 & 1], sizeof(tname));
    for (int c = 0; c < UCSMAP_SIZE; c++)
        ucsmap[c] = static_cast<uint32>(c);   /* ISO-8859-1 */

    const std::string source(reinterpret_cast<const char *>(in.data), strnlen(reinterpret_cast<const char *>(in.data), in.size));

    /* import: the attribute text, changed in place, has room for 1024 bytes */
    {
        std::unique_ptr<char[]> xstyle(new char[XML_BUFSIZE]);
        size_t n = source.size() < XML_MAXTEXT ? source.size() : XML_MAXTEXT;
        std::memcpy(xstyle.get(), source.data(), n);
        xstyle[n] = '\0';
        std::unique_ptr<char[]> istyle(new char[dsize]);
        ConvertFormula(xstyle.get(), istyle.get(), dsize, 2);
        fuzz::Check(strnlen(xstyle.get(), XML_BUFSIZE) < XML_BUFSIZE, "import: source without its NUL");
        if (dsize > 0)
            fuzz::Check(strnlen(istyle.get(), dsize) < dsize, "import: result beyond size-1 characters");
    }

    /* export: the host's formula text as the source */
    {
        std::unique_ptr<char[]> istyle(new char[source.size() + 1]);
        std::memcpy(istyle.get(), source.c_str(), source.size() + 1);
        std::unique_ptr<char[]> xstyle(new char[dsize]);
        ConvertFormula(xstyle.get(), istyle.get(), dsize, 1);
        if (dsize > 0) {
            fuzz::Check(strnlen(xstyle.get(), dsize) < dsize, "export: result beyond size-1 characters");
            fuzz::Check(fuzz::WellFormed(xstyle.get(), true), "export: result is no well-formed attribute text");
            if (dsize > 3)
                fuzz::Check(std::strncmp(xstyle.get(), "of:", 3) == 0, "export: result without its prefix");
        }
    }

    /* the helpers */
    {
        int32 end = 0;
        if (IsCellName(source.c_str(), &end))
            fuzz::Check(end > 0 && static_cast<size_t>(end) <= source.size(), "IsCellName: length beyond the text");
        else
            fuzz::Check(end == 0, "IsCellName: length moved without a name");
        std::unique_ptr<char[]> number(new char[dsize]);
        CleanValue(source.c_str(), number.get(), dsize);
        if (dsize > 0) {
            fuzz::Check(strnlen(number.get(), dsize) < dsize, "CleanValue: result beyond size-1 characters");
            fuzz::Check(std::strspn(number.get(), "0123456789.-") == std::strlen(number.get()),
                        "CleanValue: a character of no number");
        }
    }

    std::memcpy(tname, savedNames, sizeof(tname));
    std::memcpy(ucsmap, savedMap, sizeof(ucsmap));
    return 0;
}
