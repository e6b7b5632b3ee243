#pragma once
// Picks the report transport that a device spec names (see usb/DeviceSelector.h):
//   hid, hid:PATH   real devices (hidapi on Linux, the system's HID functions on
//                   Windows); with PATH only that interface is listed
//   socket:PATH     a device emulator on a Unix socket, such as "vantrel simulate"
//                   (not on Windows)
//   sim, sim:OPTS   the in-process simulator (options in docs/simulator.md)

#include "cipher/Cipher.h"
#include "platform/Clock.h"
#include "usb/ReportTransport.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vantrel {

// Null with a one-line reason in `error` when the device text or the simulator options
// are bad.
// `clock` must outlive the transport (only the simulator uses it). The simulator takes
// `startWord` for its link table unless its options name one, so that it agrees with
// the tool's settings.
std::unique_ptr<IReportTransport>
CreateTransport(const std::string& spec, IClock& clock, std::string& error,
                std::uint32_t startWord = CCipherSettings{}.m_startWord);

} // namespace vantrel
