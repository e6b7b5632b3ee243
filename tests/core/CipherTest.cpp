#include "cipher/Cipher.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <vector>

namespace vantrel {
namespace {

// Reads two digits per byte, so "593b" gives 0x59 and 0x3B. A single digit left at the end is
// dropped.
std::vector<std::uint8_t> Hex(const char* hex) {
    std::vector<std::uint8_t> out;
    for (const char* p = hex; p[0] && p[1]; p += 2) {
        out.push_back(std::uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    return out;
}

// Gives 0, 1, 2 and so on, wrapping to 0 after 255, so that neighbouring blocks differ in content.
std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t(0));
    return v;
}

// Vectors from an independent RC6-32/16 model: with seed 0 the file schedule is RC6's
// own schedule for a 4-byte zero key, which pins the round function to RC6 itself.
TEST(Cipher, ForwardTransformMatchesReferenceVectors) {
    struct Case {
        const char* name;
        // Chooses the key table; the seed is used for the file table alone.
        bool file;
        std::uint32_t seed;
        std::vector<std::uint8_t> plain;
        const char* expected;
    };
    const Case cases[] = {
        {"rc6 4-byte zero key", true, 0x00, std::vector<std::uint8_t>(16, 0),
         "593bf2bc0a73401caf7ce143f8f49b9b"},
        {"file table, default seed", true, 0x5A, Counting(16), "91233fdcdd20cd0727d56a5b9be01655"},
        {"link table", false, 0, Counting(16), "93987746439d2883286b28f4a4a31925"},
    };
    for (const Case& c : cases) {
        CRoundKeys table;
        if (c.file) {
            CipherSetupFileKey(table, c.seed, 0xB7E15163u);
        } else {
            CipherSetupLinkKey(table, 0xB7E15163u);
        }
        std::vector<std::uint8_t> block = c.plain;
        CipherForwardBlock(table, block.data());
        // The fixed result comes first, because a round trip alone would also pass with a wrong
        // transform and its matching inverse.
        EXPECT_EQ(block, Hex(c.expected)) << c.name;
        CipherInverseBlock(table, block.data());
        EXPECT_EQ(block, c.plain) << c.name;
    }
}

TEST(Cipher, FileDecodeCoversWholeBlocksOnly) {
    CCipherKeys keys;
    keys.Setup({});
    // Lengths around the block borders: nothing, one byte short, exact, one byte over, two blocks,
    // and a longer run.
    for (std::uint32_t length : {0u, 15u, 16u, 17u, 32u, 100u}) {
        const std::vector<std::uint8_t> plain = Counting(length);
        std::vector<std::uint8_t> stored = plain;
        CipherFileEncode(keys.m_fileTable, stored.data(), length);
        // Integer division rounds down: 17 gives 16 with a tail of 1, and 100 gives 96 with a tail
        // of 4.
        const std::uint32_t whole = length / 16 * 16;
        // The tail is stored plain, and every whole block is changed.
        EXPECT_TRUE(std::equal(stored.begin() + whole, stored.end(), plain.begin() + whole))
            << length;
        for (std::uint32_t b = 0; b < whole; b += 16) {
            EXPECT_FALSE(std::equal(stored.begin() + b, stored.begin() + b + 16, plain.begin() + b))
                << length << " block " << b;
        }
        CipherFileDecode(keys.m_fileTable, stored.data(), length);
        EXPECT_EQ(stored, plain) << length;
    }
}

// A firmware file is deciphered many blocks at a time (in vectors where the processor
// has them), a link report four at a time: at every length and start, each whole block
// must come out as the single-block transform gives it, and the tail stay as it was.
TEST(Cipher, FileDecodeOfAnyLengthIsTheTransformOfEachBlock) {
    CCipherKeys keys;
    keys.Setup({0x37, 0x89ABCDEFu});
    std::mt19937 random(16);
    std::vector<std::uint8_t> bytes(1300);
    for (auto& b : bytes) {
        b = std::uint8_t(random());
    }
    for (std::uint32_t length = 0; length <= 1200; ++length) {
        const std::uint32_t offset = length % 7;
        std::vector<std::uint8_t> expected(bytes.begin() + offset, bytes.begin() + offset + length);
        for (std::uint32_t b = 0; b + 16 <= length; b += 16) {
            CipherForwardBlock(keys.m_fileTable, expected.data() + b);
        }
        std::vector<std::uint8_t> decoded = bytes;
        CipherFileDecode(keys.m_fileTable, decoded.data() + offset, length);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), decoded.begin() + offset))
            << "length " << length;
        // Nothing around the buffer is touched.
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + offset, decoded.begin()));
        ASSERT_TRUE(std::equal(bytes.begin() + offset + length, bytes.end(),
                               decoded.begin() + offset + length));
    }
}

// Two equal blocks in one buffer must encode to equal results, so neither position nor the
// preceding block plays a part.
TEST(Cipher, BlocksAreIndependent) {
    CCipherKeys keys;
    keys.Setup({});
    std::vector<std::uint8_t> twice(32, 0xA5);
    CipherLinkEncode(keys.m_linkTable, twice.data(), 32);
    EXPECT_TRUE(std::equal(twice.begin(), twice.begin() + 16, twice.begin() + 16));
}

TEST(Cipher, LinkRoundTripsEitherWay) {
    CCipherKeys keys;
    keys.Setup({0x11, 0x01234567u});
    // A fixed seed gives the same pieces on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<std::uint8_t> piece(64);
        for (auto& b : piece) {
            b = std::uint8_t(random());
        }
        std::vector<std::uint8_t> a = piece;
        CipherLinkEncode(keys.m_linkTable, a.data(), 64);
        EXPECT_NE(a, piece);
        CipherLinkDecode(keys.m_linkTable, a.data(), 64);
        EXPECT_EQ(a, piece);
        // Now in the opposite order: decoding bytes that were never encoded must be undone by
        // encoding them.
        CipherLinkDecode(keys.m_linkTable, a.data(), 64);
        CipherLinkEncode(keys.m_linkTable, a.data(), 64);
        EXPECT_EQ(a, piece);
    }
}

TEST(Cipher, LinkNeverTouchesBytesBeyondTheBuffer) {
    CCipherKeys keys;
    keys.Setup({});
    // A heap buffer of exactly 20 bytes: ASan catches any access past it.
    auto buffer = std::make_unique<std::uint8_t[]>(20);
    // One whole block of 16 and a partial one of 4 bytes, all with the same value.
    std::fill_n(buffer.get(), 20, 0x33);
    CipherLinkEncode(keys.m_linkTable, buffer.get(), 20);
    CipherLinkDecode(keys.m_linkTable, buffer.get(), 20);
    EXPECT_TRUE(std::all_of(buffer.get(), buffer.get() + 20, [](auto b) { return b == 0x33; }));
    EXPECT_EQ(buffer[19], 0x33); // the partial block is left alone
}

// Changes one setting by one at a time. A different seed must leave the link table alone, while a
// different start word must change it.
TEST(Cipher, SeedChangesFileTableButNotLinkTable) {
    CCipherKeys a;
    CCipherKeys b;
    a.Setup({0x5A, 0xB7E15163u});
    b.Setup({0x5B, 0xB7E15163u});
    EXPECT_NE(a.m_fileTable, b.m_fileTable);
    EXPECT_EQ(a.m_linkTable, b.m_linkTable);
    CCipherKeys c;
    c.Setup({0x5A, 0xB7E15164u});
    EXPECT_NE(a.m_linkTable, c.m_linkTable);
}

} // namespace
} // namespace vantrel
