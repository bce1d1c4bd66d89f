#include "files/stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/decide/decision.h"
#include "files/facts/inspect.h"
#include "files/rules/file_rule.h"
#include "files/system/io.h"
#include "files/system/system.h"
#include "files/text/stream_conversion.h"

namespace lnmap::files {

namespace {

const char kName[] = "-";

// Standard input passed on as it is, the head first: empty, or why not.
std::string passOn(JobBuffers& buffers, std::size_t headBytes, Report& report) {
    auto put = [](const unsigned char* from, std::size_t size) { return writeAllTo(STDOUT_FILENO, from, size); };
    if (int err = put(buffers.head.data(), headBytes); err != 0) return "writing: " + reasonOf(err);
    for (;;) {
        const ssize_t got = readSome(STDIN_FILENO, buffers.head.data(), buffers.head.size());
        if (got < 0) return "reading: " + reasonOf(errno);
        if (got == 0) return {};
        report.read(static_cast<std::uint64_t>(got));
        if (int err = put(buffers.head.data(), static_cast<std::size_t>(got)); err != 0)
            return "writing: " + reasonOf(err);
    }
}

// What a stream left as it is says: passed on unchanged, or why it failed.
void tellPassedOn(Report& report, Outcome outcome, const std::string& failure, const char* why) {
    report.told(kName, failure.empty() ? outcome : Outcome::failed,
                failure.empty() ? std::string("passed on unchanged: ") + why : failure);
}

}  // namespace

bool namesStream(const Settings& settings) {
    return settings.operands.size() == 1 && settings.operands[0] == kName && settings.files0From.empty();
}

void convertStream(const Settings& settings, Report& report, const std::atomic<int>& stop) {
    JobBuffers buffers;
    // The command line's rule: a stream has no name for the tree's rules.
    const FileRule rule = ruleOf(settings, GitRule{}, EditorconfigRule{});
    FileStatus st{};
    if (sys().fstat(STDIN_FILENO, &st) != 0) {
        report.told(kName, Outcome::failed, "reading: " + reasonOf(errno));
        return;
    }
    st.st_size = 0;  // read to the end whatever it is
    // Counted to its end, as a file is, with --info and --check; else judged
    // by its head, which is read before anything is written.
    const bool converting = !settings.telling() && !settings.checking();
    const Inspection seen = inspect(STDIN_FILENO, st, lookingFor(settings, rule, stop, converting), buffers, report);
    const Decision decision = decide(settings, rule, seen);
    if (!converting || decision.outcome == Outcome::failed) {
        tell(report, kName, decision);
        return;
    }
    if (decision.outcome == Outcome::binary) {
        tellPassedOn(report, Outcome::binary, passOn(buffers, seen.filled, report),
                     seen.controls ? "holds control characters (binary by git's test; --convert-binary converts it)"
                                   : "holds a NUL byte (--convert-binary converts it)");
        return;
    }
    if (decision.outcome == Outcome::notUtf8) {
        tellPassedOn(report, Outcome::notUtf8, passOn(buffers, seen.filled, report),
                     "not valid UTF-8, so no byte order mark is added");
        return;
    }
    // Written out whether or not it changes. Past the head, NUL bytes are
    // converted around as text: what was written can't be taken back.
    StreamConversion how = decision.how;
    how.source = ContentSource::headFirst;
    how.convertBinary = true;
    how.holdFinal = true;
    const Written written = writeConversion(how, STDIN_FILENO, STDOUT_FILENO, buffers, report, stop);
    // Converted without the mark it can't take: said, as of a file named.
    if (written.done() && !decision.reason.empty()) {
        report.told(kName, Outcome::notUtf8, decision.reason);
        return;
    }
    report.told(kName, written.done() ? Outcome::converted : Outcome::failed, written.why());
}

}  // namespace lnmap::files
