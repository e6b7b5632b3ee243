#include "usb/windows/InterfacePoller.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace vantrel {

CInterfacePoller::CInterfacePoller(ListFunction list, EventFunction announce, int periodMs)
    : m_list(std::move(list)), m_announce(std::move(announce)), m_periodMs(periodMs),
      m_present(m_list()) {
    std::sort(m_present.begin(), m_present.end());
    m_thread = std::thread([this] { Run(); });
}

CInterfacePoller::~CInterfacePoller() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CInterfacePoller::Run() {
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, std::chrono::milliseconds(m_periodMs),
                                [this] { return m_stop; })) {
                return;
            }
        }
        std::vector<std::string> now = m_list();
        std::sort(now.begin(), now.end());
        std::vector<std::string> gone;
        std::vector<std::string> came;
        std::set_difference(m_present.begin(), m_present.end(), now.begin(), now.end(),
                            std::back_inserter(gone));
        std::set_difference(now.begin(), now.end(), m_present.begin(), m_present.end(),
                            std::back_inserter(came));
        m_present = std::move(now);
        // Removals first: a device that left and came back under the same path between
        // two lists is not seen at all, one that came back under another path is seen
        // leaving before it arrives.
        for (std::string& path : gone) {
            m_announce({kDeviceRemoveComplete, kDeviceTypeInterface, std::move(path)});
        }
        for (std::string& path : came) {
            m_announce({kDeviceArrival, kDeviceTypeInterface, std::move(path)});
        }
    }
}

} // namespace vantrel
