#include "files/stream_conversion.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/byte_streams.h"
#include "files/system.h"
#include "files/text_encoding.h"

namespace lnmap::files {

namespace {

// Where a conversion's bytes go: the temporary file, whose writing to disk
// is started as it grows so that the flush before the rename has little
// left to wait for.
struct Output {
    int fd;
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
        for (std::size_t i = trackContent ? size : 0; i > 0; --i) {
            if (from[i - 1] != CR && from[i - 1] != LF) {
                content = written + static_cast<off_t>(i);
                break;
            }
        }
        written += static_cast<off_t>(size);
        if (written - sentToDisk >= kWritebackStep && !writebackFailed) {
            // Only a hint: a failure shows again in the flush, which is checked.
            writebackFailed = sys().startWriteback(fd, sentToDisk, written - sentToDisk) != 0;
            sentToDisk = written;
        }
        return 0;
    }

    int writeOut(const unsigned char* from, std::size_t size) const {
        return writeAll(
            [this](const unsigned char* at, std::size_t n) -> ssize_t {
                const ssize_t put = sys().write(fd, at, n);
                return put < 0 ? -errno : put;
            },
            from, size);
    }

    int writeHolding(const unsigned char* from, std::size_t size) {
        std::size_t end = size;  // the bytes up to the last other than CR and LF
        while (end > 0 && (from[end - 1] == CR || from[end - 1] == LF)) --end;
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

std::string writeConversion(const StreamConversion& how, int in, int out, JobBuffers& buffers, Report& report,
                            const std::atomic<int>& stop, bool& binary) {
    const ContentSource source = how.source;
    LineEndConverter converter(how.from, how.to);
    Output output{out};
    output.trackContent = how.finalLineEnd == Edge::remove;
    std::string held;
    if (how.finalLineEnd == Edge::remove && how.holdFinal) output.held = &held;
    unsigned char* const made = buffers.block.data();
    const std::size_t step = (buffers.block.size() - 2) / 2;  // the input whose output fits in the block
    std::uint64_t fed = 0;                                    // bytes of the input converted
    unsigned char last = 0;                                   // the last of them
    auto feed = [&](const unsigned char* from, std::size_t size) -> int {
        if (size != 0) {
            fed += size;
            last = from[size - 1];
        }
        for (std::size_t n; size > 0; from += n, size -= n) {
            n = std::min(size, step);
            if (int err = output.write(made, converter.convert(from, n, made)); err != 0) return err;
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
    if (int err = output.write(made, converter.finish(made)); err != 0) return "writing: " + reasonOf(err);
    if (how.finalLineEnd == Edge::add && fed != 0 && last != CR && last != LF) {
        if (int err = output.write(how.to.bytes, static_cast<std::size_t>(how.to.length)); err != 0)
            return "writing: " + reasonOf(err);
    }
    if (output.held != nullptr) return {};  // the held line ends are the last: left out
    if (how.finalLineEnd == Edge::remove && output.content < output.written &&
        sys().ftruncate(out, output.content) != 0) {
        return "writing: " + reasonOf(errno);
    }
    return {};
}

}  // namespace lnmap::files
