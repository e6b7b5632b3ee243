#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/FirmwareInput.h"
#include "cli/ShownText.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

namespace vantrel {
namespace {

struct CInfoOptions {
    std::string m_path;
    bool m_json = false;
};

std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

int RunInfo(CCliContext& context, const CInfoOptions& options) {
    CToolSettings settings;
    if (!context.ResolveSettings(settings)) {
        return ExitCodeOf(ECliOutcome::SettingsError);
    }
    CFirmwareFile firmware;
    int exitCode = 0;
    if (!LoadEncipheredFirmware(context, options.m_path, settings, firmware, exitCode)) {
        return exitCode;
    }
    // The load's check walked every record already and found the window on its way.
    const ImageSummary window = firmware.LoadedWindow();
    CTrustedKeys trusted;
    if (!ResolveTrustedKeys(context, settings, trusted, exitCode)) {
        return exitCode;
    }
    const std::optional<std::string> signature = DescribeSignatureBeside(options.m_path, trusted);

    std::ostream& out = context.Out();
    if (options.m_json) {
        nlohmann::ordered_json object = {
            {"file", options.m_path},
            {"length", firmware.Length()},
            {"line_count", firmware.LineCount()},
            {"record_count", firmware.RecordCount()},
            {"window",
             {{"start", window.m_start}, {"length", window.m_length}, {"crc", window.m_crc}}},
        };
        if (!window.AllInWindow()) {
            object["uncovered_bytes"] = window.m_uncoveredBytes;
        }
        if (signature) {
            object["signature"] = *signature;
        }
        // A path need not be UTF-8; replace what is not rather than fail.
        out << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
            << '\n';
    } else {
        out << "file:           " << ShownText(options.m_path) << '\n'
            << "length:         " << firmware.Length() << " bytes\n"
            << "lines:          " << firmware.LineCount() << '\n'
            << "records:        " << firmware.RecordCount() << '\n'
            << "window start:   " << Hex(window.m_start, 8) << '\n'
            << "window length:  " << Hex(window.m_length, 8) << " (" << window.m_length
            << " bytes)\n"
            << "window CRC-16:  " << Hex(window.m_crc, 4) << '\n';
        if (!window.AllInWindow()) {
            // Boot flash and configuration words: the device is told to write them, but
            // no verify reads them back.
            out << "not verified:   " << window.m_uncoveredBytes
                << " bytes outside program flash (boot flash, configuration words)\n";
        }
        if (signature) {
            out << "signature:      " << *signature << '\n';
        }
    }
    out.flush();
    if (!out) {
        return context.Fail(ECliOutcome::OutputFailed, "cannot write to the standard output");
    }
    return ExitCodeOf(ECliOutcome::Success);
}

} // namespace

void AddInfoCommand(CLI::App& app, CCliContext& context) {
    auto options = std::make_shared<CInfoOptions>();
    CLI::App* command = app.add_subcommand(
        "info", "Decipher and check a firmware file; show its size, records and image window");
    command->add_option("FILE", options->m_path, "The enciphered firmware file")->required();
    command->add_flag("--json", options->m_json, "Print one JSON object instead of text");
    command->callback([&context, options] {
        context.SetAction([&context, options] { return RunInfo(context, *options); });
    });
}

} // namespace vantrel
