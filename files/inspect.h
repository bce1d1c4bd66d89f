// Reading a file to see what it holds: whole into the head buffer where it
// fits, counting its line ends (and with text=auto applying git's test for
// text), and stopping early where the start of a large file already shows
// that it changes, so that it is converted as it is read on.
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "engine/line_end_converter.h"
#include "files/report.h"
#include "files/stream_conversion.h"

namespace lnmap::files {

// What reading a file is for.
struct Looking {
    unsigned from;       // the kinds converted
    LineEnd to;          // what they become
    bool onlyLooking;    // --check, --info or git's test: read it all
    bool judged;         // apply git's test for text
    bool convertBinary;  // a NUL byte does not end the reading early
    bool info;           // read all of a binary file too
};

struct Inspection {
    LineEndCounts counts;     // of all of it, where read to its end
    std::size_t filled = 0;   // its bytes in the head buffer
    bool spilled = false;     // it did not fit in the head buffer
    int readError = 0;        // the error number of a read that failed
    bool notText = false;     // judged, and git's test finds it not text
    bool convertNow = false;  // its start shows it changes: convert it reading on (headFirst)
};

// Reads the file open at fd, of the size st gives, into buffers.head;
// bytes read are told to report.
Inspection inspect(int fd, const struct stat& st, const Looking& looking, JobBuffers& buffers, Report& report);

}  // namespace lnmap::files
