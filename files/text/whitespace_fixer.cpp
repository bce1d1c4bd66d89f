#include "files/text/whitespace_fixer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lnmap::files {

namespace {

// Whitespace to git: space, tab, CR (and LF, which ends a line).
bool isGitSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

std::string fixedIndent(const std::string& indent, const WhitespaceClasses& classes) {
    const bool spaceBeforeTab = classes.has(WhitespaceClasses::spaceBeforeTab);
    const bool nonTab = classes.has(WhitespaceClasses::indentWithNonTab);
    const auto width = static_cast<std::ptrdiff_t>(classes.tabWidth);
    // Where its last tab and last space stand, and whether a space stands
    // before a tab or a tab's width of spaces after the last tab.
    std::ptrdiff_t lastTab = -1;
    std::ptrdiff_t lastSpace = -1;
    bool respace = false;
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(indent.size()); ++i) {
        if (indent[static_cast<std::size_t>(i)] == '\t') {
            lastTab = i;
            respace = respace || (spaceBeforeTab && lastSpace >= 0);
        } else {
            lastSpace = i;
            respace = respace || (nonTab && i - lastTab >= width);
        }
    }
    std::string fixed;
    std::size_t end = 0;  // the part rewritten; the rest stays
    if (respace) {
        // Up to the last tab (with indent-with-non-tab, to the indent's
        // end): each tab's width of spaces a tab, fewer spaces before a tab
        // dropped, those after the last kept.
        end = static_cast<std::size_t>((nonTab ? std::max(lastTab, lastSpace) : lastTab) + 1);
        std::ptrdiff_t spaces = 0;
        for (std::size_t i = 0; i < end; ++i) {
            // A tab stays a tab; a tab's width of spaces becomes one.
            if (indent[i] == '\t' || ++spaces == width) {
                fixed += '\t';
                spaces = 0;
            }
        }
        fixed.append(static_cast<std::size_t>(spaces), ' ');
        fixed.append(indent, end, std::string::npos);
        // Tabs it leaves where tabs are errors: expanded too, as git's fix
        // of its own fix would (it is no fixed point of git's).
        if (classes.has(WhitespaceClasses::tabInIndent)) {
            WhitespaceClasses expand = classes;
            expand.bits &= ~(WhitespaceClasses::spaceBeforeTab | WhitespaceClasses::indentWithNonTab);
            return fixedIndent(fixed, expand);
        }
        return fixed;
    }
    if (classes.has(WhitespaceClasses::tabInIndent) && lastTab >= 0) {
        // Each tab up to the last spaces to the next tab stop.
        end = static_cast<std::size_t>(lastTab + 1);
        for (std::size_t i = 0; i < end; ++i) {
            do {
                fixed += ' ';
            } while (indent[i] == '\t' && static_cast<std::ptrdiff_t>(fixed.size()) % width != 0);
        }
    }
    fixed.append(indent, end, std::string::npos);
    return fixed;
}

int WhitespaceFixer::put(const unsigned char* from, std::size_t size, TrimmedOutput& out) {
    if (size == 0) return 0;
    if (int err = out.write(from, size); err != 0) return err;
    last_[0] = size >= 2 ? from[size - 2] : last_[1];
    last_[1] = from[size - 1];
    written_ += size;
    return 0;
}

int WhitespaceFixer::startContent(TrimmedOutput& out) {
    content_ = true;
    if (int err = put(heldLines_, out); err != 0) return err;
    heldLines_.clear();
    held_ = 0;
    if (int err = put(fixedIndent(indent_, classes_), out); err != 0) return err;
    return put(spaces_, out);
}

int WhitespaceFixer::feed(const unsigned char* from, std::size_t size, TrimmedOutput& out) {
    const unsigned char* p = from;
    const unsigned char* const end = from + size;
    while (p < end) {
        const auto* lf = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const unsigned char* const stop = lf != nullptr ? lf : end;
        if (inIndent_) {
            const unsigned char* at = p;
            while (at < stop && (*at == ' ' || *at == '\t')) ++at;
            if (indent_.size() + static_cast<std::size_t>(at - p) > kMostHeld) return EFBIG;
            indent_.append(p, at);
            p = at;
            if (at < stop) inIndent_ = false;
        }
        if (p < stop) {
            // The span's last byte that is not whitespace: up to it goes
            // on, the whitespace after it is held.
            const unsigned char* tail = stop;
            while (tail > p && isGitSpace(tail[-1])) --tail;
            if (tail > p) {
                if (!content_) {
                    if (int err = startContent(out); err != 0) return err;
                } else if (int err = put(spaces_, out); err != 0) {
                    return err;
                }
                spaces_.clear();
                if (int err = put(p, static_cast<std::size_t>(tail - p), out); err != 0) return err;
            }
            if (spaces_.size() + static_cast<std::size_t>(stop - tail) > kMostHeld) return EFBIG;
            spaces_.append(tail, stop);
            p = stop;
        }
        if (lf != nullptr) {
            if (int err = endLine(true, out); err != 0) return err;
            p = lf + 1;
        }
    }
    return 0;
}

int WhitespaceFixer::endLine(bool withLf, TrimmedOutput& out) {
    std::string lineEnd = withLf ? "\n" : "";
    if (withLf && crIsLineEnd_ && !spaces_.empty() && spaces_.back() == '\r') {
        spaces_.pop_back();
        lineEnd = "\r\n";
    }
    const std::size_t endStored = lineEnd.size();  // what git does not store of the line (CR kept by cr-at-eol it does)
    // Git fixes every line of a file with errors (and only such files
    // are converted). cr-at-eol: a CR ending the line stays, the
    // whitespace before it goes (at the very end, without LF, it goes too).
    if (withLf && classes_.has(WhitespaceClasses::crAtEol) && !spaces_.empty() && spaces_.back() == '\r') {
        spaces_.pop_back();
        lineEnd.insert(0, 1, '\r');
    }
    const bool trim = classes_.has(WhitespaceClasses::blankAtEol);
    std::string line;  // what is left to write of it
    if (content_) {
        if (!trim) line = spaces_;
    } else if (!trim) {
        // Whitespace alone, where it is no trailing whitespace: its indent fixed.
        line = fixedIndent(indent_, classes_) + spaces_;
    }
    line += lineEnd;
    int err = 0;
    if (content_) {
        err = put(line, out);
    } else if (classes_.has(WhitespaceClasses::blankAtEof)) {
        // Blank lines that may end the file are held. A last one without
        // LF goes with them: git's fix would keep them all, and leave the
        // blank lines at the end git diff --check finds.
        const std::size_t stored = line.size() - std::min(line.size(), endStored);
        if (!withLf && line.empty()) {
            // A last line left empty: git's fix keeps the blank lines
            // before it, and fixes them again where git diff --check then
            // finds them (the text before them, or their first lines, show
            // them).
            if (written_ == 0 && blankLinesGitCounts(held_, heldLength_[0], heldLength_[1] == 0) == 0)
                err = put(heldLines_, out);
        } else if (!withLf) {
            // A last line of whitespace without LF, which git's fix keeps:
            // where git diff --check finds it among the blank lines at the
            // end, they go with it (no fix of git's would mend them).
            std::size_t lengths[2] = {heldLength_[0], heldLength_[1]};
            if (held_ < 2) lengths[held_] = stored;
            if (written_ == 0 && blankLinesGitCounts(held_ + 1, lengths[0], lengths[1] == 0) == 0) {
                err = put(heldLines_, out);
                if (err == 0) err = put(line, out);
            }
        } else {
            if (heldLines_.size() + line.size() > kMostHeld) return EFBIG;
            if (held_ < 2) heldLength_[held_] = stored;
            ++held_;
            heldLines_ += line;
        }
        if (!withLf) {
            heldLines_.clear();
            held_ = 0;
        }
    } else {
        err = put(heldLines_, out);
        heldLines_.clear();
        held_ = 0;
        if (err == 0) err = put(line, out);
    }
    inIndent_ = true;
    indent_.clear();
    spaces_.clear();
    content_ = false;
    return err;
}

int WhitespaceFixer::finish(TrimmedOutput& out) {
    if (!inIndent_ || !indent_.empty() || !spaces_.empty() || content_) {
        if (int err = endLine(false, out); err != 0) return err;
    }
    // The blank lines at the end go.
    heldLines_.clear();
    return 0;
}

}  // namespace lnmap::files
