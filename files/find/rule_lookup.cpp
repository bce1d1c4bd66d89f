#include "files/find/rule_lookup.h"

#include <algorithm>
#include <string>

#include "files/git/gitattributes.h"
#include "files/system/io.h"

namespace lnmap::files {

namespace {

// The most files whose rules git is asked for at once.
constexpr std::size_t kAskedAtOnce = 256;
// The most files handed on at once where git is not asked.
constexpr std::size_t kHandedAtOnce = 16;

}  // namespace

RuleLookup::RuleLookup(GitAttributes* git, const TakeTargets& take, const std::atomic<int>* stop)
    : git_(git), take_(take), stop_(stop), rules_(git != nullptr) {}

void RuleLookup::add(Target&& target) {
    waiting_.push_back(std::move(target));
    if (waiting_.size() >= (rules_ ? kAskedAtOnce : kHandedAtOnce)) handOn();
}

void RuleLookup::handOn() {
    if (waiting_.empty()) return;
    if (git_ != nullptr) {
        std::vector<std::string> paths(waiting_.size());
        std::transform(waiting_.begin(), waiting_.end(), paths.begin(),
                       [](const Target& target) { return target.folder->absolutePathOf(target.name); });
        std::vector<GitRule> rules = git_->rulesFor(paths);
        for (std::size_t i = 0; i < waiting_.size(); ++i) waiting_[i].git = std::move(rules[i]);
    }
    if (!stopped(stop_)) take_(waiting_);
    waiting_.clear();
}

}  // namespace lnmap::files
