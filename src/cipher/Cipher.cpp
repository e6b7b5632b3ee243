#include "cipher/Cipher.h"

#include <bit>
#include <cstring>

namespace vantrel {
namespace {

inline std::uint32_t Rotl(std::uint32_t x, std::uint32_t n) {
    return std::rotl(x, int(n & 31u));
}
inline std::uint32_t Rotr(std::uint32_t x, std::uint32_t n) {
    return std::rotr(x, int(n & 31u));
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

template <void (*Transform)(const CRoundKeys&, std::uint8_t*)>
void ForWholeBlocks(const CRoundKeys& table, std::uint8_t* buffer, std::uint32_t length) {
    const std::uint32_t blocks = length / kCipherBlockBytes;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        Transform(table, buffer + b * kCipherBlockBytes);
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
    std::uint32_t a = LoadWord(block);
    std::uint32_t b = LoadWord(block + 4) + s[0];
    std::uint32_t c = LoadWord(block + 8);
    std::uint32_t d = LoadWord(block + 12) + s[1];
    for (std::size_t i = 1; i <= kCipherRounds; ++i) {
        const std::uint32_t t = Rotl(b * (2 * b + 1), 5);
        const std::uint32_t u = Rotl(d * (2 * d + 1), 5);
        a = Rotl(a ^ t, u) + s[2 * i];
        c = Rotl(c ^ u, t) + s[2 * i + 1];
        const std::uint32_t oldA = a;
        a = b;
        b = c;
        c = d;
        d = oldA;
    }
    StoreWord(block, a + s[2 * kCipherRounds + 2]);
    StoreWord(block + 4, b);
    StoreWord(block + 8, c + s[2 * kCipherRounds + 3]);
    StoreWord(block + 12, d);
}

void CipherInverseBlock(const CRoundKeys& s, std::uint8_t* block) {
    std::uint32_t a = LoadWord(block) - s[2 * kCipherRounds + 2];
    std::uint32_t b = LoadWord(block + 4);
    std::uint32_t c = LoadWord(block + 8) - s[2 * kCipherRounds + 3];
    std::uint32_t d = LoadWord(block + 12);
    for (std::size_t i = kCipherRounds; i >= 1; --i) {
        const std::uint32_t oldD = d;
        d = c;
        c = b;
        b = a;
        a = oldD;
        const std::uint32_t u = Rotl(d * (2 * d + 1), 5);
        const std::uint32_t t = Rotl(b * (2 * b + 1), 5);
        c = Rotr(c - s[2 * i + 1], t) ^ u;
        a = Rotr(a - s[2 * i], u) ^ t;
    }
    StoreWord(block, a);
    StoreWord(block + 4, b - s[0]);
    StoreWord(block + 8, c);
    StoreWord(block + 12, d - s[1]);
}

void CipherFileDecode(const CRoundKeys& fileTable, std::uint8_t* buffer, std::uint32_t length) {
    ForWholeBlocks<CipherForwardBlock>(fileTable, buffer, length);
}

void CipherFileEncode(const CRoundKeys& fileTable, std::uint8_t* buffer, std::uint32_t length) {
    ForWholeBlocks<CipherInverseBlock>(fileTable, buffer, length);
}

void CipherLinkEncode(const CRoundKeys& linkTable, std::uint8_t* buffer, std::uint32_t length) {
    ForWholeBlocks<CipherInverseBlock>(linkTable, buffer, length);
}

void CipherLinkDecode(const CRoundKeys& linkTable, std::uint8_t* buffer, std::uint32_t length) {
    ForWholeBlocks<CipherForwardBlock>(linkTable, buffer, length);
}

} // namespace vantrel
