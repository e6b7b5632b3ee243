#pragma once
// What `vantrel station` shows on the terminal of its units: a dashboard of the slots
// redrawn in place on a terminal, one line per event otherwise, or JSON Lines (--json).

#include "cli/CliContext.h"
#include "station/StationRun.h"

#include <string>

namespace vantrel {

struct CStationViewOptions {
    bool m_json = false;
    bool m_dashboard = false; // redraw the slots in place (a terminal)
};

class CStationView final : public IStationView {
public:
    // `board` is the run's, drawn on the dashboard.
    CStationView(CCliContext& context, CStationViewOptions options, const CStationBoard& board);

    void UnitStarted(const std::string& slot, const std::string& serial) override;
    void UnitWaiting(const std::string& slot) override;
    void UnitPhase(const std::string& slot, EUpgradePhase phase) override;
    void UnitEnded(const CUnitRecord& record, const COutcomeReport& report,
                   const CStationTotals& totals, const std::string& logError) override;
    void Tick() override;

    // The last word: the totals, and a log that failed. Returns the exit code.
    int End(const std::string& logError);

private:
    void Line(const std::string& slot, const std::string& text);
    void Draw();

    CCliContext& m_context;
    const CStationViewOptions m_options;
    const CStationBoard& m_board;
    std::size_t m_drawnLines = 0;
    std::string m_brokerState; // as last told, off the dashboard
    bool m_halted = false;     // said so
};

} // namespace vantrel
