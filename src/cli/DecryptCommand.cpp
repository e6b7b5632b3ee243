/*
 * Registers the decrypt command and does its work: settings, then loading and checking the file,
 * then writing the text, where the first step to fail ends the run with its exit code.
 */
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/FirmwareInput.h"

#include <CLI/CLI.hpp>
#include <memory>

namespace vantrel {
namespace {

struct CDecryptOptions {
    std::string m_path;
    std::string m_output; // empty: the standard output
};

int RunDecrypt(CCliContext& context, const CDecryptOptions& options) {
    CToolSettings settings;
    if (!context.ResolveSettings(settings)) {
        return ExitCodeOf(ECliOutcome::SettingsError);
    }
    // Only a text that passes the check is written: what comes out is what an upgrade
    // would send.
    CFirmwareFile firmware;
    int exitCode = 0;
    if (!LoadEncipheredFirmware(context, options.m_path, settings, firmware, exitCode)) {
        return exitCode;
    }
    // The input path goes along so that WriteResult can refuse to write over the file being read.
    return context.WriteResult(firmware.Text(), options.m_output, options.m_path);
}

} // namespace

void AddDecryptCommand(CLI::App& app, CCliContext& context) {
    // Shared ownership keeps the values alive after this function returns: the parser fills them
    // through references, and the stored action reads them later.
    auto options = std::make_shared<CDecryptOptions>();
    CLI::App* command = app.add_subcommand(
        "decrypt", "Decipher and check a firmware file; write the plain hex text");
    command->add_option("FILE", options->m_path, "The enciphered firmware file")->required();
    command
        ->add_option("-o,--output", options->m_output,
                     "Write to this file (replaced safely; never FILE itself) instead of "
                     "the standard output, which - also names")
        ->type_name("OUT");
    command->callback([&context, options] {
        context.SetAction([&context, options] { return RunDecrypt(context, *options); });
    });
}

} // namespace vantrel
