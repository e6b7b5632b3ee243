#include "qt/SessionDriver.h"

#include <algorithm>
#include <limits>

namespace vantrel {

CQtSessionDriver::CQtSessionDriver() {
    m_due.setSingleShot(true);
    m_due.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_due, &QTimer::timeout, [this] { Wake(); });
}

CQtSessionDriver::~CQtSessionDriver() = default;

void CQtSessionDriver::Drive(CUpgradeSession& session) {
    m_session = &session;
    m_session->Begin();
    Rearm();
}

void CQtSessionDriver::Wake() {
    // A step's events may open a nested loop (a face's box is queued, never shown from
    // within an event), so this guards only against a step inside a step.
    if (m_session == nullptr || m_stepping) {
        return;
    }
    m_stepping = true;
    m_session->Step(0);
    m_stepping = false;
    Rearm();
}

void CQtSessionDriver::Rearm() {
    if (m_session == nullptr) {
        return;
    }
    if (m_afterEachStep && !m_stepping && !m_session->Outcome()) {
        m_afterEachStep();
    }
    if (m_session->Outcome()) {
        // Ended: the stop signal stays raised, and would wake the loop for ever.
        m_notifiers.clear();
        m_watched.clear();
        m_due.stop();
        return;
    }
    const std::vector<CWaitObject> objects = m_session->WaitObjects();
    const bool same = std::equal(
        objects.begin(), objects.end(), m_watched.begin(), m_watched.end(),
        [](const CWaitObject& a, const CWaitObject& b) { return a.m_native == b.m_native; });
    if (!same) {
        m_notifiers.clear();
        m_watched = objects;
        for (const CWaitObject& object : m_watched) {
            if (object.IsValid()) {
                m_notifiers.push_back(MakeWaitNotifier(object, [this] { Wake(); }));
            }
        }
    }
    if (const std::optional<std::uint32_t> due = m_session->NextDueMs()) {
        constexpr auto kLongest = std::uint32_t(std::numeric_limits<int>::max());
        m_due.start(int(std::min(*due, kLongest)));
    } else {
        m_due.stop();
    }
}

} // namespace vantrel
