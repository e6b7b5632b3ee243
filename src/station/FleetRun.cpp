#include "station/FleetRun.h"

#include "platform/HostWait.h"
#include "platform/StopSignals.h"
#include "sim/ReplayDevice.h"
#include "usb/SimTransport.h"

#include <chrono>
#include <filesystem>

namespace vantrel {

using namespace std::chrono_literals;

namespace {
constexpr auto kTickPeriod = 100ms;
} // namespace

struct CFleetRun::CRunning final : ISessionObserver {
    explicit CRunning(CFleetRun& run) : m_run(run) {}
    void OnPhase(EUpgradePhase phase) override {
        std::lock_guard lock(m_run.m_mutex);
        m_run.m_view.Phase(m_index, phase);
    }
    void OnProgress(const CSessionProgress& progress) override {
        std::lock_guard lock(m_run.m_mutex);
        m_run.m_view.Progress(m_index, progress);
    }
    void OnIdentity(const CDeviceIdentity& identity) override {
        std::lock_guard lock(m_run.m_mutex);
        m_path = identity.m_path;
        m_run.m_view.Identity(m_index, identity);
    }
    void OnCheckVerdict(ECheckVerdict verdict) override {
        std::lock_guard lock(m_run.m_mutex);
        m_run.m_view.Check(m_index, verdict);
    }
    void OnOutcome(const CSessionOutcome& outcome) override { m_run.Finished(*this, outcome); }

    CFleetRun& m_run;
    int m_index = 0;
    std::string m_name;
    std::string m_socket;
    std::string m_path;
    std::shared_ptr<CReplayDevice> m_replay;
    std::unique_ptr<CUpgradeSession> m_session;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
};

CFleetRun::CFleetRun(CFleetSetup setup, const CToolSettings& settings,
                     std::shared_ptr<const CLoadedFirmware> firmware, IBoardView& view,
                     const CStopSignals& stop)
    : m_setup(std::move(setup)), m_settings(settings), m_firmware(std::move(firmware)),
      m_view(view), m_stop(stop) {}

CFleetRun::~CFleetRun() {
    StopAll();
}

void CFleetRun::SetTrace(FrameTrace trace) {
    m_trace = [this, trace = std::move(trace)](ETraceDirection direction, const std::uint8_t* body,
                                               std::uint16_t length) {
        std::lock_guard lock(m_mutex);
        trace(direction, body, length);
    };
}

void CFleetRun::StopAll() {
    for (const std::unique_ptr<CRunning>& running : m_running) {
        if (running->m_session) {
            running->m_session->Stop();
        }
    }
    EndAll();
}

void CFleetRun::Start(CDeviceEntry entry, std::uint32_t waitMs) {
    Reap();
    auto running = std::make_unique<CRunning>(*this);
    running->m_index = m_nextIndex++;
    running->m_name = entry.m_name;
    running->m_socket = entry.m_socket;
    if (auto* sim = dynamic_cast<CSimTransport*>(entry.m_transport.get())) {
        running->m_replay = std::dynamic_pointer_cast<CReplayDevice>(sim->SimulatedDevice());
    }
    CSessionSetup setup;
    setup.m_firmware = m_firmware;
    setup.m_cipher = m_settings.m_cipher;
    setup.m_waitMs = waitMs;
    setup.m_ifChanged = m_setup.m_ifChanged;
    running->m_session = std::make_unique<CUpgradeSession>(
        std::move(setup), std::move(entry.m_transport), m_clock, m_wait, *running);
    if (m_trace) {
        running->m_session->SetTrace(m_trace);
    }
    {
        std::lock_guard lock(m_mutex);
        m_view.Added(running->m_index, running->m_name);
    }
    CRunning* const raw = running.get();
    m_running.push_back(std::move(running));
    raw->m_thread = std::thread([raw] { raw->m_session->Run(); });
}

void CFleetRun::AddNotAccessible(const CDeviceInfo& device) {
    CSessionOutcome outcome;
    outcome.m_kind = EOutcome::NotAccessible;
    outcome.m_devicePath = device.m_path;
    outcome.m_problem = device.m_problem;
    outcome.m_image = m_firmware->m_image;
    const int index = m_nextIndex++;
    std::lock_guard lock(m_mutex);
    m_view.Added(index, device.m_path);
    m_view.Finished(index, ReportOutcome(outcome, Context(device.m_path)));
}

bool CFleetRun::Wait(const std::function<bool()>& keepGoing, const std::function<void()>& poll) {
    for (;;) {
        const CWaitObject objects[2] = {m_stop.WaitObject(), m_finished.WaitObject()};
        WaitForAny(objects, int(std::chrono::milliseconds(kTickPeriod).count()));
        m_finished.Clear();
        const bool stopRequested = m_stop.Requested();
        if (!stopRequested && poll) {
            poll();
        }
        {
            std::lock_guard lock(m_mutex);
            m_view.Tick();
        }
        if (AllDone() && !keepGoing()) {
            EndAll();
            return true;
        }
        if (stopRequested) {
            StopAll();
            // A session whose outcome was in before the stop keeps it; the run only
            // counts as stopped when the stop cut a session or the wait short.
            return !m_interrupted.load() && !keepGoing();
        }
    }
}

COutcomeContext CFleetRun::Context(const std::string& device) const {
    COutcomeContext context;
    context.m_device = device;
    context.m_firmwarePath = m_setup.m_firmwarePath;
    context.m_offerTrace = !m_setup.m_traceOn;
    return context;
}

void CFleetRun::Finished(CRunning& running, const CSessionOutcome& outcome) {
    COutcomeContext context = Context(running.m_name);
    if (outcome.m_kind == EOutcome::NoDevice && !running.m_socket.empty() &&
        !std::filesystem::exists(running.m_socket)) {
        context.m_missingSocket = running.m_socket;
    }
    const COutcomeReport report = ReportOutcome(outcome, context);
    {
        std::lock_guard lock(m_mutex);
        if (running.m_replay) {
            CReplayReport replay;
            const std::optional<CReplayDivergence> divergence = running.m_replay->Divergence();
            replay.m_diverged = divergence.has_value();
            replay.m_matched = running.m_replay->RequestsMatched();
            replay.m_recorded = running.m_replay->RequestsRecorded();
            if (divergence) {
                replay.m_request = divergence->m_request;
                replay.m_description = divergence->m_description;
            }
            m_view.Replay(running.m_index, replay);
        }
        if (m_report) {
            m_report(report);
        }
        m_view.Finished(running.m_index, report);
    }
    if (m_release) {
        m_release(running.m_name, running.m_path,
                  outcome.m_leftBootloader || outcome.m_kind == EOutcome::Removed);
    }
    if (outcome.m_kind == EOutcome::Interrupted) {
        m_interrupted.store(true);
    }
    running.m_done.store(true);
    m_finished.Signal();
}

bool CFleetRun::AllDone() const {
    for (const std::unique_ptr<CRunning>& running : m_running) {
        if (!running->m_done.load()) {
            return false;
        }
    }
    return true;
}

void CFleetRun::EndAll() {
    for (const std::unique_ptr<CRunning>& running : m_running) {
        if (running->m_thread.joinable()) {
            running->m_thread.join();
        }
        running->m_session.reset();
    }
}

void CFleetRun::Reap() {
    std::erase_if(m_running, [](const std::unique_ptr<CRunning>& running) {
        if (!running->m_done.load()) {
            return false;
        }
        running->m_thread.join();
        return true;
    });
}

} // namespace vantrel
