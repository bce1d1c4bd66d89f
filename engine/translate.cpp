#include "translate.h"

#include "byte_streams.h"
#include "platform.h"

namespace lnmap {

LineEnd sourceLineEnd = {{0x0D, 0x0A}, 2};
LineEnd targetLineEnd = {{0x0D, 0x0A}, 2};

namespace {

// LineBuffer: ordinary bytes gathered since the last hand-over, at most 255,
// handed to the writer as a group followed by a terminating 0.
constexpr std::int32_t kLineBufferSize = 256;
unsigned char lineBuffer[kLineBufferSize];
std::int32_t lineLength;

void handOverLine() {
    lineBuffer[lineLength] = 0;
    putBytes(lineBuffer, lineLength);
    lineLength = 0;
}

}  // namespace

bool matchLineEnd(unsigned char b) {
    if (b != sourceLineEnd.bytes[0]) return false;
    if (sourceLineEnd.length != 2) return true;
    if (peekByte() != sourceLineEnd.bytes[1]) return false;
    nextByte();
    return true;
}

int runTranslation() {
    const Platform& os = platform();
    os.setBinaryMode();
    unsigned char* block = os.allocateBlock(kWorkBlockSize);
    if (block == nullptr) return kStatusNoMemory;
    setUpStreams(block, kWorkBlockSize);
    lineLength = 0;

    for (unsigned char b = nextByte(); b != 0; b = nextByte()) {
        if (matchLineEnd(b)) {
            handOverLine();
            putBytes(targetLineEnd.bytes, targetLineEnd.length);
        } else {
            lineBuffer[lineLength++] = b;
            if (lineLength > kLineBufferSize - 2) handOverLine();
        }
    }
    handOverLine();
    flushOutput(pendingOutput());

    StreamErrors errors = streamErrors();
    return errors.read != 0 || errors.write != 0 ? kStatusStreamFailed : kStatusDone;
}

}  // namespace lnmap
