// A file's rule, chosen before it is read: its target line end by git, by
// the .editorconfig files above it, or by -t, and the words that say which;
// then each other property's, by its module (properties/).
//
// The room rules/: git's, EditorConfig's and the command line's rules for a
// file, composed; it includes properties/, editorconfig/, git/, facts/,
// text/, system/ and vocabulary/.
#pragma once

#include <string>

#include "files/editorconfig/editorconfig.h"
#include "files/git/git_rule.h"
#include "files/properties/rule.h"
#include "files/vocabulary/outcome.h"
#include "files/vocabulary/settings.h"

namespace lnmap::files {

// git: what git gives it, with --gitattributes; editorconfig: what the
// .editorconfig files say of it, with --editorconfig; name: its name in its
// folder (empty for the stream), for the patterns of --keep-markdown-breaks.
FileRule ruleOf(const Settings& settings, const GitRule& git, const EditorconfigRule& editorconfig,
                const std::string& name = {});

}  // namespace lnmap::files
