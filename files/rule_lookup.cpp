#include "files/rule_lookup.h"

#include <algorithm>
#include <string>

#include "files/editorconfig.h"
#include "files/gitattributes.h"

namespace lnmap::files {

namespace {

// The most files whose rules git is asked for at once.
constexpr std::size_t kAskedAtOnce = 256;

}  // namespace

RuleLookup::RuleLookup(const Settings& settings, GitAttributes* git, const std::function<void(Target&&)>& take,
                       const std::atomic<int>* stop)
    : editorconfig_(settings.editorconfig),
      git_(git),
      take_(take),
      stop_(stop),
      rules_(git != nullptr || settings.editorconfig) {}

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
    for (std::size_t i = 0; i < waiting_.size() && !stopped(); ++i) {
        Target& target = waiting_[i];
        // Asked for every file: where git gives the line end, .editorconfig
        // may still give the mark and the final line end, or disagree.
        if (editorconfig_) target.editorconfig = editorconfigRuleOf(paths[i]);
        take_(std::move(target));
    }
    waiting_.clear();
}

}  // namespace lnmap::files
