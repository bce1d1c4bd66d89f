/*
 * Reads from descriptors, lists folders and resolves paths, with failures told as error numbers or
 * through errno. Both reads go through retried, which carries on after a signal unless stop is
 * set. A listing takes whole blocks of entries where the system offers that, and goes entry by
 * entry otherwise.
 */
#include "files/system/io.h"

#if LNMAP_HAVE_GETDENTS64
#include <dirent.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/system/system.h"

namespace lnmap::files {

namespace {

template <class Read>
ssize_t retried(const std::atomic<int>* stop, Read read) {
    for (;;) {
        // Looked at before each try, the first included. No call has failed here, so errno is set
        // by hand to look like an interrupted read.
        if (stopped(stop)) {
            errno = EINTR;
            return -1;
        }
        const ssize_t got = read();
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace

ssize_t readSome(int fd, void* into, std::size_t size, const std::atomic<int>* stop) {
    return retried(stop, [&] { return sys().read(fd, into, size); });
}

#if LNMAP_HAVE_GETDENTS64
// Linux's entries as getdents64 lays them out, one after another.
int listedAtOnce(int fd, const std::function<void(const char*, unsigned char)>& each, bool& opened) {
    // One buffer for each thread, so each must not list another folder on the same thread: that
    // would overwrite the entries still being walked.
    alignas(dirent64) thread_local unsigned char entries[32768];
    opened = false;
    for (bool first = true;; first = false) {
        const ssize_t got = sys().folderEntries(fd, entries, sizeof entries, first);
        if (got < 0) return errno;
        // Set even for an empty folder, so a caller can tell a listing that never began from one
        // that broke off after some entries.
        opened = true;
        if (got == 0) return 0;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                each(entry->d_name, entry->d_type);
            // Entries vary in length: with two of 24 and 32 bytes, at goes 0, 24, 56 and stops at
            // got.
            at += entry->d_reclen;
        }
    }
}
#endif

int listFolder(int fd, const std::function<void(const char*, unsigned char)>& each, bool& opened) {
#if LNMAP_HAVE_GETDENTS64
    if (sys().folderEntries != nullptr) return listedAtOnce(fd, each, opened);
#endif
    // A listing of its own, on a descriptor of its own (the listing owns it).
    opened = false;
    // closedir closes the descriptor it was given, and fd has to stay open for the caller.
    const int listed = sys().dup(fd);
    FolderListing* dir = listed >= 0 ? sys().fdopendir(listed) : nullptr;
    if (dir == nullptr) {
        const int err = errno;
        if (listed >= 0) (void)sys().close(listed);  // never read: a failed close loses nothing
        return err;
    }
    opened = true;
    errno = 0;
    while (const FolderEntry* entry = sys().readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            each(entry->d_name, entry->d_type);
        // readdir returns null both at the end and on failure, and each may have changed errno:
        // cleared, it tells the two apart.
        errno = 0;
    }
    const int readError = errno;
    (void)sys().closedir(dir);  // read only: a failed close loses nothing
    return readError;
}

bool readAtBesideRead() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

ssize_t readSomeAt(int fd, void* into, std::size_t size, off_t at, const std::atomic<int>* stop) {
    return retried(stop, [&] { return sys().pread(fd, into, size, at); });
}

int resolvePath(const std::string& path, std::string& resolved) {
    // realpath allocates the answer, which is ours to free; on failure resolved is left as it was.
    char* answer = sys().realpath(path.c_str());
    if (answer == nullptr) return errno;
    resolved = answer;
    std::free(answer);
    return 0;
}

}  // namespace lnmap::files
