#pragma once
// One upgrade of one device, below every face: the engine, the link, the controller
// and the host's loop, run by an automated user that presses "Loader" once the device
// answers and "Upgrade" once the file is in. The clock and the wait are injected, so a
// test can walk every phase on a manual clock; the faces only render its events.

#include "engine/LoaderEngine.h"
#include "platform/Clock.h"
#include "platform/EventSignal.h"
#include "session/SessionEvents.h"
#include "session/SessionHost.h"
#include "session/SessionWait.h"
#include "ui/UpgradeController.h"
#include "usb/ReportTransport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// How long a completed upgrade waits for the device to leave its bootloader.
constexpr std::uint32_t kRunGraceMs = 2000;
// A device that is present is given at least this long to answer its query, even when
// the wait for devices is shorter (--wait 0 tries once).
constexpr std::uint32_t kAnswerGraceMs = 3000;

// A firmware file loaded and checked once, and what every session reports of it.
struct CLoadedFirmware {
    std::unique_ptr<CFirmwareFile> m_file;
    ImageSummary m_image;
    std::uint32_t m_records = 0;
    std::uint32_t m_lines = 0;
    // Data bytes of the records before record k, for k = 0 .. the records read: the
    // progress in bytes. The last entry is every data byte of the file.
    std::vector<std::uint32_t> m_bytesBefore;

    std::uint32_t DataBytes() const { return m_bytesBefore.empty() ? 0 : m_bytesBefore.back(); }
    std::uint32_t BytesOfRecords(std::uint32_t records) const;
};

// Describes a loaded file; the file is not changed afterwards.
std::shared_ptr<const CLoadedFirmware> DescribeFirmware(std::unique_ptr<CFirmwareFile> file);

struct CSessionSetup {
    std::shared_ptr<const CLoadedFirmware> m_firmware;
    CCipherSettings m_cipher;
    std::uint32_t m_waitMs = 30000; // for the device to be there and answer; 0 tries once
    bool m_ifChanged = false;
    // False: only connect, and stay connected until Stop (for measuring an idle host).
    bool m_upgrade = true;
    // No worker thread: each Step polls the engine itself (a browser page, which has no
    // threads, calls Step(0) from its events and a short timer).
    bool m_hostDrive = false;
};

class CUpgradeSession final : private ISessionHostListener {
public:
    CUpgradeSession(CSessionSetup setup, std::unique_ptr<IReportTransport> transport, IClock& clock,
                    ISessionWait& wait, ISessionObserver& observer);
    ~CUpgradeSession() override;
    CUpgradeSession(const CUpgradeSession&) = delete;
    CUpgradeSession& operator=(const CUpgradeSession&) = delete;

    // Every frame, as it crosses the link (--trace, --record). Before Begin.
    void SetTrace(FrameTrace trace) { m_userTrace = std::move(trace); }

    // Begin, then Step until it returns true. The outcome goes to the observer too.
    CSessionOutcome Run();

    void Begin();
    // One round: waits at most `maxWaitMs` for something to happen, handles it, and
    // returns true once the outcome is in.
    bool Step(std::uint32_t maxWaitMs);
    const std::optional<CSessionOutcome>& Outcome() const { return m_outcome; }

    // Any thread: the session ends as Interrupted at its next round.
    void Stop();

private:
    enum class EStage : std::uint8_t { Connecting, Loading, Upgrading, Leaving, Done };

    void OnPhase(EUpgradePhase phase) override;
    void OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) override;
    void OnOutcome(const CControllerOutcome& outcome) override;
    void OnCheckVerdict(ECheckVerdict verdict) override;

    void PollEngine();
    void Deliver();
    void NoteOpenDevice();
    void Drive();
    void ConcludeFromBox();
    void ConcludeWaiting();
    void Finish(CSessionOutcome outcome);
    CSessionOutcome Base(EOutcome kind, EUpgradeStep step) const;
    std::uint32_t Elapsed(std::uint32_t since) const { return m_clock.TickCount() - since; }

    CSessionSetup m_setup;
    IClock& m_clock;
    ISessionWait& m_wait;
    ISessionObserver& m_observer;
    FrameTrace m_userTrace;

    // Declared before the engine: its worker may post until the engine has stopped it.
    CQueueSink m_sink;
    CSessionHost m_host;
    CLoaderEngine m_engine;
    CUpgradeController m_controller;
    CEventSignal m_stopSignal;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<std::uint32_t> m_queriesSent{0};

    EStage m_stage = EStage::Connecting;
    EUpgradeStep m_step = EUpgradeStep::Connect; // the phase the upgrade is in
    std::uint32_t m_waitStart = 0;
    std::optional<std::uint32_t> m_firstOpen; // when a device was first opened
    std::string m_devicePath;
    bool m_identified = false;
    std::uint32_t m_upgradeStart = 0;
    std::uint32_t m_leaveDeadline = 0;
    std::optional<CControllerOutcome> m_controllerOutcome;
    std::optional<ECheckVerdict> m_check;
    CSessionProgress m_progress;
    std::optional<CSessionOutcome> m_pending; // a success, until the device has left
    std::optional<CSessionOutcome> m_outcome;
};

} // namespace vantrel
