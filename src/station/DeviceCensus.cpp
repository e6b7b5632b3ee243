#include "station/DeviceCensus.h"

namespace vantrel {

CDeviceCensus TakeDeviceCensus(IReportTransport& transport) {
    CDeviceCensus census;
    for (CDeviceInfo& device : transport.Enumerate()) {
        if (device.m_vendorId != kBootloaderVendorId ||
            device.m_productId != kBootloaderProductId) {
            census.m_other.push_back(std::move(device));
            continue;
        }
        (device.m_accessible ? census.m_usable : census.m_locked).push_back(std::move(device));
    }
    return census;
}

} // namespace vantrel
