// The system calls lnmap-files makes, on files and folders and to run git,
// as one table of functions, so that tests can make any of them fail on cue.
// Each has the POSIX call's own signature and answer (-1 and errno on
// failure, unless said otherwise).
//
// The room system/: the system layer (its Windows side in windows/), and
// the children it runs; it includes no other room of files/.
#pragma once

#ifdef _WIN32
#include "files/system/posix_windows.h"
#else
#include <dirent.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#endif

#include <cstddef>
#include <cstring>
#include <string>

namespace lnmap::files {

#ifndef _WIN32
// What the calls below describe files, filesystems and folders' entries
// with: on POSIX systems their own structures; on Windows ours of the same
// shape (posix_windows.h).
using FileStatus = struct stat;
using FilesystemStatus = struct statvfs;
using FolderListing = DIR;
using FolderEntry = dirent;
#endif
// What tells a file apart: its device and its inode there.
using FileDevice = decltype(FileStatus::st_dev);
using FileInode = decltype(FileStatus::st_ino);

struct System {
    int (*openat)(int dir, const char* name, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* into, std::size_t size);
    ssize_t (*pread)(int fd, void* into, std::size_t size, off_t at);
    ssize_t (*write)(int fd, const void* from, std::size_t size);
    int (*fstat)(int fd, FileStatus* st);
    int (*fstatat)(int dir, const char* name, FileStatus* st, int flags);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    ssize_t (*flistxattr)(int fd, char* names, std::size_t size);
    ssize_t (*fgetxattr)(int fd, const char* name, void* value, std::size_t size);
    int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
    int (*fremovexattr)(int fd, const char* name);
    int (*futimens)(int fd, const struct timespec times[2]);
    // A file's inode flags, as chattr sets them (FS_IOC_GETFLAGS and
    // FS_IOC_SETFLAGS on Linux); ENOTTY where the system or the filesystem
    // has none.
    int (*getInodeFlags)(int fd, int* flags);
    int (*setInodeFlags)(int fd, int flags);
    int (*fsync)(int fd);
    int (*ftruncate)(int fd, off_t size);
    // Waits until what was written to a file is written back, and tells
    // that file's own write-back errors, without flushing the disk's cache
    // (sync_file_range with both waits on Linux; elsewhere fdatasync, which
    // flushes it too).
    int (*writtenBack)(int fd);
    // Starts writing a range of a file to disk without waiting for it
    // (sync_file_range on Linux; elsewhere it does nothing).
    int (*startWriteback)(int fd, off_t from, off_t count);
    int (*syncfs)(int fd);
    int (*fstatvfs)(int fd, FilesystemStatus* st);
    // A new file without a name in a folder, open for writing (O_TMPFILE on
    // Linux); where every file has a name (Windows), one under the name
    // meanwhile that is deleted when closed until it is linked. -1 with
    // errno where the system or the filesystem has none.
    int (*openUnnamed)(int dir, mode_t mode, const char* meanwhile);
    // Gives such a file a name in a folder (linkat; on Windows a rename).
    int (*linkUnnamed)(int fd, int dir, const char* name);
    int (*renameat)(int fromDir, const char* from, int toDir, const char* to);
    int (*unlinkat)(int dir, const char* name, int flags);
    int (*mkdirat)(int dir, const char* name, mode_t mode);
    int (*close)(int fd);
    // A folder's listing, from a descriptor of its own (the listing owns it).
    FolderListing* (*fdopendir)(int fd);
    FolderEntry* (*readdir)(FolderListing* dir);
    int (*closedir)(FolderListing* dir);
    int (*dup)(int fd);
    // Entries of the folder open at fd, many at once as Linux lays them out
    // (getdents64), from its start where first: the bytes given, 0 at the
    // end. nullptr where the system has no such call: a listing is then read
    // with fdopendir (listFolder, io.h).
    ssize_t (*folderEntries)(int fd, void* into, std::size_t size, bool first);
    // A path with its links resolved (malloc'd), as realpath(path, nullptr).
    char* (*realpath)(const char* path);
    // Whether a file's name matches a shell pattern (fnmatch; on Windows,
    // PathMatchSpec, which ignores case).
    bool (*nameMatches)(const char* pattern, const char* name);

#ifndef _WIN32
    // Child processes (git) and the descriptors that talk to them.
    // A pipe, both ends close-on-exec (pipe2).
    int (*pipe)(int ends[2]);
    // A connected pair of stream sockets, close-on-exec (socketpair).
    int (*socketPair)(int ends[2]);
    // Starts file, looked up on PATH (posix_spawnp): 0, or the error number.
    int (*spawn)(pid_t* child, const char* file, const posix_spawn_file_actions_t* actions, char* const argv[],
                 char* const envp[]);
    pid_t (*waitpid)(pid_t child, int* status, int options);
    // Ends a child at once, whatever it waits for (SIGKILL).
    int (*endChild)(pid_t child);
    int (*poll)(pollfd* fds, nfds_t count, int timeout);
    ssize_t (*send)(int fd, const void* from, std::size_t size, int flags);
    ssize_t (*recv)(int fd, void* into, std::size_t size, int flags);
#else
    // Child processes (git) and the pipes that talk to them.
    // A pipe, neither end inherited by children.
    int (*pipe)(int ends[2]);
    // Starts file, looked up on PATH, with args and its standard streams on
    // streams (-1: the NUL device for input, ours for output and error),
    // our environment inherited: 0, or the error number.
    int (*spawn)(pid_t* child, const char* file, char* const argv[], const int streams[3]);
    // Waits for a child to end; status is its exit code.
    pid_t (*waitpid)(pid_t child, int* status, int options);
    // Ends a child at once, whatever it waits for (TerminateProcess).
    int (*endChild)(pid_t child);
#endif
};

// The calls in use: the system's own unless a test installed others.
const System& sys();
// Installs other calls (nullptr: the system's again). Not while files are converted.
void useSystem(const System* replacement);
// Installs other calls for its lifetime, the system's again however the
// scope ends.
class UsingSystem {
public:
    explicit UsingSystem(const System& replacement) { useSystem(&replacement); }
    ~UsingSystem() { useSystem(nullptr); }
    UsingSystem(const UsingSystem&) = delete;
    UsingSystem& operator=(const UsingSystem&) = delete;
};
// The system's own calls, for a test's replacements to pass on to.
const System& realSystem();

// A failed call's reason, as messages give it.
#ifdef _WIN32
std::string reasonOf(int err);  // the C runtime lacks the texts of some
#else
inline std::string reasonOf(int err) { return std::strerror(err); }
#endif

}  // namespace lnmap::files
