/* settings.cpp -- the one record of settings of the platform layer. */
#include "platform.h"

namespace platform {

Settings &settings()
{
    static Settings s;
    return s;
}

} // namespace platform
