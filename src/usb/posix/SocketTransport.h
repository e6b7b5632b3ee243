#pragma once
// A report transport to a device emulator on a Unix-domain stream socket ("socket:PATH").
// docs/socket-transport.md describes what travels on the socket.
//
// The transport knows one device: the one listening at PATH. Enumerate connects and reads
// the 4-byte greeting with the device's vendor and product ID; the connection is kept so
// that the Open that normally follows uses it instead of connecting again, and is closed
// by the next Enumerate, by Close or by the destructor otherwise. Every wait is bounded.
//
// Threads: Read/WriteReport on the engine's worker; the rest on the host thread, and
// Open/Close only while the worker is stopped.

#include "platform/EventSignal.h"
#include "platform/posix/UniqueFd.h"
#include "usb/ReportTransport.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel {

// How long Enumerate and Open wait for the device's greeting.
constexpr int kSocketGreetingTimeoutMs = 1000;
constexpr std::size_t kSocketGreetingSize = 4; // vendor ID, product ID, little-endian

class CSocketTransport final : public IReportTransport {
public:
    explicit CSocketTransport(std::string socketPath,
                              int greetingTimeoutMs = kSocketGreetingTimeoutMs);
    ~CSocketTransport() override;
    CSocketTransport(const CSocketTransport&) = delete;
    CSocketTransport& operator=(const CSocketTransport&) = delete;

    // PATH as one device when something there answers with a greeting; empty otherwise,
    // with LastProblem() saying why.
    std::vector<CDeviceInfo> Enumerate() override;
    // Only the transport's own PATH can be opened.
    bool Open(const std::string& path) override;
    void Close() override;
    std::string LastProblem() const override { return m_problem; }

    // Exactly one report of kReportSize bytes. False when it could not be sent in time or
    // the device is gone. A report that was only partly sent by the deadline is finished
    // before the next one, so the stream never loses its report boundaries.
    bool WriteReport(const std::uint8_t* report, std::size_t length, int timeoutMs) override;
    // kReportSize when a whole report was stored, 0 when none completed in time or the
    // wake-up came first (a partial one stays buffered), -1 when the device closed the
    // connection or the link is closed.
    int ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs,
                   CWaitObject wake) override;

    // Readable while a removal event is pending.
    CWaitObject EventWaitObject() const override { return m_eventSignal.WaitObject(); }
    std::vector<CDeviceEvent> TakeEvents() override;

private:
    struct CConnection {
        CUniqueFd m_fd;
        std::uint16_t m_vendorId = 0;
        std::uint16_t m_productId = 0;
    };

    bool Connect(CConnection& connection);
    void DropPending();
    void MarkRemoved();

    std::string m_path;
    int m_greetingTimeoutMs;
    std::string m_problem;

    CConnection m_pending;                // greeted by Enumerate, not yet opened
    CConnection m_link;                   // the open connection
    bool m_removed = false;               // the open connection has ended; worker only
    std::vector<std::uint8_t> m_received; // bytes of an incomplete report
    std::vector<std::uint8_t> m_unsent;   // the tail of a report whose write timed out

    CEventSignal m_eventSignal;
    std::mutex m_eventMutex;
    std::vector<CDeviceEvent> m_events;
};

} // namespace vantrel
