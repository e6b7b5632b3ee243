#include "station/StationRun.h"

#include "signature/Minisign.h"

#include <cstdio>

namespace vantrel {
namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char pair[3];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

} // namespace

CUnitRecord UnitRecordOf(const CStationSetup& setup, const CLoadedFirmware& firmware,
                         const std::string& slot, const std::string& bootloader,
                         const COutcomeReport& report, const std::string& serial) {
    const CSessionOutcome& outcome = report.m_outcome;
    const bool passed = report.m_ok;
    CUnitRecord record;
    record.m_time = UtcTimeNow();
    record.m_host = setup.m_host;
    record.m_station = setup.m_station;
    record.m_run = setup.m_run;
    record.m_serial = serial;
    record.m_slot = slot;
    record.m_firmware = setup.m_firmwareName;
    record.m_firmwareBytes = firmware.DataBytes();
    record.m_windowStart = firmware.m_image.m_start;
    record.m_windowLength = firmware.m_image.m_length;
    record.m_crc = firmware.m_image.m_crc;
    record.m_outcome = OutcomeName(outcome.m_kind);
    record.m_step = StepName(outcome.m_step);
    // The log keeps the report's figures and sentence, as the other faces show them.
    record.m_cause = passed ? std::string() : report.m_sentence;
    record.m_bytes = report.m_figures.m_bytes;
    record.m_durationMs = report.m_figures.m_elapsedMs;
    record.m_bootloader = bootloader;
    record.m_uuid = NewUnitUuid();
    if (firmware.m_signer.m_verified) {
        record.m_signer = DescribeKeyId(firmware.m_signer.m_keyId);
    }
    record.m_firmwareSha256 = setup.m_firmwareSha256;
    return record;
}

CStationRun::CStationRun(CStationSetup setup, const CToolSettings& settings,
                         std::shared_ptr<const CLoadedFirmware> firmware, CBoardFinder& finder,
                         CUnitLog& log, CStationBoard& board, IStationView& view,
                         const CStopSignals& stop)
    : m_setup(std::move(setup)), m_firmware(firmware), m_finder(finder), m_log(log), m_board(board),
      m_view(view), m_fleet(CFleetSetup{m_setup.m_firmwarePath, m_setup.m_ifChanged, false},
                            settings, std::move(firmware), *this, stop) {
    m_fleet.OnRelease([this](const std::string& name, const std::string& /*path*/, bool left) {
        m_finder.Release(name, left);
    });
}

CStationRun::~CStationRun() {
    m_fleet.StopAll();
}

bool CStationRun::Run() {
    {
        const std::lock_guard lock(m_serialsMutex);
        ShowNextSerial();
    }
    Look();
    return m_fleet.Wait([this] { return !Enough() && !m_logFailed.load(); }, [this] { Look(); });
}

void CStationRun::Scanned(const std::string& serial) {
    const std::lock_guard lock(m_serialsMutex);
    m_scanned.push_back(serial);
    ShowNextSerial();
}

bool CStationRun::TakeSerial(std::string& serial) {
    const std::lock_guard lock(m_serialsMutex);
    bool taken = false;
    if (!m_scanned.empty()) {
        serial = m_scanned.front();
        m_scanned.pop_front();
        taken = true;
    } else if (m_nextSerial < m_setup.m_serials.size()) {
        serial = m_setup.m_serials[m_nextSerial++];
        taken = true;
    }
    ShowNextSerial();
    return taken;
}

void CStationRun::ShowNextSerial() {
    m_board.SetNextSerial(!m_scanned.empty() ? m_scanned.front()
                          : m_nextSerial < m_setup.m_serials.size()
                              ? m_setup.m_serials[m_nextSerial]
                              : std::string());
}

void CStationRun::Look() {
    if (m_eachLook) {
        m_eachLook(); // the log's own work goes on after a failure: units already logged
    }
    if (m_logFailed.load()) {
        return;
    }
    const std::size_t most =
        m_setup.m_units == 0 ? SIZE_MAX : std::size_t(m_setup.m_units - m_started);
    std::vector<CDeviceEntry> found = std::move(m_waiting);
    m_waiting.clear();
    for (CDeviceEntry& entry : m_finder.Look(most > found.size() ? most - found.size() : 0)) {
        found.push_back(std::move(entry));
    }
    for (CDeviceEntry& entry : found) {
        std::string serial;
        if (!TakeSerial(serial) && m_setup.m_requireSerial) {
            // Held, not flashed: the board is taken again once a serial comes.
            m_view.UnitWaiting(entry.m_name);
            m_board.Waiting(entry.m_name);
            m_waiting.push_back(std::move(entry));
            continue;
        }
        ++m_started;
        m_assigned[entry.m_name] = serial;
        m_fleet.Start(std::move(entry), kUnitWaitMs);
    }
}

void CStationRun::Added(int device, const std::string& name) {
    const auto assigned = m_assigned.find(name);
    std::string serial;
    if (assigned != m_assigned.end()) {
        serial = std::move(assigned->second);
        m_assigned.erase(assigned);
    }
    m_units[device] = CUnit{name, {}, serial};
    m_board.Started(name, serial);
    m_view.UnitStarted(name, serial);
}

void CStationRun::Phase(int device, EUpgradePhase phase) {
    const auto unit = m_units.find(device);
    if (unit == m_units.end() || phase == EUpgradePhase::Done) {
        return;
    }
    m_board.Phase(unit->second.m_slot, phase);
    m_view.UnitPhase(unit->second.m_slot, phase);
}

void CStationRun::Progress(int device, const CSessionProgress& progress) {
    const auto unit = m_units.find(device);
    if (unit != m_units.end()) {
        m_board.Progress(unit->second.m_slot, progress);
    }
}

void CStationRun::Identity(int device, const CDeviceIdentity& identity) {
    const auto unit = m_units.find(device);
    if (unit != m_units.end()) {
        unit->second.m_bootloader = Hex(identity.m_queryReply);
    }
}

void CStationRun::Finished(int device, const COutcomeReport& report) {
    const auto unit = m_units.find(device);
    if (unit == m_units.end()) {
        return;
    }
    const CUnitRecord record =
        UnitRecordOf(m_setup, *m_firmware, unit->second.m_slot, unit->second.m_bootloader, report,
                     unit->second.m_serial);
    // Writing the row is part of finishing the unit: one that is not in the log is in no
    // total, and a station that cannot account for its units takes no more boards.
    // Once one write failed the station takes no more boards, and the units still in flight
    // are not tried either: each try may wait the log's busy timeout, under the lock that
    // every other session's events wait for.
    std::string error;
    if (m_logFailed.load()) {
        error = "not written: the log failed before (" + m_logError + ")";
        m_board.NotLogged(record.m_slot, error);
    } else if (m_log.Append(record, error)) {
        m_board.Ended(record.m_slot, report.m_ok, record.m_cause, record.m_serial, record.m_time);
    } else {
        m_board.NotLogged(record.m_slot, error);
        if (m_logError.empty()) {
            m_logError = error;
            m_logFailed.store(true);
            m_board.Halt("the unit log: " + error);
        }
    }
    m_view.UnitEnded(record, report, m_board.Snapshot().m_totals, error);
    m_units.erase(unit);
}

} // namespace vantrel
