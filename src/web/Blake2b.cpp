#include "web/Blake2b.h"

#include <algorithm>
#include <cstring>

namespace vantrel {
namespace {

// The initialisation vector: SHA-512's, the first 64 bits of the fractional parts of the
// square roots of the first eight primes.
constexpr std::array<std::uint64_t, 8> kIv{
    0x6A09E667F3BCC908ull, 0xBB67AE8584CAA73Bull, 0x3C6EF372FE94F82Bull, 0xA54FF53A5F1D36F1ull,
    0x510E527FADE682D1ull, 0x9B05688C2B3E6C1Full, 0x1F83D9ABFB41BD6Bull, 0x5BE0CD19137E2179ull};

// The message word schedule of each of the twelve rounds (rounds 10 and 11 repeat 0 and 1).
constexpr std::uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

constexpr std::uint64_t RotateRight(std::uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}

std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

inline void Mix(std::uint64_t* v, int a, int b, int c, int d, std::uint64_t x, std::uint64_t y) {
    v[a] = v[a] + v[b] + x;
    v[d] = RotateRight(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = RotateRight(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = RotateRight(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = RotateRight(v[b] ^ v[c], 63);
}

} // namespace

bool CBlake2b::Begin(std::size_t outBytes, std::span<const std::uint8_t> key) {
    m_outBytes = 0;
    if (outBytes == 0 || outBytes > kMaxOutBytes || key.size() > kMaxKeyBytes) {
        return false;
    }
    m_h = kIv;
    // The parameter block's first word: digest length, key length, fanout 1, depth 1.
    m_h[0] ^= 0x01010000ull ^ (std::uint64_t(key.size()) << 8) ^ outBytes;
    m_countLow = 0;
    m_countHigh = 0;
    m_filled = 0;
    m_outBytes = outBytes;
    if (!key.empty()) {
        // The key, padded with zeros, is the first block.
        m_block.fill(0);
        std::copy(key.begin(), key.end(), m_block.begin());
        m_filled = kBlockBytes;
    }
    return true;
}

void CBlake2b::Compress(const std::uint8_t* block, bool last) {
    std::uint64_t m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = Load64(block + 8 * i);
    }
    std::uint64_t v[16];
    for (int i = 0; i < 8; ++i) {
        v[i] = m_h[i];
        v[i + 8] = kIv[i];
    }
    v[12] ^= m_countLow;
    v[13] ^= m_countHigh;
    if (last) {
        v[14] = ~v[14];
    }
    for (const auto& s : kSigma) {
        Mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        Mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        Mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        Mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        Mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        Mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        Mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        Mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i) {
        m_h[i] ^= v[i] ^ v[i + 8];
    }
}

void CBlake2b::Update(std::span<const std::uint8_t> data) {
    std::size_t at = 0;
    while (at < data.size()) {
        // A full block is compressed only once more follows: the last one is flagged.
        if (m_filled == kBlockBytes) {
            m_countLow += kBlockBytes;
            m_countHigh += m_countLow < kBlockBytes ? 1 : 0;
            Compress(m_block.data(), false);
            m_filled = 0;
        }
        if (m_filled == 0) {
            // Whole blocks straight from the input, all but one that may be the last.
            while (data.size() - at > kBlockBytes) {
                m_countLow += kBlockBytes;
                m_countHigh += m_countLow < kBlockBytes ? 1 : 0;
                Compress(data.data() + at, false);
                at += kBlockBytes;
            }
        }
        const std::size_t take = std::min(kBlockBytes - m_filled, data.size() - at);
        std::memcpy(m_block.data() + m_filled, data.data() + at, take);
        m_filled += take;
        at += take;
    }
}

void CBlake2b::Finish(std::span<std::uint8_t> out) {
    m_countLow += m_filled;
    m_countHigh += m_countLow < m_filled ? 1 : 0;
    std::fill(m_block.begin() + std::ptrdiff_t(m_filled), m_block.end(), std::uint8_t(0));
    Compress(m_block.data(), true);
    const std::size_t length = std::min(out.size(), m_outBytes);
    for (std::size_t i = 0; i < length; ++i) {
        out[i] = std::uint8_t(m_h[i / 8] >> (8 * (i % 8)));
    }
}

} // namespace vantrel
