// Writes a deterministic text of realistic lines to standard output: words of
// mixed lengths, some UTF-8, lines averaging about 55 bytes, each ended by the
// chosen line end. Usage: make_corpus mac|dos|unix SIZE_IN_MIB
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::uint64_t state = 0x9E3779B97F4A7C15ULL;

// splitmix64: small, fast and the same everywhere.
std::uint64_t nextRandom() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

const char* const kWords[] = {
    "the",
    "of",
    "and",
    "to",
    "in",
    "is",
    "that",
    "for",
    "it",
    "as",
    "was",
    "with",
    "be",
    "by",
    "on",
    "not",
    "he",
    "this",
    "are",
    "or",
    "his",
    "from",
    "at",
    "which",
    "but",
    "have",
    "an",
    "had",
    "they",
    "you",
    "were",
    "their",
    "one",
    "all",
    "we",
    "can",
    "her",
    "has",
    "there",
    "been",
    "if",
    "more",
    "request",
    "response",
    "timeout",
    "connection",
    "2026-12-16T08:15:42Z",
    "INFO",
    "WARN",
    "ERROR",
    "user_id=48213",
    "latency_ms=17",
    "/var/log/syslog",
    "0x7ffd3a2c",
    "café",
    "naïve",
    "Größe",
    "東京",
    "Ελλάδα",
    "привет",
    "—",
    "résumé",
    "über",
    "señor",
    "déjà",
    "ångström",
    "\t",
    "{",
    "}",
};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_corpus mac|dos|unix SIZE_IN_MIB\n");
        return 2;
    }
    const char* end = std::strcmp(argv[1], "mac") == 0 ? "\r" : std::strcmp(argv[1], "unix") == 0 ? "\n" : "\r\n";
    const std::uint64_t total = std::strtoull(argv[2], nullptr, 10) << 20;
    std::string out;
    out.reserve(1 << 20);
    std::uint64_t written = 0;
    while (written < total) {
        // Line lengths: mostly 20 to 90 bytes, a few empty lines and a few long ones.
        std::uint64_t roll = nextRandom() % 100;
        std::size_t goal = roll < 5 ? 0 : roll < 95 ? 12 + nextRandom() % 66 : 100 + nextRandom() % 160;
        std::string line;
        while (line.size() < goal) {
            if (!line.empty()) line += ' ';
            line += kWords[nextRandom() % kWordCount];
        }
        line += end;
        out += line;
        if (out.size() >= (1 << 20) || written + out.size() >= total) {
            std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), total - written));
            if (std::fwrite(out.data(), 1, take, stdout) != take) return 1;
            written += take;
            out.clear();
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
