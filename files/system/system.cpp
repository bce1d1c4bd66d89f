/*
 * Keeps the one table of calls that sys() hands out and useSystem swaps.
 */
#include "files/system/system.h"

#include "cli/swappable.h"

namespace lnmap::files {

namespace {
Swappable<System, realSystem> calls;
}  // namespace

const System& sys() { return calls.get(); }

void useSystem(const System* replacement) { calls.install(replacement); }

}  // namespace lnmap::files
