/*
 * Builds the Linux transports: hidapi for HID devices, and a Unix socket transport that connects
 * only later, so creating it reports no error.
 */
#include "usb/PlatformTransports.h"

#include "usb/linux/HidapiTransport.h"
#include "usb/posix/SocketTransport.h"

namespace vantrel {

std::unique_ptr<IReportTransport> CreateHidTransport() {
    return std::make_unique<CHidapiTransport>();
}

std::unique_ptr<IReportTransport> CreateSocketTransport(const std::string& path,
                                                        std::string& /*error*/) {
    return std::make_unique<CSocketTransport>(path);
}

} // namespace vantrel
