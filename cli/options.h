// Format names on the command line.
#pragma once

#include "engine/translate.h"

namespace lnmap {

// The command line's two settings: what is recognised in the input and what
// is written in its place. Both start as CR LF.
extern LineEnd sourceLineEnd;
extern LineEnd targetLineEnd;

// Sets lineEnd from a format name: "mac" is CR, "unix" is LF (ASCII letters
// compared without regard to case), and every other name is CR LF.
void setLineEndFromName(LineEnd& lineEnd, const char* name);

}  // namespace lnmap
