// lnmap: rewrites the line ends of standard input onto standard output.
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/run.h"

using namespace lnmap;

namespace {

// Bits of options still missing.
constexpr unsigned kFromMissing = 2;
constexpr unsigned kToMissing = 1;

int refuseParameters() {
    printParameterError();
    printUsage();
    return kStatusBadParameters;
}

}  // namespace

int main(int argc, char** argv) {
    printBanner();
    unsigned missing = kFromMissing | kToMissing;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (*arg == '-') ++arg;  // the dash is optional; only one is skipped
        switch (*arg) {
            case '?': printUsage(); return kStatusDone;
            case 'f':
                missing &= ~kFromMissing;
                setLineEndFromName(sourceLineEnd, arg + 1);
                break;
            case 't':
                missing &= ~kToMissing;
                setLineEndFromName(targetLineEnd, arg + 1);
                break;
            default: return refuseParameters();
        }
    }
    if (missing != 0) return refuseParameters();

    TranslationRun run(sourceLineEnd, targetLineEnd, standardStreams());
    int status = runTranslation(run);
    if (status == kStatusFailed) printStreamErrors(run.streams.streamErrors());
    return status;
}
