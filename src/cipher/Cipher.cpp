#include "cipher/Cipher.h"

#include <cstring>

namespace vantrel {
namespace {

// Written out rather than std::rotl: older standard libraries (WebAssembly's) take the
// count as unsigned, so no one cast suits both. Compilers emit one rotate either way.
inline std::uint32_t Rotl(std::uint32_t x, std::uint32_t n) {
    n &= 31u;
    return n == 0 ? x : (x << n) | (x >> (32u - n));
}
inline std::uint32_t Rotr(std::uint32_t x, std::uint32_t n) {
    n &= 31u;
    return n == 0 ? x : (x >> n) | (x << (32u - n));
}

inline std::uint32_t LoadWord(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline void StoreWord(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

void InitTable(CRoundKeys& s, std::uint32_t startWord) {
    s[0] = startWord;
    for (std::size_t i = 1; i < kCipherTableWords; ++i) {
        s[i] = s[i - 1] + kCipherStep;
    }
}

// The block transforms, on `Lanes` consecutive blocks at once. Each block's rounds form
// one long chain of dependent multiplies and rotations; running several independent
// blocks side by side lets the processor overlap those chains, which roughly halves
// the time to decipher a firmware file.
template <std::size_t Lanes>
void ForwardBlocks(const CRoundKeys& s, std::uint8_t* blocks) {
    std::uint32_t a[Lanes], b[Lanes], c[Lanes], d[Lanes];
    for (std::size_t k = 0; k < Lanes; ++k) {
        std::uint8_t* block = blocks + k * kCipherBlockBytes;
        a[k] = LoadWord(block);
        b[k] = LoadWord(block + 4) + s[0];
        c[k] = LoadWord(block + 8);
        d[k] = LoadWord(block + 12) + s[1];
    }
    for (std::size_t i = 1; i <= kCipherRounds; ++i) {
        for (std::size_t k = 0; k < Lanes; ++k) {
            const std::uint32_t t = Rotl(b[k] * (2 * b[k] + 1), 5);
            const std::uint32_t u = Rotl(d[k] * (2 * d[k] + 1), 5);
            const std::uint32_t newD = Rotl(a[k] ^ t, u) + s[2 * i];
            a[k] = b[k];
            b[k] = Rotl(c[k] ^ u, t) + s[2 * i + 1];
            c[k] = d[k];
            d[k] = newD;
        }
    }
    for (std::size_t k = 0; k < Lanes; ++k) {
        std::uint8_t* block = blocks + k * kCipherBlockBytes;
        StoreWord(block, a[k] + s[2 * kCipherRounds + 2]);
        StoreWord(block + 4, b[k]);
        StoreWord(block + 8, c[k] + s[2 * kCipherRounds + 3]);
        StoreWord(block + 12, d[k]);
    }
}

template <std::size_t Lanes>
void InverseBlocks(const CRoundKeys& s, std::uint8_t* blocks) {
    std::uint32_t a[Lanes], b[Lanes], c[Lanes], d[Lanes];
    for (std::size_t k = 0; k < Lanes; ++k) {
        std::uint8_t* block = blocks + k * kCipherBlockBytes;
        a[k] = LoadWord(block) - s[2 * kCipherRounds + 2];
        b[k] = LoadWord(block + 4);
        c[k] = LoadWord(block + 8) - s[2 * kCipherRounds + 3];
        d[k] = LoadWord(block + 12);
    }
    for (std::size_t i = kCipherRounds; i >= 1; --i) {
        for (std::size_t k = 0; k < Lanes; ++k) {
            const std::uint32_t oldD = d[k];
            d[k] = c[k];
            c[k] = b[k];
            b[k] = a[k];
            a[k] = oldD;
            const std::uint32_t u = Rotl(d[k] * (2 * d[k] + 1), 5);
            const std::uint32_t t = Rotl(b[k] * (2 * b[k] + 1), 5);
            c[k] = Rotr(c[k] - s[2 * i + 1], t) ^ u;
            a[k] = Rotr(a[k] - s[2 * i], u) ^ t;
        }
    }
    for (std::size_t k = 0; k < Lanes; ++k) {
        std::uint8_t* block = blocks + k * kCipherBlockBytes;
        StoreWord(block, a[k]);
        StoreWord(block + 4, b[k] - s[0]);
        StoreWord(block + 8, c[k]);
        StoreWord(block + 12, d[k] - s[1]);
    }
}

constexpr std::size_t kLanes = 4;

template <void (*Many)(const CRoundKeys&, std::uint8_t*),
          void (*One)(const CRoundKeys&, std::uint8_t*)>
void ForWholeBlocks(const CRoundKeys& table, std::uint8_t* buffer, std::uint32_t length) {
    const std::uint32_t blocks = length / kCipherBlockBytes;
    std::uint32_t b = 0;
    for (; b + kLanes <= blocks; b += kLanes) {
        Many(table, buffer + b * kCipherBlockBytes);
    }
    for (; b < blocks; ++b) {
        One(table, buffer + b * kCipherBlockBytes);
    }
}

} // namespace

void CipherSetupFileKey(CRoundKeys& s, std::uint32_t seed, std::uint32_t startWord) {
    InitTable(s, startWord);
    std::uint32_t l = ((seed | (seed << 16)) << 8) | (seed >> 24);
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    for (std::size_t k = 0, i = 0; k < 3 * kCipherTableWords;
         ++k, i = (i + 1) % kCipherTableWords) {
        a = s[i] = Rotl(s[i] + a + b, 3);
        b = l = Rotl(l + a + b, a + b);
    }
}

void CipherSetupLinkKey(CRoundKeys& s, std::uint32_t startWord) {
    InitTable(s, startWord);
    std::uint32_t a = 0;
    for (std::size_t k = 0, i = 0; k < 3 * kCipherTableWords;
         ++k, i = (i + 1) % kCipherTableWords) {
        a = s[i] = Rotl(s[i] + a, 3);
    }
}

void CipherForwardBlock(const CRoundKeys& s, std::uint8_t* block) {
    ForwardBlocks<1>(s, block);
}

void CipherInverseBlock(const CRoundKeys& s, std::uint8_t* block) {
    InverseBlocks<1>(s, block);
}

void CipherFileDecode(const CRoundKeys& fileTable, std::uint8_t* buffer, std::uint32_t length) {
    ForWholeBlocks<ForwardBlocks<kLanes>, ForwardBlocks<1>>(fileTable, buffer, length);
}

void CipherFileEncode(const CRoundKeys& fileTable, std::uint8_t* buffer, std::uint32_t length) {
    ForWholeBlocks<InverseBlocks<kLanes>, InverseBlocks<1>>(fileTable, buffer, length);
}

void CipherLinkEncode(const CRoundKeys& linkTable, std::uint8_t* buffer, std::uint32_t length) {
    ForWholeBlocks<InverseBlocks<kLanes>, InverseBlocks<1>>(linkTable, buffer, length);
}

void CipherLinkDecode(const CRoundKeys& linkTable, std::uint8_t* buffer, std::uint32_t length) {
    ForWholeBlocks<ForwardBlocks<kLanes>, ForwardBlocks<1>>(linkTable, buffer, length);
}

} // namespace vantrel
