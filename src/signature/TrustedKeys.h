#pragma once
// The keys whose signatures let a firmware file reach a device, and the check of one
// file's bytes against them.

#include "signature/Minisign.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel {

// Reads a minisign public key file. Messages name no file; the caller adds it.
bool ReadPublicKeyFile(const std::string& path, CPublicKey& key, CSignatureError& error);
// Reads a small text file whole (a key or a signature): a larger one is TooLarge, a
// missing or unreadable one Unreadable.
bool ReadSmallTextFile(const std::string& path, std::size_t maxBytes, std::string& text,
                       CSignatureError& error);

struct CTrustedKey {
    CPublicKey m_key;
    std::string m_source; // the file it came from
};

class CTrustedKeys {
public:
    // Reads each public key file; on false `error` names the file at fault.
    bool Load(const std::vector<std::string>& paths, std::string& error);
    void Add(CTrustedKey key);
    bool Empty() const { return m_keys.empty(); }
    const std::vector<CTrustedKey>& Keys() const { return m_keys; }
    const CTrustedKey* Find(const KeyId& id) const;

private:
    std::vector<CTrustedKey> m_keys;
};

// Who signed a file, as far as it was checked.
struct CSigner {
    bool m_verified = false; // false: no trusted key was configured, nothing was checked
    KeyId m_keyId{};
    std::string m_trustedComment;
    std::string m_keySource; // the trusted key's file
};

// "signed by key 0x... (comment)", or "unsigned".
std::string DescribeSigner(const CSigner& signer);

// Why a file was refused.
enum class ESigningRefusal : std::uint8_t {
    None,
    NoSignature,      // no signature file next to it
    BadSignatureFile, // malformed, too large, not text, an unsupported algorithm
    UnknownKey,       // signed by a key that is not trusted
    Changed,          // the bytes or the trusted comment changed after signing
    NoBackend,
};

struct CSigningError {
    ESigningRefusal m_refusal = ESigningRefusal::None;
    std::string m_message;
};

// Checks `bytes` against `signatureText` (nullopt: there is no signature file) with the
// trusted keys. Only called with keys configured.
bool CheckSigned(std::span<const std::uint8_t> bytes,
                 const std::optional<std::string>& signatureText, const CTrustedKeys& trusted,
                 CSigner& signer, CSigningError& error);

} // namespace vantrel
