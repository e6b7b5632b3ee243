#include "codec/Crc16.h"

#include <array>

namespace vantrel {
namespace {

// Entry k is the carry-less product of k and 0x1021: one nibble of the register at a time.
constexpr std::array<std::uint16_t, 16> MakeNibbleTable() {
    std::array<std::uint16_t, 16> table{};
    for (unsigned k = 0; k < 16; ++k) {
        unsigned v = 0;
        for (unsigned bit = 0; bit < 4; ++bit) {
            if (k & (1u << bit)) {
                v ^= 0x1021u << bit;
            }
        }
        table[k] = std::uint16_t(v);
    }
    return table;
}

constexpr auto kNibbleTable = MakeNibbleTable();
static_assert(kNibbleTable[1] == 0x1021 && kNibbleTable[2] == 0x2042 && kNibbleTable[15] == 0xF1EF);

} // namespace

std::uint16_t ComputeCrc16(const std::uint8_t* bytes, std::uint32_t count) {
    unsigned crc = 0;
    for (std::uint32_t n = 0; n < count; ++n) {
        const unsigned b = bytes[n];
        crc = ((crc << 4) ^ kNibbleTable[((crc >> 12) ^ (b >> 4)) & 0x0F]) & 0xFFFF;
        crc = ((crc << 4) ^ kNibbleTable[((crc >> 12) ^ b) & 0x0F]) & 0xFFFF;
    }
    return std::uint16_t(crc);
}

} // namespace vantrel
