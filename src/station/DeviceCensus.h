#pragma once
// Which bootloader devices a transport can see, split by whether we may open them.

#include "usb/ReportTransport.h"

#include <string>
#include <vector>

namespace vantrel {

struct CDeviceCensus {
    std::vector<CDeviceInfo> m_usable;
    std::vector<CDeviceInfo> m_locked; // present, but we may not open them
    std::vector<CDeviceInfo> m_other;  // other vendor or product IDs: shown, never used
};

CDeviceCensus TakeDeviceCensus(IReportTransport& transport);

} // namespace vantrel
