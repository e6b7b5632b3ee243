#pragma once
// Serves one simulated bootloader on a Unix-domain stream socket, for "socket:PATH" on
// the host side and for end-to-end tests of the vantrel binary.
//
// On the socket: right after accepting, the device sends its vendor ID and product ID,
// each 16-bit little-endian; then both directions carry whole 65-byte reports back to
// back (report ID 0, then the enciphered piece). A host that sends no report within
// m_silentLimitMs of connecting is dropped. The device signals its removal
// (CMD_RUN, an unplug fault) by closing the connection. One host is served at a time;
// other connections are closed at once, as are all while the device is away. After an
// unplug the device comes back only with the return option; without it the server ends.
// Flash and counters persist from one host session to the next.

#include "sim/DeviceSimulator.h"
#include "sim/SimulatorOptions.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vantrel {

class CReplayDevice;

enum class EServerNote : std::uint8_t {
    Session, // a host session began or ended, the device left or came back
    Error,   // something failed; the server may go on or end
};

struct CSimulatorServerOptions {
    std::string m_socketPath;
    CSimulatorOptions m_simulator;
    // When not empty, the 1 MiB program flash is written here (through a temporary file
    // and a rename) whenever a host session that exchanged reports ends.
    std::string m_flashOut;
    bool m_once = false; // end after the first host session that exchanged reports
    // A host that connects and sends no report within this many milliseconds is dropped,
    // so that it cannot keep the device from the next one; 0: never.
    std::uint32_t m_silentLimitMs = 30000;
    // When set, this replay of a recorded session is served instead of a simulator
    // built from m_simulator; there is then no flash to write.
    std::shared_ptr<CReplayDevice> m_replay;
    // One line per event, without a line end; called on the server's thread.
    std::function<void(EServerNote, const std::string&)> m_note;
};

// The longest socket path the system takes, in bytes.
std::size_t MaxSocketPathBytes();

// Why the device left the bus, for the servers' notes.
std::string DescribeUnplug(ESimUnplugReason reason);

// Runs until `stopRequested` says so (asked at least every 50 ms), the --once session
// ends, or the device leaves for good. A stale socket file at the path (one nobody
// listens on) is replaced; a socket in use, and any other kind of file, is refused. The
// socket file is removed on the way out. Returns 0, or 1 when the socket could not be set
// up.
int RunSimulatorServer(const CSimulatorServerOptions& options,
                       const std::function<bool()>& stopRequested);

} // namespace vantrel
