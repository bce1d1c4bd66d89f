// Format names on the command line.
#pragma once

#include "translate.h"

namespace lnmap {

// Sets lineEnd from a format name: "mac" is CR, "unix" is LF (ASCII letters
// compared without regard to case), and every other name is CR LF.
void setLineEndFromName(LineEnd& lineEnd, const char* name);

}  // namespace lnmap
