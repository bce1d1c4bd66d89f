#include "cli/messages.h"

#include <cstdio>
#include <cstring>

#include "engine/line_ends.h"

namespace lnmap {

// Each message is one formatted write to standard error. There is nowhere left
// to report a failure of standard error itself, so those results are dropped
// on purpose.

void printBanner() { (void)std::fprintf(stderr, "End-of-line mapping filter (lnmap " LNMAP_VERSION ")\n"); }

void printUsage() {
    (void)std::fprintf(stderr, "\nTranslates end of line characters. Parameters:");
    (void)std::fprintf(stderr, "\n\n\tlnmap [-?] -ffmtstr -tfmtstr\n\n");
    (void)std::fprintf(stderr, "where -f indicates format to translate from, and -t is\nthe destination format.\n");
    (void)std::fprintf(stderr, "and fmtstr is one of the following:\n");
    (void)std::fprintf(stderr, "\tmac\tuses <CR> = 0x%X\n", unsigned{CR});
    (void)std::fprintf(stderr, "\tdos,os2\tuses <CR><LF> = 0x%X,0x%X\n", unsigned{CR}, unsigned{LF});
    (void)std::fprintf(stderr, "\tunix\tuses <LF> = 0x%X\n\n", unsigned{LF});
}

void printParameterError() { (void)std::fprintf(stderr, "\nError in parameters.\n"); }

void printStreamErrors(StreamErrors errors) {
    if (errors.read != 0)
        (void)std::fprintf(stderr, "\nError reading standard input: %s\n", std::strerror(errors.read));
    if (errors.write != 0) {
        (void)std::fprintf(stderr, "\nError writing standard output: %s\n", std::strerror(errors.write));
    }
}

}  // namespace lnmap
