// `vantrel simulate`: serves the device simulator on a Unix socket or on a USB HID
// gadget until the device leaves for good, the first session ends (--once) or it is
// interrupted.

#include "cli/SimulateCommand.h"

#include "cli/CliContext.h"
#include "cli/ShownText.h"
#include "platform/StopSignals.h"
#include "sim/ReplayDevice.h"
#include "sim/linux/GadgetServer.h"
#include "sim/posix/SimulatorServer.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

namespace vantrel {
namespace {

struct CSimulateOptions {
    std::string m_listen;
    std::string m_hidg;
    std::string m_gadget;
    std::string m_options;
    std::string m_flashOut;
    std::string m_replay;
    bool m_once = false;
    bool m_quiet = false;
};

constexpr const char* kOptionSummary =
    // Filled to the terminal's width by the help's formatter; the rows stay rows.
    "The simulator ends when its device leaves for good: after an upgrade has started the new "
    "firmware, or after an unplug fault, unless return_after= brings the device back. It "
    "also ends after the first session with --once, and on Ctrl+C or SIGTERM.\n\n"
    "Simulator options (--options, comma-separated; docs/simulator.md has the details):\n"
    "  fast                    all timings 0\n"
    "  interval=MS erase=MS word_us=US   report interval (1), erase time (400), time per "
    "4-byte flash word (20)\n"
    "  seed=N                  seed of the fault source (1)\n"
    "  drop_in=P drop_out=P corrupt=P wrong_code=P   fault shares from 0 to 1\n"
    "  delay=MS noise=N split=N                      late, noisy or split replies\n"
    "  unplug_after=N unplug_in=PHASE mute=PHASE     PHASE: query, erase, program, verify\n"
    "  flip_bit                a flash bit flips before the first verify\n"
    "  return_after=MS         come back after an unplug or run\n"
    "  start_word=N            link cipher start word (default: the tool's setting)";

int RunSimulate(CCliContext& context, const CSimulateOptions& options) {
    if (options.m_listen.empty() == options.m_hidg.empty()) {
        return context.Fail(ECliOutcome::UsageError,
                            "simulate needs one of --listen PATH and --hidg DEVICE",
                            "run 'vantrel simulate --help'");
    }
    CSimulatorServerOptions server;
    server.m_socketPath = options.m_listen;
    server.m_flashOut = options.m_flashOut;
    server.m_once = options.m_once;

    const std::size_t kMaxSocketPath = MaxSocketPathBytes();
    if (options.m_hidg.empty() && options.m_listen.size() > kMaxSocketPath) {
        return context.Fail(ECliOutcome::UsageError,
                            "--listen: a socket path must be 1 to " +
                                std::to_string(kMaxSocketPath) + " bytes long",
                            "pick a shorter path, for example in /tmp");
    }
    std::string error;
    if (!ParseSimulatorOptions(options.m_options, server.m_simulator, error)) {
        return context.Fail(ECliOutcome::UsageError, "--options: " + error,
                            "run 'vantrel simulate --help' for the option keys");
    }
    if (!server.m_simulator.m_startWord) {
        // Agree with the tool's own settings unless told otherwise.
        CToolSettings settings;
        if (!context.ResolveSettings(settings)) {
            return ExitCodeOf(ECliOutcome::SettingsError);
        }
        server.m_simulator.m_startWord = settings.m_cipher.m_startWord;
    }
    if (!options.m_replay.empty()) {
        if (!options.m_hidg.empty()) {
            return context.Fail(ECliOutcome::UsageError, "--replay serves a socket, not --hidg",
                                "use --listen PATH with --replay");
        }
        CSessionRecording recording;
        if (!LoadSessionRecording(options.m_replay, recording, error)) {
            return context.Fail(ECliOutcome::UsageError, "--replay: " + error,
                                "record a session with 'vantrel upgrade --record FILE'");
        }
        server.m_replay =
            std::make_shared<CReplayDevice>(std::move(recording), *server.m_simulator.m_startWord);
    }

    std::ostream& err = context.Err();
    const bool quiet = options.m_quiet;
    server.m_note = [&err, quiet](EServerNote kind, const std::string& line) {
        if (kind == EServerNote::Error) {
            err << "vantrel: " << ShownText(line) << std::endl;
        } else if (!quiet) {
            err << "vantrel simulate: " << ShownText(line) << std::endl;
        }
    };

    // Ctrl+C and kill end the server cleanly (it removes its socket); the previous
    // handling comes back afterwards, so an in-process caller keeps its own.
    const CStopSignals signals;
    const auto stopRequested = [&signals] { return signals.Requested(); };
    if (!options.m_hidg.empty()) {
        CGadgetServerOptions gadget;
        gadget.m_devicePath = options.m_hidg;
        gadget.m_gadgetDir = options.m_gadget;
        gadget.m_simulator = server.m_simulator;
        gadget.m_flashOut = server.m_flashOut;
        gadget.m_once = server.m_once;
        gadget.m_note = server.m_note;
        return RunGadgetServer(gadget, stopRequested) == 0 ? ExitCodeOf(ECliOutcome::Success)
                                                           : ExitCodeOf(ECliOutcome::OutputFailed);
    }
    if (RunSimulatorServer(server, stopRequested) != 0) {
        // The socket could not be set up; the reason has been printed.
        return ExitCodeOf(ECliOutcome::OutputFailed);
    }
    return ExitCodeOf(ECliOutcome::Success);
}

} // namespace

void AddSimulateCommand(CLI::App& app, CCliContext& context) {
    auto options = std::make_shared<CSimulateOptions>();
    CLI::App* command = app.add_subcommand(
        "simulate",
        "Serve a simulated bootloader on a Unix socket or a USB HID gadget until it has been "
        "upgraded");
    CLI::Option* listen = command->add_option("--listen", options->m_listen, "The socket to create")
                              ->type_name("PATH");
    command
        ->add_option("--hidg", options->m_hidg,
                     "Serve on this USB HID gadget node instead (scripts/rx4-gadget.sh makes one)")
        ->type_name("DEVICE")
        ->excludes(listen);
    command
        ->add_option("--gadget", options->m_gadget,
                     "With --hidg: the gadget's configfs folder (default: found from DEVICE)")
        ->type_name("DIR");
    command->add_option("--options", options->m_options, "Simulator options, as listed below")
        ->type_name("OPTIONS");
    command
        ->add_option("--flash-out", options->m_flashOut,
                     "Write the 1 MiB program flash here whenever a host session ends")
        ->type_name("FILE");
    command
        ->add_option("--replay", options->m_replay,
                     "Answer as the recorded session in FILE does (docs/recording.md) instead "
                     "of simulating")
        ->type_name("FILE");
    command->add_flag("--once", options->m_once,
                      "Stop after the first host session (--hidg: when the device first leaves)");
    command->add_flag("--quiet", options->m_quiet, "Print errors only, no session events");
    command->footer(kOptionSummary);
    command->callback([&context, options] {
        context.SetAction([&context, options] { return RunSimulate(context, *options); });
    });
}

} // namespace vantrel
