#include "cli/platform.h"

#include <cstdlib>

namespace lnmap {

namespace {
const Platform* installed = nullptr;
}

const Platform& platform() { return installed != nullptr ? *installed : systemPlatform(); }

void usePlatform(const Platform* replacement) { installed = replacement; }

namespace {
// Volatile, so that the store that keeps the block reachable is not dropped.
unsigned char* volatile keptBlock = nullptr;
}  // namespace

unsigned char* allocateKeptBlock(std::uint32_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size));
    keptBlock = block;
    return block;
}

}  // namespace lnmap
