#include "codec/Crc16.h"

#include <array>

namespace vantrel {
namespace {

constexpr unsigned kPolynomial = 0x1021;

// Entry k is the carry-less product of k and 0x1021: one nibble of the register at a time.
constexpr std::array<std::uint16_t, 16> MakeNibbleTable() {
    std::array<std::uint16_t, 16> table{};
    for (unsigned k = 0; k < 16; ++k) {
        unsigned v = 0;
        for (unsigned bit = 0; bit < 4; ++bit) {
            if (k & (1u << bit)) {
                v ^= kPolynomial << bit;
            }
        }
        table[k] = std::uint16_t(v);
    }
    return table;
}

constexpr auto kNibbleTable = MakeNibbleTable();
static_assert(kNibbleTable[1] == 0x1021 && kNibbleTable[2] == 0x2042 && kNibbleTable[15] == 0xF1EF);

// Slicing by eight: table 0 advances the register by one byte; table j gives the effect
// of a byte that still has j zero bytes to travel behind it. Eight bytes then cost eight
// independent look-ups, which is what makes the 1 MiB image window cheap.
using SliceTables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr SliceTables MakeSliceTables() {
    SliceTables tables{};
    for (unsigned k = 0; k < 256; ++k) {
        unsigned crc = k << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000u) != 0 ? (crc << 1) ^ kPolynomial : crc << 1;
        }
        tables[0][k] = std::uint16_t(crc);
    }
    for (std::size_t j = 1; j < tables.size(); ++j) {
        for (unsigned k = 0; k < 256; ++k) {
            const unsigned previous = tables[j - 1][k];
            tables[j][k] = std::uint16_t((previous << 8) ^ tables[0][previous >> 8]);
        }
    }
    return tables;
}

constexpr SliceTables kSliceTables = MakeSliceTables();
static_assert(kSliceTables[0][1] == 0x1021 && kSliceTables[0][0xFF] == 0x1EF0);

} // namespace

std::uint16_t ComputeCrc16(const std::uint8_t* bytes, std::uint32_t count) {
    return UpdateCrc16(0, bytes, count);
}

std::uint16_t UpdateCrc16(std::uint16_t initial, const std::uint8_t* bytes, std::uint32_t count) {
    const auto& t = kSliceTables;
    unsigned crc = initial;
    std::uint32_t n = 0;
    for (; n + 8 <= count; n += 8) {
        // The register's two bytes meet the first two message bytes; the other six
        // enter as they are.
        const unsigned high = (crc >> 8) ^ bytes[n];
        const unsigned low = (crc & 0xFFu) ^ bytes[n + 1];
        crc = t[7][high] ^ t[6][low] ^ t[5][bytes[n + 2]] ^ t[4][bytes[n + 3]] ^
              t[3][bytes[n + 4]] ^ t[2][bytes[n + 5]] ^ t[1][bytes[n + 6]] ^ t[0][bytes[n + 7]];
    }
    for (; n < count; ++n) {
        crc = ((crc << 8) ^ t[0][((crc >> 8) ^ bytes[n]) & 0xFFu]) & 0xFFFFu;
    }
    return std::uint16_t(crc);
}

std::uint16_t ComputeCrc16ByNibbles(const std::uint8_t* bytes, std::uint32_t count) {
    unsigned crc = 0;
    for (std::uint32_t n = 0; n < count; ++n) {
        const unsigned b = bytes[n];
        crc = ((crc << 4) ^ kNibbleTable[((crc >> 12) ^ (b >> 4)) & 0x0F]) & 0xFFFF;
        crc = ((crc << 4) ^ kNibbleTable[((crc >> 12) ^ b) & 0x0F]) & 0xFFFF;
    }
    return std::uint16_t(crc);
}

} // namespace vantrel
