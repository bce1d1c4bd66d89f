// The POSIX names lnmap-files is written with, on Windows: the C runtime's
// where it has them, and ours for the rest, with the meaning the Windows
// system layer (system_windows.cpp) gives them. Descriptors are that layer's
// own numbers, not the C runtime's.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

// Open flags the C runtime lacks, in bits it does not use.
#define O_NOFOLLOW 0x10000
#define O_DIRECTORY 0x20000
#define O_NONBLOCK 0x40000
#define O_CLOEXEC 0x80000
#define O_NOCTTY 0

#define AT_FDCWD (-100)
#define AT_SYMLINK_NOFOLLOW 0x100
#define AT_REMOVEDIR 0x200

#define S_IFLNK 0xA000
#define S_ISLNK(m) (((m)&S_IFMT) == S_IFLNK)

// A folder entry's kind, as readdir tells it.
#define DT_UNKNOWN 0
#define DT_DIR 4
#define DT_REG 8
#define DT_LNK 10

// A filesystem mounted read-only (statvfs's f_flag).
#define ST_RDONLY 1

// How a child ended, as waitpid tells it: on Windows its exit code.
#define WIFEXITED(status) 1
#define WEXITSTATUS(status) (status)
#define WIFSIGNALED(status) 0
#define WTERMSIG(status) 0

using uid_t = unsigned;
using gid_t = unsigned;

namespace lnmap::files {

// A file as fstat describes it. Device is the volume's serial number and
// inode the file's index on it, which together name a file as on POSIX;
// the mode holds the kind and the owner's write bit for the read-only
// attribute; ctim is the time its metadata last changed.
struct FileStatus {
    std::uint64_t st_dev = 0;
    std::uint64_t st_ino = 0;
    mode_t st_mode = 0;
    std::uint32_t st_nlink = 0;
    uid_t st_uid = 0;
    gid_t st_gid = 0;
    off_t st_size = 0;
    timespec st_atim{};
    timespec st_mtim{};
    timespec st_ctim{};
    std::uint32_t st_attributes = 0;  // the file's Windows attributes
};

struct FilesystemStatus {
    unsigned long f_flag = 0;
};

struct FolderEntry {
    // A name's UTF-16 units written as UTF-8 (a lone surrogate as its own
    // three bytes, so that every name is given back as it is): at most 255
    // units of three bytes.
    char d_name[768];
    unsigned char d_type = DT_UNKNOWN;
};

// A folder being listed (system_windows.cpp).
struct FolderListing;

}  // namespace lnmap::files
