/*
 * Asks the EditorConfig library for the properties that apply to a path and keeps end_of_line
 * alone. Built without the library, the same two functions exist but each lookup fails with a
 * message, so callers need no conditional code of their own.
 */
#include "files/editorconfig.h"

#if LNMAP_HAVE_EDITORCONFIG
#include <editorconfig/editorconfig.h>
#include <strings.h>

#include <mutex>
#endif

namespace lnmap::files {

#if LNMAP_HAVE_EDITORCONFIG

bool editorconfigBuilt() { return true; }

EndOfLine editorconfigEndOfLine(const std::string& absolutePath) {
    // The library is not said to be safe on several threads at once.
    static std::mutex mutex;
    // Held until the return, so it covers the handle's whole life, the copying of error texts
    // included.
    const std::lock_guard<std::mutex> lock(mutex);
    EndOfLine answer;
    editorconfig_handle handle = editorconfig_handle_init();
    if (handle == nullptr) {
        answer.state = EndOfLine::State::failed;
        answer.error = "reading .editorconfig: out of memory";
        return answer;
    }
    const int status = editorconfig_parse(absolutePath.c_str(), handle);
    // A positive status is the line where parsing stopped, a negative one an error code that the
    // library puts into words. With status 7 the message starts with the file's name and ":7:".
    if (status != 0) {
        answer.state = EndOfLine::State::failed;
        // This text belongs to the handle, so it must be copied into the answer before the handle
        // is destroyed; it may be null.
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
            // The search goes on after a match, so a later known value would replace an earlier
            // one.
            if (name == nullptr || value == nullptr || strcasecmp(name, "end_of_line") != 0) continue;
            // Values are matched in any case. One that fits no branch, such as "unset", leaves the
            // answer at none, which is no error.
            if (strcasecmp(value, "lf") == 0) {
                answer = {EndOfLine::State::found, kLfLineEnd, {}};
            } else if (strcasecmp(value, "crlf") == 0) {
                answer = {EndOfLine::State::found, kCrLfLineEnd, {}};
            } else if (strcasecmp(value, "cr") == 0) {
                answer = {EndOfLine::State::found, kCrLineEnd, {}};
            }
        }
    }
    (void)editorconfig_handle_destroy(handle);  // frees what it holds: nothing to report
    return answer;
}

#else

bool editorconfigBuilt() { return false; }

// The state is failed rather than none, because ruleOf passes over none and would go on to -t.
EndOfLine editorconfigEndOfLine(const std::string&) {
    return {EndOfLine::State::failed, {}, "this lnmap-files was built without the EditorConfig library"};
}

#endif

}  // namespace lnmap::files
