#include "cli/platform.h"

#include <cstdlib>

#include "cli/swappable.h"

namespace lnmap {

namespace {
Swappable<Platform, systemPlatform> calls;
}

const Platform& platform() { return calls.get(); }

void usePlatform(const Platform* replacement) { calls.install(replacement); }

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
