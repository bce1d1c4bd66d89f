// Differential fuzz target: the filter's translation run against the
// byte-at-a-time model, over input bytes, line ends and a schedule of reads
// and writes taken from the fuzzer's data, at every vector level the machine
// offers. Any difference aborts.
//
// LNMAP_FUZZ_CONVERSIONS=dos:unix,dos:mac keeps every input on the listed
// conversions (the input's first byte picks one), so that a changed kernel
// can be given a count of executions of its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "differential.h"

namespace {

using lnmap::LineEnd;

struct Conversion {
    LineEnd from;
    LineEnd to;
};
std::vector<Conversion> focus;

bool lineEndNamed(const char* name, std::size_t length, LineEnd& end) {
    struct Named {
        const char* name;
        LineEnd end;
    };
    const Named names[] = {{"mac", lnmap::testing::kMac},
                           {"dos", lnmap::testing::kDos},
                           {"os2", lnmap::testing::kDos},
                           {"unix", lnmap::testing::kUnix}};
    for (const Named& n : names) {
        if (std::strlen(n.name) == length && std::memcmp(n.name, name, length) == 0) {
            end = n.end;
            return true;
        }
    }
    return false;
}

// Reads "from:to,from:to,..."; false if any item is not two known names.
bool parseFocus(const char* text) {
    while (*text != '\0') {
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* text = std::getenv("LNMAP_FUZZ_CONVERSIONS");
    if (text != nullptr && !parseFocus(text)) {
        std::fprintf(stderr, "LNMAP_FUZZ_CONVERSIONS: expected from:to[,from:to...] of mac, dos, os2, unix: %s\n",
                     text);
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lnmap::testing::Scenario scenario = lnmap::testing::decodeScenario(data, size);
    if (!focus.empty()) {
        const Conversion& c = focus[size > 0 ? data[0] % focus.size() : 0];
        scenario.from = c.from;
        scenario.to = c.to;
    }
    std::string diff = lnmap::testing::compareWithModel(scenario);
    if (!diff.empty()) {
        std::fprintf(stderr, "difference from the model: %s\n", diff.c_str());
        std::abort();
    }
    return 0;
}
