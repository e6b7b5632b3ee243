#pragma once
#include <cstdint>

namespace vantrel {

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
// Returns 0 for count 0. Reentrant.
std::uint16_t ComputeCrc16(const std::uint8_t* bytes, std::uint32_t count);

} // namespace vantrel
