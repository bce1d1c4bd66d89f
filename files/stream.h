// The operand -: standard input converted to standard output by the pair
// rule, as a file is (-f, -t, --bom, --final-line-end), or counted (--info,
// --check). What the stream is, binary or text, is judged by its first
// mebibyte, which is read before anything is written.
#pragma once

#include <atomic>

#include "files/report/report.h"
#include "files/vocabulary/settings.h"

namespace lnmap::files {

// Whether the operands name the stream: the one operand -, with no list.
bool namesStream(const Settings& settings);

// Converts or counts standard input; tells report what became of it, on
// standard error (standard output is the stream's own).
void convertStream(const Settings& settings, Report& report, const std::atomic<int>& stop);

}  // namespace lnmap::files
