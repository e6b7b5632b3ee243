#include "signature/Crypto.h"

#include <sodium.h>

namespace vantrel {
namespace {

bool Ready() {
    // sodium_init is safe to call again and from several threads; < 0 is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

bool CryptoAvailable() {
    return Ready();
}

bool Ed25519Verify(const Ed25519Signature& signature, std::span<const std::uint8_t> message,
                   const Ed25519PublicKey& key) {
    return Ready() && crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                                  key.data()) == 0;
}

bool Ed25519Sign(Ed25519Signature& signature, std::span<const std::uint8_t> message,
                 const Ed25519SecretKey& key) {
    return Ready() && crypto_sign_detached(signature.data(), nullptr, message.data(),
                                           message.size(), key.data()) == 0;
}

bool Ed25519Generate(Ed25519PublicKey& publicKey, Ed25519SecretKey& secretKey) {
    return Ready() && crypto_sign_keypair(publicKey.data(), secretKey.data()) == 0;
}

bool Blake2b(std::span<std::uint8_t> out, std::span<const std::uint8_t> message) {
    if (!Ready() || out.size() < crypto_generichash_BYTES_MIN ||
        out.size() > crypto_generichash_BYTES_MAX) {
        return false;
    }
    return crypto_generichash(out.data(), out.size(), message.data(), message.size(), nullptr, 0) ==
           0;
}

bool Sha256(Sha256Digest& out, std::span<const std::uint8_t> message) {
    return Ready() && crypto_hash_sha256(out.data(), message.data(), message.size()) == 0;
}

bool Scrypt(std::span<std::uint8_t> out, std::string_view password,
            std::span<const std::uint8_t> salt, std::uint64_t opsLimit, std::uint64_t memLimit) {
    if (!Ready() || salt.size() != crypto_pwhash_scryptsalsa208sha256_SALTBYTES) {
        return false;
    }
    return crypto_pwhash_scryptsalsa208sha256(out.data(), out.size(), password.data(),
                                              password.size(), salt.data(), opsLimit,
                                              std::size_t(memLimit)) == 0;
}

bool RandomBytes(std::span<std::uint8_t> out) {
    if (!Ready()) {
        return false;
    }
    randombytes_buf(out.data(), out.size());
    return true;
}

void Wipe(std::span<std::uint8_t> bytes) {
    sodium_memzero(bytes.data(), bytes.size());
}

} // namespace vantrel
