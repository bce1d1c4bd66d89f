#include "files/text/cr_before_pair.h"

#include <algorithm>
#include <cstring>

#include "engine/line_ends.h"

namespace lnmap::files {

int CrBeforePairDropper::write(const unsigned char* from, std::size_t size) {
    if (size == 0) return 0;
    const unsigned char* q = from;
    const unsigned char* const end = from + size;
    if (heldCr_) {
        heldCr_ = false;
        // The held CR stands before a pair, or before another CR that may.
        const bool beforePair = size >= 2 && from[0] == CR && from[1] == LF;
        if (!beforePair) {
            static const unsigned char kCr = CR;
            if (int err = next_.write(&kCr, 1); err != 0) return err;
        }
    }
    // Each LF with two CRs before it (within the span) takes out the first.
    for (const unsigned char* lf = q; lf < end; ++lf) {
        lf = static_cast<const unsigned char*>(std::memchr(lf, LF, static_cast<std::size_t>(end - lf)));
        if (lf == nullptr) break;
        if (lf - q < 2 || lf[-1] != CR || lf[-2] != CR) continue;
        if (int err = next_.write(q, static_cast<std::size_t>(lf - 2 - q)); err != 0) return err;
        q = lf - 1;
    }
    // A CR at the end may stand before a pair the next span begins with.
    const bool holds = end[-1] == CR;
    const unsigned char* const keptEnd = holds ? end - 1 : end;
    if (keptEnd > q) {
        if (int err = next_.write(q, static_cast<std::size_t>(keptEnd - q)); err != 0) return err;
    }
    heldCr_ = holds;
    return 0;
}

int CrBeforePairDropper::finish() {
    if (!heldCr_) return 0;
    heldCr_ = false;
    static const unsigned char kCr = CR;
    return next_.write(&kCr, 1);
}

void CrBeforePairCounter::add(const unsigned char* from, std::size_t size, const LineAt& lineAt) {
    if (size == 0) return;
    // Across the span's start: the last bytes added and its first.
    // (lineAt(0) counts a CR that ended the last span as a line end.)
    if (lastCount_ >= 1 && last_[1] == CR) {
        if (lastCount_ >= 2 && last_[0] == CR && from[0] == LF) hit(found_ == 0 ? lineAt(0) - 2 : 0);
        if (size >= 2 && from[0] == CR && from[1] == LF) hit(found_ == 0 ? lineAt(0) - 1 : 0);
    }
    const unsigned char* const end = from + size;
    for (const unsigned char* lf = from; lf < end; ++lf) {
        lf = static_cast<const unsigned char*>(std::memchr(lf, LF, static_cast<std::size_t>(end - lf)));
        if (lf == nullptr) break;
        if (lf - from >= 2 && lf[-1] == CR && lf[-2] == CR)
            hit(found_ == 0 ? lineAt(static_cast<std::size_t>(lf - 2 - from)) : 0);
    }
    last_[0] = size >= 2 ? from[size - 2] : last_[1];
    last_[1] = from[size - 1];
    lastCount_ = std::min<std::size_t>(lastCount_ + size, 2);
}

}  // namespace lnmap::files
