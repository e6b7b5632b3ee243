#pragma once
// One station run: every board the finder finds is upgraded at once, in parallel with
// the others, each in a session of its own. Each unit is logged once it has ended, and
// only then counted on the board model that every face of the station shows (the
// terminal's, the browser's). It runs until stopped, until a number of units, or until a
// unit cannot be logged: a station must not go on flashing boards it cannot account for.

#include "platform/StopSignals.h"
#include "station/BoardFinder.h"
#include "station/FleetRun.h"
#include "station/StationBoard.h"
#include "station/UnitLog.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel {

// A board found present is given this long to answer; it is there, so it should.
constexpr std::uint32_t kUnitWaitMs = 10000;

struct CStationSetup {
    std::string m_firmwarePath;   // as given, for the messages
    std::string m_firmwareName;   // the file's name, as logged
    std::string m_firmwareSha256; // of the file's bytes as read, in hex; empty when unknown
    std::string m_host;           // as logged
    std::string m_station;        // the station's name, as logged
    std::int64_t m_run = 0;       // the log's id of this run
    bool m_ifChanged = false;
    std::uint64_t m_units = 0;          // 0: until stopped
    std::vector<std::string> m_serials; // --serials: one per new unit, in order
    bool m_requireSerial = false;       // a board without a serial waits, unflashed
};

// The log's row for a unit on `slot` that ended with `report`; the time is now.
CUnitRecord UnitRecordOf(const CStationSetup& setup, const CLoadedFirmware& firmware,
                         const std::string& slot, const std::string& bootloader,
                         const COutcomeReport& report, const std::string& serial = {});

// What a face of the station shows of its units, called one at a time.
class IStationView {
public:
    virtual ~IStationView() = default;
    virtual void UnitStarted(const std::string& slot, const std::string& serial) = 0;
    // A board is there but waits, unflashed, for a serial number (--require-serial).
    virtual void UnitWaiting(const std::string& /*slot*/) {}
    virtual void UnitPhase(const std::string& slot, EUpgradePhase phase) = 0;
    // Logged and counted (`totals` include it), or, with `logError` not empty, not
    // logged and so not counted: the station takes no more boards.
    virtual void UnitEnded(const CUnitRecord& record, const COutcomeReport& report,
                           const CStationTotals& totals, const std::string& logError) = 0;
    // Now and then while units run, for redraws that follow time.
    virtual void Tick() {}
};

class CStationRun final : private IBoardView {
public:
    // Everything given must outlive the run; `board` is told every change, for the faces.
    CStationRun(CStationSetup setup, const CToolSettings& settings,
                std::shared_ptr<const CLoadedFirmware> firmware, CBoardFinder& finder,
                CUnitLog& log, CStationBoard& board, IStationView& view, const CStopSignals& stop);
    ~CStationRun() override;
    CStationRun(const CStationRun&) = delete;
    CStationRun& operator=(const CStationRun&) = delete;

    // Until stopped, the units counted or a unit not logged; every session has ended
    // when it returns. False when a stop signal ended it.
    bool Run();
    // The first unit that could not be logged, with the reason; empty while all were.
    const std::string& LogError() const { return m_logError; }
    // Any thread: a serial number scanned at the station, for the next board that
    // connects (before those of --serials).
    void Scanned(const std::string& serial);
    // Called on the station's own loop at every look for boards (a few times a second),
    // outside the views' lock: work that follows the log, such as publishing. Before Run.
    void OnEachLook(std::function<void()> look) { m_eachLook = std::move(look); }

private:
    struct CUnit {
        std::string m_slot;
        std::string m_bootloader; // the query reply, in hex
        std::string m_serial;
    };
    // The next serial, scanned ones first; false when there is none.
    bool TakeSerial(std::string& serial);
    // Under m_serialsMutex: the board shows the serial the next board gets.
    void ShowNextSerial();

    void Look();
    bool Enough() const { return m_setup.m_units != 0 && m_started >= m_setup.m_units; }

    // IBoardView: from the fleet's sessions, one at a time.
    void Added(int device, const std::string& name) override;
    void Phase(int device, EUpgradePhase phase) override;
    void Progress(int device, const CSessionProgress& progress) override;
    void Identity(int device, const CDeviceIdentity& identity) override;
    void Finished(int device, const COutcomeReport& report) override;
    void Tick() override { m_view.Tick(); }

    const CStationSetup m_setup;
    std::shared_ptr<const CLoadedFirmware> m_firmware;
    CBoardFinder& m_finder;
    CUnitLog& m_log;
    CStationBoard& m_board;
    IStationView& m_view;
    std::map<int, CUnit> m_units; // running, by device number
    std::mutex m_serialsMutex;    // scans come from the terminal's thread
    std::deque<std::string> m_scanned;
    std::size_t m_nextSerial = 0;                  // in m_setup.m_serials
    std::vector<CDeviceEntry> m_waiting;           // boards found that wait for a serial
    std::map<std::string, std::string> m_assigned; // slot -> serial of the unit it starts
    std::function<void()> m_eachLook;
    std::string m_logError;
    std::atomic<bool> m_logFailed{false};
    std::uint64_t m_started = 0;
    // Last: its sessions call the members above until it has ended them.
    CFleetRun m_fleet;
};

} // namespace vantrel
