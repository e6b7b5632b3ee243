#pragma once
// Serves one simulated bootloader on the device end of a Linux USB HID gadget
// (/dev/hidgN, made with configfs; scripts/rx4-gadget.sh makes one as 04D8:003C).
//
// Each read of the gadget node is one 64-byte report from the host, each write one
// 64-byte report to it; the reports carry no report ID. The device leaves the bus
// (CMD_RUN, an unplug fault) by unbinding the gadget from its USB device controller,
// which the host sees as a real unplug, and comes back with the return option by
// binding it again. Flash and counters persist across such cycles.

#include "sim/SimulatorOptions.h"
#include "sim/posix/SimulatorServer.h"

#include <functional>
#include <string>

namespace vantrel {

struct CGadgetServerOptions {
    std::string m_devicePath; // the gadget's character device, /dev/hidgN
    // The gadget's configfs folder (holding UDC); empty: the one whose HID function owns
    // m_devicePath.
    std::string m_gadgetDir;
    CSimulatorOptions m_simulator;
    // When not empty, the 1 MiB program flash is written here (through a temporary file
    // and a rename) whenever the device leaves the bus and when the server ends.
    std::string m_flashOut;
    bool m_once = false; // end when the device first leaves the bus
    std::function<void(EServerNote, const std::string&)> m_note;
};

// Runs until `stop` returns true (checked at least every 50 ms), the --once departure, or the
// device leaves for good. The gadget must be bound to a controller when it starts. Returns
// 0, or 1 when the gadget could not be used.
int RunGadgetServer(const CGadgetServerOptions& options, const std::function<bool()>& stop);

// The configfs folder of the gadget whose HID function has the character device with
// this device number ("major:minor"), searched under `configRoot`; empty when none has.
std::string FindGadgetOfDevice(const std::string& configRoot, const std::string& deviceNumber);

} // namespace vantrel
