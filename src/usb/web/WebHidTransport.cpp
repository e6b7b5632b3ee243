#include "usb/web/WebHidTransport.h"

#include <algorithm>
#include <utility>

namespace vantrel {

CWebHidTransport::CWebHidTransport(WebHidOutput output) : m_output(std::move(output)) {}

void CWebHidTransport::Attach(const std::string& path, std::uint16_t vendorId,
                              std::uint16_t productId) {
    m_attached = true;
    m_open = false;
    m_path = path;
    m_vendorId = vendorId;
    m_productId = productId;
    m_input.clear();
    m_events.push_back({kDeviceArrival, kDeviceTypeInterface, path});
}

void CWebHidTransport::Detach() {
    if (!m_attached) {
        return;
    }
    m_attached = false;
    m_input.clear();
    m_events.push_back({kDeviceRemoveComplete, kDeviceTypeInterface, m_path});
}

void CWebHidTransport::Receive(const std::uint8_t* data, std::size_t length) {
    // Reports that come while the link is closed belong to no request.
    if (!m_open || !m_attached || data == nullptr) {
        return;
    }
    if (m_input.size() == kWebHidInputQueueReports) {
        m_input.pop_front();
    }
    std::array<std::uint8_t, kReportSize> report{};
    std::copy_n(data, std::min(length, kReportPayloadSize), report.begin() + 1);
    m_input.push_back(report);
}

std::vector<CDeviceInfo> CWebHidTransport::Enumerate() {
    if (!m_attached) {
        return {};
    }
    CDeviceInfo info;
    info.m_path = m_path;
    info.m_vendorId = m_vendorId;
    info.m_productId = m_productId;
    return {info};
}

bool CWebHidTransport::Open(const std::string& path) {
    m_problem.clear();
    if (!m_attached || path != m_path) {
        m_problem = "the device " + path + " is not connected to this page";
        return false;
    }
    m_open = true;
    m_input.clear();
    return true;
}

void CWebHidTransport::Close() {
    m_open = false;
    m_input.clear();
}

bool CWebHidTransport::WriteReport(const std::uint8_t* report, std::size_t length,
                                   int /*timeoutMs*/) {
    if (!m_open || !m_attached || report == nullptr || length < 1) {
        return false;
    }
    m_output(report[0], report + 1, length - 1);
    return true;
}

int CWebHidTransport::ReadReport(std::uint8_t* report, std::size_t capacity, int /*timeoutMs*/,
                                 CWaitObject /*wake*/) {
    if (!m_open || !m_attached) {
        return -1;
    }
    if (m_input.empty() || capacity < kReportSize) {
        return 0;
    }
    std::copy(m_input.front().begin(), m_input.front().end(), report);
    m_input.pop_front();
    return int(kReportSize);
}

std::vector<CDeviceEvent> CWebHidTransport::TakeEvents() {
    return std::exchange(m_events, {});
}

} // namespace vantrel
