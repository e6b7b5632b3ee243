#pragma once
// The signature primitives in the page (signature/Crypto.h): BLAKE2b here, Ed25519 by the
// browser's WebCrypto. WebCrypto answers only asynchronously, and the desktop's check
// (CheckSigned) asks synchronously, so a signed file is checked in two passes over the
// same code: the first collects the verifications it asks for and takes them as good,
// so that it runs to its end; the page has the browser make them and hands the verdicts
// in; the second, the real load, reads them. A verification nobody decided fails.

#include "signature/Crypto.h"

#include <optional>
#include <vector>

namespace vantrel {

struct CEd25519Check {
    Ed25519Signature m_signature{};
    Ed25519PublicKey m_key{};
    std::vector<std::uint8_t> m_message;
    std::optional<bool> m_valid; // the browser's verdict, once in
};

class CPageVerdicts {
public:
    // Collecting: every verification is noted and answered true. Returns the collection's
    // number, which its verdicts must name: a verdict meant for an earlier file's checks
    // never lands on a later one's.
    std::uint32_t Collect() {
        m_checks.clear();
        m_hashed.clear();
        m_hashedDigest.clear();
        m_collecting = true;
        return ++m_generation;
    }
    void EndCollect() { m_collecting = false; }
    // Forgets every check and verdict: a load uses them once.
    void Clear() {
        m_checks.clear();
        m_collecting = false;
        m_hashed.clear();
        m_hashedDigest.clear();
    }
    const std::vector<CEd25519Check>& Checks() const { return m_checks; }
    bool Decide(std::uint32_t generation, std::size_t index, bool valid);
    // The page has said whether its browser verifies Ed25519 at all.
    void SetAvailable(bool available) { m_available = available; }
    bool Available() const { return m_available; }

    bool Verify(const Ed25519Signature& signature, std::span<const std::uint8_t> message,
                const Ed25519PublicKey& key);
    // BLAKE2b, once per file: the load's pass over the very bytes the collection hashed
    // takes the digest it made (comparing costs a small part of hashing them again).
    bool Hash(std::span<std::uint8_t> out, std::span<const std::uint8_t> message);

private:
    std::vector<CEd25519Check> m_checks;
    bool m_collecting = false;
    bool m_available = true;
    std::uint32_t m_generation = 0;
    std::vector<std::uint8_t> m_hashed; // what the collection hashed, and its digest
    std::vector<std::uint8_t> m_hashedDigest;
};

CPageVerdicts& PageVerdicts();

} // namespace vantrel
