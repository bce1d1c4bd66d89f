/*
 * Translates standard input byte by byte: each byte either completes a source line end, which
 * sends the gathered line and then the target line end, or joins the line buffer.
 */
#include "model_translation.h"

#include "byte_streams.h"
#include "platform.h"
#include "translate.h"

namespace lnmap::testing {

namespace {

unsigned char lineBuffer[256];
int lineLength;

void handOverLine() {
    lineBuffer[lineLength] = 0;
    putBytes(lineBuffer, lineLength);
    lineLength = 0;
}

}  // namespace

int runModelTranslation() {
    const Platform& os = platform();
    os.setBinaryMode();
    const std::uint32_t size = workBlockSize();
    unsigned char* block = os.allocateBlock(size);
    if (block == nullptr) return kStatusNoMemory;
    setUpStreams(block, size);
    lineLength = 0;

    for (unsigned char b = nextByte(); b != 0; b = nextByte()) {
        if (matchLineEnd(b)) {
            handOverLine();
            putBytes(targetLineEnd.bytes, targetLineEnd.length);
        } else {
            lineBuffer[lineLength++] = b;
            // At 255 bytes the line goes out early, so that the terminating zero still fits at
            // index 255 of the 256-byte buffer.
            if (lineLength > 254) handOverLine();
        }
    }
    handOverLine();
    flushOutput(pendingOutput());

    StreamErrors errors = streamErrors();
    return errors.read != 0 || errors.write != 0 ? kStatusStreamFailed : kStatusDone;
}

}  // namespace lnmap::testing
