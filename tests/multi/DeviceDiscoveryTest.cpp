// Which devices `upgrade --all` takes in, and how device specs expand to devices.

#include "cipher/Cipher.h"
#include "cli/DeviceArguments.h"
#include "platform/Clock.h"
#include "sim/DeviceSimulator.h"
#include "station/BoardFinder.h"
#include "usb/SimTransport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// Lists whatever the test puts in m_devices; nothing else is used.
class CListedDevices final : public IReportTransport {
public:
    std::vector<CDeviceInfo> Enumerate() override { return m_devices; }
    bool Open(const std::string&) override { return false; }
    void Close() override {}
    std::string LastProblem() const override { return {}; }
    bool WriteReport(const std::uint8_t*, std::size_t, int) override { return false; }
    int ReadReport(std::uint8_t*, std::size_t, int, CWaitObject) override { return -1; }
    CWaitObject EventWaitObject() const override { return {}; }
    std::vector<CDeviceEvent> TakeEvents() override { return {}; }

    void Set(std::initializer_list<const char*> paths) {
        m_devices.clear();
        for (const char* path : paths) {
            CDeviceInfo device;
            device.m_path = path;
            device.m_vendorId = std::uint16_t(kBootloaderVendorId);
            device.m_productId = std::uint16_t(kBootloaderProductId);
            m_devices.push_back(device);
        }
    }

    std::vector<CDeviceInfo> m_devices;
};

std::vector<std::string> Paths(const std::vector<CDeviceInfo>& devices) {
    std::vector<std::string> paths;
    for (const CDeviceInfo& device : devices) {
        paths.push_back(device.m_path);
    }
    return paths;
}

TEST(DeviceDiscoveryTest, ADeviceIsTakenOnceWhilePluggedInAndAnewAfterItLeft) {
    CListedDevices usb;
    CDeviceDiscovery discovery(usb);

    usb.Set({"/dev/hidraw1", "/dev/hidraw2"});
    EXPECT_EQ(Paths(discovery.TakeNew()),
              (std::vector<std::string>{"/dev/hidraw1", "/dev/hidraw2"}));
    EXPECT_TRUE(discovery.TakeNew().empty()) << "the same devices a second time";

    // One appears during the wait. hidraw2 leaves while its session still runs, and
    // hidraw1 ends but stays plugged in: neither is taken again.
    usb.Set({"/dev/hidraw1", "/dev/hidraw3"});
    EXPECT_EQ(Paths(discovery.TakeNew()), std::vector<std::string>{"/dev/hidraw3"});
    discovery.Release("/dev/hidraw1", false);
    usb.Set({"/dev/hidraw1", "/dev/hidraw2", "/dev/hidraw3"});
    EXPECT_TRUE(discovery.TakeNew().empty());

    // Once its session has ended and the node was seen gone, whatever comes on the
    // reused node is a new device.
    discovery.Release("/dev/hidraw2", false);
    usb.Set({"/dev/hidraw1", "/dev/hidraw3"});
    EXPECT_TRUE(discovery.TakeNew().empty());
    usb.Set({"/dev/hidraw1", "/dev/hidraw2", "/dev/hidraw3"});
    EXPECT_EQ(Paths(discovery.TakeNew()), std::vector<std::string>{"/dev/hidraw2"});

    // A board that its session saw leave (started, or pulled) and that came back before
    // any look saw the node empty is a new appearance all the same.
    discovery.Release("/dev/hidraw3", true);
    EXPECT_EQ(Paths(discovery.TakeNew()), std::vector<std::string>{"/dev/hidraw3"});

    // Other IDs are never taken; devices we may not open are listed with the reason,
    // and taken once they may be opened (udev gives a new node to the user a moment late).
    usb.Set({"/dev/hidraw4", "/dev/hidraw5"});
    usb.m_devices[0].m_productId = 0x0001;
    usb.m_devices[1].m_accessible = false;
    usb.m_devices[1].m_problem = "permission denied";
    EXPECT_TRUE(discovery.TakeNew().empty());
    ASSERT_EQ(Paths(discovery.Locked()), std::vector<std::string>{"/dev/hidraw5"});
    EXPECT_EQ(discovery.Locked().front().m_problem, "permission denied");
    usb.Set({"/dev/hidraw5"});
    EXPECT_EQ(Paths(discovery.TakeNew()), std::vector<std::string>{"/dev/hidraw5"});
    EXPECT_TRUE(discovery.Locked().empty());
}

// A station runs for a shift: what its listers queue while boards come and go must not
// pile up between the looks.
TEST(DeviceDiscoveryTest, TheListersEventsDoNotPileUp) {
    CManualClock clock;
    CSimulatorOptions options;
    options.m_returnAfterUs = 1000;
    const auto board = std::make_shared<CDeviceSimulator>(options);
    CSimTransport lister(board, clock);
    CDeviceDiscovery discovery(lister);
    EXPECT_EQ(discovery.TakeNew().size(), 1u);
    for (int cycle = 0; cycle < 3; ++cycle) {
        board->Unplug(clock.MicroCount());
        EXPECT_TRUE(discovery.TakeNew().empty()) << "seen gone";
        clock.AdvanceUs(2000);
        discovery.TakeNew(); // seen back
    }
    EXPECT_TRUE(lister.TakeEvents().empty());
}

// The finder looks on its clock's pace, hands a board out once while it is in hand, and
// again once its session has released it; a board beyond the most asked for stays in
// hand rather than be offered at the next look.
TEST(BoardFinderTest, LooksAtItsPaceAndHandsABoardOutOncePerRelease) {
    CManualClock clock;
    CBoardFinder finder(clock, CCipherSettings{}.m_startWord, EBoardNaming::ByPort);
    std::string error;
    EXPECT_FALSE(finder.AddSource("socket:/tmp/x", error));
    ASSERT_TRUE(finder.AddSource("sim:fast", error)) << error;
    ASSERT_TRUE(finder.AddSource("sim:fast", error)) << error;

    std::vector<CDeviceEntry> first = finder.Look(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first.front().m_name, "sim#1");
    EXPECT_NE(first.front().m_transport, nullptr);
    EXPECT_EQ(finder.InHand(), 1u);

    EXPECT_TRUE(finder.Look().empty()) << "looked again before its time";
    clock.Advance(kLookPeriodMs);
    EXPECT_TRUE(finder.Look().empty()) << "sim#2 was left over at the first look";

    finder.Release("sim#1", true); // it left, so what is there now is a new board
    clock.Advance(kLookPeriodMs);
    const std::vector<CDeviceEntry> again = finder.Look();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.front().m_name, "sim#1");
}

TEST(DeviceDiscoveryTest, SpecsExpandToOneSpecPerDevice) {
    struct CCase {
        std::vector<std::string> m_specs;
        std::vector<std::string> m_devices; // empty: refused
        bool m_several = false;
    };
    const CCase cases[] = {
        {{"sim:count=3,fast"}, {"sim:fast", "sim:fast", "sim:fast"}, true},
        {{"sim:fast,count=1"}, {"sim:fast"}, false},
        {{"sim", "socket:/s"}, {"sim", "socket:/s"}, true},
        {{"hid:/dev/hidraw0"}, {"hid:/dev/hidraw0"}, false},
        // A replayed recording's path may hold anything, "count=" included.
        {{"sim:replay=a,count=2"}, {"sim:replay=a,count=2"}, false},
        // The same device named twice is one device; each simulator is a device of its own.
        {{"socket:/tmp/s", "socket:/tmp/../tmp/s"}, {"socket:/tmp/s"}, false},
        {{"hid:/dev/hidraw0", "hid:/dev/hidraw0"}, {"hid:/dev/hidraw0"}, false},
        {{"sim", "sim"}, {"sim", "sim"}, true},
        {{"sim:count=0"}, {}, false},
        {{"sim:count=x"}, {}, false},
        {{"sim:count=257"}, {}, false},
        {{"sim:count=1,count=3"}, {}, false},
        // A device text may carry a setting; an error about it never repeats it.
        {{"sim:start_word=0x5EC12E7,count=x"}, {}, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_specs.front());
        EXPECT_EQ(IsMultiDeviceRun(c.m_specs, false), c.m_several);
        std::vector<std::string> devices;
        std::string error;
        const bool ok = ExpandDeviceSpecs(c.m_specs, devices, error);
        EXPECT_EQ(ok, !c.m_devices.empty()) << error;
        if (ok) {
            EXPECT_EQ(devices, c.m_devices);
        } else {
            EXPECT_NE(error.find("count"), std::string::npos) << error;
            EXPECT_EQ(error.find("5EC12E7"), std::string::npos) << error;
        }
    }
    EXPECT_TRUE(IsMultiDeviceRun({}, true)) << "--all alone";
}

} // namespace
} // namespace vantrel
