/*
 * Returns the installed platform, or the system's own while none is installed or after null.
 */
#include "platform.h"

namespace lnmap {

namespace {
const Platform* installed = nullptr;
}

const Platform& platform() { return installed != nullptr ? *installed : systemPlatform(); }

void usePlatform(const Platform* replacement) { installed = replacement; }

}  // namespace lnmap
