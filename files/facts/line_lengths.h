// Lines longer than a most of columns (EditorConfig's max_line_length):
// each line's columns counted with tabs to the next tab stop and UTF-8 in
// characters, its line end (LF, a CR before it) left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lnmap::files {

struct LongLines {
    // Each long line and its columns, in order, up to kMostListed; lines
    // counts them all.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> listed;
    std::uint64_t lines = 0;

    static constexpr std::size_t kMostListed = 65536;
};

class LineLengthFinder {
public:
    LineLengthFinder(std::uint64_t most, unsigned tabWidth) : most_(most), tabWidth_(tabWidth != 0 ? tabWidth : 8) {}
    void add(const unsigned char* p, std::size_t n);
    void ended();
    const LongLines& found() const { return found_; }

private:
    void count(const unsigned char* p, const unsigned char* end);
    void endLine();

    const std::uint64_t most_;
    const std::uint64_t tabWidth_;
    LongLines found_;
    std::uint64_t line_ = 1;
    std::uint64_t columns_ = 0;
    bool crLast_ = false;  // the line's last byte so far is a CR
    bool any_ = false;     // the line has a byte
};

}  // namespace lnmap::files
