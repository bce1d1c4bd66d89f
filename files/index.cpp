#include "files/index.h"

#include <algorithm>
#include <string>
#include <vector>

#include "files/index/staged_check.h"
#include "files/run.h"
#include "files/system/child_process.h"
#include "files/system/io.h"
#include "files/system/system.h"

namespace lnmap::files {

void checkIndex(const Settings& settings, Report& report, const std::atomic<int>& stop, GitAttributes& git) {
    // The current folder's path from the top, as git rev-parse
    // --show-prefix gives it: both with their links resolved.
    std::string here;
    if (int e = resolvePath(".", here); e != 0) {
        report.error(".", reasonOf(e));
        return;
    }
    here += '/';
    if (here.compare(0, git.top().size(), git.top()) != 0) {
        report.error(".", "outside git's working tree");
        return;
    }
    // Every entry judged is staged: git's text=auto asks nothing more.
    git.leaveIndexUnasked();
    IndexCheck check(settings, report, stop, git, here.substr(git.top().size()));
    check.operands(settings.operands);
    std::string list;
    std::size_t listed = 0;
    check.finish(list, listed);
    if (list.empty()) return;
    // The working copies that were as staged, as git's checkout of the new
    // blobs gives them: by git's rule, now that the index holds them.
    Settings working = settings;
    working.mode = Mode::convert;
    working.index = working.recursive = working.verbose = false;
    working.gitattributes = true;
    working.operands.clear();
    working.files0From = list;
    working.jobs = static_cast<unsigned>(std::min<std::size_t>(jobsFor(settings), listed));
    GitAttributes tree;
    std::string error;
    if (!tree.startBeside(git, error)) {
        report.error("git's working tree", error);
        return;
    }
    // Each new blob holds no CR: its CR LF became LF, and git's test takes a
    // blob with a lone CR as binary, which is never renormalized.
    tree.leaveIndexUnasked();
    // Told where they fail alone: each was counted as its blob was.
    Report copies(report.failuresOnly());
    convertFiles(working, copies, stop, &tree);
    // A stop leaves the copies not yet converted as they were, told as
    // the run's own; a second run converts them.
    for (std::uint64_t n = copies.interruptedCount(); n != 0; --n) report.interrupted();
    if (copies.exitStatus() != 0 && copies.interruptedCount() == 0) report.failedQuietly();
}

}  // namespace lnmap::files
