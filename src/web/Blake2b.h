#pragma once
// BLAKE2b (RFC 7693), for the prehashed signatures the page checks: the browser's
// WebCrypto has no BLAKE2. Sequential mode only, with an optional key (the RFC's own
// self-test needs one).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vantrel {

class CBlake2b {
public:
    static constexpr std::size_t kBlockBytes = 128;
    static constexpr std::size_t kMaxOutBytes = 64;
    static constexpr std::size_t kMaxKeyBytes = 64;

    // `outBytes` from 1 to 64, a key of at most 64 bytes; false (and nothing usable) else.
    bool Begin(std::size_t outBytes, std::span<const std::uint8_t> key = {});
    void Update(std::span<const std::uint8_t> data);
    // `out` holds the `outBytes` given to Begin.
    void Finish(std::span<std::uint8_t> out);

private:
    void Compress(const std::uint8_t* block, bool last);

    std::array<std::uint64_t, 8> m_h{};
    std::array<std::uint8_t, kBlockBytes> m_block{};
    std::size_t m_filled = 0;
    std::uint64_t m_countLow = 0; // bytes hashed so far, as the 128-bit counter t
    std::uint64_t m_countHigh = 0;
    std::size_t m_outBytes = 0;
};

} // namespace vantrel
