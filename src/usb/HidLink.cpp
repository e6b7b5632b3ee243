#include "usb/HidLink.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace vantrel {
namespace {

std::string FormatIds(int vendorId, int productId) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", unsigned(vendorId) & 0xFFFFu,
                  unsigned(productId) & 0xFFFFu);
    return text;
}

} // namespace

CHidLink::CHidLink(std::unique_ptr<IReportTransport> transport)
    : m_transport(std::move(transport)) {}

CHidLink::~CHidLink() {
    Close();
}

void CHidLink::SetTransport(std::unique_ptr<IReportTransport> transport) {
    Close();
    m_transport = std::move(transport);
}

int CHidLink::Open(int vendorId, int productId) {
    Close();
    m_lastProblem.clear();
    if (!m_transport) {
        return 0;
    }

    for (const CDeviceInfo& device : m_transport->Enumerate()) {
        if (m_requiredPath && !SameDevicePath(device.m_path, *m_requiredPath)) {
            continue;
        }
        if (device.m_vendorId != vendorId || device.m_productId != productId) {
            // Someone who names a path wants to hear that it is the wrong device.
            if (m_requiredPath && m_lastProblem.empty()) {
                m_lastProblem = device.m_path + " is device " +
                                FormatIds(device.m_vendorId, device.m_productId) + ", not " +
                                FormatIds(vendorId, productId);
            }
            continue;
        }
        // Later candidates may still work; keep the first reason for the user.
        if (!device.m_accessible) {
            if (m_lastProblem.empty()) {
                m_lastProblem =
                    device.m_problem.empty() ? "cannot open " + device.m_path : device.m_problem;
            }
            continue;
        }
        if (!m_transport->Open(device.m_path)) {
            if (m_lastProblem.empty()) {
                const std::string reason = m_transport->LastProblem();
                m_lastProblem = reason.empty() ? "cannot open " + device.m_path : reason;
            }
            continue;
        }
        m_open = true;
        m_devicePath = device.m_path;
        return 1;
    }
    return 0;
}

void CHidLink::Close() {
    if (!m_open) {
        return;
    }
    m_open = false;
    if (m_transport) {
        m_transport->Close();
    }
}

int CHidLink::Write(const std::uint8_t* bytes, int length) {
    if (!m_open || !m_transport || bytes == nullptr || length <= 0) {
        return 0;
    }
    const auto total = std::size_t(length);
    const std::size_t pieces = (total - 1) / kReportPayloadSize + 1;
    static CSteadyClock steadyClock;
    IClock& clock = m_clock != nullptr ? *m_clock : steadyClock;
    const std::uint32_t start = clock.TickCount();
    bool lastWritten = false;
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        // Unsigned difference: right across the tick count's wrap.
        const std::uint32_t elapsed = clock.TickCount() - start;
        if (elapsed >= std::uint32_t(kReportWriteTimeoutMs)) {
            // The frame is lost anyway; the engine's re-send repairs it sooner than the
            // remaining pieces would each take to time out.
            return 0;
        }
        const std::size_t offset = piece * kReportPayloadSize;
        const std::size_t count = std::min(kReportPayloadSize, total - offset);
        // Zero filler rather than the caller's bytes beyond the run: the caller's buffer
        // may end exactly at the run's end.
        std::array<std::uint8_t, kReportSize> report{};
        std::memcpy(report.data() + 1, bytes + offset, count);
        CipherLinkEncode(m_linkTable, report.data() + 1, std::uint32_t(kReportPayloadSize));
        // A failed piece does not end the run; the engine's re-sends repair the frame.
        lastWritten = m_transport->WriteReport(report.data(), report.size(),
                                               kReportWriteTimeoutMs - int(elapsed));
    }
    return lastWritten ? 1 : 0;
}

std::uint16_t CHidLink::Read(std::uint8_t* destination, int capacity, CWaitObject wake) {
    m_lastReadFailed = !m_open || !m_transport;
    if (m_lastReadFailed || destination == nullptr || capacity < int(kReportPayloadSize)) {
        return 0;
    }
    std::array<std::uint8_t, kReportSize> report{};
    const int got =
        m_transport->ReadReport(report.data(), report.size(), kReportReadTimeoutMs, wake);
    m_lastReadFailed = got < 0;
    // Only a complete report carries a whole enciphered piece; the report ID is not examined.
    if (got < int(kReportSize)) {
        return 0;
    }
    CipherLinkDecode(m_linkTable, report.data() + 1, std::uint32_t(kReportPayloadSize));
    std::memcpy(destination, report.data() + 1, kReportPayloadSize);
    return std::uint16_t(kReportPayloadSize);
}

int CHidLink::IsSamePath(const char* path) const {
    return SameDevicePath(path ? std::string_view(path) : std::string_view(), m_devicePath) ? 1 : 0;
}

} // namespace vantrel
