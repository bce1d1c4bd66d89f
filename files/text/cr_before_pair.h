// CR CR LF in git's CR LF text: the CR before the pair taken out of a
// conversion's output as it is made, and counted as a file is inspected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "files/text/blank_trimmer.h"

namespace lnmap::files {

// Git's round trip of CR LF text (eol=crlf): its add drops the CR right
// before each LF, its checkout puts a CR before each LF that has none, so
// a CR that stands before a CR LF pair goes (CR CR LF becomes CR LF). Of
// bytes a span at a time, to next, the spans never cutting a pair (as the
// converter's output does not); a CR that ends a span is held.
class CrBeforePairDropper final : public TrimmedOutput {
public:
    explicit CrBeforePairDropper(TrimmedOutput& next) : next_(next) {}
    int write(const unsigned char* from, std::size_t size) override;
    // The end: a CR held is written.
    int finish();

private:
    TrimmedOutput& next_;
    bool heldCr_ = false;
};

// Where CR CR LF is in text fed a span at a time: how many, and the line of
// the first (the line the CR before the pair ends).
class CrBeforePairCounter {
public:
    using LineAt = std::function<std::uint64_t(std::size_t offset)>;
    void add(const unsigned char* from, std::size_t size, const LineAt& lineAt);
    std::uint64_t found() const { return found_; }
    std::uint64_t firstLine() const { return first_; }

private:
    void hit(std::uint64_t line) {
        if (found_++ == 0) first_ = line;
    }
    unsigned char last_[2] = {};  // the last two bytes added
    std::size_t lastCount_ = 0;
    std::uint64_t found_ = 0;
    std::uint64_t first_ = 0;
};

}  // namespace lnmap::files
