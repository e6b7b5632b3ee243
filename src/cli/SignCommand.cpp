// `vantrel keygen`, `vantrel sign` and `vantrel verify`: minisign's keys and signatures
// (src/signature), so a key made with minisign -G signs here and a file signed here
// verifies with minisign -V. A password is read from the terminal with echo off, or from
// --password-file; never from the command line, and never printed.

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/FirmwareInput.h"
#include "image/FirmwareFile.h"
#include "platform/Files.h"
#include "platform/Terminal.h"
#include "session/FirmwareLoad.h"
#include "signature/Minisign.h"
#include "signature/TrustedKeys.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>

namespace vantrel {
namespace {

// A password file holds the password on its first line.
constexpr std::size_t kMaxPasswordFileBytes = 4096;

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    static const char* const digits = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string UtcNow() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return text;
}

// The password from `passwordFile`, else from the terminal; false when reported.
bool ReadPassword(CCliContext& context, const std::string& passwordFile, const std::string& prompt,
                  std::string& password, int& exitCode) {
    if (!passwordFile.empty()) {
        std::string text;
        CSignatureError error;
        if (!ReadSmallTextFile(passwordFile, kMaxPasswordFileBytes, text, error)) {
            exitCode = context.Fail(ECliOutcome::UsageError, passwordFile + ": " + error.m_message);
            return false;
        }
        password = text.substr(0, text.find_first_of("\r\n"));
        Wipe(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
        return true;
    }
    std::string why;
    if (!ReadPasswordFromTerminal(prompt, password, why)) {
        exitCode = context.Fail(ECliOutcome::UsageError, "cannot read the password: " + why,
                                "give it in a file with --password-file FILE");
        return false;
    }
    return true;
}

void WipeText(std::string& text) {
    Wipe(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    text.clear();
}

int WriteText(CCliContext& context, const std::string& path, const std::string& text) {
    CFileError error;
    if (!ReplaceFile(path,
                     std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                     error)) {
        return context.Fail(ECliOutcome::OutputFailed, path + ": " + error.m_message,
                            "check that the folder exists and that you may write there");
    }
    return ExitCodeOf(ECliOutcome::Success);
}

struct CKeygenOptions {
    std::string m_secret;
    std::string m_public;
    std::string m_passwordFile;
    bool m_noPassword = false;
};

int RunKeygen(CCliContext& context, const CKeygenOptions& options) {
    for (const std::string& path : {options.m_secret, options.m_public}) {
        if (std::error_code ec; std::filesystem::exists(PathFromUtf8(path), ec)) {
            return context.Fail(ECliOutcome::UsageError, path + ": exists already",
                                "a key is never overwritten; choose another name");
        }
    }
    std::string password;
    int exitCode = 0;
    if (!options.m_noPassword && !ReadPassword(context, options.m_passwordFile,
                                               "Password for the new key: ", password, exitCode)) {
        return exitCode;
    }
    if (!options.m_noPassword && password.empty()) {
        return context.Fail(ECliOutcome::UsageError, "the password is empty",
                            "give --no-password for a key without one");
    }
    CSecretKey key;
    CSignatureError error;
    std::string secretText;
    if (!GenerateKey(key, error) ||
        !FormatSecretKey(key, password, kScryptSensitive, secretText, error)) {
        WipeText(password);
        return context.Fail(ECliOutcome::UpgradeFailed, "cannot make a key: " + error.m_message);
    }
    WipeText(password);
    if (const int code = WriteText(context, options.m_secret, secretText); code != 0) {
        WipeText(secretText);
        return code;
    }
    WipeText(secretText);
    std::error_code ec;
    std::filesystem::permissions(PathFromUtf8(options.m_secret),
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    const CPublicKey pub = PublicKeyOf(key);
    if (const int code = WriteText(context, options.m_public, FormatPublicKey(pub)); code != 0) {
        return code;
    }
    context.Out() << "key " << DescribeKeyId(pub.m_id) << ": secret key in " << options.m_secret
                  << ", public key in " << options.m_public << '\n';
    return ExitCodeOf(ECliOutcome::Success);
}

struct CSignOptions {
    std::string m_path;
    std::string m_key;
    std::string m_passwordFile;
    bool m_legacy = false;
};

int RunSign(CCliContext& context, const CSignOptions& options) {
    std::string keyText;
    CSignatureError error;
    CSecretKeyFile keyFile;
    if (!ReadSmallTextFile(options.m_key, kMaxKeyFileBytes, keyText, error) ||
        !ParseSecretKey(keyText, keyFile, error)) {
        WipeText(keyText);
        return context.Fail(ECliOutcome::UsageError, options.m_key + ": " + error.m_message,
                            "name a secret key file as minisign -G or 'vantrel keygen' writes it");
    }
    WipeText(keyText);
    std::vector<std::uint8_t> bytes;
    CLoadError readError;
    if (!ReadFirmwareFile(options.m_path, bytes, readError)) {
        return context.FailLoad(readError);
    }
    const std::string name = BaseName(options.m_path);
    if (!IsCommentText(name)) {
        return context.Fail(ECliOutcome::UsageError,
                            options.m_path + ": the file name is not text a signature can hold");
    }
    std::string password;
    int exitCode = 0;
    if (keyFile.m_sealed &&
        !ReadPassword(context, options.m_passwordFile, "Password for " + options.m_key + ": ",
                      password, exitCode)) {
        return exitCode;
    }
    CSecretKey key;
    const bool unlocked = UnlockSecretKey(keyFile, password, key, error);
    WipeText(password);
    if (!unlocked) {
        return context.Fail(ECliOutcome::UsageError, options.m_key + ": " + error.m_message);
    }
    Sha256Digest digest{};
    if (!Sha256(digest, bytes)) {
        return context.Fail(ECliOutcome::UpgradeFailed,
                            "cannot sign: the signatures' primitives did not start");
    }
    const std::string comment = "file:" + name + " sha256:" + Hex(digest) + " time:" + UtcNow();
    CSignature signature;
    if (!SignData(key, bytes, comment, "signature from vantrel secret key",
                  options.m_legacy ? ESignatureAlgorithm::Legacy : ESignatureAlgorithm::Prehashed,
                  signature, error)) {
        return context.Fail(ECliOutcome::UpgradeFailed, "cannot sign: " + error.m_message);
    }
    const std::string target = SignatureFileOf(options.m_path);
    if (const int code = WriteText(context, target, FormatSignature(signature)); code != 0) {
        return code;
    }
    context.Out() << target << ": signed by key " << DescribeKeyId(key.m_id) << " (" << comment
                  << ")\n";
    return ExitCodeOf(ECliOutcome::Success);
}

struct CVerifyOptions {
    std::string m_path;
};

int RunVerify(CCliContext& context, const CVerifyOptions& options) {
    CToolSettings settings;
    if (!context.ResolveSettings(settings)) {
        return ExitCodeOf(ECliOutcome::SettingsError);
    }
    CTrustedKeys trusted;
    int exitCode = 0;
    if (!ResolveTrustedKeys(context, settings, trusted, exitCode)) {
        return exitCode;
    }
    if (trusted.Empty()) {
        return context.Fail(ECliOutcome::UsageError, "no trusted key to verify with",
                            "name the signer's public key with --trusted-key PUB");
    }
    std::vector<std::uint8_t> bytes;
    CLoadError error;
    CSigner signer;
    if (!ReadFirmwareFile(options.m_path, bytes, error) ||
        !CheckFirmwareSignature(bytes, options.m_path, trusted, signer, error)) {
        return context.FailLoad(error);
    }
    context.Out() << options.m_path << ": " << DescribeSigner(signer) << '\n';
    return ExitCodeOf(ECliOutcome::Success);
}

} // namespace

void AddKeygenCommand(CLI::App& app, CCliContext& context) {
    auto options = std::make_shared<CKeygenOptions>();
    CLI::App* command = app.add_subcommand(
        "keygen", "Make a signing key pair in minisign's format (as minisign -G does)");
    command->add_option("--secret-key", options->m_secret, "Where the secret key goes")
        ->type_name("FILE")
        ->required();
    command->add_option("--public-key", options->m_public, "Where the public key goes")
        ->type_name("FILE")
        ->required();
    command
        ->add_option("--password-file", options->m_passwordFile,
                     "Read the new key's password from the first line of FILE instead of the "
                     "terminal")
        ->type_name("FILE");
    command->add_flag("--no-password", options->m_noPassword,
                      "Leave the secret key without a password");
    command->callback([&context, options] {
        context.SetAction([&context, options] { return RunKeygen(context, *options); });
    });
}

void AddSignCommand(CLI::App& app, CCliContext& context) {
    auto options = std::make_shared<CSignOptions>();
    CLI::App* command = app.add_subcommand(
        "sign", "Sign FILE with a minisign secret key: writes FILE.minisig next to it");
    command->add_option("FILE", options->m_path, "The enciphered firmware file")->required();
    command->add_option("--key", options->m_key, "The secret key (minisign -G or vantrel keygen)")
        ->type_name("SECRET")
        ->required();
    command
        ->add_option("--password-file", options->m_passwordFile,
                     "Read the key's password from the first line of FILE instead of the "
                     "terminal")
        ->type_name("FILE");
    command->add_flag("--legacy", options->m_legacy,
                      "Sign the file itself rather than its BLAKE2b-512 (minisign -l)");
    command->callback([&context, options] {
        context.SetAction([&context, options] { return RunSign(context, *options); });
    });
}

void AddVerifyCommand(CLI::App& app, CCliContext& context) {
    auto options = std::make_shared<CVerifyOptions>();
    CLI::App* command =
        app.add_subcommand("verify", "Check FILE.minisig against the trusted keys; say who signed");
    command->add_option("FILE", options->m_path, "The firmware file")->required();
    AddTrustOptions(*command, context.Overrides());
    command->callback([&context, options] {
        context.SetAction([&context, options] { return RunVerify(context, *options); });
    });
}

} // namespace vantrel
