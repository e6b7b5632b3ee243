#pragma once
// Device events from a report transport, delivered on the window thread: a small thread
// waits on the transport's event object and posts a private message to the window, which
// then calls Deliver(). The thread posts once and waits until the events have been taken,
// so a transport whose object stays signalled until then cannot flood the queue. A
// transport without a wait object is asked by a slow timer of the window instead.

#include "usb/ReportTransport.h"

#include <functional>
#include <thread>
#include <windows.h>

namespace vantrel {

constexpr UINT WM_DEVICE_EVENTS = WM_APP + 1;
// The window's timer for a transport without a wait object (clear of the controller's).
constexpr UINT_PTR kDeviceEventPollTimer = 100;
constexpr UINT kDeviceEventPollMs = 250;

class CWinDeviceWatcher {
public:
    using Handler = std::function<void(const CDeviceEvent&)>;

    CWinDeviceWatcher(HWND window, Handler handler);
    ~CWinDeviceWatcher();
    CWinDeviceWatcher(const CWinDeviceWatcher&) = delete;
    CWinDeviceWatcher& operator=(const CWinDeviceWatcher&) = delete;

    // Starts watching `transport` (null: nothing), which must outlive the watcher or the
    // next Watch. Cheap when nothing changed.
    void Watch(IReportTransport* transport);
    // Ends the watch; the window gets no more messages from here on.
    void Stop();

    // Window thread, on WM_DEVICE_EVENTS or the poll timer: takes and delivers what the
    // transport has pending.
    void Deliver();

private:
    void Run(HANDLE transportEvent);

    HWND m_window;
    Handler m_handler;
    IReportTransport* m_transport = nullptr;
    std::intptr_t m_native = -1;
    HANDLE m_stop;  // manual reset: ends the thread
    HANDLE m_taken; // auto reset: the events announced last have been taken
    std::thread m_thread;
    bool m_polling = false;
};

} // namespace vantrel
