// A file's line end as git itself would give it in the working tree: its
// text, eol and crlf attributes read by one `git check-attr` for the whole
// run (never a matcher of ours), and where they leave it open the
// repository's core.autocrlf and core.eol.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/git/git_conversation.h"
#include "files/git/git_index.h"
#include "files/git/git_rule.h"
#include "files/git/git_whitespace.h"
#include "files/system/child_process.h"

namespace lnmap::files {

class GitAttributes {
public:
    // Finds the repository that holds the current folder, reads its
    // configuration and starts git check-attr; false with error set where
    // there is none or git can't be run. stop, once nonzero, ends a wait
    // for git's answers. staged: the attributes of the index's
    // .gitattributes files (git check-attr --cached), as git add reads them.
    bool start(std::string& error, const std::atomic<int>* stop = nullptr, bool staged = false);
    // As start, for the repository other was started in: its top and
    // configuration taken as they are, no more git asked than check-attr.
    bool startBeside(const GitAttributes& other, std::string& error, bool staged = false);
    // The working tree's top, links resolved, ending in "/".
    const std::string& top() const { return top_; }
    // The repository's git folder, absolute, as git gives it.
    const std::string& gitDir() const { return gitDir_; }
    // The rule of each file, by its absolute path (links resolved); files
    // outside the repository's working tree are open.
    std::vector<GitRule> rulesFor(const std::vector<std::string>& absolutePaths);
    // What the working tree's index holds, once started.
    GitIndex* index() { return index_ ? &*index_ : nullptr; }
    // Where the caller knows that no staged blob of the files asked holds a
    // CR (git's text=auto reads none), the index is never asked.
    void leaveIndexUnasked() { index_.reset(); }
    // Each file's whitespace classes are asked too (git reads each list
    // once, at its first use): where a rule may trim blanks or touch the
    // final line end, or --whitespace asks for git's classes.
    void askWhitespaceClasses() { whitespace_ = std::make_shared<WhitespaceProbe>(stop_); }

private:
    // The steps of start: the working tree's top, its configuration, and
    // the one git check-attr of the run.
    bool findWorkingTree(std::string& error);
    bool readConfiguration(int e, Ran& config, std::string& error);
    bool startCheckAttr(std::string& error, bool staged);
    // What is wrong with the .gitattributes files git reads for a file in
    // the working tree's folder (relative to top_, "" for the top): one
    // that is not a regular file, which git would wait on (a FIFO) or read
    // without end (a device). Empty where there is none.
    const std::string& faultAbove(const std::string& folder);
    // The check-attr request for the paths inside the working tree (asked:
    // which they are); those a fault above fails set so in rules.
    std::string requestFor(const std::vector<std::string>& absolutePaths, std::vector<GitRule>& rules,
                           std::vector<std::size_t>& asked);
    // Whether each text=auto file asked is staged, into its rule: from the
    // answers asked ahead (ahead), else asked now for them alone.
    void markStaged(const std::vector<std::string>& absolutePaths, const std::vector<std::size_t>& asked,
                    std::vector<GitRule>& rules, bool ahead, bool takenAhead, const std::vector<bool>& stagedAll,
                    std::string stagedError);

    std::string top_;  // the working tree, links resolved, ending in "/"
    std::string gitDir_;
    AutoCrlf autocrlf_ = AutoCrlf::isFalse;
    std::string coreEol_;
    std::string coreWhitespace_;
    std::shared_ptr<WhitespaceProbe> whitespace_;  // where asked
    const std::atomic<int>* stop_ = nullptr;
    GitConversation git_;
    std::optional<GitIndex> index_;
    bool stagedAhead_ = false;  // a batch held text=auto: later ones ask what is staged beside check-attr
    std::string failure_;       // once git has failed, why: every later file fails so
    bool staged_ = false;       // the index's .gitattributes: none on disk is read
    std::unordered_map<std::string, std::string> faults_;  // faultAbove of each folder asked
};

}  // namespace lnmap::files
