#include "usb/PlatformTransports.h"

#include "usb/windows/WinHidTransport.h"

namespace vantrel {

std::unique_ptr<IReportTransport> CreateHidTransport() {
    return std::make_unique<CWinHidTransport>();
}

// The emulator's Unix socket has no Windows counterpart here yet; the in-process
// simulator ("--device sim") serves instead.
std::unique_ptr<IReportTransport> CreateSocketTransport(const std::string& /*path*/,
                                                        std::string& error) {
    error = "socket devices are not supported on Windows; use --device sim";
    return nullptr;
}

} // namespace vantrel
