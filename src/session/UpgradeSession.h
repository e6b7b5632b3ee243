#pragma once
// One device below every face: the engine, the link and the controller, their timers
// and the host's loop. A face sends typed commands (Load, Upgrade, Stop) and
// draws the typed events. One-shot (the command line): the file given is loaded at once,
// the upgrade starts as soon as the device allows it, and the session ends with that
// upgrade's outcome. Interactive (the dialogs): the session runs until Stop, and each
// upgrade the face starts ends with an outcome of its own. The clock and the wait are
// injected, so a test can walk every phase on a manual clock.

#include "controller/UpgradeController.h"
#include "engine/LoaderEngine.h"
#include "platform/Clock.h"
#include "platform/EventSignal.h"
#include "session/BackgroundLoad.h"
#include "session/SessionEvents.h"
#include "session/SessionHost.h"
#include "session/SessionWait.h"
#include "signature/TrustedKeys.h"
#include "usb/ReportTransport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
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
    CSigner m_signer; // who signed these very bytes, when trusted keys were configured
    // The SHA-256 of the bytes read, in hex, for the records of what went onto a board;
    // empty in the page, which has no SHA-256, or when the file came as text.
    std::string m_sha256;

    std::uint32_t DataBytes() const { return m_bytesBefore.empty() ? 0 : m_bytesBefore.back(); }
    std::uint32_t BytesOfRecords(std::uint32_t records) const;
};

// Describes a loaded file; the file is not changed afterwards.
std::shared_ptr<const CLoadedFirmware>
DescribeFirmware(std::unique_ptr<CFirmwareFile> file, CSigner signer = {}, std::string sha256 = {});

// The same for a file loaded elsewhere (the engine's): the text is shared, not copied.
std::shared_ptr<const CLoadedFirmware> DescribeFirmware(const CFirmwareFile& file);

// Reads, deciphers, checks and describes the firmware file at `path`, or says why it is
// refused. Touches nothing but its arguments, so any thread may call it.
CFileLoadResult LoadFirmwareFile(const std::string& path, const CCipherSettings& settings,
                                 const CTrustedKeys& trusted);

struct CSessionSetup {
    // Loaded at Begin when set; a one-shot session needs it.
    std::shared_ptr<const CLoadedFirmware> m_firmware;
    CCipherSettings m_cipher;
    // When any: a file reaches the device only signed by one of them (session/FirmwareLoad.h).
    CTrustedKeys m_trusted;
    std::uint32_t m_waitMs = 30000; // for the device to be there and answer; 0 tries once
    bool m_ifChanged = false;
    // False: only connect, and stay connected until Stop (for measuring an idle host).
    bool m_upgrade = true;
    // No worker thread: each Step polls the engine itself (a browser page, which has no
    // threads, calls Step(0) from its events and a short timer).
    bool m_hostDrive = false;
    // Runs until Stop: no wait limit, no upgrade of its own, an outcome per upgrade.
    bool m_interactive = false;
};

class CUpgradeSession final : private IControllerHost {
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

    // Commands, on the session's thread, after Begin. Each load supersedes one that
    // LoadFile left under way: only the last is told to OnLoaded.
    // The file's enciphered bytes and its name; OnLoaded tells how it went. No signature
    // comes with them: refused when trusted keys are configured.
    void Load(std::span<const std::uint8_t> bytes, const std::string& name);
    // A file loaded by LoadFirmware; refused unless it meets the trusted keys.
    void Load(std::shared_ptr<const CLoadedFirmware> firmware);
    // A file the face could not read: it replaces the one loaded, as a refused file does.
    void Refuse(const CLoadError& error);
    // The file the user chose, read once, its signature checked, deciphered and checked on
    // a thread of its own in an interactive session with a worker (on the spot otherwise),
    // then loaded or refused as above. The file before it is programmed no more from here
    // on: "Upgrade" stays off and no board is upgraded on its own until the new one is in.
    // One that comes in while an upgrade runs is loaded once that upgrade has ended.
    void LoadFile(const std::string& path);
    // False, and nothing happens, unless the capabilities allow it.
    bool Upgrade();
    // A removal notice the face's window received (WM_DEVICECHANGE).
    void DeviceChanged(std::uint32_t eventType, const CDeviceEvent& event);

    // For a face's own loop: what to watch besides time, and how long until a timer is
    // due (nullopt: none). Step(0) after either; ask again after every step or command.
    std::vector<CWaitObject> WaitObjects() const;
    std::optional<std::uint32_t> NextDueMs() const;

    // What may be done now: nothing while an upgrade runs, whatever the controller
    // would allow between its requests.
    CCapabilities Capabilities() const;
    bool Connected() const { return m_controller.Connected(); }
    // From Upgrade to that upgrade's outcome.
    bool Upgrading() const { return m_upgradeOpen || m_controller.Upgrading(); }
    // From LoadFile to the OnLoaded of the file chosen last.
    bool Loading() const { return m_loading; }
    const std::string& DevicePath() const { return m_devicePath; }
    // The file loaded now; null before the first load and after a refused one.
    const std::shared_ptr<const CLoadedFirmware>& Firmware() const { return m_firmware; }

private:
    enum class EStage : std::uint8_t { Connecting, Upgrading, Leaving, Done };

    // IControllerHost
    void SetTimer(int timerId, std::uint32_t periodMs) override { m_timers.Set(timerId, periodMs); }
    void KillTimer(int timerId) override { m_timers.Kill(timerId); }
    void OnCapabilities(const CCapabilities& capabilities) override;
    void OnConnection(bool connected) override;
    void OnBar(std::uint16_t upper, std::uint16_t position) override;
    void OnLoaded(const CLoadResult& result) override;
    void OnPhase(EUpgradePhase phase) override;
    void OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) override;
    void OnOutcome(const CControllerOutcome& outcome) override;
    void OnCheckVerdict(ECheckVerdict verdict) override;
    void OnVerified(bool matches) override;

    void PollEngine();
    void Deliver();
    // After a round or a command, outside any call of the controller: what the session
    // does on its own, then the file that came in, if nothing stands in its way.
    void Settle();
    void TakeLoad();
    void AdoptLoad(CFileLoadResult loaded);
    // The load under way comes to nothing.
    void DropLoad();
    void NoteOpenDevice();
    void Drive();
    void ConcludeWaiting();
    CSessionOutcome FromController(const CControllerOutcome& ended) const;
    // An upgrade's end: the session's own in one-shot mode, one of many otherwise.
    void Conclude(CSessionOutcome outcome);
    void ReportCapabilities();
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
    CSessionTimers m_timers;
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
    bool m_upgradeOpen = false; // an upgrade began and its outcome is to come
    bool m_upgradeBegan = false;
    CCapabilities m_reportedCaps;
    std::uint32_t m_leaveDeadline = 0;
    std::shared_ptr<const CLoadedFirmware> m_firmware;
    std::optional<ECheckVerdict> m_check;
    CSessionProgress m_progress;
    std::optional<CSessionOutcome> m_pending; // a success, until the device has left
    std::optional<CSessionOutcome> m_outcome;
    // Made at Begin in an interactive session with a worker.
    std::unique_ptr<CBackgroundLoad> m_fileLoad;
    bool m_loading = false;
    std::optional<CFileLoadResult> m_arrived; // in during an upgrade, loaded after it
};

} // namespace vantrel
