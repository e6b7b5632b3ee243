#pragma once
// The browser's HID devices (WebHID) behind the report transport seam. The page owns the
// HIDDevice objects and their promises; this side only keeps two queues, so that no call
// ever waits: reports the page received wait in the input queue for ReadReport, and
// WriteReport hands each report to the page at once (the page sends them in order).
// The report ID is stripped on the way out and added back on the way in, as WebHID
// carries it apart from the data.
//
// Threads: none. The page's event handlers and the engine's steps run on one thread.

#include "usb/ReportTransport.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vantrel {

// One report's data as WebHID sends it: the report ID apart, then 64 bytes.
using WebHidOutput =
    std::function<void(std::uint8_t reportId, const std::uint8_t* data, std::size_t length)>;

// Reports received and not yet read beyond this many are dropped, oldest first: a page
// that stopped stepping the engine must not grow without bound.
constexpr std::size_t kWebHidInputQueueReports = 1024;

class CWebHidTransport final : public IReportTransport {
public:
    explicit CWebHidTransport(WebHidOutput output);

    // The page chose and opened a device (path: the page's own name for it).
    void Attach(const std::string& path, std::uint16_t vendorId, std::uint16_t productId);
    // The page saw the device go ("disconnect"): reads fail, a removal event waits.
    void Detach();
    // An input report from the page, without its report ID.
    void Receive(const std::uint8_t* data, std::size_t length);
    std::size_t QueuedReports() const { return m_input.size(); }

    std::vector<CDeviceInfo> Enumerate() override;
    bool Open(const std::string& path) override;
    void Close() override;
    std::string LastProblem() const override { return m_problem; }

    bool WriteReport(const std::uint8_t* report, std::size_t length, int timeoutMs) override;
    // Never waits: one queued report, or 0 when none has come. The page steps the
    // engine itself, so there is no wake-up to watch.
    int ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs,
                   CWaitObject wake) override;

    CWaitObject EventWaitObject() const override { return {}; }
    std::vector<CDeviceEvent> TakeEvents() override;

private:
    WebHidOutput m_output;
    bool m_attached = false;
    bool m_open = false;
    std::string m_path;
    std::uint16_t m_vendorId = 0;
    std::uint16_t m_productId = 0;
    std::string m_problem;
    std::deque<std::array<std::uint8_t, kReportSize>> m_input;
    std::vector<CDeviceEvent> m_events;
};

} // namespace vantrel
