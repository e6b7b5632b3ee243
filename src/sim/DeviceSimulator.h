#pragma once
// The bootloader as the device sees it: enciphered reports in, frames decoded, records
// parsed and written to a flash model, replies framed and enciphered, all with the
// device's own timing and optional faults. It shares the cipher and the frame codec
// with the host but parses records and models flash on its own, so that a fault in the
// host's record or image code shows up as a device that disagrees.
//
// The model keeps no clock: every call that moves time takes "now" in microseconds on
// the caller's monotonic timeline. All public methods lock, so a test may inspect the
// device from its own thread while a transport drives it from another.

#include "cipher/Cipher.h"
#include "codec/FrameCodec.h"
#include "sim/SimulatedDevice.h"
#include "sim/SimulatorOptions.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

namespace vantrel {

// Program flash: 1 MiB at physical 0x1D000000, seen by the host at 0x9D000000 (KSEG0)
// or 0xBD000000 (KSEG1). Boot flash and the configuration words from 0x1FC00000 up
// are not writable through the bootloader.
constexpr std::uint32_t kSimFlashPhysicalBase = 0x1D000000u;
constexpr std::uint32_t kSimFlashSize = 0x00100000u;
constexpr std::uint32_t kSimPhysicalMask = 0x1FFFFFFFu;
constexpr std::uint8_t kSimErasedByte = 0xFF;
// The flash is held in pages of this size, each only once something is written to it.
constexpr std::uint32_t kSimFlashPageSize = 0x1000u;

// The device's identity.
constexpr std::uint16_t kSimVendorId = 0x04D8;
constexpr std::uint16_t kSimProductId = 0x003C;

enum class ESimUnplugReason : std::uint8_t {
    None,
    Run,        // CMD_RUN: the device left the bootloader
    FrameCount, // unplug_after
    Phase,      // unplug_in
    External,   // Unplug() called by a test or a tool
};

struct CSimulatorCounters {
    // Request frames with a good CRC, by command code; index 0 counts unknown codes.
    std::array<std::uint32_t, 6> m_frames{};
    std::uint32_t m_refusedFrames = 0; // malformed requests: bad record checksum, short verify
    std::uint32_t m_replies = 0;       // reply frames queued for the host
    std::uint32_t m_reportsIn = 0;
    std::uint32_t m_reportsOut = 0; // reply reports queued, dropped ones included
    std::uint32_t m_droppedIn = 0;
    std::uint32_t m_droppedOut = 0;
    std::uint32_t m_corrupted = 0;
    std::uint32_t m_unplugs = 0;

    std::uint32_t Frames(std::uint8_t command) const {
        return m_frames[command < m_frames.size() ? command : 0];
    }
};

class CDeviceSimulator final : public ISimulatedDevice {
public:
    // The start word defaults to the tool's default cipher settings.
    explicit CDeviceSimulator(const CSimulatorOptions& options);
    CDeviceSimulator(const CDeviceSimulator&) = delete;
    CDeviceSimulator& operator=(const CDeviceSimulator&) = delete;

    const CSimulatorOptions& Options() const { return m_options; }

    // --- The USB side. Times are microseconds on the caller's monotonic timeline. ---

    // The host wrote one report (report ID, then the enciphered piece; a short report is
    // padded with zeros) at nowUs. Returns when the device takes it in: one report per
    // interval after the previous one. Ignored (returning nowUs) while unplugged.
    std::uint64_t ReceiveReport(const std::uint8_t* report, std::size_t length,
                                std::uint64_t nowUs) override;
    // When the next report for the host is due; none while nothing is queued.
    std::optional<std::uint64_t> NextReportDue() const override;
    // Takes the next report for the host if it is due by nowUs.
    bool TakeReport(std::uint64_t nowUs, CSimReport& report) override;

    bool IsPluggedIn() const override;
    // Counts the times the device has come back; a handle opened before is stale.
    std::uint32_t PlugCycle() const override;
    ESimUnplugReason UnplugReason() const;
    // While unplugged: when the device comes back (the return option); none: it stays away.
    std::optional<std::uint64_t> ReturnDue() const override;
    // Pulls the device out at nowUs: queued replies and half-received frames are lost.
    void Unplug(std::uint64_t nowUs);
    // Plugs it back in, into the bootloader: fresh link state, flash and counters kept.
    void PlugIn() override;
    std::uint32_t ReportIntervalUs() const override { return m_options.m_reportIntervalUs; }

    // --- Inspection. ---

    // The whole program flash, kSimFlashSize bytes.
    std::vector<std::uint8_t> Flash() const;
    // `length` bytes from a virtual or physical address; what is not program flash reads
    // as erased.
    std::vector<std::uint8_t> ReadFlash(std::uint32_t address, std::uint32_t length) const;
    CSimulatorCounters Counters() const;

private:
    bool Roll(double share);
    void CorruptPiece(std::uint8_t* piece);
    void HandleFrame(const std::uint8_t* body, std::uint16_t length, std::uint64_t atUs);
    // Checks every record first, so that a bad one leaves the flash untouched. Returns the
    // busy time in microseconds, or none when the frame is refused.
    std::optional<std::uint64_t> Program(const std::uint8_t* records, std::uint16_t length);
    std::optional<std::uint16_t> Verify(const std::uint8_t* payload, std::uint16_t length);
    std::uint8_t ReadByte(std::uint32_t address) const;
    // The byte at `offset` into the program flash, its page held from now on.
    std::uint8_t& WritableByte(std::uint32_t offset);
    void EraseFlash();
    void QueueReply(std::uint8_t command, const std::uint8_t* payload, std::uint16_t length,
                    std::uint64_t readyUs);
    void UnplugLocked(std::uint64_t nowUs, ESimUnplugReason reason);

    const CSimulatorOptions m_options;
    CRoundKeys m_linkTable{};

    mutable std::mutex m_mutex;
    std::mt19937_64 m_random;
    CFrameCodec m_codec; // decodes requests and encodes replies
    // By page; a null page is erased. A station simulates dozens of boards, and a whole
    // 1 MiB flash each, filled at every erase, costs a station's start and each of its
    // units more than the few pages an image writes.
    std::vector<std::unique_ptr<std::uint8_t[]>> m_pages;
    std::uint32_t m_addressBase =
        0; // set by 02 and 04, cleared by the other non-data types; kept between frames
    bool m_pluggedIn = true;
    std::uint32_t m_plugCycle = 0;
    ESimUnplugReason m_unplugReason = ESimUnplugReason::None;
    std::optional<std::uint64_t> m_returnDueUs;
    bool m_phaseUnplugDone = false;
    bool m_bitFlipped = false;
    std::uint32_t m_framesSeen = 0;
    std::uint64_t m_inSlotUs = 0;  // when the last host report was taken in
    std::uint64_t m_outSlotUs = 0; // when the last reply report is due

    struct COutgoing {
        std::uint64_t m_dueUs = 0;
        CSimReport m_report{};
    };
    std::deque<COutgoing> m_outgoing;
    CSimulatorCounters m_counters;
};

} // namespace vantrel
