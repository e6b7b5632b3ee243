// `vantrel upgrade`: the controller that drives the dialog, run by an automated user
// that waits for "Connected", uses "Loader" with FILE, then "Upgrade", and stops at the
// first message box.

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/ConsoleHost.h"
#include "cli/DeviceCensus.h"
#include "cli/FirmwareInput.h"
#include "cli/MultiUpgrade.h"
#include "cli/ProgressBar.h"
#include "cli/SessionRecorder.h"
#include "cli/Version.h"
#include "engine/LoaderEngine.h"
#include "platform/Clock.h"
#include "platform/Terminal.h"
#include "sim/ReplayDevice.h"
#include "ui/UpgradeController.h"
#include "usb/SimTransport.h"
#include "usb/TransportFactory.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCompleted = "Programming completed!";
constexpr const char* kLoadFailed = "Hex file loading failed!";
// How long a completed upgrade waits for the device to leave its bootloader.
constexpr auto kRunRequestGrace = 2000ms;

struct CUpgradeOptions {
    std::string m_path;
    std::string m_device = "hid";
    std::vector<std::string> m_devices; // as given; several, or --all, upgrade them all
    bool m_all = false;
    bool m_waitGiven = false;
    double m_waitSeconds = 30;
    bool m_json = false;
    bool m_quiet = false;
    bool m_trace = false;
    bool m_ifChanged = false;
    std::string m_record;
};

const char* PhaseName(EUpgradePhase phase) {
    switch (phase) {
    case EUpgradePhase::Waiting:
        return "waiting";
    case EUpgradePhase::Connected:
        return "connected";
    case EUpgradePhase::Erasing:
        return "erasing";
    case EUpgradePhase::Programming:
        return "programming";
    case EUpgradePhase::Verifying:
        return "verifying";
    case EUpgradePhase::Done:
        return "done";
    }
    return "unknown";
}

// Everything the user sees of one run: phase lines, the bar or JSON Lines, the result.
class CUpgradeReport {
public:
    CUpgradeReport(CCliContext& context, const CUpgradeOptions& options)
        : m_context(context), m_options(options),
          m_bar(context.Out(), !options.m_json && !options.m_quiet && IsTerminal(EStdStream::Out)) {
    }

    void Phase(EUpgradePhase phase, const std::string& device) {
        if (m_options.m_json) {
            Emit({{"event", "phase"}, {"phase", PhaseName(phase)}});
            return;
        }
        if (m_options.m_quiet || phase == EUpgradePhase::Done) {
            return;
        }
        m_bar.Finish();
        std::ostream& out = m_context.Out();
        switch (phase) {
        case EUpgradePhase::Waiting:
            out << "Waiting for the device (" << device << ")...\n";
            break;
        case EUpgradePhase::Connected:
            out << "Connected to " << device << '\n';
            break;
        case EUpgradePhase::Erasing:
            out << "Erasing...\n";
            break;
        case EUpgradePhase::Programming:
            out << "Programming...\n";
            break;
        case EUpgradePhase::Verifying:
            out << "Verifying...\n";
            break;
        case EUpgradePhase::Done:
            break;
        }
        out.flush();
    }

    void Progress(std::uint32_t done, std::uint32_t total, std::uint32_t windowBytes) {
        if (done == m_lastDone && total == m_lastTotal) {
            return;
        }
        m_lastDone = done;
        m_lastTotal = total;
        if (m_options.m_json) {
            Emit({{"event", "progress"}, {"done", done}, {"total", total}});
        } else {
            m_bar.Update(done, total, windowBytes);
        }
    }

    void Checking() {
        if (m_options.m_json) {
            Emit({{"event", "phase"}, {"phase", "checking"}});
        } else if (!m_options.m_quiet) {
            m_context.Out() << "Checking the firmware on the device...\n";
            m_context.Out().flush();
        }
    }

    void SetRecorder(CSessionRecorder* recorder) { m_recorder = recorder; }
    void SetReplay(std::shared_ptr<CReplayDevice> replay) { m_replay = std::move(replay); }
    void SetSkipped() { m_skipped = true; }

    // The last thing a run says. Returns its exit code.
    int Result(bool ok, const std::string& message, ECliOutcome outcome,
               const std::string& hint = {}) {
        const int code = ResultEvent(ok, message, outcome);
        if (ok) {
            if (!m_options.m_json) {
                m_context.Out() << message << '\n';
                m_context.Out().flush();
            }
            return code;
        }
        return m_context.Fail(outcome, message, hint);
    }

    // The result event alone, for a failure already reported on the error stream.
    int ResultEvent(bool ok, const std::string& message, ECliOutcome outcome) {
        m_bar.Finish();
        const int code = ExitCodeOf(outcome);
        ReportReplay();
        if (m_recorder) {
            m_recorder->Result(ok, message);
        }
        if (m_options.m_json) {
            nlohmann::ordered_json event = {
                {"event", "result"}, {"ok", ok}, {"message", message}, {"exit_code", code}};
            if (m_skipped) {
                event["skipped"] = true;
            }
            Emit(event);
        }
        return code;
    }

private:
    // Where a replayed session went another way than the recording, said before the
    // result it explains.
    void ReportReplay() {
        if (!m_replay) {
            return;
        }
        const std::optional<CReplayDivergence> divergence = m_replay->Divergence();
        if (m_options.m_json) {
            nlohmann::ordered_json event = {{"event", "replay"},
                                            {"diverged", divergence.has_value()},
                                            {"matched", m_replay->RequestsMatched()},
                                            {"recorded", m_replay->RequestsRecorded()}};
            if (divergence) {
                event["request"] = divergence->m_request;
                event["message"] = divergence->m_description;
            }
            Emit(event);
        }
        if (divergence) {
            m_context.Err() << "vantrel: the session left the recording at "
                            << divergence->m_description << '\n';
        }
    }

    void Emit(const nlohmann::ordered_json& object) {
        m_context.Out() << object.dump(-1, ' ', false,
                                       nlohmann::ordered_json::error_handler_t::replace)
                        << '\n';
        m_context.Out().flush();
    }

    CCliContext& m_context;
    const CUpgradeOptions& m_options;
    CProgressBar m_bar;
    CSessionRecorder* m_recorder = nullptr;
    std::shared_ptr<CReplayDevice> m_replay;
    bool m_skipped = false;
    std::uint32_t m_lastDone = ~0u;
    std::uint32_t m_lastTotal = ~0u;
};

std::string HexBytes(const std::uint8_t* bytes, std::uint16_t length) {
    std::string text;
    text.reserve(length * 3u);
    char pair[4];
    for (std::uint16_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

int RunUpgrade(CCliContext& context, CUpgradeOptions options) {
    if (IsMultiDeviceRun(options.m_devices, options.m_all)) {
        if (options.m_trace || !options.m_record.empty()) {
            return context.Fail(ECliOutcome::UsageError,
                                "--trace and --record follow one device at a time",
                                "name that device with --device and leave out --all");
        }
        CMultiUpgradeOptions multi;
        multi.m_path = options.m_path;
        multi.m_devices = options.m_devices;
        multi.m_all = options.m_all;
        multi.m_waitSeconds = options.m_waitSeconds;
        multi.m_waitGiven = options.m_waitGiven;
        multi.m_json = options.m_json;
        multi.m_quiet = options.m_quiet;
        multi.m_ifChanged = options.m_ifChanged;
        return RunMultiUpgrade(context, multi);
    }
    std::vector<std::string> expanded;
    std::string expandError;
    if (!options.m_devices.empty() && ExpandDeviceSpecs(options.m_devices, expanded, expandError) &&
        expanded.size() == 1) {
        // "sim:count=1,..." is one simulated device like any other.
        options.m_device = expanded.front();
    }
    CToolSettings settings;
    if (!context.ResolveSettings(settings)) {
        return ExitCodeOf(ECliOutcome::SettingsError);
    }
    CUpgradeReport report(context, options);

    // Refuse a bad file before anyone waits for a device, let alone erases it.
    ImageSummary image;
    std::uint32_t windowBytes = 0; // turns records into a rate for the bar
    {
        CFirmwareFile firmware;
        int exitCode = 0;
        if (!LoadEncipheredFirmware(context, options.m_path, settings, firmware, exitCode)) {
            report.ResultEvent(false, DescribeLoadError(firmware.LastError()),
                               ECliOutcome::FileRefused);
            return exitCode;
        }
        image = firmware.BuildImage();
        windowBytes = image.m_length;
    }

    CSteadyClock clock;
    std::string error;
    std::unique_ptr<IReportTransport> transport =
        CreateTransport(options.m_device, clock, error, settings.m_cipher.m_startWord);
    if (!transport) {
        return report.Result(false, error, ECliOutcome::UsageError,
                             "use --device hid, hid:PATH, socket:PATH or sim[:options]");
    }
    if (auto* sim = dynamic_cast<CSimTransport*>(transport.get())) {
        report.SetReplay(std::dynamic_pointer_cast<CReplayDevice>(sim->SimulatedDevice()));
    }
    std::unique_ptr<CSessionRecorder> recorder;
    if (!options.m_record.empty()) {
        const CRecordingHeader header{kVantrelVersion, options.m_path, image.m_start,
                                      image.m_length, image.m_crc};
        recorder = CSessionRecorder::Create(options.m_record, header, error);
        if (!recorder) {
            return report.Result(false, "--record: " + error, ECliOutcome::OutputFailed,
                                 "choose a file in a folder you may write to");
        }
        report.SetRecorder(recorder.get());
        transport = recorder->Wrap(std::move(transport));
    }
    IReportTransport* const link = transport.get();

    const CDeviceCensus census = TakeDeviceCensus(*link);
    if (census.m_usable.size() > 1 && options.m_device == "hid") {
        std::string list;
        for (const CDeviceInfo& device : census.m_usable) {
            list += "\n  " + device.m_path;
        }
        return report.Result(false, "several bootloader devices are present:" + list,
                             ECliOutcome::UsageError,
                             "choose one with --device hid:PATH, or upgrade them all with --all");
    }
    if (census.m_usable.empty() && !census.m_locked.empty()) {
        return report.Result(false, census.m_locked.front().m_problem, ECliOutcome::NoPermission,
                             PermissionHint());
    }

    // Declared before the engine: its worker may post until the engine's destructor
    // has stopped it.
    CQueueSink sink;
    CLoaderEngine engine(clock);
    engine.Link().SetTransport(std::move(transport));
    std::mutex traceMutex;
    FrameTrace trace;
    if (options.m_trace) {
        trace = [&context, &traceMutex](ETraceDirection direction, const std::uint8_t* body,
                                        std::uint16_t length) {
            std::lock_guard lock(traceMutex);
            context.Err() << (direction == ETraceDirection::Sent ? "> " : "< ")
                          << HexBytes(body, length) << '\n';
        };
    }
    engine.SetTrace(recorder ? recorder->Trace(std::move(trace)) : std::move(trace));

    std::string deviceName = options.m_device;
    bool finished = false; // the result is in; what follows is the device leaving
    CConsoleHost host(
        options.m_path,
        [&](EUpgradePhase phase) {
            if (finished) {
                return;
            }
            if (phase == EUpgradePhase::Connected && !engine.Link().DevicePath().empty()) {
                deviceName = engine.Link().DevicePath();
            }
            report.Phase(phase, deviceName);
        },
        [&](std::uint32_t sent, std::uint32_t total) {
            if (!finished) {
                report.Progress(sent, total, windowBytes);
            }
        });
    CUpgradeController controller(host, engine, sink, settings.m_cipher);
    controller.SetSkipIfUnchanged(options.m_ifChanged);

    enum class EStep { WaitConnected, WaitLoaded, Upgrading };
    EStep step = EStep::WaitConnected;
    const auto waitLimit = std::chrono::duration<double>(options.m_waitSeconds);
    auto waitStart = CConsoleHost::Clock::now();

    controller.ResetController();
    while (!host.Result()) {
        host.RunOnce(controller, sink, engine.Link().Transport(), 50ms);
        if (host.Result()) {
            break;
        }
        switch (step) {
        case EStep::WaitConnected:
            if (controller.Connected() && host.IsButtonEnabled(IDC_LOADER)) {
                step = EStep::WaitLoaded;
                controller.OnBnClickedLoader();
            } else if (CConsoleHost::Clock::now() - waitStart > waitLimit) {
                const CDeviceCensus now = TakeDeviceCensus(*link);
                if (now.m_usable.empty() && !now.m_locked.empty()) {
                    return report.Result(false, now.m_locked.front().m_problem,
                                         ECliOutcome::NoPermission, PermissionHint());
                }
                return report.Result(false,
                                     "no bootloader device answered within " +
                                         std::to_string(int(options.m_waitSeconds)) + " seconds (" +
                                         options.m_device + ")",
                                     ECliOutcome::NoDevice,
                                     "plug the Korvane RX4 in while it is in its bootloader, "
                                     "or wait longer with --wait SECONDS");
            }
            break;
        case EStep::WaitLoaded:
            if (host.IsButtonEnabled(IDC_UPGRADE)) {
                step = EStep::Upgrading;
                if (options.m_ifChanged) {
                    report.Checking();
                }
                controller.OnBnClickedUpgrade();
            } else if (!controller.Connected()) {
                step = EStep::WaitConnected;
                waitStart = CConsoleHost::Clock::now();
            }
            break;
        case EStep::Upgrading:
            if (!controller.Connected()) {
                return report.Result(false, "device disconnected during the upgrade",
                                     ECliOutcome::UpgradeFailed,
                                     "reconnect the device and run the upgrade again");
            }
            break;
        }
    }

    const CBoxResult& box = *host.Result();
    if (box.m_text == kCompleted || box.m_text == kTextAlreadyUpToDate) {
        // The run request was armed just before the box; the worker must get to send it
        // before the engine goes, or the device stays in its bootloader. The device then
        // leaves, and its removal ends the wait.
        finished = true;
        const auto limit = CConsoleHost::Clock::now() + kRunRequestGrace;
        while (controller.Connected() && CConsoleHost::Clock::now() < limit) {
            host.RunOnce(controller, sink, engine.Link().Transport(), 50ms);
        }
        if (box.m_text == kTextAlreadyUpToDate) {
            report.SetSkipped();
        }
        return report.Result(true, box.m_text, ECliOutcome::Success);
    }
    if (box.m_text == kLoadFailed) {
        // The file passed the check a moment ago, so it changed or vanished since.
        return report.Result(
            false, options.m_path + ": " + (box.m_detail.empty() ? box.m_text : box.m_detail),
            ECliOutcome::FileRefused);
    }
    return report.Result(false, box.m_text, ECliOutcome::UpgradeFailed);
}

} // namespace

void AddUpgradeCommand(CLI::App& app, CCliContext& context) {
    auto options = std::make_shared<CUpgradeOptions>();
    CLI::App* command =
        app.add_subcommand("upgrade", "Program FILE into the device and start the new firmware");
    command->add_option("FILE", options->m_path, "The enciphered firmware file")->required();
    command
        ->add_option("--device", options->m_devices,
                     "hid (the first 04D8:003C device), hid:PATH, socket:PATH, sim[:options] or "
                     "sim:replay=FILE; give it again for more devices, sim:count=N for N "
                     "simulated ones")
        ->default_str("hid")
        // One spec per --device, so that FILE after it stays FILE.
        ->allow_extra_args(false);
    command->add_flag("--all", options->m_all,
                      "Upgrade every bootloader device present, in parallel (with --wait, also "
                      "those that appear within the wait)");
    command
        ->add_option("--wait", options->m_waitSeconds, "Seconds to wait for the device to answer")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    command->add_flag("--if-changed", options->m_ifChanged,
                      "Ask the device for its CRC first; when it matches the file, only start "
                      "the firmware");
    command
        ->add_option("--record", options->m_record,
                     "Write every frame of the session to FILE as JSON Lines")
        ->type_name("FILE");
    command->add_flag("--json", options->m_json, "Write JSON Lines events to the standard output");
    command->add_flag("--quiet", options->m_quiet, "Print only the result");
    command->add_flag("--trace", options->m_trace,
                      "Print the decoded frames in hex on the standard error");
    command->callback([&context, options, command] {
        options->m_waitGiven = command->count("--wait") > 0;
        options->m_device = options->m_devices.empty() ? "hid" : options->m_devices.front();
        context.SetAction([&context, options] { return RunUpgrade(context, *options); });
    });
}

} // namespace vantrel
