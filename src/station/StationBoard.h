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

// A failure the operator has not acknowledged at the station yet. It stays on its slot
// while the slot's next boards run, so that a failure seen by nobody is never wiped.
struct CSlotAlarm {
    std::uint32_t m_count = 0; // failures on the slot since the last acknowledgement
    std::string m_cause;       // the last one's, as the outcome report words it
    std::string m_serial;      // the last one's unit
    std::string m_time;        // UTC, when the last one ended
};

struct CSlotStatus {
    std::string m_name; // the device path, or sim#N
    ESlotState m_state = ESlotState::Idle;
    std::string m_phase;  // PhaseName while flashing, "connecting" before the first
    std::string m_serial; // the unit's serial number, when it has one
    std::string m_cause;  // the failure's message, or why the unit is not in the log
    CSessionProgress m_progress;
    CSlotAlarm m_alarm; // m_count 0: nothing waits to be acknowledged
};

// The slots' order on every face: by name, numbers by value, so that usb:1-2 comes before
// usb:1-10 and sim#2 before sim#10. Names that differ only in leading zeros still differ.
bool NaturalLess(const std::string& left, const std::string& right);
struct CNaturalLess {
    bool operator()(const std::string& left, const std::string& right) const {
        return NaturalLess(left, right);
    }
};

struct CStationTotals {
    std::uint64_t m_units = 0;
    std::uint64_t m_passed = 0;
    std::uint64_t Failed() const { return m_units - m_passed; }
};

struct CStationSnapshot {
    std::uint64_t m_version = 0;      // grows with every change
    std::vector<CSlotStatus> m_slots; // in NaturalLess order
    CStationTotals m_totals;
    double m_unitsPerHour = 0; // units since the station started, per hour of its running
    double m_seconds = 0;      // how long the station has run
    // Why the station takes no more boards (its log failed); empty while it does.
    std::string m_halted;
    std::string m_nextSerial;            // what the next board that connects gets; empty: none
    std::uint64_t m_failuresWaiting = 0; // failures not acknowledged yet, on every slot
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
    // A unit has ended and been logged: only then is it counted. A failure is held on its
    // slot until acknowledged; `serial` and `time` are the unit's.
    void Ended(const std::string& slot, bool passed, const std::string& cause,
               const std::string& serial = {}, const std::string& time = {});
    // A unit has ended but its row could not be written (`reason`): shown, never counted.
    void NotLogged(const std::string& slot, const std::string& reason);
    void SetNextSerial(const std::string& serial);
    // The station takes no more boards, for `reason`; the first reason stays.
    void Halt(const std::string& reason);
    // How publishing to the plant's broker goes, in one line.
    void SetPublishing(const std::string& line, const std::string& brokerState);
    // The operator has seen every failure shown: they leave their slots. Returns how many
    // there were.
    std::uint64_t Acknowledge();

    CStationSnapshot Snapshot() const;
    std::uint64_t Version() const { return m_version.load(); }

private:
    void Changed();

    mutable std::mutex m_mutex;
    std::map<std::string, CSlotStatus, CNaturalLess> m_slots;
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
