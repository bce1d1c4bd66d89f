// The system calls of lnmap-files on POSIX systems.
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#if LNMAP_HAVE_INODE_FLAGS
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include "files/system/io.h"
#include "files/system/system.h"
#if LNMAP_HAVE_LINUX_XATTR
#include <sys/xattr.h>
#endif
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace lnmap::files {

namespace {

int openAt(int dir, const char* name, int flags, mode_t mode) { return ::openat(dir, name, flags, mode); }
int statAt(int dir, const char* name, FileStatus* st, int flags) { return ::fstatat(dir, name, st, flags); }
int startWriteback(int fd, off_t from, off_t count) {
#if LNMAP_HAVE_SYNC_FILE_RANGE
    return ::sync_file_range(fd, from, count, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)from, (void)count;
    return 0;  // only a hint: the flush writes it all
#endif
}

char* resolvedPath(const char* path) { return ::realpath(path, nullptr); }

bool nameMatches(const char* pattern, const char* name) { return ::fnmatch(pattern, name, 0) == 0; }

#if LNMAP_HAVE_INODE_FLAGS
int getInodeFlags(int fd, int* flags) { return ::ioctl(fd, FS_IOC_GETFLAGS, flags); }
int setInodeFlags(int fd, int flags) { return ::ioctl(fd, FS_IOC_SETFLAGS, &flags); }
#else
int getInodeFlags(int, int*) { return errno = ENOTTY, -1; }
int setInodeFlags(int, int) { return errno = ENOTTY, -1; }
#endif

int endChild(pid_t child) { return ::kill(child, SIGKILL); }

#if LNMAP_HAVE_SYNC_FILE_RANGE
int writtenBack(int fd) {
    return ::sync_file_range(fd, 0, 0,
                             SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}
#else
int writtenBack(int fd) { return ::fdatasync(fd); }
#endif

#if LNMAP_HAVE_UNNAMED_FILES
// Only where such a file can be named later: through /proc, which any user
// may, or without it by the descriptor itself, which needs a privilege.
bool unnamedCanBeLinked() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0;
    return can;
}
int openUnnamed(int dir, mode_t mode, const char*) {
    if (!unnamedCanBeLinked()) return errno = EOPNOTSUPP, -1;
    return ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}
// By the descriptor itself where this process may (it needs a privilege),
// else through /proc; which one works is learnt once.
int linkUnnamed(int fd, int dir, const char* name) {
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT && errno != EPERM) return -1;
        byDescriptor.store(false, std::memory_order_relaxed);
    }
    char path[64];
    (void)std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, path, dir, name, AT_SYMLINK_FOLLOW);
}
#else
int openUnnamed(int, mode_t, const char*) { return errno = EOPNOTSUPP, -1; }
int linkUnnamed(int, int, const char*) { return errno = EOPNOTSUPP, -1; }
#endif

#if LNMAP_HAVE_SYNCFS
int syncFilesystem(int fd) { return ::syncfs(fd); }
#else
// Nothing to do at once: each file's own flush writes it, and each folder's
// its renames.
int syncFilesystem(int) { return 0; }
#endif

#if LNMAP_HAVE_LINUX_XATTR
ssize_t listAttributes(int fd, char* names, std::size_t size) { return ::flistxattr(fd, names, size); }
ssize_t getAttribute(int fd, const char* name, void* value, std::size_t size) {
    return ::fgetxattr(fd, name, value, size);
}
int setAttribute(int fd, const char* name, const void* value, std::size_t size, int flags) {
    return ::fsetxattr(fd, name, value, size, flags);
}
int removeAttribute(int fd, const char* name) { return ::fremovexattr(fd, name); }
#else
// No extended attributes to keep: as a filesystem without them.
ssize_t listAttributes(int, char*, std::size_t) { return errno = ENOTSUP, -1; }
ssize_t getAttribute(int, const char*, void*, std::size_t) { return errno = ENOTSUP, -1; }
int setAttribute(int, const char*, const void*, std::size_t, int) { return errno = ENOTSUP, -1; }
int removeAttribute(int, const char*) { return errno = ENOTSUP, -1; }
#endif

#if LNMAP_HAVE_GETDENTS64
ssize_t folderEntries(int fd, void* into, std::size_t size, bool first) {
    if (first && ::lseek(fd, 0, SEEK_SET) < 0) return -1;
    return ::getdents64(fd, into, size);
}
#else
constexpr ssize_t (*folderEntries)(int, void*, std::size_t, bool) = nullptr;
#endif

int pipeClosedOnExec(int ends[2]) { return ::pipe2(ends, O_CLOEXEC); }
int socketPairClosedOnExec(int ends[2]) { return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends); }
// Where PATH finds a program, as posix_spawnp would look (the first
// executable regular file of that name; an empty entry is the current
// folder), looked for once a run: every git a run starts is the same, and
// each miss on the way costs the starting thread a failed exec. Empty
// where PATH holds none or is unset.
std::string programOnPath(const char* file) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, std::string> found;  // by name and PATH: where
    const char* const env = std::getenv("PATH");
    if (env == nullptr) return {};  // posix_spawnp's own default path
    const std::string path = env;
    const std::lock_guard<std::mutex> lock(mutex);
    if (const auto known = found.find({file, path}); known != found.end()) return known->second;
    std::string where;
    for (std::string_view rest = path; where.empty();) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + file;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            where = candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    found.emplace(std::pair{std::string(file), path}, where);
    return where;
}

int spawnOnPath(pid_t* child, const char* file, const posix_spawn_file_actions_t* actions, char* const argv[],
                char* const envp[]) {
    if (std::strchr(file, '/') == nullptr) {
        const std::string where = programOnPath(file);
        // Gone since, or no longer runnable: PATH searched again as ever.
        if (!where.empty() && ::posix_spawn(child, where.c_str(), actions, nullptr, argv, envp) == 0) return 0;
    }
    return ::posix_spawnp(child, file, actions, nullptr, argv, envp);
}

const System kReal = {
    .openat = openAt,
    .read = ::read,
    .pread = ::pread,
    .write = ::write,
    .fstat = ::fstat,
    .fstatat = statAt,
    .fchown = ::fchown,
    .fchmod = ::fchmod,
    .flistxattr = listAttributes,
    .fgetxattr = getAttribute,
    .fsetxattr = setAttribute,
    .fremovexattr = removeAttribute,
    .futimens = ::futimens,
    .getInodeFlags = getInodeFlags,
    .setInodeFlags = setInodeFlags,
    .fsync = ::fsync,
    .ftruncate = ::ftruncate,
    .writtenBack = writtenBack,
    .startWriteback = startWriteback,
    .syncfs = syncFilesystem,
    .fstatvfs = ::fstatvfs,
    .openUnnamed = openUnnamed,
    .linkUnnamed = linkUnnamed,
    .renameat = ::renameat,
    .unlinkat = ::unlinkat,
    .mkdirat = ::mkdirat,
    .close = ::close,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .dup = ::dup,
    .folderEntries = folderEntries,
    .realpath = resolvedPath,
    .nameMatches = nameMatches,
    .pipe = pipeClosedOnExec,
    .socketPair = socketPairClosedOnExec,
    .spawn = spawnOnPath,
    .waitpid = ::waitpid,
    .endChild = endChild,
    .poll = ::poll,
    .send = ::send,
    .recv = ::recv,
};

}  // namespace

const System& realSystem() { return kReal; }

bool openClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: fd itself, as those below it are open.
        const int opened = ::open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_NOCTTY);
        if (opened != fd) {
            if (opened >= 0) (void)::close(opened);  // not where it was needed: unused
            return false;
        }
    }
    return true;
}

std::size_t openFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<std::size_t>(limit.rlim_cur);
}

// Batches of more files, and more folders held open, go faster: as many
// descriptors as allowed.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        // Where it is refused the old limit stands: batches are sized to the
        // limit in force.
        (void)setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace lnmap::files
