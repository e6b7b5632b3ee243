#pragma once
// The in-process simulator behind the report transport seam ("--device sim[:OPTIONS]").
//
// The device model is driven synchronously from WriteReport and ReadReport; time comes
// from the injected clock in microseconds, so with CSteadyClock the realistic timing
// costs real time (what the link bound says, not rounded to whole milliseconds) and with
// CManualClock a test decides. A write blocks only while the device's endpoint queue
// (kSimEndpointQueueReports) is full; a read waits for the next reply report to fall
// due, at most timeoutMs by the clock, never much longer in real time (so a manual clock
// that nobody advances cannot hang a test), and not at all once its wake-up is ready.
//
// Closing the link loses the reports that had reached the host and were not read, as
// closing a HID device's handle does; those the device had not sent yet come later.
//
// After an unplug (CMD_RUN or a fault), reads return -1, writes fail and a removal
// event for "sim" is pending on EventWaitObject() until TakeEvents(). A device that
// comes back (the return option) is noticed by Enumerate and TakeEvents, which then
// report an arrival event; the handle opened before stays dead, as with real hardware.
//
// Threads: ReadReport/WriteReport on the engine's worker; Enumerate, Open, Close and
// TakeEvents on the host thread, Open/Close only while the worker is stopped.

#include "platform/Clock.h"
#include "platform/EventSignal.h"
#include "sim/DeviceSimulator.h"
#include "sim/SimulatedDevice.h"
#include "usb/ReportTransport.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel {

constexpr const char* kSimDevicePath = "sim";
// How many reports the host may write ahead of the device taking them in.
constexpr std::uint32_t kSimEndpointQueueReports = 16;

class CSimTransport final : public IReportTransport {
public:
    CSimTransport(const CSimulatorOptions& options, IClock& clock);
    // Any other simulated device, such as the replay of a recorded session.
    CSimTransport(std::shared_ptr<ISimulatedDevice> device, IClock& clock);
    ~CSimTransport() override;
    CSimTransport(const CSimTransport&) = delete;
    CSimTransport& operator=(const CSimTransport&) = delete;

    // The device, shared so that a test can keep inspecting it after the transport has
    // gone to a link. Null when the transport serves another kind of device.
    std::shared_ptr<CDeviceSimulator> Device() const { return m_device; }
    std::shared_ptr<ISimulatedDevice> SimulatedDevice() const { return m_usb; }

    // One device, path "sim", 04D8:003C, while it is plugged in.
    std::vector<CDeviceInfo> Enumerate() override;
    bool Open(const std::string& path) override;
    void Close() override;
    std::string LastProblem() const override;

    // Exactly one report of kReportSize bytes.
    bool WriteReport(const std::uint8_t* report, std::size_t length, int timeoutMs) override;
    int ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs,
                   CWaitObject wake) override;

    CWaitObject EventWaitObject() const override { return m_eventSignal.WaitObject(); }
    std::vector<CDeviceEvent> TakeEvents() override;

private:
    // Both under m_mutex.
    std::uint64_t NowUs();
    // Notices unplugs and returns, posting their events.
    void Sync(std::uint64_t nowUs);
    bool LinkAlive() const;
    // Sleeps on the clock, and in real time when the clock does not move by itself;
    // true when `wake` cut it short.
    bool Pause(std::uint64_t microseconds, CWaitObject wake);

    IClock& m_clock;
    std::shared_ptr<CDeviceSimulator> m_device;
    std::shared_ptr<ISimulatedDevice> m_usb; // m_device, or the other device served
    CEventSignal m_eventSignal;

    mutable std::mutex m_mutex;
    bool m_open = false;
    std::uint32_t m_openCycle = 0;
    bool m_seenPluggedIn = true;
    std::string m_problem;
    std::vector<CDeviceEvent> m_events;
};

} // namespace vantrel
