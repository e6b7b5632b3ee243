#include "usb/windows/InterfacePoller.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// The interface list the poller sees, changed by the test, and what it announced.
struct CPolledSystem {
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_present;
    std::vector<CDeviceEvent> m_events;
    int m_lists = 0;

    std::vector<std::string> List() {
        std::lock_guard lock(m_mutex);
        ++m_lists;
        m_changed.notify_all();
        return m_present;
    }
    void Announce(CDeviceEvent event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        m_changed.notify_all();
    }
    void Set(std::vector<std::string> present) {
        std::lock_guard lock(m_mutex);
        m_present = std::move(present);
    }
    // The events, once `count` have come (or what came within a generous limit).
    std::vector<CDeviceEvent> Await(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10),
                           [&] { return m_events.size() >= count; });
        return m_events;
    }
    // Waits until the poller has listed `more` further times, so that a change it
    // should not announce has had its chance.
    void AwaitLists(int more) {
        std::unique_lock lock(m_mutex);
        const int until = m_lists + more;
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_lists >= until; });
    }
};

TEST(usb_WinInterfacePoller, AnnouncesWhatLeftAndCameButNotWhatWasThereAtTheStart) {
    CPolledSystem system;
    system.Set({"\\\\?\\hid#keyboard", "\\\\?\\hid#vid_04d8&pid_003c#1"});
    CInterfacePoller poller([&] { return system.List(); },
                            [&](CDeviceEvent event) { system.Announce(std::move(event)); }, 5);
    system.AwaitLists(2);
    EXPECT_TRUE(system.Await(0).empty());

    // Unplugged, and back in one step under another instance path.
    system.Set({"\\\\?\\hid#keyboard", "\\\\?\\hid#vid_04d8&pid_003c#2"});
    const std::vector<CDeviceEvent> events = system.Await(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].m_event, kDeviceRemoveComplete);
    EXPECT_EQ(events[0].m_path, "\\\\?\\hid#vid_04d8&pid_003c#1");
    EXPECT_EQ(events[1].m_event, kDeviceArrival);
    EXPECT_EQ(events[1].m_path, "\\\\?\\hid#vid_04d8&pid_003c#2");
    for (const CDeviceEvent& event : events) {
        EXPECT_EQ(event.m_deviceType, kDeviceTypeInterface);
    }

    // Nothing changes: nothing more is announced.
    system.AwaitLists(3);
    EXPECT_EQ(system.Await(0).size(), 2u);
}

TEST(usb_WinInterfacePoller, EndsPromptlyEvenWithALongPeriod) {
    CPolledSystem system;
    const auto start = std::chrono::steady_clock::now();
    {
        CInterfacePoller poller([&] { return system.List(); }, [](CDeviceEvent) {}, 60000);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(system.m_lists, 1); // the baseline only
}

} // namespace
} // namespace vantrel
