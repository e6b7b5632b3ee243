#pragma once
// Runs a session on the Qt thread's own loop: what the session waits for is watched
// with notifiers, its next timer with one single-shot timer, and each wake-up is one
// step that does not wait. Modal windows run nested loops, so the session goes on while
// a box or a question is open.

#include "platform/WaitObject.h"
#include "session/UpgradeSession.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace vantrel {

// A notifier that calls `ready` whenever `object` is ready; one per platform.
std::unique_ptr<QObject> MakeWaitNotifier(CWaitObject object, std::function<void()> ready);

class CQtSessionDriver {
public:
    CQtSessionDriver();
    ~CQtSessionDriver();
    CQtSessionDriver(const CQtSessionDriver&) = delete;
    CQtSessionDriver& operator=(const CQtSessionDriver&) = delete;

    // Begins `session`, which must outlive the driver or the next Drive.
    void Drive(CUpgradeSession& session);
    // After a command: what the session waits for may have changed.
    void Rearm();
    // Called after each step and command, outside the session's own calls, before the
    // waits are armed again: what acts on the session's events (a line of boards).
    void AfterEachStep(std::function<void()> act) { m_afterEachStep = std::move(act); }

private:
    void Wake();

    CUpgradeSession* m_session = nullptr;
    std::vector<CWaitObject> m_watched;
    std::vector<std::unique_ptr<QObject>> m_notifiers;
    QTimer m_due;
    std::function<void()> m_afterEachStep;
    bool m_stepping = false;
};

} // namespace vantrel
