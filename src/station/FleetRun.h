#pragma once
// Runs upgrade sessions, each on a thread of its own, so one device's silence or removal
// never holds up another, and hands their events to a view one at a time. Shared by
// `vantrel upgrade` (one device or many) and the station run (board after board).
// A session's engine has a worker of its own that goes on until the session is destroyed:
// the run destroys each session once its thread has ended, and everything handed to a
// session (the trace, the result's callback, the release, the transports' clock) must
// outlive the run.

#include "platform/Clock.h"
#include "platform/EventSignal.h"
#include "session/OutcomeReport.h"
#include "session/UpgradeSession.h"
#include "settings/Settings.h"
#include "station/BoardFinder.h"
#include "station/BoardView.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {

class CStopSignals;

// What every session of a run shares besides the firmware.
struct CFleetSetup {
    std::string m_firmwarePath; // as given, for the messages
    bool m_ifChanged = false;
    bool m_traceOn = false;
};

class CFleetRun {
public:
    // `stop` is the command's guard, installed before anything was started and kept
    // until the command returns, so that a stop is never the process's death.
    CFleetRun(CFleetSetup setup, const CToolSettings& settings,
              std::shared_ptr<const CLoadedFirmware> firmware, IBoardView& view,
              const CStopSignals& stop);
    ~CFleetRun();
    CFleetRun(const CFleetRun&) = delete;
    CFleetRun& operator=(const CFleetRun&) = delete;

    // --trace and --record, for a run of one device. The trace is called on the engine's
    // worker under the views' lock: the frames and the messages share the standard error.
    void SetTrace(FrameTrace trace);
    // Called with each outcome's report under the views' lock, before the view sees it
    // (--record writes the result into the recording).
    void OnReport(std::function<void(const COutcomeReport&)> report) {
        m_report = std::move(report);
    }
    // Called on the session's thread once its outcome is shown, with the device's name
    // as started, the path the session opened (empty when it opened none) and whether the
    // device was seen to leave (what is on that path now is another appearance).
    void OnRelease(std::function<void(const std::string&, const std::string&, bool)> release) {
        m_release = std::move(release);
    }

    // Starts a session; the view sees it as device number `Count()` before the call.
    void Start(CDeviceEntry entry, std::uint32_t waitMs);
    // Adds a device that could not be opened, as a finished row.
    void AddNotAccessible(const CDeviceInfo& device);

    // Waits until every session has ended or `keepGoing` says stop; runs `poll` between.
    // Returns false when the user asked to stop (Ctrl-C, SIGTERM) and that stop ended a
    // session or the run's wait; a stop that comes once every outcome is in changes
    // nothing. Either way every session, its engine's worker included, is gone after it.
    bool Wait(const std::function<bool()>& keepGoing, const std::function<void()>& poll);
    // Stops every session and destroys them.
    void StopAll();

    // Every device shown so far, finished ones included.
    std::size_t Count() const { return std::size_t(m_nextIndex); }

private:
    struct CRunning;

    COutcomeContext Context(const std::string& device) const;
    void Finished(CRunning& running, const CSessionOutcome& outcome);
    bool AllDone() const;
    // Waits for every session's thread, then destroys the sessions: their engines' workers
    // stop there.
    void EndAll();
    // Joins and drops the sessions that have ended, so that a run of hours stays small.
    void Reap();

    const CFleetSetup m_setup;
    const CToolSettings& m_settings;
    std::shared_ptr<const CLoadedFirmware> m_firmware;
    IBoardView& m_view;
    const CStopSignals& m_stop;
    CSteadyClock m_clock;
    CSystemWait m_wait;
    FrameTrace m_trace;
    std::function<void(const COutcomeReport&)> m_report;
    std::function<void(const std::string&, const std::string&, bool)> m_release;
    std::mutex m_mutex; // one view call at a time
    CEventSignal m_finished;
    std::atomic<bool> m_interrupted{false}; // a session ended as Interrupted
    std::vector<std::unique_ptr<CRunning>> m_running;
    int m_nextIndex = 0;
};

} // namespace vantrel
