// Whole-device benchmarks over the simulated bootloader, on the real clock:
//   BM_Upgrade        the demo file, a 480 KiB and a 1 MiB image through the controller,
//                     the engine and the simulator with its realistic timing, in-process
//                     and over the socket to `vantrel simulate`, set against the time the
//                     link itself needs for the same frames (the link bound): "ratio" is
//                     the whole run from the first query, "upgrade_ratio" from "Upgrade";
//   BM_IdleConnected  the host's CPU while connected and idle, in-process and over the
//                     socket to `vantrel simulate`.
// Each runs one long iteration (the 1 MiB image about 40 s); repeat with
// --benchmark_repetitions.
//
// The socket case starts the vantrel binary of the same build tree; VANTREL_BENCH_CLI
// names another one.

#include "BenchFiles.h"
#include "codec/FrameCodec.h"
#include "engine/LoaderEngine.h"
#include "platform/Clock.h"
#include "session/UpgradeSession.h"
#include "usb/SimTransport.h"
#include "usb/TransportFactory.h"

#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A realistic 1 MiB upgrade takes about 40 s; past this something is stuck.
constexpr auto kUpgradeLimit = 300s;
constexpr auto kConnectLimit = 10s;
constexpr auto kServerStartLimit = 5s;
constexpr auto kServerStopLimit = 3s;
// The round of `vantrel upgrade`'s own loop, so the host costs what the CLI's does.
constexpr auto kHostRound = 50ms;
constexpr std::uint32_t kReportPieceBytes = 64;

double Seconds(SteadyClock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

double Milliseconds(SteadyClock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// One frame on the wire, as the engine's trace saw it.
struct CFrameEvent {
    SteadyClock::time_point m_at;
    ETraceDirection m_direction = ETraceDirection::Sent;
    std::uint8_t m_command = 0;
    std::uint16_t m_frameBytes = 0; // SOH, escaped body, EOT
    std::uint32_t m_dataWords = 0;  // program requests: 4-byte flash words of their data
};

std::uint32_t Reports(const CFrameEvent& event) {
    return (event.m_frameBytes + kReportPieceBytes - 1) / kReportPieceBytes;
}

// 4-byte words touched by the data records of a program request body (code, records).
std::uint32_t DataWords(const std::uint8_t* body, std::uint16_t recordsEnd) {
    constexpr std::uint8_t kDataRecord = 0x00;
    constexpr std::uint16_t kRecordOverhead = 5; // count, address (2), type, checksum
    std::uint32_t words = 0;
    for (std::uint16_t pos = 1; pos + kRecordOverhead <= recordsEnd;) {
        const std::uint8_t count = body[pos];
        const std::uint32_t offset = std::uint32_t(body[pos + 1]) << 8 | body[pos + 2];
        if (body[pos + 3] == kDataRecord && count > 0) {
            words += (offset + count - 1) / 4 - offset / 4 + 1;
        }
        pos = std::uint16_t(pos + count + kRecordOverhead);
    }
    return words;
}

// Collects the frames from the engine's trace (worker thread) with their times.
class CFrameLog {
public:
    void Record(ETraceDirection direction, const std::uint8_t* body, std::uint16_t length) {
        const auto now = SteadyClock::now();
        if (length < 3) {
            return;
        }
        std::lock_guard lock(m_mutex);
        CFrameEvent event;
        event.m_at = now;
        event.m_direction = direction;
        event.m_command = body[0];
        // The trace gives the body with its CRC; encoding it again gives the frame's
        // length on the wire, escapes included.
        const auto count = std::uint16_t(length - 2);
        std::copy_n(body, count, m_codec.RequestBuffer());
        m_codec.EncodeFrame(count);
        event.m_frameBytes = m_codec.TransmitLength();
        if (direction == ETraceDirection::Sent && event.m_command == CMD_PROGRAM) {
            event.m_dataWords = DataWords(body, count);
        }
        m_events.push_back(event);
    }

    std::vector<CFrameEvent> Events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    CFrameCodec m_codec;
    std::vector<CFrameEvent> m_events;
};

// One upgrade session over one transport, the same as `vantrel upgrade` runs, stepped
// here so the benchmark can look between rounds.
class CHostSession final : public ISessionObserver {
public:
    CHostSession(std::unique_ptr<IReportTransport> transport, const std::string& firmwarePath,
                 bool upgrade = true)
        : m_firmware(LoadFirmware(firmwarePath)),
          m_session(Setup(m_firmware, upgrade), std::move(transport), m_clock, m_wait, *this) {
        m_session.SetTrace([this](ETraceDirection direction, const std::uint8_t* body,
                                  std::uint16_t length) { m_log.Record(direction, body, length); });
        m_session.Begin();
    }

    void Round() { m_session.Step(std::uint32_t(kHostRound.count())); }

    bool WaitConnected() {
        const auto limit = SteadyClock::now() + kConnectLimit;
        while (!PhaseAt(EUpgradePhase::Connected) && !m_session.Outcome() &&
               SteadyClock::now() < limit) {
            Round();
        }
        return PhaseAt(EUpgradePhase::Connected).has_value() && !m_session.Outcome();
    }

    // Connects, loads the file, upgrades; false with a reason when it did not complete.
    bool Upgrade(std::string& problem) {
        const auto limit = SteadyClock::now() + kUpgradeLimit;
        while (!m_session.Outcome() && SteadyClock::now() < limit) {
            Round();
        }
        if (!m_session.Outcome()) {
            problem = "the upgrade did not end within the limit";
            return false;
        }
        if (m_session.Outcome()->m_kind != EOutcome::Completed) {
            problem = "the upgrade ended with \"" + m_session.Outcome()->m_dialogText + "\"";
            return false;
        }
        return true;
    }

    std::optional<SteadyClock::time_point> PhaseAt(EUpgradePhase phase) const {
        for (const auto& [seen, at] : m_phases) {
            if (seen == phase) {
                return at;
            }
        }
        return std::nullopt;
    }

    // When the automated user pressed "Upgrade": the erase begins at once, and its frame
    // may go out before the phase is told.
    std::optional<SteadyClock::time_point> ClickedAt() {
        std::optional<SteadyClock::time_point> clicked = PhaseAt(EUpgradePhase::Erasing);
        for (const CFrameEvent& event : m_log.Events()) {
            if (event.m_direction == ETraceDirection::Sent && event.m_command == CMD_ERASE) {
                if (clicked && event.m_at < *clicked) {
                    clicked = event.m_at;
                }
                break;
            }
        }
        return clicked;
    }
    bool Ended() const { return m_session.Outcome().has_value(); }
    CFrameLog& Log() { return m_log; }

    void OnPhase(EUpgradePhase phase) override { m_phases.emplace_back(phase, SteadyClock::now()); }
    void OnProgress(const CSessionProgress& /*progress*/) override {}
    void OnOutcome(const CSessionOutcome& /*outcome*/) override {}

private:
    static std::shared_ptr<const CLoadedFirmware> LoadFirmware(const std::string& path) {
        auto file = std::make_unique<CFirmwareFile>();
        CCipherKeys keys;
        keys.Setup(CCipherSettings{});
        file->SetFileKeys(keys.m_fileTable);
        file->LoadHexFile(path);
        return DescribeFirmware(std::move(file));
    }
    static CSessionSetup Setup(std::shared_ptr<const CLoadedFirmware> firmware, bool upgrade) {
        CSessionSetup setup;
        setup.m_firmware = std::move(firmware);
        setup.m_upgrade = upgrade;
        return setup;
    }

    // The worker reaches the log; the session stops it before the log goes.
    CSteadyClock m_clock;
    CSystemWait m_wait;
    CFrameLog m_log;
    std::vector<std::pair<EUpgradePhase, SteadyClock::time_point>> m_phases;
    std::shared_ptr<const CLoadedFirmware> m_firmware;
    CUpgradeSession m_session;
};

// The least time the simulated link needs for a run of frames: every report one
// interval, each way, plus the device's erase and write times.
struct CLinkBound {
    std::uint32_t m_reportsSent = 0;
    std::uint32_t m_reportsReceived = 0;
    std::uint32_t m_erases = 0;
    std::uint64_t m_words = 0;

    void Add(const CFrameEvent& event) {
        if (event.m_command < CMD_QUERY || event.m_command > CMD_VERIFY) {
            return; // the run request is never answered, so nothing waits on it
        }
        if (event.m_direction != ETraceDirection::Sent) {
            m_reportsReceived += Reports(event);
            return;
        }
        m_reportsSent += Reports(event);
        m_erases += event.m_command == CMD_ERASE ? 1 : 0;
        m_words += event.m_dataWords;
    }

    double Seconds(const CSimulatorOptions& options) const {
        const double us = double(m_reportsSent + m_reportsReceived) * options.m_reportIntervalUs +
                          double(m_erases) * options.m_eraseTimeUs +
                          double(m_words) * options.m_wordWriteNs / 1000.0;
        return us / 1e6;
    }
};

CLinkBound BoundOf(const std::vector<CFrameEvent>& events, SteadyClock::time_point from,
                   SteadyClock::time_point to) {
    CLinkBound bound;
    for (const CFrameEvent& event : events) {
        if (event.m_at >= from && event.m_at <= to) {
            bound.Add(event);
        }
    }
    return bound;
}

// Where the time of an upgrade went, from the frame times.
struct CBreakdown {
    std::uint32_t m_batches = 0;
    double m_batchMs = 0;      // mean from a batch sent to its reply
    double m_batchBoundMs = 0; // mean of what the link needs for it
    double m_turnUs = 0;       // mean from a programming reply to the next batch sent
    // From "Upgrade" to the erase sent, the erase reply to the first batch sent, and the
    // last programming reply to the verify sent: the worker must come round to send.
    double m_handoverMs = 0;
};

CBreakdown BreakdownOf(const std::vector<CFrameEvent>& events, SteadyClock::time_point clicked,
                       const CSimulatorOptions& options) {
    CBreakdown breakdown;
    for (const CFrameEvent& event : events) {
        if (event.m_direction == ETraceDirection::Sent && event.m_command == CMD_ERASE) {
            breakdown.m_handoverMs += Milliseconds(event.m_at - clicked);
            break;
        }
    }
    const CFrameEvent* pending = nullptr; // the last request sent
    const CFrameEvent* lastReply = nullptr;
    double batchMs = 0;
    double boundMs = 0;
    double turnUs = 0;
    std::uint32_t turns = 0;
    for (const CFrameEvent& event : events) {
        if (event.m_direction == ETraceDirection::Sent) {
            if (lastReply != nullptr) {
                const double gap = Milliseconds(event.m_at - lastReply->m_at);
                if (lastReply->m_command == CMD_PROGRAM && event.m_command == CMD_PROGRAM) {
                    turnUs += gap * 1000.0;
                    ++turns;
                } else if (lastReply->m_command == CMD_ERASE ||
                           (lastReply->m_command == CMD_PROGRAM && event.m_command == CMD_VERIFY)) {
                    breakdown.m_handoverMs += gap;
                }
            }
            pending = &event;
            lastReply = nullptr;
            continue;
        }
        if (pending != nullptr && pending->m_command == CMD_PROGRAM &&
            event.m_command == CMD_PROGRAM) {
            ++breakdown.m_batches;
            batchMs += Milliseconds(event.m_at - pending->m_at);
            boundMs += (double(Reports(*pending) + Reports(event)) * options.m_reportIntervalUs +
                        double(pending->m_dataWords) * options.m_wordWriteNs / 1000.0) /
                       1000.0;
        }
        pending = nullptr;
        lastReply = &event;
    }
    if (breakdown.m_batches > 0) {
        breakdown.m_batchMs = batchMs / breakdown.m_batches;
        breakdown.m_batchBoundMs = boundMs / breakdown.m_batches;
    }
    if (turns > 0) {
        breakdown.m_turnUs = turnUs / turns;
    }
    return breakdown;
}

// User plus system CPU time of this process, all threads.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User plus system CPU time of another process, from /proc; nullopt once it is gone.
std::optional<double> ChildCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return std::nullopt;
    }
    // The fields after the command name, which is in parentheses and may hold blanks.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long ticks[2] = {0, 0};
    // State is field 3; utime and stime are fields 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) {
            ticks[number - 14] = std::stoull(field);
        }
    }
    return double(ticks[0] + ticks[1]) / double(sysconf(_SC_CLK_TCK));
}

std::string CliPath() {
    if (const char* path = std::getenv("VANTREL_BENCH_CLI"); path != nullptr && *path != '\0') {
        return path;
    }
    return VANTREL_BENCH_CLI_PATH;
}

// `vantrel simulate --listen PATH` as a child process, stopped with SIGTERM.
class CSimulateProcess {
public:
    CSimulateProcess(const std::string& cli, const std::string& socketPath) {
        char startWord[16];
        std::snprintf(startWord, sizeof startWord, "0x%08X", CCipherSettings{}.m_startWord);
        // The host keeps the default settings, so the device must too, whatever the
        // caller's own configuration says.
        const std::string options = std::string("start_word=") + startWord;
        std::vector<std::string> args = {cli,         "simulate", "--listen", socketPath,
                                         "--options", options,    "--quiet"};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, cli.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
            return;
        }
        const auto limit = SteadyClock::now() + kServerStartLimit;
        while (SteadyClock::now() < limit && Running()) {
            std::error_code ignored;
            if (std::filesystem::is_socket(socketPath, ignored)) {
                m_ready = true;
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    ~CSimulateProcess() {
        if (m_pid <= 0) {
            return;
        }
        kill(m_pid, SIGTERM);
        const auto limit = SteadyClock::now() + kServerStopLimit;
        while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (SteadyClock::now() > limit) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    CSimulateProcess(const CSimulateProcess&) = delete;
    CSimulateProcess& operator=(const CSimulateProcess&) = delete;

    bool Ready() const { return m_ready; }
    pid_t Pid() const { return m_pid; }

private:
    bool Running() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

    pid_t m_pid = -1;
    bool m_ready = false;
};

// The simulated device in this process, or served by `vantrel simulate` over its socket.
enum class ELink : std::uint8_t { InProcess, Socket };

// The device spec for `link`; over the socket, `server` serves it from `dir` until it goes.
// Empty when the server did not start (the benchmark is skipped, saying why).
std::string DeviceFor(ELink link, const CScratchDir& dir, std::unique_ptr<CSimulateProcess>& server,
                      benchmark::State& state) {
    if (link == ELink::InProcess) {
        return "sim";
    }
    const std::string socketPath = dir.PathOf("device.sock");
    server = std::make_unique<CSimulateProcess>(CliPath(), socketPath);
    if (!server->Ready()) {
        state.SkipWithError(("`vantrel simulate` did not start: " + CliPath()).c_str());
        return {};
    }
    return "socket:" + socketPath;
}

// The image: the demo file of the source tree, or a generated one of this many KiB.
constexpr std::int64_t kDemoImage = 0;

void BM_Upgrade(benchmark::State& state, ELink link) {
    CScratchDir dir;
    const std::int64_t kib = state.range(0);
    std::string firmware = VANTREL_BENCH_DEMO_PATH;
    if (kib != kDemoImage) {
        firmware = dir.PathOf("upgrade.hex");
        if (!dir.Ok() || !WriteFirmwareFile(firmware, std::uint32_t(kib * 1024))) {
            state.SkipWithError("cannot write the firmware file");
            return;
        }
    }
    std::unique_ptr<CSimulateProcess> server;
    const std::string deviceSpec = DeviceFor(link, dir, server, state);
    if (deviceSpec.empty()) {
        return;
    }
    for (auto _ : state) {
        CSteadyClock simClock;
        std::string error;
        std::unique_ptr<IReportTransport> transport = CreateTransport(deviceSpec, simClock, error);
        if (!transport) {
            state.SkipWithError(error.c_str());
            return;
        }
        // The served device has the simulator's default timing too.
        std::shared_ptr<CDeviceSimulator> device;
        if (auto* sim = dynamic_cast<CSimTransport*>(transport.get())) {
            device = sim->Device();
        }
        const CSimulatorOptions options = device ? device->Options() : CSimulatorOptions{};

        CHostSession session(std::move(transport), firmware);
        const double cpuBefore = ProcessCpuSeconds();
        std::string problem;
        if (!session.Upgrade(problem)) {
            state.SkipWithError(problem.c_str());
            return;
        }
        const std::vector<CFrameEvent> events = session.Log().Events();
        const auto clicked = session.ClickedAt();
        const auto done = session.PhaseAt(EUpgradePhase::Done);
        if (events.empty() || !clicked || !done) {
            state.SkipWithError("the run left no frames or phases to measure");
            return;
        }
        // The whole run starts with the query; the connection poll before it is the
        // controller's own wait, not the link's.
        const SteadyClock::time_point queried = events.front().m_at;
        const CLinkBound whole = BoundOf(events, queried, *done);
        const CLinkBound upgrade = BoundOf(events, *clicked, *done);
        const CBreakdown breakdown = BreakdownOf(events, *clicked, options);
        const double cpuSeconds = ProcessCpuSeconds() - cpuBefore;

        const double wholeSeconds = Seconds(*done - queried);
        const double upgradeSeconds = Seconds(*done - *clicked);
        state.SetIterationTime(wholeSeconds);
        state.counters["bound_s"] = whole.Seconds(options);
        state.counters["ratio"] = wholeSeconds / whole.Seconds(options);
        state.counters["upgrade_s"] = upgradeSeconds;
        state.counters["upgrade_bound_s"] = upgrade.Seconds(options);
        state.counters["upgrade_ratio"] = upgradeSeconds / upgrade.Seconds(options);
        state.counters["batches"] = breakdown.m_batches;
        state.counters["batch_ms"] = breakdown.m_batchMs;
        state.counters["batch_bound_ms"] = breakdown.m_batchBoundMs;
        state.counters["turn_us"] = breakdown.m_turnUs;
        state.counters["handover_ms"] = breakdown.m_handoverMs;
        state.counters["query_to_click_ms"] = Milliseconds(*clicked - queried);
        // The host's own part at the end: its image CRC, then the result.
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->m_direction == ETraceDirection::Received && it->m_command == CMD_VERIFY) {
                state.counters["verified_to_done_ms"] = Milliseconds(*done - it->m_at);
                break;
            }
        }
        state.counters["reports_sent"] = whole.m_reportsSent;
        state.counters["reports_received"] = whole.m_reportsReceived;
        if (device) {
            // The device's own count; it differs from the frames' only when reports are
            // lost or a request is sent again.
            state.counters["device_reports_in"] = device->Counters().m_reportsIn;
        }
        // The host's threads (and the in-process device), from the first poll to the
        // result.
        state.counters["cpu_s"] = cpuSeconds;
    }
}
// Connected, then nothing: the worker's reads, the progress timer and the host's loop.
void BM_IdleConnected(benchmark::State& state, ELink link) {
    const auto idle = std::chrono::seconds(state.range(0));
    CScratchDir dir;
    const std::string idleFirmware = dir.PathOf("idle.hex");
    if (!dir.Ok() || !WriteFirmwareFile(idleFirmware, 1024)) {
        state.SkipWithError("cannot make a temp directory");
        return;
    }
    std::unique_ptr<CSimulateProcess> server;
    const std::string deviceSpec = DeviceFor(link, dir, server, state);
    if (deviceSpec.empty()) {
        return;
    }

    for (auto _ : state) {
        CSteadyClock simClock;
        std::string error;
        std::unique_ptr<IReportTransport> transport = CreateTransport(deviceSpec, simClock, error);
        if (!transport) {
            state.SkipWithError(error.c_str());
            return;
        }
        CHostSession session(std::move(transport), idleFirmware, false);
        if (!session.WaitConnected()) {
            state.SkipWithError("the device did not answer the query");
            return;
        }
        const auto start = SteadyClock::now();
        const double cpuBefore = ProcessCpuSeconds();
        const std::optional<double> serverBefore =
            server ? ChildCpuSeconds(server->Pid()) : std::nullopt;
        while (SteadyClock::now() - start < idle) {
            session.Round();
        }
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        const double wall = Seconds(SteadyClock::now() - start);
        const std::optional<double> serverAfter =
            server ? ChildCpuSeconds(server->Pid()) : std::nullopt;
        if (session.Ended()) {
            state.SkipWithError("the device went away while idle");
            return;
        }
        state.SetIterationTime(wall);
        state.counters["cpu_ms"] = cpu * 1000.0;
        state.counters["cpu_pct"] = cpu / wall * 100.0;
        if (serverBefore && serverAfter) {
            state.counters["server_cpu_pct"] = (*serverAfter - *serverBefore) / wall * 100.0;
        }
    }
}
// Every benchmark once per link, named as "BM_Upgrade/in_process/kib:0".
const int g_registered = [] {
    constexpr std::pair<const char*, ELink> kLinks[] = {{"in_process", ELink::InProcess},
                                                        {"socket", ELink::Socket}};
    for (const auto& [name, link] : kLinks) {
        benchmark::RegisterBenchmark((std::string("BM_Upgrade/") + name).c_str(), BM_Upgrade, link)
            ->ArgName("kib")
            ->Arg(kDemoImage)
            ->Arg(480)
            ->Arg(1024)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    for (const auto& [name, link] : kLinks) {
        benchmark::RegisterBenchmark((std::string("BM_IdleConnected/") + name).c_str(),
                                     BM_IdleConnected, link)
            ->Arg(10)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    return 0;
}();

} // namespace
} // namespace vantrel

BENCHMARK_MAIN();
