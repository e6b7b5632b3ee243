// `vantrel station FILE`: a production line's bench. The firmware is loaded once; every
// bootloader device that appears is upgraded at once, in parallel with the others, and
// each unit is logged. Runs until Ctrl-C, SIGTERM or --units N; with --serve, the
// dashboard is in a browser too.
// `vantrel station report LOG`: what the log says.

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/DeviceSpecs.h"
#include "cli/FirmwareInput.h"
#include "cli/StationView.h"
#include "platform/Clock.h"
#include "platform/HostName.h"
#include "platform/StopSignals.h"
#include "platform/Terminal.h"
#include "serve/StationServer.h"
#include "station/StationRun.h"
#include "station/UnitLog.h"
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

namespace vantrel {
namespace {

using namespace std::chrono_literals;

struct CStationOptions {
    std::string m_path;
    std::vector<std::string> m_devices; // empty: hid
    bool m_ifChanged = false;
    bool m_json = false;
    std::uint64_t m_units = 0; // 0: until stopped
    std::string m_log = "units.db";
    std::string m_serve; // [ADDR:]PORT; empty: no dashboard in the browser
    bool m_serveRemote = false;
};

struct CReportOptions {
    std::string m_log;
    std::string m_since;
    bool m_csv = false;
};

int RunStation(CCliContext& context, const CStationOptions& options, const CStopSignals& stop) {
    CToolSettings settings;
    if (!context.ResolveSettings(settings)) {
        return context.Fail(ECliOutcome::SettingsError, context.LastMessage());
    }
    std::vector<std::string> specs;
    std::string error;
    if (!ExpandDeviceSpecs(options.m_devices.empty() ? std::vector<std::string>{"hid"}
                                                     : options.m_devices,
                           specs, error)) {
        return context.Fail(ECliOutcome::UsageError, error);
    }
    CServeAddress serveAddress;
    if (!options.m_serve.empty()) {
        if (!ParseServeAddress(options.m_serve, serveAddress, error)) {
            return context.Fail(ECliOutcome::UsageError, error);
        }
        // Before anything is loaded or created.
        const std::string refused = RefusedExposure(serveAddress, options.m_serveRemote);
        if (!refused.empty()) {
            return context.Fail(ECliOutcome::UsageError, refused,
                                "serve on 127.0.0.1, or add --serve-remote to allow it");
        }
    }
    CSteadyClock clock;
    CBoardFinder finder(clock, settings.m_cipher.m_startWord, EBoardNaming::ByPort);
    for (const std::string& spec : specs) {
        if (ParseDeviceSpec(spec).m_spec.m_kind == CDeviceSpec::EKind::Socket) {
            return context.Fail(ECliOutcome::UsageError,
                                "the station takes boards from USB or the simulator",
                                "use --device hid, hid:PATH or sim[:options]");
        }
        if (!finder.AddSource(spec, error)) {
            return context.Fail(ECliOutcome::UsageError, error,
                                "use --device hid, hid:PATH or sim[:options]");
        }
    }

    CTrustedKeys trusted;
    int exitCode = 0;
    if (!ResolveTrustedKeys(context, settings, trusted, exitCode)) {
        return exitCode;
    }
    // Checked once for the whole shift: every board gets these very bytes.
    std::string refusal;
    const std::shared_ptr<const CLoadedFirmware> firmware =
        LoadFirmwareForUpgrade(context, options.m_path, settings, trusted, exitCode, refusal);
    if (!firmware) {
        return exitCode;
    }

    std::unique_ptr<CUnitLog> log = CUnitLog::Open(options.m_log, true, error);
    if (!log) {
        return context.Fail(ECliOutcome::OutputFailed, "--log: " + error,
                            "choose a file in a folder you may write to");
    }

    CStationSetup setup;
    setup.m_firmwarePath = options.m_path;
    setup.m_firmwareName = std::filesystem::path(options.m_path).filename().string();
    setup.m_host = HostName();
    setup.m_ifChanged = options.m_ifChanged;
    setup.m_units = options.m_units;
    CStationBoard board;
    CStationViewOptions viewOptions;
    viewOptions.m_json = options.m_json;
    viewOptions.m_dashboard = !options.m_json && IsTerminal(EStdStream::Out);
    CStationView view(context, viewOptions, board);

    std::unique_ptr<CStationServer> server;
    if (!options.m_serve.empty()) {
        CStationServerOptions serve;
        serve.m_address = serveAddress;
        serve.m_remote = options.m_serveRemote;
        serve.m_logPath = options.m_log;
        serve.m_host = setup.m_host;
        serve.m_firmwareName = setup.m_firmwareName;
        if (!log->LastId(serve.m_firstUnitId, error)) {
            return context.Fail(ECliOutcome::OutputFailed, "--log: " + error);
        }
        server = CStationServer::Start(serve, board, error);
        if (!server) {
            return context.Fail(ECliOutcome::UsageError, error,
                                "choose another port, or an address of this computer");
        }
        if (options.m_json) {
            context.Out() << nlohmann::json{{"event", "serving"}, {"url", server->Url()}}.dump()
                          << '\n';
        } else {
            context.Out() << "Dashboard at " << server->Url() << '\n';
        }
        context.Out() << std::flush;
    }

    bool finished = false;
    std::string logError;
    {
        CStationRun run(setup, settings, firmware, finder, *log, board, view, stop);
        finished = run.Run();
        logError = run.LogError();
    }
    if (server) {
        server->Stop();
    }
    const int code = view.End(logError);
    return finished ? code : (code != 0 ? code : ExitCodeOf(ECliOutcome::Interrupted));
}

int RunReport(CCliContext& context, const CReportOptions& options) {
    std::string since = options.m_since;
    std::replace(since.begin(), since.end(), ' ', 'T');
    static const std::regex kIsoTime(R"(\d{4}-\d{2}-\d{2}(T\d{2}(:\d{2}(:\d{2}(\.\d+)?)?)?)?Z?)");
    if (!since.empty() && !std::regex_match(since, kIsoTime)) {
        return context.Fail(ECliOutcome::UsageError,
                            "--since: '" + options.m_since + "' is not a time",
                            "give a UTC time as 2026-12-16 or 2026-12-16T08:00");
    }
    if (!since.empty() && since.back() == 'Z') {
        since.pop_back();
    }
    std::string error;
    std::unique_ptr<CUnitLog> log = CUnitLog::Open(options.m_log, false, error);
    if (!log) {
        return context.Fail(ECliOutcome::UsageError, error,
                            "give the log the station wrote (--log, units.db by default)");
    }
    if (options.m_csv) {
        std::vector<CUnitRecord> records;
        if (!log->Read(since, records, error)) {
            return context.Fail(ECliOutcome::FileRefused, options.m_log + ": " + error);
        }
        WriteUnitsCsv(context.Out(), records);
        context.Out() << std::flush;
        return 0;
    }
    CUnitTotals totals;
    if (!log->Totals(since, totals, error)) {
        return context.Fail(ECliOutcome::FileRefused, options.m_log + ": " + error);
    }
    std::ostream& out = context.Out();
    char yield[16] = "-";
    if (totals.m_units) {
        std::snprintf(yield, sizeof yield, "%.1f %%",
                      100.0 * double(totals.m_passed) / double(totals.m_units));
    }
    out << "Units:      " << totals.m_units << '\n'
        << "Passed:     " << totals.m_passed << '\n'
        << "Failed:     " << totals.m_units - totals.m_passed << '\n'
        << "Yield:      " << yield << '\n'
        << "Units/hour: " << UnitsPerHourText(totals) << '\n';
    if (totals.m_units) {
        out << "From:       " << totals.m_first << '\n' << "To:         " << totals.m_last << '\n';
    }
    if (!totals.m_failures.empty()) {
        out << "Failures by cause:\n";
        for (const CUnitTotals::CCause& cause : totals.m_failures) {
            char line[128];
            std::snprintf(line, sizeof line, "  %6llu  %s during %s\n",
                          static_cast<unsigned long long>(cause.m_count), cause.m_outcome.c_str(),
                          cause.m_step.c_str());
            out << line;
        }
    }
    out << std::flush;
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
    command->add_flag("--if-changed", options->m_ifChanged,
                      "Ask each board for its CRC first; when it matches the file, only start "
                      "the firmware");
    AddTrustOptions(*command, context.Overrides());
    command->add_flag("--json", options->m_json, "Write JSON Lines events to the standard output");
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
        command->add_subcommand("report", "Totals, yield, units per hour and failures by cause");
    reportCommand->add_option("LOG", report->m_log, "The unit log")->required();
    reportCommand->add_option("--since", report->m_since, "Only units from this UTC time on")
        ->type_name("TIME");
    reportCommand->add_flag("--csv", report->m_csv, "Write every unit as CSV instead");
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
