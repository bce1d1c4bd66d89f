// A file found to convert, with the rules the tree gives it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "files/find/folders.h"
#include "files/git/git_rule.h"
#include "files/vocabulary/outcome.h"

namespace lnmap::files {

// A regular file to convert: its folder, its name there, and its size when
// it was found (0 where the walk did not ask: with no progress line to draw,
// a folder's listing tells regular files without a stat of each).
struct Target {
    std::shared_ptr<Folder> folder;
    std::string name;
    std::uint64_t size = 0;
    GitRule git;                    // with --gitattributes: what git gives it
    Origin origin = Origin::found;  // named: an operand, or in a list of names; told when left alone
    std::string called;             // a link followed to it: the link's name as given, for messages

    // Its path as the user would write it, for messages.
    std::string path() const { return called.empty() ? folder->pathOf(name) : called; }
};

}  // namespace lnmap::files
