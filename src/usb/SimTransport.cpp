#include "usb/SimTransport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace vantrel {

CSimTransport::CSimTransport(const CSimulatorOptions& options, IClock& clock)
    : m_clock(clock), m_device(std::make_shared<CDeviceSimulator>(options)), m_usb(m_device) {}

CSimTransport::CSimTransport(std::shared_ptr<ISimulatedDevice> device, IClock& clock)
    : m_clock(clock), m_usb(std::move(device)) {}

CSimTransport::~CSimTransport() = default;

std::uint64_t CSimTransport::NowUs() {
    // The clock's own timeline, so that several transports over one device (a station
    // opening each board anew) share it.
    return m_clock.MicroCount();
}

void CSimTransport::Sync(std::uint64_t nowUs) {
    if (!m_usb->IsPluggedIn()) {
        const std::optional<std::uint64_t> due = m_usb->ReturnDue();
        if (due && nowUs >= *due) {
            m_usb->PlugIn();
        }
    }
    const bool pluggedIn = m_usb->IsPluggedIn();
    if (pluggedIn == m_seenPluggedIn) {
        return;
    }
    m_seenPluggedIn = pluggedIn;
    CDeviceEvent event;
    event.m_event = pluggedIn ? kDeviceArrival : kDeviceRemoveComplete;
    event.m_deviceType = kDeviceTypeInterface;
    event.m_path = kSimDevicePath;
    m_events.push_back(event);
    m_eventSignal.Signal();
}

bool CSimTransport::LinkAlive() const {
    return m_open && m_usb->IsPluggedIn() && m_usb->PlugCycle() == m_openCycle;
}

bool CSimTransport::Pause(std::uint64_t microseconds, CWaitObject wake) {
    const std::uint64_t before = m_clock.MicroCount();
    if (m_clock.WaitUs(microseconds, wake)) {
        return true;
    }
    if (m_clock.MicroCount() == before) {
        // A manual clock that only a test moves: give the test real time to move it.
        if (!wake.IsValid()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return false;
        }
        const CWaitObject objects[] = {wake};
        return WaitForAny(objects, 1) == 0;
    }
    return false;
}

std::vector<CDeviceInfo> CSimTransport::Enumerate() {
    std::lock_guard lock(m_mutex);
    Sync(NowUs());
    std::vector<CDeviceInfo> devices;
    if (m_usb->IsPluggedIn()) {
        CDeviceInfo info;
        info.m_path = kSimDevicePath;
        info.m_vendorId = std::uint16_t(kBootloaderVendorId);
        info.m_productId = std::uint16_t(kBootloaderProductId);
        devices.push_back(info);
    }
    return devices;
}

bool CSimTransport::Open(const std::string& path) {
    std::lock_guard lock(m_mutex);
    Sync(NowUs());
    if (path != kSimDevicePath) {
        m_problem = "no simulated device at '" + path + "'; the simulator's path is '" +
                    kSimDevicePath + "'";
        return false;
    }
    if (!m_usb->IsPluggedIn()) {
        m_problem = "the simulated device is unplugged";
        return false;
    }
    m_open = true;
    m_openCycle = m_usb->PlugCycle();
    m_problem.clear();
    return true;
}

void CSimTransport::Close() {
    std::lock_guard lock(m_mutex);
    if (m_open && LinkAlive()) {
        // Reports that had reached the host's side go with the handle that would have
        // read them.
        CSimReport dropped;
        const std::uint64_t nowUs = NowUs();
        while (m_usb->TakeReport(nowUs, dropped)) {
        }
    }
    m_open = false;
}

std::string CSimTransport::LastProblem() const {
    std::lock_guard lock(m_mutex);
    return m_problem;
}

bool CSimTransport::WriteReport(const std::uint8_t* report, std::size_t length, int timeoutMs) {
    std::uint64_t waitUs = 0;
    {
        std::lock_guard lock(m_mutex);
        if (report == nullptr || length != kReportSize) {
            m_problem = "a report must be " + std::to_string(kReportSize) + " bytes, not " +
                        std::to_string(length);
            return false;
        }
        const std::uint64_t nowUs = NowUs();
        Sync(nowUs);
        if (!LinkAlive()) {
            m_problem =
                m_open ? "the simulated device was unplugged" : "the simulated device is not open";
            return false;
        }
        const std::uint64_t takenUs = m_usb->ReceiveReport(report, length, nowUs);
        Sync(nowUs); // the report may have unplugged it (CMD_RUN, faults)
        const std::uint64_t queueUs =
            std::uint64_t(kSimEndpointQueueReports) * m_usb->ReportIntervalUs();
        if (takenUs > nowUs + queueUs) {
            waitUs = takenUs - nowUs - queueUs;
        }
    }
    if (waitUs > 0 && timeoutMs > 0) {
        Pause(std::min<std::uint64_t>(waitUs, std::uint64_t(timeoutMs) * 1000), {});
    }
    return true;
}

int CSimTransport::ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs,
                              CWaitObject wake) {
    if (report == nullptr || capacity < kReportSize) {
        return -1;
    }
    const std::uint64_t limitUs = timeoutMs > 0 ? std::uint64_t(timeoutMs) * 1000 : 0;
    const auto realStart = std::chrono::steady_clock::now();
    std::uint64_t startUs = 0;
    bool first = true;
    for (;;) {
        std::uint64_t waitUs = 0;
        {
            std::lock_guard lock(m_mutex);
            const std::uint64_t nowUs = NowUs();
            if (first) {
                startUs = nowUs;
                first = false;
            }
            Sync(nowUs);
            if (!LinkAlive()) {
                return -1;
            }
            CSimReport taken;
            if (m_usb->TakeReport(nowUs, taken)) {
                std::memcpy(report, taken.data(), taken.size());
                return int(taken.size());
            }
            const std::uint64_t elapsedUs = nowUs - startUs;
            const auto realElapsed = std::chrono::steady_clock::now() - realStart;
            if (elapsedUs >= limitUs || realElapsed >= std::chrono::microseconds(limitUs)) {
                return 0;
            }
            waitUs = limitUs - elapsedUs;
            if (const std::optional<std::uint64_t> due = m_usb->NextReportDue()) {
                waitUs = std::clamp<std::uint64_t>(*due - nowUs, 1, waitUs);
            }
        }
        if (Pause(waitUs, wake)) {
            return 0;
        }
    }
}

std::vector<CDeviceEvent> CSimTransport::TakeEvents() {
    std::lock_guard lock(m_mutex);
    Sync(NowUs());
    m_eventSignal.Clear();
    std::vector<CDeviceEvent> events;
    events.swap(m_events);
    return events;
}

} // namespace vantrel
