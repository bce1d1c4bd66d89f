// A table of calls to the operating system that tests swap for their own:
// the real table unless a replacement is installed. The one way both
// programs let tests fail a call on cue (the filter's Platform, lnmap-files'
// System).
#pragma once

namespace lnmap {

template <class Calls, const Calls& (*real)()>
class Swappable {
public:
    const Calls& get() const { return installed_ != nullptr ? *installed_ : real(); }
    // Installs other calls (nullptr: the real ones again); not while calls
    // are being made.
    void install(const Calls* replacement) { installed_ = replacement; }

private:
    const Calls* installed_ = nullptr;
};

}  // namespace lnmap
