#pragma once
// Arrivals and removals found by listing the device interfaces again and again, for
// systems whose configuration manager offers no notifications (before Windows 8, and
// some compatible systems). The first list is the baseline: devices present at the start
// are not announced, as the notifications do not announce them either.

#include "usb/ReportTransport.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {

class CInterfacePoller {
public:
    // The interface paths present now.
    using ListFunction = std::function<std::vector<std::string>()>;
    // Called on the poller's thread for each change.
    using EventFunction = std::function<void(CDeviceEvent event)>;

    // Lists once at once (the baseline), then every periodMs on a thread of its own.
    CInterfacePoller(ListFunction list, EventFunction announce, int periodMs);
    ~CInterfacePoller(); // waits for a listing in progress
    CInterfacePoller(const CInterfacePoller&) = delete;
    CInterfacePoller& operator=(const CInterfacePoller&) = delete;

private:
    void Run();

    ListFunction m_list;
    EventFunction m_announce;
    int m_periodMs;
    std::vector<std::string> m_present; // sorted
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace vantrel
