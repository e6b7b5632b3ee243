#include "cli/FirmwareInput.h"

#include "cli/FileIo.h"
#include "image/HexCheck.h"
#include "platform/Files.h"
#include "session/FirmwareLoad.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <vector>

namespace vantrel {
namespace {

// Names the very flag, variable or file, which says more than the kind of source.
std::string DescribeOrigin(ESettingSource source, const CSettingsOrigin& origin, const char* flag,
                           const char* variable) {
    switch (source) {
    case ESettingSource::CommandLine:
        return flag;
    case ESettingSource::Environment:
        return variable;
    case ESettingSource::ConfigFile:
        return origin.m_configPath;
    case ESettingSource::Default:
        break;
    }
    return DescribeSource(source);
}

} // namespace

std::string EncipheredWithTheseSettingsHint(const CSettingsOrigin& origin) {
    return "is the file enciphered with these settings? (seed from " +
           DescribeOrigin(origin.m_seed, origin, "--seed", kSeedVariable) + ", start word from " +
           DescribeOrigin(origin.m_startWord, origin, "--start-word", kStartWordVariable) +
           "; see --seed, --start-word, VANTREL_SEED, VANTREL_START_WORD, the config file)";
}

bool IsPlainHexText(const std::vector<std::uint8_t>& bytes) {
    CHexTextSummary summary;
    CLoadError error;
    return !bytes.empty() &&
           CheckHexText(bytes.data(), std::uint32_t(bytes.size()), summary, error);
}

namespace {

// Reports a refused file with the hint that helps most.
int FailFirmware(CCliContext& context, const std::string& path, const CLoadError& error) {
    std::string hint;
    switch (error.m_cause) {
    case ELoadError::Unreadable:
        hint = "check the path, and that the file exists and you may read it";
        break;
    case ELoadError::Empty:
        hint = "was the file copied or downloaded completely?";
        break;
    case ELoadError::NotSigned:
        hint = "sign it with 'vantrel sign FILE --key SECRET' (or minisign -S), and keep "
               "FILE.minisig next to it";
        break;
    case ELoadError::UnknownSigner:
        hint = "trust the signer's public key with --trusted-key or trusted_keys in the config "
               "file, if you trust it";
        break;
    case ELoadError::ChangedAfterSigning:
        hint = "this is not the file that was signed: get it again from its maker";
        break;
    case ELoadError::BadSignatureFile:
        break;
    default: {
        if (error.m_line == 0) {
            break;
        }
        // With the wrong keys the first line is garbage; a plain text fails the same way.
        std::vector<std::uint8_t> raw;
        CLoadError readError;
        if (ReadInputFile(path, raw, readError) && IsPlainHexText(raw)) {
            hint = "the file is a plain hex text, not an enciphered one; 'vantrel encrypt' "
                   "enciphers it";
        } else if (error.m_line == 1) {
            hint = EncipheredWithTheseSettingsHint(context.SettingsOrigin());
        }
        break;
    }
    }
    return context.FailLoad(error, hint);
}

} // namespace

bool LoadEncipheredFirmware(CCliContext& context, const std::string& path,
                            const CToolSettings& settings, CFirmwareFile& firmware, int& exitCode) {
    CCipherKeys keys;
    keys.Setup(settings.m_cipher);
    firmware.SetFileKeys(keys.m_fileTable);
    if (firmware.LoadHexFile(path)) {
        return true;
    }
    exitCode = FailFirmware(context, path, firmware.LastError());
    return false;
}

void AddTrustOptions(CLI::App& command, CSettingsOverrides& overrides) {
    command
        .add_option_function<std::vector<std::string>>(
            "--trusted-key",
            [&overrides](const std::vector<std::string>& keys) { overrides.m_trustedKeys = keys; },
            "Upgrade only a file signed by this minisign public key (FILE.minisig next to "
            "it); give it again for more keys; replaces trusted_keys of the config file")
        ->type_name("PUB")
        ->allow_extra_args(false);
    command.add_flag("--require-signed", overrides.m_requireSigned,
                     "Refuse to run without a trusted key (require_signed in the config file)");
}

std::optional<std::string> DescribeSignatureBeside(const std::string& path,
                                                   const CTrustedKeys& trusted) {
    const std::string signaturePath = SignatureFileOf(path);
    std::string text;
    CSignatureError problem;
    if (!ReadSmallTextFile(signaturePath, kMaxSignatureFileBytes, text, problem)) {
        std::error_code ec;
        if (!std::filesystem::exists(PathFromUtf8(signaturePath), ec)) {
            return std::nullopt;
        }
        return signaturePath + ": " + problem.m_message;
    }
    CSignature signature;
    if (!ParseSignature(text, signature, problem)) {
        return signaturePath + ": " + problem.m_message;
    }
    std::string line =
        "by key " + DescribeKeyId(signature.m_keyId) + " (" + signature.m_trustedComment + ")";
    if (trusted.Empty()) {
        return line + ", not checked: no trusted key is configured";
    }
    std::vector<std::uint8_t> bytes;
    CLoadError error;
    CSigner signer;
    if (!ReadFirmwareFile(path, bytes, error) ||
        !CheckFirmwareSignature(bytes, path, trusted, signer, error)) {
        return line + ", refused: " + error.m_message;
    }
    return line + ", verified";
}

bool ResolveTrustedKeys(CCliContext& context, const CToolSettings& settings, CTrustedKeys& keys,
                        int& exitCode) {
    std::string error;
    if (!keys.Load(settings.m_trustedKeys, error)) {
        exitCode = context.Fail(ECliOutcome::SettingsError, error,
                                "name a public key file as minisign -G or 'vantrel keygen' "
                                "writes it");
        return false;
    }
    if (keys.Empty() && settings.m_requireSigned) {
        exitCode = context.Fail(ECliOutcome::SettingsError,
                                "signed firmware is required, and no trusted key is configured",
                                "name the signers' public keys with --trusted-key or trusted_keys "
                                "in the config file");
        return false;
    }
    return true;
}

std::shared_ptr<const CLoadedFirmware>
LoadFirmwareForUpgrade(CCliContext& context, const std::string& path, const CToolSettings& settings,
                       const CTrustedKeys& trusted, int& exitCode, std::string& message) {
    CLoadError error;
    std::shared_ptr<const CLoadedFirmware> firmware =
        LoadFirmware(path, settings.m_cipher, trusted, error);
    if (!firmware) {
        exitCode = FailFirmware(context, path, error);
        message = DescribeLoadError(error);
    }
    return firmware;
}

} // namespace vantrel
