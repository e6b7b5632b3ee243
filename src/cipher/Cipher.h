#pragma once
// RC6-32/16 with two key schedules of our own: one for firmware files (keyed by a
// one-byte seed) and one for the USB link (no key word). What is stored or sent is
// always the inverse transform of the plain bytes; readers apply the forward one.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantrel {

constexpr std::size_t kCipherRounds = 16;
constexpr std::size_t kCipherTableWords = 2 * kCipherRounds + 4; // 36
constexpr std::uint32_t kCipherStep = 0x9E3779B9u;               // RC6's Q32
constexpr std::uint32_t kCipherBlockBytes = 16;

using CRoundKeys = std::array<std::uint32_t, kCipherTableWords>;

// The tool's two cipher settings. They must match whoever enciphered the firmware
// files (both) and the device's bootloader (the start word).
struct CCipherSettings {
    std::uint8_t m_seed = 0x5A;
    std::uint32_t m_startWord = 0xB7E15163u;
};

// Builds the file table from the seed (only its low byte is meaningful) and the start word.
void CipherSetupFileKey(CRoundKeys& fileTable, std::uint32_t seed, std::uint32_t startWord);
// Builds the link table from the start word alone.
void CipherSetupLinkKey(CRoundKeys& linkTable, std::uint32_t startWord);

// Forward transform over the whole 16-byte blocks at the start of the buffer, in place.
// The last length % 16 bytes are stored plain and stay as they are.
void CipherFileDecode(const CRoundKeys& fileTable, std::uint8_t* buffer, std::uint32_t length);
// The inverse of CipherFileDecode: what firmware makers run to produce a file.
void CipherFileEncode(const CRoundKeys& fileTable, std::uint8_t* buffer, std::uint32_t length);

// Inverse (encode) and forward (decode) transform for report payloads, in place.
// Only whole blocks are touched: a trailing partial block is left alone, so nothing
// beyond `length` bytes is ever read or written. The link always passes 64.
void CipherLinkEncode(const CRoundKeys& linkTable, std::uint8_t* buffer, std::uint32_t length);
void CipherLinkDecode(const CRoundKeys& linkTable, std::uint8_t* buffer, std::uint32_t length);

// Single-block primitives, exposed for tests against published RC6 vectors.
void CipherForwardBlock(const CRoundKeys& table, std::uint8_t* block);
void CipherInverseBlock(const CRoundKeys& table, std::uint8_t* block);

// Both tables for one pair of settings.
struct CCipherKeys {
    CRoundKeys m_fileTable{};
    CRoundKeys m_linkTable{};

    void Setup(const CCipherSettings& settings) {
        CipherSetupFileKey(m_fileTable, settings.m_seed, settings.m_startWord);
        CipherSetupLinkKey(m_linkTable, settings.m_startWord);
    }
};

} // namespace vantrel
