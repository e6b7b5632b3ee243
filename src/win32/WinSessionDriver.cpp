#include "win32/WinSessionDriver.h"

#include <algorithm>

namespace vantrel {

CWinSessionDriver::CWinSessionDriver(HWND window)
    : m_window(window), m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_taken(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CWinSessionDriver::~CWinSessionDriver() {
    Stop();
    CloseHandle(m_stop);
    CloseHandle(m_taken);
}

void CWinSessionDriver::Drive(CUpgradeSession& session) {
    m_session = &session;
    m_session->Begin();
    Rearm();
}

void CWinSessionDriver::Stop() {
    m_stopped = true;
    StopThread();
    KillTimer(m_window, kSessionTimer);
    m_watched.clear();
}

void CWinSessionDriver::StopThread() {
    if (m_thread.joinable()) {
        SetEvent(m_stop);
        m_thread.join();
        ResetEvent(m_stop);
    }
}

void CWinSessionDriver::Wake() {
    // A step never opens a modal loop (the dialog queues its boxes), so this guards only
    // against a step inside a step.
    if (m_session == nullptr || m_stepping || m_stopped) {
        return;
    }
    KillTimer(m_window, kSessionTimer);
    m_stepping = true;
    m_session->Step(0);
    m_stepping = false;
    SetEvent(m_taken);
    Rearm();
}

void CWinSessionDriver::Rearm() {
    if (m_session == nullptr || m_stopped) {
        return;
    }
    if (m_session->Outcome()) {
        // Ended: the stop signal stays raised, and would wake the window for ever.
        Stop();
        return;
    }
    if (m_afterEachStep && !m_stepping) {
        m_afterEachStep();
    }
    std::vector<std::intptr_t> native;
    for (const CWaitObject& object : m_session->WaitObjects()) {
        if (object.IsValid()) {
            native.push_back(object.m_native);
        }
    }
    // WaitForMultipleObjects takes this many, the thread's own stop event among them.
    native.resize(std::min<std::size_t>(native.size(), MAXIMUM_WAIT_OBJECTS - 2));
    if (native != m_watched || !m_thread.joinable()) {
        StopThread();
        m_watched = native;
        std::vector<HANDLE> objects;
        for (const std::intptr_t handle : m_watched) {
            objects.push_back(reinterpret_cast<HANDLE>(handle));
        }
        ResetEvent(m_taken);
        m_thread = std::thread([this, objects = std::move(objects)] { Run(objects); });
    }
    if (const std::optional<std::uint32_t> due = m_session->NextDueMs()) {
        if (*due == 0) {
            PostMessageW(m_window, WM_SESSION_WAKE, 0, 0);
        } else {
            SetTimer(m_window, kSessionTimer, std::max<UINT>(*due, USER_TIMER_MINIMUM), nullptr);
        }
    } else {
        KillTimer(m_window, kSessionTimer);
    }
}

void CWinSessionDriver::Run(std::vector<HANDLE> objects) {
    objects.insert(objects.begin(), m_stop);
    for (;;) {
        const DWORD ready =
            WaitForMultipleObjects(DWORD(objects.size()), objects.data(), FALSE, INFINITE);
        if (ready == WAIT_OBJECT_0 || ready == WAIT_FAILED) {
            return;
        }
        PostMessageW(m_window, WM_SESSION_WAKE, 0, 0);
        const HANDLE taken[] = {m_stop, m_taken};
        if (WaitForMultipleObjects(2, taken, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
            return;
        }
    }
}

} // namespace vantrel
