#include "station/BoardLine.h"

#include "session/OutcomeReport.h"

#include <utility>

namespace vantrel {
namespace {

// The slot a dialog's line counts on: it has one device at a time.
const char* const kLineSlot = "board";

} // namespace

CBoardLine::CBoardLine(IBoardLineObserver& face) : m_face(face) {}

void CBoardLine::SetOn(bool on) {
    if (on && !m_on) {
        m_board = std::make_unique<CStationBoard>();
    }
    m_on = on;
}

void CBoardLine::OnPhase(EUpgradePhase phase) {
    const bool upgradePhase = phase == EUpgradePhase::Checking || phase == EUpgradePhase::Erasing ||
                              phase == EUpgradePhase::Programming ||
                              phase == EUpgradePhase::Verifying;
    if (upgradePhase && !m_upgrading) {
        // However it started, by the line or by the button, this connection had its turn.
        m_upgrading = true;
        m_connectionUpgraded = true;
        m_unitOpen = m_on;
        if (m_unitOpen) {
            m_board->Started(kLineSlot);
        }
    }
    m_face.OnPhase(phase);
}

void CBoardLine::OnCapabilities(const CCapabilities& capabilities) {
    m_caps = capabilities;
    m_face.OnCapabilities(capabilities);
}

void CBoardLine::OnConnection(bool connected) {
    m_connected = connected;
    // A board that comes back (or the next one) is a new connection either way.
    m_connectionUpgraded = false;
    m_face.OnConnection(connected);
}

void CBoardLine::OnOutcome(const CSessionOutcome& outcome) {
    m_upgrading = false;
    // A stop (the dialog closes) ends no unit: it is the session's own end.
    const bool unit = std::exchange(m_unitOpen, false) && outcome.m_kind != EOutcome::Interrupted;
    if (!unit) {
        m_face.OnOutcome(outcome);
        return;
    }
    const bool passed =
        outcome.m_kind == EOutcome::Completed || outcome.m_kind == EOutcome::AlreadyUpToDate;
    m_board->Ended(kLineSlot, passed, outcome.m_dialogText);
    // Turned off while the unit ran: its end comes in a box, which is seen without a hold.
    if (!m_on) {
        m_face.OnOutcome(outcome);
        return;
    }
    if (!passed) {
        COutcomeContext context;
        context.m_device = m_session != nullptr ? m_session->DevicePath() : std::string();
        const COutcomeReport report = ReportOutcome(outcome, context);
        ++m_failure.m_count;
        m_failure.m_text = report.m_text;
        m_failure.m_cause = report.m_cause;
        m_failure.m_causeText = report.m_causeText;
        if (m_sound) {
            m_face.OnFailureSound();
        }
    }
    m_face.OnUnitEnded(outcome, Totals());
}

void CBoardLine::Acknowledge() {
    m_failure = CHeldFailure{};
    m_board->Acknowledge();
}

void CBoardLine::Act() {
    if (m_session != nullptr && m_on && !m_held && m_failure.m_count == 0 && m_connected &&
        !m_connectionUpgraded && !m_upgrading && m_caps.m_upgrade) {
        m_session->Upgrade();
    }
}

} // namespace vantrel
