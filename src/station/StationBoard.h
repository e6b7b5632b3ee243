#pragma once
// The station's slots and totals: the one account that every face of the station shows,
// the terminal's dashboard and the browser's. The station's view keeps it from the units'
// events; any thread may read it.

#include "session/SessionEvents.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel {

// NotLogged: the unit ended but its row could not be written, so it is in no total.
// Waiting: a board is there but is not flashed until it has a serial number.
enum class ESlotState : std::uint8_t { Idle, Waiting, Flashing, Passed, Failed, NotLogged };

// "idle", "waiting", "flashing", "passed", "failed", "not_logged", as the page and the API
// name them.
const char* SlotStateName(ESlotState state);

struct CSlotStatus {
    std::string m_name; // the device path, or sim#N
    ESlotState m_state = ESlotState::Idle;
    std::string m_phase;  // PhaseName while flashing, "connecting" before the first
    std::string m_serial; // the unit's serial number, when it has one
    std::string m_cause;  // the failure's message, or why the unit is not in the log
    CSessionProgress m_progress;
};

struct CStationTotals {
    std::uint64_t m_units = 0;
    std::uint64_t m_passed = 0;
    std::uint64_t Failed() const { return m_units - m_passed; }
};

struct CStationSnapshot {
    std::uint64_t m_version = 0;      // grows with every change
    std::vector<CSlotStatus> m_slots; // by name
    CStationTotals m_totals;
    double m_unitsPerHour = 0; // units since the station started, per hour of its running
    // Why the station takes no more boards (its log failed); empty while it does.
    std::string m_halted;
    std::string m_nextSerial; // what the next board that connects gets; empty: none
    // "publishing: 3 waiting (broker disconnected)"; empty when the station publishes
    // nothing.
    std::string m_publishing;
    std::string m_brokerState; // "connected", or "refused: the reason", ...
};

class CStationBoard {
public:
    CStationBoard() = default;
    CStationBoard(const CStationBoard&) = delete;
    CStationBoard& operator=(const CStationBoard&) = delete;

    // `changed` is called after every change, on the changing thread, outside the board's
    // lock. Set it before the station starts.
    void OnChange(std::function<void()> changed) { m_changed = std::move(changed); }

    void Started(const std::string& slot, const std::string& serial = {});
    // A board waits on `slot` for a serial number.
    void Waiting(const std::string& slot);
    void Phase(const std::string& slot, EUpgradePhase phase);
    void Progress(const std::string& slot, const CSessionProgress& progress);
    // A unit has ended and been logged: only then is it counted.
    void Ended(const std::string& slot, bool passed, const std::string& cause);
    // A unit has ended but its row could not be written (`reason`): shown, never counted.
    void NotLogged(const std::string& slot, const std::string& reason);
    void SetNextSerial(const std::string& serial);
    // The station takes no more boards, for `reason`; the first reason stays.
    void Halt(const std::string& reason);
    // How publishing to the plant's broker goes, in one line.
    void SetPublishing(const std::string& line, const std::string& brokerState);

    CStationSnapshot Snapshot() const;
    std::uint64_t Version() const { return m_version.load(); }

private:
    void Changed();

    mutable std::mutex m_mutex;
    std::map<std::string, CSlotStatus> m_slots;
    CStationTotals m_totals;
    std::string m_halted;
    std::string m_nextSerial;
    std::string m_publishing;
    std::string m_brokerState;
    std::atomic<std::uint64_t> m_version{0};
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::function<void()> m_changed;
};

} // namespace vantrel
