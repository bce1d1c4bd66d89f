// The exit statuses of both programs: the filter's, which lnmap-files keeps
// for the same meanings.
#pragma once

namespace lnmap {

enum ExitStatus : int {
    kStatusDone = 0,
    kStatusWouldChange = 1,  // lnmap-files --check: some file would change
    kStatusBadParameters = 2,
    kStatusNoMemory = 3,  // the filter: no work block
    kStatusFailed = 4,    // reading or writing failed (the filter's streams, some file)
};

}  // namespace lnmap
