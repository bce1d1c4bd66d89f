// What becomes of a file once its rule is known and it was read: decided
// here alone, for a file of the tree and for the stream - alike, and told
// in one place.
//
// The room decide/: what becomes of a file and what is said of it; it
// includes rules/, report/, properties/, editorconfig/, facts/, text/,
// system/ and vocabulary/.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "engine/line_end_converter.h"
#include "files/facts/inspect.h"
#include "files/report/report.h"
#include "files/rules/file_rule.h"
#include "files/text/stream_conversion.h"
#include "files/vocabulary/outcome.h"
#include "files/vocabulary/settings.h"

namespace lnmap::files {

struct Decision {
    enum class Act {
        tell,          // told as outcome, with reason: nothing written
        quietFailure,  // counted as failed, told once elsewhere for many
        interrupted,   // left as it was, the run stopped: counted, told once for all
        wouldChange,   // --check: told with reason (what -v says) and findings
        holds,         // --info: told with what it holds
        convert,       // written anew as `how` says
    };
    Act act = Act::tell;
    Outcome outcome = Outcome::unchanged;
    std::string reason;
    std::vector<Finding> findings;
    LineEndCounts counts;  // holds: its line ends
    std::string rule;      // holds: the words of its line end's rule
    TextInfo text;         // holds
    // Its conversion; filled wherever it was read, also where nothing
    // changes (the stream is written out anyway).
    StreamConversion how;
    // Converting: what of its rules this run can't make true of it (text
    // not UTF-8 where a rule names UTF-8, a mark it can't take), told as a
    // fault of its own; empty where it ends as its rules say.
    std::string notAsRules;

    static Decision told(Outcome outcome, std::string reason = {});
};

// What reading a file under this rule is for. headOnly: a stream converted,
// judged by its head.
Looking lookingFor(const Settings& settings, const FileRule& rule, const std::atomic<int>& stop, bool headOnly = false);

// Whether git's staged copy of the file holds a CR: 1 or 0, -1 with the
// error set where it can't be told.
using StagedHoldsCr = std::function<int(std::string& error)>;

// What becomes of a file of this rule that inspection saw. staged (where
// given) is asked of a text=auto file whose CR LF would change: git keeps
// the line ends of a file whose staged copy holds a CR.
Decision decide(const Settings& settings, const FileRule& rule, const Inspection& seen,
                const StagedHoldsCr& staged = {});

// What changes at a file's edges (its mark, its final line end, its
// trailing blanks) under this rule, as inspection saw it.
EdgeChanges edgesSeen(const FileRule& rule, const Inspection& seen);

// Tells report what became of the file called name, where nothing of it
// waits to be written (any act but convert); named: an operand or in a list.
void tell(Report& report, const std::string& name, const Decision& decision, Origin origin = Origin::named);

}  // namespace lnmap::files
