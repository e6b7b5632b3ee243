#pragma once
// The USB side of a simulated bootloader, as a report transport drives it: reports in,
// reports out when due, plugged in or not. The device model (CDeviceSimulator) and the
// replay of a recorded session (CReplayDevice) both offer it, so one transport serves
// either. Times are microseconds on the caller's monotonic timeline.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantrel {

// The device's reports as they cross the bus: report ID 0, then 64 enciphered bytes.
constexpr std::size_t kSimReportSize = 65;
constexpr std::size_t kSimReportPayloadSize = 64;

using CSimReport = std::array<std::uint8_t, kSimReportSize>;

class ISimulatedDevice {
public:
    virtual ~ISimulatedDevice() = default;

    // The host wrote one report at nowUs. Returns when the device takes it in.
    virtual std::uint64_t ReceiveReport(const std::uint8_t* report, std::size_t length,
                                        std::uint64_t nowUs) = 0;
    // When the next report for the host is due; none while nothing is queued.
    virtual std::optional<std::uint64_t> NextReportDue() const = 0;
    // Takes the next report for the host if it is due by nowUs.
    virtual bool TakeReport(std::uint64_t nowUs, CSimReport& report) = 0;

    virtual bool IsPluggedIn() const = 0;
    // Counts the times the device has come back; a handle opened before is stale.
    virtual std::uint32_t PlugCycle() const = 0;
    // While unplugged: when the device comes back; none: it stays away.
    virtual std::optional<std::uint64_t> ReturnDue() const = 0;
    virtual void PlugIn() = 0;
    // The time the device takes per report, in each direction.
    virtual std::uint32_t ReportIntervalUs() const = 0;
};

} // namespace vantrel
