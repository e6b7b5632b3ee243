#pragma once
// The few primitives the signature formats need, behind one seam: libsodium in the
// programs (on Windows too, built for MinGW), and the page's own in the browser, which
// only verifies and may find its browser unable to.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantrel {

inline constexpr std::size_t kEd25519PublicBytes = 32;
inline constexpr std::size_t kEd25519SecretBytes = 64;
inline constexpr std::size_t kEd25519SignatureBytes = 64;
inline constexpr std::size_t kBlake2b512Bytes = 64;
inline constexpr std::size_t kSha256Bytes = 32;

using Ed25519PublicKey = std::array<std::uint8_t, kEd25519PublicBytes>;
using Ed25519SecretKey = std::array<std::uint8_t, kEd25519SecretBytes>;
using Ed25519Signature = std::array<std::uint8_t, kEd25519SignatureBytes>;
using Blake2b512 = std::array<std::uint8_t, kBlake2b512Bytes>;
using Sha256Digest = std::array<std::uint8_t, kSha256Bytes>;

// False when the primitives cannot be had (libsodium failed to start, or the browser has
// no Ed25519); every other call then fails.
bool CryptoAvailable();

bool Ed25519Verify(const Ed25519Signature& signature, std::span<const std::uint8_t> message,
                   const Ed25519PublicKey& key);
bool Ed25519Sign(Ed25519Signature& signature, std::span<const std::uint8_t> message,
                 const Ed25519SecretKey& key);
bool Ed25519Generate(Ed25519PublicKey& publicKey, Ed25519SecretKey& secretKey);

// BLAKE2b without a key, of any output length from 16 to 64 bytes.
bool Blake2b(std::span<std::uint8_t> out, std::span<const std::uint8_t> message);
bool Sha256(Sha256Digest& out, std::span<const std::uint8_t> message);

// scrypt with the (opslimit, memlimit) pair that describes its cost, as libsodium's
// scryptsalsa208sha256 takes them.
bool Scrypt(std::span<std::uint8_t> out, std::string_view password,
            std::span<const std::uint8_t> salt, std::uint64_t opsLimit, std::uint64_t memLimit);

bool RandomBytes(std::span<std::uint8_t> out);
// Clears memory that held a secret, in a way the compiler may not leave out.
void Wipe(std::span<std::uint8_t> bytes);

} // namespace vantrel
