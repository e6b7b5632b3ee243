#include "codec/Crc16.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(Crc16, CheckValues) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint16_t crc;
    };
    const std::string digits = "123456789";
    const Case cases[] = {
        {{}, 0x0000},
        {{0x01}, 0x1021},
        {{0x02}, 0x2042},
        {{0x05}, 0x50A5},
        {{digits.begin(), digits.end()}, 0x31C3},
        {{0x04, 0x00, 0x00, 0x00, 0x9D, 0x00, 0x10, 0x00, 0x00, 0xCD, 0xAB}, 0x471C},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputeCrc16(c.bytes.data(), std::uint32_t(c.bytes.size())), c.crc);
    }
}

// A message followed by its CRC, high byte first, checks to zero: true of any correct
// non-reflected CRC without a final XOR, whatever the table looks like.
TEST(Crc16, MessageWithItsCrcChecksToZero) {
    std::vector<std::uint8_t> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = std::uint8_t(i * 37 + 11);
    }
    const std::uint16_t crc = ComputeCrc16(bytes.data(), std::uint32_t(bytes.size()));
    bytes.push_back(std::uint8_t(crc >> 8));
    bytes.push_back(std::uint8_t(crc));
    EXPECT_EQ(ComputeCrc16(bytes.data(), std::uint32_t(bytes.size())), 0);
}

} // namespace
} // namespace vantrel
