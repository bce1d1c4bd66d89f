#include "files/replace/metadata.h"

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "files/system/system.h"

namespace lnmap::files {

namespace {

// The names in an extended attribute list; none where the filesystem has none.
bool attributeNames(int fd, std::vector<std::string>& names, int& err) {
    std::vector<char> list;
    for (;;) {
        ssize_t size = sys().flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return true;
            err = errno;
            return false;
        }
        if (size == 0) return true;
        list.resize(static_cast<std::size_t>(size));
        size = sys().flistxattr(fd, list.data(), list.size());
        if (size >= 0) {
            list.resize(static_cast<std::size_t>(size));
            break;
        }
        if (errno != ERANGE) {  // ERANGE: the list grew meanwhile
            err = errno;
            return false;
        }
    }
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = at;
        while (end < list.size() && list[end] != '\0') ++end;
        if (end > at) names.emplace_back(list.data() + at, end - at);
        at = end + 1;
    }
    return true;
}

}  // namespace

int copyAttributes(int from, int to, bool& changed) {
    int err = 0;
    std::vector<std::string> wanted, present;
    if (!attributeNames(from, wanted, err) || !attributeNames(to, present, err)) return err;
    const std::set<std::string> keep(wanted.begin(), wanted.end());
    for (const std::string& name : present) {
        if (keep.count(name) != 0) continue;
        if (sys().fremovexattr(to, name.c_str()) != 0) return errno;
        changed = true;
    }
    std::vector<char> value;
    for (const std::string& name : wanted) {
        ssize_t size;
        for (;;) {
            size = sys().fgetxattr(from, name.c_str(), nullptr, 0);
            if (size < 0) return errno;
            value.resize(static_cast<std::size_t>(size) + 1);
            size = sys().fgetxattr(from, name.c_str(), value.data(), value.size());
            if (size >= 0) break;
            if (errno != ERANGE) return errno;
        }
        if (sys().fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0) return errno;
        changed = true;
    }
    return 0;
}

std::string keepInodeFlags(int from, int to) {
    // chattr's s, u, c, S, d, A and C (FS_SECRM_FL and the others of
    // linux/fs.h): what a file's content, not the file, asks for.
    constexpr int kCarried = 0x1 | 0x2 | 0x4 | 0x8 | 0x40 | 0x80 | 0x800000;
    int flags = 0;
    if (sys().getInodeFlags(from, &flags) != 0) {
        return errno == ENOTTY || errno == ENOTSUP || errno == EINVAL
                   ? ""
                   : "can't read its inode flags: " + reasonOf(errno);
    }
    if ((flags & kCarried) == 0) return {};
    int made = 0;
    if (sys().getInodeFlags(to, &made) != 0) return "can't keep its inode flags: " + reasonOf(errno);
    const int wanted = (made & ~kCarried) | (flags & kCarried);
    if (wanted != made && sys().setInodeFlags(to, wanted) != 0) return "can't keep its inode flags: " + reasonOf(errno);
    return {};
}

std::string keepMetadata(int from, const FileStatus& st, int to, bool times) {
    // Owner and group first: a chown clears set-ID bits and capabilities.
    FileStatus now{};
    if (sys().fstat(to, &now) != 0) return "writing: " + reasonOf(errno);
    if ((now.st_uid != st.st_uid || now.st_gid != st.st_gid) && sys().fchown(to, st.st_uid, st.st_gid) != 0) {
        return "can't keep owner and group: " + reasonOf(errno);
    }
    bool attributesChanged = false;
    if (int err = copyAttributes(from, to, attributesChanged); err != 0) {
        return "can't keep extended attributes: " + reasonOf(err);
    }
    // An access ACL set or removed above changes the mode: then it is set
    // again, as where the mode made (or the umask) differs.
    if ((attributesChanged || (now.st_mode & 07777) != (st.st_mode & 07777)) &&
        sys().fchmod(to, st.st_mode & 07777) != 0) {
        return "can't keep the mode: " + reasonOf(errno);
    }
    if (times) {
        const timespec kept[2] = {st.st_atim, st.st_mtim};
        if (sys().futimens(to, kept) != 0) return "can't keep the times: " + reasonOf(errno);
    }
    return {};
}

}  // namespace lnmap::files
