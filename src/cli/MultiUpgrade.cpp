#include "cli/MultiUpgrade.h"

#include "cli/ConsoleHost.h"
#include "cli/DeviceCensus.h"
#include "cli/DeviceSession.h"
#include "cli/FirmwareInput.h"
#include "platform/Clock.h"
#include "platform/Terminal.h"
#include "usb/DeviceSelector.h"
#include "usb/TransportFactory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <thread>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMaxSimCount = 256;
constexpr auto kDiscoveryPeriod = 250ms;
constexpr auto kRedrawPeriod = 100ms;

const char* PhaseLine(EUpgradePhase phase) {
    switch (phase) {
    case EUpgradePhase::Waiting:
        return "Waiting for the device...";
    case EUpgradePhase::Connected:
        return "Connected";
    case EUpgradePhase::Erasing:
        return "Erasing...";
    case EUpgradePhase::Programming:
        return "Programming...";
    case EUpgradePhase::Verifying:
        return "Verifying...";
    case EUpgradePhase::Done:
        return nullptr;
    }
    return nullptr;
}

// The "count=N" item of a simulator spec; 1 when there is none.
bool TakeSimCount(std::string& options, std::uint32_t& count, std::string& error) {
    count = 1;
    if (options.starts_with("replay=")) {
        return true; // the rest is a path
    }
    std::string kept;
    std::size_t begin = 0;
    while (begin <= options.size()) {
        std::size_t end = options.find(',', begin);
        if (end == std::string::npos) {
            end = options.size();
        }
        const std::string item = options.substr(begin, end - begin);
        begin = end + 1;
        if (item.starts_with("count=")) {
            const std::string value = item.substr(6);
            char* rest = nullptr;
            const unsigned long n = std::strtoul(value.c_str(), &rest, 10);
            if (value.empty() || *rest != '\0' || n < 1 || n > kMaxSimCount) {
                error = "'" + item + "': count takes a number from 1 to " +
                        std::to_string(kMaxSimCount);
                return false;
            }
            count = std::uint32_t(n);
        } else if (!item.empty()) {
            kept += (kept.empty() ? "" : ",") + item;
        }
    }
    options = kept;
    return true;
}

std::uint32_t SimCount(const std::string& spec) {
    const CDeviceSpecResult parsed = ParseDeviceSpec(spec);
    if (!parsed.m_ok || parsed.m_spec.m_kind != CDeviceSpec::EKind::Sim) {
        return 1;
    }
    std::string options = parsed.m_spec.m_simOptions;
    std::uint32_t count = 1;
    std::string error;
    // A bad count is reported later, by the expansion; here it only needs to be seen.
    return TakeSimCount(options, count, error) ? count : 2;
}

struct CRow {
    std::string m_name;
    std::string m_state = "waiting";
    std::uint32_t m_done = 0;
    std::uint32_t m_total = 0;
    std::uint32_t m_windowBytes = 0;
    Clock::time_point m_programmingStart{};
    bool m_finished = false;
    CDeviceOutcome m_outcome;
};

// Everything the user sees of the run. Sessions call in from their own threads.
class CMultiReport final : public IDeviceSessionReport {
public:
    CMultiReport(CCliContext& context, const CMultiUpgradeOptions& options)
        : m_context(context), m_json(options.m_json), m_quiet(options.m_quiet),
          m_terminal(!options.m_json && !options.m_quiet && IsTerminal(EStdStream::Out)) {}

    int Add(const std::string& name) {
        std::lock_guard lock(m_mutex);
        CRow row;
        row.m_name = name;
        m_rows.push_back(std::move(row));
        Draw(true);
        return int(m_rows.size() - 1);
    }

    void Phase(int device, EUpgradePhase phase) override {
        std::lock_guard lock(m_mutex);
        CRow& row = m_rows[std::size_t(device)];
        if (phase == EUpgradePhase::Done) {
            if (m_json) {
                Emit({{"event", "phase"}, {"device", row.m_name}, {"phase", "done"}});
            }
            return;
        }
        row.m_state = PhaseName(phase);
        if (phase == EUpgradePhase::Programming) {
            row.m_programmingStart = Clock::now();
        }
        if (m_json) {
            Emit({{"event", "phase"}, {"device", row.m_name}, {"phase", row.m_state}});
        } else if (m_terminal) {
            Draw(true);
        } else if (!m_quiet) {
            Line(row, PhaseLine(phase));
        }
    }

    void Checking(int device) override {
        std::lock_guard lock(m_mutex);
        CRow& row = m_rows[std::size_t(device)];
        row.m_state = "checking";
        if (m_json) {
            Emit({{"event", "phase"}, {"device", row.m_name}, {"phase", "checking"}});
        } else if (m_terminal) {
            Draw(true);
        } else if (!m_quiet) {
            Line(row, "Checking the firmware on the device...");
        }
    }

    void Progress(int device, std::uint32_t done, std::uint32_t total,
                  std::uint32_t windowBytes) override {
        std::lock_guard lock(m_mutex);
        CRow& row = m_rows[std::size_t(device)];
        if (row.m_done == done && row.m_total == total) {
            return;
        }
        row.m_done = done;
        row.m_total = total;
        row.m_windowBytes = windowBytes;
        if (m_json) {
            Emit({{"event", "progress"}, {"device", row.m_name}, {"done", done}, {"total", total}});
        } else if (m_terminal) {
            Draw(false);
        }
    }

    void Finished(int device, const CDeviceOutcome& outcome) override {
        std::lock_guard lock(m_mutex);
        CRow& row = m_rows[std::size_t(device)];
        row.m_finished = true;
        row.m_outcome = outcome;
        if (m_json) {
            Json event = {{"event", "result"},
                          {"device", row.m_name},
                          {"ok", outcome.m_ok},
                          {"message", outcome.m_message},
                          {"exit_code", ExitCodeOf(outcome.m_outcome)}};
            if (outcome.m_skipped) {
                event["skipped"] = true;
            }
            Emit(event);
        } else if (m_terminal) {
            Draw(true);
        } else if (!m_quiet) {
            Line(row, outcome.m_ok ? outcome.m_message : "failed: " + outcome.m_message);
        }
    }

    // The last word: the summary line or event. Returns the exit code.
    int Summary() {
        std::lock_guard lock(m_mutex);
        Draw(true);
        std::vector<const CRow*> failed;
        std::size_t skipped = 0;
        for (const CRow& row : m_rows) {
            if (!row.m_outcome.m_ok) {
                failed.push_back(&row);
            }
            skipped += row.m_outcome.m_skipped ? 1 : 0;
        }
        const ECliOutcome outcome =
            failed.empty() ? ECliOutcome::Success : ECliOutcome::UpgradeFailed;
        const int code = ExitCodeOf(outcome);
        if (m_json) {
            Json devices = Json::array();
            Json failures = Json::array();
            for (const CRow& row : m_rows) {
                Json entry = {{"device", row.m_name},
                              {"ok", row.m_outcome.m_ok},
                              {"message", row.m_outcome.m_message}};
                if (row.m_outcome.m_skipped) {
                    entry["skipped"] = true;
                }
                devices.push_back(entry);
                if (!row.m_outcome.m_ok) {
                    failures.push_back(row.m_name);
                }
            }
            Emit({{"event", "summary"},
                  {"ok", failed.empty()},
                  {"exit_code", code},
                  {"devices", devices},
                  {"failed", failures}});
        }
        const std::size_t total = m_rows.size();
        if (m_json) {
            return failed.empty() ? code : m_context.Fail(outcome, FailureText(failed, total));
        }
        std::string counts = std::to_string(total) + (total == 1 ? " device: " : " devices: ") +
                             std::to_string(total - failed.size()) + " succeeded";
        if (skipped > 0) {
            counts += " (" + std::to_string(skipped) + " already up to date)";
        }
        if (failed.empty()) {
            m_context.Out() << counts << '\n' << std::flush;
            return code;
        }
        if (!m_quiet) {
            m_context.Out() << counts << ", " << failed.size() << " failed\n" << std::flush;
        }
        return m_context.Fail(outcome, FailureText(failed, total),
                              "run the upgrade again for those devices");
    }

private:
    static std::string FailureText(const std::vector<const CRow*>& failed, std::size_t total) {
        std::string names;
        for (const CRow* row : failed) {
            names +=
                (names.empty() ? "" : ", ") + row->m_name + " (" + row->m_outcome.m_message + ")";
        }
        return std::to_string(failed.size()) + " of " + std::to_string(total) +
               (total == 1 ? " device" : " devices") + " failed: " + names;
    }

    void Emit(const Json& object) {
        m_context.Out() << object.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n'
                        << std::flush;
    }

    void Line(const CRow& row, const std::string& text) {
        m_context.Out() << '[' << row.m_name << "] " << text << '\n' << std::flush;
    }

    std::string RowText(const CRow& row, std::size_t nameWidth) const {
        std::string text = row.m_name;
        text.resize(std::max(nameWidth, text.size()), ' ');
        if (row.m_finished) {
            text += row.m_outcome.m_ok ? "  " + row.m_outcome.m_message
                                       : "  FAILED: " + row.m_outcome.m_message;
            return text;
        }
        char state[16];
        std::snprintf(state, sizeof state, "  %-11s", row.m_state.c_str());
        text += state;
        if (row.m_total > 0) {
            const double fraction = std::min(1.0, double(row.m_done) / row.m_total);
            constexpr int kWidth = 20;
            const int filled = int(fraction * kWidth);
            const double seconds =
                std::chrono::duration<double>(Clock::now() - row.m_programmingStart).count();
            const double rate = seconds > 0.2 ? fraction * row.m_windowBytes / seconds : 0.0;
            char bar[96];
            std::snprintf(bar, sizeof bar, " [%s%s] %3d%% %7.1f KB/s",
                          std::string(std::size_t(filled), '#').c_str(),
                          std::string(std::size_t(kWidth - filled), '-').c_str(),
                          int(fraction * 100), rate / 1000.0);
            text += bar;
        }
        return text;
    }

    // Redraws every device's line in place; `force` skips the rate limit.
    void Draw(bool force) {
        if (!m_terminal) {
            return;
        }
        const auto now = Clock::now();
        if (!force && now - m_lastDraw < kRedrawPeriod) {
            return;
        }
        m_lastDraw = now;
        std::size_t nameWidth = 0;
        for (const CRow& row : m_rows) {
            nameWidth = std::max(nameWidth, row.m_name.size());
        }
        const int columns = TerminalColumns(EStdStream::Out);
        std::ostream& out = m_context.Out();
        if (m_drawnLines > 0) {
            out << "\x1b[" << m_drawnLines << 'A';
        }
        for (const CRow& row : m_rows) {
            std::string text = RowText(row, nameWidth);
            if (columns > 1 && text.size() >= std::size_t(columns)) {
                text.resize(std::size_t(columns - 1));
            }
            out << "\r\x1b[K" << text << '\n';
        }
        out << std::flush;
        m_drawnLines = int(m_rows.size());
    }

    CCliContext& m_context;
    const bool m_json;
    const bool m_quiet;
    const bool m_terminal;
    std::mutex m_mutex;
    std::vector<CRow> m_rows;
    int m_drawnLines = 0;
    Clock::time_point m_lastDraw{};
};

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

} // namespace

std::vector<CDeviceInfo> CDeviceDiscovery::TakeNew() {
    const CDeviceCensus census = TakeDeviceCensus(m_lister);
    std::vector<CDeviceInfo> found;
    for (const CDeviceInfo& device : census.m_usable) {
        if (m_taken.insert(device.m_path).second) {
            found.push_back(device);
        }
    }
    if (!census.m_locked.empty()) {
        m_lockedProblem = census.m_locked.front().m_problem;
    }
    return found;
}

bool IsMultiDeviceRun(const std::vector<std::string>& devices, bool all) {
    if (all || devices.size() > 1) {
        return true;
    }
    return devices.size() == 1 && SimCount(devices.front()) > 1;
}

bool ExpandDeviceSpecs(const std::vector<std::string>& specs, std::vector<std::string>& expanded,
                       std::string& error) {
    expanded.clear();
    for (const std::string& text : specs) {
        const CDeviceSpecResult parsed = ParseDeviceSpec(text);
        if (!parsed.m_ok) {
            error = parsed.m_error;
            return false;
        }
        if (parsed.m_spec.m_kind != CDeviceSpec::EKind::Sim) {
            expanded.push_back(FormatDeviceSpec(parsed.m_spec));
            continue;
        }
        CDeviceSpec one = parsed.m_spec;
        std::uint32_t count = 1;
        std::string problem;
        if (!TakeSimCount(one.m_simOptions, count, problem)) {
            error = "device spec '" + text + "': " + problem;
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            expanded.push_back(FormatDeviceSpec(one));
        }
    }
    return true;
}

int RunMultiUpgrade(CCliContext& context, const CMultiUpgradeOptions& options) {
    CToolSettings settings;
    if (!context.ResolveSettings(settings)) {
        return ExitCodeOf(ECliOutcome::SettingsError);
    }
    std::vector<std::string> specs;
    std::string error;
    if (!ExpandDeviceSpecs(options.m_devices.empty() ? std::vector<std::string>{"hid"}
                                                     : options.m_devices,
                           specs, error)) {
        return context.Fail(ECliOutcome::UsageError, error,
                            "use --device hid, hid:PATH, socket:PATH or sim[:options]");
    }

    // Loaded and checked once; every session takes this text, read-only.
    CFirmwareFile firmware;
    int exitCode = 0;
    if (!LoadEncipheredFirmware(context, options.m_path, settings, firmware, exitCode)) {
        if (options.m_json) {
            const Json event = {{"event", "result"},
                                {"ok", false},
                                {"message", DescribeLoadError(firmware.LastError())},
                                {"exit_code", exitCode}};
            context.Out() << event.dump() << '\n' << std::flush;
        }
        return exitCode;
    }

    const std::uint32_t windowBytes = firmware.BuildImage().m_length;

    CSteadyClock clock;
    // "hid" alone (with --all) stands for every bootloader device on USB, found by
    // looking; any other spec is one device of its own.
    const bool discover = specs.size() == 1 && specs.front() == "hid";
    std::vector<std::unique_ptr<IReportTransport>> transports;
    std::vector<std::string> names;
    std::size_t sims = 0;
    for (const std::string& spec : specs) {
        sims += ParseDeviceSpec(spec).m_spec.m_kind == CDeviceSpec::EKind::Sim ? 1 : 0;
    }
    if (!discover) {
        std::size_t simNumber = 0;
        for (const std::string& spec : specs) {
            std::unique_ptr<IReportTransport> transport =
                CreateTransport(spec, clock, error, settings.m_cipher.m_startWord);
            if (!transport) {
                return context.Fail(ECliOutcome::UsageError, error,
                                    "use --device hid, hid:PATH, socket:PATH or sim[:options]");
            }
            const CDeviceSpec parsed = ParseDeviceSpec(spec).m_spec;
            simNumber += parsed.m_kind == CDeviceSpec::EKind::Sim ? 1 : 0;
            transports.push_back(std::move(transport));
            names.push_back(DisplayName(parsed, simNumber, sims > 1));
        }
    }

    CMultiReport report(context, options);
    std::vector<std::unique_ptr<CDeviceSession>> sessions;
    const auto startSession = [&](const std::string& name,
                                  std::unique_ptr<IReportTransport> transport) {
        CDeviceSessionSetup setup;
        setup.m_index = report.Add(name);
        setup.m_spec = name;
        setup.m_firmwarePath = options.m_path;
        setup.m_firmware = &firmware;
        setup.m_windowBytes = windowBytes;
        setup.m_settings = settings;
        setup.m_waitSeconds = options.m_waitSeconds;
        setup.m_ifChanged = options.m_ifChanged;
        sessions.push_back(
            std::make_unique<CDeviceSession>(std::move(setup), std::move(transport), report));
        sessions.back()->Start();
    };

    if (!discover) {
        for (std::size_t i = 0; i < transports.size(); ++i) {
            startSession(names[i], std::move(transports[i]));
        }
    } else {
        std::unique_ptr<IReportTransport> usb =
            CreateTransport("hid", clock, error, settings.m_cipher.m_startWord);
        if (!usb) {
            return context.Fail(ECliOutcome::UsageError, error);
        }
        CDeviceDiscovery discovery(*usb);
        const auto deadline =
            Clock::now() + (options.m_waitGiven
                                ? std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(options.m_waitSeconds))
                                : Clock::duration::zero());
        for (;;) {
            for (const CDeviceInfo& device : discovery.TakeNew()) {
                std::unique_ptr<IReportTransport> one = CreateTransport(
                    "hid:" + device.m_path, clock, error, settings.m_cipher.m_startWord);
                if (one) {
                    startSession(device.m_path, std::move(one));
                }
            }
            if (Clock::now() >= deadline) {
                break;
            }
            std::this_thread::sleep_for(kDiscoveryPeriod);
        }
        if (sessions.empty()) {
            if (!discovery.LockedProblem().empty()) {
                return context.Fail(ECliOutcome::NoPermission, discovery.LockedProblem(),
                                    PermissionHint());
            }
            return context.Fail(ECliOutcome::NoDevice,
                                options.m_waitGiven
                                    ? "no bootloader device appeared within " +
                                          std::to_string(int(options.m_waitSeconds)) + " seconds"
                                    : "no bootloader device is present",
                                "plug the Korvane RX4s in while they are in their bootloader, "
                                "or wait for them with --wait SECONDS");
        }
    }

    for (const std::unique_ptr<CDeviceSession>& session : sessions) {
        session->Join();
    }
    return report.Summary();
}

} // namespace vantrel
