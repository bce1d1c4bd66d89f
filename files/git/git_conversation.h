// One long-running git command of the run, asked over its standard input
// and answering on its standard output, NUL after each field.
//
// The room git/: everything that talks to git (its commands, attributes,
// configuration, index, blobs, ignored and excluded paths), over system/'s
// children; it includes system/ and text/ alone of the rooms of files/.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "files/system/child_channel.h"

namespace lnmap::files {

// The options every git command of ours starts with: nothing a repository
// configures runs (no fsmonitor hook, no pager, no hook).
std::vector<std::string> gitCommand(const std::string& top);

// The fields of an answer, NUL after each, taken in turn.
class NulFields {
public:
    explicit NulFields(const std::string& reply) : reply_(reply) {}
    std::string next() {
        const std::size_t end = reply_.find('\0', at_);
        std::string value = reply_.substr(at_, end - at_);
        at_ = end + 1;
        return value;
    }

private:
    const std::string& reply_;
    std::size_t at_ = 0;
};

class GitConversation : public ChildChannel {
public:
    // Writes request and reads until the reply holds fields NULs; least:
    // the bytes it surely holds, waited for at once once all is written.
    bool exchange(const std::string& request, std::size_t fields, std::string& reply, std::string& error,
                  std::size_t least = 0);
};

}  // namespace lnmap::files
