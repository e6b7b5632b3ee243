#include "codec/Crc16.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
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
        EXPECT_EQ(ComputeCrc16ByNibbles(c.bytes.data(), std::uint32_t(c.bytes.size())), c.crc);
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

// A window checksummed record by record, as the load check does, must give the CRC of
// the whole: cut at every point, and the pieces taken in turn.
TEST(Crc16, GoesOnFromTheCrcOfThePiecesBefore) {
    std::vector<std::uint8_t> bytes(100);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = std::uint8_t(i * 151 + 7);
    }
    const auto size = std::uint32_t(bytes.size());
    const std::uint16_t whole = ComputeCrc16(bytes.data(), size);
    for (std::uint32_t cut = 0; cut <= size; ++cut) {
        EXPECT_EQ(UpdateCrc16(ComputeCrc16(bytes.data(), cut), bytes.data() + cut, size - cut),
                  whole)
            << "cut at " << cut;
    }
    std::uint16_t crc = 0;
    for (std::uint32_t at = 0; at < size; at += 13) {
        crc = UpdateCrc16(crc, bytes.data() + at, std::min<std::uint32_t>(13, size - at));
    }
    EXPECT_EQ(crc, whole);
}

// The fast CRC works eight bytes at a time: every length and start offset around that
// step, and long random runs, must give what the nibble table gives.
TEST(Crc16, WideTablesAgreeWithTheNibbleTableOnRandomData) {
    std::mt19937 random(20261216);
    std::vector<std::uint8_t> bytes(70000);
    for (std::uint8_t& b : bytes) {
        b = std::uint8_t(random());
    }
    for (std::uint32_t offset = 0; offset < 8; ++offset) {
        for (std::uint32_t count = 0; count < 40; ++count) {
            EXPECT_EQ(ComputeCrc16(bytes.data() + offset, count),
                      ComputeCrc16ByNibbles(bytes.data() + offset, count))
                << "offset " << offset << ", count " << count;
        }
    }
    for (int run = 0; run < 20; ++run) {
        const auto offset = std::uint32_t(random() % 1000);
        const auto count = std::uint32_t(random() % (bytes.size() - offset));
        EXPECT_EQ(ComputeCrc16(bytes.data() + offset, count),
                  ComputeCrc16ByNibbles(bytes.data() + offset, count))
            << "offset " << offset << ", count " << count;
    }
}

} // namespace
} // namespace vantrel
