// The metadata a converted file takes from its original, beyond what
// fchown, fchmod and futimens give: its extended attributes (ACLs and
// security labels among them).
#pragma once

namespace lnmap::files {

// Gives `to` exactly the extended attributes of `from`: those it got from its
// folder and `from` lacks go. 0, or the error number of the first call that
// failed; a filesystem without extended attributes has none to copy.
// changed: set where an attribute was set on `to` or removed from it.
int copyAttributes(int from, int to, bool& changed);

}  // namespace lnmap::files
