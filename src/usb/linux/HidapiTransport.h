#pragma once
// The report transport for real devices, over the hidapi library (hidraw on Linux).
//
// Report writes to a HID device are synchronous in the operating system, and a device
// that never takes a report holds the writer until the system's own USB time-out; on
// hidraw neither O_NONBLOCK nor poll() changes that (the node always polls writable). So
// each open device gets a CReportWriter with a device handle of its own, which bounds
// every WriteReport to its time limit. Reports are read from a descriptor of the node
// itself (CHidrawReader), which a read polls together with the engine's wake-up.
//
// On Linux a udev monitor of the hidraw subsystem reports arrivals and removals, naming
// the device node, which is also the path that Enumerate gives.
// Those events come only while the udev daemon runs, so a read or write error on the open
// device (ENODEV, EIO, a hang-up: the device is gone) is reported as its removal too,
// once per Open.
//
// Threads: Read/WriteReport on the engine's worker; the rest on the host thread, and
// Open/Close only while the worker is stopped.

#include "usb/ReportTransport.h"

#include <memory>
#include <string>
#include <vector>

namespace vantrel {

class CHidapiTransport final : public IReportTransport {
public:
    CHidapiTransport();
    ~CHidapiTransport() override;
    CHidapiTransport(const CHidapiTransport&) = delete;
    CHidapiTransport& operator=(const CHidapiTransport&) = delete;

    // Every HID interface, in the library's order. A bootloader device (04D8:003C) that we
    // may not read and write is listed with m_accessible false and the fix in m_problem.
    std::vector<CDeviceInfo> Enumerate() override;
    bool Open(const std::string& path) override;
    void Close() override;
    std::string LastProblem() const override;

    bool WriteReport(const std::uint8_t* report, std::size_t length, int timeoutMs) override;
    // Returns the report with its report ID byte first (0 for a device without numbered
    // reports, whose ID the node leaves out).
    int ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs,
                   CWaitObject wake) override;

    // Ready when the udev monitor has news or a read or write error on the open device
    // has queued its removal (udev reports removals only while its daemon runs).
    CWaitObject EventWaitObject() const override;
    std::vector<CDeviceEvent> TakeEvents() override;

private:
    struct CImpl;
    std::unique_ptr<CImpl> m_impl;
};

} // namespace vantrel
