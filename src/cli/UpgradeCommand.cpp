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
#include "usb/DeviceSelector.h"
#include "usb/HidPathProbe.h"
#include "usb/SimTransport.h"
#include "usb/TransportFactory.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCompleted = "Programming completed!";
constexpr const char* kLoadFailed = "Hex file loading failed!";
// How long a completed upgrade waits for the device to leave its bootloader.
constexpr auto kRunRequestGrace = 2000ms;
// How long a socket that does not exist yet may take to appear: a simulator started in
// the background a moment before needs a little time to create it.
constexpr auto kSocketAppearGrace = 3000ms;
// The longest --wait; a week is more than any upgrade needs and keeps the arithmetic safe.
constexpr double kMaxWaitSeconds = 7 * 24 * 3600.0;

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

void WriteJsonLine(std::ostream& out, const nlohmann::ordered_json& object) {
    out << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    out.flush();
}

// Everything the user sees of one run: phase lines, the bar or JSON Lines, the result.
class CUpgradeReport {
public:
    CUpgradeReport(CCliContext& context, const CUpgradeOptions& options)
        : m_context(context), m_options(options),
          // The trace's lines would break into the bar's.
          m_bar(context.Out(),
                !options.m_json && !options.m_quiet && !options.m_trace &&
                    IsTerminal(EStdStream::Out),
                [] { return TerminalColumns(EStdStream::Out); }) {}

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
            if (!m_options.m_json) {
                m_bar.Refresh();
            }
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
    // The last thing a run says. Returns its exit code. `summary`, for a success, is
    // the line that follows the message.
    int Result(bool ok, const std::string& message, ECliOutcome outcome,
               const std::string& hint = {}, const std::string& summary = {}) {
        const int code = ResultEvent(ok, message, outcome);
        if (ok) {
            if (!m_options.m_json) {
                m_context.Out() << message << '\n';
                if (!summary.empty() && !m_options.m_quiet) {
                    m_context.Out() << summary << '\n';
                }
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
            if (m_skipped) {
                Emit({{"event", "result"},
                      {"ok", ok},
                      {"message", message},
                      {"exit_code", code},
                      {"skipped", true}});
            } else {
                WriteUpgradeResultEvent(m_context.Out(), ok, message, code);
            }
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

    void Emit(const nlohmann::ordered_json& object) { WriteJsonLine(m_context.Out(), object); }

    CCliContext& m_context;
    const CUpgradeOptions& m_options;
    CProgressBar m_bar;
    CSessionRecorder* m_recorder = nullptr;
    std::shared_ptr<CReplayDevice> m_replay;
    bool m_skipped = false;
    std::uint32_t m_lastDone = ~0u;
    std::uint32_t m_lastTotal = ~0u;
};

const char* CommandName(std::uint8_t code) {
    switch (code) {
    case CMD_QUERY:
        return "QUERY";
    case CMD_ERASE:
        return "ERASE";
    case CMD_PROGRAM:
        return "PROGRAM";
    case CMD_VERIFY:
        return "VERIFY";
    case CMD_RUN:
        return "RUN";
    default:
        return "?";
    }
}

// "1 second", "30 seconds", "0.5 seconds".
std::string Seconds(double seconds) {
    char number[32];
    std::snprintf(number, sizeof number, "%g", seconds);
    return std::string(number) + (seconds == 1 ? " second" : " seconds");
}

// --trace: one line per frame with the time since the start, the direction, the command,
// which attempt a sent frame is (a frame sent again unchanged is the next attempt) and
// the frame's bytes.
class CFrameTracer {
public:
    explicit CFrameTracer(std::ostream& err) : m_err(err) {}

    void Trace(ETraceDirection direction, const std::uint8_t* body, std::uint16_t length) {
        std::lock_guard lock(m_mutex);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start)
                .count();
        const bool sent = direction == ETraceDirection::Sent;
        const std::uint8_t code = length ? body[0] : 0;
        char head[64];
        if (sent) {
            const std::vector<std::uint8_t> frame(body, body + length);
            m_attempt = frame == m_lastSent ? m_attempt + 1 : 1;
            m_lastSent = frame;
            std::snprintf(head, sizeof head, "%10.1f ms  > %-7s #%d ", ms, CommandName(code),
                          m_attempt);
        } else {
            std::snprintf(head, sizeof head, "%10.1f ms  < %-7s    ", ms, CommandName(code));
        }
        m_err << head << HexBytes(body, length) << '\n';
    }

private:
    static std::string HexBytes(const std::uint8_t* bytes, std::uint16_t length) {
        std::string text;
        text.reserve(length * 3u);
        char pair[4];
        for (std::uint16_t i = 0; i < length; ++i) {
            std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
            text += pair;
        }
        return text;
    }

    std::ostream& m_err;
    std::mutex m_mutex;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> m_lastSent;
    int m_attempt = 0;
};

// Why `hid:PATH` cannot work, if it cannot: not a hidraw device (a usage error), or one
// we may not open. Nothing when the path does not exist yet: the device may come.
std::optional<int> CheckHidPath(CUpgradeReport& report, const CDeviceSpec& spec) {
    if (spec.m_kind != CDeviceSpec::EKind::Hid || spec.m_path.empty()) {
        return std::nullopt;
    }
    const CHidPathProbe probe = ProbeHidPath(spec.m_path);
    switch (probe.m_verdict) {
    case EHidPathVerdict::NotHidraw:
        return report.Result(false, spec.m_path + ": " + probe.m_problem, ECliOutcome::UsageError,
                             "'vantrel list' shows the bootloader devices and their paths");
    case EHidPathVerdict::NoPermission:
        return report.Result(false, spec.m_path + ": " + probe.m_problem, ECliOutcome::NoPermission,
                             PermissionHint());
    case EHidPathVerdict::Usable:
    case EHidPathVerdict::Missing:
        break;
    }
    return std::nullopt;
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
    CUpgradeReport report(context, options);
    CToolSettings settings;
    if (!context.ResolveSettings(settings)) {
        report.ResultEvent(false, context.LastMessage(), ECliOutcome::SettingsError);
        return ExitCodeOf(ECliOutcome::SettingsError);
    }

    // Refuse a bad file before anyone waits for a device, let alone erases it.
    ImageSummary image;
    std::uint32_t windowBytes = 0; // turns records into a rate for the bar
    std::uint32_t records = 0;
    std::uint16_t imageCrc = 0;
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
        imageCrc = image.m_crc;
        records = firmware.RecordCount();
    }

    // The device spec as it may be shown: the settings inside a sim: spec are never printed.
    const std::string shownDevice = DescribeDeviceSpec(options.m_device);
    const CDeviceSpecResult spec = ParseDeviceSpec(options.m_device);
    if (!spec.m_ok) {
        return report.Result(false, spec.m_error, ECliOutcome::UsageError,
                             "use --device hid, hid:PATH, socket:PATH or sim[:options]");
    }
    if (const std::optional<int> refused = CheckHidPath(report, spec.m_spec)) {
        return *refused;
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

    // Declared before the engine: its worker may post and trace until the engine's
    // destructor has stopped it.
    CQueueSink sink;
    CFrameTracer tracer(context.Err());
    CLoaderEngine engine(clock);
    engine.Link().SetTransport(std::move(transport));
    FrameTrace trace;
    if (options.m_trace) {
        trace = [&tracer](ETraceDirection direction, const std::uint8_t* body,
                          std::uint16_t length) { tracer.Trace(direction, body, length); };
    }
    engine.SetTrace(recorder ? recorder->Trace(std::move(trace)) : std::move(trace));

    std::string deviceName = shownDevice;
    bool finished = false; // the result is in; what follows is the device leaving
    std::optional<CConsoleHost::Clock::time_point> upgradeStart;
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
    const auto socketLimit = std::min<std::chrono::duration<double>>(waitLimit, kSocketAppearGrace);
    auto waitStart = CConsoleHost::Clock::now();
    // A socket that never appeared is a wrong path or a simulator not started; one that
    // went away is a device that left, and waits like any other.
    bool socketSeen = spec.m_spec.m_kind != CDeviceSpec::EKind::Socket ||
                      std::filesystem::exists(spec.m_spec.m_path);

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
            } else if (!socketSeen && CConsoleHost::Clock::now() - waitStart > socketLimit &&
                       !(socketSeen = std::filesystem::exists(spec.m_spec.m_path))) {
                return report.Result(false, shownDevice + ": no such socket", ECliOutcome::NoDevice,
                                     "start a simulated device there with 'vantrel simulate "
                                     "--listen " +
                                         spec.m_spec.m_path + "', or check the path");
            } else if (CConsoleHost::Clock::now() - waitStart > waitLimit) {
                const CDeviceCensus now = TakeDeviceCensus(*link);
                if (now.m_usable.empty() && !now.m_locked.empty()) {
                    return report.Result(false, now.m_locked.front().m_problem,
                                         ECliOutcome::NoPermission, PermissionHint());
                }
                return report.Result(false,
                                     "no bootloader device answered within " +
                                         Seconds(options.m_waitSeconds) + " (" + shownDevice + ")",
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
                upgradeStart = CConsoleHost::Clock::now();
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
        const double seconds =
            upgradeStart
                ? std::chrono::duration<double>(CConsoleHost::Clock::now() - *upgradeStart).count()
                : 0.0;
        // The run request was armed just before the box; the worker must get to send it
        // before the engine goes, or the device stays in its bootloader. The device then
        // leaves, and its removal ends the wait.
        finished = true;
        const auto limit = CConsoleHost::Clock::now() + kRunRequestGrace;
        while (controller.Connected() && CConsoleHost::Clock::now() < limit) {
            host.RunOnce(controller, sink, engine.Link().Transport(), 50ms);
        }
        if (box.m_text == kTextAlreadyUpToDate) {
            // Nothing was programmed, so there is no programming summary either.
            report.SetSkipped();
            return report.Result(true, box.m_text, ECliOutcome::Success);
        }
        return report.Result(true, box.m_text, ECliOutcome::Success, {},
                             FormatUpgradeSummary(seconds, windowBytes, records, imageCrc));
    }
    if (box.m_text == kLoadFailed) {
        // The file passed the check a moment ago, so it changed or vanished since.
        return report.Result(
            false, options.m_path + ": " + (box.m_detail.empty() ? box.m_text : box.m_detail),
            ECliOutcome::FileRefused);
    }
    return report.Result(false, box.m_text, ECliOutcome::UpgradeFailed,
                         "the device stays in its bootloader: run the upgrade again; add "
                         "--trace to see the frames");
}

// --wait: a number of seconds from 0 to a week; nan, inf and negative numbers are refused.
std::string CheckWaitSeconds(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 ||
        value > kMaxWaitSeconds) {
        return "--wait: '" + text + "' is not a number of seconds from 0 to 604800";
    }
    return {};
}

std::string CheckDeviceSpec(const std::string& text) {
    return text.empty() ? "--device: the device spec is empty; use hid, hid:PATH, socket:PATH "
                          "or sim[:options]"
                        : std::string();
}

} // namespace

void WriteUpgradeResultEvent(std::ostream& out, bool ok, const std::string& message, int exitCode) {
    WriteJsonLine(out,
                  {{"event", "result"}, {"ok", ok}, {"message", message}, {"exit_code", exitCode}});
}

void AddUpgradeCommand(CLI::App& app, CCliContext& context) {
    auto options = std::make_shared<CUpgradeOptions>();
    CLI::App* command =
        app.add_subcommand("upgrade", "Program FILE into the device and start the new firmware");
    command->add_option("FILE", options->m_path, "The enciphered firmware file")->required();
    command
        ->add_option("--device", options->m_devices,
                     "hid (the first 04D8:003C device), hid:PATH, socket:PATH (not on Windows), "
                     "sim[:options] or sim:replay=FILE; give it again for more devices, "
                     "sim:count=N for N simulated ones")
        ->type_name("SPEC")
        ->default_str("hid")
        // One spec per --device, so that FILE after it stays FILE.
        ->allow_extra_args(false)
        ->check(CLI::Validator(CheckDeviceSpec, ""));
    command->add_flag("--all", options->m_all,
                      "Upgrade every bootloader device present, in parallel (with --wait, also "
                      "those that appear within the wait)");
    command
        ->add_option("--wait", options->m_waitSeconds, "Seconds to wait for the device to answer")
        ->type_name("SECONDS")
        ->capture_default_str()
        ->check(CLI::Validator(CheckWaitSeconds, ""));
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
                      "Print each frame on the standard error: time, direction, command, "
                      "attempt and bytes");
    command->callback([&context, options, command] {
        options->m_waitGiven = command->count("--wait") > 0;
        options->m_device = options->m_devices.empty() ? "hid" : options->m_devices.front();
        context.SetAction([&context, options] { return RunUpgrade(context, *options); });
    });
}

} // namespace vantrel
