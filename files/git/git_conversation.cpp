#include "files/git/git_conversation.h"

#include <algorithm>
#include <cstddef>

namespace lnmap::files {

std::vector<std::string> gitCommand(const std::string& top) {
    // No fsmonitor, pager or hook (git runs one where it writes the index)
    // of the repository's.
    return {"git", "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "--no-pager", "-C", top};
}

bool GitConversation::exchange(const std::string& request, std::size_t fields, std::string& reply, std::string& error,
                               std::size_t least) {
    // The NULs counted as they come, each byte once.
    std::size_t nuls = 0;
    std::size_t counted = 0;
    const auto complete = [&](const std::string& sofar) {
        nuls += static_cast<std::size_t>(
            std::count(sofar.begin() + static_cast<std::ptrdiff_t>(counted), sofar.end(), '\0'));
        counted = sofar.size();
        return nuls >= fields;
    };
    return exchangeUntil(request, complete, reply, error, least);
}

}  // namespace lnmap::files
