/*
 * Performs a whole translation by pulling single bytes from the run's streams, gathering ordinary
 * ones in a line buffer and writing the target line end wherever the run recognises a source one.
 * Streams must be set up on the allocated block before the first byte is asked for, and the output
 * still pending is flushed before the errors are read for the status.
 */
#include "harness/model_translation.h"

#include "cli/platform.h"
#include "cli/run.h"
#include "engine/byte_streams.h"
#include "engine/translate.h"

namespace lnmap::testing {

namespace {

struct LineBuffer {
    unsigned char bytes[256];
    int length = 0;

    void handOver(TranslationRun& run) {
        // length is at most 255 here, so the terminating zero still fits in the 256 bytes.
        bytes[length] = 0;
        run.streams.putBytes(bytes, length);
        length = 0;
    }
};

}  // namespace

int runModelTranslation(TranslationRun& run) {
    const Platform& os = platform();
    os.setBinaryMode();
    unsigned char* block = os.allocateBlock(run.workBlockSize);
    if (block == nullptr) return kStatusNoMemory;
    run.streams.setUpStreams(block, run.workBlockSize);
    LineBuffer line;

    for (unsigned char b = run.streams.nextByte(); b != 0; b = run.streams.nextByte()) {
        if (run.matchLineEnd(b)) {
            line.handOver(run);
            run.streams.putBytes(run.targetLineEnd.bytes, run.targetLineEnd.length);
        } else {
            line.bytes[line.length++] = b;
            // A long line leaves in pieces: 300 ordinary bytes go out as 255 and then 45.
            if (line.length > 254) line.handOver(run);
        }
    }
    // Hands over a last line that had no line end to trigger it.
    line.handOver(run);
    run.streams.flushOutput(run.streams.pendingOutput());

    StreamErrors errors = run.streams.streamErrors();
    return errors.read != 0 || errors.write != 0 ? kStatusFailed : kStatusDone;
}

}  // namespace lnmap::testing
