#pragma once
// What `vantrel station` does with each unit's events: logs the unit once it has ended,
// keeps the totals, and shows the slots: a dashboard redrawn in place on a terminal, one
// line per event otherwise, or JSON Lines (--json).

#include "cli/CliContext.h"
#include "cli/StationBoard.h"
#include "cli/UnitLog.h"
#include "cli/UpgradeViews.h"
#include "session/UpgradeSession.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace vantrel {

struct CStationViewOptions {
    bool m_json = false;
    bool m_dashboard = false; // redraw the slots in place (a terminal)
    std::string m_host;
    std::string m_firmwareName;
};

class CStationView final : public IUpgradeView {
public:
    CStationView(CCliContext& context, CStationViewOptions options,
                 std::shared_ptr<const CLoadedFirmware> firmware, CUnitLog& log);

    void Added(int device, const std::string& name) override;
    void Phase(int device, EUpgradePhase phase) override;
    void Progress(int device, const CSessionProgress& progress) override;
    void Identity(int device, const CDeviceIdentity& identity) override;
    void Check(int /*device*/, ECheckVerdict /*verdict*/) override {}
    void Replay(int /*device*/, const CReplayReport& /*replay*/) override {}
    void Finished(int device, const COutcomeReport& report) override;
    void Tick() override;
    int End() override;
    int EarlyFailure(ECliOutcome outcome, const std::string& message,
                     const std::string& hint) override;
    int EarlyEnd(int exitCode, const std::string& message) override;

    // The slots and totals, for other faces of the station (the browser's dashboard).
    CStationBoard& Board() { return m_board; }
    // Any thread: a unit could not be logged, and the station must stop rather than go
    // on flashing boards it cannot account for.
    bool LogFailed() const { return m_logFailed.load(); }

private:
    struct CUnit {
        std::string m_slot;
        std::string m_bootloader;
    };

    void Line(const std::string& slot, const std::string& text);
    void Draw();

    CCliContext& m_context;
    const CStationViewOptions m_options;
    std::shared_ptr<const CLoadedFirmware> m_firmware;
    CUnitLog& m_log;
    std::map<int, CUnit> m_units; // running, by device number
    CStationBoard m_board;
    std::string m_logError; // the first failure
    std::atomic<bool> m_logFailed{false};
    std::size_t m_drawnLines = 0;
};

} // namespace vantrel
