// lnmap-files started the way cron jobs, daemons and hostile trees start it:
// closed standard streams, endless inputs, rules files that are no files, a
// file size limit, a small descriptor limit, a reader that goes away, and a
// file that reads short of its size. Nothing is lost, nothing hangs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/editorconfig/editorconfig.h"
#include "files/report/report.h"
#include "files/run.h"
#include "files/system/system.h"
#include "tests/files_fixture.h"

namespace lnmap::testing {
namespace {

using files::Outcome;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Converts one file to LF in process, with these system calls: standard
// error, and the exit status.
std::pair<std::string, int> convertOneWith(const files::System& calls, const std::string& path) {
    files::Settings settings;
    settings.toGiven = true;
    settings.jobs = 1;
    settings.operands = {path};
    files::Report report({});
    std::atomic<int> stop{0};
    CapturedErrors errors;
    {
        const files::UsingSystem using_(calls);
        files::convertFiles(settings, report, stop);
    }
    return {errors.text(), report.exitStatus()};
}

// Started with standard input, output and error closed, the files the run
// opens take none of their numbers: no message lands in a converted file.
TEST(FilesHostile, ClosedStandardStreamsTakeNoFile) {
    for (const char* how : {"a.txt b.bin c.txt", "-r ."}) {
        TempDir dir;
        writeFile(dir / "a.txt", "a\r\nb\r\n");
        writeFile(dir / "b.bin", std::string("bin\0ary\r\n", 9));
        writeFile(dir / "c.txt", "c\r\n");
        const ProcessResult r = runShell("cd " + quoted(dir.path()) + " && " + quoted(filesBinary()) + " -t unix -j1 " +
                                         how + " <&- >&- 2>&-");
        EXPECT_EQ(r.status, 0) << how;
        EXPECT_EQ(readFile(dir / "a.txt"), "a\nb\n") << how;
        EXPECT_EQ(readFile(dir / "c.txt"), "c\n") << how;
        EXPECT_EQ(readFile(dir / "b.bin"), std::string("bin\0ary\r\n", 9)) << how;
    }
}

// Every wait ends on a signal: an endless standard input under --check and
// --info, and git waiting on an attributes or excludes file that is a FIFO,
// each ended by SIGINT within a second, with nothing more said.
TEST(FilesHostile, SignalsEndEveryWait) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    writeFile(dir / "a.txt", "a\r\n");
    const bool git =
        haveGit() &&
        runShell(inGit(dir.path(), "git init -q . && git config core.attributesFile " + quoted(dir / "fifo"))).status ==
            0;
    const std::string files = quoted(filesBinary());
    auto interrupted = [](const std::string& command) {
        return "timeout --preserve-status -k 5 -s INT 0.3 " + command;
    };
    std::vector<std::pair<std::string, std::string>> rows = {
        {"--check of yes", "yes | " + interrupted(files + " --check -t dos -")},
        {"--info of /dev/zero", interrupted(files + " --info -") + " < /dev/zero"},
    };
#ifdef __i386__
    // qemu-user's i386 aborts the program here (EDEADLK from a thread once git
    // is killed), where the same build run natively ends by SIGINT as it should.
    const bool emulated = filesBinary().find("-emulated") != std::string::npos;
#else
    const bool emulated = false;
#endif
    if (git && !emulated) {
        rows.emplace_back("git on a FIFO", inGit(dir.path(), interrupted(files + " --gitattributes -r .")));
        // The walk's git, listing what is ignored.
        rows.emplace_back("git's excludes on a FIFO",
                          inGit(dir.path(), "git config --unset core.attributesFile && git config core.excludesFile " +
                                                quoted(dir / "fifo") + " && " + interrupted(files + " -tunix -r .")));
    }
    for (const auto& [name, command] : rows) {
        const ProcessResult r = runShell(command);
        EXPECT_EQ(r.status, 128 + SIGINT) << name << ": " << r.err;
        EXPECT_LT(r.wallSeconds, 1.3) << name;
        if (name.find("FIFO") != std::string::npos) {
            EXPECT_EQ(r.err, "") << name;
        }
    }
    EXPECT_EQ(readFile(dir / "a.txt"), "a\r\n");
}

// A .editorconfig the library can't read as a file (a FIFO it would wait
// on) fails the files below it, told, at once; --check fails too.
TEST(FilesHostile, RulesFileThatIsNoFileFailsItsFiles) {
    if (!files::editorconfigBuilt()) GTEST_SKIP() << "built without the EditorConfig library";
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / ".editorconfig").c_str(), 0600), 0);
    writeFile(dir / "a.txt", "a\r\n");
    for (const char* check : {"", "--check "}) {
        const ProcessResult r = runShell("timeout -s KILL 5 " + quoted(filesBinary()) + " " + check +
                                         "--editorconfig " + quoted(dir / "a.txt"));
        EXPECT_EQ(r.status, 4) << check;
        EXPECT_NE(r.err.find(dir / ".editorconfig: not a regular file"), std::string::npos) << r.err;
    }
    EXPECT_EQ(readFile(dir / "a.txt"), "a\r\n");
}

// A .gitattributes in the working tree that git would wait on (a FIFO)
// fails the files below it, told, at once, never asked of git; the rest
// are converted as git says.
TEST(FilesHostile, AttributesFileThatIsNoFileFailsItsFiles) {
    if (!haveGit()) GTEST_SKIP() << "git is not installed";
    TempDir dir;
    ASSERT_EQ(runShell(inGit(dir.path(), "git init -q")).status, 0);
    writeFile(dir / ".gitattributes", "* text eol=lf\n");
    std::filesystem::create_directories(dir / "d/e");
    ASSERT_EQ(mkfifo((dir / "d/.gitattributes").c_str(), 0600), 0);
    for (const char* name : {"a.txt", "d/b.txt", "d/e/c.txt"}) writeFile(dir / name, "a\r\n");
    for (const char* check : {"--check ", ""}) {
        const ProcessResult r = runShell(
            inGit(dir.path(), "timeout -s KILL 5 " + quoted(filesBinary()) + " " + check + "--gitattributes -r ."));
        EXPECT_EQ(r.status, 4) << check << r.err;
        for (const char* name : {"d/b.txt", "d/e/c.txt"}) {
            EXPECT_NE(r.err.find(std::string(name) + ": " + dir / "d/.gitattributes: not a regular file"),
                      std::string::npos)
                << r.err;
        }
        EXPECT_EQ(r.out, *check != '\0' ? "a.txt\n" : "") << check;
    }
    EXPECT_EQ(readFile(dir / "a.txt"), "a\n");
    EXPECT_EQ(readFile(dir / "d/b.txt"), "a\r\n");
    EXPECT_EQ(readFile(dir / "d/e/c.txt"), "a\r\n");
}

// A pattern that chains more wildcards than the library matches in
// reasonable time fails the files below it at once, told with its line;
// patterns within the bound are the library's to match as it says.
TEST(FilesHostile, CostlyPatternFailsItsFilesAtOnce) {
    if (!files::editorconfigBuilt()) GTEST_SKIP() << "built without the EditorConfig library";
    const std::string many = std::string(4000, '*');
    struct Case {
        std::string section;
        bool refused;
    };
    const Case cases[] = {
        {"[" + many + "a.txt]", true},
        {"[*?*?*?*?*a.txt]", true},      // nine in one alternative
        {"[{x,********a.txt}]", false},  // eight
        {"[{" +
             [] {
                 std::string list;
                 for (int i = 0; i < 40; ++i) list += "*.e" + std::to_string(i) + ",";
                 return list;
             }() +
             "*.txt}]",
         false},                                               // forty alternatives of one
        {"[{\\*\\*\\*\\*\\*\\*\\*\\*\\*\\*x,*.txt}]", false},  // escaped: no wildcards
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir / ".editorconfig", "root = true\n# [" + many + "]\n" + c.section + "\nend_of_line = lf\n");
        writeFile(dir / "a.txt", "a\r\n");
        const auto started = std::chrono::steady_clock::now();
        const ProcessResult r =
            runShell("timeout -s KILL 60 " + quoted(filesBinary()) + " --editorconfig " + quoted(dir / "a.txt"));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (c.refused) {
            EXPECT_EQ(r.status, 4) << c.section;
            EXPECT_NE(r.err.find(dir / ".editorconfig:3: a pattern of more than 8 wildcards"), std::string::npos)
                << r.err;
            EXPECT_EQ(readFile(dir / "a.txt"), "a\r\n");
            EXPECT_LT(seconds, 5.0);
        } else {
            // As the library's own command says of the file.
            const ProcessResult library = runShell("editorconfig " + quoted(dir / "a.txt"));
            if (library.status == 127) GTEST_SKIP() << "no editorconfig command";
            EXPECT_EQ(r.status, 0) << c.section << r.err;
            const bool lf = library.out.find("end_of_line=lf") != std::string::npos;
            EXPECT_EQ(readFile(dir / "a.txt"), lf ? "a\n" : "a\r\n") << c.section << library.out;
            EXPECT_TRUE(lf) << c.section;
        }
    }
}

// A .editorconfig its reader may not read is no rule passed over: the files
// below it fail, and so does --check (run as another user than root, who
// reads anything).
TEST(FilesHostile, UnreadableRulesFileFailsItsFiles) {
    if (!files::editorconfigBuilt()) GTEST_SKIP() << "built without the EditorConfig library";
    if (geteuid() != 0 || runShell("command -v runuser >/dev/null").status != 0) GTEST_SKIP() << "needs root";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    writeFile(dir / ".editorconfig", "[*]\nend_of_line = lf\n");
    ASSERT_EQ(chmod((dir / ".editorconfig").c_str(), 0), 0);
    writeFile(dir / "a.txt", "a\r\n");
    ASSERT_EQ(chmod((dir / "a.txt").c_str(), 0644), 0);
    const ProcessResult r =
        runShell("runuser -u nobody -- " + quoted(filesBinary()) + " --check --editorconfig " + quoted(dir / "a.txt"));
    if (r.err.find("Permission denied") != std::string::npos && r.err.find(".editorconfig") == std::string::npos)
        GTEST_SKIP() << "nobody can't run the program here: " << r.err;
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find(dir / ".editorconfig: Permission denied"), std::string::npos) << r.err;
}

// Past the file size limit a file fails alone (EFBIG), left whole with no
// temporary file beside it; the others are converted.
TEST(FilesHostile, FileSizeLimitFailsOneFile) {
    TempDir dir;
    std::string big;
    for (int i = 0; i < 14000; ++i) big += "a\n";  // 28,000 bytes, 42,000 as CR LF
    writeFile(dir / "big.txt", big);
    writeFile(dir / "small.txt", "a\nb\n");
    const ProcessResult r =
        runShell("prlimit --fsize=30000:30000 " + quoted(filesBinary()) + " -t dos -j1 -r " + quoted(dir.path()));
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("big.txt: writing: File too large"), std::string::npos) << r.err;
    EXPECT_TRUE(readFile(dir / "big.txt") == big);
    EXPECT_EQ(readFile(dir / "small.txt"), "a\r\nb\r\n");
    EXPECT_EQ(temporaryFilesBelow(dir.path()), "");
}

// Any -j works under any descriptor limit down to the least one job needs
// (25, the manual says): the jobs are as many as the limit holds.
TEST(FilesHostile, AnyJobsUnderAnyDescriptorLimit) {
    TempDir dir;
    for (int folder = 0; folder < 4; ++folder) {
        const std::string sub = dir / ("d" + std::to_string(folder));
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        for (int file = 0; file < 100; ++file) writeFile(sub + "/f" + std::to_string(file), "a\r\nb\r\n");
    }
    const std::pair<int, const char*> rows[] = {{64, "-j64"}, {32, ""}, {25, "-j8"}, {128, "-j1024"}};
    for (const auto& [limit, jobs] : rows) {
        const std::string to = limit % 2 == 0 ? "unix" : "dos";  // each row converts every file again
        const ProcessResult r =
            runShell("prlimit --nofile=" + std::to_string(limit) + ":" + std::to_string(limit) + " " +
                     quoted(filesBinary()) + " " + jobs + " -t " + to + " -r " + quoted(dir.path()));
        EXPECT_EQ(r.status, 0) << limit << " " << jobs << ": " << r.err.substr(0, 300);
        const std::string want = to == "unix" ? "a\nb\n" : "a\r\nb\r\n";
        EXPECT_EQ(readFile(dir / "d3/f99"), want) << limit << " " << jobs;
    }
}

// A reader that goes away ends the run as SIGPIPE does, every file old or
// new and no temporary file left, and the files it stopped told at once.
TEST(FilesHostile, ClosedPipeEndsTheRunAsSigpipe) {
    TempDir dir;
    for (int folder = 0; folder < 10; ++folder) {
        const std::string sub = dir / ("d" + std::to_string(folder));
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        for (int file = 0; file < 200; ++file) writeFile(sub + "/f" + std::to_string(file), "a\nb\n");
    }
    const ProcessResult r = runShell(quoted(filesBinary()) + " -t dos -v -r " + quoted(dir.path()) +
                                     " | head -1 > /dev/null; echo \"${PIPESTATUS[0]}\"");
    EXPECT_EQ(r.out, std::to_string(128 + SIGPIPE) + "\n") << r.err.substr(0, 300);
    // The files it left are told in one line, not one by one.
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err.substr(0, 300);
    EXPECT_EQ(r.err.find("interrupted"), std::string::npos) << r.err.substr(0, 300);
    EXPECT_EQ(temporaryFilesBelow(dir.path()), "");
    for (int folder = 0; folder < 10; ++folder) {
        for (int file = 0; file < 200; ++file) {
            const std::string content = readFile(dir / ("d" + std::to_string(folder) + "/f" + std::to_string(file)));
            EXPECT_TRUE(content == "a\nb\n" || content == "a\r\nb\r\n") << content;
        }
    }
}

// The same with git's blob readers at work (--index --check): git is ended
// before its socket closes, so none of its own messages of the closed pipe
// reach standard error.
TEST(FilesHostile, ClosedPipeSaysNothingOfGits) {
    if (!haveGit()) GTEST_SKIP() << "no git";
    // Under qemu-user a program whose main thread ran a signal handler
    // can't end its threads and children cleanly (qemu-i386: glibc's heap
    // check at a thread's end, now and then; qemu-aarch64: once, a child
    // cloned for git and not yet run, waited for without end).
    if (filesBinary().find("-emulated") != std::string::npos) GTEST_SKIP() << "qemu-user: no clean ends after a signal";
    TempDir dir;
    for (int file = 0; file < 3000; ++file) writeFile(dir / ("f" + std::to_string(file)), "a\r\nb\r\n");
    ASSERT_EQ(runShell(inGit(dir.path(),
                             "git init -q && git config core.autocrlf false && git add -A && git -c "
                             "user.name=t -c user.email=t@t.invalid commit -q -m t && echo '* text=auto' "
                             "> .gitattributes && git add .gitattributes"))
                  .status,
              0);
    for (int round = 0; round < 40; ++round) {
        const ProcessResult r = runShell(
            inGit(dir.path(), quoted(filesBinary()) + " --check --index --format=gnu -r . | head -1 > /dev/null; "
                                                      "echo \"${PIPESTATUS[0]}\""));
        EXPECT_EQ(r.out, std::to_string(128 + SIGPIPE) + "\n") << r.err.substr(0, 300);
        EXPECT_EQ(r.err, "") << "round " << round;
    }
}

// A file that reads short of the size it had when opened is not replaced:
// what was read is not the file its metadata describes. (Its first read
// holds a line end to change.)
std::atomic<int> reads{0};
TEST(FilesHostile, FileReadShortOfItsSizeIsLeft) {
    TempDir dir;
    writeFile(dir / "a", "a\r\nbcd\r\n");
    files::System shortRead = files::realSystem();
    shortRead.read = [](int fd, void* into, std::size_t size) -> ssize_t {
        const int n = ++reads;
        if (n == 1) return files::realSystem().read(fd, into, std::min<std::size_t>(size, 3));
        if (n == 2) return 0;  // an end before the size fstat gave
        return files::realSystem().read(fd, into, size);
    };
    reads = 0;
    const auto [told, status] = convertOneWith(shortRead, dir / "a");
    EXPECT_NE(told.find("changed while it was converted; left as it is"), std::string::npos) << told;
    EXPECT_EQ(status, 4);
    EXPECT_EQ(readFile(dir / "a"), "a\r\nbcd\r\n");
    EXPECT_EQ(temporaryFilesBelow(dir.path()), "");
}

// The inode flags a copy carries (here chattr's d and A) are kept on the new
// file; where they can't be set, the file fails alone, left whole.
TEST(FilesHostile, InodeFlagsKept) {
    if (!LNMAP_HAVE_INODE_FLAGS) GTEST_SKIP() << "built without inode flags";
    TempDir dir;
    for (const char* name : {"a", "b"}) writeFile(dir / name, "line\r\n");
    if (runShell("chattr +d +A " + quoted(dir / "a") + " 2>/dev/null").status != 0) {
        GTEST_SKIP() << "no inode flags on this filesystem";
    }
    ProcessResult r = runFiles({"-t", "unix", dir / "a", dir / "b"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "a"), "line\n");
    r = runShell("lsattr -d " + quoted(dir / "a") + " | cut -d' ' -f1");
    EXPECT_NE(r.out.find('d'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find('A'), std::string::npos) << r.out;

    writeFile(dir / "b", "line\r\n");
    ASSERT_EQ(runShell("chattr +d " + quoted(dir / "b")).status, 0);
    files::System refusing = files::realSystem();
    refusing.setInodeFlags = [](int, int) { return errno = EPERM, -1; };
    const auto [told, status] = convertOneWith(refusing, dir / "b");
    EXPECT_NE(told.find("b: can't keep its inode flags: Operation not permitted"), std::string::npos) << told;
    EXPECT_EQ(status, 4);
    EXPECT_EQ(readFile(dir / "b"), "line\r\n");
    EXPECT_EQ(temporaryFilesBelow(dir.path()), "");
}

}  // namespace
}  // namespace lnmap::testing
