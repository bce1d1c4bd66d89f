// Strings written into --json's lines.
#pragma once

#include <string>

namespace lnmap::files {

// A name as a JSON string, quotes included: valid UTF-8 as it is, control
// characters escaped, and each byte that is not UTF-8 as the lone surrogate
// U+DC00 + byte (as Python's surrogateescape reads it back).
std::string jsonString(const std::string& name);

}  // namespace lnmap::files
