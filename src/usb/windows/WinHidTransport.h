#pragma once
// The report transport for real devices on Windows, on SetupAPI and HID.DLL.
//
// Enumerate walks the present interfaces of the HID class in the system's order and
// reads each one's vendor and product ID; a bootloader device (04D8:003C) that cannot
// be opened for reading and writing is listed with m_accessible false and the reason.
// The open device has one overlapped handle: every write waits at most its time limit
// and every read at most 100 ms (less when the engine's wake-up comes first: the read's
// event and the wake-up are waited on together), and a pending write is cancelled with
// CancelIoEx before the call returns, so nothing is left writing into our buffers.
//
// Arrivals and removals come from the configuration manager's notifications
// (CM_Register_Notification, which needs no window), on a thread of the system's, or,
// where the system has none, from listing the interfaces every two seconds; they are
// queued and announced through EventWaitObject(). A read or write that fails because
// the open device is gone (the error says so, or its path no longer opens) is reported
// as a removal of its path too, once. A report that completes while a timed-out read is
// being cancelled is delivered.
//
// Threads: Read/WriteReport on the engine's worker; the rest on the host thread, and
// Open/Close only while the worker is stopped.

#include "usb/ReportTransport.h"

#include <memory>
#include <string>
#include <vector>

namespace vantrel {

class CWinHidTransport final : public IReportTransport {
public:
    CWinHidTransport();
    ~CWinHidTransport() override;
    CWinHidTransport(const CWinHidTransport&) = delete;
    CWinHidTransport& operator=(const CWinHidTransport&) = delete;

    std::vector<CDeviceInfo> Enumerate() override;
    bool Open(const std::string& path) override;
    void Close() override;
    std::string LastProblem() const override;

    bool WriteReport(const std::uint8_t* report, std::size_t length, int timeoutMs) override;
    int ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs,
                   CWaitObject wake) override;

    CWaitObject EventWaitObject() const override;
    std::vector<CDeviceEvent> TakeEvents() override;

private:
    struct CImpl;
    std::unique_ptr<CImpl> m_impl;
};

} // namespace vantrel
