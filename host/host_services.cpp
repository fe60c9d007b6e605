/* host_services.cpp -- the reference host's callback table: the module's
 * reports, the stand-ins for the services it never calls, the table and
 * the interfaces handed to InitModule; and the character sets at the
 * edge of the host. */
#include "host.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>

namespace host {

namespace {

/* The module's reports: fmt with its arguments laid out one after another
 * as pointer-sized values (%s a string, %ld/%lu/%d/%u/%x a number), kept
 * for the program to show. */
std::vector<std::string> &ReportList()
{
    static std::vector<std::string> list;
    return list;
}

void KeepReport(CONST_STRPTR fmt, APTR args)
{
    const auto *arg = static_cast<const uintptr_t *>(args);
    std::string out;
    for (const char *p = fmt; *p != '\0'; p++) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        p++;
        if (*p == '%') {
            out += '%';
            continue;
        }
        while (*p == 'l')
            p++;
        if (*p == '\0' || arg == nullptr)
            break;
        const uintptr_t v = *arg++;
        char num[32];
        switch (*p) {
        case 's':
            out += v != 0 ? reinterpret_cast<const char *>(v) : "";
            break;
        case 'd':
            std::snprintf(num, sizeof(num), "%ld", static_cast<long>(static_cast<intptr_t>(v)));
            out += num;
            break;
        case 'x':
        case 'X':
            std::snprintf(num, sizeof(num), "%lx", static_cast<unsigned long>(v));
            out += num;
            break;
        default:
            std::snprintf(num, sizeof(num), "%lu", static_cast<unsigned long>(v));
            out += num;
            break;
        }
    }
    ReportList().push_back(out);
}

/* A report is kept also when the document has taken all memory but the
 * host's reserve; should even that fail, it goes to standard error as it
 * stands, so that it is not lost. */
void ReportErrorA(CONST_STRPTR fmt, APTR args)
{
    if (fmt == nullptr)
        return;
    try {
        KeepReport(fmt, args);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "odshost: warning: no memory to keep a report: %s\n", fmt);
    }
}

/* Harmless stand-ins for the services the module never calls. */
void CalculatePageDPIStub(Page *) {}
STRPTR Coord2StringStub(BOOL, long, long) { return nullptr; }
STRPTR AllocStringLengthStub(CONST_STRPTR text, long len)
{
    if (text == nullptr || len < 0)
        return nullptr;
    std::string s(text, strnlen(text, static_cast<size_t>(len)));
    return AllocString(s.c_str());
}
STRPTR itaStub(double, long, UBYTE) { return nullptr; }

template <typename F>
HostFunc Entry(F f)
{
    return reinterpret_cast<HostFunc>(f);
}

} // namespace

HostFunc *FunctionTable()
{
    static HostFunc table[HOST_FUNCTIONS] = {
        Entry(ReportErrorA), Entry(NewPage), Entry(CalculatePageDPIStub),
        Entry(NewCell), Entry(UpdateCellTextFromFile), Entry(SetTableSize),
        Entry(FindColorPen), Entry(AddPen), Entry(Coord2StringStub),
        Entry(pixel), Entry(mm), Entry(AllocStringLengthStub),
        Entry(AllocString), Entry(FreeString), Entry(itaStub),
        Entry(ChangeFontInfoA), Entry(AddName),
    };
    return table;
}

Interfaces DefaultInterfaces()
{
    Interfaces ifs;
    ifs.exec = platform::Exec();
    ifs.dos = platform::DOS();
    ifs.utility = platform::Utility();
    ifs.locale = platform::LocaleIF();
    return ifs;
}

std::vector<std::string> TakeReports()
{
    std::vector<std::string> taken;
    taken.swap(ReportList());
    return taken;
}

/* ---- character sets at the edge ---- */

namespace {

std::string Iconv(const std::string &text, const char *to, const char *from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text;
    std::string out;
    std::string in = text;
    char *ip = in.data();
    size_t il = in.size();
    char buf[4096];
    while (il > 0) {
        char *op = buf;
        size_t ol = sizeof buf;
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        out.append(buf, static_cast<size_t>(op - buf));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            out += '?';   /* a character the other side cannot hold */
            ip++;
            il--;
            /* one "?" for the character, not one for each of its bytes:
             * the rest of a UTF-8 sequence goes with its first byte */
            if (std::strcmp(from, "UTF-8") == 0)
                while (il > 0 && (static_cast<unsigned char>(*ip) & 0xC0) == 0x80) {
                    ip++;
                    il--;
                }
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

std::string HostToUtf8(const char *text)
{
    if (text == nullptr)
        return "";
    return Iconv(text, "UTF-8", platform::settings().codeset.c_str());
}

std::string Utf8ToHost(const std::string &text)
{
    return Iconv(text, platform::settings().codeset.c_str(), "UTF-8");
}

} // namespace host
