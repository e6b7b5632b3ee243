#pragma once
#include <cstdint>

namespace vantrel {

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
// Returns 0 for count 0. Reentrant.
std::uint16_t ComputeCrc16(const std::uint8_t* bytes, std::uint32_t count);
// Goes on from `crc`, the CRC of the bytes before these: a run cut anywhere into pieces
// gives, piece by piece, what ComputeCrc16 gives for the whole.
std::uint16_t UpdateCrc16(std::uint16_t crc, const std::uint8_t* bytes, std::uint32_t count);

// The same CRC one nibble at a time from a 16-entry table: slow, but small enough to
// check by hand. The reference that ComputeCrc16's wider tables are held to.
std::uint16_t ComputeCrc16ByNibbles(const std::uint8_t* bytes, std::uint32_t count);

} // namespace vantrel
