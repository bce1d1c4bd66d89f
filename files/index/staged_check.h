// --index: the blobs git has staged judged by git's own rule, not the files
// on disk. Each staged file's .gitattributes (as staged) says whether it is
// text; a text blob holds LF line ends, as git add stores them. Entries are
// listed by `git ls-files --stage` a batch at a time, attributes asked of
// `git check-attr --cached`, blobs read by a `git cat-file` for each of a
// few threads: never a reader of the index of ours. Without --check, the
// blobs that should change are renormalized and staged (restage.h).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "files/facts/inspect.h"
#include "files/git/git_blobs.h"
#include "files/git/gitattributes.h"
#include "files/index/restage.h"
#include "files/report/report.h"
#include "files/rules/file_rule.h"
#include "files/text/stream_conversion.h"
#include "files/vocabulary/settings.h"

namespace lnmap::files {

class IndexCheck {
public:
    // prefix: the current folder's path from the top ("" at the top, else
    // ending in "/"), for names as the user would write them.
    IndexCheck(const Settings& settings, Report& report, const std::atomic<int>& stop, GitAttributes& git,
               std::string prefix);

    // Judges the entries of the operands (told where git can't list them,
    // or has none of one), and renormalizes them unless --check.
    void operands(const std::vector<std::string>& given);
    // Renormalizing: ends the staging (told where it failed); list: the
    // file of the working copies to convert now, as git's checkout of the
    // new blobs gives them (empty where none), listed of them. Held until
    // this is gone.
    void finish(std::string& list, std::size_t& listed);

private:
    // The operand's path from the top of the working tree, where it is in
    // it ("" for the top).
    bool fromTop(const std::string& given, std::string& path) const;
    // Lists the entries of the names (listed told each path), judged a
    // batch at a time; failure says where git failed.
    void list(const std::vector<std::string>& names, std::string& failure,
              const std::function<void(const std::string&)>& listed);
    void judgeBatch();
    // Whether an unchanged text blob's working copy may be it with other
    // line ends than git's checkout of it, by its size: held for
    // compareCopies.
    bool mayBeLeftCopy(const Entry& entry, const GitRule& rule, const LineEndCounts& counts);
    // The readers so many blobs are shared among: one for every few.
    std::size_t readersFor(std::size_t blobs) const;
    // Whether an entry's blob is read: a file's, staged whole, that git may
    // take as text, or that other rules are asked of.
    bool readsBlob(const Entry& entry, const GitRule& rule) const {
        return entry.stage == Entry::Stage::merged && !entry.skipWorktree() && entry.regularFile() &&
               (rule.kind == GitRule::Kind::text || rule.kind == GitRule::Kind::autoText ||
                (rule.kind == GitRule::Kind::open && edgeRules_) ||
                (rule.kind == GitRule::Kind::notText && !rule.binary && edgeRules_));
    }
    // Judges an entry, its blob (where read) the next that blobs answers,
    // looked at in buffers.
    void judge(const Entry& entry, const GitRule& rule, GitBlobs* blobs, JobBuffers* buffers);
    // Whether the entry is left before its blob is read (told, where git's
    // rule or its kind leaves it).
    bool leftUnread(const Entry& entry, const GitRule& rule, const std::string& name);
    // The blob's other rules (the edges .editorconfig or an option gives);
    // false where they leave it, told.
    bool edgeRuleFor(const Entry& entry, const GitRule& rule, const std::string& name, FileRule& edgeRule);
    // What git add would store otherwise than the blob holds, by the rule
    // (where: its words) and the blob's other rules.
    struct Verdict {
        std::vector<Finding> findings;
        bool lineEnds = false;  // git's rule gives the line ends
        bool notUtf8 = false;   // another working-tree-encoding, and the blob is not UTF-8
    };
    Verdict verdictOf(const GitRule& rule, const FileRule& edgeRule, const Inspection& seen, bool storedAsItIs,
                      const std::string& where) const;
    // The entries of a batch whose blobs one reader reads, in turn.
    void readBlobs(std::size_t reader, const std::vector<std::size_t>& which, const std::vector<GitRule>& rules);

    const Settings& settings_;
    Report& report_;
    const std::atomic<int>& stop_;
    GitAttributes& git_;
    // Each reader a git cat-file, started at its first blob: started by
    // the batches as they need them, each read by a thread of its own.
    std::vector<std::unique_ptr<GitBlobs>> readers_;
    std::vector<std::unique_ptr<JobBuffers>> buffers_;  // each reader's, for the blobs it reads
    const std::string prefix_;
    const bool edgeRules_;  // --editorconfig or an edge option: the blob's other rules judged too
    std::vector<Entry> batch_;
    std::string lastUnmerged_;        // told once for its stages
    std::optional<Restage> restage_;  // renormalizing (not --check)
    std::mutex mutex_;
    std::vector<Entry> toStage_;  // of the batch, by the readers' threads
    // Working copies of the batch that may hold their blob but not as git's
    // checkout gives it (a run stopped between staging and converting
    // them): compared with their blobs once the batch is read.
    std::vector<Entry> copiesToCompare_;
    void compareCopies();
    // What becomes of a copy compared (same: it holds its blob, other line
    // ends aside), told.
    void copyCompared(const Entry& entry, const std::string& name, bool same, bool hardLinked);
};

}  // namespace lnmap::files
