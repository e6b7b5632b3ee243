#pragma once
// The upgrade controller: polling and connection, the two buttons, the engine's
// notifications, the watchdog and removal. Everything runs on the host's thread.

#include "cipher/Cipher.h"
#include "controller/ControllerHost.h"
#include "controller/UpgradeOutcome.h"
#include "engine/LoaderEngine.h"
#include "usb/ReportTransport.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace vantrel {

// The result box's text when the device already holds the image (SetSkipIfUnchanged).
inline constexpr const char* kTextAlreadyUpToDate = VANTREL_TEXT("already up to date");

// Bits of the saved button states.
constexpr std::uint32_t kSavedLoaderBit = 0x02;
constexpr std::uint32_t kSavedUpgradeBit = 0x40;
constexpr int kStoreSave = 1;
constexpr int kStoreRestore = 2;

// A request's attempts and the time-out of each, in milliseconds.
struct CRequestTiming {
    std::uint16_t m_attempts;
    std::uint16_t m_timeoutMs;
};

class CUpgradeController {
public:
    CUpgradeController(IControllerHost& host, CLoaderEngine& engine, ILoaderSink& sink,
                       const CCipherSettings& settings);

    void ResetController();
    void TryConnect();
    void Disconnect();
    void StoreButtonStates(int mode);

    // "Upgrade", once allowed (Upgrade below checks that).
    void OnBnClickedUpgrade();

    // The typed commands. Load takes the file's enciphered bytes and its name (a load
    // the host read itself), or a file already loaded and checked, whose very text is
    // then programmed; either way OnLoaded tells the end, as "Loader" would. Upgrade
    // starts only when CurrentCapabilities allows it and says whether it did. Stop ends
    // what runs: the worker stops, the link closes and no timer stays armed.
    void Load(std::span<const std::uint8_t> bytes, const std::string& name);
    void Load(const CFirmwareFile& checked);
    // A file the host could not read: refused as a load of it would be.
    void Refuse(const CLoadError& error);
    // The host loads a file elsewhere, to end in Load or Refuse: whatever it brings, the
    // file loaded now is not to be programmed any more, so "Upgrade" is off and no board
    // is upgraded on its own meanwhile.
    void BeginLoad();
    bool Upgrade();
    void Stop();
    void OnTimer(int timerId);
    // `answerMs`: how long after the request's first transmission the reply came.
    int OnLoaderReply(std::uint8_t command, const std::uint8_t* payload, std::uint16_t length,
                      std::uint32_t answerMs = 0);
    int OnLoaderFailed(std::uint8_t command);
    // The device answered `command` with `replyCode`, a code that request did not ask for.
    int OnLoaderForeign(std::uint8_t command, std::uint8_t replyCode);
    // `event` is null when the notification has no header.
    bool OnDeviceChange(std::uint32_t eventType, const CDeviceEvent* event);
    // Convenience for hosts: dispatches a notification to the two handlers above.
    void OnNotification(const CLoaderNotification& notification);

    // Off by default, and the dialogs leave it so. On: "Upgrade" first asks the device
    // for the CRC of the image's window (CMD_VERIFY), then of the program flash before
    // and after it, and only when the window matches and the rest is erased (and the
    // file writes nothing outside program flash) starts the firmware (CMD_RUN) and
    // shows kTextAlreadyUpToDate instead of erasing.
    void SetSkipIfUnchanged(bool skip) { m_skipIfUnchanged = skip; }

    // Enables or disables one of the two capabilities by its button's id.
    void SetCapability(int controlId, bool enable);
    const CCapabilities& CurrentCapabilities() const { return m_caps; }

    bool Connected() const { return m_connected; }
    bool Upgrading() const { return m_upgrading; }
    std::uint32_t SavedButtons() const { return m_savedButtons; }

private:
    enum class ECheckStage : std::uint8_t { Window, Before, After };

    bool SendRequest(std::uint8_t command, CRequestTiming timing);
    void StartErase();
    void StartCheck();
    void ContinueCheck(const std::uint8_t* payload, std::uint16_t length);
    void FailUpgradeOnReply(std::uint8_t command, std::uint8_t replyCode);
    void RefreshProgress();
    bool DeviceHoldsImage(const std::uint8_t* payload, std::uint16_t length,
                          const ImageSummary& image);
    void ArmWatchdog(std::uint32_t periodMs);
    void ShowResult(const char* text, const char* caption, EBoxIcon icon,
                    CControllerOutcome outcome);
    void FinishLoad(bool loaded);
    void DisableBothIfDisconnected();

    IControllerHost& m_host;
    CLoaderEngine& m_engine;
    ILoaderSink& m_sink;
    CCipherSettings m_settings;
    bool m_upgrading = false;
    bool m_skipIfUnchanged = false;
    bool m_checking = false; // the CRCs asked for before erasing are awaited
    ECheckStage m_checkStage = ECheckStage::Window;
    ImageSummary m_checkImage;
    std::uint16_t m_checkErasedCrc = 0;
    EUpgradeStep m_step = EUpgradeStep::Connect;
    std::uint8_t m_awaited = 0;     // the request whose reply moves the upgrade on
    std::uint32_t m_watchdogMs = 0; // the period the watchdog was last armed with
    bool m_connected = false;
    // The open link's query is out and neither answered nor given up: the connection
    // poll leaves it to its attempts instead of reopening the link under it.
    bool m_querying = false;
    std::uint32_t m_queryAnswerMs = 0; // how long this connection's query took to answer
    int m_portKind = kPortKindHid;
    std::uint32_t m_savedButtons = 0; // one set per controller, not a stack
    CCapabilities m_caps;

    // The bar keeps the last values the engine reported; it reports only while
    // programming.
    std::uint32_t m_recordsRead = 0;
    std::uint32_t m_totalLines = 0;
    // From the first batch of an upgrade to its end of programming: progress then
    // keeps the watchdog alive.
    bool m_programming = false;
    // From "Upgrade" to the erase's reply or failure: the buttons are off meanwhile.
    bool m_erasing = false;
    std::uint32_t m_watchedRecords = 0; // records read at the last progress tick
    // What OnProgress last told the host during this upgrade; none before the first.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> m_pushedProgress;
    bool m_pushProgress = false; // from the start of programming to the verify

    bool m_fileLoaded = false; // a file loaded and not refused since
};

} // namespace vantrel
