/*
 * Runs one test case through the fast code at each kernel level that is offered and in focus, and
 * through a plain model, and returns the differences as text, which is empty when they agree.
 * Cases come from a fuzzer's bytes, where any length decodes to something, or from a random
 * generator, where the same state gives the same case. The model's answer is worked out once per
 * case and each level is held to it. Two file-wide lists, the conversions and the levels in focus,
 * are filled from the environment by readFuzzFocus, which therefore has to run before the cases
 * do; an empty list sets no limit.
 */
#include "harness/differential.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "engine/byte_streams.h"
#include "engine/kernels/bulk.h"
#include "harness/model_line_ends.h"
#include "harness/model_translation.h"

namespace lnmap::testing {

namespace {

// What one run leaves behind for comparison. The io part keeps its calls, read sizes and writes,
// so two runs are held to the same behaviour towards the stream as well as to the same output.
struct Observed {
    int status;
    StreamErrors errors;
    ScriptedIo io;
};

// Gives each run a ScriptedIo of its own filled from the scenario, so the model and the fast code
// start from the same script and neither sees what the other used up.
Observed observe(const Scenario& s, Translator run) {
    Observed o{};
    o.io.reads = s.reads;
    o.io.writes = s.writes;
    o.io.refuseAllocation = s.refuseAllocation;
    o.io.blockSize = s.blockSize;
    o.status = translateWith(o.io, s.from, s.to, run);
    o.errors = o.io.errors;
    return o;
}

// Maps any byte to a line end by its remainder: 0 mac, 1 dos, 2 unix. The byte 13 gives 13 % 3 =
// 1, so dos.
LineEnd lineEndFrom(std::uint8_t b) {
    const LineEnd ends[] = {kMac, kDos, kUnix};
    return ends[b % 3];
}

}  // namespace

namespace {

// In each pair of numbers the fast run comes first and the model second. The same bytes split into
// other writes count as a difference too.
std::string describeDifference(const Observed& fast, const Observed& model) {
    std::ostringstream diff;
    if (fast.status != model.status) diff << "status " << fast.status << " vs " << model.status << "; ";
    if (fast.errors.read != model.errors.read || fast.errors.write != model.errors.write) diff << "stream errors; ";
    if (fast.io.calls != model.io.calls) diff << "calls " << fast.io.calls << " vs " << model.io.calls << "; ";
    if (fast.io.readSizes != model.io.readSizes) diff << "read sizes; ";
    // Writes are compared one by one only when their numbers agree, since the loop uses one index
    // for both lists.
    if (fast.io.written.size() != model.io.written.size()) {
        diff << "writes " << fast.io.written.size() << " vs " << model.io.written.size() << "; ";
    } else {
        for (std::size_t i = 0; i < fast.io.written.size(); ++i) {
            if (fast.io.written[i] != model.io.written[i]) {
                const std::string& a = fast.io.written[i];
                const std::string& b = model.io.written[i];
                // The search stops at the end of the shorter string, so when one write is the
                // beginning of the other the place is the shorter length: "abc" against "abcd"
                // gives 3.
                auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
                diff << "write " << i << " differs at byte " << at << "; ";
                break;
            }
        }
    }
    return diff.str();
}

}  // namespace

namespace {

// Levels named in LNMAP_FUZZ_LEVELS; empty means that each offered level is in focus.
std::vector<KernelLevel> focusLevels;

bool levelInFocus(KernelLevel level) {
    return focusLevels.empty() || std::find(focusLevels.begin(), focusLevels.end(), level) != focusLevels.end();
}

}  // namespace

// The result joins the differences of the levels, each led by its level's name. The counts in ran
// are added to, not reset, so a caller can gather them over many scenarios; null turns counting
// off.
std::string compareWithModel(const Scenario& scenario, LevelCounts* ran) {
    Observed model = observe(scenario, runModelTranslation);
    std::string diff;
    // Every level this machine offers.
    for (KernelLevel level : kLevels) {
        if (!levelOffered(level) || !levelInFocus(level)) continue;
        // A named local, so that it lasts until the run below has finished.
        LevelCap cap(level);
        const Observed fast = observe(scenario, filterTranslation);
        std::string atLevel = describeDifference(fast, model);
        // A level counts for this scenario only if its kernel took some bytes; short or awkward
        // reads can leave it with none.
        if (ran != nullptr && fast.io.kernelBytes != 0) ++(*ran)[static_cast<std::size_t>(level)];
        if (!atLevel.empty()) diff += std::string(levelName(level)) + ": " + atLevel;
    }
    return diff;
}

// The first four bytes are a header: source, target, flags, parameter. Flag bit 0 maps text to a
// small alphabet, bit 1 refuses allocation, bits 2 and 3 choose the write script and bit 4 the
// block size. After it come control bytes, each followed by the data of its read, if it has any.
Scenario decodeScenario(const std::uint8_t* data, std::size_t size) {
    Scenario s;
    // Takes up to n bytes off the front and may return fewer, even none, when the data runs out;
    // callers must not count on the length asked for.
    auto take = [&](std::size_t n) {
        n = std::min(n, size);
        const std::uint8_t* at = data;
        data += n;
        size -= n;
        return std::string(reinterpret_cast<const char*>(at), n);
    };
    std::string head = take(4);
    // A short header is filled up with zeros, so an input of two bytes gives no write script and
    // blocks of 2048.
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
        // The added 1 keeps the number above zero: it runs from 1 to 255 * 131 + 1 = 33406.
        case 1: s.writes.assign(64, WriteStep{parameter * 131 + 1}); break;
        case 2:
            // The parameter sets how many default steps come before the full disk: 10 % 8 = 2, so
            // the third step fails.
            s.writes.assign(parameter % 8, WriteStep{});
            s.writes.push_back(WriteStep{-1, ENOSPC});
            break;
        case 3:
            // One step for each bit of the parameter, lowest first, a set bit being an interrupted
            // write: 5 interrupts the first and the third.
            for (int i = 0; i < 8; ++i) s.writes.push_back((parameter >> i) & 1 ? WriteStep{0, EINTR} : WriteStep{});
            break;
    }
    const char alphabet[] = {'a', '\r', '\n', '\0', '\xff'};
    // Each pass takes at least the control byte, so the loop ends.
    while (size > 0) {
        std::uint8_t control = static_cast<std::uint8_t>(take(1)[0]);
        std::size_t length = 0;
        // The low three bits choose the kind of read. For 5 to 7 the upper five bits give a length
        // of 1 to 32: 29 is 3 * 8 + 5, so a read of 3 + 1 = 4 bytes.
        switch (control & 7) {
            case 0: s.reads.push_back({"", EINTR}); continue;
            case 1: s.reads.push_back({"", 0}); continue;  // an empty read in mid-stream
            case 2: s.reads.push_back({"", EIO}); continue;
            case 3: length = half; break;
            case 4: length = 1; break;
            default: length = (control >> 3) + 1u; break;
        }
        // A control byte at the very end leaves this empty, and the read pushed below is then an
        // empty one.
        std::string bytes = take(length);
        if (flags & 1) {
            // The cast comes before the remainder because char may be signed, and a negative value
            // would not give a usable index.
            for (char& c : bytes) c = alphabet[static_cast<std::uint8_t>(c) % sizeof alphabet];
        }
        // A long read of short data repeats it, so that full halves come about.
        if (length == half && !bytes.empty()) {
            while (bytes.size() < length) bytes += bytes;
            // Doubling can overshoot: 300 bytes grow to 600 and 1200, and are cut back to 1024
            // when the block is 2048.
            bytes.resize(length);
        }
        s.reads.push_back({bytes, 0});
    }
    return s;
}

// The draws come in a fixed order from the shared generator. Adding, dropping or moving one
// changes this scenario and those after it for the same seed.
Scenario randomScenario(std::mt19937_64& random, std::size_t maxBytes) {
    Scenario s;
    s.from = lineEndFrom(static_cast<std::uint8_t>(random()));
    s.to = lineEndFrom(static_cast<std::uint8_t>(random()));
    if (random() % 4 == 0) s.blockSize = 2048;
    s.refuseAllocation = random() % 64 == 0;
    const char alphabet[] = {'a', 'b', '\r', '\n', '\0', '\xe9'};
    const auto goal = static_cast<std::size_t>(random() % (maxBytes + 1));
    // Sets how dense the special bytes are: at 3 or less every byte is one, at 400 about 3 in 400.
    const auto lineLength = static_cast<unsigned>(1 + random() % 400);
    for (std::size_t total = 0; total < goal;) {
        std::size_t size = 0;
        switch (random() % 8) {
            case 0: size = 1; break;
            case 1: size = s.blockSize / 2; break;
            // Adds no bytes to the total, so interrupted and empty reads come on top of the goal.
            case 2: s.reads.push_back({"", random() % 2 ? EINTR : 0}); continue;
            default: size = static_cast<std::size_t>(1 + random() % 5000); break;
        }
        size = std::min(size, goal - total);
        // Sixteen random bits a byte: whether it is a line-end byte (or NUL,
        // or a high byte), and which.
        std::string bytes(size, 'x');
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < size; ++i, bits >>= 16) {
            if (i % 4 == 0) bits = random();
            const auto v = static_cast<unsigned>(bits & 0xFFFF);
            // The remainder decides whether the byte is special, the top bits which one. With a
            // lineLength of 100, v = 4100 leaves 0, so it is special, and 4100 >> 12 = 1 picks the
            // line feed.
            bytes[i] = v % lineLength < 3 ? alphabet[2 + (v >> 12) % 4] : alphabet[(v >> 15) & 1];
        }
        s.reads.push_back({bytes});
        total += size;
    }
    if (random() % 7 == 0) s.reads.push_back({"", EIO});
    // Four draws in twelve script the writes; the others leave the script empty.
    switch (random() % 12) {
        case 0:
        case 1: s.writes.assign(30, WriteStep{static_cast<std::int32_t>(random() % 9000)}); break;
        case 2: s.writes = {{-1}, {0, EINTR}, {-1}, {-1, ENOSPC}}; break;
        case 3: s.writes = {{0, EINTR}, {0, EINTR}, {0}}; break;
        default: break;
    }
    return s;
}

namespace {

struct Conversion {
    LineEnd from;
    LineEnd to;
};
// Conversions named in LNMAP_FUZZ_CONVERSIONS; empty leaves scenarios with their own line ends.
std::vector<Conversion> focus;

// Reads "name,name,..." of offered levels; false if any is not one.
bool parseLevels(const char* text) {
    while (*text != '\0') {
        const std::size_t length = std::strcspn(text, ",");
        bool known = false;
        for (KernelLevel level : kLevels) {
            // Lengths are compared before bytes, so the beginning of a level's name is not taken
            // for the name.
            if (std::strlen(levelName(level)) == length && std::memcmp(levelName(level), text, length) == 0 &&
                levelOffered(level)) {
                focusLevels.push_back(level);
                known = true;
            }
        }
        if (!known) return false;
        text += length;
        // A comma at the end is accepted, but an empty item between two commas matches no level
        // and is refused.
        if (*text == ',') ++text;
    }
    // A variable that is set but empty is refused here, since the loop never ran.
    return !focusLevels.empty();
}

// Reads "from:to,from:to,..."; false if any item is not two known names.
bool parseFocus(const char* text) {
    while (*text != '\0') {
        // The search is not held to the current item: in "mac,dos:unix" the first name comes out
        // as "mac,dos", and it is lineEndNamed that has to turn it down.
        const char* colon = std::strchr(text, ':');
        if (colon == nullptr) return false;
        const char* end = colon + std::strcspn(colon, ",");
        Conversion c{};
        if (!lineEndNamed(text, static_cast<std::size_t>(colon - text), c.from) ||
            !lineEndNamed(colon + 1, static_cast<std::size_t>(end - colon - 1), c.to))
            return false;
        focus.push_back(c);
        text = *end == ',' ? end + 1 : end;
    }
    return !focus.empty();
}

}  // namespace

// Clears both lists first, so a second call does not add to the first. On false a list may be
// partly filled, and the callers stop there.
bool readFuzzFocus() {
    focus.clear();
    focusLevels.clear();
    const char* text = std::getenv("LNMAP_FUZZ_CONVERSIONS");
    if (text != nullptr && !parseFocus(text)) {
        std::fprintf(stderr, "LNMAP_FUZZ_CONVERSIONS: expected from:to[,from:to...] of mac, dos, os2, unix: %s\n",
                     text);
        return false;
    }
    const char* levels = std::getenv("LNMAP_FUZZ_LEVELS");
    if (levels != nullptr && !parseLevels(levels)) {
        std::fprintf(stderr, "LNMAP_FUZZ_LEVELS: expected name[,name...] of levels offered here: %s\n", levels);
        return false;
    }
    return true;
}

// Replaces the two line ends and leaves reads, writes and block size alone. The early return also
// keeps the remainder below from dividing by zero.
void keepToFocus(Scenario& scenario, unsigned pick) {
    if (focus.empty()) return;
    const Conversion& c = focus[pick % focus.size()];
    scenario.from = c.from;
    scenario.to = c.to;
}

std::string compareConverterWithModel(const ConverterCase& c, LevelCounts* ran) {
    const std::string expected = modelConvert(c.input, c.sources, c.target);
    const LineEndCounts want = modelCount(c.input);
    std::string diff;
    for (KernelLevel level : kLevels) {
        if (!levelOffered(level) || !levelInFocus(level)) continue;
        LevelCap cap(level);
        // Built anew for each level while the cap is in place, so no state passes from one level's
        // run to the next.
        LineEndConverter converter(c.sources, c.target);
        // The counter is a running total for the thread, so kernel use shows as a change across
        // the run, not as a value above zero.
        const std::uint64_t kernelBytesBefore = kernelBytesInThread;
        const std::string got = convertInSpans(converter, c.input, c.cuts);
        if (ran != nullptr && kernelBytesInThread != kernelBytesBefore) ++(*ran)[static_cast<std::size_t>(level)];
        if (got != expected) {
            const auto at = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin();
            diff += std::string(levelName(level)) + ": output differs at byte " + std::to_string(at) + "; ";
        }
    }
    // Counting is checked once, outside the loop over levels and without a cap.
    LineEndCounter counter;
    std::size_t from = 0;
    // Cuts are offsets into the input in rising order; a smaller one after a larger would make the
    // length wrap. Equal cuts give an empty span, and the rest after the last cut is added below.
    for (std::size_t to : c.cuts) {
        counter.add(reinterpret_cast<const unsigned char*>(c.input.data()) + from, to - from);
        from = to;
    }
    counter.add(reinterpret_cast<const unsigned char*>(c.input.data()) + from, c.input.size() - from);
    const LineEndCounts got = counter.counts();
    if (got.pairs != want.pairs || got.loneCrs != want.loneCrs || got.loneLfs != want.loneLfs || got.nul != want.nul ||
        got.endsWithoutLineEnd != want.endsWithoutLineEnd) {
        diff += "counts differ; ";
    }
    return diff;
}

// Three header bytes give sources, target and the dense flag. Then each length byte, taken modulo
// 64, is followed by that many bytes of text, and a cut falls between chunks: 2 'a' 'b' 1 'c'
// gives "abc" with a cut at 2.
ConverterCase decodeConverterCase(const std::uint8_t* data, std::size_t size) {
    ConverterCase c;
    const LineEnd targets[] = {kMac, kDos, kUnix};
    c.sources = size > 0 ? data[0] % 8U : 0;
    c.target = targets[size > 1 ? data[1] % 3U : 0];
    const bool dense = size > 2 && (data[2] & 1) != 0;
    const std::size_t start = std::min<std::size_t>(size, 3);
    const char alphabet[] = "\r\n\r\n\0ab\xff";
    for (std::size_t at = start; at < size;) {
        // The subtraction cannot wrap, as at is below size here; a chunk that claims more than is
        // left gets what is left.
        const std::size_t n = std::min<std::size_t>(data[at] % 64U, size - at - 1);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = data[at + 1 + i];
            // The 1 taken off drops the terminator of the literal but keeps the NUL inside it,
            // leaving eight characters, half of them line-end bytes.
            c.input += dense ? alphabet[b % (sizeof alphabet - 1)] : static_cast<char>(b);
        }
        at += 1 + n;
        if (at < size) c.cuts.push_back(c.input.size());
    }
    return c;
}

ConverterCase randomConverterCase(std::mt19937_64& random, std::size_t maxBytes) {
    ConverterCase c;
    const LineEnd targets[] = {kMac, kDos, kUnix};
    c.sources = static_cast<unsigned>(random() % 8);
    c.target = targets[random() % 3];
    const auto size = static_cast<std::size_t>(random() % (maxBytes + 1));
    const char* const pieces[] = {"\r\n", "\n", "\r", "\r\r\n", "\r\n\n", "\0", "\xc3\xa9"};
    while (c.input.size() < size) {
        // Half the lines may reach 79 letters and half stay below 4, which mixes long plain runs
        // with line ends close together.
        const auto line = static_cast<std::size_t>(random() % 2 == 0 ? random() % 80 : random() % 4);
        for (std::size_t i = 0; i < line; ++i) c.input += static_cast<char>('a' + random() % 26);
        c.input += pieces[random() % std::size(pieces)];
    }
    // Trims the overshoot of the last line, which can split a pair and leave a CR at the very end.
    c.input.resize(size);
    // The widest gap between cuts is drawn first, so one case may be cut into single bytes and
    // another hardly at all. Each gap is at least 1, so no span is empty.
    const auto most = static_cast<std::size_t>(1 + random() % (size + 1));
    for (auto at = static_cast<std::size_t>(1 + random() % most); at < size;
         at += static_cast<std::size_t>(1 + random() % most)) {
        c.cuts.push_back(at);
    }
    return c;
}

namespace {

// Units whose bytes hold 0D or 0A but are no line end (U+010D, U+0D0A,
// U+0A0D, U+0D00, U+0A00), beside the line ends, NUL and plain letters.
constexpr unsigned kUnits16[] = {CR, LF, CR, LF, 0, 'a', 'b', 0x010D, 0x0D0A, 0x0A0D, 0x0D00, 0x0A00, 0x00E9};

}  // namespace

// Input and cuts are in bytes, not units, so a span may end in the middle of a unit and the
// converter and counter have to carry the half over.
std::string compareUtf16ConverterWithModel(const Utf16Case& c, LevelCounts* ran) {
    const ConverterCase& u = c.units;
    const std::string expected = modelConvert16(u.input, u.sources, u.target, c.order);
    const LineEndCounts want = modelCount16(u.input, c.order);
    std::string diff;
    for (KernelLevel level : kLevels) {
        if (!levelOffered(level) || !levelInFocus(level)) continue;
        LevelCap cap(level);
        Utf16LineEndConverter converter(u.sources, u.target, c.order);
        const std::uint64_t kernelBytesBefore = kernelBytesInThread;
        const std::string got = convertInSpans(converter, u.input, u.cuts);
        if (ran != nullptr && kernelBytesInThread != kernelBytesBefore) ++(*ran)[static_cast<std::size_t>(level)];
        if (got != expected) {
            const auto at = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin();
            diff += std::string(levelName(level)) + ": UTF-16 output differs at byte " + std::to_string(at) + "; ";
        }
    }
    Utf16LineEndCounter counter(c.order);
    std::size_t from = 0;
    for (std::size_t to : u.cuts) {
        counter.add(reinterpret_cast<const unsigned char*>(u.input.data()) + from, to - from);
        from = to;
    }
    counter.add(reinterpret_cast<const unsigned char*>(u.input.data()) + from, u.input.size() - from);
    const LineEndCounts got = counter.counts();
    if (got.pairs != want.pairs || got.loneCrs != want.loneCrs || got.loneLfs != want.loneLfs || got.nul != want.nul ||
        got.endsWithoutLineEnd != want.endsWithoutLineEnd || got.bytes != want.bytes) {
        diff += "UTF-16 counts differ; ";
    }
    return diff;
}

// Laid out as for decodeConverterCase, but bit 0 of the third byte picks the byte order and bit 1
// the dense form.
Utf16Case decodeUtf16Case(const std::uint8_t* data, std::size_t size) {
    Utf16Case c;
    const LineEnd targets[] = {kMac, kDos, kUnix};
    c.units.sources = size > 0 ? data[0] % 8U : 0;
    c.units.target = targets[size > 1 ? data[1] % 3U : 0];
    c.order = size > 2 && (data[2] & 1) != 0 ? ByteOrder::big : ByteOrder::little;
    const bool dense = size > 2 && (data[2] & 2) != 0;
    const std::size_t start = std::min<std::size_t>(size, 3);
    std::string& input = c.units.input;
    for (std::size_t at = start; at < size;) {
        const std::size_t n = std::min<std::size_t>(data[at] % 64U, size - at - 1);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = data[at + 1 + i];
            // Dense data makes a whole unit of two bytes from each byte; otherwise bytes go in as
            // they are, and the input may have an odd length.
            if (dense) {
                appendUnit16(input, kUnits16[b % std::size(kUnits16)], c.order);
            } else {
                input += static_cast<char>(b);
            }
        }
        at += 1 + n;
        // The offset is that of the input built so far, not of the fuzzer's data: a dense chunk of
        // 3 bytes puts the cut at 6.
        if (at < size) c.units.cuts.push_back(input.size());
    }
    return c;
}

Utf16Case randomUtf16Case(std::mt19937_64& random, std::size_t maxBytes) {
    Utf16Case c;
    const LineEnd targets[] = {kMac, kDos, kUnix};
    c.units.sources = static_cast<unsigned>(random() % 8);
    c.units.target = targets[random() % 3];
    c.order = random() % 2 == 0 ? ByteOrder::little : ByteOrder::big;
    std::string& input = c.units.input;
    // Even, so that the trim below leaves whole units; a maxBytes of 300 gives 0 to 300.
    const auto size = static_cast<std::size_t>(random() % (maxBytes / 2 + 1)) * 2;
    while (input.size() < size) {
        const auto line = static_cast<std::size_t>(random() % 2 == 0 ? random() % 60 : random() % 4);
        for (std::size_t i = 0; i < line; ++i) {
            appendUnit16(input,
                         random() % 8 == 0 ? kUnits16[5 + random() % (std::size(kUnits16) - 5)]
                                           : static_cast<unsigned>('a' + random() % 26),
                         c.order);
        }
        switch (random() % 6) {
            case 0: appendUnit16(input, CR, c.order); break;
            case 1: appendUnit16(input, LF, c.order); break;
            case 2:
                appendUnit16(input, CR, c.order);
                appendUnit16(input, CR, c.order);
                appendUnit16(input, LF, c.order);
                break;
            default: appendUnit16(input, CR, c.order); appendUnit16(input, LF, c.order);
        }
    }
    input.resize(size);
    if (random() % 16 == 0) input += 'x';  // an odd last byte
    // Uses the input's length rather than size, as the odd byte may have been added. Gaps of any
    // length let cuts fall inside units.
    const auto most = static_cast<std::size_t>(1 + random() % (input.size() + 1));
    for (auto at = static_cast<std::size_t>(1 + random() % most); at < input.size();
         at += static_cast<std::size_t>(1 + random() % most)) {
        c.units.cuts.push_back(at);
    }
    return c;
}

}  // namespace lnmap::testing
