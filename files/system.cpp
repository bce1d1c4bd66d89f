/*
 * Keeps the file system calls in one table of function pointers, reached through sys(), that can
 * be swapped whole at run time.
 */
#include "files/system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace lnmap::files {

namespace {

int openAt(int dir, const char* name, int flags, mode_t mode) { return ::openat(dir, name, flags, mode); }
int statAt(int dir, const char* name, struct stat* st, int flags) { return ::fstatat(dir, name, st, flags); }
int startWriteback(int fd, off_t from, off_t count) {
#ifdef SYNC_FILE_RANGE_WRITE
    return ::sync_file_range(fd, from, count, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)from, (void)count;
    // Zero reads as success: early writeback is only a hint.
    return 0;
#endif
}

// Filled by position, so the order must match System's members.
const System kReal = {openAt,      ::read,         ::pread,     ::write,     ::fstat,        statAt,     ::fchown,
                      ::fchmod,    ::flistxattr,   ::fgetxattr, ::fsetxattr, ::fremovexattr, ::futimens, ::fsync,
                      ::fdatasync, startWriteback, ::syncfs,    ::fstatvfs,  ::renameat,     ::unlinkat, ::close};

const System* installed = &kReal;

}  // namespace

const System& sys() { return *installed; }

// Stores the pointer, not a copy: the replacement must outlive its use. Null restores kReal.
// Nothing here synchronises the swap with threads calling sys().
void useSystem(const System* replacement) { installed = replacement != nullptr ? replacement : &kReal; }

const System& realSystem() { return kReal; }

}  // namespace lnmap::files
