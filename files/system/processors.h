// The processors this process may run on: its affinity mask where the
// system has one (taskset, a container's share), else those online.
#pragma once

namespace lnmap::files {

unsigned usableProcessors();

}  // namespace lnmap::files
