// The names of lnmap-files' temporary files: made and recognised here alone,
// so that a name from any source (an operand, a list, a walk) that one of
// them left is told apart the same way.
#pragma once

#include <cerrno>
#include <string>

namespace lnmap::files {

// The prefix of every temporary file's name; 16 hex digits follow it.
inline constexpr char kTemporaryPrefix[] = ".lnmap-files-";

// A name for a new temporary file, not made before in this process.
std::string newTemporaryName();
// Gives a new file a name not taken: make(name) is tried with new names
// until it succeeds or fails other than by EEXIST, 100 times at most.
// Returns make's last answer (0 or a descriptor on success, -1 with errno).
template <class Make>
int underNewTemporaryName(std::string& name, Make make) {
    int made = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = newTemporaryName();
        made = make(name.c_str());
        if (made >= 0 || errno != EEXIST) break;
    }
    return made;
}
// Whether a name (without its folder) is one of lnmap-files' temporary files.
bool isTemporaryName(const char* name);

}  // namespace lnmap::files
