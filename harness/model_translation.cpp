#include "model_translation.h"

#include "byte_streams.h"
#include "platform.h"
#include "translate.h"

namespace lnmap::testing {

namespace {

struct LineBuffer {
    unsigned char bytes[256];
    int length = 0;

    void handOver(TranslationRun& run) {
        bytes[length] = 0;
        run.putBytes(bytes, length);
        length = 0;
    }
};

}  // namespace

int runModelTranslation(TranslationRun& run) {
    const Platform& os = platform();
    os.setBinaryMode();
    unsigned char* block = os.allocateBlock(run.workBlockSize);
    if (block == nullptr) return kStatusNoMemory;
    run.setUpStreams(block, run.workBlockSize);
    LineBuffer line;

    for (unsigned char b = run.nextByte(); b != 0; b = run.nextByte()) {
        if (run.matchLineEnd(b)) {
            line.handOver(run);
            run.putBytes(run.targetLineEnd.bytes, run.targetLineEnd.length);
        } else {
            line.bytes[line.length++] = b;
            if (line.length > 254) line.handOver(run);
        }
    }
    line.handOver(run);
    run.flushOutput(run.pendingOutput());

    StreamErrors errors = run.streamErrors();
    return errors.read != 0 || errors.write != 0 ? kStatusStreamFailed : kStatusDone;
}

}  // namespace lnmap::testing
