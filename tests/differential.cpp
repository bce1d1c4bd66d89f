/*
 * Plays one scenario through the model and through the filter at each vector level offered, and
 * describes where the recorded behaviour parts. Each run gets a fresh ScriptedIo filled from the
 * scenario, so no run sees what another consumed. Scenarios can also be decoded from arbitrary
 * bytes, with missing bytes filled in or left out so that input of any length gives one.
 */
#include "differential.h"

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "bulk.h"
#include "byte_streams.h"
#include "model_translation.h"

namespace lnmap::testing {

namespace {

struct Observed {
    int status;
    StreamErrors errors;
    ScriptedIo io;
};

Observed observe(const Scenario& s, int (*run)()) {
    // The block size is a setting outside the scenario, so it has to be in place before the run,
    // and the standard size is put back afterwards for later callers.
    setWorkBlockSize(s.blockSize);
    Observed o{};
    o.io.reads = s.reads;
    o.io.writes = s.writes;
    o.io.refuseAllocation = s.refuseAllocation;
    o.status = translateWith(o.io, s.from, s.to, run);
    o.errors = streamErrors();
    setWorkBlockSize(kWorkBlockSize);
    return o;
}

LineEnd lineEndFrom(std::uint8_t b) {
    const LineEnd ends[] = {kMac, kDos, kUnix};
    // The remainder keeps the index in range for any byte: 4 gives 1, which is kDos.
    return ends[b % 3];
}

}  // namespace

namespace {

std::string describeDifference(const Observed& fast, const Observed& model) {
    std::ostringstream diff;
    if (fast.status != model.status) diff << "status " << fast.status << " vs " << model.status << "; ";
    if (fast.errors.read != model.errors.read || fast.errors.write != model.errors.write) diff << "stream errors; ";
    if (fast.io.calls != model.io.calls) diff << "calls " << fast.io.calls << " vs " << model.io.calls << "; ";
    if (fast.io.readSizes != model.io.readSizes) diff << "read sizes; ";
    // Writes are compared one by one only when their numbers agree, since the loop indexes both
    // lists by the same i.
    if (fast.io.written.size() != model.io.written.size()) {
        diff << "writes " << fast.io.written.size() << " vs " << model.io.written.size() << "; ";
    } else {
        for (std::size_t i = 0; i < fast.io.written.size(); ++i) {
            if (fast.io.written[i] != model.io.written[i]) {
                const std::string& a = fast.io.written[i];
                const std::string& b = model.io.written[i];
                // Given both ends, mismatch stops at the shorter string, so "ab" against "abc"
                // reports byte 2.
                auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
                diff << "write " << i << " differs at byte " << at << "; ";
                break;
            }
        }
    }
    return diff.str();
}

}  // namespace

std::string compareWithModel(const Scenario& scenario) {
    // The model runs once, and its record is the yardstick for all the levels.
    Observed model = observe(scenario, runModelTranslation);
    std::string diff;
    // Every level this machine offers.
    for (VectorLevel level : kAllLevels) {
        if (!levelOffered(level)) continue;
        capVectorLevel(level);
        std::string atLevel = describeDifference(observe(scenario, runTranslation), model);
        if (!atLevel.empty()) diff += std::string(vectorLevelName(level)) + ": " + atLevel;
    }
    // Leaves the cap at kAvx512, whatever it was before the call; otherwise later code would run
    // under the last level tried.
    capVectorLevel(VectorLevel::kAvx512);
    return diff;
}

Scenario decodeScenario(const std::uint8_t* data, std::size_t size) {
    Scenario s;
    auto take = [&](std::size_t n) {
        // Clamping to what is left means a request past the end returns fewer bytes, or none, and
        // never reads beyond the data.
        n = std::min(n, size);
        const std::uint8_t* at = data;
        data += n;
        size -= n;
        return std::string(reinterpret_cast<const char*>(at), n);
    };
    std::string head = take(4);
    // Short input is padded with zeros, so no bytes at all give mac to mac, every write taken, the
    // small block and no reads.
    head.resize(4, '\0');
    auto flags = static_cast<std::uint8_t>(head[2]);
    auto parameter = static_cast<std::uint8_t>(head[3]);
    s.from = lineEndFrom(static_cast<std::uint8_t>(head[0]));
    s.to = lineEndFrom(static_cast<std::uint8_t>(head[1]));
    s.refuseAllocation = (flags & 2) != 0;
    s.blockSize = (flags & 16) != 0 ? kWorkBlockSize : 2048;
    const std::size_t half = s.blockSize / 2;
    switch ((flags >> 2) & 3) {
        case 0: break;
        // Limits run from 1 byte for parameter 0 to 33406 for 255. With the 2048-byte block, a
        // parameter of 8 gives 1049, already more than a half. After 64 writes the script is used
        // up and writes are whole again.
        case 1: s.writes.assign(64, WriteStep{parameter * 131 + 1}); break;
        case 2:
            // A parameter of 10 lets two writes through and fails the third.
            s.writes.assign(parameter % 8, WriteStep{});
            s.writes.push_back(WriteStep{-1, ENOSPC});
            break;
        case 3:
            // Bit i decides write call i: a parameter of 5 interrupts calls 0 and 2.
            for (int i = 0; i < 8; ++i) s.writes.push_back((parameter >> i) & 1 ? WriteStep{0, EINTR} : WriteStep{});
            break;
    }
    const char alphabet[] = {'a', '\r', '\n', '\0', '\xff'};
    while (size > 0) {
        std::uint8_t control = static_cast<std::uint8_t>(take(1)[0]);
        std::size_t length = 0;
        // The low three bits choose the kind of read. For 5 to 7 the upper five bits give a length
        // of 1 to 32, so a control byte of 0xFD asks for 32. The continue statements go back to
        // the outer loop, so those reads take no data bytes.
        switch (control & 7) {
            case 0: s.reads.push_back({"", EINTR}); continue;
            case 1: s.reads.push_back({"", 0}); continue;  // an empty read in mid-stream
            case 2: s.reads.push_back({"", EIO}); continue;
            case 3: length = half; break;
            case 4: length = 1; break;
            default: length = (control >> 3) + 1u; break;
        }
        std::string bytes = take(length);
        if (flags & 1) {
            // The remainder picks the letter: a byte of 7 gives place 2, an LF.
            for (char& c : bytes) c = alphabet[static_cast<std::uint8_t>(c) % sizeof alphabet];
        }
        // A long read of short data repeats it, so that full halves come about.
        if (length == half && !bytes.empty()) {
            while (bytes.size() < length) bytes += bytes;
            // Doubling can overshoot: three bytes grow to 1536 for a half of 1024 and are cut back
            // here.
            bytes.resize(length);
        }
        // When the data ends right after a control byte, this adds an empty read.
        s.reads.push_back({bytes, 0});
    }
    return s;
}

}  // namespace lnmap::testing
