#include "files/editorconfig/editorconfig.h"

#if LNMAP_HAVE_EDITORCONFIG
#include <editorconfig/editorconfig.h>
#include <fcntl.h>
#include <strings.h>

#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/system/descriptor.h"
#include "files/system/system.h"
#endif

namespace lnmap::files {

#if LNMAP_HAVE_EDITORCONFIG

bool editorconfigBuilt() { return true; }

namespace {

// The wildcards a section's pattern may chain in one alternative. The
// library matches a pattern by backtracking: measured, 12 stars in a row
// cost 0.03 s a file, 16 cost 0.14 s, 4,000 cost 85 s; 8 or fewer cost
// nothing measurable on ordinary paths.
constexpr unsigned kMostWildcards = 8;

// Finds, in the section lines of an .editorconfig read a block at a time, the
// first whose pattern chains more wildcards (* and ?) in one alternative
// (between braces and commas) than the library matches in reasonable time.
// Only bounds the cost: what the patterns mean is the library's to say.
class PatternMeter {
public:
    void add(std::string_view block) {
        for (const char c : block) {
            if (found_ != 0) return;
            take(c);
        }
    }
    std::size_t costlyLine() const { return found_; }  // 0: none

private:
    void take(char c) {
        if (c == '\n') {
            ++line_;
            state_ = State::lineStart;
            return;
        }
        switch (state_) {
            case State::lineStart:
                if (c == ' ' || c == '\t') return;
                state_ = c == '[' ? State::section : State::other;
                chain_ = 0;
                return;
            case State::other: return;
            case State::escaped: state_ = State::section; return;
            case State::section:
                if (c == '\\') {
                    state_ = State::escaped;
                } else if (c == ',' || c == '{' || c == '}') {
                    chain_ = 0;
                } else if ((c == '*' || c == '?') && ++chain_ > kMostWildcards) {
                    found_ = line_;
                }
                return;
        }
    }

    enum class State { lineStart, section, escaped, other };
    State state_ = State::lineStart;
    unsigned chain_ = 0;
    std::size_t line_ = 1;
    std::size_t found_ = 0;
};

// What is wrong with the .editorconfig of a folder, where it has one that
// the library can't read as a file (a FIFO or device it would wait on, or
// one it may not read, which it would pass over as if there were none), or
// one with a pattern it would take seconds a file to match. Empty where it
// is a readable regular file or there is none; present tells whether
// there is one (or may be).
std::string faultOfRulesFile(const std::string& folder, bool& present) {
    const std::string path = (folder.empty() ? "" : folder) + "/.editorconfig";
    FileStatus st{};
    present = true;
    if (sys().fstatat(AT_FDCWD, path.c_str(), &st, 0) != 0) {
        present = errno != ENOENT && errno != ENOTDIR;
        return present ? path + ": " + reasonOf(errno) : "";
    }
    if (!S_ISREG(st.st_mode)) return path + ": not a regular file, so its rules can't be read";
    const Descriptor fd(sys().openat(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (fd.get() < 0) return path + ": " + reasonOf(errno);
    PatternMeter meter;
    char block[4096];
    for (;;) {
        const ssize_t got = sys().read(fd.get(), block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return path + ": " + reasonOf(errno);
        if (got == 0) break;
        meter.add({block, static_cast<std::size_t>(got)});
        if (meter.costlyLine() != 0) {
            return path + ":" + std::to_string(meter.costlyLine()) + ": a pattern of more than " +
                   std::to_string(kMostWildcards) +
                   " wildcards in one alternative, which the EditorConfig library takes seconds a file to match";
        }
    }
    return {};
}

// What a folder's .editorconfig is to a lookup: its fault (faultOfRulesFile),
// and whether the folder has one. Each folder looked at once by each job
// (its own cache, of bounded size).
struct FolderRules {
    std::string fault;
    bool present = false;
};
const FolderRules& folderRules(const std::string& folder) {
    thread_local std::unordered_map<std::string, FolderRules> known;
    if (known.size() > 4096) known.clear();
    auto at = known.find(folder);
    if (at == known.end()) {
        FolderRules rules;
        rules.fault = faultOfRulesFile(folder, rules.present);
        at = known.emplace(folder, std::move(rules)).first;
    }
    return at->second;
}

// The first fault of the .editorconfig files above a file.
std::string faultAbove(const std::string& absolutePath) {
    for (std::size_t end = absolutePath.rfind('/'); end != std::string::npos && end != 0;
         end = absolutePath.rfind('/', end - 1)) {
        const FolderRules& rules = folderRules(absolutePath.substr(0, end));
        if (!rules.fault.empty()) return rules.fault;
    }
    return folderRules("").fault;
}

// Whether folder is below (or is) above, with no .editorconfig in the
// folders from it up to above's child: then its chain of files is above's
// and those over it.
bool chainReaches(const std::string& folder, const std::string& above) {
    if (folder.size() < above.size() || folder.compare(0, above.size(), above) != 0) return false;
    if (folder.size() > above.size() && folder[above.size()] != '/') return false;
    for (std::string at = folder; at.size() > above.size(); at.resize(at.rfind('/'))) {
        if (folderRules(at).present) return false;
    }
    return true;
}

}  // namespace

namespace {

// The widest tab taken: wider ones are as unset.
constexpr std::uint64_t kMostTabWidth = 1024;

// A whole number of decimal digits alone, at most 2^32; else 0.
std::uint64_t wholeNumber(const char* text) {
    std::uint64_t n = 0;
    if (*text == '\0') return 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        n = n * 10 + static_cast<std::uint64_t>(*p - '0');
        if (n > (std::uint64_t{1} << 32)) return 0;
    }
    return n;
}

// One property the library gives, into answer; unknown values are as unset.
void takeProperty(const char* name, const char* value, EditorconfigRule& answer) {
    if (strcasecmp(name, "end_of_line") == 0) {
        for (auto [word, end] : {std::pair{"lf", kLfLineEnd}, {"crlf", kCrLfLineEnd}, {"cr", kCrLineEnd}}) {
            if (strcasecmp(value, word) == 0) {
                answer.hasEnd = true;
                answer.end = end;
            }
        }
    } else if (strcasecmp(name, "charset") == 0) {
        const bool plain = strcasecmp(value, "utf-8") == 0;
        if (plain || strcasecmp(value, "utf-8-bom") == 0) {
            answer.bom = plain ? Edge::remove : Edge::add;
            answer.charset = plain ? "utf-8" : "utf-8-bom";
        } else if (strcasecmp(value, "utf-16le") == 0 || strcasecmp(value, "utf-16be") == 0) {
            answer.encoding = strcasecmp(value, "utf-16le") == 0 ? Encoding::utf16le : Encoding::utf16be;
            answer.charset = answer.encoding == Encoding::utf16le ? "utf-16le" : "utf-16be";
        }
    } else if (strcasecmp(name, "insert_final_newline") == 0) {
        if (strcasecmp(value, "true") == 0) answer.finalLineEnd = Edge::add;
        if (strcasecmp(value, "false") == 0) answer.finalLineEnd = Edge::remove;
    } else if (strcasecmp(name, "trim_trailing_whitespace") == 0) {
        if (strcasecmp(value, "true") == 0) answer.trimBlanks = true;
        if (strcasecmp(value, "false") == 0) answer.trimBlanks = false;
    } else if (strcasecmp(name, "indent_style") == 0) {
        if (strcasecmp(value, "tab") == 0) answer.indent = EditorconfigRule::Indent::tab;
        if (strcasecmp(value, "space") == 0) answer.indent = EditorconfigRule::Indent::space;
    } else if (strcasecmp(name, "tab_width") == 0) {
        if (const std::uint64_t n = wholeNumber(value); n != 0 && n <= kMostTabWidth)
            answer.tabWidth = static_cast<unsigned>(n);
    } else if (strcasecmp(name, "max_line_length") == 0) {
        answer.maxLineLength = wholeNumber(value);  // off, unset: 0
    }
}

}  // namespace

EditorconfigRule editorconfigRuleOf(const std::string& absolutePath) {
    // Called from every job at once: the library keeps what a lookup finds
    // in its handle and its calls' own variables, nothing shared (HACKING.md
    // says what was read).
    EditorconfigRule answer;
    if (std::string fault = faultAbove(absolutePath); !fault.empty()) {
        answer.failed = true;
        answer.error = std::move(fault);
        return answer;
    }
    // The library keeps for good what it had read of the files above when
    // one fails to parse: a folder's files share their chain of files, and
    // so do the folders below the one whose file failed, down to the next
    // that has one; so these lookups fail at the library once a job.
    thread_local std::unordered_map<std::string, std::string> unparsed;
    thread_local std::vector<std::pair<std::string, std::string>> unparsedFiles;  // its folder, the error
    const std::string folder = absolutePath.substr(0, absolutePath.rfind('/'));
    if (const auto failed = unparsed.find(folder); failed != unparsed.end()) {
        answer.failed = true;
        answer.error = failed->second;
        return answer;
    }
    for (const auto& [above, error] : unparsedFiles) {
        if (chainReaches(folder, above)) {
            answer.failed = true;
            answer.error = error;
            if (unparsed.size() > 4096) unparsed.clear();
            unparsed.emplace(folder, error);
            return answer;
        }
    }
    editorconfig_handle handle = editorconfig_handle_init();
    if (handle == nullptr) {
        answer.failed = true;
        answer.error = "reading .editorconfig: out of memory";
        return answer;
    }
    const int status = editorconfig_parse(absolutePath.c_str(), handle);
    if (status != 0) {
        answer.failed = true;
        const char* file = editorconfig_handle_get_err_file(handle);
        answer.error = status > 0 ? std::string(file != nullptr ? file : ".editorconfig") + ":" +
                                        std::to_string(status) + ": can't be read as .editorconfig"
                                  : std::string("reading .editorconfig: ") + editorconfig_get_error_msg(status);
        if (status > 0) {
            if (unparsed.size() > 4096) unparsed.clear();
            unparsed.emplace(folder, answer.error);
            // The file's folder, where the library names it by its whole path.
            const std::string failedFile = file != nullptr ? file : "";
            if (failedFile.size() > 1 && failedFile[0] == '/' &&
                failedFile.compare(failedFile.rfind('/'), std::string::npos, "/.editorconfig") == 0) {
                if (unparsedFiles.size() > 64) unparsedFiles.clear();
                unparsedFiles.emplace_back(failedFile.substr(0, failedFile.rfind('/')), answer.error);
            }
        }
    } else {
        const int count = editorconfig_handle_get_name_value_count(handle);
        for (int i = 0; i < count; ++i) {
            const char* name = nullptr;
            const char* value = nullptr;
            editorconfig_handle_get_name_value(handle, i, &name, &value);
            if (name == nullptr || value == nullptr) continue;
            takeProperty(name, value, answer);
        }
    }
    (void)editorconfig_handle_destroy(handle);  // frees what it holds: nothing to report
    return answer;
}

#else

bool editorconfigBuilt() { return false; }

EditorconfigRule editorconfigRuleOf(const std::string&) {
    EditorconfigRule answer;
    answer.failed = true;
    answer.error = "this lnmap-files was built without the EditorConfig library";
    return answer;
}

#endif

}  // namespace lnmap::files
