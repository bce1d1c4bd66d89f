// What the tests of lnmap-files on real files share: temporary folders,
// files written and read whole, and the program started on them.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/process.h"

namespace lnmap::testing {

// A temporary folder, removed with everything in it.
class TempDir {
public:
    // In base, or in /tmp where base is not a folder.
    explicit TempDir(const std::string& base = "/tmp") {
        struct stat st {};
        std::string name =
            (stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? base : "/tmp") + "/lnmap-files-test-XXXXXX";
        EXPECT_NE(mkdtemp(name.data()), nullptr);
        path_ = name;
    }
    ~TempDir() { runShell("rm -rf '" + path_ + "'"); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The lines of a listing in sorted order, for listings whose files are told
// in the order their jobs finish them.
inline std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

inline struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

inline bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Names of lnmap-files' temporary files anywhere below path.
inline std::string temporaryFilesBelow(const std::string& path) {
    return runShell("find '" + path + "' -name '.lnmap-files-*'").out;
}

inline std::string xattrOf(const std::string& path, const char* name) {
    char value[256];
    ssize_t n = lgetxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "<none: " + std::string(std::strerror(errno)) + ">"
                 : std::string(value, static_cast<std::size_t>(n));
}

// Standard error of the calls made while it lives.
class CapturedErrors {
public:
    CapturedErrors() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        dup2(fileno(file_), STDERR_FILENO);
    }
    std::string text() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::rewind(file_);
        std::string all;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) all.append(buffer, n);
        std::fclose(file_);
        return all;
    }

private:
    std::FILE* file_;
    int saved_;
};

inline std::string filesBinary() {
    const char* path = std::getenv("LNMAP_FILES_BINARY");
    return path != nullptr ? path : LNMAP_FILES_BINARY;
}

inline ProcessResult runFiles(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), filesBinary());
    return runProcess(args, input);
}

// Shell commands run in a folder with git's own configuration only: none
// of the user's or the system's.
inline std::string inGit(const std::string& dir, const std::string& command) {
    return "cd '" + dir + "' && export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 && " + command;
}

inline bool haveGit() { return runShell("command -v git >/dev/null").status == 0; }

}  // namespace lnmap::testing
