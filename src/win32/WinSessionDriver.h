#pragma once
// Runs a session on the window's thread: a small thread waits on what the session waits
// for and posts WM_SESSION_WAKE to the window, a window timer stands for the session's
// next due timer, and each wake-up is one step that does not wait. The thread posts once
// and waits until that step is over, so an object that stays signalled until then cannot
// flood the queue. Modal loops (boxes, the file dialog) dispatch the message too, so the
// session goes on while they are open.

#include "session/UpgradeSession.h"

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>
#include <windows.h>

namespace vantrel {

constexpr UINT WM_SESSION_WAKE = WM_APP + 1;
// The window's timer for the session's next due time.
constexpr UINT_PTR kSessionTimer = 100;

class CWinSessionDriver {
public:
    explicit CWinSessionDriver(HWND window);
    ~CWinSessionDriver();
    CWinSessionDriver(const CWinSessionDriver&) = delete;
    CWinSessionDriver& operator=(const CWinSessionDriver&) = delete;

    // Begins `session`, which must outlive the driver.
    void Drive(CUpgradeSession& session);
    // After a command: what the session waits for may have changed.
    void Rearm();
    // Called after each step and command, outside the session's own calls, before the
    // waits are armed again: what acts on the session's events (a line of boards).
    void AfterEachStep(std::function<void()> act) { m_afterEachStep = std::move(act); }
    // On WM_SESSION_WAKE and on kSessionTimer: one step.
    void Wake();
    // The window goes: no more messages from here on.
    void Stop();

private:
    void StopThread();
    void Run(std::vector<HANDLE> objects);

    HWND m_window;
    CUpgradeSession* m_session = nullptr;
    std::vector<std::intptr_t> m_watched;
    HANDLE m_stop;  // manual reset: ends the thread
    HANDLE m_taken; // auto reset: the step the last message announced is over
    std::thread m_thread;
    std::function<void()> m_afterEachStep;
    bool m_stepping = false;
    bool m_stopped = false;
};

} // namespace vantrel
