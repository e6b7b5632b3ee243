// The hidapi transport against a fake HID library: a device that goes away shows up as
// an error on its open handle, and that alone must become one removal event that wakes
// the host, with or without udev.

#include "FakeHidapi.h"
#include "platform/HostWait.h"
#include "usb/linux/HidapiTransport.h"

#include <array>
#include <gtest/gtest.h>

namespace vantrel {
namespace {

class usb_HidapiLoss : public ::testing::Test {
protected:
    void SetUp() override {
        fake_hid::g_readResult = 0;
        fake_hid::g_writeResult = -2;
    }
    bool WakesHost() const {
        const CWaitObject objects[] = {m_transport.EventWaitObject()};
        return WaitForAny(objects, 0) == 0;
    }
    int Read() {
        std::array<std::uint8_t, kReportSize> report{};
        return m_transport.ReadReport(report.data(), report.size(), 10, {});
    }
    bool Write() {
        const std::array<std::uint8_t, kReportSize> report{};
        return m_transport.WriteReport(report.data(), report.size(), 500);
    }

    CHidapiTransport m_transport;
};

TEST_F(usb_HidapiLoss, HealthyTrafficRaisesNothing) {
    ASSERT_TRUE(m_transport.Open("/dev/hidraw3"));
    fake_hid::g_readResult = 64;
    std::array<std::uint8_t, kReportSize> report{};
    ASSERT_EQ(m_transport.ReadReport(report.data(), report.size(), 10, {}), int(kReportSize));
    EXPECT_EQ(report[0], 0); // the library leaves the unnumbered report's ID out
    EXPECT_EQ(report[64], fake_hid::kFill);
    fake_hid::g_readResult = 0;
    EXPECT_EQ(Read(), 0);
    EXPECT_TRUE(Write());
    EXPECT_FALSE(WakesHost());
    EXPECT_TRUE(m_transport.TakeEvents().empty());
}

TEST_F(usb_HidapiLoss, ReadOrWriteErrorBecomesOneRemovalThatWakesTheHost) {
    struct CCase {
        const char* m_name;
        bool m_byWrite;
    };
    for (const CCase& c : {CCase{"read", false}, CCase{"write", true}}) {
        SCOPED_TRACE(c.m_name);
        SetUp();
        ASSERT_TRUE(m_transport.Open("/dev/hidraw3"));
        if (c.m_byWrite) {
            fake_hid::g_writeResult = -1;
            EXPECT_FALSE(Write());
            EXPECT_FALSE(Write());
        } else {
            fake_hid::g_readResult = -1;
            EXPECT_EQ(Read(), -1);
            EXPECT_EQ(Read(), -1);
        }
        EXPECT_TRUE(WakesHost());
        const std::vector<CDeviceEvent> events = m_transport.TakeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].m_event, kDeviceRemoveComplete);
        EXPECT_EQ(events[0].m_deviceType, kDeviceTypeInterface);
        EXPECT_EQ(events[0].m_path, "/dev/hidraw3");
        // Taken: the wait calms down, and further errors on the same handle add nothing.
        EXPECT_FALSE(WakesHost());
        EXPECT_EQ(Read(), c.m_byWrite ? 0 : -1);
        EXPECT_TRUE(m_transport.TakeEvents().empty());
        m_transport.Close();
    }
}

TEST_F(usb_HidapiLoss, ReopenedDeviceCanBeLostAgainButAClosedOneCannot) {
    ASSERT_TRUE(m_transport.Open("/dev/hidraw3"));
    fake_hid::g_readResult = -1;
    EXPECT_EQ(Read(), -1);
    m_transport.Close();
    // Closed before the host took the event: it is still delivered, once.
    EXPECT_EQ(m_transport.TakeEvents().size(), 1u);

    ASSERT_TRUE(m_transport.Open("/dev/hidraw4"));
    EXPECT_EQ(Read(), -1);
    const std::vector<CDeviceEvent> events = m_transport.TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].m_path, "/dev/hidraw4");

    m_transport.Close();
    EXPECT_EQ(Read(), -1); // no handle: an error, but no device to report
    EXPECT_FALSE(WakesHost());
    EXPECT_TRUE(m_transport.TakeEvents().empty());
    EXPECT_EQ(fake_hid::g_openHandles.load(), 0);
}

} // namespace
} // namespace vantrel
