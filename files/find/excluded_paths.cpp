/*
 * Answers which paths the exclude patterns match, by asking git about them relative to the folder
 * the run started in. Both ask and excludes go through askPaths, which gathers the patterns and
 * starts git at the first question, and does neither where no patterns were given. A failure is
 * reported at most once, and a failed start is not tried again.
 */
#include "files/find/excluded_paths.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "files/system/descriptor.h"
#include "files/system/io.h"
#include "files/system/system.h"

namespace lnmap::files {

namespace {

// The lines of the file at path (- standard input is not one): 0 or the
// error number.
int linesOf(const std::string& path, std::vector<std::string>& lines) {
    const Descriptor in(sys().openat(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!in.open()) return errno;
    std::string text;
    unsigned char block[1 << 14];
    for (;;) {
        const ssize_t got = readSome(in.get(), block, sizeof block);
        if (got < 0) return errno;
        if (got == 0) break;
        text.append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(got));
    }
    // A last line without LF counts, and a final LF adds no empty line: "a\nb" and "a\nb\n" both
    // give a and b. A CR before LF stays in the line.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return 0;
}

}  // namespace

ExcludedPaths::ExcludedPaths(const Settings& settings, Report& report, const std::atomic<int>* stop)
    : settings_(settings),
      report_(report),
      stop_(stop),
      active_(!settings.excludes.empty() || !settings.excludeFrom.empty()) {}

bool ExcludedPaths::started() {
    if (tried_) return ready_;
    tried_ = true;
    std::vector<std::string> patterns = settings_.excludes;
    for (const std::string& file : settings_.excludeFrom) {
        if (int err = linesOf(file, patterns); err != 0) {
            report_.refused(file, "--exclude-from: " + reasonOf(err));
            told_ = true;
            return false;
        }
    }
    // Resolved at the first question, so the working directory must still be the starting one by
    // then.
    if (int err = resolvePath(".", start_); err != 0) {
        report_.refused(".", reasonOf(err));
        told_ = true;
        return false;
    }
    // The slash keeps /a/bc from passing as below /a/b; the root already ends in one.
    if (start_.back() != '/') start_ += '/';
    std::string error;
    if (!git_.start(patterns, error, stop_)) {
        report_.refused("--exclude", error);
        told_ = true;
        return false;
    }
    ready_ = true;
    return true;
}

bool ExcludedPaths::askPaths(const std::vector<std::string>& absolutePaths, const std::vector<bool>& folders,
                             std::vector<bool>& excluded) {
    excluded.assign(absolutePaths.size(), false);
    if (!active_) return true;
    if (!started()) return false;
    // Those below the folder the run started in, from it.
    std::vector<std::string> asked;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < absolutePaths.size(); ++i) {
        const std::string& path = absolutePaths[i];
        // The starting folder itself and paths outside it are not asked about and stay not
        // excluded.
        if (path.size() <= start_.size() || path.compare(0, start_.size(), start_) != 0) continue;
        // With start_ "/a/b/", the folder /a/b/c is asked as "c/", the slash telling git it is a
        // folder.
        asked.push_back(path.substr(start_.size()) + (folders[i] ? "/" : ""));
        which.push_back(i);
    }
    std::vector<bool> matched;
    std::string error;
    if (!git_.ask(asked, matched, error)) {
        // Once stop is set, a failure goes unreported.
        if (!told_ && !stopped(stop_)) report_.refused("--exclude", error);
        told_ = true;
        return false;
    }
    // Answers come in the order of asked: where only paths 0 and 2 lie below start_, matched[1]
    // belongs to excluded[2].
    for (std::size_t k = 0; k < which.size(); ++k) excluded[which[k]] = matched[k];
    return true;
}

bool ExcludedPaths::ask(const Folder& folder, const std::vector<std::string>& names, const std::vector<bool>& folders,
                        std::vector<bool>& excluded) {
    std::vector<std::string> paths;
    paths.reserve(names.size());
    std::transform(names.begin(), names.end(), std::back_inserter(paths),
                   [&folder](const std::string& name) { return folder.absolutePathOf(name); });
    return askPaths(paths, folders, excluded);
}

bool ExcludedPaths::excludes(const std::string& absolutePath, bool folder, bool& excluded) {
    std::vector<bool> answer;
    // On failure excluded keeps its old value, so the result must be checked before it is used.
    if (!askPaths({absolutePath}, {folder}, answer)) return false;
    excluded = answer[0];
    return true;
}

}  // namespace lnmap::files
