#pragma once
// The transports that depend on the operating system, one implementation per platform
// (linux/ or windows/), so that the factory itself stays portable.

#include "usb/ReportTransport.h"

#include <memory>
#include <string>

namespace vantrel {

// The transport for real HID devices.
std::unique_ptr<IReportTransport> CreateHidTransport();

// The transport to a device emulator on a local socket; null with a one-line reason in
// `error` where the platform has none.
std::unique_ptr<IReportTransport> CreateSocketTransport(const std::string& path,
                                                        std::string& error);

} // namespace vantrel
