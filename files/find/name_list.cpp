/*
 * Reads a list in blocks and cuts it at each NUL, so names reach take while the rest is still
 * unread. A name split between two blocks grows in pending until its NUL turns up. What is left
 * there at the end counts as a name only if the input was read to its end.
 */
#include "files/find/name_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/system/io.h"
#include "files/system/system.h"

namespace lnmap::files {

void readNameList(const std::string& list, Report& report, const std::atomic<int>* stop,
                  const std::function<void(const std::string&)>& take, const std::function<void()>& beforeRead) {
    int fd = list == "-" ? STDIN_FILENO : sys().openat(AT_FDCWD, list.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        report.error(list, reasonOf(errno));
        return;
    }
    std::string pending;  // the start of a name whose end is not read yet
    char buffer[65536];
    for (;;) {
        if (beforeRead) beforeRead();
        const ssize_t got = readSome(fd, buffer, sizeof buffer, stop);
        if (got < 0) {
            // An interrupted read is not told as an error, but it ends the list all the same.
            if (errno != EINTR) report.error(list, reasonOf(errno));
            // Without this, the start of a name cut off by the failure, say "src/ma" of
            // "src/main.c", would be taken below as a whole one.
            pending.clear();
            break;
        }
        if (got == 0) break;
        const char* at = buffer;
        const char* const end = buffer + got;
        // Looked at before each name, so a stop also drops the names already in the buffer.
        while (at < end && !stopped(stop)) {
            const char* nul = static_cast<const char*>(std::memchr(at, '\0', static_cast<std::size_t>(end - at)));
            if (nul == nullptr) {
                pending.append(at, end);
                break;
            }
            pending.append(at, nul);
            // Two NULs in a row, or one at the very start, give an empty name; it is reported and
            // the list goes on.
            if (pending.empty()) {
                report.error(list, "an empty name in the list");
            } else {
                take(pending);
            }
            pending.clear();
            at = nul + 1;
        }
        if (stopped(stop)) break;
    }
    if (!pending.empty() && !stopped(stop)) take(pending);  // the last name, without its NUL
    if (fd != STDIN_FILENO) (void)sys().close(fd);          // read only: a failed close loses nothing
}

}  // namespace lnmap::files
