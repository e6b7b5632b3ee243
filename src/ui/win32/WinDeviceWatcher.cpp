#include "ui/win32/WinDeviceWatcher.h"

namespace vantrel {

CWinDeviceWatcher::CWinDeviceWatcher(HWND window, Handler handler)
    : m_window(window), m_handler(std::move(handler)),
      m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_taken(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CWinDeviceWatcher::~CWinDeviceWatcher() {
    Stop();
    CloseHandle(m_stop);
    CloseHandle(m_taken);
}

void CWinDeviceWatcher::Stop() {
    if (m_thread.joinable()) {
        SetEvent(m_stop);
        m_thread.join();
        ResetEvent(m_stop);
    }
    if (m_polling) {
        KillTimer(m_window, kDeviceEventPollTimer);
        m_polling = false;
    }
    m_transport = nullptr;
    m_native = -1;
}

void CWinDeviceWatcher::Watch(IReportTransport* transport) {
    const std::intptr_t native = transport != nullptr ? transport->EventWaitObject().m_native : -1;
    if (transport == m_transport && native == m_native) {
        return;
    }
    Stop();
    m_transport = transport;
    m_native = native;
    if (m_transport == nullptr) {
        return;
    }
    if (m_native == -1) {
        m_polling = SetTimer(m_window, kDeviceEventPollTimer, kDeviceEventPollMs, nullptr) != 0;
        return;
    }
    ResetEvent(m_taken);
    m_thread = std::thread([this, event = reinterpret_cast<HANDLE>(m_native)] { Run(event); });
}

void CWinDeviceWatcher::Run(HANDLE transportEvent) {
    for (;;) {
        const HANDLE ready[] = {m_stop, transportEvent};
        if (WaitForMultipleObjects(2, ready, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
            return;
        }
        PostMessageW(m_window, WM_DEVICE_EVENTS, 0, 0);
        const HANDLE taken[] = {m_stop, m_taken};
        if (WaitForMultipleObjects(2, taken, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
            return;
        }
    }
}

void CWinDeviceWatcher::Deliver() {
    if (m_transport == nullptr) {
        return;
    }
    // Taken whole first: a handler may close the link, and with it what the transport
    // would otherwise still be handing out.
    const std::vector<CDeviceEvent> events = m_transport->TakeEvents();
    SetEvent(m_taken);
    for (const CDeviceEvent& event : events) {
        m_handler(event);
    }
}

} // namespace vantrel
