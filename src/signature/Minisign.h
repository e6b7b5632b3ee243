#pragma once
// minisign's text formats: public keys, secret keys (sealed with scrypt or not) and
// signatures, with the legacy (Ed) and the prehashed BLAKE2b-512 (ED) forms. Each file is
// an "untrusted comment:" line and a base64 line; a signature adds a "trusted comment:"
// line and the base64 of a second, global signature over the first one and that comment.
// Key ids are stored little-endian and shown as minisign shows them.

#include "signature/Crypto.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// A signature file is a few hundred bytes; one far larger is not one.
inline constexpr std::size_t kMaxSignatureFileBytes = 4096;
// Key files are smaller still.
inline constexpr std::size_t kMaxKeyFileBytes = 4096;
inline constexpr std::size_t kKeyIdBytes = 8;

enum class ESignatureProblem : std::uint8_t {
    None,
    Unreadable,  // the file cannot be read
    TooLarge,    // far larger than any key or signature file
    Malformed,   // not the format: its lines, its base64, its lengths
    Unsupported, // an algorithm, key derivation or checksum other than minisign's
    NotText,     // a comment that is not a line of UTF-8 text
    WrongPassword,
    OtherKey,       // made with another key than the one given
    Changed,        // the data is not what was signed
    CommentChanged, // the trusted comment is not what was signed
    NoBackend,      // the primitives did not start (signature/Crypto.h)
};

struct CSignatureError {
    ESignatureProblem m_problem = ESignatureProblem::None;
    std::string m_message; // what is wrong, without the file's name
};

using KeyId = std::array<std::uint8_t, kKeyIdBytes>;

// "0x" and 16 upper-case hexadecimal digits, the id read as a little-endian number, as
// minisign prints it.
std::string DescribeKeyId(const KeyId& id);

struct CPublicKey {
    KeyId m_id{};
    Ed25519PublicKey m_key{};
    std::string m_comment; // untrusted
};

// A public key file, or its base64 line alone (as minisign -P takes it).
bool ParsePublicKey(std::string_view text, CPublicKey& key, CSignatureError& error);
std::string FormatPublicKey(const CPublicKey& key);

// The cost of the key derivation that seals a secret key, as minisign writes it.
struct CScryptCost {
    std::uint64_t m_opsLimit = 0;
    std::uint64_t m_memLimit = 0;
};
// What minisign -G uses: about a second and 1 GiB.
inline constexpr CScryptCost kScryptSensitive{33554432u, 1073741824u};
// The most a key file may ask for; a larger cost is refused rather than attempted.
inline constexpr CScryptCost kScryptLimit{1u << 30, 1ull << 31};

inline constexpr std::size_t kScryptSaltBytes = 32;
// The key id, the Ed25519 secret key and the checksum: the part scrypt seals.
inline constexpr std::size_t kSealedKeyBytes = kKeyIdBytes + kEd25519SecretBytes + 32;

// A secret key file as read: still sealed when it has a password.
struct CSecretKeyFile {
    bool m_sealed = false;
    std::array<std::uint8_t, kScryptSaltBytes> m_salt{};
    CScryptCost m_cost;
    std::array<std::uint8_t, kSealedKeyBytes> m_keyBytes{};
    std::string m_comment;

    CSecretKeyFile() = default;
    CSecretKeyFile(const CSecretKeyFile&) = default;
    CSecretKeyFile& operator=(const CSecretKeyFile&) = default;
    ~CSecretKeyFile() { Wipe(m_keyBytes); }
};

// An unsealed secret key; wiped when it goes.
struct CSecretKey {
    KeyId m_id{};
    Ed25519SecretKey m_secret{};

    CSecretKey() = default;
    CSecretKey(const CSecretKey&) = default;
    CSecretKey& operator=(const CSecretKey&) = default;
    ~CSecretKey() { Wipe(m_secret); }
};

bool ParseSecretKey(std::string_view text, CSecretKeyFile& file, CSignatureError& error);
// Unseals with `password` (ignored for a key without one); a wrong password is told by
// the key's checksum.
bool UnlockSecretKey(const CSecretKeyFile& file, std::string_view password, CSecretKey& key,
                     CSignatureError& error);
// A new key pair.
bool GenerateKey(CSecretKey& key, CSignatureError& error);
// A secret key file: sealed with `password` at `cost`, or open when `password` is empty.
bool FormatSecretKey(const CSecretKey& key, std::string_view password, const CScryptCost& cost,
                     std::string& text, CSignatureError& error);
CPublicKey PublicKeyOf(const CSecretKey& key);

enum class ESignatureAlgorithm : std::uint8_t {
    Legacy,    // "Ed": Ed25519 over the data itself
    Prehashed, // "ED": Ed25519 over the data's BLAKE2b-512
};

struct CSignature {
    ESignatureAlgorithm m_algorithm = ESignatureAlgorithm::Prehashed;
    KeyId m_keyId{};
    Ed25519Signature m_signature{};
    std::string m_untrustedComment;
    std::string m_trustedComment;
    Ed25519Signature m_globalSignature{}; // over m_signature and m_trustedComment
};

bool ParseSignature(std::string_view text, CSignature& signature, CSignatureError& error);
std::string FormatSignature(const CSignature& signature);

// Checks both signatures: the data's, then the trusted comment's.
bool VerifySignature(const CSignature& signature, const CPublicKey& key,
                     std::span<const std::uint8_t> data, CSignatureError& error);
bool SignData(const CSecretKey& key, std::span<const std::uint8_t> data,
              const std::string& trustedComment, const std::string& untrustedComment,
              ESignatureAlgorithm algorithm, CSignature& signature, CSignatureError& error);

// Strict base64 with padding: nothing but the alphabet, '=' only at the end, and no bits
// left over that would let two texts mean the same bytes.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);
std::string EncodeBase64(std::span<const std::uint8_t> bytes);

// One line of UTF-8 text with no control characters but tabs: what a comment may be.
bool IsCommentText(std::string_view text);

} // namespace vantrel
