#include "messages.h"

#include <cstdio>
#include <cstring>

namespace lnmap {

void printBanner() { std::fprintf(stderr, "End-of-line mapping filter\n"); }

void printUsage() {
    std::fprintf(stderr, "\nTranslates end of line characters. Parameters:");
    std::fprintf(stderr, "\n\n\tlnmap [-?] -ffmtstr -tfmtstr\n\n");
    std::fprintf(stderr, "where -f indicates format to translate from, and -t is\nthe destination format.\n");
    std::fprintf(stderr, "and fmtstr is one of the following:\n");
    std::fprintf(stderr, "\tmac\tuses <CR> = 0x%X\n", 13U);
    std::fprintf(stderr, "\tdos,os2\tuses <CR><LF> = 0x%X,0x%X\n", 13U, 10U);
    std::fprintf(stderr, "\tunix\tuses <LF> = 0x%X\n\n", 10U);
}

void printParameterError() { std::fprintf(stderr, "\nError in parameters.\n"); }

void printStreamErrors(StreamErrors errors) {
    if (errors.read != 0) std::fprintf(stderr, "\nError reading standard input: %s\n", std::strerror(errors.read));
    if (errors.write != 0) std::fprintf(stderr, "\nError writing standard output: %s\n", std::strerror(errors.write));
}

}  // namespace lnmap
