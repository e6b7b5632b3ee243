#pragma once
// The seam between the link and whatever carries its reports: hidapi on a real
// device, a Unix socket to a device emulator, the in-process simulator, or a test
// fake. A transport moves whole 65-byte reports and knows nothing of frames or ciphers.

#include "platform/WaitObject.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

constexpr int kBootloaderVendorId = 0x04D8;
constexpr int kBootloaderProductId = 0x003C;

constexpr std::size_t kReportSize = 65;        // report ID byte + payload
constexpr std::size_t kReportPayloadSize = 64; // one enciphered piece
constexpr int kReportWriteTimeoutMs = 1000;
constexpr int kReportReadTimeoutMs = 100;

// Device-change events, numbered as the host platforms number them.
constexpr std::uint32_t kDeviceArrival = 0x8000;
constexpr std::uint32_t kDeviceQueryRemove = 0x8001;
constexpr std::uint32_t kDeviceQueryRemoveFailed = 0x8002;
constexpr std::uint32_t kDeviceRemovePending = 0x8003;
constexpr std::uint32_t kDeviceRemoveComplete = 0x8004;
constexpr std::uint32_t kDeviceTypeSpecific = 0x8005;
constexpr std::uint32_t kDeviceTypeInterface = 5;

// Interface paths name one device whatever their letter case: the platforms' listings
// and notifications do not always spell them alike.
inline bool SameDevicePath(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

struct CDeviceInfo {
    std::string m_path;
    std::uint16_t m_vendorId = 0;
    std::uint16_t m_productId = 0;
    // False when the device is present but cannot be opened (typically permissions);
    // m_problem then says why and how to fix it.
    bool m_accessible = true;
    std::string m_problem;
    // The USB port the device sits on ("1-1.3": bus, then the hub ports), where the system
    // tells it; it names a slot on a hub better than a node number that changes per plug.
    std::string m_location;
};

struct CDeviceEvent {
    std::uint32_t m_event = 0; // kDeviceArrival ... kDeviceTypeSpecific
    std::uint32_t m_deviceType = kDeviceTypeInterface;
    std::string m_path;
};

class IReportTransport {
public:
    virtual ~IReportTransport() = default;

    // The HID interfaces present now, in the system's enumeration order.
    virtual std::vector<CDeviceInfo> Enumerate() = 0;
    // Opens one interface by its path. False when it cannot be opened; LastProblem()
    // then says why.
    virtual bool Open(const std::string& path) = 0;
    virtual void Close() = 0;
    virtual std::string LastProblem() const = 0;

    // Writes one report (byte 0 is the report ID), giving up after timeoutMs.
    virtual bool WriteReport(const std::uint8_t* report, std::size_t length, int timeoutMs) = 0;
    // Reads one report into `report`, waiting at most timeoutMs, and no longer once
    // `wake` is ready (the engine's wake-up: a request was armed, or the worker is to
    // stop; an object that is not valid never is). Returns the bytes stored (with the
    // report ID byte first), 0 when none came in time or the wake-up came first, -1 on
    // an error such as a vanished device. `wake` is only watched, never cleared.
    virtual int ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs,
                           CWaitObject wake) = 0;

    // Ready when device events may be waiting, for the host's wait to watch; not valid
    // when the transport has none.
    virtual CWaitObject EventWaitObject() const = 0;
    // Takes the pending device events without blocking. Host thread only.
    virtual std::vector<CDeviceEvent> TakeEvents() = 0;
};

} // namespace vantrel
