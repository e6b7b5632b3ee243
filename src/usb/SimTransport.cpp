#include "usb/SimTransport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace vantrel {

CSimTransport::CSimTransport(const CSimulatorOptions& options, IClock& clock)
    : m_clock(clock), m_device(std::make_shared<CDeviceSimulator>(options)), m_usb(m_device),
      m_lastTick(clock.TickCount()), m_nowUs(std::uint64_t(m_lastTick) * 1000) {}

CSimTransport::CSimTransport(std::shared_ptr<ISimulatedDevice> device, IClock& clock)
    : m_clock(clock), m_usb(std::move(device)), m_lastTick(clock.TickCount()),
      m_nowUs(std::uint64_t(m_lastTick) * 1000) {}

CSimTransport::~CSimTransport() = default;

std::uint64_t CSimTransport::NowUs() {
    // The clock wraps at 2^32 ms; the device's timeline must not.
    const std::uint32_t tick = m_clock.TickCount();
    m_nowUs += std::uint64_t(std::uint32_t(tick - m_lastTick)) * 1000;
    m_lastTick = tick;
    return m_nowUs;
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

void CSimTransport::Pause(std::uint32_t milliseconds) {
    const std::uint32_t before = m_clock.TickCount();
    m_clock.Sleep(milliseconds);
    if (m_clock.TickCount() == before) {
        // A manual clock that only a test moves: give the test real time to move it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
        Pause(std::uint32_t(std::min<std::uint64_t>((waitUs + 999) / 1000, timeoutMs)));
    }
    return true;
}

int CSimTransport::ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs) {
    if (report == nullptr || capacity < kReportSize) {
        return -1;
    }
    const std::uint32_t limitMs = timeoutMs > 0 ? std::uint32_t(timeoutMs) : 0;
    const auto realStart = std::chrono::steady_clock::now();
    std::uint32_t startTick = 0;
    bool first = true;
    for (;;) {
        std::uint32_t waitMs = 0;
        {
            std::lock_guard lock(m_mutex);
            const std::uint64_t nowUs = NowUs();
            if (first) {
                startTick = m_lastTick;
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
            const std::uint32_t elapsedMs = m_lastTick - startTick;
            const auto realElapsed = std::chrono::steady_clock::now() - realStart;
            if (elapsedMs >= limitMs || realElapsed >= std::chrono::milliseconds(limitMs)) {
                return 0;
            }
            waitMs = limitMs - elapsedMs;
            if (const std::optional<std::uint64_t> due = m_usb->NextReportDue()) {
                const std::uint64_t untilDueMs = (*due - nowUs + 999) / 1000;
                waitMs = std::uint32_t(std::clamp<std::uint64_t>(untilDueMs, 1, waitMs));
            }
        }
        Pause(waitMs);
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
