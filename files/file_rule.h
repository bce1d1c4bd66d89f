// A file's target line end, chosen before it is read: by git, by the
// .editorconfig files above it, or by -t, and the words that say which.
#pragma once

#include <string>

#include "files/report.h"
#include "files/settings.h"
#include "files/walk.h"

namespace lnmap::files {

struct FileRule {
    // Whether the file is read: to convert it (or to tell what it holds),
    // or left (outcome, reason) before it is opened.
    bool read = true;
    LineEnd to{};
    // Which rule gives `to` ("crlf by .editorconfig"), for --info, -v and
    // --check -v; empty where -t alone decides without rules.
    std::string words;
    bool judged = false;  // text=auto: converted only where git's test finds it text
    Outcome outcome = Outcome::failed;
    std::string reason;
};

FileRule ruleOf(const Settings& settings, const Target& target);

}  // namespace lnmap::files
