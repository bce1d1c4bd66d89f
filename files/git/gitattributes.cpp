#include "files/git/gitattributes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <thread>
#include <utility>

#include "files/system/child_process.h"
#include "files/system/io.h"
#include "files/system/system.h"

namespace lnmap::files {

namespace {

// The attributes asked of git for each file: those gitRuleOf takes, in its
// order, then the encoding of the working tree's copy, diff (unset by the
// binary macro) and git's whitespace classes.
constexpr const char* kAsked[] = {"text", "eol", "crlf", "working-tree-encoding", "diff", "whitespace"};

// The first line of what git said, without its "fatal: ".
std::string gitSaid(const std::string& err) {
    std::string line = err.substr(0, err.find('\n'));
    for (const char* prefix : {"fatal: ", "error: "}) {
        if (line.rfind(prefix, 0) == 0) line.erase(0, std::strlen(prefix));
    }
    return line;
}

}  // namespace

bool GitAttributes::start(std::string& error, const std::atomic<int>* stop, bool staged) {
    stop_ = stop;
    // The configuration asked while the top is: two git start-ups at once.
    Ran config;
    int configError = 0;
    std::thread asking([&config, &configError] {
        configError = runChild(
            {"git", "config", "-z", "--type=bool-or-str", "--get-regexp", "^core\\.(autocrlf|eol|whitespace)$"}, config,
            1 << 20);
    });
    const bool found = findWorkingTree(error);
    asking.join();
    if (!found || !readConfiguration(configError, config, error) || !startCheckAttr(error, staged)) return false;
    index_.emplace(top_, stop);
    return true;
}

bool GitAttributes::startBeside(const GitAttributes& other, std::string& error, bool staged) {
    stop_ = other.stop_;
    top_ = other.top_;
    gitDir_ = other.gitDir_;
    autocrlf_ = other.autocrlf_;
    coreEol_ = other.coreEol_;
    coreWhitespace_ = other.coreWhitespace_;
    whitespace_ = other.whitespace_;
    if (!startCheckAttr(error, staged)) return false;
    index_.emplace(top_, stop_);
    return true;
}

bool GitAttributes::findWorkingTree(std::string& error) {
    Ran ran;
    if (int e = runChild({"git", "rev-parse", "--show-toplevel", "--absolute-git-dir"}, ran); e != 0) {
        error = "can't run git: " + reasonOf(e);
        return false;
    }
    // The top's line, then the git folder's.
    while (!ran.out.empty() && ran.out.back() == '\n') ran.out.pop_back();
    const std::size_t lf = ran.out.rfind('\n');
    const std::string said = lf == std::string::npos ? std::string() : ran.out.substr(0, lf);
    gitDir_ = lf == std::string::npos ? std::string() : ran.out.substr(lf + 1);
    if (ran.status != 0 || said.empty() || gitDir_.empty()) {
        error = "needs a git repository's working tree: " +
                (ran.err.empty() ? "git rev-parse: " + endOf(ran.status) : gitSaid(ran.err));
        return false;
    }
    if (int err = resolvePath(said, top_); err != 0) {
        error = said + ": " + reasonOf(err);
        return false;
    }
    if (top_.back() != '/') top_ += '/';
    return true;
}

// core.autocrlf and core.eol, where set (exit status 1: neither is), asked
// at once: "KEY\nVALUE" and a NUL for each time one is set, the last
// holding.
bool GitAttributes::readConfiguration(int e, Ran& config, std::string& error) {
    if (e != 0) {
        error = "can't run git: " + reasonOf(e);
        return false;
    }
    if (config.status != 0 && !exitedWith(config.status, 1)) {
        error = "git config: " + gitSaid(config.err);
        return false;
    }
    std::string autocrlf;
    if (config.status != 0) config.out.clear();
    NulFields fields(config.out);
    for (std::string entry; !(entry = fields.next()).empty();) {
        const std::size_t lf = entry.find('\n');
        const std::string key = entry.substr(0, lf);
        const std::string value = lf == std::string::npos ? std::string() : entry.substr(lf + 1);
        if (key == "core.autocrlf") autocrlf = value;
        if (key == "core.eol") coreEol_ = value;
        if (key == "core.whitespace") coreWhitespace_ = value;
    }
    autocrlf_ = autocrlf == "true" ? AutoCrlf::isTrue : autocrlf == "input" ? AutoCrlf::input : AutoCrlf::isFalse;
    return true;
}

bool GitAttributes::startCheckAttr(std::string& error, bool staged) {
    staged_ = staged;
    std::vector<std::string> args = gitCommand(top_);
    args.insert(args.end(), {"check-attr", "-z", "--stdin"});
    if (staged) args.emplace_back("--cached");
    args.insert(args.end(), std::begin(kAsked), std::end(kAsked));
    return git_.start(args, error, stop_);
}

const std::string& GitAttributes::faultAbove(const std::string& folder) {
    if (const auto known = faults_.find(folder); known != faults_.end()) return known->second;
    std::string fault;
    if (!folder.empty())
        fault = faultAbove(folder.substr(0, folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/')));
    if (fault.empty()) {
        const std::string path = top_ + (folder.empty() ? "" : folder + "/") + ".gitattributes";
        FileStatus st{};
        if (sys().fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
            fault = path + ": not a regular file, so git can't read its attributes";
        }
    }
    if (faults_.size() > 4096) faults_.clear();
    return faults_.emplace(folder, std::move(fault)).first->second;
}

std::string GitAttributes::requestFor(const std::vector<std::string>& absolutePaths, std::vector<GitRule>& rules,
                                      std::vector<std::size_t>& asked) {
    std::string request;
    for (std::size_t i = 0; i < absolutePaths.size(); ++i) {
        const std::string& path = absolutePaths[i];
        if (path.size() > top_.size() && path.compare(0, top_.size(), top_) == 0) {
            // git would block on a .gitattributes above it that is not a
            // regular file: the file fails, unasked.
            const std::size_t slash = path.rfind('/');
            const std::string folder = slash > top_.size() ? path.substr(top_.size(), slash - top_.size()) : "";
            if (!staged_) {
                if (const std::string& fault = faultAbove(folder); !fault.empty()) {
                    rules[i] = failedGitRule(fault);
                    continue;
                }
            }
            request.append(path, top_.size());
            request += '\0';
            asked.push_back(i);
        }
    }
    return request;
}

void GitAttributes::markStaged(const std::vector<std::string>& absolutePaths, const std::vector<std::size_t>& asked,
                               std::vector<GitRule>& rules, bool ahead, bool takenAhead,
                               const std::vector<bool>& stagedAll, std::string stagedError) {
    // Which text=auto files are staged: only their staged copies are read.
    std::vector<std::size_t> judged;
    std::copy_if(asked.begin(), asked.end(), std::back_inserter(judged),
                 [&rules](std::size_t i) { return rules[i].kind == GitRule::Kind::autoText; });
    if (!index_ || judged.empty()) return;
    if (ahead) {
        for (std::size_t k = 0; k < asked.size(); ++k) {
            if (rules[asked[k]].kind != GitRule::Kind::autoText) continue;
            if (!takenAhead) {
                rules[asked[k]] = failedGitRule(stagedError);
            } else {
                rules[asked[k]].staged = stagedAll[k];
            }
        }
        return;
    }
    stagedAhead_ = true;
    std::vector<std::string> paths(judged.size());
    std::transform(judged.begin(), judged.end(), paths.begin(),
                   [&absolutePaths](std::size_t i) { return absolutePaths[i]; });
    std::vector<bool> staged;
    if (!index_->askStaged(paths, stagedError) || !index_->takeStaged(staged, stagedError)) {
        for (std::size_t i : judged) rules[i] = failedGitRule(stagedError);
        return;
    }
    for (std::size_t k = 0; k < staged.size(); ++k) rules[judged[k]].staged = staged[k];
}

std::vector<GitRule> GitAttributes::rulesFor(const std::vector<std::string>& absolutePaths) {
    std::vector<GitRule> rules(absolutePaths.size());
    std::vector<std::size_t> asked;  // which paths are inside the working tree
    const std::string request = requestFor(absolutePaths, rules, asked);
    if (asked.empty()) return rules;
    // Once a tree has shown text=auto, whether each is staged is asked first,
    // all of the batch: git answers while check-attr does. (Until then only
    // the text=auto files are asked, after: many trees have none.)
    std::vector<std::string> inside;
    std::string stagedError;
    const bool ahead = index_ && stagedAhead_;
    if (ahead) {
        std::transform(asked.begin(), asked.end(), std::back_inserter(inside),
                       [&absolutePaths](std::size_t i) { return absolutePaths[i]; });
    }
    const bool askedAhead = ahead && index_->askStaged(inside, stagedError);
    std::string reply;
    std::string error;
    // Three fields for each attribute of each path: path, name, value.
    // At least the path, the name and a NUL after each field (a value may
    // be empty) for each attribute asked.
    std::size_t names = 0;
    for (const char* name : kAsked) names += std::strlen(name) + 2;
    const std::size_t least = request.size() * std::size(kAsked) + names * asked.size();
    if (failure_.empty() && !git_.exchange(request, asked.size() * std::size(kAsked) * 3, reply, error, least)) {
        failure_ = "git check-attr: " + error;
        git_.finish();
    }
    // The staged answers taken whatever check-attr said, so that the next
    // batch's are its own.
    std::vector<bool> stagedAll;
    const bool takenAhead = askedAhead && index_->takeStaged(stagedAll, stagedError);
    if (!failure_.empty()) {
        for (std::size_t i : asked) rules[i] = failedGitRule(failure_);
        return rules;
    }
    // Each file's answer: for each attribute asked for, its path, the
    // attribute's name and its value, NUL after each.
    NulFields fields(reply);
    auto field = [&fields] { return fields.next(); };
    for (std::size_t i : asked) {
        AttributeValue values[std::size(kAsked)];
        for (std::size_t n = 0; n < std::size(kAsked); ++n) {
            (void)field();  // the path, as asked
            const std::string name = field();
            std::string value = field();
            const auto k = static_cast<std::size_t>(std::find(std::begin(kAsked), std::end(kAsked), name) - kAsked);
            if (k < std::size(kAsked)) values[k] = AttributeValue::of(std::move(value));
        }
        rules[i] = gitRuleOf(values[0], values[1], values[2], autocrlf_, coreEol_);
        if (values[3].state == AttributeValue::State::value)
            rules[i].encoding = values[3].value;  // working-tree-encoding
        // -diff beside -text: the binary macro.
        rules[i].binary = rules[i].kind == GitRule::Kind::notText && values[4].state == AttributeValue::State::unset;
        if (whitespace_) applyWhitespace(rules[i], values[5], coreWhitespace_, *whitespace_);
    }
    markStaged(absolutePaths, asked, rules, ahead, takenAhead, stagedAll, stagedError);
    return rules;
}

}  // namespace lnmap::files
