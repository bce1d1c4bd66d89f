#include "messages.h"

#include <cstdio>
#include <cstring>

namespace lnmap {

namespace {

// Writes one message to standard error. There is nowhere left to report a
// failure of standard error itself, so its result is deliberately dropped.
template <typename... Values>
void say(const char* format, Values... values) {
    (void)std::fprintf(stderr, format, values...);
}

}  // namespace

void printBanner() { say("End-of-line mapping filter\n"); }

void printUsage() {
    say("\nTranslates end of line characters. Parameters:");
    say("\n\n\tlnmap [-?] -ffmtstr -tfmtstr\n\n");
    say("where -f indicates format to translate from, and -t is\nthe destination format.\n");
    say("and fmtstr is one of the following:\n");
    say("\tmac\tuses <CR> = 0x%X\n", 13U);
    say("\tdos,os2\tuses <CR><LF> = 0x%X,0x%X\n", 13U, 10U);
    say("\tunix\tuses <LF> = 0x%X\n\n", 10U);
}

void printParameterError() { say("\nError in parameters.\n"); }

void printStreamErrors(StreamErrors errors) {
    if (errors.read != 0) say("\nError reading standard input: %s\n", std::strerror(errors.read));
    if (errors.write != 0) say("\nError writing standard output: %s\n", std::strerror(errors.write));
}

}  // namespace lnmap
