#pragma once
// What `vantrel station` does with each unit's events: logs the unit once it has ended,
// keeps the totals, and shows the slots: a dashboard redrawn in place on a terminal, one
// line per event otherwise, or JSON Lines (--json).

#include "cli/CliContext.h"
#include "cli/UnitLog.h"
#include "cli/UpgradeViews.h"
#include "session/UpgradeSession.h"

#include <atomic>
#include <chrono>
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

struct CStationTotals {
    std::uint64_t m_units = 0;
    std::uint64_t m_passed = 0;
    std::uint64_t Failed() const { return m_units - m_passed; }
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
    void Finished(int device, const CSessionOutcome& outcome, const COutcomeText& text) override;
    void Tick() override;
    int End() override;
    int EarlyFailure(ECliOutcome outcome, const std::string& message,
                     const std::string& hint) override;
    int EarlyEnd(int exitCode, const std::string& message) override;

    const CStationTotals& Totals() const { return m_totals; }
    // Any thread: a unit could not be logged, and the station must stop rather than go
    // on flashing boards it cannot account for.
    bool LogFailed() const { return m_logFailed.load(); }

private:
    enum class ESlotState : std::uint8_t { Idle, Flashing, Passed, Failed };
    struct CSlot {
        ESlotState m_state = ESlotState::Idle;
        std::string m_phase;
        std::string m_cause;
        CSessionProgress m_progress;
    };
    struct CUnit {
        std::string m_slot;
        std::string m_bootloader;
    };

    double UnitsPerHour() const;
    void Line(const std::string& slot, const std::string& text);
    void Draw();

    CCliContext& m_context;
    const CStationViewOptions m_options;
    std::shared_ptr<const CLoadedFirmware> m_firmware;
    CUnitLog& m_log;
    std::map<int, CUnit> m_units; // running, by device number
    std::map<std::string, CSlot> m_slots;
    CStationTotals m_totals;
    std::string m_logError; // the first failure
    std::atomic<bool> m_logFailed{false};
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::size_t m_drawnLines = 0;
};

} // namespace vantrel
