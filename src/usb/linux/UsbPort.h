#pragma once
// Where a HID device sits on the USB tree, from its sysfs path.

#include <string>
#include <string_view>

namespace vantrel {

// The port path ("1-1.3") of the USB device in a sysfs device path such as
// /sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.3/1-1.3:1.0/0003:04D8:003C.0001; empty
// when the path holds no USB interface.
std::string UsbPortOfSysfsPath(std::string_view sysfsPath);

} // namespace vantrel
