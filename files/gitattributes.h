// A file's line end as git itself would give it in the working tree: its
// text, eol and crlf attributes read by one `git check-attr` for the whole
// run (never a matcher of ours), and where they leave it open the
// repository's core.autocrlf and core.eol.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/line_end_converter.h"

namespace lnmap::files {

struct GitRule {
    enum class Kind {
        open,      // git leaves the file as it is: other rules decide
        text,      // git gives it `end`
        autoText,  // git gives it `end` if git's own test finds it text
        notText,   // -text or binary: left alone
        failed,    // git could not be asked (error says why)
    };
    Kind kind = Kind::open;
    LineEnd end{};
    // What decided: "text eol=crlf", "text=auto; core.autocrlf=true", "-text",
    // "core.autocrlf=input"; the error where failed.
    std::string source;
};

// The answer git gives from these attribute values (as `git check-attr`
// prints them: set, unset, unspecified or a value) and this configuration.
enum class AutoCrlf { isFalse, isTrue, input };
GitRule gitRuleOf(const std::string& text, const std::string& eol, const std::string& crlf, AutoCrlf autocrlf,
                  const std::string& coreEol);

// Git's test of whether content is text, as text=auto applies it: no NUL
// byte, no CR without an LF after it, and at most one control character
// (other than backspace, tab, escape, form feed, CR and LF; DEL included;
// a ^Z that ends the file not counted) for each 128 other bytes.
class GitTextTest {
public:
    void add(const unsigned char* bytes, std::size_t size);
    // counts: the line ends of all the bytes added, which are all the file's.
    bool isText(const LineEndCounts& counts) const;

private:
    std::uint64_t controls_ = 0;
    int last_ = -1;
};

class GitAttributes {
public:
    GitAttributes() = default;
    ~GitAttributes();
    GitAttributes(const GitAttributes&) = delete;
    GitAttributes& operator=(const GitAttributes&) = delete;

    // Finds the repository that holds the current folder, reads its
    // configuration and starts git check-attr; false with error set where
    // there is none or git can't be run. stop, once nonzero, ends a wait
    // for git's answers.
    bool start(std::string& error, const std::atomic<int>* stop = nullptr);
    // The rule of each file, by its absolute path (links resolved); files
    // outside the repository's working tree are open.
    std::vector<GitRule> rulesFor(const std::vector<std::string>& absolutePaths);

private:
    bool exchange(const std::string& request, std::size_t fields, std::string& reply, std::string& error);
    void finishGit();

    std::string top_;  // the working tree, links resolved, ending in "/"
    AutoCrlf autocrlf_ = AutoCrlf::isFalse;
    std::string coreEol_;
    const std::atomic<int>* stop_ = nullptr;
    pid_t child_ = -1;
    int socket_ = -1;
    std::string failure_;  // once git has failed, why: every later file fails so
};

}  // namespace lnmap::files
