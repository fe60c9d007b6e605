/* iotype_variadic.cpp -- the variadic front end of the host's error report.
 *
 * The host's ReportErrorA takes a format and a pointer to its arguments laid
 * out one after another, as the system's formatting routines expect.  The
 * arguments are gathered here as pointer-sized values; no module code
 * reports this way, it is there for the host's interface.
 */
#include <cstdarg>

#include "iotype.h"

namespace {
constexpr int MAX_REPORT_ARGS = 16;
}

/* Passes fmt and up to 16 arguments (each taken as a pointer-sized value,
 * one per conversion of fmt) to ReportErrorA. */
void ReportError(CONST_STRPTR fmt, ...)
{
    if (ReportErrorA == nullptr || fmt == nullptr)
        return;
    int count = 0;
    for (CONST_STRPTR p = fmt; *p != '\0'; p++) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            p++;
            continue;
        }
        count++;
    }
    if (count > MAX_REPORT_ARGS)
        count = MAX_REPORT_ARGS;
    uintptr_t args[MAX_REPORT_ARGS] = {};
    va_list ap;
    va_start(ap, fmt);
    for (int i = 0; i < count; i++)
        args[i] = va_arg(ap, uintptr_t);
    va_end(ap);
    ReportErrorA(fmt, args);
}
