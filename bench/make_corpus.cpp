// Writes the benchmark text to standard output.
// Usage: make_corpus mac|dos|unix SIZE_IN_MIB
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/corpus.h"

// Gathers generated lines in a buffer and writes it out roughly a mebibyte at a time until exactly
// the requested size is written.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_corpus mac|dos|unix SIZE_IN_MIB\n");
        return 2;
    }
    // Any name other than mac or unix gives CR LF.
    const char* end = std::strcmp(argv[1], "mac") == 0 ? "\r" : std::strcmp(argv[1], "unix") == 0 ? "\n" : "\r\n";
    const std::uint64_t total = std::strtoull(argv[2], nullptr, 10) << 20;
    lnmap::bench::CorpusLines lines(end);
    std::string out;
    out.reserve(1 << 20);
    std::uint64_t written = 0;
    while (written < total) {
        lines.appendLine(out);
        if (out.size() >= (1 << 20) || written + out.size() >= total) {
            // The last write is cut to the size still owed, so the text may end mid-line: for 1
            // MiB, a buffer of 1048600 bytes loses its last 24.
            std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), total - written));
            if (std::fwrite(out.data(), 1, take, stdout) != take) return 1;
            written += take;
            out.clear();
        }
    }
    // Bytes fwrite accepted may still sit in stdio's buffer, so a late write failure shows only
    // here.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
