#include "files/git/git_whitespace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <numeric>
#include <vector>

#include "files/system/child_process.h"
#include "files/system/io.h"
#include "files/system/system.h"

namespace lnmap::files {

namespace {

// The probe's lines, each showing one class where the list sets it: after
// kSpacedFirst, a line of k spaces (k = 1 to kMostTabWidth) before a letter,
// which indent-with-non-tab finds from the tab width on; the last line blank.
constexpr const char* kShown[] = {"x ", " \tx", "\tx", "x\r"};
constexpr unsigned kBlankAtEolLine = 1;
constexpr unsigned kSpaceBeforeTabLine = 2;
constexpr unsigned kTabInIndentLine = 3;
constexpr unsigned kCrLine = 4;
constexpr unsigned kSpacedFirst = 5;
constexpr unsigned kMostTabWidth = 63;                              // git refuses a wider one
constexpr unsigned kProbeLines = kSpacedFirst + kMostTabWidth + 1;  // and a letter, then a blank line
constexpr unsigned kPatchHead = 3;                                  // the patch's lines before the probe's

// A patch that adds the probe as a new file.
std::string probePatch() {
    std::string patch = "--- /dev/null\n+++ b/probe\n@@ -0,0 +1," + std::to_string(kProbeLines) + " @@\n";
    for (const char* line : kShown) {
        patch += '+';
        patch += line;
        patch += '\n';
    }
    for (unsigned k = 1; k <= kMostTabWidth; ++k) {
        patch += '+';
        patch.append(k, ' ');
        patch += "x\n";
    }
    patch += "+x\n+\n";
    return patch;
}

// Git's words for what a line holds: the classes they name.
unsigned classesNamed(const std::string& words) {
    struct Named {
        const char* words;
        unsigned bit;
    };
    constexpr Named kWords[] = {{"trailing whitespace", WhitespaceClasses::blankAtEol},
                                {"space before tab in indent", WhitespaceClasses::spaceBeforeTab},
                                {"indent with spaces", WhitespaceClasses::indentWithNonTab},
                                {"tab in indent", WhitespaceClasses::tabInIndent},
                                {"new blank line at EOF", WhitespaceClasses::blankAtEof}};
    unsigned bits = 0;
    std::size_t at = 0;
    while (at < words.size()) {
        std::size_t end = words.find(", ", at);
        if (end == std::string::npos) end = words.size();
        const std::string one = words.substr(at, end - at);
        bits |= std::accumulate(std::begin(kWords), std::end(kWords), 0U, [&one](unsigned sum, const Named& named) {
            return one == named.words ? sum | named.bit : sum;
        });
        at = end + 2;
    }
    return bits;
}

// What git said on each probe line, from its "<stdin>:LINE: words." lines.
std::vector<unsigned> foundOnLines(const std::string& said) {
    std::vector<unsigned> found(kProbeLines + 1, 0);
    const std::string prefix = "<stdin>:";
    std::size_t at = 0;
    while (at < said.size()) {
        std::size_t end = said.find('\n', at);
        if (end == std::string::npos) end = said.size();
        const std::string line = said.substr(at, end - at);
        at = end + 1;
        if (line.rfind(prefix, 0) != 0) continue;
        const std::size_t colon = line.find(": ", prefix.size());
        if (colon == std::string::npos) continue;
        const unsigned long number = std::strtoul(line.c_str() + prefix.size(), nullptr, 10);
        if (number <= kPatchHead || number > kPatchHead + kProbeLines) continue;
        std::string words = line.substr(colon + 2);
        if (!words.empty() && words.back() == '.') words.pop_back();
        found[number - kPatchHead] |= classesNamed(words);
    }
    return found;
}

// The first line of what git said, without its "fatal: ".
std::string firstLineOf(const std::string& err) {
    std::string line = err.substr(0, err.find('\n'));
    for (const char* prefix : {"fatal: ", "error: "}) {
        if (line.rfind(prefix, 0) == 0) line.erase(0, std::strlen(prefix));
    }
    return line;
}

// Runs git apply --check on the probe with the list as core.whitespace,
// outside any repository (no attributes, no index): what it found on each
// line, or false with error set.
bool probe(const std::string& list, std::vector<unsigned>& found, std::string& error, const std::atomic<int>* stop) {
    const std::vector<std::string> args = {"git",
                                           "-c",
                                           "core.fsmonitor=false",
                                           "-c",
                                           "core.hooksPath=/dev/null",
                                           "-c",
                                           "core.whitespace=" + list,
                                           "--no-pager",
                                           "-C",
                                           "/",
                                           "apply",
                                           "--check",
                                           "--whitespace=error-all",
                                           "-"};
    Ran ran;
    if (const int e = runChildWith(args, probePatch(), ran, stop); e != 0) {
        error = "can't run git apply: " + reasonOf(e);
        return false;
    }
    // It fails where it finds errors, as the probe asks (0: the list sets
    // none); git's refusal of the list is a fatal one.
    const std::size_t fatal = ran.err.rfind("fatal: ", 0) == 0 ? 0 : ran.err.find("\nfatal: ");
    const bool ended = exitedWith(ran.status, 0) || exitedWith(ran.status, 1) || exitedWith(ran.status, 128);
    if (fatal != std::string::npos || !ended) {
        const std::string said =
            fatal == std::string::npos ? "" : firstLineOf(ran.err.substr(fatal == 0 ? 0 : fatal + 1));
        error = "whitespace=" + list + ": " + (said.empty() ? "git apply: " + endOf(ran.status) : said);
        return false;
    }
    found = foundOnLines(ran.err + ran.out);
    return true;
}

}  // namespace

WhitespaceProbe::Known WhitespaceProbe::ask(const std::string& list) {
    Known known;
    std::vector<unsigned> found;
    if (!probe(list, found, known.error, stop_)) return known;
    WhitespaceClasses& classes = known.classes;
    classes.bits = 0;
    if ((found[kBlankAtEolLine] & WhitespaceClasses::blankAtEol) != 0) classes.bits |= WhitespaceClasses::blankAtEol;
    if (classes.has(WhitespaceClasses::blankAtEol) && (found[kCrLine] & WhitespaceClasses::blankAtEol) == 0)
        classes.bits |= WhitespaceClasses::crAtEol;
    if ((found[kSpaceBeforeTabLine] & WhitespaceClasses::spaceBeforeTab) != 0)
        classes.bits |= WhitespaceClasses::spaceBeforeTab;
    if ((found[kTabInIndentLine] & WhitespaceClasses::tabInIndent) != 0) classes.bits |= WhitespaceClasses::tabInIndent;
    if ((found[kProbeLines] & WhitespaceClasses::blankAtEof) != 0) classes.bits |= WhitespaceClasses::blankAtEof;
    // The tab width: the fewest spaces indent-with-non-tab finds, asked
    // with it set where the list leaves it out (the fix of tab-in-indent
    // expands tabs by it too).
    std::vector<unsigned> widths = found;
    bool inwt = false;
    for (unsigned k = 1; k <= kMostTabWidth; ++k)
        inwt |= (found[kSpacedFirst + k - 1] & WhitespaceClasses::indentWithNonTab) != 0;
    if (inwt) {
        classes.bits |= WhitespaceClasses::indentWithNonTab;
    } else {
        std::string ignored;
        if (!probe(list + ",-tab-in-indent,indent-with-non-tab", widths, ignored, stop_))
            widths.assign(found.size(), 0);
    }
    for (unsigned k = 1; k <= kMostTabWidth; ++k) {
        if ((widths[kSpacedFirst + k - 1] & WhitespaceClasses::indentWithNonTab) != 0) {
            classes.tabWidth = k;
            break;
        }
    }
    known.ok = true;
    return known;
}

bool WhitespaceProbe::classesOf(const std::string& list, WhitespaceClasses& classes, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto known = known_.find(list);
    if (known == known_.end()) known = known_.emplace(list, ask(list)).first;
    classes = known->second.classes;
    error = known->second.error;
    return known->second.ok;
}

}  // namespace lnmap::files
