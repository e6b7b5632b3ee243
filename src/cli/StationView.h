#pragma once
// What `vantrel station` shows on the terminal of its units: a dashboard of the slots
// drawn over the whole terminal and fitted to its size, one line per event otherwise, or
// JSON Lines (--json).

#include "cli/CliContext.h"
#include "platform/Terminal.h"
#include "station/StationRun.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vantrel {

// The smallest terminal the dashboard fits; a smaller one gets a note instead.
constexpr int kLeastColumns = 40;
constexpr int kLeastRows = 12;

struct CStationViewOptions {
    bool m_json = false;
    bool m_dashboard = false; // drawn over the terminal (stdout is one)
    bool m_sound = true;      // the terminal's bell on each failure (--no-sound: none)
    bool m_keys = false;      // the station reads the terminal: Enter acknowledges failures
};

// What the dashboard shows besides the board.
struct CScreenNotes {
    bool m_keys = false;   // Enter acknowledges the failures (the station reads keys)
    std::string m_serving; // the browser's dashboard, when it has one
};

// The dashboard for a terminal of `size`: one string per row, colours as escape sequences,
// at most `size.m_rows` rows, none wider than `size.m_columns - 1` columns (the last one
// stays free, so that no row wraps). Slots in the board's order: one line each when they
// fit, else a grid, the failures waiting for acknowledgement with their causes below it.
std::vector<std::string> StationScreen(const CStationSnapshot& board, CTerminalSize size,
                                       const CScreenNotes& notes);

// The totals of a report or a shift, as the JSON of `station report --json` and the
// station's last event give them.
nlohmann::ordered_json UnitTotalsJson(const CUnitTotals& totals);

// What a station run did, from its log: for the summary that ends it.
struct CShift {
    std::string m_start; // UTC, as the log writes times
    std::string m_end;
    CUnitTotals m_totals;
    bool m_read = false; // false: the log could not be read, the board's totals stand in
};

class CStationView final : public IStationView {
public:
    // `board` is the run's, drawn on the dashboard.
    CStationView(CCliContext& context, CStationViewOptions options, const CStationBoard& board);
    ~CStationView() override;

    void UnitStarted(const std::string& slot, const std::string& serial) override;
    void UnitWaiting(const std::string& slot) override;
    void UnitPhase(const std::string& slot, EUpgradePhase phase) override;
    void UnitEnded(const CUnitRecord& record, const COutcomeReport& report,
                   const CStationTotals& totals, const std::string& logError) override;
    void Tick() override;

    // The browser's dashboard, named on the terminal's.
    void SetServing(const std::string& url) { m_serving = url; }

    // The last word: the shift's summary, and a log that failed. Returns the exit code.
    int End(const CShift& shift, const std::string& logError);

private:
    void Line(const std::string& slot, const std::string& text);
    void Draw();
    void Bell();

    CCliContext& m_context;
    const CStationViewOptions m_options;
    const CStationBoard& m_board;
    std::unique_ptr<CTerminalResizes> m_resizes;
    std::string m_serving;
    bool m_drawn = false;      // the dashboard owns the terminal's screen
    std::string m_brokerState; // as last told, off the dashboard
    bool m_halted = false;     // said so
};

} // namespace vantrel
