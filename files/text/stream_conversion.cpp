#include "files/text/stream_conversion.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/byte_streams.h"
#include "engine/utf16_line_ends.h"
#include "files/encoding/text_encoding.h"
#include "files/system/io.h"
#include "files/system/system.h"
#include "files/text/blank_trimmer.h"
#include "files/text/cr_before_pair.h"
#include "files/text/whitespace_fixer.h"

namespace lnmap::files {

namespace {

// What the edges look for: line end bytes, or for UTF-16 line end units.
struct LineEndUnits {
    bool utf16 = false;
    ByteOrder order = ByteOrder::little;

    std::size_t width() const { return utf16 ? 2 : 1; }
    bool isLineEnd(const unsigned char* p) const {
        if (!utf16) return *p == CR || *p == LF;
        const unsigned first = p[0];
        const unsigned second = p[1];
        const unsigned unit = order == ByteOrder::little ? first | second << 8U : first << 8U | second;
        return unit == CR || unit == LF;
    }
    // The bytes of a span up to its last unit that is no line end (0 where
    // all are); an odd byte left at its end counts as content.
    std::size_t contentEnd(const unsigned char* from, std::size_t size) const {
        if (size % width() != 0) return size;
        std::size_t end = size;
        while (end != 0 && isLineEnd(from + end - width())) end -= width();
        return end;
    }
};

// Where a conversion's bytes go: the temporary file, whose writing to disk
// is started as it grows so that the flush before the rename has little
// left to wait for.
struct Output final : TrimmedOutput {
    Output(int out, LineEndUnits lineEnds) : fd(out), units(lineEnds) {}

    int fd;
    LineEndUnits units;
    off_t written = 0;
    bool trackContent = false;  // whether to keep content
    off_t content = 0;          // the bytes up to the last that is not CR or LF
    // Where the output can't be cut back (a pipe): the CRs and LFs after the
    // last other byte, held until another byte follows them.
    std::string* held = nullptr;
    off_t sentToDisk = 0;  // writing to disk started up to here
    bool writebackFailed = false;

    static constexpr off_t kWritebackStep = 8 << 20;
    static constexpr std::size_t kMostHeld = 16 << 20;

    // 0, or the error number of the write that failed.
    int write(const unsigned char* from, std::size_t size) override {
        if (held != nullptr) return writeHolding(from, size);
        if (int err = writeOut(from, size); err != 0) return err;
        if (trackContent) {
            if (const std::size_t end = units.contentEnd(from, size); end != 0)
                content = written + static_cast<off_t>(end);
        }
        written += static_cast<off_t>(size);
        if (written - sentToDisk >= kWritebackStep && !writebackFailed) {
            // Only a hint: a failure shows again in the flush, which is checked.
            writebackFailed = sys().startWriteback(fd, sentToDisk, written - sentToDisk) != 0;
            sentToDisk = written;
        }
        return 0;
    }

    int writeOut(const unsigned char* from, std::size_t size) const { return writeAllTo(fd, from, size); }

    int writeHolding(const unsigned char* from, std::size_t size) {
        const std::size_t end = units.contentEnd(from, size);
        if (end != 0) {
            const auto* line = reinterpret_cast<const unsigned char*>(held->data());
            if (int err = writeOut(line, held->size()); err != 0) return err;
            held->clear();
            if (int err = writeOut(from, end); err != 0) return err;
        }
        if (held->size() + (size - end) > kMostHeld) return EFBIG;
        held->append(reinterpret_cast<const char*>(from + end), size - end);
        return 0;
    }
};

}  // namespace

int writeAllTo(int fd, const unsigned char* from, std::size_t size) {
    return writeAll(
        [fd](const unsigned char* at, std::size_t n) -> ssize_t {
            const ssize_t put = sys().write(fd, at, n);
            return put < 0 ? -errno : put;
        },
        from, size);
}

namespace {

// The pieces a trimmer or a dropper keeps of a block, gathered and written
// on at once: one write a block, not one a line. A piece of half the room
// or more goes on by itself, after what was gathered.
struct Gathering final : TrimmedOutput {
    Gathering(TrimmedOutput& o, Bytes& r) : out(o), room(r) {}
    int write(const unsigned char* from, std::size_t size) override {
        const bool alone = 2 * size >= room.size();
        if (alone || used + size > room.size()) {
            if (int err = flush(); err != 0) return err;
            if (alone) return out.write(from, size);
        }
        std::memcpy(room.data() + used, from, size);
        used += size;
        return 0;
    }
    int flush() {
        const std::size_t n = std::exchange(used, 0);
        return n != 0 ? out.write(room.data(), n) : 0;
    }
    TrimmedOutput& out;
    Bytes& room;
    std::size_t used = 0;
};

// The trimmer as a place to write: what it keeps goes on to out.
struct Trimming final : TrimmedOutput {
    Trimming(BlankTrimmer& t, TrimmedOutput& o) : trimmer(t), out(o) {}
    int write(const unsigned char* from, std::size_t size) override { return trimmer.feed(from, size, out); }
    BlankTrimmer& trimmer;
    TrimmedOutput& out;
};

// The fixer as a place to write: what it makes goes on to out.
struct Fixing final : TrimmedOutput {
    Fixing(WhitespaceFixer& f, TrimmedOutput& o) : fixer(f), out(o) {}
    int write(const unsigned char* from, std::size_t size) override { return fixer.feed(from, size, out); }
    WhitespaceFixer& fixer;
    TrimmedOutput& out;
};

// One conversion's run: its converter over the job's output block, and
// what the final line end needs of the input fed to it.
class Converting {
public:
    Converting(const StreamConversion& how, int out, JobBuffers& buffers)
        : how_(how),
          output_{out, {how.utf16, how.order}},
          made_(buffers.block.data()),
          step_((buffers.block.size() - 8) / 2) {
        if (how.utf16) {
            units_.emplace(how.from, how.to, how.order);
        } else {
            bytes_.emplace(how.from, how.to);
        }
        output_.trackContent = how.finalLineEnd == Edge::remove;
        if (how.finalLineEnd == Edge::remove && how.holdFinal) output_.held = &held_;
        const bool dropsCrs = how.dropCrBeforePair && !how.utf16;
        const bool fixes = how.fixWhitespace && !how.utf16;
        if (how.trimBlanks || dropsCrs || fixes) {
            if (buffers.kept.empty()) buffers.kept.resize(1 << 16);
            gathering_.emplace(output_, buffers.kept);
        }
        if (how.trimBlanks) {
            if (buffers.blanks.empty()) buffers.blanks.resize(1 << 16);
            trimmer_.emplace(buffers.blanks, how.utf16, how.order, how.keepBreaks);
            trimming_.emplace(*trimmer_, *gathering_);
        }
        TrimmedOutput& afterFixer = trimming_ ? *trimming_ : static_cast<TrimmedOutput&>(*gathering_);
        if (fixes) {
            fixer_.emplace(how.whitespace, how.whitespaceCrIsLineEnd);
            fixing_.emplace(*fixer_, afterFixer);
        }
        if (dropsCrs) dropper_.emplace(fixing_ ? *fixing_ : afterFixer);
    }

    // The input whose output fits in the block (either converter's room).
    std::size_t step() const { return step_; }
    // 0, or the error number of the write that failed.
    int start() { return how_.addMark ? output_.write(kUtf8Mark, kUtf8MarkSize) : 0; }
    int feed(const unsigned char* from, std::size_t size);
    // The converter's last bytes, the final line end added or removed.
    // 0, or the error number.
    int finish();

private:
    std::size_t convert(const unsigned char* from, std::size_t n) {
        return units_ ? units_->convert(from, n, made_) : bytes_->convert(from, n, made_);
    }
    int addFinalLineEnd();
    // The converter's output on to the file, its trailing blanks taken out
    // where asked.
    int put(std::size_t size) {
        if (!gathering_) return output_.write(made_, size);
        const int err = dropper_  ? dropper_->write(made_, size)
                        : fixing_ ? fixing_->write(made_, size)
                                  : trimmer_->feed(made_, size, *gathering_);
        return err != 0 ? err : gathering_->flush();
    }

    const StreamConversion& how_;
    std::optional<LineEndConverter> bytes_;
    std::optional<Utf16LineEndConverter> units_;
    Output output_;
    std::optional<Gathering> gathering_;  // before output_, where a trimmer or a dropper writes pieces
    std::optional<BlankTrimmer> trimmer_;
    std::optional<Trimming> trimming_;
    std::optional<WhitespaceFixer> fixer_;  // before the trimmer, where git's whitespace errors are fixed
    std::optional<Fixing> fixing_;
    std::optional<CrBeforePairDropper> dropper_;  // first, where git's round trip is asked
    std::string held_;
    unsigned char* const made_;
    const std::size_t step_;
    std::uint64_t fed_ = 0;       // bytes of the input converted
    unsigned char last_[2] = {};  // the last two of them
};

int Converting::feed(const unsigned char* from, std::size_t size) {
    if (size != 0) {
        fed_ += size;
        last_[0] = size >= 2 ? from[size - 2] : last_[1];
        last_[1] = from[size - 1];
    }
    for (std::size_t n; size > 0; from += n, size -= n) {
        n = std::min(size, step_);
        if (int err = put(convert(from, n)); err != 0) return err;
    }
    return 0;
}

int Converting::finish() {
    const std::size_t finished = units_ ? units_->finish(made_) : bytes_->finish(made_);
    if (int err = put(finished); err != 0) return err;
    if (dropper_) {
        if (int err = dropper_->finish(); err != 0) return err;
    }
    if (fixer_) {
        TrimmedOutput& afterFixer = trimming_ ? *trimming_ : static_cast<TrimmedOutput&>(*gathering_);
        if (int err = fixer_->finish(afterFixer); err != 0) return err;  // blank lines at the end go
    }
    if (trimmer_) {
        if (int err = trimmer_->finish(*gathering_); err != 0) return err;  // blanks at the very end go
    }
    if (gathering_) {
        if (int err = gathering_->flush(); err != 0) return err;
    }
    if (int err = addFinalLineEnd(); err != 0) return err;
    if (output_.held != nullptr) return 0;  // the held line ends are the last: left out
    if (how_.finalLineEnd == Edge::remove && output_.content < output_.written &&
        sys().ftruncate(output_.fd, output_.content) != 0) {
        return errno;
    }
    return 0;
}

// A final line end where the text after a kept mark ends without one (a
// last whole unit that is no line end).
int Converting::addFinalLineEnd() {
    const std::size_t width = output_.units.width();
    // Trimmed or fixed, the text is what the last of them wrote.
    const std::uint64_t text = trimmer_ ? trimmer_->written() : fixer_ ? fixer_->written() : fed_;
    const unsigned char* last = trimmer_ ? trimmer_->last() : fixer_ ? fixer_->last() : last_;
    if (how_.finalLineEnd != Edge::add || text <= how_.markBytes || text % width != 0 ||
        output_.units.isLineEnd(last + 2 - width)) {
        return 0;
    }
    unsigned char end[4];
    std::size_t length = 0;
    for (int i = 0; i < how_.to.length; ++i) {
        if (how_.utf16) {
            end[length++] = how_.order == ByteOrder::little ? how_.to.bytes[i] : 0;
            end[length++] = how_.order == ByteOrder::little ? 0 : how_.to.bytes[i];
        } else {
            end[length++] = how_.to.bytes[i];
        }
    }
    return output_.write(end, length);
}

Written failedTo(const char* what, int err) { return {Written::End::failed, std::string(what) + reasonOf(err)}; }

// Reads the file on (or again) a step at a time, so that the step read, its
// output and the write's copy of it stay in the processor's nearest caches.
Written readOn(const StreamConversion& how, int in, Converting& converting, JobBuffers& buffers, BytesRead& read,
               const std::atomic<int>& stop, std::uint64_t& bytesIn) {
    const bool again = how.source == ContentSource::again;
    unsigned char* const into = buffers.head.data();
    off_t at = again ? static_cast<off_t>(how.skip) : 0;
    GitTextTest text = how.headText;
    LineEndCounter counted = how.headCounted;
    for (;;) {
        const ssize_t got =
            again ? readSomeAt(in, into, converting.step(), at, &stop) : readSome(in, into, converting.step(), &stop);
        if (got < 0 && errno == EINTR) return {Written::End::interrupted, {}};
        if (got < 0) return failedTo("reading: ", errno);
        if (got == 0) {
            // Converted as it was read: binary content found only by its
            // end is left alone all the same.
            if (how.source == ContentSource::headFirst && !how.convertBinary && text.binary(counted.counts()))
                return {Written::End::binary, "holds control characters"};
            return {};
        }
        const auto n = static_cast<std::size_t>(got);
        at += got;
        bytesIn += n;
        if (how.source == ContentSource::headFirst) {
            read.read(n);  // read for the first time
            if (!how.convertBinary) {
                text.add(into, n);
                counted.add(into, n);
                if (counted.counts(false).nul) return {Written::End::binary, kHoldsNul};
            }
        }
        if (int err = converting.feed(into, n); err != 0) return failedTo("writing: ", err);
    }
}

}  // namespace

Written writeConversion(const StreamConversion& how, int in, int out, JobBuffers& buffers, BytesRead& read,
                        const std::atomic<int>& stop) {
    Converting converting(how, out, buffers);
    if (int err = converting.start(); err != 0) return failedTo("writing: ", err);
    std::uint64_t bytesIn = how.source == ContentSource::again ? how.skip : how.headBytes;
    if (how.source != ContentSource::again) {
        const std::size_t skip = std::min(how.skip, how.headBytes);
        if (int err = converting.feed(buffers.head.data() + skip, how.headBytes - skip); err != 0)
            return failedTo("writing: ", err);
    }
    if (how.source != ContentSource::whole) {
        if (Written ended = readOn(how, in, converting, buffers, read, stop, bytesIn); !ended.done()) return ended;
    }
    if (stopped(stop)) return {Written::End::interrupted, {}};
    if (int err = converting.finish(); err != 0) return failedTo("writing: ", err);
    return {.end = Written::End::done, .reason = {}, .bytesIn = bytesIn};
}

}  // namespace lnmap::files
