// A stand-in for git.exe in the Windows tests, where no Windows git is at
// hand: as git does for lnmap-files --gitattributes, it names the current
// folder as the working tree (and its .git as the git folder), has no
// core.autocrlf or core.eol, and answers check-attr -z --stdin for each
// path read: text set, eol lf for *.sh and crlf for the rest, and ls-files
// --others --ignored and check-ignore: nothing ignored. Only after -C with
// the working tree itself, given as one argument however many spaces it
// holds.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::string top() {
    wchar_t here[32768];
    const DWORD size = GetCurrentDirectoryW(32768, here);
    std::string out = utf8(std::wstring(here, size));
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

void put(const std::string& field) {
    (void)std::fwrite(field.data(), 1, field.size(), stdout);
    (void)std::fputc('\0', stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Binary, as git writes: LF alone.
    (void)_setmode(_fileno(stdin), _O_BINARY);
    (void)_setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    // The options every git of lnmap-files' starts with.
    if (args.size() >= 5 && args[0] == "-c" && args[1] == "core.fsmonitor=false" && args[2] == "-c" &&
        args[3] == "core.hooksPath=/dev/null" && args[4] == "--no-pager")
        args.erase(args.begin(), args.begin() + 5);
    // The working tree of the current folder, also asked from a folder in it.
    const bool fromFolder = args.size() == 4 && args[0] == "-C";
    if (args == std::vector<std::string>{"rev-parse", "--show-toplevel"} ||
        (fromFolder && args[2] == "rev-parse" && args[3] == "--show-toplevel")) {
        (void)std::printf("%s\n", top().c_str());
        return 0;
    }
    // ... with its git folder after it.
    if (args == std::vector<std::string>{"rev-parse", "--show-toplevel", "--absolute-git-dir"}) {
        (void)std::printf("%s\n%s/.git\n", top().c_str(), top().c_str());
        return 0;
    }
    // ls-files --others --ignored: nothing is ignored.
    if (args.size() >= 5 && args[0] == "-C" && args[2] == "ls-files" && args[4] == "--others") return 0;
    // check-ignore: nothing is ignored.
    if (args.size() >= 3 && args[0] == "-C" && args[2] == "check-ignore") {
        std::string path;
        for (int c; (c = std::getchar()) != EOF;) {
            if (c != '\0') {
                path += static_cast<char>(c);
                continue;
            }
            for (const char* empty : {"", "", ""}) put(empty);
            put(path);
            (void)std::fflush(stdout);
            path.clear();
        }
        return 0;
    }
    if (!args.empty() && args[0] == "config") return 1;  // not set
    if (args.size() < 6 || args[0] != "-C" || args[2] != "check-attr" || args[3] != "-z" || args[4] != "--stdin") {
        (void)std::fprintf(stderr, "fatal: not asked as lnmap-files asks\n");
        return 2;
    }
    if (args[1] != top() && args[1] != top() + "/") {
        (void)std::fprintf(stderr, "fatal: cannot change to '%s'\n", args[1].c_str());
        return 128;
    }
    std::string path;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\0') {
            path += static_cast<char>(c);
            continue;
        }
        const bool script = path.size() > 3 && path.compare(path.size() - 3, 3, ".sh") == 0;
        for (std::size_t i = 5; i < args.size(); ++i) {
            put(path);
            put(args[i]);
            put(args[i] == "text" ? "set" : args[i] == "eol" ? (script ? "lf" : "crlf") : "unspecified");
        }
        (void)std::fflush(stdout);
        path.clear();
    }
    return 0;
}
