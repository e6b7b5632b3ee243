#pragma once
#include <cstdint>

namespace vantrel {

// PIC32 program flash as the image sees it: cached-segment (KSEG0) addresses.
constexpr std::uint32_t kFlashImageBase = 0x9D000000u;
constexpr std::uint32_t kFlashImageSize = 0x00100000u; // 1 MiB
constexpr std::uint32_t kFlashImageEnd = kFlashImageBase + kFlashImageSize;
// Boot flash and configuration words start here; the image leaves them out.
constexpr std::uint32_t kBootFlashStart = 0x9FC00000u;
constexpr std::uint32_t kKseg0Bit = 0x80000000u;
// The device writes a byte by its physical address, the low 29 bits of any form given:
// KSEG0 0x9D......, KSEG1 0xBD......, physical 0x1D...... all reach program flash.
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr std::uint32_t kFlashPhysicalBase = kFlashImageBase & kPhysicalMask;

// The FlashImage index of the byte the device writes for `address` (any form), or
// kFlashImageSize or more when that byte is not in program flash (boot flash, the
// configuration words, no memory at all).
constexpr std::uint32_t ImageIndexOf(std::uint32_t address) {
    return (address & kPhysicalMask) - kFlashPhysicalBase;
}
constexpr std::uint8_t kErasedByte = 0xFF;

// What a firmware writes into program flash: the window around it and its CRC.
struct ImageSummary {
    std::uint32_t m_start = 0;  // KSEG0 address, a multiple of 4
    std::uint32_t m_length = 0; // bytes, a multiple of 4
    std::uint16_t m_crc = 0;    // ComputeCrc16 of the window
    // Bytes the file writes outside program flash (boot flash, configuration words,
    // anything else), each address once: no verify of the window covers them. Every
    // byte of program flash the file writes, through any address form, is in the window.
    std::uint32_t m_uncoveredBytes = 0;

    // True when every byte the file writes lies inside the window, so that the window's
    // CRC speaks for all of the file.
    bool AllInWindow() const { return m_uncoveredBytes == 0; }
};

// Intel HEX record types.
constexpr std::uint8_t kRecordData = 0x00;
constexpr std::uint8_t kRecordEndOfFile = 0x01;
constexpr std::uint8_t kRecordExtendedSegment = 0x02;
constexpr std::uint8_t kRecordStartSegment = 0x03;
constexpr std::uint8_t kRecordExtendedLinear = 0x04;
constexpr std::uint8_t kRecordStartLinear = 0x05;

// The widest line the record reader looks at, not counting its CR LF.
constexpr std::uint32_t kLineWindow = 45;
// ':' and 22 pairs at most, so no record is longer than this.
constexpr std::uint16_t kMaxRecordBytes = 22;
constexpr std::uint8_t kMaxDataBytes = 16;

} // namespace vantrel
