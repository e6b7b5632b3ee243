#include "signature/Crypto.h"

namespace vantrel {

bool CryptoAvailable() {
    return false;
}

bool Ed25519Verify(const Ed25519Signature&, std::span<const std::uint8_t>,
                   const Ed25519PublicKey&) {
    return false;
}

bool Ed25519Sign(Ed25519Signature&, std::span<const std::uint8_t>, const Ed25519SecretKey&) {
    return false;
}

bool Ed25519Generate(Ed25519PublicKey&, Ed25519SecretKey&) {
    return false;
}

bool Blake2b(std::span<std::uint8_t>, std::span<const std::uint8_t>) {
    return false;
}

bool Sha256(Sha256Digest&, std::span<const std::uint8_t>) {
    return false;
}

bool Scrypt(std::span<std::uint8_t>, std::string_view, std::span<const std::uint8_t>, std::uint64_t,
            std::uint64_t) {
    return false;
}

bool RandomBytes(std::span<std::uint8_t>) {
    return false;
}

void Wipe(std::span<std::uint8_t> bytes) {
    volatile std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        p[i] = 0;
    }
}

} // namespace vantrel
