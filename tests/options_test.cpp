#include "cli/options.h"

#include <gtest/gtest.h>

namespace lnmap {
namespace {

TEST(FormatName, Table) {
    struct {
        const char* name;
        std::uint8_t first;
        std::int32_t length;
    } const rows[] = {
        {"mac", 0x0D, 1},
        {"MAC", 0x0D, 1},
        {"mAc", 0x0D, 1},
        {"unix", 0x0A, 1},
        {"UNIX", 0x0A, 1},
        {"UnIx", 0x0A, 1},
        {"dos", 0x0D, 2},
        {"os2", 0x0D, 2},
        {"DOS", 0x0D, 2},
        {"xyz", 0x0D, 2},
        {"", 0x0D, 2},
        {"ma", 0x0D, 2},
        {"macx", 0x0D, 2},
        {"unixx", 0x0D, 2},
        {"uni", 0x0D, 2},
        {" mac", 0x0D, 2},
        {"mac ", 0x0D, 2},  // only the whole name counts
        {"\xcd"
         "ac",
         0x0D, 2},  // 0xCD is not an M: high bytes are not folded
        {"un\xc9x", 0x0D, 2},
    };
    for (const auto& row : rows) {
        LineEnd e = {{0x55, 0x66}, 7};
        setLineEndFromName(e, row.name);
        EXPECT_EQ(e.bytes[0], row.first) << '"' << row.name << '"';
        EXPECT_EQ(e.length, row.length) << '"' << row.name << '"';
        if (row.length == 2) {
            EXPECT_EQ(e.bytes[1], 0x0A) << '"' << row.name << '"';
        }
    }
}

// A one-byte name writes only the first byte and the length: the second byte
// keeps what it held, whatever that was; a pair name writes both.
TEST(FormatName, OneByteNameLeavesTheSecondByteAlone) {
    for (const char* name : {"mac", "unix"}) {
        LineEnd e = {{0x55, 0x66}, 7};
        setLineEndFromName(e, name);
        EXPECT_EQ(e.bytes[1], 0x66) << name;
    }
    LineEnd e = {{0x55, 0x66}, 7};
    setLineEndFromName(e, "dos");
    EXPECT_EQ(e.bytes[1], 0x0A);
}

}  // namespace
}  // namespace lnmap
