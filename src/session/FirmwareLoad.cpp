#include "session/FirmwareLoad.h"

#include "platform/Files.h"
#include "session/UpgradeSession.h"
#include "signature/Crypto.h"

#include <optional>

namespace vantrel {
namespace {

ELoadError CauseOf(ESigningRefusal refusal) {
    switch (refusal) {
    case ESigningRefusal::NoSignature:
        return ELoadError::NotSigned;
    case ESigningRefusal::UnknownKey:
        return ELoadError::UnknownSigner;
    case ESigningRefusal::Changed:
        return ELoadError::ChangedAfterSigning;
    case ESigningRefusal::None:
    case ESigningRefusal::BadSignatureFile:
    case ESigningRefusal::NoBackend:
        break;
    }
    return ELoadError::BadSignatureFile;
}

// The signature file's text; nullopt with `missing` when there is none, nullopt with
// `error` set when it is there and cannot be used.
std::optional<std::string> ReadSignatureFile(const std::string& path, bool& missing,
                                             CLoadError& error) {
    missing = false;
    std::vector<std::uint8_t> bytes;
    CFileError fileError;
    if (ReadRegularFile(path, kMaxSignatureFileBytes, bytes, fileError)) {
        return std::string(bytes.begin(), bytes.end());
    }
    if (fileError.m_problem == EFileProblem::NotFound) {
        missing = true;
        return std::nullopt;
    }
    error = {ELoadError::BadSignatureFile, path, 0,
             fileError.m_problem == EFileProblem::TooLarge
                 ? "is larger than " + std::to_string(kMaxSignatureFileBytes) +
                       " bytes: not a signature file"
                 : fileError.m_message};
    return std::nullopt;
}

bool CheckSignedBytes(std::span<const std::uint8_t> bytes, const std::string& name,
                      const std::string* signature, const CTrustedKeys& trusted, CSigner& signer,
                      CLoadError& error) {
    CSigningError refused;
    const std::optional<std::string> text =
        signature ? std::optional<std::string>(*signature) : std::nullopt;
    if (CheckSigned(bytes, text, trusted, signer, refused)) {
        return true;
    }
    const ELoadError cause = CauseOf(refused.m_refusal);
    std::string message = refused.m_message;
    if (cause == ELoadError::NotSigned) {
        message += " (" + SignatureFileOf(name) + ")";
    }
    // A signature file at fault is named itself.
    error = {cause, cause == ELoadError::BadSignatureFile ? SignatureFileOf(name) : name, 0,
             std::move(message)};
    return false;
}

} // namespace

bool CheckFirmwareSignature(std::span<const std::uint8_t> bytes, const std::string& path,
                            const CTrustedKeys& trusted, CSigner& signer, CLoadError& error) {
    bool missing = false;
    const std::optional<std::string> signature =
        ReadSignatureFile(SignatureFileOf(path), missing, error);
    if (!signature && !missing) {
        return false;
    }
    return CheckSignedBytes(bytes, path, signature ? &*signature : nullptr, trusted, signer, error);
}

std::string SignatureFileOf(const std::string& path) {
    return path + ".minisig";
}

std::shared_ptr<const CLoadedFirmware>
LoadFirmwareBytes(std::span<const std::uint8_t> bytes, const std::string& name,
                  const std::string* signature, const CCipherSettings& cipher,
                  const CTrustedKeys& trusted, CLoadError& error) {
    CSigner signer;
    if (!trusted.Empty() && !CheckSignedBytes(bytes, name, signature, trusted, signer, error)) {
        return nullptr;
    }
    CCipherKeys keys;
    keys.Setup(cipher);
    auto file = std::make_unique<CFirmwareFile>();
    file->SetFileKeys(keys.m_fileTable);
    if (!file->LoadBytes(bytes, name)) {
        error = file->LastError();
        return nullptr;
    }
    // Of the very bytes checked and loaded: what a station logs as the file it flashed.
    std::string sha256;
    if (Sha256Digest digest{}; Sha256(digest, bytes)) {
        static const char* const kHex = "0123456789abcdef";
        for (const std::uint8_t byte : digest) {
            sha256 += kHex[byte >> 4];
            sha256 += kHex[byte & 15];
        }
    }
    return DescribeFirmware(std::move(file), std::move(signer), std::move(sha256));
}

std::shared_ptr<const CLoadedFirmware> LoadFirmware(const std::string& path,
                                                    const CCipherSettings& cipher,
                                                    const CTrustedKeys& trusted,
                                                    CLoadError& error) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFirmwareFile(path, bytes, error)) {
        return nullptr;
    }
    std::optional<std::string> signature;
    if (!trusted.Empty()) {
        bool missing = false;
        signature = ReadSignatureFile(SignatureFileOf(path), missing, error);
        if (!signature && !missing) {
            return nullptr;
        }
    }
    // These bytes, and no second read of the file, are checked, deciphered and programmed.
    return LoadFirmwareBytes(bytes, path, signature ? &*signature : nullptr, cipher, trusted,
                             error);
}

bool MeetsTrust(const CLoadedFirmware& firmware, const CTrustedKeys& trusted, CLoadError& error) {
    if (trusted.Empty() ||
        (firmware.m_signer.m_verified && trusted.Find(firmware.m_signer.m_keyId))) {
        return true;
    }
    const std::string path = firmware.m_file ? firmware.m_file->Path() : std::string();
    error = firmware.m_signer.m_verified
                ? CLoadError{ELoadError::UnknownSigner, path, 0,
                             "signed by an unknown key " + DescribeKeyId(firmware.m_signer.m_keyId)}
                : CLoadError{ELoadError::NotSigned, path, 0, "its signature was not checked"};
    return false;
}

} // namespace vantrel
