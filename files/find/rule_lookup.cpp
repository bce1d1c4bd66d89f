#include "files/find/rule_lookup.h"

#include <algorithm>
#include <string>

#include "files/git/gitattributes.h"
#include "files/system/io.h"

namespace lnmap::files {

namespace {

// The most files whose rules git is asked for at once.
constexpr std::size_t kAskedAtOnce = 256;

}  // namespace

RuleLookup::RuleLookup(GitAttributes* git, const std::function<void(Target&&)>& take, const std::atomic<int>* stop)
    : git_(git), take_(take), stop_(stop), rules_(git != nullptr) {}

void RuleLookup::add(Target&& target) {
    if (!rules_) {
        take_(std::move(target));
        return;
    }
    waiting_.push_back(std::move(target));
    if (waiting_.size() >= kAskedAtOnce) handOn();
}

void RuleLookup::handOn() {
    if (waiting_.empty()) return;
    std::vector<std::string> paths(waiting_.size());
    std::transform(waiting_.begin(), waiting_.end(), paths.begin(),
                   [](const Target& target) { return target.folder->absolutePathOf(target.name); });
    if (git_ != nullptr) {
        std::vector<GitRule> rules = git_->rulesFor(paths);
        for (std::size_t i = 0; i < waiting_.size(); ++i) waiting_[i].git = std::move(rules[i]);
    }
    for (std::size_t i = 0; i < waiting_.size() && !stopped(stop_); ++i) take_(std::move(waiting_[i]));
    waiting_.clear();
}

}  // namespace lnmap::files
