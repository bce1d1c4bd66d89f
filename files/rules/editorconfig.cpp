/*
 * Looks up the EditorConfig properties of one absolute path and reduces them to an
 * EditorconfigRule: line end, byte order mark, encoding and final line end. The library finds and
 * matches the .editorconfig files; the loop here picks out the names and values it knows and
 * passes over the others. A lookup that can't be made comes back with failed and error set, which
 * is how ruleOf tells it from a file without rules. Built without the library, the second half
 * answers so for any path.
 */
#include "files/rules/editorconfig.h"

#if LNMAP_HAVE_EDITORCONFIG
#include <editorconfig/editorconfig.h>
#include <strings.h>

#include <utility>
#endif

namespace lnmap::files {

#if LNMAP_HAVE_EDITORCONFIG

bool editorconfigBuilt() { return true; }

EditorconfigRule editorconfigRuleOf(const std::string& absolutePath) {
    // Called from every job at once: the library keeps what a lookup finds
    // in its handle and its calls' own variables, nothing shared (HACKING.md
    // says what was read).
    EditorconfigRule answer;
    editorconfig_handle handle = editorconfig_handle_init();
    if (handle == nullptr) {
        answer.failed = true;
        answer.error = "reading .editorconfig: out of memory";
        return answer;
    }
    const int status = editorconfig_parse(absolutePath.c_str(), handle);
    // A positive status is the number of the line that couldn't be parsed, a negative one another
    // error: 12 in /a/.editorconfig gives "/a/.editorconfig:12: can't be read as .editorconfig".
    // The message is built before the handle, which owns the file name, is destroyed.
    if (status != 0) {
        answer.failed = true;
        const char* file = editorconfig_handle_get_err_file(handle);
        answer.error = status > 0 ? std::string(file != nullptr ? file : ".editorconfig") + ":" +
                                        std::to_string(status) + ": can't be read as .editorconfig"
                                  : std::string("reading .editorconfig: ") + editorconfig_get_error_msg(status);
    } else {
        const int count = editorconfig_handle_get_name_value_count(handle);
        for (int i = 0; i < count; ++i) {
            const char* name = nullptr;
            const char* value = nullptr;
            editorconfig_handle_get_name_value(handle, i, &name, &value);
            if (name == nullptr || value == nullptr) continue;
            if (strcasecmp(name, "end_of_line") == 0) {
                // Another value, such as unset, leaves hasEnd as it began.
                for (auto [word, end] : {std::pair{"lf", kLfLineEnd}, {"crlf", kCrLfLineEnd}, {"cr", kCrLineEnd}}) {
                    if (strcasecmp(value, word) == 0) {
                        answer.hasEnd = true;
                        answer.end = end;
                    }
                }
            } else if (strcasecmp(name, "charset") == 0) {
                // The UTF-16 values set the encoding and leave bom alone; another charset, such as
                // latin1, sets nothing here.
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
            }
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
