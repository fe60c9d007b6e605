/* internal.h -- what the files of the platform layer share among
 * themselves and show to nobody else. */
#ifndef PLATFORM_INTERNAL_H
#define PLATFORM_INTERNAL_H

#include "platform.h"

namespace platform::detail {

/* The diskfont interface that GetInterface hands out for diskfont.library
 * (locale.cpp). */
DiskfontIFace *Diskfont();

/* Takes room for a write of n bytes from the space SetDiskSpace gave
 * (dos.cpp); the number of bytes that fit, n when there is no limit. */
size_t ClaimDiskSpace(size_t n);

} // namespace platform::detail

#endif
