#include "signature/TrustedKeys.h"

#include "platform/Files.h"

namespace vantrel {

bool ReadSmallTextFile(const std::string& path, std::size_t maxBytes, std::string& text,
                       CSignatureError& error) {
    std::vector<std::uint8_t> bytes;
    CFileError fileError;
    if (!ReadRegularFile(path, maxBytes, bytes, fileError)) {
        if (fileError.m_problem == EFileProblem::TooLarge) {
            error = {ESignatureProblem::TooLarge,
                     "is larger than " + std::to_string(maxBytes) + " bytes"};
        } else {
            error = {ESignatureProblem::Unreadable, fileError.m_message};
        }
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}

bool ReadPublicKeyFile(const std::string& path, CPublicKey& key, CSignatureError& error) {
    std::string text;
    return ReadSmallTextFile(path, kMaxKeyFileBytes, text, error) &&
           ParsePublicKey(text, key, error);
}

bool CTrustedKeys::Load(const std::vector<std::string>& paths, std::string& error) {
    std::vector<CTrustedKey> keys;
    for (const std::string& path : paths) {
        CTrustedKey trusted;
        CSignatureError problem;
        if (!ReadPublicKeyFile(path, trusted.m_key, problem)) {
            error = path + ": " + problem.m_message;
            return false;
        }
        trusted.m_source = path;
        keys.push_back(std::move(trusted));
    }
    for (CTrustedKey& key : keys) {
        Add(std::move(key));
    }
    return true;
}

void CTrustedKeys::Add(CTrustedKey key) {
    if (!Find(key.m_key.m_id)) {
        m_keys.push_back(std::move(key));
    }
}

const CTrustedKey* CTrustedKeys::Find(const KeyId& id) const {
    for (const CTrustedKey& key : m_keys) {
        if (key.m_key.m_id == id) {
            return &key;
        }
    }
    return nullptr;
}

std::string DescribeSigner(const CSigner& signer) {
    if (!signer.m_verified) {
        return "unsigned";
    }
    std::string text = "signed by key " + DescribeKeyId(signer.m_keyId);
    if (!signer.m_trustedComment.empty()) {
        text += " (" + signer.m_trustedComment + ")";
    }
    return text;
}

bool CheckSigned(std::span<const std::uint8_t> bytes,
                 const std::optional<std::string>& signatureText, const CTrustedKeys& trusted,
                 CSigner& signer, CSigningError& error) {
    if (!signatureText) {
        error = {ESigningRefusal::NoSignature, "no signature file next to it"};
        return false;
    }
    CSignature signature;
    CSignatureError problem;
    if (!ParseSignature(*signatureText, signature, problem)) {
        error = {ESigningRefusal::BadSignatureFile, problem.m_message};
        return false;
    }
    const CTrustedKey* key = trusted.Find(signature.m_keyId);
    if (!key) {
        error = {ESigningRefusal::UnknownKey,
                 "signed by an unknown key " + DescribeKeyId(signature.m_keyId)};
        return false;
    }
    if (!VerifySignature(signature, key->m_key, bytes, problem)) {
        error = {problem.m_problem == ESignatureProblem::NoBackend ? ESigningRefusal::NoBackend
                                                                   : ESigningRefusal::Changed,
                 problem.m_message};
        return false;
    }
    signer.m_verified = true;
    signer.m_keyId = signature.m_keyId;
    signer.m_trustedComment = signature.m_trustedComment;
    signer.m_keySource = key->m_source;
    return true;
}

} // namespace vantrel
