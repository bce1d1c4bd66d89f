#include "files/text/stream_conversion.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "engine/byte_streams.h"
#include "engine/utf16_line_ends.h"
#include "files/system/system.h"
#include "files/text/text_encoding.h"

namespace lnmap::files {

namespace {

// Where a conversion's bytes go: the temporary file, whose writing to disk
// is started as it grows so that the flush before the rename has little
// left to wait for.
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

struct Output {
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
    int write(const unsigned char* from, std::size_t size) {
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

std::string writeConversion(const StreamConversion& how, int in, int out, JobBuffers& buffers, Report& report,
                            const std::atomic<int>& stop, bool& binary) {
    const ContentSource source = how.source;
    std::optional<LineEndConverter> bytes;
    std::optional<Utf16LineEndConverter> units;
    if (how.utf16) {
        units.emplace(how.from, how.to, how.order);
    } else {
        bytes.emplace(how.from, how.to);
    }
    auto convert = [&](const unsigned char* from, std::size_t n, unsigned char* into) {
        return units ? units->convert(from, n, into) : bytes->convert(from, n, into);
    };
    Output output{out, {how.utf16, how.order}};
    output.trackContent = how.finalLineEnd == Edge::remove;
    std::string held;
    if (how.finalLineEnd == Edge::remove && how.holdFinal) output.held = &held;
    unsigned char* const made = buffers.block.data();
    // The input whose output fits in the block (either converter's room).
    const std::size_t step = (buffers.block.size() - 8) / 2;
    std::uint64_t fed = 0;       // bytes of the input converted
    unsigned char last[2] = {};  // the last two of them
    auto feed = [&](const unsigned char* from, std::size_t size) -> int {
        if (size != 0) {
            fed += size;
            last[0] = size >= 2 ? from[size - 2] : last[1];
            last[1] = from[size - 1];
        }
        for (std::size_t n; size > 0; from += n, size -= n) {
            n = std::min(size, step);
            if (int err = output.write(made, convert(from, n, made)); err != 0) return err;
        }
        return 0;
    };
    auto interrupted = [&] { return stop.load(std::memory_order_relaxed) != 0; };
    if (how.addMark) {
        if (int err = output.write(kUtf8Mark, kUtf8MarkSize); err != 0) return "writing: " + reasonOf(err);
    }
    if (source != ContentSource::again) {
        const std::size_t skip = std::min(how.skip, how.headBytes);
        if (int err = feed(buffers.head.data() + skip, how.headBytes - skip); err != 0)
            return "writing: " + reasonOf(err);
    }
    if (source != ContentSource::whole) {
        // Read on a step at a time, so that the step read, its output and
        // the write's copy of it stay in the processor's nearest caches.
        off_t at = source == ContentSource::again ? static_cast<off_t>(how.skip) : 0;
        for (;;) {
            if (interrupted()) return "interrupted";
            ssize_t got = source == ContentSource::again ? sys().pread(in, buffers.head.data(), step, at)
                                                         : sys().read(in, buffers.head.data(), step);
            if (got < 0) {
                if (errno == EINTR) continue;
                return "reading: " + reasonOf(errno);
            }
            if (got == 0) break;
            const auto n = static_cast<std::size_t>(got);
            at += got;
            if (source == ContentSource::headFirst) {
                report.read(n);  // read for the first time
                if (!how.convertBinary && std::memchr(buffers.head.data(), 0, n) != nullptr) {
                    binary = true;
                    return "binary";
                }
            }
            if (int err = feed(buffers.head.data(), n); err != 0) return "writing: " + reasonOf(err);
        }
    }
    if (interrupted()) return "interrupted";
    const std::size_t finished = units ? units->finish(made) : bytes->finish(made);
    if (int err = output.write(made, finished); err != 0) return "writing: " + reasonOf(err);
    // A final line end where the text after a kept mark ends without one (a
    // last whole unit that is no line end).
    const std::size_t width = output.units.width();
    if (how.finalLineEnd == Edge::add && fed > how.markBytes && fed % width == 0 &&
        !output.units.isLineEnd(last + 2 - width)) {
        unsigned char end[4];
        std::size_t length = 0;
        for (int i = 0; i < how.to.length; ++i) {
            if (how.utf16) {
                end[length++] = how.order == ByteOrder::little ? how.to.bytes[i] : 0;
                end[length++] = how.order == ByteOrder::little ? 0 : how.to.bytes[i];
            } else {
                end[length++] = how.to.bytes[i];
            }
        }
        if (int err = output.write(end, length); err != 0) return "writing: " + reasonOf(err);
    }
    if (output.held != nullptr) return {};  // the held line ends are the last: left out
    if (how.finalLineEnd == Edge::remove && output.content < output.written &&
        sys().ftruncate(out, output.content) != 0) {
        return "writing: " + reasonOf(errno);
    }
    return {};
}

}  // namespace lnmap::files
