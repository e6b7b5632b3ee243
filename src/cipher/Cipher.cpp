#include "cipher/Cipher.h"

#include <cstring>

// Eight blocks at once in the 256-bit vectors of x86-64 processors that have them, where
// the compiler can build code for them beside the baseline; checked for at run time. Not
// on Windows, where g++ may keep such vectors on a stack aligned to 16 bytes only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define VANTREL_CIPHER_AVX2 1
#include <immintrin.h>
#endif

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

// Assembles the word low byte first whatever the host's byte order or alignment: 01 02 03 04 gives
// 0x04030201.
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
    // Rounds start at 1 because s[0] and s[1] are already added above; round i takes s[2i] and
    // s[2i+1], and the final two words go in after the loop.
    for (std::size_t i = 1; i <= kCipherRounds; ++i) {
        for (std::size_t k = 0; k < Lanes; ++k) {
            const std::uint32_t t = Rotl(b[k] * (2 * b[k] + 1), 5);
            const std::uint32_t u = Rotl(d[k] * (2 * d[k] + 1), 5);
            // Kept aside because the old d must still move into c below.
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
            // Undoes the forward round's register shift first, so that b and d hold the values
            // from which that round computed t and u; both can then be recomputed and removed.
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

#ifdef VANTREL_CIPHER_AVX2
// RC6's data dependent rotations, per lane: vpsllv/vpsrlv shift a count of 32 to 0,
// so a rotation by 0 comes out right with no special case.
__attribute__((target("avx2"))) inline __m256i RotlLanes(__m256i x, __m256i n) {
    const __m256i count = _mm256_and_si256(n, _mm256_set1_epi32(31));
    return _mm256_or_si256(_mm256_sllv_epi32(x, count),
                           _mm256_srlv_epi32(x, _mm256_sub_epi32(_mm256_set1_epi32(32), count)));
}

__attribute__((target("avx2"))) inline __m256i Rotl5Lanes(__m256i x) {
    return _mm256_or_si256(_mm256_slli_epi32(x, 5), _mm256_srli_epi32(x, 27));
}

__attribute__((target("avx2"))) inline __m256i KeyLanes(const CRoundKeys& s, std::size_t i) {
    return _mm256_set1_epi32(int(s[i]));
}

// x (2x + 1), the quadratic at the heart of each round.
__attribute__((target("avx2"))) inline __m256i SquareLanes(__m256i x) {
    return _mm256_mullo_epi32(x, _mm256_add_epi32(_mm256_add_epi32(x, x), _mm256_set1_epi32(1)));
}

// ForwardBlocks with the words a, b, c, d of eight blocks in a vector each, and Sets such
// groups of eight side by side, so that one group's chain of multiplies and rotations
// overlaps another's as the lanes of ForwardBlocks do. The blocks are turned into such
// vectors and back with unpacks, which leave the lanes in the order 0 2 4 6 1 3 5 7:
// each lane is a block of its own, so the order does not matter as long as the way back
// mirrors the way in.
template <std::size_t Sets>
__attribute__((target("avx2"))) void ForwardBlockVectors(const CRoundKeys& s,
                                                         std::uint8_t* blocks) {
    __m256i a[Sets], b[Sets], c[Sets], d[Sets];
    for (std::size_t k = 0; k < Sets; ++k) {
        const auto* words = reinterpret_cast<const __m256i*>(blocks) + 4 * k;
        const __m256i r0 = _mm256_loadu_si256(words);     // blocks 0 and 1
        const __m256i r1 = _mm256_loadu_si256(words + 1); // 2 and 3
        const __m256i r2 = _mm256_loadu_si256(words + 2);
        const __m256i r3 = _mm256_loadu_si256(words + 3);
        const __m256i t0 = _mm256_unpacklo_epi32(r0, r1);
        const __m256i t1 = _mm256_unpackhi_epi32(r0, r1);
        const __m256i t2 = _mm256_unpacklo_epi32(r2, r3);
        const __m256i t3 = _mm256_unpackhi_epi32(r2, r3);
        a[k] = _mm256_unpacklo_epi64(t0, t2);
        b[k] = _mm256_add_epi32(_mm256_unpackhi_epi64(t0, t2), KeyLanes(s, 0));
        c[k] = _mm256_unpacklo_epi64(t1, t3);
        d[k] = _mm256_add_epi32(_mm256_unpackhi_epi64(t1, t3), KeyLanes(s, 1));
    }
    for (std::size_t i = 1; i <= kCipherRounds; ++i) {
        for (std::size_t k = 0; k < Sets; ++k) {
            const __m256i t = Rotl5Lanes(SquareLanes(b[k]));
            const __m256i u = Rotl5Lanes(SquareLanes(d[k]));
            const __m256i newD =
                _mm256_add_epi32(RotlLanes(_mm256_xor_si256(a[k], t), u), KeyLanes(s, 2 * i));
            a[k] = b[k];
            b[k] =
                _mm256_add_epi32(RotlLanes(_mm256_xor_si256(c[k], u), t), KeyLanes(s, 2 * i + 1));
            c[k] = d[k];
            d[k] = newD;
        }
    }
    for (std::size_t k = 0; k < Sets; ++k) {
        const __m256i lastA = _mm256_add_epi32(a[k], KeyLanes(s, 2 * kCipherRounds + 2));
        const __m256i lastC = _mm256_add_epi32(c[k], KeyLanes(s, 2 * kCipherRounds + 3));
        const __m256i ab0 = _mm256_unpacklo_epi32(lastA, b[k]);
        const __m256i ab1 = _mm256_unpackhi_epi32(lastA, b[k]);
        const __m256i cd0 = _mm256_unpacklo_epi32(lastC, d[k]);
        const __m256i cd1 = _mm256_unpackhi_epi32(lastC, d[k]);
        auto* words = reinterpret_cast<__m256i*>(blocks) + 4 * k;
        _mm256_storeu_si256(words, _mm256_unpacklo_epi64(ab0, cd0));
        _mm256_storeu_si256(words + 1, _mm256_unpackhi_epi64(ab0, cd0));
        _mm256_storeu_si256(words + 2, _mm256_unpacklo_epi64(ab1, cd1));
        _mm256_storeu_si256(words + 3, _mm256_unpackhi_epi64(ab1, cd1));
    }
}

constexpr std::size_t kVectorSets = 4;

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}
#endif

// The forward transform over whole blocks, in vectors where the processor has them.
void ForwardWholeBlocks(const CRoundKeys& table, std::uint8_t* buffer, std::uint32_t length) {
    std::uint32_t done = 0;
#ifdef VANTREL_CIPHER_AVX2
    constexpr std::uint32_t kVectorBytes = kVectorSets * 8 * kCipherBlockBytes;
    if (HasAvx2()) {
        for (; done + kVectorBytes <= length; done += kVectorBytes) {
            ForwardBlockVectors<kVectorSets>(table, buffer + done);
        }
    }
#endif
    ForWholeBlocks<ForwardBlocks<kLanes>, ForwardBlocks<1>>(table, buffer + done, length - done);
}

} // namespace

void CipherSetupFileKey(CRoundKeys& s, std::uint32_t seed, std::uint32_t startWord) {
    InitTable(s, startWord);
    // Seed 0x00001234 becomes 0x12341234 after the inner OR and l = 0x34123400 after the shift;
    // the seed's top byte fills the low byte.
    std::uint32_t l = ((seed | (seed << 16)) << 8) | (seed >> 24);
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    for (std::size_t k = 0, i = 0; k < 3 * kCipherTableWords;
         ++k, i = (i + 1) % kCipherTableWords) {
        // The order matters: the next line uses this new a together with the old b, both in the
        // sum and as the rotation count.
        a = s[i] = Rotl(s[i] + a + b, 3);
        b = l = Rotl(l + a + b, a + b);
    }
}

// Takes no seed: the table follows from startWord alone, with a carrying each result into the next
// word over three passes.
void CipherSetupLinkKey(CRoundKeys& s, std::uint32_t startWord) {
    InitTable(s, startWord);
    std::uint32_t a = 0;
    for (std::size_t k = 0, i = 0; k < 3 * kCipherTableWords;
         ++k, i = (i + 1) % kCipherTableWords) {
        a = s[i] = Rotl(s[i] + a, 3);
    }
}

// One lane computes exactly what four do, so single-block and buffer results match.
void CipherForwardBlock(const CRoundKeys& s, std::uint8_t* block) {
    ForwardBlocks<1>(s, block);
}

void CipherInverseBlock(const CRoundKeys& s, std::uint8_t* block) {
    InverseBlocks<1>(s, block);
}

void CipherFileDecode(const CRoundKeys& fileTable, std::uint8_t* buffer, std::uint32_t length) {
    ForwardWholeBlocks(fileTable, buffer, length);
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
