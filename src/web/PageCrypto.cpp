#include "web/PageCrypto.h"

#include "web/Blake2b.h"

#include <algorithm>

namespace vantrel {

CPageVerdicts& PageVerdicts() {
    static CPageVerdicts verdicts;
    return verdicts;
}

bool CPageVerdicts::Decide(std::uint32_t generation, std::size_t index, bool valid) {
    if (generation != m_generation || index >= m_checks.size()) {
        return false;
    }
    m_checks[index].m_valid = valid;
    return true;
}

bool CPageVerdicts::Verify(const Ed25519Signature& signature, std::span<const std::uint8_t> message,
                           const Ed25519PublicKey& key) {
    if (m_collecting) {
        m_checks.push_back({signature, key, {message.begin(), message.end()}, std::nullopt});
        return true;
    }
    // Only a verdict on these very bytes counts.
    const auto decided = std::find_if(m_checks.begin(), m_checks.end(), [&](const auto& check) {
        return check.m_valid && check.m_signature == signature && check.m_key == key &&
               std::equal(check.m_message.begin(), check.m_message.end(), message.begin(),
                          message.end());
    });
    return decided != m_checks.end() && *decided->m_valid;
}

bool CryptoAvailable() {
    return PageVerdicts().Available();
}

bool Ed25519Verify(const Ed25519Signature& signature, std::span<const std::uint8_t> message,
                   const Ed25519PublicKey& key) {
    return PageVerdicts().Verify(signature, message, key);
}

bool CPageVerdicts::Hash(std::span<std::uint8_t> out, std::span<const std::uint8_t> message) {
    if (!m_collecting && m_hashedDigest.size() == out.size() &&
        std::equal(m_hashed.begin(), m_hashed.end(), message.begin(), message.end())) {
        std::copy(m_hashedDigest.begin(), m_hashedDigest.end(), out.begin());
        return true;
    }
    CBlake2b hash;
    if (out.size() < 16 || !hash.Begin(out.size())) {
        return false;
    }
    hash.Update(message);
    hash.Finish(out);
    if (m_collecting) {
        m_hashed.assign(message.begin(), message.end());
        m_hashedDigest.assign(out.begin(), out.end());
    }
    return true;
}

bool Blake2b(std::span<std::uint8_t> out, std::span<const std::uint8_t> message) {
    return PageVerdicts().Hash(out, message);
}

// The page only checks: it never signs, makes keys or opens a secret key.
bool Ed25519Sign(Ed25519Signature&, std::span<const std::uint8_t>, const Ed25519SecretKey&) {
    return false;
}

bool Ed25519Generate(Ed25519PublicKey&, Ed25519SecretKey&) {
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
