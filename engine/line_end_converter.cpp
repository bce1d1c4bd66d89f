#include "engine/line_end_converter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/kernels/bulk.h"

namespace lnmap {

namespace {

// Sixteen bytes compared at once with the compiler's vector extensions: SSE2
// or NEON where the processor has them, words elsewhere.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

// Vectors pass by reference only: 32-bit x86 without SSE has no register for
// them in its calling convention.
void load16(Bytes16& v, const unsigned char* p) { std::memcpy(&v, p, sizeof v); }

std::uint64_t sum16(const Bytes16& v) {
    std::uint64_t sum = 0;
    for (int i = 0; i < 16; ++i) sum += v[i];
    return sum;
}

}  // namespace

void LineEndCounter::add(const unsigned char* in, std::size_t size) {
    if (size == 0) return;
    if (last_ == CR && in[0] == LF) ++pairs_;
    const unsigned char* p = in;
    const unsigned char* const end = in + size;
    // A byte and the one after it, sixteen places at a time, two blocks a
    // turn (a loop of one ran up to a fifth slower where the linker put it
    // badly): each lane's counter takes at most 255 blocks before it is
    // summed.
    while (end - p >= 17) {
        Bytes16 crs{}, lfs{}, pairs{}, nul{};
        const std::size_t blocks = std::min<std::size_t>(255, static_cast<std::size_t>(end - p - 1) / 16);
        // One block's lanes added in.
        const auto add16 = [&](const unsigned char* at) {
            Bytes16 v, next;
            load16(v, at);
            load16(next, at + 1);
            const Bytes16 cr = v == CR;
            crs -= cr;
            lfs -= v == LF;
            pairs -= cr & (next == LF);
            nul |= v == 0;
        };
        std::size_t i = 0;
        for (; i + 2 <= blocks; i += 2, p += 32) {
            add16(p);
            add16(p + 16);
        }
        if (i < blocks) {
            add16(p);
            p += 16;
        }
        crs_ += sum16(crs);
        lfs_ += sum16(lfs);
        pairs_ += sum16(pairs);
        nul_ = nul_ || sum16(nul) != 0;
    }
    for (; p < end; ++p) {
        const unsigned char b = *p;
        crs_ += b == CR;
        lfs_ += b == LF;
        nul_ = nul_ || b == 0;
        pairs_ += b == CR && p + 1 < end && p[1] == LF;
    }
    last_ = end[-1];
    bytes_ += size;
}

LineEndCounts LineEndCounter::counts(bool ended) const {
    LineEndCounts c;
    c.pairs = pairs_;
    c.loneCrs = crs_ - pairs_ - (!ended && last_ == CR ? 1 : 0);
    c.loneLfs = lfs_ - pairs_;
    c.bytes = bytes_;
    c.nul = nul_;
    c.endsWithoutLineEnd = bytes_ != 0 && last_ != CR && last_ != LF;
    return c;
}

LineEndConverter::LineEndConverter(unsigned sources, LineEnd target)
    : sources_(sources & kAnyLineEnd), target_(target), copyRun_(chooseRunCopier()) {
    rewritten_ = rewrittenKinds(sources_, target_);
    for (unsigned kind : {kLoneLf, kLoneCr, kCrLfPair}) outputs_[kind >> 1] = outputOf(kind, sources_, target_);

    plan_ = Plan::runs;
    if (rewritten_ == 0) {
        plan_ = Plan::copy;
        return;
    }
    kernel_ = chooseConverterKernel(sources_, target_);
    // At the level without block kernels: runs only.
    if (kernel_ != nullptr) plan_ = Plan::kernel;
}

LineEnd LineEndConverter::outputOf(unsigned kind, unsigned sources, LineEnd target) {
    if ((sources & kind) != 0) return target;
    switch (kind) {
        case kLoneLf: return kLfLineEnd;
        case kLoneCr: return kCrLineEnd;
        default: return kCrLfLineEnd;
    }
}

bool LineEndConverter::settles() const {
    if ((sources_ & kCrLfPair) == 0) return true;
    switch (kindOf(target_)) {
        case kLoneLf: return (sources_ & kLoneCr) != 0;  // no CR is left before a new LF
        case kLoneCr: return (sources_ & kLoneLf) != 0;  // no LF is left after a new CR
        default: return true;
    }
}

unsigned char* LineEndConverter::emit(const LineEnd* outputs, unsigned kind, unsigned char* out) {
    const LineEnd& end = outputs[kind >> 1];
    out[0] = end.bytes[0];
    out[1] = end.bytes[1];
    return out + end.length;
}

// Line end after line end, byte at a time, up to stop. A CR before stop is
// never the span's last byte, so the byte after it can be read.
unsigned char* LineEndConverter::bytewise(const LineEnd* outputs, const unsigned char*& in, const unsigned char* stop,
                                          unsigned char* out) {
    const unsigned char* p = in;
    while (p < stop) {
        const unsigned char b = *p++;
        if (b == CR) {
            if (*p == LF) {
                ++p;
                out = emit(outputs, kCrLfPair, out);
            } else {
                out = emit(outputs, kLoneCr, out);
            }
        } else if (b == LF) {
            out = emit(outputs, kLoneLf, out);
        } else {
            *out++ = b;
        }
    }
    in = p;
    return out;
}

// The kernel over the span, the rest of the line ends as outputs say, byte
// at a time where it stops (near the end, around NUL bytes).
unsigned char* LineEndConverter::byKernel(const unsigned char* in, const unsigned char* end, unsigned char* out,
                                          unsigned char* outEnd) {
    while (in < end) {
        BulkRun run{in, out};
        kernel_(run, end, outEnd);
        if (run.in == in) {
            // Nothing taken: a NUL byte, or too near the end for a block.
            out = bytewise(outputs_, in, std::min(end, in + 64), out);
            continue;
        }
        kernelBytesInThread += static_cast<std::uint64_t>(run.in - in);
        in = run.in;
        out = run.out;
    }
    return out;
}

// Runs of other bytes copied at once up to the next line end byte that may
// change: CR where the rewritten kinds are among the pair and lone CRs, LF
// where they are among the pair and lone LFs.
unsigned char* LineEndConverter::byRuns(const unsigned char* in, const unsigned char* end, unsigned char* out) const {
    const unsigned char* const start = in;
    if ((rewritten_ & kLoneCr) != 0 && (rewritten_ & kLoneLf) != 0) return bytewise(outputs_, in, end, out);
    const unsigned char stop = (rewritten_ & kLoneLf) != 0 ? LF : CR;
    while (in < end) {
        const auto left = static_cast<std::size_t>(end - in);
        const std::size_t n = copyRun_(in, left, left, out, left, stop);
        in += n;
        out += n;
        if (in == end) break;
        const unsigned char b = *in++;
        if (b == 0) {
            *out++ = 0;
        } else if (stop == CR) {
            if (*in == LF) {
                ++in;
                out = emit(outputs_, kCrLfPair, out);
            } else {
                out = emit(outputs_, kLoneCr, out);
            }
        } else if (in - 1 > start && in[-2] == CR) {
            // The CR before it, copied as ordinary, began a pair.
            out = emit(outputs_, kCrLfPair, out - 1);
        } else {
            out = emit(outputs_, kLoneLf, out);
        }
    }
    return out;
}

unsigned char* LineEndConverter::body(const unsigned char* in, const unsigned char* end, unsigned char* out,
                                      unsigned char* outEnd) {
    switch (plan_) {
        case Plan::copy: std::memcpy(out, in, static_cast<std::size_t>(end - in)); return out + (end - in);
        case Plan::kernel: return byKernel(in, end, out, outEnd);
        case Plan::runs: break;
    }
    return byRuns(in, end, out);
}

std::size_t LineEndConverter::convert(const unsigned char* in, std::size_t size, unsigned char* out) {
    if (size == 0) return 0;
    unsigned char* const start = out;
    unsigned char* const outEnd = out + outputRoom(size);
    const unsigned char* end = in + size;
    if (held_) {
        held_ = false;
        if (*in == LF) {
            ++in;
            out = emit(outputs_, kCrLfPair, out);
        } else {
            out = emit(outputs_, kLoneCr, out);
        }
    }
    if (in < end && end[-1] == CR) {
        held_ = true;
        --end;
    }
    if (in < end) out = body(in, end, out, outEnd);
    return static_cast<std::size_t>(out - start);
}

std::size_t LineEndConverter::finish(unsigned char* out) {
    if (!held_) return 0;
    held_ = false;
    return static_cast<std::size_t>(emit(outputs_, kLoneCr, out) - out);
}

}  // namespace lnmap
