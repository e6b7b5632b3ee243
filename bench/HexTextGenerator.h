#pragma once
// Synthetic firmware texts for the benchmarks: a whole flash image as Intel HEX, the
// shape a real build for the device has at its largest.

#include "cipher/Cipher.h"

#include <cstdint>
#include <vector>

namespace vantrel {

// An Intel HEX text with CR LF line ends covering `imageBytes` of program flash from
// its start: data records of 16 bytes, an extended linear address record before each
// 64 KiB, and an end-of-file record. The data are a fixed pseudo-random sequence, so
// every run checksums the same image. `imageBytes` is rounded down to 16.
std::vector<std::uint8_t> MakeHexText(std::uint32_t imageBytes);

// Enciphers a plain text as a firmware file is stored: the inverse transform over the
// whole blocks, the last length % 16 bytes left plain.
void EncipherFirmwareText(std::vector<std::uint8_t>& text, const CCipherSettings& settings);

} // namespace vantrel
