// lnmap-files on real files in temporary folders: what becomes of each kind
// of file, what is kept, the command line and its statuses, faults injected
// into its system calls, and its output against the filter's.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/editorconfig/editorconfig.h"
#include "files/find/folders.h"
#include "files/find/queue.h"
#include "files/find/walk.h"
#include "files/git/git_ignore.h"
#include "files/git/git_index.h"
#include "files/git/gitattributes.h"
#include "files/options.h"
#include "files/replace/closer.h"
#include "files/replace/convert.h"
#include "files/run.h"
#include "files/system/system.h"
#include "files/text/git_text_test.h"
#include "harness/differential.h"
#include "harness/model_line_ends.h"
#include "harness/scripted_io.h"
#include "tests/files_fixture.h"
#include "tests/process.h"

namespace lnmap::testing {
namespace {

using files::Outcome;
using namespace std::string_literals;

TEST(FilesCommand, UsageAndStatuses) {
    TempDir dir;
    writeFile(dir / "f", "a\r\n");
    const std::string f = dir / "f";
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* inErr;  // in standard error; "": nothing there
        const char* inOut;  // in standard output; "": nothing there
    } const rows[] = {
        {{}, 2, "-t NAME is needed (or --gitattributes, --editorconfig or --info)", ""},
        {{"-fdos", f}, 2, "-t NAME is needed", ""},
        {{"-tany", f}, 2, "unknown line end 'any'", ""},
        {{"-fcrlf", "-tunix", f}, 2, "unknown line end 'crlf' (mac, dos, os2, unix or any)", ""},
        {{"--info", "--check", f}, 2, "--info and --check can't go together", ""},
        {{"-fdos", "-tunx", f}, 2, "unknown line end 'unx'", ""},
        {{"-t=unix", "-fdos", f}, 2, "unknown line end '=unix'", ""},
        {{"-fdos", "-tunix"}, 2, "no file or folder named", ""},
        {{"-fdos", "-tunix", "-j0", f}, 2, "invalid number of jobs", ""},
        {{"-fdos", "-tunix", "--flush=never", f}, 2, "unknown flush", ""},
        {{"-fdos", "-tunix", "-x", f}, 2, "unknown option '-x'", ""},
        {{"--help"}, 0, "", "Usage: lnmap-files [-f NAME] -t NAME"},
        {{"--version"}, 0, "", "lnmap-files (lnmap) " LNMAP_VERSION},
        {{"-fdos", "-tunix", dir / "missing"}, 4, "missing: No such file or directory", ""},
        {{"-fdos", "-tunix", dir.path()}, 2, "is a folder: -r converts the files in it", ""},
        {{"--check", "-tunix", dir.path()}, 2, "is a folder: -r converts the files in it", ""},
        {{"--check", "-f", "DOS", "-t", "Unix", f}, 1, "", "/f\n"},
        {{"--from=os2", "--to=unix", f}, 0, "", ""},
        {{"--check", "-fdos", "-tunix", f}, 0, "", ""},
        {{"--check", "-tdos", f}, 1, "", "/f\n"},
        {{"--info", f}, 0, "", "/f: lf, 0 CR LF, 1 LF, 0 CR\n"},
        {{"-f", "ANY", "--to=dos", f}, 0, "", ""},
        {{"--whitespace", "--info", f}, 2, "--whitespace goes with --check or converting, not with --info", ""},
        {{"--whitespace", "--check", "--index", f}, 2, "--whitespace judges the working files: not with --index", ""},
        {{"--whitespace", "-tunix", "-"}, 2, "- has no name for the tree's rules to take", ""},
        {{"--fix-indentation", "-tunix", f}, 2, "--fix-indentation goes with --editorconfig, converting", ""},
        {{"--fix-indentation", "--check", f}, 2, "--fix-indentation goes with --editorconfig, converting", ""},
    };
    for (const Row& row : rows) {
        std::string shown;
        for (const std::string& a : row.args) shown += a + " ";
        ProcessResult r = runFiles(row.args);
        EXPECT_EQ(r.status, row.status) << shown << r.err;
        EXPECT_TRUE(*row.inErr == '\0' ? r.err.empty() : r.err.find(row.inErr) != std::string::npos)
            << shown << ": " << r.err;
        EXPECT_TRUE(*row.inOut == '\0' ? r.out.empty() : r.out.find(row.inOut) != std::string::npos)
            << shown << ": " << r.out;
        if (row.status == 2 && std::string(row.inErr).find("is a folder") == std::string::npos) {
            EXPECT_NE(r.err.find("Try 'lnmap-files --help'"), std::string::npos) << shown;
        }
    }
    EXPECT_EQ(readFile(f), "a\r\n");
}

// The help fits 80 columns, one option a line.
TEST(FilesCommand, HelpWithinEightyColumns) {
    const ProcessResult r = runFiles({"--help"});
    std::istringstream lines(r.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_LE(line.size(), 80U) << line;
        // An option begins its own line: none follows text on another's.
        EXPECT_EQ(line.find("      --", 30), std::string::npos) << line;
    }
    EXPECT_GT(count, 40);
    EXPECT_NE(r.out.find("\n      --info               convert nothing"), std::string::npos);
}

// Quiet on success: what the walk finds and leaves alone is counted (-v),
// not told; what was named and left alone is told. --check fails on a file
// that is not as its rules say even where converting leaves it alone (more
// than one hard link), and says each field of what would change.
TEST(FilesCommand, QuietOnSuccessAndCheckNeverPassesAWrongFile) {
    TempDir dir;
    writeFile(dir / "a.txt", "a\r\n");
    writeFile(dir / "b.bin", "b\0\r\n"s);
    ASSERT_EQ(symlink("a.txt", (dir / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    writeFile(dir / ".lnmap-files-0123456789abcdef", "t\r\n");
    ProcessResult r = runFiles({"-t", "unix", "-r", dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    r = runFiles({"-t", "unix", "-r", "-v", dir.path()});
    EXPECT_NE(r.out.find("/link: left alone: symbolic link\n"), std::string::npos) << r.out;  // no hint
    EXPECT_NE(r.out.find("1 binary, 0 hard-linked, 1 symbolic links, 1 not regular, 1 temporary"), std::string::npos)
        << r.out;
    r = runFiles({"-t", "unix", dir / "b.bin", dir / "link"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("/b.bin: left alone: holds a NUL byte"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("/link: left alone: symbolic link (--follow-symlinks converts"), std::string::npos) << r.err;

    writeFile(dir / "h", "h\r\n");
    ASSERT_EQ(link((dir / "h").c_str(), (dir / "h2").c_str()), 0);
    r = runFiles({"--check", "-v", "-t", "unix", dir / "h"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("/h: would change: 1 CR LF; has more than one hard link, so converting leaves it alone"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(readFile(dir / "h"), "h\r\n");
    // A link named to --check fails it; the walk's links are only counted.
    r = runFiles({"--check", "--format=gnu", "-t", "unix", dir / "link"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.out,
        dir / "link" + ":1: a symbolic link, which converting leaves alone (--follow-symlinks converts its target)\n");
    EXPECT_EQ(runFiles({"--check", "-t", "unix", "--follow-symlinks", dir / "link"}).status, 0);  // a.txt, as converted
    // Followed, it is told by the name given, as an annotation needs it.
    writeFile(dir / "a.txt", "a\r\n");
    r = runFiles({"--check", "--format=gnu", "-t", "unix", "--follow-symlinks", dir / "link"});
    EXPECT_EQ(r.out, dir / "link" + ":1: CR LF where the rule wants LF (1 CR LF)\n");
    writeFile(dir / "none", "no line end");
    r = runFiles({"--check", "-v", "-t", "unix", "--final-line-end=add", dir / "none"});
    EXPECT_NE(r.out.find("/none: would change: no line end; no line end at the end where --final-line-end=add\n"),
              std::string::npos)
        << r.out;
    // Options that can't go together say which were given.
    EXPECT_NE(runFiles({"--check", "--json", dir / "h"}).err.find("--json and --check can't go together"),
              std::string::npos);
    EXPECT_EQ(runFiles({"-t", "unix", "-r", "-"}).status, 2);
}

// Whether this build keeps extended attributes (it has the calls for them).
#if LNMAP_HAVE_LINUX_XATTR
constexpr bool kKeepsAttributes = true;
#else
constexpr bool kKeepsAttributes = false;
#endif

// A tree with a file of every kind: each converted or left alone as it
// should be, with its report, and what is kept kept.
TEST(FilesCommand, EveryKindOfFileInATree) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / ".hg").c_str(), 0755), 0);
    writeFile(dir / "owned", "one\r\ntwo\r\n");
    writeFile(dir / "sub/deep", "x\r\ny");
    writeFile(dir / "binary", "a\r\n\0b"s);
    writeFile(dir / "linked", "l\r\n");
    writeFile(dir / "unix", "already\n");
    writeFile(dir / ".hg/hgrc", "k\r\n");
    writeFile(dir / ".lnmap-files-0123456789abcdef", "left\r\n");
    ASSERT_EQ(link((dir / "linked").c_str(), (dir / "linked2").c_str()), 0);
    ASSERT_EQ(symlink("owned", (dir / "symlink").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    // Owner and group of someone else's (as root, as CI runs), a mode, an
    // extended attribute and an ACL (where the filesystem and the tools
    // have them: a package build may lack both).
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((dir / "owned").c_str(), 1234, 5678), 0);
    }
    ASSERT_EQ(chmod((dir / "owned").c_str(), root ? 02640 : 0640), 0);
    const bool attributes = setxattr((dir / "owned").c_str(), "user.origin", "kept", 4, 0) == 0;
    const bool acls = runShell("setfacl -m u:4321:rw '" + (dir / "owned") + "' 2>/dev/null").status == 0;
    if (std::getenv("CI") != nullptr) {
        EXPECT_TRUE(root && attributes && acls) << "CI runs as root with acl installed, on a filesystem with xattrs";
    }
    const std::string acl = xattrOf(dir / "owned", "system.posix_acl_access");
    const struct stat owned = statOf(dir / "owned");
    const struct stat unix = statOf(dir / "unix");

    ProcessResult r = runFiles({"-fdos", "-tunix", "-r", "-v", dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string listed[] = {
        "/owned: converted\n",
        "/sub/deep: converted\n",
        "/unix: unchanged\n",
        "/binary: left alone: holds a NUL byte",
        "/linked: left alone: has more than one hard link\n",
        "/linked2: left alone: has more than one hard link\n",
        "/symlink: left alone: symbolic link",
        "/fifo: left alone: not a regular file\n",
        "/.hg: not entered: version control",
        "/.lnmap-files-0123456789abcdef: left alone: a temporary file",
        "lnmap-files: 2 converted, 1 unchanged; left alone: 1 binary, 2 hard-linked, 1 symbolic links, 1 not regular, "
        "1 temporary; 0 failed;",
    };
    for (const std::string& line : listed) EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;

    EXPECT_EQ(readFile(dir / "owned"), "one\ntwo\n");
    EXPECT_EQ(readFile(dir / "sub/deep"), "x\ny");
    EXPECT_EQ(readFile(dir / "binary"), "a\r\n\0b"s);
    EXPECT_EQ(readFile(dir / "linked"), "l\r\n");
    EXPECT_EQ(readFile(dir / ".hg/hgrc"), "k\r\n");
    const struct stat after = statOf(dir / "owned");
    EXPECT_NE(after.st_ino, owned.st_ino);
    EXPECT_EQ(after.st_uid, owned.st_uid);
    EXPECT_EQ(after.st_gid, owned.st_gid);
    EXPECT_EQ(after.st_mode, owned.st_mode);
    if (attributes && kKeepsAttributes) {
        EXPECT_EQ(xattrOf(dir / "owned", "user.origin"), "kept");
    } else if (attributes) {
        EXPECT_NE(xattrOf(dir / "owned", "user.origin"), "kept");  // built without the calls: none kept
    }
    if (acls && kKeepsAttributes) {
        EXPECT_EQ(xattrOf(dir / "owned", "system.posix_acl_access"), acl);
    }
    EXPECT_TRUE(S_ISLNK(statOf(dir / "symlink").st_mode));
    // An unchanged file is not written: same inode, same times.
    const struct stat unixAfter = statOf(dir / "unix");
    EXPECT_EQ(unixAfter.st_ino, unix.st_ino);
    EXPECT_TRUE(sameTime(unixAfter.st_mtim, unix.st_mtim) && sameTime(unixAfter.st_ctim, unix.st_ctim));
    EXPECT_EQ(temporaryFilesBelow(dir.path()), dir / ".lnmap-files-0123456789abcdef\n");

    // A second run changes nothing; --check agrees, but for the files of
    // several links, which converting leaves as they are.
    ProcessResult again = runFiles({"-fdos", "-tunix", "-r", dir.path()});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(statOf(dir / "owned").st_ino, after.st_ino);
    EXPECT_TRUE(sameTime(statOf(dir / "owned").st_ctim, after.st_ctim));
    const ProcessResult check = runFiles({"--check", "-j1", "-fdos", "-tunix", "-r", dir.path()});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, dir / "linked\n" + dir / "linked2\n");
    // Binary files on request, their NUL bytes kept.
    EXPECT_EQ(runFiles({"-fdos", "-tunix", "--convert-binary", dir / "binary"}).status, 0);
    EXPECT_EQ(readFile(dir / "binary"), "a\n\0b"s);
}

// Each mode kept whatever the umask, also in a folder whose default ACL
// new files inherit (the original has none, so the copy has none either).
TEST(FilesCommand, ModesKeptUnderAnyUmaskAndDefaultAcl) {
    const mode_t modes[] = {0644, 0755, 0600, 0664, 0640, 0666, 0444, 0700, 0604, 0060, 0000, 01755};
    TempDir dir;
    const bool defaultAcl = runShell("setfacl -d -m u:4321:rwx '" + dir.path() + "' 2>/dev/null").status == 0;
    for (const char* umask : {"022", "077", "000"}) {
        std::string names;
        for (mode_t mode : modes) {
            const std::string name = dir / ("m" + std::to_string(mode) + "-" + umask);
            writeFile(name, "a\r\n");
            ASSERT_EQ(chmod(name.c_str(), mode), 0);
            (void)removexattr(name.c_str(), "system.posix_acl_access");  // the folder's default gave it one
            ASSERT_EQ(chmod(name.c_str(), mode), 0);
            names += " '" + name + "'";
        }
        const ProcessResult run =
            runShell("umask " + std::string(umask) + " && '" + filesBinary() + "' -tunix" + names);
        EXPECT_EQ(run.status, 0) << run.err;
        for (mode_t mode : modes) {
            const std::string name = dir / ("m" + std::to_string(mode) + "-" + umask);
            EXPECT_EQ(readFile(name), "a\n") << name;
            EXPECT_EQ(statOf(name).st_mode & 07777, mode) << name;
            if (defaultAcl && kKeepsAttributes) {  // built without the calls, inherited ones stay
                EXPECT_EQ(xattrOf(name, "system.posix_acl_access").rfind("<none", 0), 0u) << name;
            }
        }
    }
}

TEST(FilesCommand, TimesKeptOnlyWhenAsked) {
    TempDir dir;
    for (const char* name : {"kept", "new"}) {
        writeFile(dir / name, "t\r\n");
        const timespec old[2] = {{1000000000, 123}, {1100000000, 456}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), old, 0), 0);
    }
    EXPECT_EQ(runFiles({"-p", "-fdos", "-tunix", dir / "kept"}).status, 0);
    EXPECT_EQ(runFiles({"-fdos", "-tunix", dir / "new"}).status, 0);
    const struct stat kept = statOf(dir / "kept");
    EXPECT_TRUE(sameTime(kept.st_atim, {1000000000, 123}));
    EXPECT_TRUE(sameTime(kept.st_mtim, {1100000000, 456}));
    EXPECT_GT(statOf(dir / "new").st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(readFile(dir / "kept"), "t\n");
}

// A folder on another filesystem is entered only when asked (where this
// process may mount one: as root, as CI runs).
TEST(FilesCommand, OtherFilesystemsOnlyWhenAsked) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "mounted").c_str(), 0755), 0);
    if (runShell("mount -t tmpfs -o size=1m lnmap-test '" + (dir / "mounted") + "' 2>/dev/null").status != 0) {
        EXPECT_EQ(std::getenv("CI"), nullptr) << "CI runs as root and may mount";
        GTEST_SKIP() << "can't mount a filesystem here";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { EXPECT_EQ(runShell("umount '" + path + "'").status, 0); }
    } const unmount{dir / "mounted"};
    writeFile(dir / "mounted/m", "m\r\n");
    writeFile(dir / "here", "h\r\n");
    ProcessResult notEntered = runFiles({"-fdos", "-tunix", "-r", "-v", dir.path()});
    EXPECT_NE(notEntered.out.find("/mounted: not entered: another filesystem"), std::string::npos) << notEntered.out;
    EXPECT_EQ(readFile(dir / "mounted/m"), "m\r\n");
    EXPECT_EQ(readFile(dir / "here"), "h\n");
    EXPECT_EQ(runFiles({"-fdos", "-tunix", "-r", "--cross-filesystems", dir.path()}).status, 0);
    EXPECT_EQ(readFile(dir / "mounted/m"), "m\n");
}

// Names from a NUL-separated list (a file, or standard input), awkward ones
// among them, and a link named as an operand followed on request.
// On a read-only filesystem (where this process may mount one: as root, as
// CI runs), the files are told once, counted as failed, and not read.
TEST(FilesCommand, ReadOnlyFilesystemToldOnce) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "ro").c_str(), 0755), 0);
    if (runShell("mount -t tmpfs -o size=1m lnmap-test '" + (dir / "ro") + "' 2>/dev/null").status != 0) {
        EXPECT_EQ(std::getenv("CI"), nullptr) << "CI runs as root and may mount";
        GTEST_SKIP() << "can't mount a filesystem here";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { EXPECT_EQ(runShell("umount '" + path + "'").status, 0); }
    } const unmount{dir / "ro"};
    for (const char* name : {"ro/a", "ro/b", "ro/c"}) writeFile(dir / name, "x\r\n");
    ASSERT_EQ(runShell("mount -o remount,ro '" + (dir / "ro") + "'").status, 0);
    ProcessResult r = runFiles({"-t", "unix", "-r", "-v", dir / "ro"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.err, "lnmap-files: " + (dir / "ro") +
                         ": on a read-only filesystem: its files are left as they are, each counted as failed\n");
    EXPECT_NE(r.out.find("lnmap-files: 0 converted, 0 unchanged; left alone: 0 binary, 0 hard-linked, 0 symbolic "
                         "links, 0 not regular, 0 temporary; 3 failed; 0 bytes read"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(runFiles({"--check", "-t", "unix", "-r", dir / "ro"}).status, 1);  // checking reads it
    EXPECT_EQ(readFile(dir / "ro/a"), "x\r\n");
}

TEST(FilesCommand, NamesFromAListAndLinksFollowed) {
    TempDir dir;
    const std::string names[] = {dir / "with space", dir / "new\nline", dir / "-dash", dir / "plain"};
    std::string list;
    for (const std::string& name : names) {
        writeFile(name, "n\r\n");
        list += name + '\0';
    }
    writeFile(dir / "list", list);
    ProcessResult fromFile = runFiles({"-fdos", "-tunix", "--files0-from=" + (dir / "list")});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    for (const std::string& name : names) EXPECT_EQ(readFile(name), "n\n") << name;
    ProcessResult fromInput = runFiles({"-funix", "-tdos", "--files0-from", "-"}, list);
    EXPECT_EQ(fromInput.status, 0) << fromInput.err;
    for (const std::string& name : names) EXPECT_EQ(readFile(name), "n\r\n") << name;
    // A name given twice is converted once (from dos to LF, twice would take
    // CR CR LF to LF).
    writeFile(dir / "-dash", "n\r\r\n");
    ProcessResult twice = runFiles({"-fdos", "-tunix", "-v", "--", dir / "-dash", dir / "-dash"});
    EXPECT_EQ(readFile(dir / "-dash"), "n\r\n");
    EXPECT_EQ(twice.out.find(dir / "-dash: converted\nlnmap-files: 1 converted, 0 unchanged;"), 0U) << twice.out;
    // Reached twice in other ways: named and walked in either order, walked
    // twice, by another spelling, and named in a list beside the walk.
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    writeFile(dir / "once-list", dir / "d/./f" + '\0');
    const std::vector<std::string> ways[] = {
        {dir / "d/f", dir / "d"},
        {dir / "d", dir / "d/f"},
        {dir / "d", dir / "d/../d"},
        {dir / "d/f", dir / "d/./f"},
        {dir / "d", "--files0-from=" + (dir / "once-list")},
    };
    for (const std::vector<std::string>& way : ways) {
        writeFile(dir / "d/f", "n\r\r\n");
        std::vector<std::string> args{"-fdos", "-tunix", "-r"};
        args.insert(args.end(), way.begin(), way.end());
        ProcessResult r = runFiles(args);
        EXPECT_EQ(r.status, 0) << way[0] << " " << way[1] << ": " << r.err;
        EXPECT_EQ(readFile(dir / "d/f"), "n\r\n") << way[0] << " " << way[1];
    }

    // A temporary file of a killed run is left alone whether it is named as
    // an operand or in a list, as when a walk finds it.
    const std::string temporary = dir / ".lnmap-files-00112233445566ff";
    writeFile(temporary, "t\r\n");
    writeFile(dir / "list2", temporary + '\0');
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-tunix", temporary},
                                                 std::vector<std::string>{"-tunix", "--files0-from", dir / "list2"}}) {
        ProcessResult r = runFiles(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("left alone: a temporary file of lnmap-files"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(temporary), "t\r\n");
    }

    ASSERT_EQ(symlink("plain", (dir / "link").c_str()), 0);
    ProcessResult link = runFiles({"-fdos", "-tmac", dir / "link"});
    EXPECT_NE(link.err.find("left alone: symbolic link"), std::string::npos);
    EXPECT_EQ(readFile(dir / "plain"), "n\r\n");
    EXPECT_EQ(runFiles({"-fdos", "-tmac", "--follow-symlinks", dir / "link"}).status, 0);
    EXPECT_EQ(readFile(dir / "plain"), "n\r");
    EXPECT_TRUE(S_ISLNK(statOf(dir / "link").st_mode));
}

// A named file already replaced (a new inode) when a walk reaches it, or
// the list names it again, is not converted twice: the list names its
// folder, then the file, only once the file has been replaced.
TEST(FilesCommand, NamedFileReplacedBeforeTheWalkReachesIt) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    writeFile(dir / "d/f", "n\r\r\n");
    ASSERT_EQ(mkfifo((dir / "list").c_str(), 0600), 0);
    const ProcessResult r =
        runShell("cd '" + dir.path() + "' && { '" + filesBinary() +
                 "' --flush=file -fdos -tunix -r d/f --files0-from list & pid=$!; exec 3>list; "
                 "for i in $(seq 400); do [ \"$(od -An -c d/f | tr -d ' ')\" = 'n\\r\\n' ] && break; sleep 0.05; done; "
                 "printf 'd\\0d/f\\0' >&3; exec 3>&-; wait $pid; }");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "d/f"), "n\r\n");
}

// --exclude and --exclude-from leave alone what their patterns match, as
// git matches .gitignore's, from the folder the run started in: folders
// whole, any depth, anchored, taken back by "!", comments and blank lines
// in a file; counted with -v, told where named; --check passes them.
TEST(FilesCommand, ExcludedPathsLeftAlone) {
    TempDir dir;
    std::filesystem::create_directories(dir / "top/build/deep");
    std::filesystem::create_directories(dir / "top/docs/a/b");
    std::filesystem::create_directories(dir / "top/sub");
    const char* const names[] = {
        "top/build/deep/o.txt", "top/keep.txt",    "top/docs/a/b/r.md", "top/docs/top.md", "top/b.o",
        "top/keep.o",           "top/sub/top.txt", "top/top.txt",       "top/sub/b.o",     "top/README.md"};
    for (const char* name : names) writeFile(dir / name, "x\r\n");
    writeFile(dir / "patterns", "# objects\n*.o\n\n!keep.o\n/top.txt\n");
    const std::string run = "cd '" + dir.path() + "/top' && '" + filesBinary() + "' ";
    ProcessResult r = runShell(run +
                               "--check -t unix -r --exclude='build/' --exclude='docs/**/*.md' "
                               "--exclude-from=../patterns .");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(sortedLines(r.out), sortedLines("README.md\nkeep.o\nkeep.txt\nsub/top.txt\n"));
    r = runShell(run + "-v -t unix -r --exclude='build/' --exclude='docs/**/*.md' --exclude-from=../patterns .");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* left : {"b.o", "sub/b.o", "top.txt", "build", "docs/top.md", "docs/a/b/r.md"})
        EXPECT_NE(r.out.find(std::string(left) + ": left alone: excluded (--exclude)\n"), std::string::npos) << left;
    EXPECT_NE(r.out.find(", 6 excluded; 0 failed"), std::string::npos) << r.out;
    for (const char* name : names) {
        const std::string path = name;
        const bool kept =
            path == "top/keep.txt" || path == "top/keep.o" || path == "top/sub/top.txt" || path == "top/README.md";
        EXPECT_EQ(readFile(dir / name), kept ? "x\n" : "x\r\n") << name;
    }
    // Named, an excluded file is told, and left alone.
    r = runShell(run + "-t unix --exclude='*.o' b.o");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "lnmap-files: b.o: left alone: excluded (--exclude)\n");
    EXPECT_EQ(readFile(dir / "top/b.o"), "x\r\n");
    // A list that can't be read is a usage error; nothing is converted.
    r = runShell(run + "-t unix -r --exclude-from=../none .");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("../none: --exclude-from: No such file or directory"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir / "top/b.o"), "x\r\n");
}

// A caught signal ends a run that waits for a list of names at once, with
// the signal's status; a file found before the list is converted by then.
TEST(FilesCommand, SignalWhileTheListIsRead) {
#if defined(__i386__)
    // qemu-i386 leaves a program whose main thread ran a signal handler
    // unable to join its threads (EDEADLK; a plain std::thread program
    // shows it too), so the run's end can't be tried under it.
    if (filesBinary().find("-emulated") != std::string::npos)
        GTEST_SKIP() << "qemu-i386: no thread joins after a signal";
#endif
    TempDir dir;
    writeFile(dir / "a", "a\r\n");
    ASSERT_EQ(mkfifo((dir / "list").c_str(), 0600), 0);
    // git's rules are asked for files a batch at a time: a named file's
    // batch is asked before the list is waited on.
    ASSERT_EQ(runShell("cd '" + dir.path() + "' && git init -q && echo '* text eol=lf' > .gitattributes").status, 0);
    const std::pair<const char*, const char*> runs[] = {
        {"INT", "-t unix"}, {"TERM", "-t unix"}, {"HUP", "-t unix"}, {"INT", "--gitattributes"}};
    for (const auto& [signal, options] : runs) {
        writeFile(dir / "a", "a\r\n");
        ProcessResult r =
            runShell("cd '" + dir.path() + "' && { '" + filesBinary() + "' " + options +
                     " --files0-from list a & pid=$!; exec 3>list; "
                     "for i in $(seq 200); do [ \"$(cat a)\" = a ] && break; sleep 0.05; done; sleep 0.1; "
                     "start=$(date +%s%N); kill -" +
                     signal +
                     " $pid; wait $pid; status=$?; "
                     "echo $status $(( ($(date +%s%N) - start) / 1000000 )); exec 3>&-; }");
        int status = -1, millis = -1;
        ASSERT_EQ(std::sscanf(r.out.c_str(), "%d %d", &status, &millis), 2) << r.out << r.err;
        EXPECT_EQ(status, 128 + (signal[0] == 'I' ? SIGINT : signal[0] == 'T' ? SIGTERM : SIGHUP)) << signal;
        EXPECT_LT(millis, 500) << signal;
        // Found before the list, a was converted while the list was waited for.
        EXPECT_EQ(readFile(dir / "a"), "a\n") << signal << ": never converted";
    }
    EXPECT_EQ(temporaryFilesBelow(dir.path()), "");
}

// Faults in the system calls, each made to strike the first file (a) of
// three: a is left whole with its report, no temporary file stays, and b and
// c are converted.
const files::System* faultyBase = nullptr;
int faultErrno = 0;
bool faultStruck = false;
std::string changeOnWrite;  // a file changed by someone else on the first write

bool strikeOnce() {
    if (faultStruck) return false;
    faultStruck = true;
    return true;
}
int failingOpenat(int dir, const char* name, int flags, mode_t mode) {
    if ((flags & O_CREAT) != 0 && strikeOnce()) return errno = faultErrno, -1;
    return faultyBase->openat(dir, name, flags, mode);
}
// Whether this build and the filesystem make files without a name.
bool makesUnnamedFiles(const std::string& folder) {
    const int at = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int unnamed = files::realSystem().openUnnamed(at, 0600, ".lnmap-files-probe");
    if (unnamed >= 0) close(unnamed);
    close(at);
    return unnamed >= 0;
}
// A folder without write permission makes no file, with or without a name.
int failingOpenUnnamed(int dir, mode_t mode, const char* meanwhile) {
    if (!faultStruck) return errno = faultErrno, -1;
    return faultyBase->openUnnamed(dir, mode, meanwhile);
}
int failingLink(int fd, int dir, const char* name) {
    if (strikeOnce()) return errno = faultErrno, -1;
    return faultyBase->linkUnnamed(fd, dir, name);
}
ssize_t failingWrite(int fd, const void* from, std::size_t size) {
    if (strikeOnce()) {
        if (changeOnWrite.empty()) return errno = faultErrno, -1;
        std::ofstream(changeOnWrite, std::ios::app) << "more\r\n";
    }
    return faultyBase->write(fd, from, size);
}
int failingSync(int fd) {
    if (strikeOnce()) return errno = faultErrno, -1;
    return faultyBase->fsync(fd);
}
int failingWrittenBack(int fd) {
    if (strikeOnce()) return errno = faultErrno, -1;
    return faultyBase->writtenBack(fd);
}
int failingRename(int fromDir, const char* from, int toDir, const char* to) {
    if (strikeOnce()) return errno = faultErrno, -1;
    return faultyBase->renameat(fromDir, from, toDir, to);
}

// Converts with the faulty calls installed; what was told on standard error.
std::string convertWithFaults(const files::Settings& settings, const files::System& faulty, files::Report& report) {
    std::atomic<int> stop{0};
    CapturedErrors errors;
    {
        const files::UsingSystem using_(faulty);
        files::convertFiles(settings, report, stop);
    }
    return errors.text();
}

TEST(FilesFaults, EachLeavesTheOriginalWholeAndTheOthersConverted) {
    struct Row {
        const char* name;
        files::Flush flush;
        void (*install)(files::System&);
        int error;
        bool changes;  // the fault is someone else changing the file
        const char* reason;
    } const rows[] = {
        {"a folder without write permission", files::Flush::batch,
         [](files::System& s) {
             s.openat = failingOpenat;
             s.openUnnamed = failingOpenUnnamed;
         },
         EACCES, false, "a: creating a temporary file beside it: Permission denied"},
        {"a failing link of the complete new content", files::Flush::batch,
         [](files::System& s) { s.linkUnnamed = failingLink; }, EIO, false,
         "a: naming its new content beside it: Input/output error"},
        {"a full filesystem", files::Flush::batch, [](files::System& s) { s.write = failingWrite; }, ENOSPC, false,
         "a: writing: No space left on device"},
        {"a failing flush of a file in a batch", files::Flush::batch,
         [](files::System& s) { s.writtenBack = failingWrittenBack; }, EIO, false,
         "a: flushing to disk: Input/output error"},
        {"a failing flush of a file", files::Flush::file, [](files::System& s) { s.fsync = failingSync; }, EIO, false,
         "a: flushing to disk: Input/output error"},
        {"a failing rename", files::Flush::batch, [](files::System& s) { s.renameat = failingRename; }, EXDEV, false,
         "a: replacing it: Invalid cross-device link"},
        {"a file changed during its conversion", files::Flush::batch, [](files::System& s) { s.write = failingWrite; },
         0, true, "a: changed while it was converted; left as it is"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        if (row.install == rows[1].install && !makesUnnamedFiles(dir.path())) continue;
        for (const char* name : {"a", "b", "c"}) writeFile(dir / name, "line\r\n");
        files::Settings settings;
        settings.jobs = 1;
        settings.flush = row.flush;
        settings.batchFiles = 1;  // each file its own batch, so one flush fails one file
        settings.operands = {dir / "a", dir / "b", dir / "c"};
        files::System faulty = files::realSystem();
        row.install(faulty);
        faultyBase = &files::realSystem();
        faultErrno = row.error;
        faultStruck = false;
        changeOnWrite = row.changes ? dir / "a" : "";
        files::Report report({});
        const std::string told = convertWithFaults(settings, faulty, report);
        EXPECT_TRUE(faultStruck) << row.name;
        EXPECT_NE(told.find(row.reason), std::string::npos) << row.name << ": " << told;
        EXPECT_EQ(report.exitStatus(), 4) << row.name;
        EXPECT_EQ(report.count(Outcome::failed), 1U) << row.name;
        EXPECT_EQ(readFile(dir / "a"), row.changes ? "line\r\nmore\r\n" : "line\r\n") << row.name;
        EXPECT_EQ(readFile(dir / "b"), "line\n") << row.name;
        EXPECT_EQ(readFile(dir / "c"), "line\n") << row.name;
        EXPECT_EQ(temporaryFilesBelow(dir.path()), "") << row.name;
    }
}

int failingUnlink(int, const char*, int) { return errno = EACCES, -1; }
int noUnnamedFiles(int, mode_t, const char*) { return errno = EOPNOTSUPP, -1; }

// A file whose temporary file can't be removed after a failure is told
// twice (the temporary, the file) and counted once, as failed.
TEST(FilesFaults, ATemporaryThatStaysCountsItsFileOnce) {
    struct Row {
        const char* name;
        bool failRename;
        std::string content;  // of a; CR LF first, a NUL past the first MiB where binary
        const char* reason;
    } const rows[] = {
        {"a failing rename", true, "line\r\n", "a: replacing it: Invalid cross-device link"},
        {"a NUL found while converting", false, "line\r\n" + std::string(3 << 20, 'x') + '\0',
         "a: holds a NUL byte; its temporary file stays"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        writeFile(dir / "a", row.content);
        writeFile(dir / "b", "line\r\n");
        files::Settings settings;
        settings.jobs = 1;
        settings.batchFiles = 1;
        settings.operands = {dir / "a", dir / "b"};
        files::System faulty = files::realSystem();
        faulty.openUnnamed = noUnnamedFiles;
        faulty.unlinkat = failingUnlink;
        if (row.failRename) faulty.renameat = failingRename;
        faultyBase = &files::realSystem();
        faultErrno = EXDEV;
        faultStruck = false;
        changeOnWrite = "";
        files::Report report({});
        const std::string told = convertWithFaults(settings, faulty, report);
        EXPECT_NE(told.find("can't remove this temporary file: Permission denied"), std::string::npos)
            << row.name << ": " << told;
        EXPECT_NE(told.find(row.reason), std::string::npos) << row.name << ": " << told;
        EXPECT_EQ(report.count(Outcome::failed), 1U) << row.name;
        EXPECT_EQ(report.count(Outcome::binary), 0U) << row.name;
        EXPECT_EQ(report.count(Outcome::converted), 1U) << row.name;
        EXPECT_EQ(report.exitStatus(), 4) << row.name;
        EXPECT_EQ(readFile(dir / "a"), row.content) << row.name;
        EXPECT_EQ(readFile(dir / "b"), "line\n") << row.name;
    }
}

// A filesystem sync that fails reports any file's error (another program's
// among them): the batch's files are judged by their own flushes, and here
// all are converted.
TEST(FilesFaults, AFailingFilesystemSyncFailsNoFileByItself) {
    TempDir dir;
    for (const char* name : {"a", "b"}) writeFile(dir / name, "line\r\n");
    files::Settings settings;
    settings.operands = {dir / "a", dir / "b"};
    files::System faulty = files::realSystem();
    faulty.syncfs = [](int) { return errno = EIO, -1; };
    files::Report report({});
    std::atomic<int> stop{0};
    {
        const files::UsingSystem using_(faulty);
        files::convertFiles(settings, report, stop);
    }
    EXPECT_EQ(report.exitStatus(), 0);
    EXPECT_EQ(report.count(Outcome::converted), 2U);
    EXPECT_EQ(readFile(dir / "a"), "line\n");
    EXPECT_EQ(readFile(dir / "b"), "line\n");
}

// A folder whose listing can't be read is told, and the rest of the tree
// converted.
DIR* failingFdopendir(int fd) {
    if (strikeOnce()) return errno = faultErrno, nullptr;
    return faultyBase->fdopendir(fd);
}
ssize_t failingFolderEntries(int fd, void* into, std::size_t size, bool first) {
    if (first && strikeOnce()) return errno = faultErrno, -1;
    return faultyBase->folderEntries(fd, into, size, first);
}
TEST(FilesFaults, AnUnreadableListingIsToldAndTheRestConverted) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    writeFile(dir / "sub/a", "line\r\n");
    files::Settings settings;
    settings.recursive = true;
    settings.operands = {dir / "sub", dir.path()};  // sub's first listing fails; the walk of dir reaches it again
    files::System faulty = files::realSystem();
    faulty.fdopendir = failingFdopendir;
    if (faulty.folderEntries != nullptr) faulty.folderEntries = failingFolderEntries;
    faultyBase = &files::realSystem();
    faultErrno = EIO;
    faultStruck = false;
    files::Report report({});
    std::atomic<int> stop{0};
    CapturedErrors errors;
    {
        const files::UsingSystem using_(faulty);
        files::convertFiles(settings, report, stop);
    }
    const std::string told = errors.text();
    EXPECT_TRUE(faultStruck);
    EXPECT_NE(told.find("/sub: Input/output error"), std::string::npos) << told;
    EXPECT_EQ(report.exitStatus(), 4);
    EXPECT_EQ(readFile(dir / "sub/a"), "line\n");
}

// A stop at any stage (walking, reading a file, writing one, waiting for a
// batch's flush) ends the run within a fraction of a second: no temporary
// file stays, every file is old or new, and nothing is renamed afterwards.
std::atomic<int>* stageStop = nullptr;
std::atomic<int> stageCalls{0};
int stageStrikeAt = 0;
std::atomic<std::int64_t> stoppedAtNanos{0};
std::atomic<int> lateRenames{0};
std::int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
void strikeStage() {
    if (++stageCalls == stageStrikeAt) {
        stoppedAtNanos = nowNanos();
        stageStop->store(SIGINT);
    }
}
TEST(FilesStop, AtEveryStage) {
    struct Row {
        const char* stage;
        int strikeAt;
        void (*install)(files::System&);
    } const rows[] = {
        // A folder's listing: many entries a call where the system reads
        // them at once, one a call through readdir.
        {"walk", files::realSystem().folderEntries != nullptr ? 4 : 40,
         [](files::System& s) {
             s.readdir = [](DIR* d) {
                 strikeStage();
                 return files::realSystem().readdir(d);
             };
             if (s.folderEntries != nullptr) {
                 s.folderEntries = [](int fd, void* into, std::size_t size, bool first) {
                     strikeStage();
                     return files::realSystem().folderEntries(fd, into, size, first);
                 };
             }
         }},
        {"scan", 10,
         [](files::System& s) {
             s.read = [](int fd, void* into, std::size_t size) {
                 strikeStage();
                 return files::realSystem().read(fd, into, size);
             };
         }},
        {"write", 10,
         [](files::System& s) {
             s.write = [](int fd, const void* from, std::size_t size) {
                 strikeStage();
                 return files::realSystem().write(fd, from, size);
             };
         }},
        {"flush", 1,
         [](files::System& s) {
             s.writtenBack = [](int fd) {
                 strikeStage();
                 return files::realSystem().writtenBack(fd);
             };
         }},
    };
    for (const Row& row : rows) {
        TempDir dir;
        for (int folder = 0; folder < 4; ++folder) {
            const std::string sub = dir / ("d" + std::to_string(folder));
            ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
            for (int file = 0; file < 25; ++file) writeFile(sub + "/f" + std::to_string(file), "a\r\nb\r\n");
        }
        files::Settings settings;
        settings.recursive = true;
        settings.jobs = 2;
        settings.operands = {dir.path()};
        files::System hooked = files::realSystem();
        row.install(hooked);
        hooked.renameat = [](int fromDir, const char* from, int toDir, const char* to) {
            // Begun well after the stop: not one a job was already making.
            if (stoppedAtNanos != 0 && nowNanos() - stoppedAtNanos > 50'000'000) ++lateRenames;
            return files::realSystem().renameat(fromDir, from, toDir, to);
        };
        std::atomic<int> stop{0};
        stageStop = &stop;
        stageCalls = 0;
        stageStrikeAt = row.strikeAt;
        stoppedAtNanos = 0;
        lateRenames = 0;
        files::Report report({});
        CapturedErrors errors;
        {
            const files::UsingSystem using_(hooked);
            files::convertFiles(settings, report, stop);
        }
        const std::int64_t ended = nowNanos();
        errors.text();
        ASSERT_NE(stoppedAtNanos.load(), 0) << row.stage << ": never struck";
        EXPECT_LT(ended - stoppedAtNanos, 500'000'000) << row.stage;
        EXPECT_EQ(lateRenames.load(), 0) << row.stage;
        EXPECT_EQ(temporaryFilesBelow(dir.path()), "") << row.stage;
        int converted = 0;
        for (int folder = 0; folder < 4; ++folder) {
            for (int file = 0; file < 25; ++file) {
                const std::string content =
                    readFile(dir / ("d" + std::to_string(folder) + "/f" + std::to_string(file)));
                EXPECT_TRUE(content == "a\r\nb\r\n" || content == "a\nb\n") << row.stage << ": " << content;
                converted += content == "a\nb\n";
            }
        }
        EXPECT_LT(converted, 100) << row.stage << ": every file converted despite the stop";
        EXPECT_EQ(report.count(Outcome::converted), static_cast<std::uint64_t>(converted)) << row.stage;
    }
}

// Slow closes hold the jobs back: the closing threads never hold more
// descriptors than their bound, and close every one they are handed.
std::atomic<int> slowClosed{0};
std::atomic<int> closing{0};      // closes under way
std::atomic<int> mostClosing{0};  // the most at once
TEST(FilesCloser, HoldsNoMoreThanItsBound) {
    files::System slow = files::realSystem();
    slow.close = [](int fd) {
        const int now = ++closing;
        for (int most = mostClosing; now > most && !mostClosing.compare_exchange_weak(most, now);) {
        }
        usleep(1000);
        ++slowClosed;
        --closing;
        return files::realSystem().close(fd);
    };
    slowClosed = 0;
    mostClosing = 0;
    int mostHeld = 0;  // handed to it and not yet closed, once it took them
    {
        const files::UsingSystem using_(slow);
        files::Closer closer(2, 8);
        std::vector<int> fds;
        for (int round = 0; round < 5; ++round) {
            for (int i = 0; i < 20; ++i) fds.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
            closer.close(fds);
            EXPECT_TRUE(fds.empty());
            mostHeld = std::max(mostHeld, 20 * (round + 1) - slowClosed.load());
        }
    }
    EXPECT_EQ(slowClosed.load(), 100);
    EXPECT_LE(mostHeld, 8);
    EXPECT_GE(mostClosing.load(), 2);  // on both threads at once
}

// Descriptors open on folders, counted through the system's calls.
std::mutex folderFdsMutex;
std::set<int> folderFds;
std::size_t mostFolderFds = 0;
const files::System& countingFolders() {
    static files::System counting = [] {
        files::System s = files::realSystem();
        s.openat = [](int dir, const char* name, int flags, mode_t mode) {
            const int fd = files::realSystem().openat(dir, name, flags, mode);
            if (fd >= 0 && (flags & O_DIRECTORY) != 0) {
                const std::lock_guard<std::mutex> lock(folderFdsMutex);
                folderFds.insert(fd);
                mostFolderFds = std::max(mostFolderFds, folderFds.size());
            }
            return fd;
        };
        s.close = [](int fd) {
            {
                const std::lock_guard<std::mutex> lock(folderFdsMutex);
                folderFds.erase(fd);
            }
            return files::realSystem().close(fd);
        };
        return s;
    }();
    return counting;
}

// A folder 300 deep opens from its nearest open ancestor, two descriptors at
// once, within the budget; one replaced meanwhile by another of the same
// name is not used.
// Many jobs take from the walk's queue, each its share at once: every file
// reaches exactly one job, each job sees them in the order found, and no job
// takes more than a share while others wait with nothing.
TEST(FilesQueue, EveryFileTakenOnceInOrderInShares) {
    constexpr std::size_t kFiles = 20000;
    constexpr unsigned kJobs = 4;
    files::OpenFolders folders(4);
    auto folder = std::make_shared<files::Folder>(folders, ".", 0);
    files::TargetQueue queue(64, kJobs);
    const std::atomic<int> stop{0};
    std::vector<std::vector<std::size_t>> seen(kJobs);
    std::vector<std::size_t> most(kJobs, 0);
    std::vector<std::thread> jobs;
    for (unsigned j = 0; j < kJobs; ++j) {
        jobs.emplace_back([&, j] {
            std::vector<files::Target> taken;
            while (queue.take(taken, std::chrono::hours(1), stop) != files::TargetQueue::Taken::ended) {
                most[j] = std::max(most[j], taken.size());
                for (const files::Target& t : taken) seen[j].push_back(std::stoul(t.name));
                taken.clear();
            }
        });
    }
    std::mt19937 random(7);
    std::vector<files::Target> batch;
    for (std::size_t n = 0; n < kFiles;) {
        const std::size_t size = std::min<std::size_t>(1 + random() % 300, kFiles - n);
        for (std::size_t k = 0; k < size; ++k) {
            files::Target target;
            target.folder = folder;
            target.name = std::to_string(n++);
            batch.push_back(std::move(target));
        }
        queue.push(batch, stop);
        EXPECT_TRUE(batch.empty());
    }
    queue.end();
    for (std::thread& t : jobs) t.join();
    std::vector<std::size_t> all;
    for (unsigned j = 0; j < kJobs; ++j) {
        EXPECT_TRUE(std::is_sorted(seen[j].begin(), seen[j].end())) << "job " << j;
        EXPECT_LE(most[j], 32U) << "job " << j;
        all.insert(all.end(), seen[j].begin(), seen[j].end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), kFiles);
    for (std::size_t n = 0; n < kFiles; ++n) ASSERT_EQ(all[n], n);
}

// Jobs hold folders at once, the same and others, within a budget smaller
// than the folders: every hold gives that folder's own descriptor, never one
// closed or reused for another.
TEST(FilesFolders, HoldsFromManyThreadsEachGetTheirFolder) {
    TempDir dir;
    files::OpenFolders folders(4);
    auto root = std::make_shared<files::Folder>(folders, dir.path(), O_NOFOLLOW);
    std::vector<std::shared_ptr<files::Folder>> subs;
    std::vector<ino_t> inodes;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "d" + std::to_string(i);
        ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
        struct stat st {};
        ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
        inodes.push_back(st.st_ino);
        subs.push_back(std::make_shared<files::Folder>(folders, root, name));
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(t);
            for (int n = 0; n < 20000; ++n) {
                const std::size_t a = random() % subs.size();
                const files::HeldFolder outer(*subs[a]);
                // Often a second hold of the same folder, as a job's file
                // inside the folder the job holds.
                const std::size_t b = random() % 3 == 0 ? random() % subs.size() : a;
                const files::HeldFolder inner(*subs[b]);
                struct stat st {};
                if (outer.fd() < 0 || fstat(outer.fd(), &st) != 0 || st.st_ino != inodes[a]) ++wrong;
                if (inner.fd() < 0 || fstat(inner.fd(), &st) != 0 || st.st_ino != inodes[b]) ++wrong;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(FilesFolders, DeepFolderOpensWithinItsBudgetAndReplacedIsRefused) {
    TempDir dir;
    const files::UsingSystem counting(countingFolders());
    mostFolderFds = 0;
    files::OpenFolders folders(8);
    auto root = std::make_shared<files::Folder>(folders, dir.path(), O_NOFOLLOW);
    std::shared_ptr<files::Folder> deepest = root;
    std::string path = dir.path();
    for (int level = 0; level < 300; ++level) {
        path += "/d";
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        deepest = std::make_shared<files::Folder>(folders, deepest, "d");
    }
    writeFile(path + "/f", "x");
    {
        const files::HeldFolder held(*deepest);
        ASSERT_GE(held.fd(), 0) << held.error();
        struct stat st {};
        EXPECT_EQ(fstatat(held.fd(), "f", &st, 0), 0);
        EXPECT_EQ(deepest->path, path);
    }
    EXPECT_LE(mostFolderFds, 10U);
    EXPECT_GE(mostFolderFds, 2U);  // counted: each level opened from the one above
    // Reopened from the root after the others were closed to make room.
    std::vector<std::shared_ptr<files::Folder>> others;
    for (int i = 0; i < 10; ++i) {
        others.push_back(std::make_shared<files::Folder>(folders, dir / ("o" + std::to_string(i)), 0));
        ASSERT_EQ(mkdir(others.back()->path.c_str(), 0755), 0);
        const files::HeldFolder held(*others.back());
        EXPECT_GE(held.fd(), 0);
    }
    ASSERT_EQ(rename(path.c_str(), (path + "-moved").c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    const files::HeldFolder held(*deepest);
    EXPECT_EQ(held.fd(), -1);
    EXPECT_EQ(held.error(), "its folder was moved or replaced meanwhile");
    EXPECT_LE(mostFolderFds, 10U);
}

// A tree of 50,000 folders, and one 300 deep, converted in full under a
// limit of 64 open descriptors; a second run finds nothing to change.
TEST(FilesLimits, ATreeOfFiftyThousandFoldersUnderSixtyFourDescriptors) {
    TempDir dir("/dev/shm");
    for (int top = 0; top < 50; ++top) {
        const std::string parent = dir / ("t" + std::to_string(top));
        ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
        for (int sub = 0; sub < 1000; ++sub) {
            const std::string folder = parent + "/s" + std::to_string(sub);
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            writeFile(folder + "/f", "line\r\n");
        }
    }
    std::string deep = dir / "deep";
    for (int level = 0; level < 300; ++level) {
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
        writeFile(deep + "/f", "a\r\nb\r\n");
        deep += "/d";
    }
    const std::string run =
        "set -o pipefail; ulimit -n 64 && '" + filesBinary() + "' -j2 -v -t unix -r '" + dir.path() + "'";
    ProcessResult first = runShell(run + " | tail -1");
    EXPECT_EQ(first.status, 0) << first.err.substr(0, 2000);
    EXPECT_NE(first.out.find("50300 converted"), std::string::npos) << first.out;
    EXPECT_EQ(runShell("grep -rl \"$(printf '\\r')\" '" + dir.path() + "' | head -3").out, "");
    ProcessResult second = runShell("ulimit -n 64 && '" + filesBinary() + "' --check -t unix -r '" + dir.path() + "'");
    EXPECT_EQ(second.status, 0) << second.err.substr(0, 2000);
}

// Contents that try the pair rule in files: mixed line ends, CR CR LF, a CR
// as the last byte, no final line end, an empty file, and files larger than
// a job's head buffer with a pair split across it and across the
// converter's spans (half the output block).
std::vector<std::string> pairRuleContents(std::mt19937_64& random, bool nul) {
    auto text = [&](std::size_t size) {
        const char alphabet[] = "ab\r\n\r\nxyz\r\n\r\r\n";
        std::string s;
        for (std::size_t i = 0; i < size; ++i) s += alphabet[random() % (sizeof alphabet - 1)];
        if (nul && size > 2) s[size / 2] = '\0';
        return s;
    };
    const std::size_t head = files::JobBuffers::kHeadSize;
    const std::size_t span = (files::JobBuffers::kBlockSize - 2) / 2;
    std::string large = text(2 * head + 3);
    for (std::size_t at : {span - 1, head - 1, head + span - 1}) large.replace(at, 2, "\r\n");
    large.back() = '\r';
    std::vector<std::string> contents = {"",         "\r", "a\r\nb\nc\r\n", "a\rb\r\r\nc\n\r", "no end\r\nat all",
                                         text(1000), large};
    if (nul) {
        contents = {"\0"s, "a\r\0\n\r\n"s, text(5000), large};
    }
    return contents;
}

struct NamedSources {
    const char* name;
    unsigned kinds;
};
constexpr NamedSources kNamedSources[] = {
    {"unix", kLoneLf}, {"mac", kLoneCr}, {"dos", kCrLfPair}, {"any", kAnyLineEnd}};

// Every source set against every target, at every kernel level (the large
// files at the best; the converter's own tests take every level): each file
// becomes what the model makes of it, with NUL bytes kept where binary files
// are converted on request; then the same run again, which changes nothing
// (same inode, same times) wherever the rule settles, and converts by the
// model again where it does not (from dos to LF or CR).
TEST(FilesPairRule, EverySourceAndTargetAsTheModelThenAgain) {
    std::mt19937_64 random(7);
    TempDir dir("/dev/shm");  // hundreds of runs: their flushes cost little in memory
    // The model's answers, once and twice, for each content, source and target.
    struct Case {
        std::string content, once, twice;
    };
    std::vector<Case> cases[2][std::size(kNamedSources)][std::size(kTargets)];
    for (bool nul : {false, true}) {
        const std::vector<std::string> contents = pairRuleContents(random, nul);
        for (std::size_t f = 0; f < std::size(kNamedSources); ++f) {
            for (std::size_t t = 0; t < std::size(kTargets); ++t) {
                for (const std::string& content : contents) {
                    std::string once = modelConvert(content, kNamedSources[f].kinds, kTargets[t]);
                    std::string twice = modelConvert(once, kNamedSources[f].kinds, kTargets[t]);
                    cases[nul][f][t].push_back({content, std::move(once), std::move(twice)});
                }
            }
        }
    }
    for (KernelLevel level : kLevels) {
        if (!levelOffered(level)) continue;
        LevelCap cap(level);
        for (bool nul : {false, true}) {
            for (std::size_t f = 0; f < std::size(kNamedSources); ++f) {
                for (std::size_t t = 0; t < std::size(kTargets); ++t) {
                    const NamedSources& from = kNamedSources[f];
                    const LineEnd& to = kTargets[t];
                    const std::string named = std::string(levelName(level)) + ", " + from.name + " to " +
                                              targetName(to) + (nul ? ", binary" : "");
                    // The files larger than the head buffer (the last) at the
                    // best level only.
                    const std::vector<Case>& table = cases[nul][f][t];
                    const std::size_t files = table.size() - (level != bestLevel() ? 1 : 0);
                    files::Settings settings;
                    settings.from = from.kinds;
                    settings.to = to;
                    settings.convertBinary = nul;
                    for (std::size_t i = 0; i < files; ++i) {
                        settings.operands.push_back(dir / std::to_string(i));
                        writeFile(settings.operands.back(), table[i].content);
                    }
                    auto run = [&] {
                        files::Report report({});
                        std::atomic<int> stop{0};
                        files::convertFiles(settings, report, stop);
                        EXPECT_EQ(report.exitStatus(), 0) << named;
                    };
                    run();
                    std::vector<struct stat> once;
                    for (std::size_t i = 0; i < files; ++i) {
                        EXPECT_TRUE(readFile(settings.operands[i]) == table[i].once) << named << ", file " << i;
                        once.push_back(statOf(settings.operands[i]));
                    }
                    run();
                    const bool settles = LineEndConverter(from.kinds, to).settles();
                    EXPECT_EQ(settles, from.kinds != kCrLfPair || to.length == 2) << named;
                    for (std::size_t i = 0; i < files; ++i) {
                        EXPECT_TRUE(readFile(settings.operands[i]) == table[i].twice)
                            << named << ", file " << i << " again";
                        const struct stat now = statOf(settings.operands[i]);
                        if (settles || table[i].twice == table[i].once) {
                            EXPECT_TRUE(table[i].twice == table[i].once) << named << ", file " << i;
                            EXPECT_TRUE(now.st_ino == once[i].st_ino && sameTime(now.st_ctim, once[i].st_ctim))
                                << named << ", file " << i << " written again";
                        }
                    }
                }
            }
        }
    }
}

// Where the pair rule and the filter's rules agree, files converted in place
// are byte for byte the filter's output: from dos on files without NUL
// bytes, from unix on files without CR, from mac on files without LF.
TEST(FilesPairRule, SameAsTheFilterWhereTheRulesAgree) {
    std::mt19937_64 random(9);
    const std::vector<std::string> all = pairRuleContents(random, false);
    TempDir dir;
    struct Row {
        const char* name;
        unsigned kinds;
        LineEnd filterSource;
        char absent;  // a byte the files must not hold for the rules to agree
    } const rows[] = {{"dos", kCrLfPair, kDos, '\0'}, {"unix", kLoneLf, kUnix, '\r'}, {"mac", kLoneCr, kMac, '\n'}};
    for (const Row& row : rows) {
        std::vector<std::string> contents = all;
        for (std::string& c : contents) std::erase(c, row.absent);
        for (const LineEnd& to : kTargets) {
            files::Settings settings;
            settings.from = row.kinds;
            settings.to = to;
            std::vector<std::string> expected;
            for (std::size_t i = 0; i < contents.size(); ++i) {
                settings.operands.push_back(dir / std::to_string(i));
                writeFile(settings.operands.back(), contents[i]);
                ScriptedIo io;
                io.reads = inChunks(contents[i], 32000);
                EXPECT_EQ(translateWith(io, row.filterSource, to), kStatusDone);
                expected.push_back(io.output());
            }
            files::Report report({});
            std::atomic<int> stop{0};
            files::convertFiles(settings, report, stop);
            EXPECT_EQ(report.exitStatus(), 0);
            for (std::size_t i = 0; i < contents.size(); ++i) {
                EXPECT_TRUE(readFile(settings.operands[i]) == expected[i])
                    << row.name << " to " << targetName(to) << ", file " << i;
            }
        }
    }
}

// --editorconfig: each file's target is the end_of_line the EditorConfig
// project's own command gives it, over nested .editorconfig files (root,
// braces, ranges, **, later sections overriding, unset); files without one
// are left alone, or take -t's (CR LF here: the library reads the rules'
// own files, which -t converts too, in LF or CR LF, not in CR alone).
TEST(FilesEditorconfig, TargetsAsTheEditorconfigCommandGivesThem) {
    if (!files::editorconfigBuilt()) GTEST_SKIP() << "built without the EditorConfig library";
    if (runShell("command -v editorconfig >/dev/null").status != 0) GTEST_SKIP() << "no editorconfig command";
    const std::pair<const char*, const char*> rules[] = {
        {".editorconfig",
         "root = true\n[*]\nend_of_line = lf\n[*.{bat,cmd,ps1}]\nend_of_line = CRLF\n[*.md]\nend_of_line = unset\n"
         "[part{1..3}.txt]\nend_of_line = cr\n[lib/**.h]\nend_of_line = crlf\n"},
        {"lib/.editorconfig", "[*.h]\nend_of_line = cr\n[old/*.h]\nend_of_line = lf\n"},
        {"lib/old/.editorconfig", "[x.h]\nend_of_line = crlf\n"},
        {"vendor/.editorconfig", "root = true\n[*.c]\nend_of_line = crlf\n"},
    };
    const char* const names[] = {"a.c",       "b.bat",      "c.CMD",        "d.ps1",       "e.md",
                                 "part1.txt", "part4.txt",  "lib/a.h",      "lib/old/x.h", "lib/old/y.h",
                                 "lib/s/t.h", "vendor/v.c", "vendor/w.txt", "vendor/x/y.c"};
    const std::string content = "a\r\nb\nc\rd\r\r\n";
    for (const bool withDefault : {false, true}) {
        TempDir dir;
        for (const char* folder : {"lib", "lib/old", "lib/s", "vendor", "vendor/x"})
            ASSERT_EQ(mkdir((dir / folder).c_str(), 0755), 0);
        for (const auto& [name, text] : rules) writeFile(dir / name, text);
        for (const char* name : names) writeFile(dir / name, content);
        // Asked before the run, which converts the rules' own files too.
        std::vector<std::string> values;
        for (const char* name : names) {
            const std::string said = runShell("editorconfig '" + (dir / name) + "'").out;
            const std::size_t at = said.find("end_of_line=");
            values.push_back(at == std::string::npos ? "" : said.substr(at + 12, said.find('\n', at) - at - 12));
        }
        std::vector<std::string> args{"--editorconfig", "-r", dir.path()};
        if (withDefault) args.insert(args.begin(), "-tdos");
        // Once from inside the tree: rules match paths from the root.
        ProcessResult run = withDefault
                                ? runFiles(args)
                                : runShell("cd '" + dir.path() + "' && '" + filesBinary() + "' --editorconfig -r .");
        EXPECT_EQ(run.status, 0) << run.err;
        for (std::size_t i = 0; i < std::size(names); ++i) {
            const char* name = names[i];
            const std::string& value = values[i];
            std::string expected = content;
            if (value == "lf") expected = modelConvert(content, kAnyLineEnd, kLfLineEnd);
            if (value == "crlf") expected = modelConvert(content, kAnyLineEnd, kCrLfLineEnd);
            if (value == "cr") expected = modelConvert(content, kAnyLineEnd, kCrLineEnd);
            if (withDefault && value != "lf" && value != "crlf" && value != "cr")
                expected = modelConvert(content, kAnyLineEnd, kCrLfLineEnd);
            EXPECT_TRUE(readFile(dir / name) == expected)
                << name << ": end_of_line=" << value << (withDefault ? ", -t dos" : "");
        }
        // Every file as its rule says: a second run finds nothing to change.
        args.insert(args.begin(), "--check");
        EXPECT_EQ(runFiles(args).status, 0) << (withDefault ? "-t dos" : "");
    }
}

// count bytes c put evenly through text.
std::string spread(std::string text, std::size_t count, char c) {
    for (std::size_t k = 0; k < count; ++k) text[k * (text.size() / count)] = c;
    return text;
}

// size bytes with every value but NUL, as compressed data holds them.
std::string noisy(std::size_t size, std::uint32_t seed = 1) {
    std::string bytes;
    for (std::size_t k = 0; k < size; ++k) {
        seed = seed * 1103515245U + 12345U;
        bytes += static_cast<char>(1 + (seed >> 16) % 255);
    }
    return bytes;
}

// Git's test for text (what text=auto converts) against git's own word for
// each content, `git ls-files --eol`'s w/ column; each fed in two pieces.
TEST(FilesGitattributes, TextTestAsGitTellsIt) {
    if (!haveGit()) GTEST_SKIP() << "no git";
    const std::string a127(127, 'a');
    const std::string a128(128, 'a');
    const std::string rows[] = {
        "a\nb\n",
        "a\r\nb\n",
        "a\rb\n",
        "a\0b\n"s,
        a127 + "\x01\n",
        a128 + "\x01\n",
        a128 + "\x01\x02\n",
        "a\n\x1a",
        "a\n\x1a"
        "b",
        "\t\b\x1b\f\n",
        std::string(200, 'a') + "\x7f\x7f\n",
        "a\nb\r",
        "abc",
        a127 + "\x1a",
        a128 + "\x1a\x1a",
        "a\r\r\n",
        "\x01",
        "\r\n",
        // Past the counter's 16-byte steps and its 255-step sums: at the
        // ratio and one past it, controls spread over the content.
        spread(std::string(5000, 'a'), 38, '\x01'),
        spread(std::string(5000, 'a'), 39, '\x01'),
        spread(std::string(5000, 'a') + "\r\n\n", 39, '\x7f'),
        // Bytes as compressed data holds them, without a NUL.
        noisy(3000),
    };
    TempDir dir;
    ASSERT_EQ(runShell(inGit(dir.path(), "git init -q")).status, 0);
    for (std::size_t i = 0; i < std::size(rows); ++i) writeFile(dir / ("f" + std::to_string(i)), rows[i]);
    const ProcessResult said = runShell(inGit(dir.path(), "git ls-files --eol -o -z"));
    ASSERT_EQ(said.status, 0) << said.err;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::string name = "f" + std::to_string(i);
        const std::size_t at = said.out.find("\t" + name + std::string(1, '\0'));
        ASSERT_NE(at, std::string::npos) << name;
        const std::size_t line = said.out.rfind('\0', at);
        const std::size_t start = line == std::string::npos ? 0 : line + 1;
        const std::string fields = said.out.substr(start, at - start);
        const bool gitSaysText = fields.find("w/-text") == std::string::npos;
        const auto* bytes = reinterpret_cast<const unsigned char*>(rows[i].data());
        for (std::size_t cut :
             {std::size_t{0}, std::min<std::size_t>(rows[i].size(), 7), rows[i].size() / 2, rows[i].size()}) {
            LineEndCounter counter;
            files::GitTextTest test;
            counter.add(bytes, cut);
            test.add(bytes, cut);
            counter.add(bytes + cut, rows[i].size() - cut);
            test.add(bytes + cut, rows[i].size() - cut);
            EXPECT_EQ(test.isText(counter.counts()), gitSaysText) << "row " << i << " cut at " << cut;
            // Every run's test takes a lone CR as a line end: elsewhere it is git's.
            if (counter.counts().loneCrs == 0) {
                EXPECT_EQ(test.binary(counter.counts()), !gitSaysText) << "row " << i << " cut " << cut;
            }
        }
    }
}

// Binary content without a NUL byte (compressed data: git's own objects) is
// left whole by every run, as git's test for text takes it: small files,
// a large one whose control characters come only after the head buffer,
// and UTF-16 judged in units; --convert-binary converts it all the same.
TEST(FilesCommand, BinaryByGitsTestLeftWhole) {
    TempDir dir;
    const std::string lines = "line\r\n";
    std::string big;
    while (big.size() < 2 * files::JobBuffers::kHeadSize) big += lines;
    const std::string u16 =
        "\xff\xfe"
        "a\0\r\0\n\0b\0\r\0\n\0"s;
    std::string u16noisy = "\xff\xfe"s;
    for (int i = 0; i < 300; ++i) u16noisy += i % 3 == 0 ? "\x01\0"s : "a\0"s;
    const std::pair<std::string, std::string> files[] = {
        {"noisy", noisy(3000) + "\r\n"},
        {"big-noisy-end", big + noisy(300000, 3)},
        {"u16-noisy", u16noisy + "\r\0\n\0"s},
    };
    const std::pair<std::string, std::string> texts[] = {
        {"few-controls", spread(std::string(5000, 'a'), 38, '\x01') + "\r\n"},
        {"u16", u16},
    };
    for (const auto& [name, content] : files) writeFile(dir / name, content);
    for (const auto& [name, content] : texts) writeFile(dir / name, content);
    const ProcessResult r = runFiles({"-t", "unix", "-r", "-v", dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& [name, content] : files) {
        EXPECT_TRUE(readFile(dir / name) == content) << name;
        EXPECT_NE(
            r.out.find(dir / name + ": left alone: holds control characters (binary by git's test; --convert-binary "
                                    "converts it)\n"),
            std::string::npos)
            << r.out;
    }
    EXPECT_EQ(readFile(dir / "few-controls"), spread(std::string(5000, 'a'), 38, '\x01') + "\n");
    EXPECT_EQ(readFile(dir / "u16"),
              "\xff\xfe"
              "a\0\n\0b\0\n\0"s);
    EXPECT_EQ(temporaryFilesBelow(dir.path()), "");
    EXPECT_NE(r.out.find("left alone: 3 binary"), std::string::npos) << r.out;
    EXPECT_EQ(runFiles({"--check", "-t", "unix", "-r", dir.path()}).status, 0);
    const ProcessResult info = runFiles({"--info", dir / "noisy"});
    EXPECT_EQ(info.out.find(dir / "noisy: binary"), 0U) << info.out;
    // Named, it is told; standard input is passed on whole.
    const ProcessResult named = runFiles({"-t", "unix", dir / "noisy"});
    EXPECT_NE(named.err.find("noisy: left alone: holds control characters"), std::string::npos) << named.err;
    const ProcessResult stream = runFiles({"-t", "unix", "-"}, files[0].second);
    EXPECT_TRUE(stream.out == files[0].second);
    EXPECT_EQ(runFiles({"-t", "unix", "--convert-binary", dir / "noisy", dir / "big-noisy-end"}).status, 0);
    EXPECT_EQ(readFile(dir / "noisy").substr(3000), "\n");
    EXPECT_LT(readFile(dir / "big-noisy-end").size(), files[1].second.size());
}

// A repository kept inside another as a fixture (its git folder under
// another name, as git libraries keep theirs) passes git fsck after its
// tree is converted: its zlib-compressed objects are binary.
TEST(FilesCommand, FixtureRepositoryPassesFsck) {
    if (!haveGit()) GTEST_SKIP() << "no git";
    TempDir dir;
    std::string made = "git init -q fixture && cd fixture";
    for (int i = 0; i < 60; ++i)
        made += " && printf 'file %d\\r\\nline\\n' " + std::to_string(i) + " > f" + std::to_string(i);
    made += " && git add . && git -c user.name=t -c user.email=t@t commit -qm one && mv .git .gitted";
    ASSERT_EQ(runShell(inGit(dir.path(), made)).status, 0);
    for (const char* to : {"unix", "dos"}) {
        const ProcessResult r = runFiles({"-t", to, "-r", dir.path()});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    const ProcessResult fsck = runShell(inGit(dir / "fixture", "git --git-dir=.gitted fsck --full 2>&1"));
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

// Inside a repository every mode leaves alone what it exempts: a binary
// file whole (the binary macro, or -text -diff), by -t and by
// .editorconfig alone as by --gitattributes.
TEST(FilesGitattributes, BinaryLeftWholeInEveryMode) {
    if (!haveGit()) GTEST_SKIP() << "no git";
    TempDir dir;
    ASSERT_EQ(
        runShell(
            inGit(dir.path(),
                  "git init -q && printf '*.bin binary\\n*.raw -text -diff\\n*.txt text eol=lf\\n*.crlf -text\\n' > "
                  ".gitattributes && printf 'root = true\\n[*]\\nend_of_line = lf\\n"
                  "insert_final_newline = true\\ntrim_trailing_whitespace = true\\n' > "
                  ".editorconfig"))
            .status,
        0);
    const std::string content = "a \r\nb";
    const char* const modes[] = {"-t unix", "--editorconfig", "--gitattributes", "--gitattributes --editorconfig",
                                 "--trailing-whitespace=remove --final-line-end=add"};
    for (const char* mode : modes) {
        if (std::string(mode).find("--editorconfig") != std::string::npos && !files::editorconfigBuilt()) continue;
        for (const char* name : {"f.bin", "f.raw", "f.txt", "f.crlf"}) writeFile(dir / name, content);
        const ProcessResult r = runShell(inGit(dir.path(), "'" + filesBinary() + "' " + mode + " -r -v . 2>&1"));
        EXPECT_EQ(r.status, 0) << mode << ": " << r.out;
        EXPECT_TRUE(readFile(dir / "f.bin") == content) << mode;
        EXPECT_TRUE(readFile(dir / "f.raw") == content) << mode;
        EXPECT_NE(r.out.find("f.bin: left alone: not text by .gitattributes"), std::string::npos) << mode << r.out;
        EXPECT_FALSE(readFile(dir / "f.txt") == content) << mode;  // the rest is converted
        // -text keeps its line ends; its other properties hold.
        const std::string crlf = readFile(dir / "f.crlf");
        EXPECT_NE(crlf.find("\r\n"), std::string::npos) << mode << ": " << crlf;
    }
}

// Git's whitespace classes as git applies them: for each whitespace
// attribute and core.whitespace, trailing blanks stay where git's diff
// --check finds no trailing whitespace in the file, and blank lines at its
// end where it finds no new blank line at the end; in every mode.
TEST(FilesGitattributes, WhitespaceClassesAsGitChecksThem) {
    if (!haveGit()) GTEST_SKIP() << "no git";
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},
        {"whitespace", ""},
        {"-whitespace", ""},
        {"!whitespace", "-trailing-space"},
        {"whitespace=tab-in-indent", ""},
        {"whitespace=-blank-at-eol", ""},
        {"whitespace=-blank-at-eof", ""},
        {"whitespace=-trailing-space", ""},
        {"whitespace=-trail", ""},
        {"whitespace=-trailing-space,blank-at-eof", ""},
        {"", "-blank-at-eol"},
        {"", "-blank-at-eof,tab-in-indent"},
        {"whitespace=space-before-tab", "-trailing-space"},
    };
    const std::string content = "a \t\nb\n\n\n";
    for (const char* mode : {"", "--gitattributes "}) {
        for (const auto& [attribute, core] : rows) {
            TempDir dir;
            const std::string setup =
                std::string("git init -q && ") +
                (*core != 0 ? "git config core.whitespace '" + std::string(core) + "' && " : "") +
                (*attribute != 0 ? "echo 'f.txt " + std::string(attribute) + "' > .gitattributes && " : "");
            ASSERT_EQ(runShell(inGit(dir.path(), setup + "true")).status, 0);
            writeFile(dir / "f.txt", content);
            const ProcessResult said = runShell(inGit(dir.path(), "git add -N f.txt && git diff --check f.txt"));
            const bool eol = said.out.find("trailing whitespace") != std::string::npos;
            const bool eof = said.out.find("new blank line at EOF") != std::string::npos;
            const std::string named = std::string(mode) + attribute + " core.whitespace=" + core;
            const ProcessResult r =
                runShell(inGit(dir.path(), "'" + filesBinary() + "' " + mode +
                                               "--trailing-whitespace=remove --final-line-end=remove f.txt"));
            EXPECT_EQ(r.status, 0) << named << ": " << r.err;
            const std::string expected = std::string(eol ? "a\nb" : "a \t\nb") + (eof ? "" : "\n\n\n");
            EXPECT_EQ(readFile(dir / "f.txt"), expected) << named << " (git: " << said.out << ")";
        }
    }
}

// --check --whitespace finds each error of git's classes where git diff
// --check finds it in the file added whole: the same (line, class) pairs,
// for each rule (core.whitespace, the whitespace attribute, text's stored
// LF) over a table of edge cases and random texts.
namespace {

// "FILE:LINE" and a class name for each error: git's words after "LINE: ",
// ours by the class named in parentheses.
std::set<std::string> gitWhitespaceErrors(const std::string& said) {
    const std::pair<const char*, const char*> classes[] = {{"trailing whitespace", "blank-at-eol"},
                                                           {"space before tab in indent", "space-before-tab"},
                                                           {"indent with spaces", "indent-with-non-tab"},
                                                           {"tab in indent", "tab-in-indent"},
                                                           {"new blank line at EOF", "blank-at-eof"}};
    std::set<std::string> found;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("f", 0) != 0) continue;  // the lines quoted after each ("+...")
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string words = line.substr(colon + 2);
        if (!words.empty() && words.back() == '.') words.pop_back();
        for (const auto& [named, name] : classes) {
            for (std::size_t at = 0; (at = words.find(named, at)) != std::string::npos; at += std::strlen(named)) {
                const bool whole =
                    (at == 0 || words.compare(at - 2, 2, ", ") == 0) &&
                    (at + std::strlen(named) == words.size() || words.compare(at + std::strlen(named), 2, ", ") == 0);
                if (whole) found.insert(line.substr(0, colon) + " " + name);
            }
        }
    }
    return found;
}

std::set<std::string> ourWhitespaceErrors(const std::string& said) {
    std::set<std::string> found;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(": ");
        const std::size_t open = line.find(" (", colon == std::string::npos ? 0 : colon);
        const std::size_t by = line.find(" by ", open == std::string::npos ? 0 : open);
        if (colon == std::string::npos || open == std::string::npos || by == std::string::npos || by < open) continue;
        found.insert(line.substr(0, colon) + " " + line.substr(open + 2, by - open - 2));
    }
    return found;
}

// Texts of space, tab, LF, CR and letters for git's whitespace classes:
// 60 short random ones, then two larger than a read and a conversion's
// block, lines of up to 1 MiB among them: lines, indents and trailing
// whitespace cut by each (most lines clean, so that every error is listed).
void addRandomTexts(std::vector<std::string>& texts, unsigned seed) {
    std::mt19937 random(seed);
    const char alphabet[] = {' ', ' ', '\t', '\t', '\n', '\n', '\r', 'x', 'y', 'z'};
    for (int k = 0; k < 60; ++k) {
        std::string text(random() % 40, ' ');
        for (char& c : text) c = alphabet[random() % sizeof alphabet];
        texts.push_back(text);
    }
    // Larger than a read and a conversion's block, lines of up to 1 MiB
    // among them: lines, indents and trailing whitespace cut by each (most
    // lines clean, so that every error is listed).
    for (int k = 0; k < 2; ++k) {
        std::string text;
        while (text.size() < (3U << 20)) {
            const std::size_t length = random() % 64 == 0 ? random() % (1U << 20) : random() % 60;
            const bool clean = random() % 8 != 0;
            const std::size_t start = text.size();
            text.resize(start + length);
            for (std::size_t i = start; i < text.size(); ++i)
                text[i] = clean && i + 1 < text.size() && i > start ? 'x' : alphabet[random() % sizeof alphabet];
        }
        texts.push_back(text);
    }
}

// The shell commands that make a repository whose core.whitespace and
// attribute of *.txt are these (empty: unset).
std::string repositoryOfRules(const std::string& attribute, const std::string& core) {
    std::string setup = "git init -q";
    if (!core.empty()) setup += " && git config core.whitespace '" + core + "'";
    if (!attribute.empty()) setup += " && echo '*.txt " + attribute + "' > .gitattributes";
    return setup;
}

// The texts as f0.txt, f1.txt, ... in dir: their names, each after a space.
std::string writeTexts(const TempDir& dir, const std::vector<std::string>& texts) {
    std::string names;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        writeFile(dir / name, texts[i]);
        names += " " + name;
    }
    return names;
}

}  // namespace

TEST(FilesWhitespace, FindsWhatGitDiffCheckFinds) {
    if (!haveGit()) GTEST_SKIP() << "no git";
    const std::pair<const char*, const char*> rules[] = {
        {"", ""},
        {"", "indent-with-non-tab,tabwidth=4"},
        {"", "tab-in-indent,cr-at-eol"},
        {"", "-blank-at-eol,indent-with-non-tab,tabwidth=3"},
        {"whitespace", "tabwidth=2"},
        {"-whitespace", ""},
        {"whitespace=trailing-space,-space-before-tab,tab-in-indent", ""},
        {"text", ""},
        {"text", "cr-at-eol,-blank-at-eof"},
        {"whitespace=-trail,blank-at-eof", ""},
        {"binary", ""},
    };
    std::vector<std::string> texts = {
        "",           "\n",          "\n\n",         "\n\n\n",    " \n",        " \n\n", " \t\n",
        "        \n", "a\v\n",       "a\f\n",        "\n \n",     "  \r  x\n",  "x\r",   "a\r\r\n",
        " \t\tx\n",   "\t \tx\n",    "\r\n\r\n",     "x\n\r\n",   "  ",         "x\n  ", "\tx \r\n",
        "   \tx\n",   "    x\n\t\n", "x\n\n \n\t\n", "\t\t  x\n", "x \r\n\r\n", "\r",    "a\n\n\r\n",
    };
    addRandomTexts(texts, 56);
    for (const auto& [attribute, core] : rules) {
        TempDir dir;
        const std::string setup = repositoryOfRules(attribute, core);
        ASSERT_EQ(runShell(inGit(dir.path(), setup)).status, 0);
        const std::string names = writeTexts(dir, texts);
        const ProcessResult git = runShell(inGit(dir.path(), "git add -f" + names +
                                                                 " 2>/dev/null && git diff --cached --check "
                                                                 "$(git hash-object -t tree /dev/null) --" +
                                                                 names));
        const ProcessResult ours =
            runShell(inGit(dir.path(), "'" + filesBinary() + "' --check --whitespace --format=gnu" + names));
        const std::string named = std::string(attribute) + " core.whitespace=" + core;
        const std::set<std::string> expected = gitWhitespaceErrors(git.out);
        const std::set<std::string> found = ourWhitespaceErrors(ours.out);
        std::string differ;  // what one finds and the other doesn't
        for (const std::string& error : expected) {
            if (found.count(error) == 0) differ += " git's " + error;
        }
        for (const std::string& error : found) {
            if (expected.count(error) == 0) differ += " ours " + error;
        }
        EXPECT_TRUE(differ.empty()) << named << ":" << differ.substr(0, 2000);
        EXPECT_EQ(ours.status, expected.empty() ? 0 : 1) << named << ": " << ours.err;
        if (std::string(attribute) == "whitespace") {
            EXPECT_FALSE(expected.empty());  // the table shows errors
        }
    }
}

// A file's first 65,536 lines with errors are listed, then how many more
// (memory grows with the jobs, not with a file); -v counts them all.
TEST(FilesWhitespace, ListsTheFirstLinesThenTheirCount) {
    if (!haveGit()) GTEST_SKIP() << "no git";
    TempDir dir;
    ASSERT_EQ(runShell(inGit(dir.path(), "git init -q")).status, 0);
    std::string text;
    for (int i = 0; i < 70000; ++i) text += "x \n";
    writeFile(dir / "f.txt", text);
    const ProcessResult r =
        runShell(inGit(dir.path(), "'" + filesBinary() + "' --check --whitespace --format=gnu f.txt | tail -2"));
    EXPECT_EQ(r.out,
              "f.txt:65536: trailing whitespace (blank-at-eol by core.whitespace)\n"
              "f.txt:65536: 4464 more lines with whitespace errors after this one, not listed\n");
    const ProcessResult counted = runShell(inGit(dir.path(), "'" + filesBinary() + "' --check --whitespace -v f.txt"));
    EXPECT_NE(counted.out.find("whitespace errors by core.whitespace (70000 blank-at-eol)"), std::string::npos)
        << counted.out;
}

// Converting with --whitespace gives each file git diff --check finds
// errors in what git apply --whitespace=fix gives for it added whole, by
// the same rules, applied again while git diff --check still finds errors
// (git's fix is not always its own fixed point), and leaves the others as
// they are (blank lines alone, which git's fix removes, are no error to git
// diff --check). Then git diff --check finds nothing, and neither do we.
TEST(FilesWhitespace, FixesAsGitApplyFixes) {
    if (!haveGit()) GTEST_SKIP() << "no git";
    const std::pair<const char*, const char*> rules[] = {
        {"", ""},
        {"", "indent-with-non-tab,tabwidth=4"},
        {"", "indent-with-non-tab,-blank-at-eol"},
        {"", "tab-in-indent,-space-before-tab,tabwidth=3"},
        {"", "tab-in-indent"},
        {"", "cr-at-eol"},
        {"", "-blank-at-eol,-blank-at-eof,indent-with-non-tab"},
        {"whitespace", ""},
        {"-whitespace", ""},
        {"whitespace=-trail,blank-at-eof", ""},
        {"text", ""},
    };
    std::vector<std::string> texts = {
        "",
        "\n",
        "\n\n",
        "x\n\n\n",
        " \n",
        "x \ny\n",
        " \tx\n",
        "  \t x\n",
        "\t  \tx\n",
        "        x\n",
        "         x\n",
        "    \t    x\n",
        "  \t\t x\n",
        "\tx\n",
        "x \r\n",
        "x\r\n",
        "x  ",
        "x\r",
        "x\n \n",
        "x\n  ",
        "x\n\r\n",
        "\t\t\n",
        "        \t\n",
        "\t        \n",
        "a\n        b\n  \n",
        "x \r\n\r\n",
        "  \r  x\n",
        "x\n\n\t",
    };
    addRandomTexts(texts, 3);
    for (const auto& [attribute, core] : rules) {
        const std::string named = std::string(attribute) + " core.whitespace=" + core;
        TempDir ours;
        TempDir theirs;
        const std::string setup = repositoryOfRules(attribute, core);
        ASSERT_EQ(runShell(inGit(ours.path(), setup)).status, 0);
        ASSERT_EQ(runShell(inGit(theirs.path(), setup)).status, 0);
        const std::string names = writeTexts(ours, texts);
        // Which files git diff --check finds errors in, and git's fix of
        // each added whole, in a repository of the same rules.
        const ProcessResult check = runShell(inGit(ours.path(), "git add -f" + names +
                                                                    " 2>/dev/null && git diff --cached --check "
                                                                    "$(git hash-object -t tree /dev/null) --" +
                                                                    names + "; git rm -q --cached" + names));
        const ProcessResult patch =
            runShell(inGit(ours.path(), "git add -N" + names + " 2>/dev/null && git diff --no-color --" + names +
                                            " > '" + (theirs / "p.patch") + "' && git reset -q"));
        ASSERT_EQ(patch.status, 0) << patch.err;
        const ProcessResult fixed = runShell(inGit(theirs.path(), "git apply --whitespace=fix p.patch"));
        ASSERT_EQ(fixed.status, 0) << named << ": " << fixed.err;
        // Again for those git still finds errors in; what is left after
        // three rounds git's fix can't mend.
        const ProcessResult rounds = runShell(
            inGit(theirs.path(), "e=$(git hash-object -t tree /dev/null); for round in 1 2 3; do git add -f" + names +
                                     " 2>/dev/null; bad=$(git diff --cached --check $e --" + names +
                                     " | grep -v '^+' | cut -d: -f1 | sort -u); [ -z \"$bad\" ] && break; "
                                     "git diff --cached $e -- $bad > p.patch; git rm -q --cached $bad; rm $bad; "
                                     "git apply --whitespace=fix p.patch; done; git add -f" +
                                     names + " 2>/dev/null; git diff --cached --check $e --" + names));
        ASSERT_NE(rounds.status, 128) << named << ": " << rounds.err;
        // text: the line ends git gives them, as git's checkout writes them.
        const std::string mode = std::string(attribute) == "text" ? " --gitattributes" : "";
        const ProcessResult r = runShell(inGit(ours.path(), "'" + filesBinary() + "' --whitespace" + mode + names));
        EXPECT_EQ(r.status, 0) << named << ": " << r.err;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            const auto says = [&name](const std::string& said) {
                return said.rfind(name + ":", 0) == 0 || said.find("\n" + name + ":") != std::string::npos;
            };
            if (says(rounds.out)) continue;  // git's fix can't mend it: ours must, below
            // Left as it was, but for the line ends text gives it.
            std::string kept = texts[i];
            for (std::size_t at = 0; !mode.empty() && (at = kept.find("\r\n", at)) != std::string::npos;)
                kept.erase(at, 1);
            EXPECT_EQ(readFile(ours / name), says(check.out) ? readFile(theirs / name) : kept)
                << named << ": " << name << " was " << ::testing::PrintToString(texts[i]);
        }
        // Fixed, the files are as the rules say.
        const ProcessResult again =
            runShell(inGit(ours.path(), "'" + filesBinary() + "' --check --whitespace" + mode + names));
        EXPECT_EQ(again.status, 0) << named << ": " << again.out;
    }
}

// EditorConfig's indent_style judged as git judges its class (space:
// tab-in-indent, tab: indent-with-non-tab, by the tab width the
// editorconfig command gives) and, with --fix-indentation, fixed as git
// fixes that class alone; without it, a fix run leaves the indent and tells.
TEST(FilesEditorconfig, IndentationAsGitJudgesAndFixesItsClass) {
    if (!files::editorconfigBuilt()) GTEST_SKIP() << "built without the EditorConfig library";
    if (!haveGit()) GTEST_SKIP() << "no git";
    const std::pair<const char*, const char*> sections[] = {
        {"indent_style = space", "tab-in-indent"},
        {"indent_style = space\nindent_size = 4", "tab-in-indent"},
        {"indent_style = space\ntab_width = 3", "tab-in-indent"},
        {"indent_style = tab", "indent-with-non-tab"},
        {"indent_style = tab\nindent_size = 4", "indent-with-non-tab"},
        {"indent_style = tab\nindent_size = tab\ntab_width = 2", "indent-with-non-tab"},
    };
    std::vector<std::string> texts = {"\tx\n", "    x\n",  "        x\n",   " \tx\n",       "\t    x\n", "  \t\t x\n",
                                      "\t\n",  "x\n\ty\n", "   \t   x\r\n", "a\n  \t  b\n", "\t\t\tx \n"};
    std::mt19937 random(4);
    const char alphabet[] = {' ', ' ', ' ', '\t', '\t', '\n', '\n', 'x', 'y'};
    for (int k = 0; k < 40; ++k) {
        std::string text(random() % 40, ' ');
        for (char& c : text) c = alphabet[random() % sizeof alphabet];
        texts.push_back(text + "z\n");
    }
    for (const auto& [section, gitClass] : sections) {
        TempDir dir;
        TempDir theirs;
        writeFile(dir / ".editorconfig", "root = true\n[*.txt]\n" + std::string(section) + "\n");
        // The tab width as the EditorConfig command gives it.
        const ProcessResult said = runShell("editorconfig '" + (dir / "f0.txt") + "' | sed -n 's/^tab_width=//p'");
        const std::string width = said.out.empty() ? "8" : said.out.substr(0, said.out.find('\n'));
        const std::string classes =
            "-blank-at-eol,-blank-at-eof,-space-before-tab," + std::string(gitClass) + ",tabwidth=" + width;
        std::string names;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            writeFile(dir / ("f" + std::to_string(i) + ".txt"), texts[i]);
            names += " f" + std::to_string(i) + ".txt";
        }
        const std::string git = "git -c core.whitespace=" + classes + " ";
        ASSERT_EQ(runShell(inGit(dir.path(), "git init -q && git add -f" + names + " && " + git +
                                                 "diff --cached --check $(git hash-object -t tree /dev/null) > "
                                                 "git.out; git diff --cached $(git hash-object -t tree /dev/null) > '" +
                                                 (theirs / "p.patch") + "'; git rm -q --cached" + names))
                      .status,
                  0);
        const ProcessResult ours =
            runShell(inGit(dir.path(), "'" + filesBinary() + "' --check --editorconfig --format=gnu" + names));
        std::set<std::string> expected;
        for (const std::string& error : gitWhitespaceErrors(readFile(dir / "git.out"))) {
            if (error.find(gitClass) != std::string::npos) expected.insert(error.substr(0, error.find(' ')));
        }
        std::set<std::string> found;
        std::istringstream lines(ours.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" indent") != std::string::npos) found.insert(line.substr(0, line.find(": ")));
        }
        EXPECT_FALSE(expected.empty()) << section;  // the table shows errors of each
        EXPECT_EQ(found, expected) << section << "\n" << ours.out;
        EXPECT_EQ(ours.status, expected.empty() ? 0 : 1) << section;
        // A fix run without --fix-indentation leaves them, and tells.
        const ProcessResult left = runShell(inGit(dir.path(), "'" + filesBinary() + "' --editorconfig" + names));
        EXPECT_EQ(left.status, expected.empty() ? 0 : 1) << section;
        EXPECT_EQ(left.err.find("indentation left") != std::string::npos, !expected.empty()) << left.err;
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(readFile(dir / ("f" + std::to_string(i) + ".txt")), texts[i]);
        // Fixed as git fixes the class (each file with errors; the others stay).
        ASSERT_EQ(runShell(inGit(theirs.path(), "git init -q && " + git + "apply --whitespace=fix p.patch")).status, 0);
        const ProcessResult fixed =
            runShell(inGit(dir.path(), "'" + filesBinary() + "' --editorconfig --fix-indentation" + names));
        EXPECT_EQ(fixed.status, 0) << section << ": " << fixed.err;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            const bool errors = expected.count(name + ":1") != 0 ||
                                std::any_of(expected.begin(), expected.end(),
                                            [&name](const std::string& e) { return e.rfind(name + ":", 0) == 0; });
            EXPECT_EQ(readFile(dir / name), errors ? readFile(theirs / name) : texts[i])
                << section << ": " << name << " was " << ::testing::PrintToString(texts[i]);
        }
        const ProcessResult again =
            runShell(inGit(dir.path(), "'" + filesBinary() + "' --check --editorconfig" + names));
        EXPECT_EQ(again.status, 0) << section << ": " << again.out;
    }
}

// max_line_length: each line longer than the most, as a model counts its
// columns (a tab to the next tab stop, UTF-8 in characters, a CR LF's CR
// none), with the column past the most; never rewritten; off is none.
TEST(FilesEditorconfig, LongLinesAsAModelCountsThem) {
    if (!files::editorconfigBuilt()) GTEST_SKIP() << "built without the EditorConfig library";
    const auto columnsOf = [](const std::string& line, unsigned width) {
        std::uint64_t columns = 0;
        for (const char byte : line) {
            const auto c = static_cast<unsigned char>(byte);
            if (c == '\t') {
                columns = (columns / width + 1) * width;
            } else if ((c & 0xC0) != 0x80) {
                ++columns;
            }
        }
        return columns;
    };
    std::mt19937 random(5);
    const std::string pieces[] = {"a", "b", " ", "\t", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\r"};
    std::string text;
    for (int k = 0; k < 400; ++k) {
        const std::size_t length = random() % 30;
        for (std::size_t i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
        text += random() % 4 == 0 ? "\r\n" : "\n";
    }
    text += "last line without an end, long enough to count";
    for (const char* section : {"max_line_length = 12", "max_line_length = 12\ntab_width = 4",
                                "max_line_length = 20\nindent_size = 3", "max_line_length = off"}) {
        TempDir dir;
        writeFile(dir / ".editorconfig", "root = true\n[*]\n" + std::string(section) + "\n");
        writeFile(dir / "f.txt", text);
        const ProcessResult said = runShell("editorconfig '" + (dir / "f.txt") + "'");
        unsigned width = 8;
        std::uint64_t most = 0;
        std::istringstream properties(said.out);
        for (std::string line; std::getline(properties, line);) {
            if (line.rfind("tab_width=", 0) == 0) width = static_cast<unsigned>(std::stoul(line.substr(10)));
            if (line.rfind("max_line_length=", 0) == 0 && line != "max_line_length=off")
                most = std::stoull(line.substr(16));
        }
        std::string expected;
        std::istringstream lines(text);
        std::uint64_t number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            if (!line.empty() && line.back() == '\r' && !lines.eof()) line.pop_back();
            const std::uint64_t columns = columnsOf(line, width);
            if (most != 0 && columns > most) {
                expected += "f.txt:" + std::to_string(number) + ":" + std::to_string(most + 1) + ": line of " +
                            std::to_string(columns) + " columns where max_line_length = " + std::to_string(most) +
                            " (.editorconfig)\n";
            }
        }
        const ProcessResult r =
            runShell("cd '" + dir.path() + "' && '" + filesBinary() + "' --check --editorconfig --format=gnu f.txt");
        EXPECT_EQ(r.out, expected) << section;
        EXPECT_EQ(r.status, expected.empty() ? 0 : 1) << section << ": " << r.err;
        // Converting leaves long lines as they are.
        const ProcessResult converted =
            runShell("cd '" + dir.path() + "' && '" + filesBinary() + "' --editorconfig f.txt");
        EXPECT_EQ(converted.status, 0) << converted.err;
        EXPECT_EQ(readFile(dir / "f.txt"), text) << section;
    }
}

// In a working tree git can't answer for (no git to run, a broken git
// folder, another user's repository), a walk would take what git ignores
// for files to convert: it is refused, status 2, naming --no-ignore.
TEST(FilesGitIgnore, WalkRefusedWhereGitCantSayWhatItIgnores) {
    if (!haveGit()) GTEST_SKIP() << "no git";
    // No git on PATH, but the emulator a cross build's program runs under.
    TempDir noGit;
    for (const char* emulator : {"qemu-aarch64", "qemu-s390x", "qemu-i386"}) {
        const ProcessResult found = runShell(std::string("command -v ") + emulator);
        std::string path = found.out.substr(0, found.out.find('\n'));
        if (found.status == 0 && !path.empty()) {
            ASSERT_EQ(symlink(path.c_str(), (noGit / emulator).c_str()), 0);
        }
    }
    const std::string withoutGit = "env PATH='" + noGit.path() + "' ";
    const std::pair<const char*, const char*> ways[] = {
        {"no git", withoutGit.c_str()},
        {"no HEAD", "mv .git/HEAD .git/HEAD.away && "},
        {"another user's", geteuid() == 0 ? "chown -R 4321 . && " : nullptr},
    };
    for (const auto& [way, before] : ways) {
        if (before == nullptr) continue;  // needs root
        TempDir dir;
        ASSERT_EQ(runShell(inGit(dir.path(), "git init -q && mkdir ign && echo ign/ > .gitignore")).status, 0);
        writeFile(dir / "ign/i.txt", "i\r\n");
        writeFile(dir / "a.txt", "a\r\n");
        const ProcessResult r =
            runShell(inGit(dir.path(), std::string(before) + "'" + filesBinary() + "' -t unix -r ."));
        EXPECT_EQ(r.status, 2) << way << ": " << r.err;
        EXPECT_NE(r.err.find(".: in a git working tree whose ignored files git can't tell ("), std::string::npos)
            << way << ": " << r.err;
        EXPECT_NE(r.err.find("--no-ignore walks them too"), std::string::npos) << way;
        EXPECT_EQ(readFile(dir / "ign/i.txt"), "i\r\n") << way;
        EXPECT_EQ(readFile(dir / "a.txt"), "a\r\n") << way;
        EXPECT_EQ(runShell(inGit(dir.path(), "'" + filesBinary() + "' -t unix -r --no-ignore .")).status, 0) << way;
        EXPECT_EQ(readFile(dir / "ign/i.txt"), "i\n") << way;
    }
}

// --gitattributes against git's own checkout: in a repository whose index
// holds LF text, under nested .gitattributes, with core.autocrlf false and
// true, working-tree files made CR LF, LF or mixed are converted to what
// git's checkout of the index gives them (the files removed, then `git
// checkout -- .`), git diff sees no
// change, and files git leaves alone stay as they were.
TEST(FilesGitattributes, TreeAsGitsOwnCheckoutGivesIt) {
    if (!haveGit()) GTEST_SKIP() << "no git";
    const std::pair<const char*, const char*> rules[] = {
        {".gitattributes",
         "* text=auto\n*.bat text eol=crlf\n*.sh eol=lf\n*.bin binary\n*.raw -text\ndocs/** text\n*.none !text\n"
         "*.old !text crlf=input\n"},
        {"sub/.gitattributes", "*.txt eol=crlf\n*.bat -text\n"},
        {"sub/deep/.gitattributes", "*.txt text eol=lf\n"},
    };
    // Whether git takes each file as text: always, never, or only where
    // core.autocrlf is set (no text or eol attribute).
    enum Text { always, never, withAutocrlf };
    const struct {
        const char* name;
        Text text;
        const char* content;  // in LF
    } files[] = {
        {"a.txt", always, "one\ntwo\nthree\n"},
        {"b.bat", always, "@echo off\necho b\n"},
        {"c.sh", always, "#!/bin/sh\necho c\n"},
        {"d.bin", never, "d\nd\n"},
        {"e.raw", never, "e\ne\n"},
        {"docs/f.md", always, "# f\n\ntext\n"},
        {"g.none", withAutocrlf, "g\ng"},
        {"ctl.txt", never, "x\x01y\nz\n"},  // text=auto, and not text by git's test
        {"sub/h.txt", always, "h\nh\n"},
        {"sub/i.bat", never, "i\ni\n"},
        {"sub/deep/j.txt", always, "j\n\nj\n"},
        {"sub/deep/k.old", always, "k\nk\n"},
    };
    auto made = [](const std::string& lf, int variant) {
        std::string out;
        int line = 0;
        for (char c : lf) {
            // 0: CR LF, 1: LF, 2: mixed (CR LF and LF by turns).
            if (c == '\n' && (variant == 0 || (variant == 2 && line++ % 2 == 0))) out += '\r';
            out += c;
        }
        return out;
    };
    TempDir dir;
    auto writeTree = [&](int variant) {
        for (const auto& [name, text] : rules) writeFile(dir / name, text);
        for (const auto& file : files) writeFile(dir / file.name, made(file.content, variant));
    };
    for (const char* folder : {"docs", "sub", "sub/deep"}) ASSERT_EQ(mkdir((dir / folder).c_str(), 0755), 0);
    writeTree(1);
    ASSERT_EQ(runShell(inGit(dir.path(),
                             "git init -q && git add -A && git -c user.name=t -c user.email=t@t "
                             "commit -q -m lf"))
                  .status,
              0);
    for (const char* autocrlf : {"false", "true"}) {
        for (int variant : {0, 1, 2}) {
            const std::string where = std::string("core.autocrlf=") + autocrlf + ", variant " + std::to_string(variant);
            ASSERT_EQ(runShell(inGit(dir.path(), std::string("git config core.autocrlf ") + autocrlf)).status, 0);
            writeTree(variant);
            ProcessResult run = runShell(inGit(dir.path(), "'" + filesBinary() + "' --gitattributes -r ."));
            EXPECT_EQ(run.status, 0) << where << ": " << run.err;
            std::vector<std::string> ours;
            std::string textFiles;
            for (const auto& file : files) {
                ours.push_back(readFile(dir / file.name));
                if (file.text == always || (file.text == withAutocrlf && std::strcmp(autocrlf, "true") == 0))
                    textFiles += std::string(" '") + file.name + "'";
            }
            EXPECT_EQ(runShell(inGit(dir.path(), "git diff --quiet --" + textFiles)).status, 0) << where;
            run = runShell(inGit(dir.path(), "'" + filesBinary() + "' --check --gitattributes -r ."));
            EXPECT_EQ(run.status, 0) << where << ": " << run.out << run.err;
            ASSERT_EQ(runShell(inGit(dir.path(), "git ls-files -z | xargs -0 rm -f && git checkout -q -- .")).status,
                      0);
            for (std::size_t i = 0; i < std::size(files); ++i) {
                const auto& file = files[i];
                const bool text = textFiles.find(std::string("'") + file.name + "'") != std::string::npos;
                const std::string expected = text ? readFile(dir / file.name) : made(file.content, variant);
                EXPECT_TRUE(ours[i] == expected) << where << ", " << file.name << (text ? " (text)" : " (left)");
            }
        }
    }
}

// A lone CR is text to git, on checkin and on checkout: under
// --gitattributes a fresh clone is left as git checked it out, and a file
// written anew comes out as git's own round trip gives it (git add, the
// file removed, git checkout), each asked of git itself.
TEST(FilesGitattributes, LoneCrAsGitsRoundTrip) {
    if (!haveGit()) GTEST_SKIP() << "no git";
    const struct {
        const char* name;
        const char* committed;
        const char* written;  // then converted, and by git's round trip
    } rows[] = {
        {"p.txt", "progress 10%\rprogress 100%\ndone\n", "progress 10%\rprogress 100%\r\ndone\r\n"},
        {"a.bat", "a\rb\r\n", "a\rb\nc\r"},
        {"m.bat", "\rx\n", "\r\nx\n\r\r"},
        {"t.txt", "a\r\rb\n", "a\r\r\nb\r\n"},
        // A CR right before CR LF goes in git's round trip to CR LF.
        {"d.bat", "a\r\n", "\r\n\r\r\nx\r\r\r\ny\r\r"},
        {"e.crlf", "a\n", "a\r\r\n\r\r\n b\r\r\n"},
    };
    TempDir work;
    const std::string origin = work / "origin";
    ASSERT_EQ(mkdir(origin.c_str(), 0755), 0);
    writeFile(origin + "/.gitattributes", "*.txt text eol=lf\n*.bat eol=crlf\n*.crlf text eol=crlf\n");
    for (const auto& row : rows) writeFile(origin + "/" + row.name, row.committed);
    const std::string commit = "git -c user.name=t -c user.email=t@t.invalid commit -q -m t";
    ASSERT_EQ(runShell(inGit(origin, "git init -q && git add -A && " + commit)).status, 0);
    const std::string binary = "'" + filesBinary() + "' ";
    for (const char* clone : {"ours", "git"}) {
        ASSERT_EQ(runShell(inGit(work.path(), std::string("git clone -q origin ") + clone)).status, 0);
    }
    // A fresh clone is a fixed point.
    const std::string ours = work / "ours";
    ProcessResult r = runShell(inGit(ours, binary + "--check --format=gnu --gitattributes -r ."));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = runShell(inGit(ours, binary + "--gitattributes -r . && git status --porcelain"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    for (const auto& row : rows) {
        writeFile(ours + "/" + row.name, row.written);
        writeFile(work / "git" + "/" + row.name, row.written);
        const std::string name = row.name;
        ASSERT_EQ(
            runShell(inGit(work / "git", "git add " + name + " && rm " + name + " && git checkout -- " + name)).status,
            0);
    }
    r = runShell(inGit(ours, binary + "--check --format=gnu --gitattributes e.crlf"));
    EXPECT_EQ(r.out, "e.crlf:1: CR right before CR LF, which git's checkout leaves out (3)\n");
    r = runShell(inGit(ours, binary + "--gitattributes -r ."));
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& row : rows) {
        EXPECT_TRUE(readFile(ours + "/" + row.name) == readFile(work / "git" + "/" + row.name)) << row.name;
    }
    // Git's round trip is no fixed point where CRs run before an LF: each
    // takes one more away (CR CR CR LF, then CR CR LF, then CR LF), and a
    // second check says so of those files alone, as git's own would.
    r = runShell(inGit(ours, binary + "--check --gitattributes -r ."));
    EXPECT_EQ(sortedLines(r.out), sortedLines("d.bat\nt.txt\n")) << r.err;
}

// text=auto as git applies it with the index as it is: a file whose staged
// copy holds a CR keeps its line ends (committed with CR LF before the
// rule came). Under each core.autocrlf, a clone checked out by git is a
// fixed point, and each file written anew comes out as git's own round
// trip gives it (git add, the file removed, git checkout), asked of git.
TEST(FilesGitattributes, TextAutoReadsTheIndexAsGitDoes) {
    if (!haveGit()) GTEST_SKIP() << "no git";
    const std::pair<const char*, const char*> staged[] = {
        {"crlf.txt", "a\r\nb\r\n"}, {"mixed.txt", "a\r\nb\n"}, {"lf.txt", "a\nb\n"},
        {"c.crlf", "a\r\nb\r\n"},   {"d.crlf", "a\nb\n"},      {"n.txt", "a\r\nb"},
    };
    const char* const written[] = {"x\r\ny\r\n", "x\ny\n", "x\r\ny\nz\n"};
    TempDir work;
    const std::string origin = work / "origin";
    ASSERT_EQ(mkdir(origin.c_str(), 0755), 0);
    for (const auto& [name, content] : staged) writeFile(origin + "/" + name, content);
    const std::string commit = "git -c user.name=t -c user.email=t@t.invalid commit -q -m t";
    ASSERT_EQ(runShell(inGit(origin, "git init -q && git add -A && " + commit)).status, 0);
    // The rule comes after the files.
    writeFile(origin + "/.gitattributes", "* text=auto\n*.crlf text=auto eol=crlf\n");
    ASSERT_EQ(runShell(inGit(origin, "git add .gitattributes && " + commit)).status, 0);
    for (const char* clone : {"ours", "git"})
        ASSERT_EQ(runShell(inGit(work.path(), std::string("git clone -q origin ") + clone)).status, 0);
    const std::string ours = work / "ours";
    const std::string theirs = work / "git";
    const std::string binary = "'" + filesBinary() + "' ";
    for (const char* autocrlf : {"false", "true", "input"}) {
        const std::string checkout = std::string("git config core.autocrlf ") + autocrlf +
                                     " && git reset -q && git ls-files -z | xargs -0 rm -f && git checkout -q -- .";
        for (const std::string& clone : {ours, theirs}) ASSERT_EQ(runShell(inGit(clone, checkout)).status, 0);
        const std::string where = std::string("core.autocrlf=") + autocrlf;
        ProcessResult r = runShell(inGit(ours, binary + "--check --format=gnu --gitattributes -r ."));
        EXPECT_EQ(r.status, 0) << where << ": " << r.out << r.err;
        r = runShell(inGit(ours, binary + "--gitattributes -r . && git status --porcelain"));
        EXPECT_EQ(r.out + r.err, "") << where;
        for (const char* content : written) {
            for (const auto& [name, unused] : staged) {
                writeFile(ours + "/" + name, content);
                writeFile(theirs + "/" + name, content);
                const std::string file = name;
                ASSERT_EQ(runShell(inGit(theirs, "git add " + file + " && rm " + file + " && git checkout -- " + file +
                                                     " && git reset -q"))
                              .status,
                          0);
            }
            r = runShell(inGit(ours, binary + "--gitattributes -r ."));
            EXPECT_EQ(r.status, 0) << where << ": " << r.err;
            for (const auto& [name, unused] : staged) {
                EXPECT_TRUE(readFile(ours + "/" + name) == readFile(theirs + "/" + name))
                    << where << ", " << name << " written as " << ::testing::PrintToString(std::string(content));
            }
        }
    }
}

// Both rules at once: .gitattributes decides where it sets text or eol,
// .editorconfig elsewhere, -t last; each file's rule told by --info and
// --check -v. Outside a repository --gitattributes is a usage error.
int failWithEagain(pid_t*, const char*, const posix_spawn_file_actions_t*, char* const*, char* const*) {
    return EAGAIN;
}
int noSocketPair(int*) { return errno = EMFILE, -1; }
char* noRealpath(const char*) { return errno = ENOENT, nullptr; }
ssize_t failingRecv(int, void*, std::size_t, int) { return errno = EIO, -1; }

// Each call that runs or talks to git can fail: the run is refused with
// what failed, or (once git runs) every file asked fails with git's error.
TEST(FilesGitattributes, EachFailureOfGitIsTold) {
    if (!haveGit()) GTEST_SKIP() << "git is not installed";
    TempDir dir;
    ASSERT_EQ(runShell(inGit(dir.path(), "git init -q")).status, 0);
    struct Row {
        const char* name;
        void (*install)(files::System&);
        const char* startError;  // "": git starts, and the files fail with fileError
        const char* fileError;
    } const rows[] = {
        {"git can't be started", [](files::System& s) { s.spawn = failWithEagain; }, "can't run git: Resource", ""},
        {"no socket for check-attr", [](files::System& s) { s.socketPair = noSocketPair; },
         "can't talk to git: Too many open files", ""},
        {"the working tree can't be resolved", [](files::System& s) { s.realpath = noRealpath; },
         ": No such file or directory", ""},
        {"git's answer can't be read", [](files::System& s) { s.recv = failingRecv; }, "",
         "git check-attr: reading from it: Input/output error"},
    };
    char* const saved = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    for (const Row& row : rows) {
        files::System faulty = files::realSystem();
        row.install(faulty);
        const files::UsingSystem using_(faulty);
        files::GitAttributes git;
        std::string error;
        const bool started = git.start(error);
        EXPECT_EQ(started, *row.startError == '\0') << row.name << ": " << error;
        if (!started) {
            EXPECT_NE(error.find(row.startError), std::string::npos) << row.name << ": " << error;
            continue;
        }
        for (int again = 0; again < 2; ++again) {  // a failed git fails every later file too
            const std::vector<files::GitRule> rules = git.rulesFor({dir / "a.txt", dir / "b.txt"});
            ASSERT_EQ(rules.size(), 2U);
            for (const files::GitRule& rule : rules) {
                EXPECT_EQ(rule.kind, files::GitRule::Kind::failed) << row.name;
                EXPECT_EQ(rule.error, row.fileError) << row.name;
            }
        }
    }
    ASSERT_EQ(chdir(saved), 0);
    std::free(saved);
}

// In a git working tree, -r leaves out what git leaves out of its own
// listing (git ls-files --others --exclude-standard beside what it
// tracks): .gitignore files at every level, negated patterns, the
// repository's info/exclude and core.excludesFile, a tracked file in an
// ignored folder kept, names git could take as patterns. Named operands are
// taken even where ignored, and --no-ignore walks everything.
TEST(FilesGitIgnore, WalksWhatGitItselfLists) {
    if (!haveGit()) GTEST_SKIP() << "git is not installed";
    TempDir repo;
    ASSERT_EQ(runShell(inGit(repo.path(), "git init -q && git config core.excludesFile \"$PWD/.git/excludes\"")).status,
              0);
    writeFile(repo / ".git/excludes", "*.tmp\n");
    writeFile(repo / ".gitignore", "build/\n*.log\n!keep.log\n/top.txt\nheld/\n");
    writeFile(repo / ".git/info/exclude", "private.txt\n");
    std::filesystem::create_directories(repo / "src");
    writeFile(repo / "src/.gitignore", "gen/\n*.o\n");
    for (const char* name : {"build/out.txt", "build/deep/x.txt", "a.log", "keep.log", "top.txt", "src/top.txt",
                             "private.txt", "x.tmp", "src/gen/g.c", "src/a.o", "src/a.c", "held/tracked.txt",
                             "held/untracked.txt", "w*.txt", "[ab].txt", ":colon.txt", "sp ace.txt", "new\nline.txt"}) {
        std::filesystem::create_directories(std::filesystem::path(repo / name).parent_path());
        writeFile(repo / name, "a\r\n");
    }
    ASSERT_EQ(runShell(inGit(repo.path(), "git add -f held/tracked.txt")).status, 0);
    const std::string binary = "'" + filesBinary() + "' ";
    auto namesOf = [](const std::string& listing) {
        std::vector<std::string> names;
        for (std::size_t at = 0, end; (end = listing.find('\0', at)) != std::string::npos; at = end + 1)
            names.push_back(listing.substr(at, end - at));
        std::sort(names.begin(), names.end());
        return names;
    };
    const ProcessResult git = runShell(inGit(repo.path(), "git ls-files -z --cached --others --exclude-standard"));
    std::vector<std::string> want = namesOf(git.out);
    want.erase(std::remove_if(want.begin(), want.end(),
                              [](const std::string& name) { return name.find(".gitignore") != std::string::npos; }),
               want.end());  // LF files: not listed as would change
    ASSERT_EQ(want.size(), 9U) << git.out;
    ProcessResult r = runShell(inGit(repo.path(), binary + "--check -z -tunix -r ."));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(namesOf(r.out), want);
    r = runShell(inGit(repo.path(), binary + "--check -v -tunix -r . 2>&1"));
    EXPECT_NE(r.out.find(", 8 ignored by git;"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nbuild: left alone: ignored by git (--no-ignore walks it)\n"), std::string::npos) << r.out;
    // Everything with --no-ignore; named operands and folders whole.
    r = runShell(inGit(repo.path(), binary + "--check -z -tunix --no-ignore -r ."));
    EXPECT_EQ(namesOf(r.out).size(), 18U) << r.out;
    r = runShell(inGit(repo.path(), binary + "--check -tunix a.log build/out.txt"));
    EXPECT_EQ(sortedLines(r.out), sortedLines("a.log\nbuild/out.txt\n"));
    r = runShell(inGit(repo.path(), binary + "--check -tunix -r build"));
    EXPECT_EQ(sortedLines(r.out), sortedLines("build/out.txt\nbuild/deep/x.txt\n"));
    // git's list of what it ignores, and git check-ignore where the list is
    // long, say the same of every path.
    {
        const std::string top = files::workingTreeOf(repo.path());
        files::GitIgnores listed;
        files::GitIgnores asked(0);
        std::string error;
        ASSERT_TRUE(listed.start(top, error, nullptr)) << error;
        ASSERT_TRUE(asked.start(top, error, nullptr)) << error;
        EXPECT_TRUE(listed.listed());
        EXPECT_FALSE(asked.listed());
        std::vector<std::string> paths;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
            const std::string path = entry.path().string();
            if (path.find("/.git") == std::string::npos) paths.push_back(path);
        }
        std::vector<bool> fromList;
        std::vector<bool> fromGit;
        ASSERT_TRUE(listed.ask(paths, fromList, error)) << error;
        ASSERT_TRUE(asked.ask(paths, fromGit, error)) << error;
        EXPECT_EQ(std::count(fromList.begin(), fromList.end(), true), 12);  // 8, and what ignored folders hold
        for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(fromList[i], fromGit[i]) << paths[i];
    }

    // A repository inside the walk answers for its own files.
    std::filesystem::create_directories(repo / "inner");
    writeFile(repo / "inner/.gitignore", "*.gen\n");
    writeFile(repo / "inner/f.gen", "a\r\n");
    writeFile(repo / "inner/f.txt", "a\r\n");
    ASSERT_EQ(runShell(inGit(repo.path(), "cd inner && git init -q")).status, 0);
    r = runShell(inGit(repo.path(), binary + "--check -tunix -r inner"));
    EXPECT_EQ(r.out, "inner/f.txt\n") << r.err;
    // A submodule's .git is a file: git's own, never converted (its
    // repository is not there: git can't say what it ignores, so the walk
    // is refused but with --no-ignore).
    std::filesystem::create_directories(repo / "linked");
    writeFile(repo / "linked/.git", "gitdir: ../.git/modules/linked\n");
    r = runShell(inGit(repo.path(), binary + "-tdos -r linked"));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("linked: in a git working tree whose ignored files git can't tell"), std::string::npos)
        << r.err;
    r = runShell(inGit(repo.path(), binary + "-tdos -r --no-ignore linked"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(repo / "linked/.git"), "gitdir: ../.git/modules/linked\n");
    // Outside a repository nothing is left out.
    TempDir plain;
    writeFile(plain / ".gitignore", "*.txt\n");
    writeFile(plain / "a.txt", "a\r\n");
    EXPECT_EQ(runFiles({"--check", "-tunix", "-r", plain.path()}).out, plain / "a.txt\n");
}

// git runs as plumbing only: a repository that configures commands (an
// fsmonitor hook, a filter, a pager) has none of them run by a walk with
// its rules.
TEST(FilesGitIgnore, RunsNothingTheRepositoryConfigures) {
    if (!haveGit()) GTEST_SKIP() << "git is not installed";
    TempDir repo;
    const std::string marker = repo / "ran";
    writeFile(repo / "hook.sh", "#!/bin/sh\necho ran >> '" + marker + "'\n");
    ASSERT_EQ(runShell(inGit(repo.path(),
                             "git init -q && chmod +x hook.sh && git config core.fsmonitor \"$PWD/hook.sh\""
                             " && git config filter.x.clean \"$PWD/hook.sh\" && git config core.pager "
                             "\"$PWD/hook.sh\" && echo '* filter=x text eol=crlf' > .gitattributes"))
                  .status,
              0);
    writeFile(repo / "a.txt", "a\n");
    ASSERT_EQ(runShell(inGit(repo.path(), "git add a.txt .gitattributes 2>/dev/null; rm -f ran")).status, 0);
    const ProcessResult r = runShell(inGit(repo.path(), "'" + filesBinary() + "' --gitattributes -r . 2>&1"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(readFile(repo / "a.txt") == "a\r\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
    // Nor does --index, checking or renormalizing a CR LF blob staged as it
    // is (and the attributes, which the filter staged empty).
    writeFile(repo / "b.txt", "b\r\n");
    ASSERT_EQ(runShell(inGit(repo.path(),
                             "for f in b.txt .gitattributes; do git -c core.fsmonitor=false "
                             "update-index --add --cacheinfo 100644,$(git hash-object -w --no-filters "
                             "$f),$f || exit 1; done"))
                  .status,
              0);
    for (const char* mode : {"--check ", ""}) {
        const ProcessResult index =
            runShell(inGit(repo.path(), "'" + filesBinary() + "' --index " + mode + "-r . 2>&1"));
        EXPECT_EQ(index.status, *mode != '\0' ? 1 : 0) << mode << index.out;
        EXPECT_FALSE(std::filesystem::exists(marker)) << mode;
    }
    EXPECT_EQ(runShell(inGit(repo.path(), "git cat-file -p :b.txt")).out, "b\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// A git check-ignore (or cat-file) that fails fails every later ask of its
// tree too, rather than let ignored files through.
TEST(FilesGitIgnore, AFailedGitFailsEveryLaterAsk) {
    if (!haveGit()) GTEST_SKIP() << "git is not installed";
    TempDir dir;
    ASSERT_EQ(runShell(inGit(dir.path(), "git init -q")).status, 0);
    const std::string top = files::workingTreeOf(dir.path());
    ASSERT_FALSE(top.empty());
    files::System faulty = files::realSystem();
    faulty.recv = failingRecv;
    const files::UsingSystem using_(faulty);
    files::GitIgnores ignores(0);  // git check-ignore asked
    std::string error;
    ASSERT_TRUE(ignores.start(top, error, nullptr)) << error;
    for (int again = 0; again < 2; ++again) {
        std::vector<bool> ignored;
        error.clear();
        EXPECT_FALSE(ignores.ask({top + "a.txt", top + "b.txt"}, ignored, error));
        EXPECT_EQ(error, "git check-ignore: reading from it: Input/output error");
    }
    // And so the reader of what is staged.
    files::GitIndex index(top, nullptr);
    for (int again = 0; again < 2; ++again) {
        error.clear();
        EXPECT_EQ(index.holdsCr(top + "a.txt", error), -1);
        EXPECT_EQ(error, "git cat-file: reading from it: Input/output error");
    }
}

TEST(FilesGitattributes, BesideEditorconfigAndOutsideARepository) {
    if (!haveGit()) GTEST_SKIP() << "no git";
    TempDir dir;
    writeFile(dir / ".gitattributes", "*.a eol=crlf\n*.b -text\n");
    writeFile(dir / ".editorconfig", "root = true\n[*.{a,b,c}]\nend_of_line = cr\n");
    const std::string content = "x\ny\r\nz\n";
    for (const char* name : {"x.a", "x.b", "x.c", "x.d"}) writeFile(dir / name, content);
    ASSERT_EQ(runShell(inGit(dir.path(), "git init -q")).status, 0);
    const std::string binary = "'" + filesBinary() + "'";
    if (files::editorconfigBuilt()) {
        ProcessResult info = runShell(inGit(dir.path(), binary + " --info --gitattributes --editorconfig -tdos x.*"));
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(sortedLines(info.out),
                  sortedLines("x.a: mixed, 1 CR LF, 2 LF, 0 CR; crlf by .gitattributes (eol=crlf), against cr by "
                              ".editorconfig\n"
                              "x.b: mixed, 1 CR LF, 2 LF, 0 CR; not text by .gitattributes (-text)\n"
                              "x.c: mixed, 1 CR LF, 2 LF, 0 CR; cr by .editorconfig\n"
                              "x.d: mixed, 1 CR LF, 2 LF, 0 CR; crlf by -t\n"));
        ProcessResult check = runShell(inGit(dir.path(), binary + " --check -v --gitattributes --editorconfig x.a"));
        EXPECT_EQ(check.status, 1);
        EXPECT_EQ(check.out.substr(0, check.out.find('\n') + 1),
                  "x.a: would change: mixed: 1 CR LF, 2 LF; crlf by .gitattributes (eol=crlf), against cr by "
                  ".editorconfig\n");
        ProcessResult run = runShell(inGit(dir.path(), binary + " -v --gitattributes --editorconfig -tdos x.*"));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("x.b: left alone: not text by .gitattributes (-text)\n"), std::string::npos) << run.out;
        EXPECT_TRUE(readFile(dir / "x.a") == "x\r\ny\r\nz\r\n");
        EXPECT_TRUE(readFile(dir / "x.b") == content);
        EXPECT_TRUE(readFile(dir / "x.c") == "x\ry\rz\r");
        EXPECT_TRUE(readFile(dir / "x.d") == "x\r\ny\r\nz\r\n");
    }
    // Without -t, a file no rule names is left alone and told.
    writeFile(dir / "x.d", content);
    ProcessResult run = runShell(inGit(dir.path(), binary + " --gitattributes x.d"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "lnmap-files: x.d: left alone: no rule names a property of it (-t gives its line end)\n");
    TempDir outside;
    writeFile(outside / "f", content);
    run = runShell(inGit(outside.path(), "GIT_CEILING_DIRECTORIES=/tmp " + binary + " --gitattributes -tdos f"));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("lnmap-files: --gitattributes: needs a git repository's working tree: "), std::string::npos)
        << run.err;
    EXPECT_TRUE(readFile(outside / "f") == content);
}

// -text speaks of line ends alone: they are kept as git keeps them, while
// the final line end and trailing whitespace hold where a rule names them
// (the command line's or .editorconfig's); binary (-diff) is left whole.
TEST(FilesGitattributes, NotTextKeepsItsLineEndsAndItsOtherRules) {
    if (!haveGit()) GTEST_SKIP() << "no git";
    TempDir dir;
    writeFile(dir / ".gitattributes", "*.t -text\n*.bin binary\n*.nd -text -diff\n*.x text eol=lf\n*.u text=auto\n");
    writeFile(dir / ".editorconfig",
              "root = true\n[*]\ninsert_final_newline = true\ntrim_trailing_whitespace = true\n");
    ASSERT_EQ(runShell(inGit(dir.path(), "git init -q")).status, 0);
    const std::string content = "a  \r\nb\r\nc";
    // UTF-16, which git's test takes for binary (NUL bytes), and a lone CR,
    // which it takes so too.
    const auto utf16le = [](const std::string& text) {
        std::string units = "\xff\xfe";
        for (char c : text) units += std::string{c, '\0'};
        return units;
    };
    const std::string loneCr = "a  \rb";
    const std::string binary = "'" + filesBinary() + "'";
    std::vector<std::string> ruleSets = {"--final-line-end=add --trailing-whitespace=remove"};
    if (files::editorconfigBuilt()) ruleSets.emplace_back("--editorconfig");
    for (const std::string& rules : ruleSets) {
        SCOPED_TRACE(rules);
        for (const char* name : {"f.t", "f.bin", "f.nd", "f.x"}) writeFile(dir / name, content);
        writeFile(dir / "f.u", utf16le(content));
        writeFile(dir / "cr.u", loneCr);
        const std::string options = binary + " --gitattributes " + rules;
        ProcessResult check = runShell(inGit(dir.path(), options + " --check f.* cr.u"));
        EXPECT_EQ(check.status, 1) << check.err;
        EXPECT_EQ(sortedLines(check.out), sortedLines("f.t\nf.u\nf.x\n"));
        ProcessResult told = runShell(inGit(dir.path(), options + " --check -v f.t f.u"));
        EXPECT_NE(told.out.find("f.t: would change: 2 CR LF; line ends kept: not text by .gitattributes (-text); "),
                  std::string::npos)
            << told.out;
        EXPECT_NE(told.out.find("f.u: would change: 2 CR LF; line ends kept: not text by git's test (text=auto); "),
                  std::string::npos)
            << told.out;
        ProcessResult run = runShell(inGit(dir.path(), options + " -v f.* cr.u"));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("f.bin: left alone: not text by .gitattributes (-text)\n"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("f.nd: left alone: not text by .gitattributes (-text)\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("cr.u: left alone: not text by git's test (text=auto)\n"), std::string::npos) << run.out;
        EXPECT_TRUE(readFile(dir / "f.t") == "a\r\nb\r\nc\r\n");
        EXPECT_TRUE(readFile(dir / "f.x") == "a\nb\nc\n");
        EXPECT_TRUE(readFile(dir / "f.bin") == content);
        EXPECT_TRUE(readFile(dir / "f.nd") == content);
        EXPECT_TRUE(readFile(dir / "f.u") == utf16le("a\r\nb\r\nc\r\n"));
        EXPECT_TRUE(readFile(dir / "cr.u") == loneCr);
        check = runShell(inGit(dir.path(), options + " --check f.* cr.u"));
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
    // With no other rule, -text leaves the file alone, as before.
    writeFile(dir / "f.t", content);
    ProcessResult run = runShell(inGit(dir.path(), binary + " --gitattributes -v f.t"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "f.t: left alone: not text by .gitattributes (-text)\n");
    EXPECT_TRUE(readFile(dir / "f.t") == content);
}

// --index --check judges what git stores, as git itself would renormalize
// it: over a table of attributes, contents and core.autocrlf, the blobs it
// lists are those `git add --renormalize` rewrites, whatever the working
// files hold; a finding names its first line; unmerged paths are told.
TEST(FilesIndex, CheckListsWhatGitRenormalizes) {
    if (!haveGit()) GTEST_SKIP() << "git is not installed";
    const std::string commit = "git -c user.name=t -c user.email=t@t.invalid commit -q -m t";
    const std::pair<const char*, std::string> contents[] = {
        {"lf", "a\nb\n"},
        {"crlf", "a\r\nb\r\n"},
        {"mixed", "a\r\nb\n"},
        {"lonecr", "a\rb\n"},
        {"crcrlf", "a\r\r\nb\n"},
        {"nul", "a\r\n\0b\r\n"s},
        {"controls", "a\x01\x02\x03\r\n"},
    };
    const char* attributes = "*.auto text=auto\n*.text text\n*.crlf eol=crlf\n*.lf text eol=lf\n*.not -text\n";
    for (const char* autocrlf : {"false", "true", "input"}) {
        TempDir repo;
        ASSERT_EQ(runShell(inGit(repo.path(), "git init -q && git config core.autocrlf false")).status, 0);
        std::filesystem::create_directories(repo / "sub");
        for (const auto& [name, content] : contents) {
            for (const char* ext : {"auto", "text", "crlf", "lf", "not", "none"})
                writeFile(repo / ("sub/"s + name + "." + ext), content);
        }
        // Committed as they are, then the attributes and the configuration.
        ASSERT_EQ(runShell(inGit(repo.path(), "git add -A && " + commit)).status, 0);
        writeFile(repo / ".gitattributes", attributes);
        ASSERT_EQ(runShell(inGit(repo.path(),
                                 "git add .gitattributes && " + commit + " && git config core.autocrlf " + autocrlf))
                      .status,
                  0);
        const std::string binary = "'" + filesBinary() + "' ";
        const std::string check = binary + "--index --check --convert-binary -z -r . | tr '\\0' '\\n'";
        const ProcessResult r = runShell(inGit(repo.path(), check));
        // (git's renormalization stages the working files: these are as
        // committed, so it stages only what it renormalizes.)
        const ProcessResult git =
            runShell(inGit(repo.path(), "git add --renormalize sub && git diff --cached --name-only && git reset -q"));
        EXPECT_EQ(sortedLines(r.out), sortedLines(git.out)) << "core.autocrlf=" << autocrlf << "\n" << r.out;
        EXPECT_NE(git.out, "") << autocrlf;
        // The working files say nothing: every one with CR LF now.
        for (const auto& [name, content] : contents) {
            for (const char* ext : {"auto", "text", "crlf", "lf", "not", "none"})
                writeFile(repo / ("sub/"s + name + "." + ext), "changed\r\n");
        }
        EXPECT_EQ(sortedLines(runShell(inGit(repo.path(), check)).out), sortedLines(r.out)) << autocrlf;
        // Without --convert-binary a blob with a NUL is left alone.
        const ProcessResult plain = runShell(inGit(repo.path(), binary + "--index --check -r sub"));
        EXPECT_EQ(plain.out.find("nul."), std::string::npos) << plain.out;
        EXPECT_EQ(plain.status, 1);
    }
    // A finding's line in each format, run from a folder below the top.
    TempDir repo;
    std::filesystem::create_directories(repo / "d");
    writeFile(repo / "d/a.txt", "one\ntwo\r\nthree\r\n");
    writeFile(repo / "t.txt", "top\r\n");
    ASSERT_EQ(
        runShell(inGit(repo.path(), "git init -q && git config core.autocrlf false && git add -A && " + commit)).status,
        0);
    writeFile(repo / ".gitattributes", "*.txt text\n");
    ASSERT_EQ(runShell(inGit(repo.path(), "git add .gitattributes")).status, 0);
    const std::string binary = "'" + filesBinary() + "' ";
    ProcessResult r = runShell(inGit(repo.path() + "/d", binary + "--index --check --format=gnu a.txt"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "a.txt:2: CR LF in the index where .gitattributes (text) stores LF (2 CR LF)\n");
    r = runShell(inGit(repo.path() + "/d", binary + "--index --check -r .."));
    EXPECT_EQ(sortedLines(r.out), sortedLines("../t.txt\na.txt\n"));
    // Files named as a hook names them: twice, through .., by an absolute path.
    r = runShell(inGit(repo.path() + "/d",
                       binary + "--index --check a.txt ./a.txt ../t.txt " + repo / "t.txt" + " ../.gitattributes"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sortedLines(r.out), sortedLines("../t.txt\na.txt\n"));
    // Named without -r, a folder is refused; a path git has not staged fails.
    r = runShell(inGit(repo.path(), binary + "--index --check d"));
    EXPECT_EQ(r.status, 2) << r.err;
    writeFile(repo / "d/new.txt", "a\r\n");
    r = runShell(inGit(repo.path(), binary + "--index --check d/new.txt"));
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("d/new.txt: not in git's index"), std::string::npos) << r.err;
    // Renormalized by git, the blobs are right, and the working copies are
    // not git's checkout of them; once --index has made them so, nothing
    // to say. -t is no rule of a blob's.
    r = runShell(inGit(repo.path(), "git add --renormalize . && " + binary + "--index --check -r ."));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(sortedLines(r.out), sortedLines("d/a.txt\nt.txt\n"));
    r = runShell(inGit(repo.path(), binary + "--index -r . && " + binary + "--index --check -r ."));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(runShell(inGit(repo.path(), binary + "--index --check -tunix -r .")).status, 2);
    // A conflict's stages are told once, and fail.
    TempDir merge;
    ASSERT_EQ(
        runShell(inGit(merge.path(), "git init -q -b main && printf 'a\\n' > m.txt && git add m.txt && " + commit +
                                         " && git checkout -q -b other && printf 'b\\n' > m.txt && " + commit +
                                         " -a && git checkout -q main && printf 'c\\n' > m.txt && " + commit +
                                         " -a && git -c user.name=t -c user.email=t@t.invalid merge -q other "
                                         ">/dev/null 2>&1; git ls-files -u | grep -q m.txt"))
            .status,
        0);
    r = runShell(inGit(merge.path(), binary + "--index --check -r . 2>&1"));
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "lnmap-files: m.txt: unmerged in git's index: left alone\n");
}

// --index --check judges a blob by every rule the file has: with
// --editorconfig its final line end and trailing whitespace, as the blob
// holds them whatever the working copy does; and a blob git stores for a
// working-tree-encoding file should be UTF-8, which renormalizing never
// makes it (it is left, and told).
TEST(FilesIndex, CheckJudgesEveryRuleOfTheBlob) {
    if (!haveGit()) GTEST_SKIP() << "git is not installed";
    TempDir repo;
    writeFile(repo / "blank.txt", "a \nb\n");
    writeFile(repo / "nofinal.txt", "a\nb");
    writeFile(repo / "breaks.md", "a  \nb\n");
    writeFile(repo / "fine.txt", "a\nb\n");
    writeFile(repo / "latin1.u16", "caf\xe9\r\n");
    writeFile(repo / "pairs.u16", "ok\r\n");
    writeFile(repo / "latin1.l1", "caf\xe9\n");
    // UTF-16, which git's test takes for binary: its other rules alone.
    writeFile(repo / "blank.wide", std::string("\xff\xfe"
                                               "a\0 \0\r\0\n\0",
                                               10));
    // -text keeps its CR LF in the index, not its other rules; binary all.
    writeFile(repo / "kept.raw", "a \r\nb");
    writeFile(repo / "whole.bin", "a \r\nb");
    ASSERT_EQ(runShell(inGit(repo.path(), "git init -q && git config core.autocrlf false && git add -A")).status, 0);
    writeFile(repo / ".gitattributes",
              "*.u16 text working-tree-encoding=UTF-16LE\n*.raw -text\n*.bin binary\n*.wide text=auto\n");
    writeFile(repo / ".editorconfig",
              "root = true\n[*]\ninsert_final_newline = true\ntrim_trailing_whitespace = true\n"
              "[*.l1]\ncharset = utf-8\n");
    ASSERT_EQ(runShell(inGit(repo.path(), "git add .gitattributes")).status, 0);
    // The working copies of two are right: the blobs are judged.
    writeFile(repo / "blank.txt", "a\nb\n");
    writeFile(repo / "fine.txt", "a \nb");
    const std::string binary = "'" + filesBinary() + "' ";
    // The edge options alone, in any build.
    ProcessResult r = runShell(inGit(
        repo.path(), binary + "--index --check --trailing-whitespace=remove --final-line-end=add --format=gnu -r ."));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(sortedLines(r.out),
              sortedLines("blank.txt:1: trailing whitespace where --trailing-whitespace=remove (1 line)\n"
                          "blank.wide:1: trailing whitespace where --trailing-whitespace=remove (1 line)\n"
                          "breaks.md:1: trailing whitespace where --trailing-whitespace=remove (1 line)\n"
                          "kept.raw:1: trailing whitespace where --trailing-whitespace=remove (1 line)\n"
                          "kept.raw:2: no line end at the end where --final-line-end=add\n"
                          "nofinal.txt:2: no line end at the end where --final-line-end=add\n"
                          "latin1.u16:1: CR LF in the index where .gitattributes (text) stores LF (1 CR LF)\n"
                          "latin1.u16:1: not UTF-8 in the index where .gitattributes "
                          "(working-tree-encoding=UTF-16LE) stores UTF-8\n"
                          "pairs.u16:1: CR LF in the index where .gitattributes (text) stores LF (1 CR LF)\n"))
        << r.out;
    if (files::editorconfigBuilt()) {
        r = runShell(inGit(repo.path(), binary + "--index --check --editorconfig --format=gnu -r ."));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(
            sortedLines(r.out),
            sortedLines("blank.txt:1: trailing whitespace where trim_trailing_whitespace = true (.editorconfig) "
                        "(1 line)\n"
                        "blank.wide:1: trailing whitespace where trim_trailing_whitespace = true (.editorconfig) "
                        "(1 line)\n"
                        "breaks.md:1: trailing whitespace where trim_trailing_whitespace = true (.editorconfig) "
                        "(1 line)\n"
                        "kept.raw:1: trailing whitespace where trim_trailing_whitespace = true (.editorconfig) "
                        "(1 line)\n"
                        "kept.raw:2: no line end at the end where insert_final_newline = true (.editorconfig)\n"
                        "latin1.l1:1: not UTF-8 where charset = utf-8 (.editorconfig)\n"
                        "nofinal.txt:2: no line end at the end where insert_final_newline = true (.editorconfig)\n"
                        "latin1.u16:1: CR LF in the index where .gitattributes (text) stores LF (1 CR LF)\n"
                        "latin1.u16:1: not UTF-8 in the index where .gitattributes "
                        "(working-tree-encoding=UTF-16LE) stores UTF-8\n"
                        "pairs.u16:1: CR LF in the index where .gitattributes (text) stores LF (1 CR LF)\n"))
            << r.out;
        // Markdown's hard breaks kept where asked; without --editorconfig,
        // the line ends and the encoding alone.
        r = runShell(inGit(repo.path(), binary + "--index --check --editorconfig --keep-markdown-breaks breaks.md"));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // A file whose .editorconfig can't be read fails alone: the blobs
        // after it are judged as their own.
        TempDir broken;
        writeFile(broken / ".editorconfig", "root = true\n[*]\ntrim_trailing_whitespace = true\n");
        std::filesystem::create_directory(broken.path() + "/a");
        writeFile(broken / "a/.editorconfig", "[*?*?*?*?*x.txt]\n");  // a pattern refused as too costly
        writeFile(broken / "a/x.txt", "a\n");
        writeFile(broken / "b.txt", "b \n");
        ASSERT_EQ(runShell(inGit(broken.path(), "git init -q && git add -A")).status, 0);
        r = runShell(inGit(broken.path(), binary + "--index --check --editorconfig -r ."));
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_EQ(r.out, "b.txt\n") << r.err;
        EXPECT_NE(r.err.find("a/x.txt: "), std::string::npos) << r.err;
    }
    r = runShell(inGit(repo.path(), binary + "--index --check -r ."));
    EXPECT_EQ(sortedLines(r.out), sortedLines("latin1.u16\npairs.u16\n"));
    // Renormalizing stages line ends alone, and leaves a blob it would
    // have to transcode.
    EXPECT_EQ(runShell(inGit(repo.path(), binary + "--index --editorconfig -r .")).status, 2);
    r = runShell(inGit(repo.path(), binary + "--index -r . && git diff --cached --name-only"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sortedLines(r.out), sortedLines(".gitattributes\nblank.txt\nblank.wide\nbreaks.md\nfine.txt\nkept.raw\n"
                                              "latin1.l1\nlatin1.u16\nnofinal.txt\npairs.u16\nwhole.bin\n"));
    EXPECT_EQ(r.err,
              "lnmap-files: latin1.u16: left alone: not UTF-8 in the index where .gitattributes "
              "(working-tree-encoding=UTF-16LE) stores UTF-8\n");
    EXPECT_EQ(runShell(inGit(repo.path(), "git show :latin1.u16")).out, "caf\xe9\r\n");
    EXPECT_EQ(runShell(inGit(repo.path(), "git show :pairs.u16")).out, "ok\n");
}

// --info --index tells what each working file's staged blob holds beside
// what the file holds, as git ls-files --eol tells i/ beside w/ (its -text
// a binary blob here); a file git has not staged has no index.
TEST(FilesIndex, InfoTellsTheStagedBlobAsGitDoes) {
    if (!haveGit()) GTEST_SKIP() << "git is not installed";
    TempDir repo;
    const std::pair<const char*, std::string> contents[] = {
        {"lf.txt", "a\nb\n"}, {"crlf.txt", "a\r\nb\r\n"}, {"mixed.txt", "a\r\nb\n"},
        {"none.txt", "abc"},  {"empty.txt", ""},          {"nul.txt", "a\0b\r\n"s},
    };
    for (const auto& [name, content] : contents) writeFile(repo / name, content);
    ASSERT_EQ(runShell(inGit(repo.path(), "git init -q && git config core.autocrlf false && git add -A")).status, 0);
    // Working copies unlike their blobs, and one git has not staged.
    writeFile(repo / "lf.txt", "a\r\nb\r\n");
    writeFile(repo / "crlf.txt", "a\nb\n");
    writeFile(repo / "new\nfile.txt", "a\n");
    const std::string binary = "'" + filesBinary() + "' ";
    const ProcessResult r = runShell(inGit(repo.path(), binary + "--json --index -r ."));
    EXPECT_EQ(r.status, 0) << r.err;
    const ProcessResult git = runShell(inGit(repo.path(), "git ls-files --eol -z | tr '\\0' '\\n'"));
    std::size_t told = 0;
    for (const std::string& record : sortedLines(git.out)) {
        // "i/KIND w/KIND attr/...\tPATH"
        auto kindOf = [&record](const char* side) {
            const std::size_t at = record.find(side) + 2;
            const std::string kind = record.substr(at, record.find(' ', at) - at);
            return kind == "-text" ? "binary"s : kind;
        };
        const std::string path = record.substr(record.find('\t') + 1);
        const std::string index = kindOf("i/");
        const std::string working = kindOf("w/");
        const std::string head = "{\"file\":\"" + path + "\",\"kind\":\"" + working + "\"";
        const std::size_t line = r.out.find(head);
        ASSERT_NE(line, std::string::npos) << record << "\n" << r.out;
        const std::string said = r.out.substr(line, r.out.find('\n', line) - line);
        EXPECT_NE(said.find(",\"index\":{\"kind\":\"" + index + "\""), std::string::npos) << record << "\n" << said;
        EXPECT_NE(said.find(index == working ? "\"index_agrees\":true" : "\"index_agrees\":false"), std::string::npos)
            << said;
        ++told;
    }
    EXPECT_EQ(told, std::size(contents));
    EXPECT_NE(r.out.find("{\"file\":\"new\\u000afile.txt\",\"kind\":\"lf\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"index\":null}\n"), std::string::npos) << r.out;
    // As text, the counts of both.
    const ProcessResult text = runShell(inGit(repo.path(), binary + "--info --index lf.txt"));
    EXPECT_EQ(text.out,
              "lf.txt: crlf, 2 CR LF, 0 LF, 0 CR; no rule; in git's index: lf, 0 CR LF, 2 LF, "
              "0 CR, unlike the working file\n");
}

// --index renormalizes: it stages what git add --renormalize stages (the
// same blobs) but never an unstaged edit, which git diff still shows; the
// working copies that were as staged become what git's checkout of the new
// blobs gives; git status shows the renormalization alone, and a second run
// does nothing.
// Renormalizing beside git's own commands and the index's bits: a git add
// made while the run reads is kept (the run fails, nothing undone), a held
// lock fails the run without a word of "converted", a sparse index and
// skip-worktree and assume-unchanged entries come out as git add
// --renormalize leaves them, and nothing the repository configures runs
// (a clean filter, a hook), though the index is written within the second
// of the commit.
TEST(FilesIndex, RenormalizesBesideGitAndKeepsTheIndexBits) {
    if (!haveGit()) GTEST_SKIP() << "git is not installed";
    const std::string commit = "git -c user.name=t -c user.email=t@t.invalid commit -q -m t";
    const std::string binary = "'" + filesBinary() + "' ";
    // A repository of CR LF blobs under text=auto (and its twin).
    auto made = [&commit](const std::string& dir) {
        std::filesystem::create_directories(dir + "/sub");
        writeFile(dir + "/a.txt", "a\r\n");
        writeFile(dir + "/b.txt", "b\r\n");
        writeFile(dir + "/edited.txt", "e\r\n");
        writeFile(dir + "/sub/c3.txt", "c\r\n");
        return runShell(inGit(dir, "git init -q && git config core.autocrlf false && git add -A && " + commit +
                                       " && echo '* text=auto' > .gitattributes && git add .gitattributes && " +
                                       commit))
                   .status == 0;
    };
    {
        // A git add while the run reads: a git on PATH that stages an edit
        // before it hashes the first blob.
        TempDir repo;
        ASSERT_TRUE(made(repo.path()));
        std::filesystem::create_directories(repo / "bin");
        writeFile(repo / "bin/git",
                  "#!/bin/sh\ncase \" $* \" in *' hash-object '*) [ -e \"" + repo.path() + "/added\" ] || { touch \"" +
                      repo.path() + "/added\"; printf 'new\\r\\n' > \"" + repo.path() + "/edited.txt\"; " +
                      "/usr/bin/env -u GIT_INDEX_FILE PATH=" + "/usr/bin:/bin git -C \"" + repo.path() +
                      "\" add edited.txt; } ;; esac\n" + "PATH=/usr/bin:/bin exec git \"$@\"\n");
        ASSERT_EQ(chmod((repo / "bin/git").c_str(), 0755), 0);
        const ProcessResult r =
            runShell(inGit(repo.path(), "PATH='" + repo.path() + "/bin':$PATH " + binary + "--index -r -v . 2>&1"));
        EXPECT_EQ(runShell("test -e '" + repo.path() + "/added'").status, 0) << "the git add did not run";
        EXPECT_EQ(r.status, 4) << r.out;
        EXPECT_NE(r.out.find("git's index changed while this run read it"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(": converted"), std::string::npos) << r.out;
        // The git add is kept: its blob is the edit's.
        EXPECT_EQ(runShell(inGit(repo.path(), "git show :edited.txt")).out, "new\r\n");
        EXPECT_EQ(runShell(inGit(repo.path(), binary + "--index -r . && git fsck 2>&1")).status, 0);
        EXPECT_EQ(runShell(inGit(repo.path(), "git show :edited.txt")).out, "new\n");
    }
    {
        // A lock held: nothing staged, nothing said converted.
        TempDir repo;
        ASSERT_TRUE(made(repo.path()));
        const std::string before = runShell(inGit(repo.path(), "git ls-files -s")).out;
        writeFile(repo / ".git/index.lock", "");
        const ProcessResult r = runShell(inGit(repo.path(), binary + "--index -r -v . 2>&1"));
        EXPECT_EQ(r.status, 4) << r.out;
        EXPECT_NE(r.out.find("git's index is locked"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(": converted"), std::string::npos) << r.out;
        ASSERT_EQ(unlink((repo / ".git/index.lock").c_str()), 0);
        EXPECT_EQ(runShell(inGit(repo.path(), "git ls-files -s")).out, before);
        EXPECT_EQ(runShell(inGit(repo.path(), "ls .git | grep lnmap")).out, "");
    }
    // The index's bits as git add --renormalize leaves them.
    const char* const setups[] = {
        "git sparse-checkout init --cone --sparse-index",
        "git update-index --skip-worktree sub/c3.txt && printf 'local\\r\\n' > sub/c3.txt",
        "git update-index --assume-unchanged a.txt",
        "git sparse-checkout init --cone",
    };
    for (const char* setup : setups) {
        TempDir repo;
        TempDir twin;
        for (const std::string& dir : {repo.path(), twin.path()}) {
            ASSERT_TRUE(made(dir));
            ASSERT_EQ(runShell(inGit(dir, setup)).status, 0) << setup;
        }
        ASSERT_EQ(runShell(inGit(twin.path(), "git add --renormalize . 2>/dev/null; true")).status, 0);
        const ProcessResult r = runShell(inGit(repo.path(), binary + "--index -r ."));
        EXPECT_EQ(r.status, 0) << setup << ": " << r.err;
        for (const char* listing : {"git ls-files -s --sparse", "git ls-files -v"}) {
            EXPECT_EQ(runShell(inGit(repo.path(), listing)).out, runShell(inGit(twin.path(), listing)).out)
                << setup << ": " << listing;
        }
        EXPECT_EQ(runShell(inGit(repo.path(), "git fsck 2>&1")).status, 0) << setup;
        if (std::string(setup).find("skip-worktree") != std::string::npos) {
            EXPECT_EQ(readFile(repo / "sub/c3.txt"), "local\r\n");
        }
    }
    {
        // A clean filter and a hook of the repository's never run.
        TempDir repo;
        ASSERT_TRUE(made(repo.path()));
        ASSERT_EQ(runShell(inGit(repo.path(),
                                 "echo '* text=auto filter=evil' > .gitattributes && git config "
                                 "filter.evil.clean 'touch \"" +
                                     repo.path() +
                                     "/filtered\"; cat' && "
                                     "mkdir -p .git/hooks && printf '#!/bin/sh\\ntouch \"" +
                                     repo.path() +
                                     "/hooked\"\\n' > .git/hooks/post-index-change && chmod +x "
                                     ".git/hooks/post-index-change && git add .gitattributes && " +
                                     commit + " && rm -f filtered hooked && " + binary + "--index -r ."))
                      .status,
                  0);
        EXPECT_NE(runShell("test -e '" + repo.path() + "/filtered'").status, 0) << "a clean filter ran";
        EXPECT_NE(runShell("test -e '" + repo.path() + "/hooked'").status, 0) << "a hook ran";
    }
}

// During a merge, text=auto reads the conflicted file's stage 2 (ours), as
// git add does: where it holds a CR, the working copy keeps its CR LF, and
// git's own add agrees (the blob it stores holds CR LF).
TEST(FilesGitattributes, UnmergedFileJudgedByItsStageTwo) {
    if (!haveGit()) GTEST_SKIP() << "git is not installed";
    TempDir repo;
    const std::string commit = "git -c user.name=t -c user.email=t@t.invalid commit -q -a -m t";
    writeFile(repo / "f.txt", "base\r\n");
    ASSERT_EQ(runShell(inGit(repo.path(),
                             "git init -q -b main && git config core.autocrlf false && git add -A && " + commit +
                                 " && echo '* text=auto' > .gitattributes && git add "
                                 ".gitattributes && " +
                                 commit + " && git checkout -q -b other && printf 'theirs\\r\\n' > f.txt && " + commit +
                                 " && git checkout -q main && printf 'ours\\r\\n' > f.txt && " + commit +
                                 " && ! git -c user.name=t -c user.email=t@t.invalid merge -q other >/dev/null 2>&1"))
                  .status,
              0);
    const std::string conflicted = readFile(repo / "f.txt");
    ASSERT_NE(conflicted.find("<<<<<<<"), std::string::npos);
    const std::string binary = "'" + filesBinary() + "' ";
    const ProcessResult r = runShell(inGit(repo.path(), binary + "--gitattributes -r ."));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(repo / "f.txt") == conflicted);
    EXPECT_EQ(runShell(inGit(repo.path(), binary + "--check --gitattributes -r .")).status, 0);
    // Git's add keeps its CR LF, reading stage 2.
    ASSERT_EQ(runShell(inGit(repo.path(), "git add f.txt")).status, 0);
    EXPECT_NE(runShell(inGit(repo.path(), "git show :f.txt")).out.find("ours\r\n"), std::string::npos);
}

// A run stopped between staging the blobs and converting their working
// copies (as git add --renormalize leaves them too: i/lf w/crlf) is
// finished by the next: --index --check lists the copies, --index converts
// them as git's checkout gives them; an unstaged edit stays as it is.
TEST(FilesIndex, StoppedRunsCopiesFinishedByTheNext) {
    if (!haveGit()) GTEST_SKIP() << "git is not installed";
    const std::string commit = "git -c user.name=t -c user.email=t@t.invalid commit -q -m t";
    const std::string binary = "'" + filesBinary() + "' ";
    for (const char* autocrlf : {"false", "true"}) {
        TempDir repo;
        writeFile(repo / "crlf.txt", "a\r\nb\r\n");
        writeFile(repo / "mixed.txt", "c\r\nd\ne\r\n");
        writeFile(repo / "edited.txt", "e\r\n");
        ASSERT_EQ(
            runShell(inGit(repo.path(), "git init -q && git config core.autocrlf false && git add -A && " + commit +
                                            " && echo '* text=auto' > .gitattributes && git add -A && "
                                            "git add --renormalize . && git config core.autocrlf " +
                                            autocrlf))
                .status,
            0);
        writeFile(repo / "edited.txt", "e\r\nmore\r\n");  // an edit, unstaged
        // A copy of several links, which converting leaves alone.
        TempDir outside;
        writeFile(repo / "linked.txt", "l\r\n");
        ASSERT_EQ(runShell(inGit(repo.path(), "git add linked.txt && git add --renormalize linked.txt && " + commit +
                                                  " -- linked.txt && ln linked.txt '" + outside.path() + "/link'"))
                      .status,
                  0);
        const bool lf = std::string(autocrlf) == "false";
        ProcessResult r = runShell(inGit(repo.path(), binary + "--index --check -r ."));
        EXPECT_EQ(r.status, 1) << autocrlf << r.err;
        // With CR LF checkouts, a copy all CR LF is already git's.
        EXPECT_EQ(sortedLines(r.out), sortedLines(lf ? "crlf.txt\nlinked.txt\nmixed.txt\n" : "mixed.txt\n"))
            << autocrlf;
        const std::string statusBefore = runShell(inGit(repo.path(), "git status --porcelain")).out;
        r = runShell(inGit(repo.path(), binary + "--index -v -r ."));
        EXPECT_EQ(r.status, 0) << r.err;
        // git sees each copy rewritten by its content, not by the size its
        // entry held: the status is as before.
        EXPECT_EQ(runShell(inGit(repo.path(), "git status --porcelain")).out, statusBefore) << autocrlf;
        EXPECT_EQ(readFile(repo / "linked.txt"), "l\r\n");
        if (lf) {
            EXPECT_NE(r.out.find("linked.txt: left alone: has more than one hard link"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("linked.txt: converted"), std::string::npos) << r.out;
        }
        for (const char* name : {"crlf.txt", "mixed.txt"}) {
            const std::string mine = readFile(repo / name);
            ASSERT_EQ(runShell(inGit(repo.path(), "rm " + std::string(name) + " && git checkout -- " + name)).status,
                      0);
            EXPECT_EQ(mine, readFile(repo / name)) << name << " core.autocrlf=" << autocrlf;
        }
        EXPECT_EQ(readFile(repo / "edited.txt"), "e\r\nmore\r\n");
        // All done but the copy of several links, which --check still names.
        r = runShell(inGit(repo.path(), binary + "--index --check -v -r ."));
        EXPECT_EQ(r.status, lf ? 1 : 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("has more than one hard link, so converting leaves it alone") != std::string::npos, lf)
            << r.out;
    }
}

// A blob renormalized whose working copy has several links: the blob is
// staged, the copy left as converting leaves such a file, and said.
TEST(FilesIndex, CopyOfSeveralLinksLeftAndSaid) {
    if (!haveGit()) GTEST_SKIP() << "git is not installed";
    TempDir repo;
    TempDir outside;
    writeFile(repo / "a.txt", "a\r\nb\r\n");
    ASSERT_EQ(runShell(inGit(repo.path(),
                             "git init -q && git config core.autocrlf false && git add -A && "
                             "git -c user.name=t -c user.email=t@t.invalid commit -q -m t && "
                             "echo '* text=auto' > .gitattributes && git add .gitattributes && "
                             "ln a.txt '" +
                                 outside.path() + "/link'"))
                  .status,
              0);
    const ProcessResult r = runShell(inGit(repo.path(), "'" + filesBinary() + "' --index -r ."));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "lnmap-files: a.txt: its working copy left alone: has more than one hard link\n");
    EXPECT_EQ(readFile(repo / "a.txt"), "a\r\nb\r\n");
    EXPECT_EQ(runShell(inGit(repo.path(), "git ls-files --eol a.txt | cut -c1-7")).out, "i/lf   \n");
    EXPECT_EQ(runShell(inGit(repo.path(), "git status --porcelain")).out, "A  .gitattributes\nM  a.txt\n");
}

TEST(FilesIndex, RenormalizesWithoutStagingEdits) {
    if (!haveGit()) GTEST_SKIP() << "git is not installed";
    const std::string commit = "git -c user.name=t -c user.email=t@t.invalid commit -q -m t";
    for (const char* autocrlf : {"false", "true"}) {
        TempDir repo;
        TempDir twin;  // the same, renormalized by git
        for (const std::string& dir : {repo.path(), twin.path()}) {
            std::filesystem::create_directories(dir + "/sub");
            writeFile(dir + "/crlf.txt", "a\r\nb\r\n");
            writeFile(dir + "/sub/mixed.txt", "c\r\nd\ne\r\n");
            writeFile(dir + "/edited.txt", "e\r\nf\r\n");
            writeFile(dir + "/lf.txt", "l\n");
            writeFile(dir + "/bin.dat", "x\r\n\0"s);
            writeFile(dir + "/keep.not", "k\r\n");
            ASSERT_EQ(runShell(inGit(dir, "git init -q && git config core.autocrlf false && git add -A && " + commit +
                                              " && printf '* text=auto\\n*.not -text\\n' > .gitattributes && git add "
                                              ".gitattributes && " +
                                              commit + " && git config core.autocrlf " + autocrlf))
                          .status,
                      0);
        }
        ASSERT_EQ(runShell(inGit(twin.path(), "git add --renormalize . && git ls-files -s > staged")).status, 0);
        writeFile(repo / "edited.txt", "e\r\nf\r\nmore\r\n");  // an edit, unstaged
        auto unstaged = [&repo] {
            std::string diff = runShell(inGit(repo.path(), "git diff -- edited.txt | grep '^[-+][^-+]'")).out;
            diff.erase(std::remove(diff.begin(), diff.end(), '\r'), diff.end());  // what renormalizing is
            return diff;
        };
        const std::string editBefore = unstaged();
        const std::string binary = "'" + filesBinary() + "' ";
        ProcessResult r = runShell(inGit(repo.path(), binary + "--index -r ."));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        // The blobs git itself stages.
        const ProcessResult staged = runShell(inGit(repo.path(), "git ls-files -s"));
        EXPECT_EQ(staged.out, readFile(twin / "staged")) << autocrlf;
        EXPECT_EQ(unstaged(), editBefore);
        EXPECT_EQ(readFile(repo / "edited.txt"), "e\r\nf\r\nmore\r\n");
        // Each working copy renormalized as git's checkout of its new blob
        // writes it.
        for (const char* name : {"crlf.txt", "sub/mixed.txt"}) {
            const std::string mine = readFile(repo / name);
            ASSERT_EQ(runShell(inGit(repo.path(), "rm " + std::string(name) + " && git checkout -- " + name)).status,
                      0);
            EXPECT_EQ(mine, readFile(repo / name)) << name << " core.autocrlf=" << autocrlf;
        }
        EXPECT_EQ(readFile(repo / "keep.not"), "k\r\n");
        EXPECT_EQ(readFile(repo / "bin.dat"), "x\r\n\0"s);
        const std::string status = runShell(inGit(repo.path(), "git status --porcelain")).out;
        EXPECT_EQ(sortedLines(status), sortedLines("M  crlf.txt\nMM edited.txt\nM  sub/mixed.txt\n")) << status;
        // Nothing more to do, and nothing of ours left in the git folder.
        r = runShell(inGit(repo.path(), binary + "--index -r . && " + binary + "--index --check -r ."));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(runShell(inGit(repo.path(), "git status --porcelain")).out, status);
        EXPECT_EQ(runShell(inGit(repo.path(), "ls .git | grep lnmap")).out, "");
    }
    // Any jobs under a low descriptor limit: fewer readers, all of it staged.
    TempDir many;
    for (int i = 0; i < 100; ++i) writeFile(many / ("f" + std::to_string(i) + ".txt"), "a\r\nb\r\n");
    ASSERT_EQ(runShell(inGit(many.path(), "git init -q && git config core.autocrlf false && git add -A && " + commit +
                                              " && echo '* text=auto' > .gitattributes && git add .gitattributes"))
                  .status,
              0);
    const ProcessResult limited =
        runShell(inGit(many.path(), "prlimit --nofile=25:25 '" + filesBinary() + "' -j64 --index -r ."));
    EXPECT_EQ(limited.status, 0) << limited.err;
    EXPECT_EQ(runShell(inGit(many.path(), "git status --porcelain | grep -c '^M  f'")).out, "100\n");
    EXPECT_EQ(readFile(many / "f7.txt"), "a\nb\n");
    // With git's index lock held, nothing is staged and the run fails.
    TempDir locked;
    writeFile(locked / "a.txt", "a\r\n");
    ASSERT_EQ(runShell(inGit(locked.path(), "git init -q && git config core.autocrlf false && git add -A && " + commit +
                                                " && echo '* text' > .gitattributes && git add .gitattributes && "
                                                "touch .git/index.lock"))
                  .status,
              0);
    const ProcessResult r = runShell(inGit(locked.path(), "'" + filesBinary() + "' --index -r ."));
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(readFile(locked / "a.txt"), "a\r\n");
    EXPECT_EQ(runShell(inGit(locked.path(), "rm .git/index.lock && git diff --cached --name-only")).out,
              ".gitattributes\n");
}

// Names are shown as they are to a pipe or a file, which scripts read, and
// without their control characters (each as '?') to a terminal, so that a
// name can't move the cursor, retitle the window or hide what follows it.
TEST(FilesReport, ControlCharactersInNamesHiddenOnATerminalOnly) {
    // A name, and how a terminal shows it: C0 controls, C1 controls in
    // UTF-8 (CSI, U+009B), and their raw bytes in a name that is not UTF-8.
    const std::pair<std::string, std::string> names[] = {
        {"a\033]0;x\007b\r\nc", "a?]0;x?b??c"},
        {"a\xC2\x9B"
         "31mb\xC3\xA9",
         "a?31mb\xC3\xA9"},
        {"a\x9B"
         "31mb\xE9",
         "a?31mb\xE9"},
    };
    for (const auto& [name, onTerminal] : names) {
        for (bool terminal : {false, true}) {
            int reader = -1, writer = -1;
            if (terminal) {
                reader = posix_openpt(O_RDWR | O_NOCTTY);
                ASSERT_GE(reader, 0);
                ASSERT_EQ(grantpt(reader), 0);
                ASSERT_EQ(unlockpt(reader), 0);
                writer = open(ptsname(reader), O_RDWR | O_NOCTTY);
                ASSERT_GE(writer, 0);
                termios raw{};
                ASSERT_EQ(tcgetattr(writer, &raw), 0);
                cfmakeraw(&raw);  // bytes as written: no CR added before LF
                ASSERT_EQ(tcsetattr(writer, TCSANOW, &raw), 0);
            } else {
                int ends[2];
                ASSERT_EQ(pipe(ends), 0);
                reader = ends[0];
                writer = ends[1];
            }
            std::fflush(stdout);
            std::fflush(stderr);
            const int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
            dup2(writer, STDOUT_FILENO);
            dup2(writer, STDERR_FILENO);
            {
                // As the program asks its standard streams.
                files::Report report({.verbose = true,
                                      .check = true,
                                      .outTerminal = isatty(STDOUT_FILENO) == 1,
                                      .errTerminal = isatty(STDERR_FILENO) == 1});
                report.told(name, Outcome::wouldChange, "1 LF");
                report.told(name, Outcome::converted);
                report.told(name, Outcome::failed, "reading: Input/output error");
                report.error(name, "can't list this folder");
                std::fflush(stdout);
            }
            dup2(savedOut, STDOUT_FILENO);
            dup2(savedErr, STDERR_FILENO);
            close(savedOut);
            close(savedErr);
            close(writer);
            std::string got;
            char buffer[4096];
            for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
                got.append(buffer, static_cast<std::size_t>(n));
            close(reader);
            const std::string shown = terminal ? onTerminal : name;
            EXPECT_EQ(got, shown + ": would change: 1 LF\n" + shown + ": converted\nlnmap-files: " + shown +
                               ": reading: Input/output error\nlnmap-files: " + shown + ": can't list this folder\n")
                << (terminal ? "to a terminal" : "to a pipe");
        }
    }
}

// --info and --json: each file's counts and kind, the total with -v, names
// escaped for JSON; --check -v says why a file would change.
TEST(FilesInfo, CountsKindsAndJson) {
    TempDir dir;
    writeFile(dir / "lf", "a\nb\n");
    writeFile(dir / "crlf", "a\r\nb");
    writeFile(dir / "cr", "a\r");
    writeFile(dir / "mixed", "a\r\nb\nc\r\nd\r\r\n");
    writeFile(dir / "none", "abc");
    writeFile(dir / "binary", "a\0\r\n"s);
    writeFile(dir / "name \"q\"\x01\xff\xc3\xa9", "x\n");
    ProcessResult text = runFiles({"--info", "-r", "-v", dir.path()});
    EXPECT_EQ(text.status, 0) << text.err;
    for (const char* line :
         {"/lf: lf, 0 CR LF, 2 LF, 0 CR\n", "/crlf: crlf, 1 CR LF, 0 LF, 0 CR, no line end at the end\n",
          "/cr: cr, 0 CR LF, 0 LF, 1 CR\n", "/mixed: mixed, 3 CR LF, 1 LF, 1 CR\n",
          "/none: none, 0 CR LF, 0 LF, 0 CR, no line end at the end\n", "/binary: binary, 1 CR LF, 0 LF, 0 CR\n",
          "lnmap-files: 7 files: 2 lf, 1 crlf, 1 cr, 1 mixed, 1 none, 1 binary; 5 CR LF, 4 LF, 2 CR;"}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << " in\n" << text.out;
    }
    ProcessResult json = runFiles({"--json", dir / "mixed", dir / "name \"q\"\x01\xff\xc3\xa9"});
    EXPECT_EQ(json.status, 0) << json.err;
    // Files are told as their jobs finish them: compared in line order.
    EXPECT_EQ(sortedLines(json.out),
              sortedLines("{\"file\":\"" + dir / "mixed" +
                          "\",\"kind\":\"mixed\",\"crlf\":3,\"lf\":1,\"cr\":1,\"final_line_end\":true,\"nul\":false,"
                          "\"bytes\":12,\"encoding\":\"utf-8\",\"bom\":false}\n{\"file\":\"" +
                          dir / "name \\\"q\\\"\\u0001\\udcff\xc3\xa9" +
                          "\",\"kind\":\"lf\",\"crlf\":0,\"lf\":1,\"cr\":0,\"final_line_end\":true,\"nul\":false,"
                          "\"bytes\":2,\"encoding\":\"utf-8\",\"bom\":false}\n"));
    // Each JSON line is JSON to a strict parser.
    if (runShell("command -v python3 >/dev/null").status == 0) {
        writeFile(dir / "out.json", json.out);
        EXPECT_EQ(runShell("python3 -c 'import json,sys; [json.loads(l) for l in open(sys.argv[1])]' '" +
                           (dir / "out.json") + "'")
                      .status,
                  0);
    }
    ProcessResult why = runFiles({"--check", "-v", "-tunix", dir / "mixed", dir / "crlf"});
    EXPECT_EQ(why.status, 1);
    EXPECT_NE(why.out.find("/mixed: would change: mixed: 3 CR LF, 1 LF, 1 CR\n"), std::string::npos) << why.out;
    EXPECT_NE(why.out.find("/crlf: would change: 1 CR LF\n"), std::string::npos) << why.out;
    EXPECT_EQ(readFile(dir / "mixed"), "a\r\nb\nc\r\nd\r\r\n");
    // -t is named as the rule --check would judge by, not taken silently.
    json = runFiles({"--json", "-tmac", dir / "crlf"});
    EXPECT_NE(json.out.find(",\"rule\":\"cr by -t\"}"), std::string::npos) << json.out;
}

}  // namespace
}  // namespace lnmap::testing
