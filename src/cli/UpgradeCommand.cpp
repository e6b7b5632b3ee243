// `vantrel upgrade`: one upgrade session per device (src/session), rendered as phase
// lines and a bar, a row per device, or JSON Lines. One device or many, the loop is the
// same; only the view differs.

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/DeviceArguments.h"
#include "cli/FirmwareInput.h"
#include "cli/SessionRecorder.h"
#include "cli/ShownText.h"
#include "cli/SupportBundleView.h"
#include "cli/UpgradeViews.h"
#include "cli/Version.h"
#include "platform/Clock.h"
#include "platform/EventSignal.h"
#include "platform/Files.h"
#include "platform/HostWait.h"
#include "platform/StopSignals.h"
#include "session/OutcomeReport.h"
#include "session/ShownUnits.h"
#include "session/SupportBundle.h"
#include "session/UpgradeSession.h"
#include "sim/ReplayDevice.h"
#include "station/DeviceCensus.h"
#include "station/FleetRun.h"
#include "usb/DeviceSelector.h"
#include "usb/HidPathProbe.h"
#include "usb/SimTransport.h"
#include "usb/TransportFactory.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a socket that does not exist yet may take to appear: a simulator started in
// the background a moment before needs a little time to create it.
constexpr std::uint32_t kSocketAppearMs = 3000;
// The longest --wait; a week is more than any upgrade needs and keeps the arithmetic safe.
constexpr double kMaxWaitSeconds = 7 * 24 * 3600.0;
const char* const kDeviceSpecForms = "use --device hid, hid:PATH, socket:PATH or sim[:options]";

// Every option of `upgrade`, parsed once.
struct CUpgradeOptions {
    std::string m_path;
    std::vector<std::string> m_devices; // as given; empty: hid
    bool m_all = false;
    bool m_waitGiven = false;
    double m_waitSeconds = 30;
    bool m_json = false;
    bool m_quiet = false;
    bool m_trace = false;
    bool m_ifChanged = false;
    std::string m_record;
    std::string m_supportBundle;
};

// --trace: one line per frame with the time since the start, the direction, the command,
// which attempt a sent frame is (a frame sent again unchanged is the next attempt) and
// the frame's bytes. Called through CFleetRun::SetTrace, under the lock of the view,
// which writes the messages to the same stream.
class CFrameTracer {
public:
    explicit CFrameTracer(std::ostream& err) : m_err(err) {}

    void Trace(ETraceDirection direction, const std::uint8_t* body, std::uint16_t length) {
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
            std::snprintf(head, sizeof head, "%10.1f ms  > %-7s #%d ", ms,
                          TraceCommandName(code).c_str(), m_attempt);
        } else if (direction == ETraceDirection::Dropped) {
            // From the device, but no answer to the request in flight (a repeat, a late one).
            std::snprintf(head, sizeof head, "%10.1f ms  x %-7s    ", ms,
                          TraceCommandName(code).c_str());
        } else {
            std::snprintf(head, sizeof head, "%10.1f ms  < %-7s    ", ms,
                          TraceCommandName(code).c_str());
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
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> m_lastSent;
    int m_attempt = 0;
};

// Why `hid:PATH` cannot work, if it cannot: not a hidraw device (a usage error), or one
// we may not open. Nothing when the path does not exist yet: the device may come.
std::optional<int> CheckHidPath(IUpgradeView& view, const CDeviceSpec& spec) {
    if (spec.m_kind != CDeviceSpec::EKind::Hid || spec.m_path.empty()) {
        return std::nullopt;
    }
    const CHidPathProbe probe = ProbeHidPath(spec.m_path);
    switch (probe.m_verdict) {
    case EHidPathVerdict::NotHidraw:
        return view.EarlyFailure(ECliOutcome::UsageError, spec.m_path + ": " + probe.m_problem,
                                 "'vantrel list' shows the bootloader devices and their paths");
    case EHidPathVerdict::NoPermission:
        return view.EarlyFailure(ECliOutcome::NoPermission, spec.m_path + ": " + probe.m_problem,
                                 PermissionHint());
    case EHidPathVerdict::Usable:
    case EHidPathVerdict::Missing:
        break;
    }
    return std::nullopt;
}

std::string DisplayName(const CDeviceSpec& spec, std::size_t simNumber, bool numberSims) {
    switch (spec.m_kind) {
    case CDeviceSpec::EKind::Hid:
        return spec.m_path.empty() ? "hid" : spec.m_path;
    case CDeviceSpec::EKind::Socket:
        return "socket:" + spec.m_path;
    case CDeviceSpec::EKind::Sim:
        return numberSims ? "sim#" + std::to_string(simNumber) : "sim";
    }
    return "device";
}

std::uint32_t WaitMs(double seconds) {
    return std::uint32_t(std::llround(seconds * 1000));
}

int RunUpgrade(CCliContext& context, const CUpgradeOptions& options, const CStopSignals& stop) {
    const bool several = IsMultiDeviceRun(options.m_devices, options.m_all);
    CViewOptions viewOptions;
    viewOptions.m_json = options.m_json;
    viewOptions.m_quiet = options.m_quiet;
    viewOptions.m_trace = options.m_trace;
    viewOptions.m_several = several;
    viewOptions.m_firmwarePath = options.m_path;
    std::unique_ptr<IUpgradeView> view = MakeUpgradeView(context, viewOptions);
    // Before anything can fail: a run refused at once gets its bundle too.
    CSupportBundleView* bundle = nullptr;
    if (!options.m_supportBundle.empty() && IsSameFile(options.m_supportBundle, options.m_path)) {
        // Refused before the bundle's view exists, which would write it there at once.
        return view->EarlyFailure(ECliOutcome::OutputFailed,
                                  "--support-bundle: " + options.m_supportBundle +
                                      ": is the firmware file " + options.m_path,
                                  "choose another file for the bundle");
    }
    if (!options.m_supportBundle.empty()) {
        auto bundleView = std::make_unique<CSupportBundleView>(
            context, std::move(view), options.m_supportBundle, options.m_json);
        bundle = bundleView.get();
        bundle->Head().m_firmware = options.m_path;
        view = std::move(bundleView);
    }

    if (several && (options.m_trace || !options.m_record.empty() || bundle)) {
        return view->EarlyFailure(ECliOutcome::UsageError,
                                  "--trace, --record and --support-bundle follow one device at a "
                                  "time",
                                  "name that device with --device and leave out --all");
    }
    CToolSettings settings;
    const bool resolved = context.ResolveSettings(settings);
    if (bundle) {
        // What was resolved; a setting that failed to load is named by the failure itself.
        bundle->Head().m_settings = BundleSettings(settings, &context.SettingsOrigin());
    }
    if (!resolved) {
        // Reported already; the JSON stream still gets its last line.
        return view->EarlyEnd(ExitCodeOf(ECliOutcome::SettingsError), context.LastMessage());
    }
    std::vector<std::string> specs;
    std::string error;
    if (!ExpandDeviceSpecs(options.m_devices.empty() ? std::vector<std::string>{"hid"}
                                                     : options.m_devices,
                           specs, error)) {
        return view->EarlyFailure(ECliOutcome::UsageError, error, kDeviceSpecForms);
    }

    CTrustedKeys trusted;
    if (int exitCode = 0; !ResolveTrustedKeys(context, settings, trusted, exitCode)) {
        return view->EarlyEnd(exitCode, context.LastMessage());
    }
    if (bundle) {
        bundle->Head().m_trustedKeys = TrustedKeyIds(trusted);
    }
    // Read, its signature checked and the file checked once, before anyone waits for a
    // device, let alone erases one; what is shown, recorded and sent is this one copy.
    int exitCode = 0;
    std::string refusal;
    const std::shared_ptr<const CLoadedFirmware> firmware =
        LoadFirmwareForUpgrade(context, options.m_path, settings, trusted, exitCode, refusal);
    if (!firmware) {
        // Reported already; the JSON stream still gets its last line.
        return view->EarlyEnd(exitCode, refusal);
    }
    const std::uint32_t waitMs = WaitMs(options.m_waitSeconds);

    // Whatever a session calls, from its thread or its engine's worker, is declared before
    // the run, which destroys the sessions.
    CSteadyClock clock;
    const CFleetSetup setup{options.m_path, options.m_ifChanged, options.m_trace};

    // --all: every bootloader device on USB, found by looking, as it comes.
    if (options.m_all && specs.size() == 1 && specs.front() == "hid") {
        CBoardFinder finder(clock, settings.m_cipher.m_startWord, EBoardNaming::ByPath);
        if (!finder.AddSource("hid", error)) {
            return view->EarlyFailure(ECliOutcome::UsageError, error, {});
        }
        CFleetRun run(setup, settings, firmware, *view, stop);
        run.OnRelease([&](const std::string& name, const std::string& /*path*/, bool left) {
            finder.Release(name, left);
        });
        const auto deadline =
            Clock::now() + (options.m_waitGiven
                                ? std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(options.m_waitSeconds))
                                : Clock::duration::zero());
        // Right after plugging in, a node may be the system's alone for a moment, until
        // udev gives it to the user: a locked device is only given up after this.
        const auto lockedGrace = std::max(deadline, Clock::now() + 1s);
        std::vector<CDeviceInfo> locked;
        const auto look = [&] {
            for (CDeviceEntry& entry : finder.Look()) {
                run.Start(std::move(entry), waitMs);
            }
            locked = finder.Locked();
        };
        look();
        const bool finished = run.Wait(
            [&] {
                return Clock::now() < deadline || (!locked.empty() && Clock::now() < lockedGrace);
            },
            look);
        if (finished) {
            for (const CDeviceInfo& device : locked) {
                run.AddNotAccessible(device);
            }
        }
        if (!finished) {
            view->End();
            return ExitCodeOf(ECliOutcome::Interrupted);
        }
        if (run.Count() == 0) {
            return view->EarlyFailure(
                ECliOutcome::NoDevice,
                options.m_waitGiven
                    ? "no bootloader device appeared within " + FormatSeconds(waitMs)
                    : "no bootloader device is present",
                "plug the Korvane RX4s in while they are in their bootloader, or wait for them "
                "with --wait SECONDS");
        }
        return view->End();
    }

    std::vector<CDeviceEntry> entries;
    std::size_t sims = 0;
    for (const std::string& spec : specs) {
        sims += ParseDeviceSpec(spec).m_spec.m_kind == CDeviceSpec::EKind::Sim ? 1 : 0;
    }
    std::size_t simNumber = 0;
    for (const std::string& spec : specs) {
        const CDeviceSpec parsed = ParseDeviceSpec(spec).m_spec;
        if (!several) {
            if (const std::optional<int> refused = CheckHidPath(*view, parsed)) {
                return *refused;
            }
        }
        std::unique_ptr<IReportTransport> transport =
            CreateTransport(spec, clock, error, settings.m_cipher.m_startWord);
        if (!transport) {
            // The device is written well; the reason says what to do instead (a shorter socket
            // path, the simulator where sockets are not built).
            return view->EarlyFailure(ECliOutcome::UsageError, error, {});
        }
        simNumber += parsed.m_kind == CDeviceSpec::EKind::Sim ? 1 : 0;
        CDeviceEntry entry;
        entry.m_name =
            several ? DisplayName(parsed, simNumber, sims > 1) : DescribeDeviceSpec(spec);
        if (parsed.m_kind == CDeviceSpec::EKind::Socket) {
            entry.m_socket = parsed.m_path;
        }
        entry.m_transport = std::move(transport);
        entries.push_back(std::move(entry));
    }

    std::unique_ptr<CSessionRecorder> recorder;
    std::unique_ptr<CFrameTracer> tracer;
    FrameTrace traceOfRun;
    if (!several) {
        IReportTransport& link = *entries.front().m_transport;
        const CDeviceCensus census = TakeDeviceCensus(link);
        if (census.m_usable.size() > 1 && specs.front() == "hid") {
            std::string list;
            for (const CDeviceInfo& device : census.m_usable) {
                list += "\n  " + ShownText(device.m_path);
            }
            return view->EarlyFailure(
                ECliOutcome::UsageError, "several bootloader devices are present:" + list,
                "choose one with --device hid:PATH, or upgrade them all with --all");
        }
        if (census.m_usable.empty() && !census.m_locked.empty()) {
            return view->EarlyFailure(ECliOutcome::NoPermission, census.m_locked.front().m_problem,
                                      PermissionHint());
        }
        FrameTrace trace;
        if (options.m_trace) {
            tracer = std::make_unique<CFrameTracer>(context.Err());
            trace = [t = tracer.get()](ETraceDirection direction, const std::uint8_t* body,
                                       std::uint16_t length) { t->Trace(direction, body, length); };
        }
        if (!options.m_record.empty()) {
            const CRecordingHeader header{kVantrelVersion, options.m_path,
                                          firmware->m_image.m_start, firmware->m_image.m_length,
                                          firmware->m_image.m_crc};
            recorder = CSessionRecorder::Create(options.m_record, header, error);
            if (!recorder) {
                return view->EarlyFailure(ECliOutcome::OutputFailed, "--record: " + error,
                                          "choose a file in a folder you may write to");
            }
            entries.front().m_transport = recorder->Wrap(std::move(entries.front().m_transport));
            trace = recorder->Trace(std::move(trace));
        }
        if (bundle) {
            entries.front().m_transport =
                bundle->Log().Wrap(std::move(entries.front().m_transport));
            trace = bundle->Log().Trace(std::move(trace));
        }
        traceOfRun = std::move(trace);
    }

    CFleetRun run(setup, settings, firmware, *view, stop);
    if (recorder) {
        run.OnReport([raw = recorder.get()](const COutcomeReport& report) {
            raw->Result(report.m_ok, report.m_sentence);
        });
    }
    if (traceOfRun) {
        run.SetTrace(std::move(traceOfRun));
    }
    for (CDeviceEntry& entry : entries) {
        // A socket that never appeared is a wrong path or a simulator not started.
        const bool socketMissing =
            !entry.m_socket.empty() && !std::filesystem::exists(entry.m_socket);
        run.Start(std::move(entry), socketMissing ? std::min(waitMs, kSocketAppearMs) : waitMs);
    }
    const bool finished = run.Wait([] { return false; }, {});
    int code = view->End();
    if (recorder && !recorder->Finish(error)) {
        // The upgrade's own failure, if any, keeps its code; a recording that is not
        // whole is one too.
        const int failed =
            context.Fail(ECliOutcome::OutputFailed, "--record: " + error,
                         "the recording was not kept; check that the disk is not full and that "
                         "you may write there");
        code = code == 0 ? failed : code;
    }
    return finished ? code : ExitCodeOf(ECliOutcome::Interrupted);
}

// --wait: a number of seconds from 0 to a week; nan, inf and negative numbers are refused.
std::string CheckWaitSeconds(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 ||
        value > kMaxWaitSeconds) {
        // CLI11 puts the option's name in front.
        return "'" + text + "' is not a number of seconds from 0 to 604800";
    }
    return {};
}

std::string CheckDeviceSpec(const std::string& text) {
    return text.empty() ? "the device spec is empty; use hid, hid:PATH, socket:PATH "
                          "or sim[:options]"
                        : std::string();
}

} // namespace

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
    command
        ->add_option("--support-bundle", options->m_supportBundle,
                     "When the run ends, write what it did to FILE, for whoever helps: version, "
                     "system, devices, settings (no secrets) and frames (no firmware bytes)")
        ->type_name("FILE");
    AddTrustOptions(*command, context.Overrides());
    command->add_flag("--json", options->m_json, "Write JSON Lines events to the standard output");
    command->add_flag("--quiet", options->m_quiet, "Print only the result");
    command->add_flag("--trace", options->m_trace,
                      "Print each frame on the standard error: time, direction, command, "
                      "attempt and bytes");
    command->callback([&context, options, command] {
        options->m_waitGiven = command->count("--wait") > 0;
        context.SetAction([&context, options] {
            // For the whole command, not only its wait: a stop between the result and the
            // end must not end the process with the signal's status.
            const CStopSignals stop;
            return RunUpgrade(context, *options, stop);
        });
    });
}

} // namespace vantrel
