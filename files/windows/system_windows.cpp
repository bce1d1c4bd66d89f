// The system calls of lnmap-files on Windows, with the meaning the POSIX
// calls of the same names have, over the wide (UTF-16) API so that any name
// works, and the \\?\ form of every path so that none is too long.
// A descriptor is a number of this file's own table, which holds the handle
// and, for files and folders, the full path it was opened by: a call "at" a
// folder works on that path and a name in it.
//
// The room windows/: system/'s table and consoles on Windows; it includes
// system/ alone.
#include <windows.h>
// After windows.h, which it needs.
#include <shlwapi.h>
#include <winioctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "files/system/io.h"
#include "files/system/system.h"
#include "files/windows/wide_names.h"

static_assert(sizeof(off_t) == 8, "files past 2 GiB need a 64-bit off_t");

namespace lnmap::files {

struct FolderListing {
    int fd = -1;
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data{};
    bool pending = false;  // data holds an entry not yet given
    FolderEntry entry{};
};

namespace {

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_CANNOT_MAKE:
        case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE: return EBUSY;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_TOO_MANY_OPEN_FILES:
        case ERROR_NO_MORE_SEARCH_HANDLES: return EMFILE;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION: return ENOTSUP;
        case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_OPERATION_ABORTED: return EINTR;
        default: return EIO;
    }
}

// -1, with errno for the last Windows error.
int failed() {
    errno = errnoOf(GetLastError());
    return -1;
}

// The open descriptors: 0, 1 and 2 are the standard handles, the rest ours.
class Table {
public:
    struct Open {
        HANDLE handle = INVALID_HANDLE_VALUE;
        std::wstring path;  // the full path it was opened by; empty for a standard handle
        bool folder = false;
    };

    int add(HANDLE handle, std::wstring path, bool folder) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::size_t at = kFirst;
        while (at < open_.size() && open_[at].handle != INVALID_HANDLE_VALUE) ++at;
        if (at == open_.size()) open_.resize(at + 1);
        open_[at] = Open{handle, std::move(path), folder};
        return static_cast<int>(at);
    }
    // The handle of a descriptor; INVALID_HANDLE_VALUE with errno EBADF.
    HANDLE handle(int fd) {
        if (fd >= 0 && fd < static_cast<int>(kFirst)) {
            static const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
            return GetStdHandle(standard[fd]);
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        const Open* open = find(fd);
        if (open == nullptr) {
            errno = EBADF;
            return INVALID_HANDLE_VALUE;
        }
        return open->handle;
    }
    // What a descriptor was opened as; false with errno EBADF.
    bool get(int fd, Open& open) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const Open* found = find(fd);
        if (found == nullptr) {
            errno = EBADF;
            return false;
        }
        open = *found;
        return true;
    }
    // Gives a descriptor's file the path it was moved to.
    void rename(int fd, std::wstring path) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (Open* open = find(fd)) open->path = std::move(path);
    }
    // Takes a descriptor out of the table: its handle, to be closed.
    HANDLE remove(int fd) {
        const std::lock_guard<std::mutex> lock(mutex_);
        Open* open = find(fd);
        if (open == nullptr) return INVALID_HANDLE_VALUE;
        const HANDLE handle = open->handle;
        *open = Open{};
        return handle;
    }

private:
    // An open descriptor of ours; nullptr for any other number.
    Open* find(int fd) {
        if (fd < static_cast<int>(kFirst)) return nullptr;
        const auto at = static_cast<std::size_t>(fd);
        return at < open_.size() && open_[at].handle != INVALID_HANDLE_VALUE ? &open_[at] : nullptr;
    }

    static constexpr std::size_t kFirst = 3;
    std::mutex mutex_;
    std::vector<Open> open_ = std::vector<Open>(kFirst);
};

Table& table() {
    static Table open;
    return open;
}

// A path in the \\?\ form: what GetFullPathNameW makes of a name given by
// the user (relative to the current folder, "." and ".." resolved), with
// no limit to its length.
bool fullPath(std::string_view name, std::wstring& full) {
    std::wstring given = wideName(name);
    for (wchar_t& c : given) {
        if (c == L'/') c = L'\\';
    }
    if (given.rfind(L"\\\\?\\", 0) == 0) {
        full = given;
        return true;
    }
    std::wstring out(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = GetFullPathNameW(given.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
        if (size == 0) return failed(), false;
        if (size < out.size()) {
            out.resize(size);
            break;
        }
        out.resize(size);
    }
    if (out.rfind(L"\\\\", 0) == 0) {
        full = L"\\\\?\\UNC\\" + out.substr(2);
    } else {
        full = L"\\\\?\\" + out;
    }
    return true;
}

// The full path of a name in the folder open at dir (or the current folder).
bool pathAt(int dir, const char* name, std::wstring& full) {
    if (dir == AT_FDCWD) return fullPath(name, full);
    Table::Open folder;
    if (!table().get(dir, folder)) return false;
    if (!folder.folder) return errno = ENOTDIR, false;
    full = folder.path;
    if (full.empty() || full.back() != L'\\') full += L'\\';
    full += wideName(name);
    for (std::size_t i = folder.path.size(); i < full.size(); ++i) {
        if (full[i] == L'/') full[i] = L'\\';
    }
    return true;
}

// Whether a reparse point is a link to elsewhere (a symbolic link, a
// junction), as opposed to one that stands for the file's own content.
bool isLink(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

timespec timeOf(LARGE_INTEGER at) {
    // 100-nanosecond ticks since 1601.
    constexpr long long kEpoch = 116444736000000000LL;
    const long long ticks = at.QuadPart - kEpoch;
    long long seconds = ticks / 10000000;
    long long rest = ticks % 10000000;
    if (rest < 0) rest += 10000000, --seconds;
    return timespec{static_cast<time_t>(seconds), static_cast<long>(rest * 100)};
}

FILETIME fileTimeOf(const timespec& at) {
    const unsigned long long ticks = static_cast<unsigned long long>(at.tv_sec) * 10000000ULL +
                                     static_cast<unsigned long long>(at.tv_nsec) / 100 + 116444736000000000ULL;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

int statusOf(HANDLE handle, FileStatus* st) {
    *st = FileStatus{};
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return failed();
        st->st_mode = static_cast<mode_t>((type == FILE_TYPE_PIPE ? S_IFIFO : S_IFCHR) | 0600);
        st->st_nlink = 1;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(handle, &info) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        return failed();
    }
    DWORD tag = 0;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tagInfo{};
        if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tagInfo, sizeof tagInfo)) return failed();
        tag = tagInfo.ReparseTag;
    }
    st->st_dev = info.dwVolumeSerialNumber;
    st->st_ino = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    st->st_nlink = info.nNumberOfLinks;
    st->st_size = static_cast<off_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
    st->st_attributes = info.dwFileAttributes;
    const unsigned write = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0U : 0200U;
    unsigned mode = S_IFREG | 0444 | write;
    if (isLink(info.dwFileAttributes, tag)) {
        mode = S_IFLNK | 0777;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        mode = S_IFDIR | 0555 | write;
    }
    st->st_mode = static_cast<mode_t>(mode);
    st->st_atim = timeOf(basic.LastAccessTime);
    st->st_mtim = timeOf(basic.LastWriteTime);
    st->st_ctim = timeOf(basic.ChangeTime);
    return 0;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a path; with noFollow a link itself (ELOOP where one is found and
// follow is false), with folder only a folder (ENOTDIR otherwise).
HANDLE openPath(const std::wstring& path, DWORD access, DWORD disposition, bool noFollow, bool folderOnly) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (noFollow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    const HANDLE handle = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failed();
        return handle;
    }
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
        failed();
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    int err = 0;
    if (noFollow && isLink(info.FileAttributes, info.ReparseTag)) {
        err = ELOOP;
    } else if (folderOnly && (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        err = ENOTDIR;
    }
    if (err != 0) {
        CloseHandle(handle);
        errno = err;
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

int openAt(int dir, const char* name, int flags, mode_t) {
    std::wstring path;
    if (!pathAt(dir, name, path)) return -1;
    const bool folder = (flags & O_DIRECTORY) != 0;
    const int accessMode = flags & (O_WRONLY | O_RDWR);
    DWORD access = folder                   ? FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE
                   : accessMode == O_WRONLY ? GENERIC_WRITE | DELETE
                   : accessMode == O_RDWR   ? GENERIC_READ | GENERIC_WRITE | DELETE
                                            : GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    if ((flags & O_CREAT) != 0) {
        disposition = (flags & O_EXCL) != 0 ? CREATE_NEW : (flags & O_TRUNC) != 0 ? CREATE_ALWAYS : OPEN_ALWAYS;
    } else if ((flags & O_TRUNC) != 0) {
        disposition = TRUNCATE_EXISTING;
    }
    const HANDLE handle = openPath(path, access, disposition, (flags & O_NOFOLLOW) != 0, folder);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    return table().add(handle, std::move(path), folder);
}

ssize_t readFrom(int fd, void* into, std::size_t size) {
    const HANDLE handle = table().handle(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
    if (!ReadFile(handle, into, asked, &got, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;  // the writer is gone: the end
        errno = errnoOf(error);
        return -1;
    }
    return static_cast<ssize_t>(got);
}

// As pread: the file's position is left where it was.
ssize_t readFromAt(int fd, void* into, std::size_t size, off_t at) {
    const HANDLE handle = table().handle(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER position{}, none{};
    if (!SetFilePointerEx(handle, none, &position, FILE_CURRENT)) return failed();
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(at));
    where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at) >> 32);
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
    const BOOL read = ReadFile(handle, into, asked, &got, &where);
    const DWORD error = GetLastError();
    (void)SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    if (!read) {
        if (error == ERROR_HANDLE_EOF) return 0;
        errno = errnoOf(error);
        return -1;
    }
    return static_cast<ssize_t>(got);
}

ssize_t writeTo(int fd, const void* from, std::size_t size) {
    const HANDLE handle = table().handle(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    DWORD wrote = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
    if (!WriteFile(handle, from, asked, &wrote, nullptr)) return failed();
    return static_cast<ssize_t>(wrote);
}

int statOf(int fd, FileStatus* st) {
    const HANDLE handle = table().handle(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    return statusOf(handle, st);
}

int statAt(int dir, const char* name, FileStatus* st, int flags) {
    std::wstring path;
    if (!pathAt(dir, name, path)) return -1;
    // Attributes only: allowed whatever another program's open shares.
    const HANDLE handle = CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | ((flags & AT_SYMLINK_NOFOLLOW) != 0 ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failed();
    const int result = statusOf(handle, st);
    const int err = errno;
    CloseHandle(handle);
    errno = err;
    return result;
}

// Owners and modes are not Windows': the owner stays the creator's and the
// read-only attribute, the one bit of a mode, is the original's, kept by the
// replace (renameAt).
int changeOwner(int, uid_t, gid_t) { return 0; }
int changeMode(int, mode_t) { return 0; }

// Named streams and security descriptors are kept by the replace, not here.
ssize_t listAttributes(int, char*, std::size_t) { return errno = ENOTSUP, -1; }
ssize_t getAttribute(int, const char*, void*, std::size_t) { return errno = ENOTSUP, -1; }
int setAttribute(int, const char*, const void*, std::size_t, int) { return errno = ENOTSUP, -1; }
int removeAttribute(int, const char*) { return errno = ENOTSUP, -1; }

int getInodeFlags(int, int*) { return errno = ENOTTY, -1; }
int setInodeFlags(int, int) { return errno = ENOTTY, -1; }

int setTimes(int fd, const timespec times[2]) {
    const HANDLE handle = table().handle(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    const FILETIME access = fileTimeOf(times[0]);
    const FILETIME write = fileTimeOf(times[1]);
    return SetFileTime(handle, nullptr, &access, &write) ? 0 : failed();
}

// A folder's entries reach the disk with the filesystem's own journal:
// there is nothing to flush of a folder.
int flush(int fd) {
    Table::Open open;
    if (fd >= 0 && fd < 3) return FlushFileBuffers(table().handle(fd)) ? 0 : failed();
    if (!table().get(fd, open)) return -1;
    if (open.folder) return 0;
    return FlushFileBuffers(open.handle) ? 0 : failed();
}

int truncateTo(int fd, off_t size) {
    const HANDLE handle = table().handle(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) ? 0 : failed();
}

int startWriteback(int, off_t, off_t) { return 0; }  // only a hint: the flush writes it all
// Nothing to do at once: each file's own flush writes it.
int syncFilesystem(int) { return 0; }

int filesystemStatusOf(int fd, FilesystemStatus* st) {
    const HANDLE handle = table().handle(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    DWORD flags = 0;
    if (!GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return failed();
    *st = FilesystemStatus{};
    if ((flags & FILE_READ_ONLY_VOLUME) != 0) st->f_flag |= ST_RDONLY;
    return 0;
}

int closeFd(int fd);

// Marks a file to be deleted when its last handle closes, or no longer.
bool deleteOnClose(HANDLE handle, bool deleted) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Every file has a name: this one is deleted when closed, however the
// process ends, until linkUnnamed keeps it.
int openUnnamed(int dir, mode_t mode, const char* meanwhile) {
    const int fd = openAt(dir, meanwhile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd < 0) return -1;
    if (!deleteOnClose(table().handle(fd), true)) {
        const int err = errnoOf(GetLastError());
        (void)closeFd(fd);
        std::wstring path;
        if (pathAt(dir, meanwhile, path)) (void)DeleteFileW(path.c_str());
        errno = err;
        return -1;
    }
    return fd;
}

int linkUnnamed(int fd, int dir, const char* name) {
    Table::Open open;
    std::wstring path;
    if (!table().get(fd, open) || !pathAt(dir, name, path)) return -1;
    if (!deleteOnClose(open.handle, false)) return failed();
    if (!MoveFileExW(open.path.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const int err = errnoOf(GetLastError());
        (void)deleteOnClose(open.handle, true);
        errno = err;
        return -1;
    }
    table().rename(fd, std::move(path));
    return 0;
}

// Puts from in to's place. Where to exists, ReplaceFileW does it, which
// gives the new file the original's security descriptor, named streams and
// creation time; its attributes are set here. A read-only original is made
// writable for it and read-only again after (or, where the replace fails,
// as it was).
int renameAt(int fromDir, const char* from, int toDir, const char* to) {
    std::wstring source, target;
    if (!pathAt(fromDir, from, source) || !pathAt(toDir, to, target)) return -1;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return failed();
        return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : failed();
    }
    // The new file takes the original's attributes first, as ReplaceFileW
    // would (not every implementation does): all but read-only, which
    // would keep it from being replaced.
    constexpr DWORD kKept =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD kept = attributes & kKept;
    if (!SetFileAttributesW(source.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL)) return failed();
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly && !SetFileAttributesW(target.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) return failed();
    if (!ReplaceFileW(target.c_str(), source.c_str(), nullptr, 0, nullptr, nullptr)) {
        const DWORD error = GetLastError();
        // The original is gone and the new content still has its own name:
        // it takes the original's now.
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
            MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            if (readOnly) (void)SetFileAttributesW(target.c_str(), attributes);
            return 0;
        }
        if (readOnly) (void)SetFileAttributesW(target.c_str(), attributes);
        errno = errnoOf(error);
        return -1;
    }
    if (readOnly && !SetFileAttributesW(target.c_str(), attributes)) return failed();
    return 0;
}

int unlinkAt(int dir, const char* name, int flags) {
    std::wstring path;
    if (!pathAt(dir, name, path)) return -1;
    const BOOL done = (flags & AT_REMOVEDIR) != 0 ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    return done ? 0 : failed();
}

int mkdirAt(int dir, const char* name, mode_t /*mode*/) {
    std::wstring path;
    if (!pathAt(dir, name, path)) return -1;
    return CreateDirectoryW(path.c_str(), nullptr) ? 0 : failed();
}

int closeFd(int fd) {
    if (fd >= 0 && fd < 3) return 0;  // the standard handles stay for the process
    const HANDLE handle = table().remove(fd);
    if (handle == INVALID_HANDLE_VALUE) return errno = EBADF, -1;
    return CloseHandle(handle) ? 0 : failed();
}

int duplicate(int fd) {
    Table::Open open;
    if (!table().get(fd, open)) return -1;
    HANDLE copy = INVALID_HANDLE_VALUE;
    const HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, open.handle, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return failed();
    return table().add(copy, std::move(open.path), open.folder);
}

// Gives the entry in data as readdir does.
void entryOf(FolderListing& listing) {
    const WIN32_FIND_DATAW& data = listing.data;
    const std::string name = narrowName(std::wstring_view(data.cFileName, wcsnlen(data.cFileName, MAX_PATH)));
    const std::size_t size = std::min(name.size(), sizeof listing.entry.d_name - 1);
    std::memcpy(listing.entry.d_name, name.data(), size);
    listing.entry.d_name[size] = '\0';
    // For a reparse point, dwReserved0 is its tag.
    listing.entry.d_type = isLink(data.dwFileAttributes, data.dwReserved0)               ? DT_LNK
                           : (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? DT_UNKNOWN
                           : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0     ? DT_DIR
                                                                                         : DT_REG;
}

FolderListing* openListing(int fd) {
    Table::Open open;
    if (!table().get(fd, open)) return nullptr;
    if (!open.folder) return errno = ENOTDIR, nullptr;
    auto* listing = new FolderListing;
    listing->fd = fd;
    std::wstring pattern = open.path;
    if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    listing->find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &listing->data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (listing->find == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) {
            failed();
            delete listing;
            return nullptr;
        }
    } else {
        listing->pending = true;
    }
    return listing;
}

FolderEntry* nextEntry(FolderListing* listing) {
    for (;;) {
        if (!listing->pending) {
            if (listing->find == INVALID_HANDLE_VALUE) return nullptr;
            if (!FindNextFileW(listing->find, &listing->data)) {
                if (GetLastError() != ERROR_NO_MORE_FILES) failed();
                return nullptr;
            }
        }
        listing->pending = false;
        const wchar_t* name = listing->data.cFileName;
        if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) continue;
        entryOf(*listing);
        return &listing->entry;
    }
}

int closeListing(FolderListing* listing) {
    if (listing->find != INVALID_HANDLE_VALUE) (void)FindClose(listing->find);
    const int result = closeFd(listing->fd);
    delete listing;
    return result;
}

// The path with its links resolved, as the user would write it: a drive
// and a path, or a UNC path, with forward slashes.
bool nameMatches(const char* pattern, const char* name) {
    // One pattern: PathMatchSpecW would split it at semicolons.
    const std::wstring wide = wideName(pattern);
    if (wide.find(L';') != std::wstring::npos) return false;
    return PathMatchSpecW(wideName(name).c_str(), wide.c_str()) != FALSE;
}

char* resolvedPath(const char* path) {
    std::wstring full;
    if (!fullPath(path, full)) return nullptr;
    const HANDLE handle = openPath(full, FILE_READ_ATTRIBUTES, OPEN_EXISTING, false, false);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    std::wstring out(MAX_PATH, L'\0');
    DWORD size = 0;
    for (;;) {
        size = GetFinalPathNameByHandleW(handle, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
        if (size == 0 || size < out.size()) break;
        out.resize(size);
    }
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (size == 0) return errno = errnoOf(error), nullptr;
    out.resize(size);
    if (out.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        out = L"\\\\" + out.substr(8);
    } else if (out.rfind(L"\\\\?\\", 0) == 0) {
        out = out.substr(4);
    }
    std::string resolved = narrowName(std::wstring_view(out.data(), out.size()));
    for (char& c : resolved) {
        if (c == '\\') c = '/';
    }
    return ::strdup(resolved.c_str());
}

int makePipe(int ends[2]) {
    HANDLE read = INVALID_HANDLE_VALUE, write = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&read, &write, nullptr, 0)) return failed();
    ends[0] = table().add(read, {}, false);
    ends[1] = table().add(write, {}, false);
    return 0;
}

// A program on PATH, as a shell finds it: name, or name.exe, in each of its
// folders in turn; never the current folder, unless PATH names it.
bool findOnPath(const std::wstring& name, std::wstring& found) {
    if (name.find_first_of(L"\\/:") != std::wstring::npos) {
        found = name;
        return true;
    }
    std::wstring path(32767, L'\0');
    const DWORD size = GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
    if (size == 0 || size >= path.size()) return false;
    path.resize(size);
    const bool hasExtension = name.find(L'.') != std::wstring::npos;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find(L';', at);
        if (end == std::wstring::npos) end = path.size();
        std::wstring folder = path.substr(at, end - at);
        at = end + 1;
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
            folder = folder.substr(1, folder.size() - 2);
        if (folder.empty()) continue;
        if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
        for (const wchar_t* extension : {L".exe", L""}) {
            if (hasExtension != (*extension == L'\0')) continue;
            const std::wstring candidate = folder + name + extension;
            const DWORD attributes = GetFileAttributesW(candidate.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                found = candidate;
                return true;
            }
        }
    }
    return false;
}

int spawnChild(pid_t* child, const char* file, char* const argv[], const int streams[3]) {
    std::wstring program;
    if (!findOnPath(wideName(file), program)) return ENOENT;
    std::wstring line;
    for (char* const* arg = argv; *arg != nullptr; ++arg) {
        if (!line.empty()) line += L' ';
        const std::u16string units = commandLineArgument(widenName(*arg));
        line.append(units.begin(), units.end());
    }
    // The child's standard handles: ours where none is given, the NUL
    // device for its input. Only these copies are made inheritable.
    HANDLE given[3] = {};
    HANDLE copies[3] = {nullptr, nullptr, nullptr};
    HANDLE nul = INVALID_HANDLE_VALUE;
    int err = 0;
    for (int i = 0; i < 3 && err == 0; ++i) {
        if (streams[i] >= 0) {
            given[i] = table().handle(streams[i]);
        } else if (i == 0) {
            nul = CreateFileW(L"NUL", GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
            given[i] = nul;
        } else {
            given[i] = table().handle(i);
        }
        const HANDLE self = GetCurrentProcess();
        if (given[i] == INVALID_HANDLE_VALUE || given[i] == nullptr ||
            !DuplicateHandle(self, given[i], self, &copies[i], 0, TRUE, DUPLICATE_SAME_ACCESS)) {
            err = given[i] == INVALID_HANDLE_VALUE || given[i] == nullptr ? EBADF : errnoOf(GetLastError());
            copies[i] = nullptr;
        }
    }
    PROCESS_INFORMATION process{};
    if (err == 0) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = copies[0];
        startup.hStdOutput = copies[1];
        startup.hStdError = copies[2];
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &process)) {
            err = errnoOf(GetLastError());
        }
    }
    for (HANDLE copy : copies) {
        if (copy != nullptr) CloseHandle(copy);
    }
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (err != 0) return err;
    // Wine starts a program of its host's without a handle to wait for.
    if (process.hProcess == nullptr) return ECHILD;
    CloseHandle(process.hThread);
    *child = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(process.hProcess));
    return 0;
}

int endChild(pid_t child) {
    const HANDLE process = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(child));
    return TerminateProcess(process, 1) ? 0 : failed();
}

pid_t waitChild(pid_t child, int* status, int) {
    const HANDLE process = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(child));
    DWORD code = 0;
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code)) {
        return failed();
    }
    CloseHandle(process);
    *status = static_cast<int>(code);
    return child;
}

const System kReal = {
    .openat = openAt,
    .read = readFrom,
    .pread = readFromAt,
    .write = writeTo,
    .fstat = statOf,
    .fstatat = statAt,
    .fchown = changeOwner,
    .fchmod = changeMode,
    .flistxattr = listAttributes,
    .fgetxattr = getAttribute,
    .fsetxattr = setAttribute,
    .fremovexattr = removeAttribute,
    .futimens = setTimes,
    .getInodeFlags = getInodeFlags,
    .setInodeFlags = setInodeFlags,
    .fsync = flush,
    .ftruncate = truncateTo,
    .writtenBack = flush,
    .startWriteback = startWriteback,
    .syncfs = syncFilesystem,
    .fstatvfs = filesystemStatusOf,
    .openUnnamed = openUnnamed,
    .linkUnnamed = linkUnnamed,
    .renameat = renameAt,
    .unlinkat = unlinkAt,
    .mkdirat = mkdirAt,
    .close = closeFd,
    .fdopendir = openListing,
    .readdir = nextEntry,
    .closedir = closeListing,
    .dup = duplicate,
    .realpath = resolvedPath,
    .nameMatches = nameMatches,
    .pipe = makePipe,
    .spawn = spawnChild,
    .waitpid = waitChild,
    .endChild = endChild,
};

}  // namespace

const System& realSystem() { return kReal; }

std::string reasonOf(int err) {
    switch (err) {
        case EBUSY: return "in use by another program";
        case ELOOP: return "Too many levels of symbolic links";
        case ENOTSUP:
        case EOPNOTSUPP: return "Operation not supported";
        case ENOTEMPTY: return "Directory not empty";
        default: return std::strerror(err);
    }
}

// Descriptors here are the system layer's own numbers, never the C
// runtime's standard streams.
bool openClosedStandardStreams() { return true; }

// Windows sets no limit on the handles a process opens that matters here.
std::size_t openFileLimit() { return 0; }
void raiseOpenFileLimit() {}

}  // namespace lnmap::files
