// The least a replace in place of a tree's files can cost, for lnmap-files'
// bench to be timed against: every regular file read whole, its CR LF pairs
// made LF, written to a temporary file beside it; one filesystem sync; every
// temporary renamed over its original; one more sync. On the given number of
// threads, nothing else: no metadata kept, no checks, no care for limits.
//
// Usage: lnmap_min_replace JOBS DIR
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

bool fail(const std::string& what) {
    std::fprintf(stderr, "lnmap_min_replace: %s: %s\n", what.c_str(), std::strerror(errno));
    return false;
}

// Reads the file, writes its conversion to path + ".min"; false on a failure.
bool convert(const std::string& path, std::vector<char>& in, std::vector<char>& out) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(path);
    in.clear();
    char buffer[1 << 16];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0) return close(fd), fail(path);
        in.insert(in.end(), buffer, buffer + got);
    }
    close(fd);
    out.resize(in.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (!(in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n')) out[n++] = in[i];
    }
    const std::string temporary = path + ".min";
    const int to = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (to < 0) return fail(temporary);
    for (std::size_t at = 0; at < n;) {
        const ssize_t put = write(to, out.data() + at, n - at);
        if (put <= 0) return close(to), fail(temporary);
        at += static_cast<std::size_t>(put);
    }
    return close(to) == 0 || fail(temporary);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lnmap_min_replace JOBS DIR\n");
        return 2;
    }
    const int jobs = std::max(1, std::atoi(argv[1]));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[2])) {
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ok{true};
    auto each = [&](auto&& work) {
        next = 0;
        std::vector<std::thread> threads;
        for (int j = 0; j < jobs; ++j) {
            threads.emplace_back([&] {
                std::vector<char> in, out;
                for (std::size_t i; (i = next++) < files.size();) {
                    if (!work(files[i], in, out)) ok = false;
                }
            });
        }
        for (std::thread& t : threads) t.join();
    };
    each(convert);
    const int dir = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || syncfs(dir) != 0) return fail(argv[2]), 1;
    each([](const std::string& path, std::vector<char>&, std::vector<char>&) {
        return std::rename((path + ".min").c_str(), path.c_str()) == 0 || fail(path);
    });
    if (syncfs(dir) != 0) return fail(argv[2]), 1;
    close(dir);
    return ok ? 0 : 1;
}
