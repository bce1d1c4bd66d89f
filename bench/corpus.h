// Deterministic text of realistic lines: words of mixed lengths, some UTF-8,
// lines averaging about 55 bytes (a few empty, a few long), each ended by the
// chosen line end. Shared by the corpus maker and the engine benchmarks.
#pragma once

#include <cstdint>
#include <string>

namespace lnmap::bench {

inline const char* const kCorpusWords[] = {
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

class CorpusLines {
public:
    explicit CorpusLines(std::string lineEnd) : end_(std::move(lineEnd)) {}

    // Appends the next line, with its line end, to out.
    void appendLine(std::string& out) {
        // Line lengths: mostly 20 to 90 bytes, a few empty lines and a few long ones.
        std::uint64_t roll = nextRandom() % 100;
        std::size_t goal = roll < 5 ? 0 : roll < 95 ? 12 + nextRandom() % 66 : 100 + nextRandom() % 160;
        std::size_t start = out.size();
        while (out.size() - start < goal) {
            if (out.size() != start) out += ' ';
            out += kCorpusWords[nextRandom() % (sizeof kCorpusWords / sizeof kCorpusWords[0])];
        }
        out += end_;
    }

private:
    // splitmix64: small, fast and the same everywhere.
    std::uint64_t nextRandom() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    std::string end_;
    std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

}  // namespace lnmap::bench
