#include "files/find/folders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "files/system/io.h"
#include "files/system/system.h"

namespace lnmap::files {

namespace {

// A path from the root with its links resolved; as given where it can't be.
std::string absolutePath(const std::string& path) {
    std::string resolved;
    return resolvePath(path, resolved) == 0 ? resolved : path;
}

}  // namespace

Folder::Folder(OpenFolders& folders, std::string atPath, int openFlags)
    : owner(folders), name(atPath), path(std::move(atPath)), absolute(absolutePath(path)), flags(openFlags) {}

Folder::Folder(OpenFolders& folders, std::shared_ptr<Folder> in, const std::string& called)
    : owner(folders),
      parent(std::move(in)),
      name(called),
      path(parent->pathOf(called)),
      absolute(parent->absolutePathOf(called)),
      flags(O_NOFOLLOW) {}

Folder::~Folder() { owner.forget(*this); }

std::string Folder::absolutePathOf(const std::string& entry) const {
    return !absolute.empty() && absolute.back() == '/' ? absolute + entry : absolute + "/" + entry;
}

std::string Folder::pathOf(const std::string& entry) const {
    if (path == ".") return entry;
#ifdef _WIN32
    // The separator the user wrote: a path given with backslashes goes on
    // with them.
    if (!path.empty() && path.back() == '\\') return path + entry;
    if (path.find('\\') != std::string::npos && path.find('/') == std::string::npos) return path + "\\" + entry;
#endif
    if (!path.empty() && path.back() == '/') return path + entry;
    return path + "/" + entry;
}

OpenFolders::OpenFolders(std::size_t budget) : budget_(std::max<std::size_t>(budget, 1)) {}

OpenFolders::~OpenFolders() = default;

void OpenFolders::forget(Folder& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (folder.fd_ < 0) return;
    if (folder.holds_ == 0) idle_.erase(folder.idle_);
    (void)sys().close(folder.fd_);  // a folder only read: a failed close loses nothing
    folder.fd_ = -1;
    --open_;
}

int OpenFolders::hold(Folder& folder) {
    // Held already: open, and not idle, while this hold lasts.
    for (unsigned holds = folder.holds_.load(std::memory_order_acquire); holds != 0;) {
        if (folder.holds_.compare_exchange_weak(holds, holds + 1, std::memory_order_acq_rel))
            return folder.fd_.load(std::memory_order_acquire);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return holdLocked(folder);
}

void OpenFolders::release(Folder& folder) {
    // Not the last hold: it stays open, and not idle.
    for (unsigned holds = folder.holds_.load(std::memory_order_acquire); holds > 1;) {
        if (folder.holds_.compare_exchange_weak(holds, holds - 1, std::memory_order_acq_rel)) return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    releaseLocked(folder);
}

void OpenFolders::releaseLocked(Folder& folder) {
    if (folder.holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) folder.idle_ = idle_.insert(idle_.end(), &folder);
}

int OpenFolders::holdLocked(Folder& folder) {
    if (folder.fd_ >= 0) {
        if (folder.holds_.fetch_add(1, std::memory_order_acq_rel) == 0) idle_.erase(folder.idle_);
        return folder.fd_;
    }
    // The folders to open: from the nearest open ancestor (or one named by
    // a path) down, one at a time, so that a deep folder costs two
    // descriptors at once, not one for each level.
    std::vector<Folder*> chain{&folder};
    while (chain.back()->parent != nullptr && chain.back()->parent->fd_ < 0)
        chain.push_back(chain.back()->parent.get());
    for (auto next = chain.rbegin(); next != chain.rend(); ++next) {
        Folder& f = **next;
        int at = AT_FDCWD;
        if (f.parent != nullptr) at = holdLocked(*f.parent);
        // Room: the least recently used folders not in use are closed.
        while (open_ >= budget_ && !idle_.empty()) {
            Folder* oldest = idle_.front();
            idle_.pop_front();
            (void)sys().close(oldest->fd_);  // a folder only read: a failed close loses nothing
            oldest->fd_ = -1;
            --open_;
        }
        const int fd = openChecked(f, at);
        const int err = errno;
        if (f.parent != nullptr) releaseLocked(*f.parent);
        if (fd < 0) {
            errno = err;
            return fd;
        }
        f.fd_ = fd;
        f.holds_ = 1;
        ++open_;
        if (&f != &folder) releaseLocked(f);
    }
    return folder.fd_;
}

// Opens a folder in at (or by its path) and tells it apart by its device
// and inode; where they were known, they must be the same.
int OpenFolders::openChecked(Folder& folder, int at) {
    int fd = sys().openat(at, folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | folder.flags, 0);
    if (fd < 0) return -1;
    FileStatus st{};
    if (sys().fstat(fd, &st) != 0) {
        const int err = errno;
        (void)sys().close(fd);
        errno = err;
        return -1;
    }
    if (folder.known && (st.st_dev != folder.device || st.st_ino != folder.inode)) {
        (void)sys().close(fd);
        errno = 0;
        return kFolderReplaced;
    }
    folder.device = st.st_dev;
    folder.inode = st.st_ino;
    folder.known = true;
    return fd;
}

HeldFolder::HeldFolder(Folder& folder) : folder_(folder), fd_(folder.owner.hold(folder)) {
    if (fd_ == kFolderReplaced) {
        error_ = -1;
        fd_ = -1;
    } else if (fd_ < 0) {
        error_ = errno;
    }
}

HeldFolder::~HeldFolder() {
    if (fd_ >= 0) folder_.owner.release(folder_);
}

std::string HeldFolder::error() const {
    if (error_ < 0) return "its folder was moved or replaced meanwhile";
    return std::strerror(error_);
}

}  // namespace lnmap::files
