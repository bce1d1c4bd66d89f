// Names as shown on a stream: as they are to a pipe or a file (scripts
// read them), without their control characters on a terminal.
#pragma once

#include <string>

namespace lnmap::files {

// A name as shown on a stream: as it is (scripts read it), except on a
// terminal, where each control character shows as '?', as ls shows them, so
// that a name can't move the cursor, retitle the window or hide what
// follows it: C0 controls and DEL, and C1 controls (U+0080 to U+009F, or in
// a name that is not UTF-8 their raw bytes 80 to 9F).
std::string shownName(const std::string& name, bool terminal);

}  // namespace lnmap::files
