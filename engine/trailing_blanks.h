// Trailing blanks as files hold them: the spaces and tabs that stand right
// before a CR or an LF. The finder the engine chose for this processor (its
// block kernels at every level, one byte at a time at none).
#pragma once

#include "engine/block_calls.h"
#include "engine/utf16_line_ends.h"

namespace lnmap {

// The first space or tab in [p, end - 1) with CR or LF right after it, or
// end; chosen once for a conversion, like its kernels.
BlankFinder blankFinder();
// As blankFinder, for UTF-16 text: in units, of the byte order units holds.
Blank16Finder blank16Finder();
Blank16Units blank16Units(ByteOrder order);

}  // namespace lnmap
