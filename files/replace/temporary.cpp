#include "files/replace/temporary.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "files/find/temporary_name.h"
#include "files/system/system.h"

namespace lnmap::files {

namespace {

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

}  // namespace

int makeTemporaryFile(int folder, mode_t mode, std::string& name) {
    const int fd =
        underNewTemporaryName(name, [&](const char* given) { return sys().openUnnamed(folder, mode, given); });
    name.clear();  // it has none to the rest of the program until it is named
    if (fd >= 0) return fd;
    return underNewTemporaryName(name, [&](const char* given) {
        return sys().openat(folder, given, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
}

int nameTemporaryFile(int fd, int folder, std::string& name) {
    std::string given;
    const int linked =
        underNewTemporaryName(given, [&](const char* tried) { return sys().linkUnnamed(fd, folder, tried); });
    if (linked == 0) name = std::move(given);
    return linked;
}

}  // namespace lnmap::files
