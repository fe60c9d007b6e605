/* platform_locale_test.cpp -- tests of the locale and diskfont parts of the
 * platform layer: the current locale from the settings, character set
 * numbers, and the code-point tables of 8-bit sets. */
#include <gtest/gtest.h>

#include <string>

#include "platform/internal.h"
#include "platform/platform.h"

namespace {

// Checks how locale settings turn into a language name and character set number, and how such a
// number leads to a table of code points. MapTable asks diskfont for the table of a set by number
// and casts the integer result back to a pointer, null when there is no table. The tables are
// indexed by byte value, and 0 marks a byte the set does not define. The numbers CharsetNumber
// gives are the ones the table lookups take.
const ULONG *MapTable(uintptr_t mib)
{
    return reinterpret_cast<const ULONG *>(
        platform::detail::Diskfont()->ObtainCharsetInfo(DFCS_NUMBER, mib, DFCS_MAPTABLE));
}

TEST(PlatformLocale, OpenLocaleReflectsTheSettings)
{
    platform::Settings saved = platform::settings();
    // Set before OpenLocale, which builds the default locale (null name) from these values.
    platform::settings().language = "deutsch";
    platform::settings().codeset = "iso-8859-15";
    Locale *loc = platform::LocaleIF()->OpenLocale(nullptr);
    ASSERT_NE(loc, nullptr);
    // The locale's name is the setting with ".language" added.
    EXPECT_STREQ(loc->loc_LanguageName, "deutsch.language");
    EXPECT_EQ(loc->loc_CodeSet, 111u);
    platform::LocaleIF()->CloseLocale(loc);
    platform::LocaleIF()->CloseLocale(nullptr);
    platform::settings() = saved;
}

TEST(PlatformLocale, CharsetNumbers)
{
    // Case does not matter and aliases share a number. "iso-8859-10" must give 13, not the 4 of
    // its prefix "ISO-8859-1"; unknown names give 0.
    const struct { const char *name; uint32_t mib; } cases[] = {
        {"US-ASCII", 3},     {"ISO-8859-1", 4},     {"latin1", 4},       {"iso-8859-10", 13},
        {"ISO-8859-13", 109}, {"ISO-8859-15", 111}, {"Latin9", 111},     {"ISO-8859-16", 112},
        {"UTF-8", 106},      {"utf8", 106},         {"windows-1250", 2250}, {"CP1252", 2252},
        {"Windows-1258", 2258}, {"KOI8-R", 2084},   {"IBM437", 2011},    {"ibm850", 2009},
        {"no-such-set", 0},  {"", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(platform::CharsetNumber(c.name), c.mib) << c.name;
}

TEST(PlatformLocale, CodePointTables)
{
    const ULONG *latin1 = MapTable(4);
    ASSERT_NE(latin1, nullptr);
    for (ULONG c = 0; c < 256; ++c) ASSERT_EQ(latin1[c], c);

    const ULONG *latin9 = MapTable(111);
    ASSERT_NE(latin9, nullptr);
    // Two places where this set departs from ISO-8859-1: the euro sign and the small oe ligature,
    // so a plain identity table would fail here.
    EXPECT_EQ(latin9[0xA4], 0x20ACu);
    EXPECT_EQ(latin9[0xBD], 0x0153u);
    EXPECT_EQ(latin9['A'], ULONG('A'));
    EXPECT_EQ(MapTable(111), latin9);   /* cached, not rebuilt */

    const ULONG *cp1252 = MapTable(2252);
    ASSERT_NE(cp1252, nullptr);
    EXPECT_EQ(cp1252[0x80], 0x20ACu);
    EXPECT_EQ(cp1252[0x81], 0u);        /* not defined in the set */

    const ULONG *ascii = MapTable(3);
    ASSERT_NE(ascii, nullptr);
    EXPECT_EQ(ascii[0x7F], 0x7Fu);
    EXPECT_EQ(ascii[0x80], 0u);

    const ULONG *koi8 = MapTable(2084);
    ASSERT_NE(koi8, nullptr);
    EXPECT_EQ(koi8[0xC1], 0x0430u);     /* Cyrillic small a */

    EXPECT_EQ(MapTable(106), nullptr);  /* UTF-8 has no 8-bit table */
    EXPECT_EQ(MapTable(9999), nullptr);
    // Only DFCS_NUMBER is taken as the key to search by; another tag gives 0 even with a known
    // number.
    EXPECT_EQ(platform::detail::Diskfont()->ObtainCharsetInfo(DFCS_NAME, 111, DFCS_MAPTABLE), 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(
                     platform::detail::Diskfont()->ObtainCharsetInfo(DFCS_NUMBER, 111, DFCS_NAME)),
                 "ISO-8859-15");
}

} // namespace
