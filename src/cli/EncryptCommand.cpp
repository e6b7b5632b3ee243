#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/FileIo.h"
#include "cli/FirmwareInput.h"
#include "image/HexCheck.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <vector>

namespace vantrel {
namespace {

struct CEncryptOptions {
    std::string m_path;
    std::string m_output; // empty: the standard output
};

bool DecipheredIsHexText(std::vector<std::uint8_t> bytes, const CRoundKeys& fileTable) {
    CipherFileDecode(fileTable, bytes.data(), std::uint32_t(bytes.size()));
    return IsPlainHexText(bytes);
}

std::string RefusalHint(const CLoadError& error, const std::vector<std::uint8_t>& bytes,
                        const CRoundKeys& fileTable) {
    switch (error.m_cause) {
    case ELoadError::Unreadable:
        return "check the path, and that the file exists and you may read it";
    case ELoadError::BadLineEnd:
        return "firmware files have CR LF line ends; convert the file (e.g. with unix2dos)";
    default:
        break;
    }
    if (error.m_line == 1 && DecipheredIsHexText(bytes, fileTable)) {
        return "the file is already enciphered with these settings";
    }
    if (error.m_line == 1) {
        return "encrypt expects a plain Intel HEX text; is the file already enciphered?";
    }
    return {};
}

int RunEncrypt(CCliContext& context, const CEncryptOptions& options) {
    CToolSettings settings;
    if (!context.ResolveSettings(settings)) {
        return ExitCodeOf(ECliOutcome::SettingsError);
    }
    CCipherKeys keys;
    keys.Setup(settings.m_cipher);

    std::vector<std::uint8_t> bytes;
    CLoadError error;
    if (ReadInputFile(options.m_path, bytes, error)) {
        // A file that would be refused on loading is refused now, not on the device's
        // doorstep.
        CHexTextSummary summary;
        if (CheckHexText(bytes.data(), std::uint32_t(bytes.size()), summary, error)) {
            error.m_cause = ELoadError::None;
        }
        error.m_path = options.m_path;
    }
    if (error.m_cause != ELoadError::None) {
        return context.FailLoad(error, RefusalHint(error, bytes, keys.m_fileTable));
    }
    // Whole blocks only; the tail stays plain, as the reader expects.
    CipherFileEncode(keys.m_fileTable, bytes.data(), std::uint32_t(bytes.size()));
    return context.WriteResult(bytes, options.m_output, options.m_path);
}

} // namespace

void AddEncryptCommand(CLI::App& app, CCliContext& context) {
    auto options = std::make_shared<CEncryptOptions>();
    CLI::App* command = app.add_subcommand(
        "encrypt", "Check a plain hex text and encipher it into a firmware file");
    command->add_option("FILE", options->m_path, "The plain Intel HEX text (CR LF line ends)")
        ->required();
    command
        ->add_option("-o,--output", options->m_output,
                     "Write to this file (replaced safely; never FILE itself) instead of "
                     "the standard output, which - also names")
        ->type_name("OUT");
    command->callback([&context, options] {
        context.SetAction([&context, options] { return RunEncrypt(context, *options); });
    });
}

} // namespace vantrel
