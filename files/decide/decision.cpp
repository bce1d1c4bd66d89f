#include "files/decide/decision.h"

#include "files/decide/findings.h"
#include "files/encoding/text_encoding.h"
#include "files/facts/file_kinds.h"
#include "files/properties/properties.h"
#include "files/system/system.h"

namespace lnmap::files {

namespace {

constexpr const char* kStagedWithCr = "staged with CR, so git keeps its line ends";
constexpr const char* kControlsWords =
    "left alone: holds control characters (binary by git's test; --convert-binary converts it)";

// Its conversion as far as what was read decides it: the mark skipped or
// kept, the encoding, the final line end, and where its bytes are.
StreamConversion conversionOf(const Settings& settings, const FileRule& rule, const Inspection& seen) {
    StreamConversion how{.from = rule.from,
                         .to = rule.to,
                         .convertBinary = settings.convertBinary,
                         .source = seen.convertNow ? ContentSource::headFirst
                                   : seen.spilled  ? ContentSource::again
                                                   : ContentSource::whole,
                         .headBytes = seen.filled,
                         .headText = seen.textSoFar,
                         .headCounted = seen.countedSoFar};
    how.utf16 = seen.utf16;
    how.order = seen.order;
    convertProperties(rule, seen, how);  // their stages of the output chain
    return how;
}

// What --check -v says of a file that would change: its line ends, the
// rule followed (and the one not), and its edges.
std::string wouldChangeWords(const FileRule& rule, const Inspection& seen, const EdgeChanges& edges,
                             const std::string& against) {
    std::string held = lineEndsHeld(seen.counts);
    if (!rule.words.empty()) held += "; " + (against.empty() ? rule.words : against);
    for (const Finding& edge : propertyFindings(rule, seen.counts, edges)) held += "; " + edge.message;
    return held;
}

// The line end a file holds most (LF where it holds none, and before the
// others where as many): the final line end added where no rule names one.
LineEnd mostHeld(const LineEndCounts& counts) {
    if (counts.loneLfs >= counts.pairs && counts.loneLfs >= counts.loneCrs) return kLfLineEnd;
    return counts.pairs >= counts.loneCrs ? kCrLfLineEnd : kCrLineEnd;
}

}  // namespace

Decision Decision::told(Outcome outcome, std::string reason) {
    Decision decision;
    decision.outcome = outcome;
    decision.reason = std::move(reason);
    return decision;
}

Looking lookingFor(const Settings& settings, const FileRule& rule, const std::atomic<int>& stop, bool headOnly) {
    Looking looking{.from = rule.from,
                    .to = rule.to,
                    .readAll = settings.checking() || settings.telling() || rule.judged,
                    .headOnly = headOnly,
                    .judged = rule.judged,
                    .convertBinary = settings.convertBinary,
                    .info = settings.telling(),
                    .checkUtf8 = settings.telling(),
                    .findLine = settings.checking() && settings.format != Format::names,
                    .stop = &stop};
    lookForProperties(rule, looking);  // what each property counts
    return looking;
}

namespace {

// --info: what the file holds, and by which rule.
Decision holding(const FileRule& rule, const Inspection& seen, std::string words, Decision decision) {
    decision.act = Decision::Act::holds;
    decision.counts = seen.counts;
    decision.rule = std::move(words);
    decision.text = {.mark = seen.mark,
                     .validUtf8 = seen.validUtf8,
                     .conflict = rule.conflict,
                     .utf16 = seen.utf16 ? std::optional(seen.order) : std::nullopt,
                     .binary = seen.binary,
                     .finalRule = rule.finalLineEnd.words,
                     .bomRule = rule.charset.bomWords,
                     .trimRule = rule.blanks.words,
                     .indexAsked = false,
                     .index = std::nullopt};
    return decision;
}

// What the rule changes in a text file read whole: nothing, what --check
// says of it, or its conversion.
Decision changing(const Settings& settings, const FileRule& rule, const Inspection& seen, Decision decision) {
    auto told = [&decision](Outcome outcome, std::string reason = {}) {
        decision.act = Decision::Act::tell;
        decision.outcome = outcome;
        decision.reason = std::move(reason);
    };
    EdgeChanges edges = edgesSeen(rule, seen);
    // Converting never transcodes: text that is not UTF-8 gets its other
    // properties and is told as not as its rules say.
    const std::string notTranscoded = edges.notUtf8Text && !settings.checking()
                                          ? "not UTF-8 where " + rule.charset.bomWords + ": not transcoded"
                                          : "";
    edges.notUtf8Text = edges.notUtf8Text && settings.checking();
    decision.how.addMark = edges.addMark;
    if (rule.keepsEnds) decision.how.to = mostHeld(seen.counts);
    std::string against;  // where the rules disagree, said beside the one followed
    if (!rule.conflict.empty()) against = rule.words + ", against " + rule.conflict;
    // A file that can't take its mark is not as its rules say (--check),
    // and gets its other properties all the same.
    const bool changes = conversionChanges(rule.from, rule.to, seen.counts) || edges.any();
    // What converting leaves as it is: judged by --check, told by a fix run.
    const bool left = edges.leftAsIs();
    const std::string indentLeft = settings.checking() ? std::string() : indentationLeft(rule, edges);
    const auto withLeft = [&indentLeft](std::string said) {
        if (indentLeft.empty()) return said;
        return said.empty() ? indentLeft : said + "; " + indentLeft;
    };
    if (!changes && !edges.notUtf8 && !edges.notUtf8Text && !(left && settings.checking())) {
        told(Outcome::unchanged, rule.keepsEnds && rule.judged ? kStagedWithCr : against);
        decision.notAsRules = withLeft(notTranscoded);
        return decision;
    }
    if (settings.checking()) {
        decision.act = Decision::Act::wouldChange;
        decision.outcome = Outcome::wouldChange;
        decision.reason = wouldChangeWords(rule, seen, edges, against);
        decision.findings = findingsOf(rule, seen, edges, settings.format == Format::gnu);
        return decision;
    }
    if (!changes) {
        told(Outcome::notUtf8);
        decision.notAsRules = "left alone: not valid UTF-8, so no byte order mark is added";
        return decision;
    }
    decision.act = Decision::Act::convert;
    if (edges.notUtf8) {
        decision.reason = "no byte order mark added: not valid UTF-8";  // the stream's note
        decision.notAsRules = withLeft("converted, but not valid UTF-8, so no byte order mark is added");
    } else {
        decision.notAsRules = withLeft(notTranscoded);
    }
    return decision;
}

}  // namespace

Decision decide(const Settings& settings, const FileRule& rule, const Inspection& seen, const StagedHoldsCr& staged) {
    Decision decision;
    decision.how = conversionOf(settings, rule, seen);
    auto told = [&decision](Outcome outcome, std::string reason = {}) {
        decision.act = Decision::Act::tell;
        decision.outcome = outcome;
        decision.reason = std::move(reason);
        return decision;
    };
    if (seen.convertNow) {
        decision.act = Decision::Act::convert;
        return decision;
    }
    std::string words = rule.words;
    if (seen.notText) {
        words = "not text by git's test (" + rule.judgedBy + ")";
        // UTF-16 text, which git's test takes for binary by its NUL bytes,
        // keeps its line ends as git does, and its other rules hold, as
        // they do for a -text file.
        if (!settings.telling() && seen.utf16 && rule.namesOthers) {
            FileRule kept = rule;
            kept.from = 0;
            kept.keepsEnds = true;
            kept.judged = false;
            kept.crBeforeCrLf.drop = false;
            kept.keptBy = words;
            kept.words = "line ends kept: " + words;
            Inspection text = seen;
            text.notText = false;
            return decide(settings, kept, text, {});
        }
        if (!settings.telling()) return told(Outcome::notText, "left alone: " + words);
    }
    if (seen.interrupted) {
        decision.act = Decision::Act::interrupted;
        decision.outcome = Outcome::failed;
        return decision;
    }
    if (seen.readError != 0) return told(Outcome::failed, "reading: " + reasonOf(seen.readError));
    if (seen.notItsSize) return told(Outcome::failed, "changed while it was converted; left as it is");
    if (settings.telling()) return holding(rule, seen, std::move(words), std::move(decision));
    if (seen.binary && !settings.convertBinary) return told(Outcome::binary, seen.controls ? kControlsWords : "");
    // As git's add and checkout do, text=auto keeps the line ends of a
    // file whose staged copy holds a CR (committed so).
    if (rule.judged && staged && seen.counts.pairs != 0 && conversionChanges(rule.from, rule.to, seen.counts)) {
        std::string error;
        const int held = staged(error);
        if (held < 0) return told(Outcome::failed, error);
        if (held == 1) {
            // Decided again by a copy that keeps the line ends.
            FileRule kept = rule;
            kept.from = 0;
            kept.keepsEnds = true;
            kept.words += "; " + std::string(kStagedWithCr);
            return decide(settings, kept, seen, {});
        }
    }
    return changing(settings, rule, seen, std::move(decision));
}

EdgeChanges edgesSeen(const FileRule& rule, const Inspection& seen) { return propertyChanges(rule, seen); }

void tell(Report& report, const std::string& name, const Decision& decision, Origin origin) {
    switch (decision.act) {
        case Decision::Act::quietFailure: report.failedQuietly(); break;
        case Decision::Act::interrupted: report.interrupted(); break;
        case Decision::Act::wouldChange: report.wouldChange(name, decision.reason, decision.findings); break;
        case Decision::Act::holds: report.holds(name, decision.counts, decision.rule, decision.text); break;
        case Decision::Act::tell:
        case Decision::Act::convert:
            // A file not as its rules say is told below, named or not.
            report.told(name, decision.outcome, decision.reason, decision.notAsRules.empty() ? origin : Origin::found);
            break;
    }
    if (!decision.notAsRules.empty()) report.notAsRules(name, decision.notAsRules);
}

}  // namespace lnmap::files
