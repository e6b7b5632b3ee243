#pragma once
// What `vantrel upgrade` shows of its sessions, one device or many: phase lines and a
// bar, a row per device redrawn in place, or JSON Lines. The runner calls a view from
// one thread at a time.

#include "cli/CliContext.h"
#include "cli/ExitCodes.h"
#include "session/OutcomeReport.h"
#include "station/BoardView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

struct CViewOptions {
    bool m_json = false;
    bool m_quiet = false;
    bool m_trace = false;
    bool m_several = false; // more than one device (or --all): rows and a summary
    std::string m_firmwarePath;
    ImageSummary m_image;
};

// A board view that also has the run's last word.
class IUpgradeView : public IBoardView {
public:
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
