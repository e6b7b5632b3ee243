/*
 * Sorts the connected devices into usable bootloaders, locked bootloaders and other devices, and
 * words the hint for missing access rights.
 */
#include "cli/DeviceCensus.h"

namespace vantrel {

CDeviceCensus TakeDeviceCensus(IReportTransport& transport) {
    CDeviceCensus census;
    for (CDeviceInfo& device : transport.Enumerate()) {
        // Both ids must match; a device that fails either test counts as other, whether or not it
        // is accessible.
        if (device.m_vendorId != kBootloaderVendorId ||
            device.m_productId != kBootloaderProductId) {
            census.m_other.push_back(std::move(device));
            continue;
        }
        (device.m_accessible ? census.m_usable : census.m_locked).push_back(std::move(device));
    }
    return census;
}

std::string PermissionHint() {
    return "install the udev rule 70-korvane-rx4.rules into /etc/udev/rules.d (it comes with "
           "'cmake --install'), run 'sudo udevadm control --reload && sudo udevadm trigger', "
           "then replug the device";
}

} // namespace vantrel
