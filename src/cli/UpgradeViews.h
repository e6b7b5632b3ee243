#pragma once
// What `vantrel upgrade` shows of its sessions, one device or many: phase lines and a
// bar, a row per device redrawn in place, or JSON Lines. The runner calls a view from
// one thread at a time.

#include "cli/CliContext.h"
#include "cli/ExitCodes.h"
#include "session/OutcomeReport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

// How a replayed session compared with its recording.
struct CReplayReport {
    bool m_diverged = false;
    std::uint32_t m_matched = 0;
    std::uint32_t m_recorded = 0;
    std::uint32_t m_request = 0; // counted from 1, when diverged
    std::string m_description;
};

struct CViewOptions {
    bool m_json = false;
    bool m_quiet = false;
    bool m_trace = false;
    bool m_several = false; // more than one device (or --all): rows and a summary
    std::string m_firmwarePath;
    ImageSummary m_image;
};

class IUpgradeView {
public:
    virtual ~IUpgradeView() = default;
    virtual void Added(int device, const std::string& name) = 0;
    virtual void Phase(int device, EUpgradePhase phase) = 0;
    virtual void Progress(int device, const CSessionProgress& progress) = 0;
    virtual void Identity(int device, const CDeviceIdentity& identity) = 0;
    virtual void Check(int device, ECheckVerdict verdict) = 0;
    virtual void Replay(int device, const CReplayReport& replay) = 0;
    // The report's sentence, hint and figures are what the view shows of the outcome.
    virtual void Finished(int device, const COutcomeReport& report) = 0;
    // Called now and then while sessions run, for redraws that follow time.
    virtual void Tick() {}
    // The last word of a run that started devices. Returns the exit code.
    virtual int End() = 0;
    // The last word of a run that ended before any device was started.
    virtual int EarlyFailure(ECliOutcome outcome, const std::string& message,
                             const std::string& hint) = 0;
    // The same for a failure already told on the standard error.
    virtual int EarlyEnd(int exitCode, const std::string& message) = 0;
};

std::unique_ptr<IUpgradeView> MakeUpgradeView(CCliContext& context, const CViewOptions& options);

// The exit code of a run over several devices: 0 when all succeeded, that of "no
// permission" when every failure was a device that could not be opened, else 1.
// The JSON Lines event that ends an `upgrade --json` run of one device, also one stopped
// by a usage or settings error before the upgrade began.
void WriteUpgradeResultEvent(std::ostream& out, bool ok, const std::string& message, int exitCode);

int FleetExitCode(std::size_t succeeded, std::size_t failed, std::size_t notAccessible);

} // namespace vantrel
