/* locale.cpp -- the locale and diskfont interfaces of the platform layer:
 * the current locale (language and 8-bit character set from settings()),
 * the names and IANA MIBenum numbers of the character sets the layer knows,
 * and the code-point tables of the 8-bit sets, built once per set with
 * glibc's iconv and cached for the life of the process.
 */
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <iconv.h>

#include "internal.h"
#include "platform.h"

namespace platform {
namespace {

struct CharsetName {
    uint32_t mib;        /* IANA MIBenum */
    const char *name;    /* the preferred name, also the iconv name */
    bool multiByte;      /* no 8-bit table exists for the set */
};

/* The sets the layer knows, by number; the first entry of a number is its
 * canonical name. */
constexpr CharsetName kCharsets[] = {
    {3, "US-ASCII", false},
    {4, "ISO-8859-1", false},   {5, "ISO-8859-2", false},  {6, "ISO-8859-3", false},
    {7, "ISO-8859-4", false},   {8, "ISO-8859-5", false},  {9, "ISO-8859-6", false},
    {10, "ISO-8859-7", false},  {11, "ISO-8859-8", false}, {12, "ISO-8859-9", false},
    {13, "ISO-8859-10", false},
    {106, "UTF-8", true},
    {109, "ISO-8859-13", false}, {110, "ISO-8859-14", false},
    {111, "ISO-8859-15", false}, {112, "ISO-8859-16", false},
    {2009, "IBM850", false},
    {2011, "IBM437", false},
    {2084, "KOI8-R", false},
    {2250, "windows-1250", false}, {2251, "windows-1251", false}, {2252, "windows-1252", false},
    {2253, "windows-1253", false}, {2254, "windows-1254", false}, {2255, "windows-1255", false},
    {2256, "windows-1256", false}, {2257, "windows-1257", false}, {2258, "windows-1258", false},
};

/* Other names of the sets, compared without case. */
constexpr std::pair<const char *, uint32_t> kAliases[] = {
    {"ASCII", 3},        {"ANSI_X3.4-1968", 3}, {"US", 3},
    {"latin1", 4},       {"ISO8859-1", 4},      {"ISO_8859-1", 4},  {"l1", 4},
    {"latin2", 5},       {"ISO8859-2", 5},      {"ISO_8859-2", 5},  {"l2", 5},
    {"latin3", 6},       {"ISO8859-3", 6},      {"latin4", 7},      {"ISO8859-4", 7},
    {"cyrillic", 8},     {"ISO8859-5", 8},      {"arabic", 9},      {"ISO8859-6", 9},
    {"greek", 10},       {"ISO8859-7", 10},     {"hebrew", 11},     {"ISO8859-8", 11},
    {"latin5", 12},      {"ISO8859-9", 12},     {"latin6", 13},     {"ISO8859-10", 13},
    {"UTF8", 106},
    {"latin7", 109},     {"ISO8859-13", 109},   {"latin8", 110},    {"ISO8859-14", 110},
    {"latin9", 111},     {"latin-9", 111},      {"ISO8859-15", 111}, {"ISO_8859-15", 111},
    {"latin10", 112},    {"ISO8859-16", 112},
    {"CP850", 2009},     {"850", 2009},         {"CP437", 2011},    {"437", 2011},
    {"KOI8R", 2084},
    {"CP1250", 2250},    {"CP1251", 2251},      {"CP1252", 2252},   {"CP1253", 2253},
    {"CP1254", 2254},    {"CP1255", 2255},      {"CP1256", 2256},   {"CP1257", 2257},
    {"CP1258", 2258},
};

bool SameNoCase(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

const CharsetName *ByNumber(uintptr_t mib)
{
    for (const CharsetName &c : kCharsets)
        if (c.mib == mib) return &c;
    return nullptr;
}

/* ---- code-point tables -------------------------------------------------- */

using MapTable = std::array<ULONG, 256>;

/* Converts every byte of the set on its own; a byte the set does not
 * define (or that iconv cannot convert alone) maps to 0.  NULL when iconv
 * does not know the set. */
std::unique_ptr<MapTable> BuildTable(const char *name)
{
    iconv_t cd = iconv_open("UCS-4LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    auto table = std::make_unique<MapTable>();
    for (unsigned c = 0; c < 256; ++c) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);   /* fresh state per byte */
        char in = static_cast<char>(c);
        unsigned char out[8] = {};
        char *ip = &in, *op = reinterpret_cast<char *>(out);
        size_t il = 1, ol = sizeof out;
        ULONG cp = 0;
        /* the second call flushes a character that waits for a combining
         * mark (windows-1255, windows-1258) */
        if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 &&
            iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1) &&
            sizeof out - ol == 4)
            cp = out[0] | (ULONG(out[1]) << 8) | (ULONG(out[2]) << 16) | (ULONG(out[3]) << 24);
        (*table)[c] = cp;
    }
    iconv_close(cd);
    return table;
}

struct TableCache {
    std::mutex mu;                                       /* guards tables */
    std::map<uint32_t, std::unique_ptr<MapTable>> tables; /* by MIBenum; NULL: none */
};

TableCache &Cache()
{
    static TableCache *c = new TableCache;   /* tables stay valid until exit */
    return *c;
}

const MapTable *TableFor(uintptr_t mib)
{
    const CharsetName *cs = ByNumber(mib);
    if (!cs || cs->multiByte) return nullptr;
    TableCache &c = Cache();
    std::lock_guard<std::mutex> g(c.mu);
    auto it = c.tables.find(cs->mib);
    if (it == c.tables.end()) it = c.tables.emplace(cs->mib, BuildTable(cs->name)).first;
    return it->second.get();
}

uintptr_t DF_ObtainCharsetInfo(ULONG knownTag, uintptr_t knownValue, ULONG wantedTag)
{
    try {
        if (knownTag != DFCS_NUMBER) return 0;
        const CharsetName *cs = ByNumber(knownValue);
        if (!cs) return 0;
        if (wantedTag == DFCS_NAME) return reinterpret_cast<uintptr_t>(cs->name);
        if (wantedTag == DFCS_NUMBER) return cs->mib;
        if (wantedTag == DFCS_MAPTABLE) {
            const MapTable *t = TableFor(cs->mib);
            return t ? reinterpret_cast<uintptr_t>(t->data()) : 0;
        }
        return 0;
    } catch (...) {
        return 0;
    }
}

Library g_diskfontLib = {};
DiskfontIFace g_diskfont = {{&g_diskfontLib, 1}, DF_ObtainCharsetInfo};

/* ---- locale --------------------------------------------------------------- */

char *Dup(const std::string &s)
{
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

void L_CloseLocale(Locale *loc)
{
    if (!loc) return;
    std::free(loc->loc_LocaleName);
    std::free(loc->loc_LanguageName);
    delete loc;
}

Locale *L_OpenLocale(CONST_STRPTR /*name*/)
{
    try {
        /* every name opens the current locale: the layer has only one */
        auto *loc = new Locale{};
        const Settings &s = settings();
        loc->loc_LocaleName = Dup(s.language + ".prefs");
        loc->loc_LanguageName = Dup(s.language + ".language");
        loc->loc_CodeSet = CharsetNumber(s.codeset);
        if (!loc->loc_LocaleName || !loc->loc_LanguageName) {
            L_CloseLocale(loc);
            return nullptr;
        }
        return loc;
    } catch (...) {
        return nullptr;
    }
}

LocaleIFace g_locale = {L_OpenLocale, L_CloseLocale};

} // namespace

namespace detail {
DiskfontIFace *Diskfont() { return &g_diskfont; }
} // namespace detail

LocaleIFace *LocaleIF() { return &g_locale; }

uint32_t CharsetNumber(const std::string &name)
{
    for (const CharsetName &c : kCharsets)
        if (SameNoCase(c.name, name.c_str())) return c.mib;
    for (const auto &a : kAliases)
        if (SameNoCase(a.first, name.c_str())) return a.second;
    return 0;
}

} // namespace platform
