#include "station/StationBoard.h"

namespace vantrel {

const char* SlotStateName(ESlotState state) {
    switch (state) {
    case ESlotState::Idle:
        return "idle";
    case ESlotState::Waiting:
        return "waiting";
    case ESlotState::Flashing:
        return "flashing";
    case ESlotState::Passed:
        return "passed";
    case ESlotState::Failed:
        return "failed";
    case ESlotState::NotLogged:
        return "not_logged";
    }
    return "idle";
}

void CStationBoard::Started(const std::string& slot, const std::string& serial) {
    {
        std::lock_guard lock(m_mutex);
        CSlotStatus& status = m_slots[slot];
        status = CSlotStatus{};
        status.m_name = slot;
        status.m_state = ESlotState::Flashing;
        status.m_phase = "connecting";
        status.m_serial = serial;
        ++m_version;
    }
    Changed();
}

void CStationBoard::Waiting(const std::string& slot) {
    {
        std::lock_guard lock(m_mutex);
        CSlotStatus& status = m_slots[slot];
        if (status.m_state == ESlotState::Waiting) {
            return;
        }
        status = CSlotStatus{};
        status.m_name = slot;
        status.m_state = ESlotState::Waiting;
        status.m_cause = "waiting for a serial number";
        ++m_version;
    }
    Changed();
}

void CStationBoard::Phase(const std::string& slot, EUpgradePhase phase) {
    {
        std::lock_guard lock(m_mutex);
        m_slots[slot].m_phase = PhaseName(phase);
        ++m_version;
    }
    Changed();
}

void CStationBoard::Progress(const std::string& slot, const CSessionProgress& progress) {
    {
        std::lock_guard lock(m_mutex);
        m_slots[slot].m_progress = progress;
        ++m_version;
    }
    Changed();
}

void CStationBoard::Ended(const std::string& slot, bool passed, const std::string& cause) {
    {
        std::lock_guard lock(m_mutex);
        ++m_totals.m_units;
        m_totals.m_passed += passed ? 1 : 0;
        CSlotStatus& status = m_slots[slot];
        status.m_name = slot;
        status.m_state = passed ? ESlotState::Passed : ESlotState::Failed;
        status.m_cause = cause;
        ++m_version;
    }
    Changed();
}

void CStationBoard::NotLogged(const std::string& slot, const std::string& reason) {
    {
        std::lock_guard lock(m_mutex);
        CSlotStatus& status = m_slots[slot];
        status.m_name = slot;
        status.m_state = ESlotState::NotLogged;
        status.m_cause = reason;
        ++m_version;
    }
    Changed();
}

void CStationBoard::SetNextSerial(const std::string& serial) {
    {
        std::lock_guard lock(m_mutex);
        m_nextSerial = serial;
        ++m_version;
    }
    Changed();
}

void CStationBoard::Halt(const std::string& reason) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_halted.empty()) {
            return;
        }
        m_halted = reason;
        ++m_version;
    }
    Changed();
}

void CStationBoard::SetPublishing(const std::string& line, const std::string& brokerState) {
    {
        std::lock_guard lock(m_mutex);
        if (m_publishing == line && m_brokerState == brokerState) {
            return;
        }
        m_publishing = line;
        m_brokerState = brokerState;
        ++m_version;
    }
    Changed();
}

CStationSnapshot CStationBoard::Snapshot() const {
    CStationSnapshot snapshot;
    std::lock_guard lock(m_mutex);
    snapshot.m_version = m_version.load();
    snapshot.m_slots.reserve(m_slots.size());
    for (const auto& [name, status] : m_slots) {
        snapshot.m_slots.push_back(status);
    }
    snapshot.m_totals = m_totals;
    snapshot.m_halted = m_halted;
    snapshot.m_nextSerial = m_nextSerial;
    snapshot.m_publishing = m_publishing;
    snapshot.m_brokerState = m_brokerState;
    const double hours =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count() / 3600.0;
    snapshot.m_unitsPerHour = hours > 0 ? double(m_totals.m_units) / hours : 0.0;
    return snapshot;
}

void CStationBoard::Changed() {
    if (m_changed) {
        m_changed();
    }
}

} // namespace vantrel
