// `vantrel station FILE`: a production line's bench. The firmware is loaded once; every
// bootloader device that appears is upgraded at once, in parallel with the others, and
// each unit is logged. Runs until Ctrl-C, SIGTERM (both end it with exit 0: a shift's
// usual end) or --units N; with --serve, the dashboard is in a browser too.
// `vantrel station report LOG`: what the log says.

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/DeviceArguments.h"
#include "cli/FirmwareInput.h"
#include "cli/ShownText.h"
#include "cli/StationView.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Handles.h"
#include "platform/HostName.h"
#include "platform/StopSignals.h"
#include "platform/Terminal.h"
#include "platform/TerminalInput.h"
#include "serve/StationServer.h"
#include "station/StationRun.h"
#include "station/UnitLog.h"
#include "station/UnitPublisher.h"
#include "station/UnitReport.h"
#include "usb/DeviceSelector.h"
#include "usb/SimTransport.h"
#include "usb/TransportFactory.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <tuple>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

struct CStationOptions {
    std::string m_path;
    std::vector<std::string> m_devices; // empty: hid
    bool m_ifChanged = false;
    bool m_json = false;
    std::int64_t m_units = 0; // 0: until stopped; signed, so that -1 is refused, not wrapped
    std::string m_log = "units.db";
    std::string m_name;    // empty: the host's name
    std::string m_serials; // a file of serial numbers, one a line
    bool m_requireSerial = false;
    std::string m_serve; // [ADDR:]PORT; empty: no dashboard in the browser
    bool m_serveRemote = false;
    bool m_noSound = false;
    CPublishFlags m_publish; // over the config file's [publish] section
};

struct CReportOptions {
    std::string m_log;
    std::string m_since;
    std::string m_until;
    std::string m_station;
    std::int64_t m_run = 0;
    bool m_csv = false;
    bool m_json = false;
};

// The serial numbers in `path`, one a line, in order; blank lines and the spaces around a
// number do not count. False with the reason.
bool ReadSerials(const std::string& path, std::vector<std::string>& serials, std::string& error) {
    constexpr std::size_t kMostBytes = 64u << 20;
    std::vector<std::uint8_t> bytes;
    CFileError problem;
    if (!ReadRegularFile(path, kMostBytes, bytes, problem)) {
        error = "--serials: " + path + ": " + problem.m_message;
        return false;
    }
    std::string line;
    const auto take = [&] {
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos) {
            serials.push_back(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
        }
        line.clear();
    };
    for (const std::uint8_t byte : bytes) {
        if (byte == '\n') {
            take();
        } else {
            line += char(byte);
        }
    }
    take();
    return true;
}

// With --json, every failure before the station ends is an event too, for whoever reads
// the standard output alone (a plant's supervisor, a service's journal).
class CStationFailure {
public:
    CStationFailure(CCliContext& context, bool json) : m_context(context), m_json(json) {}
    int operator()(ECliOutcome outcome, const std::string& message, const std::string& hint = {}) {
        return Said(m_context.Fail(outcome, message, hint), message, hint);
    }
    // For a failure that was reported already.
    int Said(int code, const std::string& message, const std::string& hint = {}) {
        if (m_json) {
            nlohmann::ordered_json event{{"event", "error"}, {"message", message}};
            if (!hint.empty()) {
                event["hint"] = hint;
            }
            event["exit_code"] = code;
            m_context.Out() << event.dump(-1, ' ', false,
                                          nlohmann::ordered_json::error_handler_t::replace)
                            << '\n'
                            << std::flush;
        }
        return code;
    }

private:
    CCliContext& m_context;
    const bool m_json;
};

// Each slot's session holds about ten descriptors (its wake-ups are pipes), the dashboard
// one a browser: room for a line of 64 slots and its clients.
constexpr std::size_t kStationHandles = 1024;

int RunStation(CCliContext& context, const CStationOptions& options, const CStopSignals& stop) {
    // While the station has one thread: a table of handles that grows later stalls a
    // session's start by tens of milliseconds, each time.
    ReserveHandles(kStationHandles);
    CStationFailure fail(context, options.m_json);
    if (options.m_units < 0) {
        return fail(ECliOutcome::UsageError,
                    "--units: " + std::to_string(options.m_units) + " is not a number of units",
                    "give 1 or more, or 0 to run until stopped");
    }
    CToolSettings settings;
    if (!context.ResolveSettings(settings)) {
        return fail.Said(ExitCodeOf(ECliOutcome::SettingsError), context.LastMessage());
    }
    std::vector<std::string> specs;
    std::string error;
    std::vector<std::string> serials;
    if (!options.m_serials.empty() && !ReadSerials(options.m_serials, serials, error)) {
        return fail(ECliOutcome::UsageError, error, "give a text file, a serial a line");
    }
    if (!ExpandDeviceSpecs(options.m_devices.empty() ? std::vector<std::string>{"hid"}
                                                     : options.m_devices,
                           specs, error)) {
        return fail(ECliOutcome::UsageError, error);
    }
    // Before anything is loaded or created; the credentials are read, never shown.
    const CPublishOptions publish = ResolvePublishOptions(options.m_publish, settings.m_publish);
    const std::string publishRefused = CheckPublishOptions(publish);
    if (!publishRefused.empty()) {
        return fail(ECliOutcome::UsageError, publishRefused,
                    "the broker is " + BrokerUrlForms() +
                        " (--publish, or url in the config file's [publish] section), its "
                        "username and password in a file of two lines (--publish-auth, or "
                        "auth_file)");
    }
    CServeAddress serveAddress;
    if (!options.m_serve.empty()) {
        if (!ParseServeAddress(options.m_serve, serveAddress, error)) {
            return fail(ECliOutcome::UsageError, error);
        }
        // Before anything is loaded or created.
        const std::string refused = RefusedExposure(serveAddress, options.m_serveRemote);
        if (!refused.empty()) {
            return fail(ECliOutcome::UsageError, refused,
                        "serve on 127.0.0.1, or add --serve-remote to allow it");
        }
    }
    CSteadyClock clock;
    CBoardFinder finder(clock, settings.m_cipher.m_startWord, EBoardNaming::ByPort);
    for (const std::string& spec : specs) {
        if (ParseDeviceSpec(spec).m_spec.m_kind == CDeviceSpec::EKind::Socket) {
            return fail(ECliOutcome::UsageError,
                        "the station takes boards from USB or the simulator",
                        "use --device hid, hid:PATH or sim[:options]");
        }
        if (!finder.AddSource(spec, error)) {
            return fail(ECliOutcome::UsageError, error,
                        "use --device hid, hid:PATH or sim[:options]");
        }
    }

    CTrustedKeys trusted;
    int exitCode = 0;
    if (!ResolveTrustedKeys(context, settings, trusted, exitCode)) {
        return fail.Said(exitCode, context.LastMessage());
    }
    // Checked once for the whole shift: every board gets these very bytes.
    std::string refusal;
    const std::shared_ptr<const CLoadedFirmware> firmware =
        LoadFirmwareForUpgrade(context, options.m_path, settings, trusted, exitCode, refusal);
    if (!firmware) {
        return fail.Said(exitCode, refusal);
    }

    CStationSetup setup;
    setup.m_firmwarePath = options.m_path;
    const std::u8string name = PathFromUtf8(options.m_path).filename().u8string();
    setup.m_firmwareName.assign(name.begin(), name.end());
    setup.m_host = HostName();
    setup.m_station = options.m_name.empty() ? setup.m_host : options.m_name;
    // Logged with each unit: which release it got, to the byte.
    setup.m_firmwareSha256 = firmware->m_sha256;
    CStationBoard board;

    // Bound before the log is created: a dashboard that cannot be had leaves nothing behind.
    std::unique_ptr<CStationServer> server;
    if (!options.m_serve.empty()) {
        CStationServerOptions serve;
        serve.m_address = serveAddress;
        serve.m_remote = options.m_serveRemote;
        serve.m_logPath = options.m_log;
        serve.m_host = setup.m_host;
        serve.m_station = setup.m_station;
        serve.m_firmwareName = setup.m_firmwareName;
        server = CStationServer::Start(serve, board, error);
        if (!server) {
            return fail(ECliOutcome::UsageError, error,
                        "choose another port, or an address of this computer");
        }
    }

    // Before any board is looked for: a station that cannot log its units flashes none.
    std::unique_ptr<CUnitLog> log = CUnitLog::Open(options.m_log, CUnitLog::EAccess::Write, error);
    if (!log) {
        return fail(ECliOutcome::OutputFailed, "--log: " + error,
                    "give the station a log of its own, in a folder you may write to");
    }
    const std::string start = UtcTimeNow();
    if (!log->BeginRun(setup.m_station, setup.m_host, setup.m_firmwareName, setup.m_run, error)) {
        return fail(ECliOutcome::OutputFailed, "--log: " + options.m_log + ": " + error);
    }
    if (server && !server->Attach(setup.m_run, error)) {
        return fail(ECliOutcome::OutputFailed, "--serve: the unit log: " + error);
    }
    setup.m_ifChanged = options.m_ifChanged;
    setup.m_units = std::uint64_t(options.m_units);
    setup.m_serials = std::move(serials);
    setup.m_requireSerial = options.m_requireSerial;
    CStationViewOptions viewOptions;
    viewOptions.m_json = options.m_json;
    viewOptions.m_dashboard = !options.m_json && IsTerminal(EStdStream::Out);
    viewOptions.m_sound = !options.m_noSound;
    // A scanner types like a keyboard: a line binds its serial to the next board. Enter
    // alone, which no scanner sends, acknowledges the failures shown.
    CStationRun* running = nullptr;
    std::mutex runningMutex;
    std::unique_ptr<CTerminalInput> input;
    if (viewOptions.m_dashboard) {
        input = StartTerminalInput([&](const std::string& line) {
            if (line.empty()) {
                board.Acknowledge();
                return;
            }
            const std::lock_guard lock(runningMutex);
            if (running != nullptr) {
                running->Scanned(line);
            }
        });
    }
    viewOptions.m_keys = input != nullptr;
    CStationView view(context, viewOptions, board);
    if (server) {
        if (options.m_json) {
            context.Out() << nlohmann::json{{"event", "serving"}, {"url", server->Url()}}.dump()
                          << '\n';
        } else {
            context.Out() << "Dashboard at " << server->Url() << '\n';
        }
        context.Out() << std::flush;
        view.SetServing(server->Url());
    }

    // The log is the outbox: units of earlier runs that the broker never took go first.
    std::unique_ptr<IUnitPublisher> publisher;
    if (!publish.m_url.empty()) {
        publisher =
            StartUnitPublisher(publish, setup.m_station, setup.m_firmwareName, *log, board, error);
        if (!publisher) {
            return fail(ECliOutcome::UsageError, error);
        }
    }

    std::string logError;
    {
        CStationRun run(setup, settings, firmware, finder, *log, board, view, stop);
        if (publisher) {
            run.OnEachLook([&] { publisher->Poll(board.Snapshot().m_totals); });
        }
        {
            const std::lock_guard lock(runningMutex);
            running = &run;
        }
        // A stop (Ctrl-C, SIGTERM: a service's end) is the station's usual end: the units
        // in flight are stopped and logged as stopped, and the shift ends with exit 0.
        run.Run();
        logError = run.LogError();
        const std::lock_guard lock(runningMutex);
        running = nullptr;
    }
    input.reset();
    if (publisher) {
        // What the broker has not taken by the drain goes out with the next run.
        publisher->Finish(board.Snapshot().m_totals);
    }
    if (server) {
        server->Stop();
    }
    CShift shift;
    shift.m_start = start;
    shift.m_end = UtcTimeNow();
    CUnitFilter thisRun;
    thisRun.m_run = setup.m_run;
    std::string readError;
    shift.m_read = log->Totals(thisRun, shift.m_totals, readError);
    const int code = view.End(shift, logError);
    return code == 0 ? 0 : fail.Said(code, logError);
}

// A UTC time as the log writes them, from "2026-12-16", "2026-12-16 08:00" and the like;
// false when `text` is no such time.
bool LogTime(const std::string& text, std::string& time) {
    time = text;
    std::replace(time.begin(), time.end(), ' ', 'T');
    static const std::regex kIsoTime(R"(\d{4}-\d{2}-\d{2}(T\d{2}(:\d{2}(:\d{2}(\.\d+)?)?)?)?Z?)");
    if (!time.empty() && !std::regex_match(time, kIsoTime)) {
        return false;
    }
    if (!time.empty() && time.back() == 'Z') {
        time.pop_back();
    }
    return true;
}

int RunReport(CCliContext& context, const CReportOptions& options) {
    CUnitFilter filter;
    filter.m_station = options.m_station;
    filter.m_run = options.m_run;
    for (const auto& [name, text, time] :
         {std::tuple{"--since", &options.m_since, &filter.m_since},
          std::tuple{"--until", &options.m_until, &filter.m_until}}) {
        if (!LogTime(*text, *time)) {
            return context.Fail(ECliOutcome::UsageError,
                                std::string(name) + ": '" + *text + "' is not a time",
                                "give a UTC time as 2026-12-16 or 2026-12-16T08:00");
        }
    }
    std::string error;
    // Read-only: a report changes no byte of the file, whosever it is.
    std::unique_ptr<CUnitLog> log = CUnitLog::Open(options.m_log, CUnitLog::EAccess::Read, error);
    if (!log) {
        return context.Fail(ECliOutcome::UsageError, error,
                            "give the log the station wrote (--log, units.db by default)");
    }
    if (options.m_csv) {
        std::vector<CUnitRecord> records;
        if (!log->Read(filter, records, error)) {
            return context.Fail(ECliOutcome::FileRefused, options.m_log + ": " + error);
        }
        WriteUnitsCsv(context.Out(), records);
        context.Out() << std::flush;
        return 0;
    }
    CUnitTotals totals;
    if (!log->Totals(filter, totals, error)) {
        return context.Fail(ECliOutcome::FileRefused, options.m_log + ": " + error);
    }
    if (options.m_json) {
        context.Out() << UnitTotalsJson(totals).dump(
                             2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                      << '\n'
                      << std::flush;
        return 0;
    }
    WriteUnitReport(context.Out(), totals);
    context.Out() << std::flush;
    return 0;
}

std::string CheckDeviceSpec(const std::string& text) {
    return text.empty() ? "the device spec is empty; use hid, hid:PATH or sim[:options]"
                        : std::string();
}

} // namespace

void AddStationCommand(CLI::App& app, CCliContext& context) {
    auto options = std::make_shared<CStationOptions>();
    auto report = std::make_shared<CReportOptions>();
    CLI::App* command = app.add_subcommand(
        "station", "Upgrade every board that connects, one after another, and log each unit");
    command->add_option("FILE", options->m_path, "The enciphered firmware file");
    command
        ->add_option("--device", options->m_devices,
                     "hid (every 04D8:003C device), hid:PATH or sim[:options]; give it again "
                     "for more slots, sim:count=N for N simulated ones")
        ->type_name("SPEC")
        ->default_str("hid")
        ->allow_extra_args(false)
        ->check(CLI::Validator(CheckDeviceSpec, ""));
    command->add_option("--units", options->m_units, "Stop after this many units (0: never)")
        ->type_name("N");
    command->add_option("--log", options->m_log, "The SQLite unit log, created if missing")
        ->type_name("FILE")
        ->capture_default_str();
    command
        ->add_option("--name", options->m_name,
                     "The station's name, logged with each unit; the dashboard and /api/units "
                     "show this station's units alone (default: the host's name)")
        ->type_name("NAME");
    command
        ->add_option("--serials", options->m_serials,
                     "A file of serial numbers, one a line: each new unit takes the next, logged "
                     "with it; on the terminal a scanned line (a barcode scanner types it) goes "
                     "to the next board that connects, before the file's")
        ->type_name("FILE");
    command->add_flag("--require-serial", options->m_requireSerial,
                      "Flash no board without a serial number: it waits until one is scanned");
    command->add_flag("--if-changed", options->m_ifChanged,
                      "Ask each board for its CRC first; when it matches the file, only start "
                      "the firmware");
    AddTrustOptions(*command, context.Overrides());
    command->add_flag("--json", options->m_json,
                      "Write JSON Lines events to the standard output, errors included");
    command->add_flag("--no-sound", options->m_noSound,
                      "No terminal bell when a unit fails (the failure stays shown all the same)");
    // Each of these overrides its key of the config file's [publish] section.
    command
        ->add_option("--publish", options->m_publish.m_url,
                     "Publish every unit to the plant's MQTT broker once it is logged, at "
                     "QoS 1 with a persistent session; what the broker has not acknowledged "
                     "goes again after a reconnect or with the next run (default: url in the "
                     "config file's [publish] section)")
        ->type_name(BrokerUrlForms() == "mqtt://HOST[:PORT]" ? "mqtt://HOST[:PORT]"
                                                             : "mqtt[s]://HOST[:PORT]");
    command
        ->add_option("--publish-auth", options->m_publish.m_authFile,
                     "A file of two lines, the broker's username and password (never given on "
                     "the command line or in the config file)")
        ->type_name("FILE");
    command
        ->add_option("--publish-ca", options->m_publish.m_caFile,
                     "The authorities an mqtts:// broker's certificate is checked against "
                     "(default: the system's)")
        ->type_name("FILE");
    command
        ->add_option("--publish-topic", options->m_publish.m_topicPrefix,
                     "The topics' prefix: PREFIX/STATION/units and PREFIX/STATION/status")
        ->type_name("PREFIX")
        ->default_str(CPublishOptions{}.m_topicPrefix);
    command
        ->add_option("--publish-client-id", options->m_publish.m_clientId,
                     "The client id the broker keeps the station's session under (default: "
                     "vantrel-STATION)")
        ->type_name("ID");
    command
        ->add_option("--publish-drain", options->m_publish.m_drainSeconds,
                     "On stopping, wait this many seconds at most for the broker to "
                     "acknowledge what waits")
        ->type_name("SECONDS")
        ->default_str(std::to_string(CPublishOptions{}.m_drainSeconds))
        ->check(CLI::Range(0, int(kMostPublishDrainSeconds)));
    CLI::Option* serve =
        command
            ->add_option("--serve", options->m_serve,
                         "Show the dashboard in a browser too, served at [ADDRESS:]PORT "
                         "(127.0.0.1 unless an address is given), with the units as JSON at "
                         "/api/units; read-only")
            ->type_name("[ADDR:]PORT");
    command
        ->add_flag("--serve-remote", options->m_serveRemote,
                   "Let --serve use an address that other computers reach: the page has no "
                   "login, so anyone on that network sees the station and its log")
        ->needs(serve);

    CLI::App* reportCommand =
        command->add_subcommand("report", "Totals, yield, units per hour, and failures by cause "
                                          "and by slot");
    reportCommand->add_option("LOG", report->m_log, "The unit log")->required();
    reportCommand->add_option("--since", report->m_since, "Only units from this UTC time on")
        ->type_name("TIME");
    reportCommand->add_option("--until", report->m_until, "Only units before this UTC time")
        ->type_name("TIME");
    reportCommand->add_option("--station", report->m_station, "Only this station's units")
        ->type_name("NAME");
    reportCommand->add_option("--run", report->m_run, "Only the units of this station run")
        ->type_name("ID");
    CLI::Option* csv =
        reportCommand->add_flag("--csv", report->m_csv, "Write every unit as CSV instead");
    reportCommand
        ->add_flag("--json", report->m_json,
                   "Write the totals, the failures by cause and the slots as JSON instead")
        ->excludes(csv);
    command->require_subcommand(0, 1);

    command->callback([&context, options, report, reportCommand] {
        if (reportCommand->parsed()) {
            context.SetAction([&context, report] { return RunReport(context, *report); });
            return;
        }
        if (options->m_path.empty()) {
            throw CLI::RequiredError("FILE");
        }
        context.SetAction([&context, options] {
            // For the whole command: a stop while the station ends is not the process's
            // death.
            const CStopSignals stop;
            return RunStation(context, *options, stop);
        });
    });
}

} // namespace vantrel
