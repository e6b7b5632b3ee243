// A slot on a hub is named by the USB port path read from sysfs; a wrong parse would name
// two slots alike or a hub's port instead of the board's.
#include "usb/linux/UsbPort.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(UsbPort, PortPathOfSysfsPaths) {
    const struct {
        const char* m_path;
        const char* m_port;
    } cases[] = {
        {"/sys/devices/platform/dummy_hcd.1/usb2/2-1/2-1:1.0/0003:04D8:003C.0002", "2-1"},
        // Behind two hubs: the hubs' own interfaces come first, the board's last.
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/1-4.2/1-4.2:1.0/1-4.2.3/"
         "1-4.2.3:1.0/0003:04D8:003C.0007",
         "1-4.2.3"},
        {"/sys/devices/pci0000:00/0000:00:14.0/usb3/3-10/3-10:1.2/0003:04D8:003C.0001", "3-10"},
        // Not USB (a virtual HID device), and names that only look alike.
        {"/sys/devices/virtual/misc/uhid/0003:04D8:003C.0003", ""},
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4", ""},
        {"/sys/devices/x/1-:1.0/y", ""},
        {"/sys/devices/x/a-1:1.0/y", ""},
        {"/sys/devices/x/1-1:1/y", ""},
        {"/sys/devices/x/1-1..2:1.0/y", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UsbPortOfSysfsPath(c.m_path), c.m_port) << c.m_path;
    }
}

} // namespace
} // namespace vantrel
