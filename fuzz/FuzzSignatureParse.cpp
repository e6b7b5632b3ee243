// Treats the input as a public key, a secret key and a signature file in turn: no
// parse may read past its input, and whatever parses must come back unchanged through
// its text form. Open secret keys are unlocked too; sealed ones are not, since their
// key derivation costs what the file asks (up to the limit the parser allows).

#include "signature/Minisign.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace vantrel {
namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace
} // namespace vantrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel;
    if (size > kMaxSignatureFileBytes) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CSignatureError error;

    CPublicKey key;
    if (ParsePublicKey(text, key, error)) {
        CPublicKey again;
        Require(ParsePublicKey(FormatPublicKey(key), again, error));
        Require(again.m_id == key.m_id && again.m_key == key.m_key);
    }

    CSecretKeyFile secret;
    if (ParseSecretKey(text, secret, error) && !secret.m_sealed) {
        CSecretKey unlocked;
        UnlockSecretKey(secret, "", unlocked, error);
    }

    CSignature signature;
    if (ParseSignature(text, signature, error)) {
        CSignature again;
        Require(ParseSignature(FormatSignature(signature), again, error));
        Require(again.m_keyId == signature.m_keyId && again.m_signature == signature.m_signature &&
                again.m_trustedComment == signature.m_trustedComment &&
                again.m_globalSignature == signature.m_globalSignature &&
                again.m_algorithm == signature.m_algorithm);
        // Whatever it claims, it cannot be a signature of these bytes by a key of its id.
        CPublicKey claimed;
        claimed.m_id = signature.m_keyId;
        Require(!VerifySignature(signature, claimed, {data, size}, error));
    }

    if (const auto bytes = DecodeBase64(text)) {
        Require(EncodeBase64(*bytes) == text);
    }
    return 0;
}
