#include "ui/UpgradeController.h"

#include <algorithm>
#include <utility>

namespace vantrel {
namespace {

constexpr std::uint32_t kConnectPollMs = 400;
constexpr std::uint32_t kConnectSlowMs = 5000;
constexpr std::uint32_t kProgressMs = 300;
constexpr std::uint32_t kProgrammingWatchMs = 10000;

struct CRequestTiming {
    std::uint16_t m_attempts;
    std::uint16_t m_timeoutMs;
};
constexpr CRequestTiming kQueryTiming{30, 200};
constexpr CRequestTiming kEraseTiming{3, 8000};
constexpr CRequestTiming kProgramTiming{3, 500};
constexpr CRequestTiming kVerifyTiming{3, 5000};
constexpr CRequestTiming kRunTiming{1, 10};

// A watchdog that covers a whole request gives it every attempt and a second more, so
// that it only fires when the request ended without a reply and without a failure (a
// reply with another code ends a request silently).
constexpr std::uint32_t kWatchdogGraceMs = 1000;
constexpr std::uint32_t WholeBudgetMs(CRequestTiming timing) {
    return std::uint32_t(timing.m_attempts) * timing.m_timeoutMs + kWatchdogGraceMs;
}
constexpr std::uint32_t kEraseWatchMs = WholeBudgetMs(kEraseTiming);
constexpr std::uint32_t kVerifyWatchMs = WholeBudgetMs(kVerifyTiming);

constexpr std::uint32_t kFirstRemovalEvent = kDeviceQueryRemove;
constexpr std::uint32_t kLastRemovalEvent = kDeviceTypeSpecific;
constexpr std::uint32_t kProgressBarMax = 0xFFFF;

const char* const kTextConnected = "Connected";
const char* const kTextDisconnected = "Disconnected";
const char* const kTextLoadFailed = "Hex file loading failed!";
const char* const kCaptionLoad = "Load hex error";
// Two blanks: the watchdog's box must stay distinguishable from the engine's.
const char* const kTextWatchdogFailed = "Programming  failed!";
const char* const kTextRequestFailed = "Programming failed!";
const char* const kTextVerifyFailed = "Verification failed!";
const char* const kCaptionUpgradeError = "Upgrade error";
const char* const kTextCompleted = "Programming completed!";
const char* const kCaptionFinished = "Upgrade finished";

bool SendRequest(CLoaderEngine& engine, std::uint8_t command, CRequestTiming timing) {
    return engine.SendCommand(command, timing.m_attempts, timing.m_timeoutMs);
}

std::string DescribeLoadError(const CLoadError& error) {
    if (error.m_line == 0) {
        return error.m_message;
    }
    return "line " + std::to_string(error.m_line) + ": " + error.m_message;
}

} // namespace

CUpgradeController::CUpgradeController(IControllerHost& host, CLoaderEngine& engine,
                                       ILoaderSink& sink, const CCipherSettings& settings)
    : m_host(host), m_engine(engine), m_sink(sink), m_settings(settings) {}

void CUpgradeController::ResetController() {
    m_upgrading = false;
    m_host.EnableButton(IDC_LOADER, false);
    m_host.EnableButton(IDC_UPGRADE, false);
    m_connected = false;
    m_portKind = kPortKindHid;
    m_engine.SetupKeys(m_settings);
    m_host.SetTimer(TIMER_CONNECT, kConnectPollMs);
    m_host.OnPhase(EUpgradePhase::Waiting);
}

void CUpgradeController::TryConnect() {
    // The link is only ever opened or closed while no worker runs.
    if (m_engine.IsPortOpen(m_portKind)) {
        m_engine.StopWorker();
        m_engine.ClosePort(m_portKind);
    }
    m_engine.OpenPort(m_portKind, kBootloaderVendorId, kBootloaderProductId);
    if (!m_engine.IsPortOpen(m_portKind)) {
        return;
    }
    m_engine.StartWorker(&m_sink);
    SendRequest(m_engine, CMD_QUERY, kQueryTiming);
    m_host.SetTimer(TIMER_PROGRESS, kProgressMs);
    StoreButtonStates(kStoreSave);
    m_host.EnableButton(IDC_LOADER, false);
    m_host.EnableButton(IDC_UPGRADE, false);
}

void CUpgradeController::Disconnect() {
    m_connected = false;
    m_engine.StopWorker();
    if (m_engine.IsPortOpen(m_portKind)) {
        m_engine.ClosePort(m_portKind);
    }
    m_host.SetStatusText(kTextDisconnected);
    m_host.EnableButton(IDC_LOADER, false);
    m_host.EnableButton(IDC_UPGRADE, false);
    m_host.OnPhase(EUpgradePhase::Waiting);
}

void CUpgradeController::StoreButtonStates(int mode) {
    if (mode == kStoreSave) {
        auto keep = [this](std::uint32_t bit, bool enabled) {
            m_savedButtons = enabled ? (m_savedButtons | bit) : (m_savedButtons & ~bit);
        };
        keep(kSavedLoaderBit, m_host.IsButtonEnabled(IDC_LOADER));
        keep(kSavedUpgradeBit, m_host.IsButtonEnabled(IDC_UPGRADE));
        return;
    }
    m_host.EnableButton(IDC_LOADER, (m_savedButtons & kSavedLoaderBit) != 0);
    m_host.EnableButton(IDC_UPGRADE, (m_savedButtons & kSavedUpgradeBit) != 0);
}

void CUpgradeController::OnBnClickedLoader() {
    StoreButtonStates(kStoreSave);
    m_engine.File().SetReaderPosition(0);
    m_upgrading = false;
    if (m_engine.LoadHexFile([this] { return m_host.ChooseHexFile(); })) {
        m_host.EnableButton(IDC_UPGRADE, true);
        return;
    }
    const CLoadError& error = m_engine.File().LastError();
    std::string detail;
    if (error.m_cause != ELoadError::Cancelled) {
        // The refused file has replaced the old one, so there is nothing left to
        // program; a later restore must not offer "Upgrade" again either.
        m_host.EnableButton(IDC_UPGRADE, false);
        m_savedButtons &= ~kSavedUpgradeBit;
        detail = DescribeLoadError(error);
    }
    m_host.ShowMessageBox(kTextLoadFailed, kCaptionLoad, EBoxIcon::Warning, detail);
}

void CUpgradeController::OnBnClickedUpgrade() {
    StoreButtonStates(kStoreSave);
    m_host.EnableButton(IDC_LOADER, false);
    m_host.EnableButton(IDC_UPGRADE, false);
    m_upgrading = true;
    m_programming = false;
    m_pushProgress = false;
    m_checking = m_skipIfUnchanged;
    if (m_checking) {
        // Nothing is erased before the device has told what it holds.
        SendRequest(m_engine, CMD_VERIFY, kVerifyTiming);
    } else {
        m_erasing = true;
        SendRequest(m_engine, CMD_ERASE, kEraseTiming);
        ArmWatchdog(kEraseWatchMs);
    }
    // While connected its next expiry only ends the polling.
    m_host.SetTimer(TIMER_CONNECT, kConnectSlowMs);
    if (!m_checking) {
        m_host.OnPhase(EUpgradePhase::Erasing);
    }
}

bool CUpgradeController::DeviceHoldsImage(const std::uint8_t* payload, std::uint16_t length) {
    // The device's CRC of the window, low byte first; a reply too short to hold one
    // cannot confirm anything.
    const bool haveCrc = payload != nullptr && length >= 2;
    const auto deviceCrc = std::uint16_t(haveCrc ? payload[0] | payload[1] << 8 : 0);
    const ImageSummary image = m_engine.BuildImageSummary();
    return haveCrc && image.m_length != 0 && deviceCrc == image.m_crc;
}

void CUpgradeController::OnTimer(int timerId) {
    switch (timerId) {
    case TIMER_PROGRESS:
        RefreshProgress();
        break;
    case TIMER_CONNECT:
        if (m_connected) {
            m_host.KillTimer(TIMER_CONNECT);
        } else {
            TryConnect();
        }
        break;
    case TIMER_WATCHDOG:
        m_host.KillTimer(TIMER_WATCHDOG);
        if (m_erasing) {
            // The buttons are off until the erase reply brings back those saved at
            // "Upgrade"; with no reply to come, bring them back here, so that the
            // outcome is that of a stalled programming phase.
            m_erasing = false;
            if (m_connected) {
                StoreButtonStates(kStoreRestore);
            }
        }
        StoreButtonStates(kStoreSave);
        m_upgrading = false;
        m_host.EnableButton(IDC_UPGRADE, false);
        ShowResult(kTextWatchdogFailed, kCaptionUpgradeError, EBoxIcon::Warning);
        break;
    default:
        break;
    }
}

void CUpgradeController::RefreshProgress() {
    // Left untouched unless the engine is programming, so the bar holds the last values.
    m_engine.GetProgress(m_recordsRead, m_totalLines);

    // The watchdog measures a stall: every batch that went through buys another period.
    if (m_upgrading && m_programming && m_recordsRead > m_watchedRecords) {
        ArmWatchdog(kProgrammingWatchMs);
    }
    m_watchedRecords = m_recordsRead;

    std::uint32_t upper = m_totalLines;
    // A last record without a line end is read but not counted as a line.
    std::uint32_t position = std::min(m_recordsRead, m_totalLines);
    if (upper > kProgressBarMax) {
        position = std::uint32_t(std::uint64_t(position) * kProgressBarMax / upper);
        upper = kProgressBarMax;
    }
    m_host.SetProgressRange(std::uint16_t(upper));
    m_host.SetProgressPos(std::uint16_t(position));

    const std::pair counts{std::min(m_recordsRead, m_totalLines), m_totalLines};
    if (m_upgrading && m_pushProgress && m_pushedProgress != counts) {
        m_pushedProgress = counts;
        m_host.OnProgress(counts.first, counts.second);
    }
}

int CUpgradeController::OnLoaderReply(std::uint8_t command, const std::uint8_t* payload,
                                      std::uint16_t length) {
    switch (command) {
    case CMD_QUERY:
        if (!m_connected) {
            m_host.SetStatusText(kTextConnected);
            m_host.OnPhase(EUpgradePhase::Connected);
        }
        m_host.EnableButton(IDC_LOADER, true);
        m_connected = true;
        break;
    case CMD_ERASE:
        m_erasing = false;
        if (m_upgrading) {
            SendRequest(m_engine, CMD_PROGRAM, kProgramTiming);
            m_programming = true;
            m_watchedRecords = 0;
            // The counts held from an earlier upgrade are not this one's progress.
            m_pushProgress = true;
            m_pushedProgress.reset();
            m_host.OnPhase(EUpgradePhase::Programming);
        }
        ArmWatchdog(kProgrammingWatchMs);
        StoreButtonStates(kStoreRestore);
        break;
    case CMD_PROGRAM:
        m_programming = false;
        // The last batch is in: show it now rather than at the next tick, which comes
        // after the verify request and so would no longer see the programming counts.
        RefreshProgress();
        m_pushProgress = false;
        ArmWatchdog(kVerifyWatchMs);
        StoreButtonStates(kStoreRestore);
        if (m_upgrading) {
            m_host.OnPhase(EUpgradePhase::Verifying);
            // The engine refuses to verify an empty window, whose CRC would match
            // any device: nothing was programmed, so the upgrade failed.
            if (!SendRequest(m_engine, CMD_VERIFY, kVerifyTiming)) {
                m_host.KillTimer(TIMER_WATCHDOG);
                m_upgrading = false;
                m_host.EnableButton(IDC_UPGRADE, false);
                ShowResult(kTextRequestFailed, kCaptionUpgradeError, EBoxIcon::Warning);
                StoreButtonStates(kStoreRestore);
            }
        }
        m_host.KillTimer(TIMER_CONNECT);
        m_host.SetTimer(TIMER_CONNECT, kConnectSlowMs);
        break;
    case CMD_VERIFY: {
        m_host.KillTimer(TIMER_WATCHDOG);
        if (std::exchange(m_checking, false) && m_upgrading) {
            if (DeviceHoldsImage(payload, length)) {
                m_upgrading = false;
                SendRequest(m_engine, CMD_RUN, kRunTiming);
                ShowResult(kTextAlreadyUpToDate, kCaptionFinished, EBoxIcon::None);
            } else {
                m_erasing = true;
                SendRequest(m_engine, CMD_ERASE, kEraseTiming);
                ArmWatchdog(kEraseWatchMs);
                m_host.OnPhase(EUpgradePhase::Erasing);
            }
            break;
        }
        const bool upgrading = m_upgrading;
        m_upgrading = false;
        if (!upgrading) {
            break;
        }
        const bool verified = DeviceHoldsImage(payload, length);
        m_host.OnVerified(verified);
        if (verified) {
            // Sent before the box: the device restarts while the user reads it.
            SendRequest(m_engine, CMD_RUN, kRunTiming);
            ShowResult(kTextCompleted, kCaptionFinished, EBoxIcon::None);
        } else {
            ShowResult(kTextVerifyFailed, kCaptionUpgradeError, EBoxIcon::Warning);
        }
        break;
    }
    default:
        break;
    }
    DisableBothIfDisconnected();
    return 1;
}

int CUpgradeController::OnLoaderFailed(std::uint8_t command) {
    const bool ended = m_upgrading;
    m_upgrading = false;
    m_checking = false;
    m_erasing = false;
    if (command >= CMD_QUERY && command <= CMD_VERIFY) {
        if (ended) {
            // This box reports the upgrade's end; the watchdog, left running, would
            // report the same upgrade a second time.
            m_host.KillTimer(TIMER_WATCHDOG);
        }
        m_host.EnableButton(IDC_UPGRADE, false);
        ShowResult(kTextRequestFailed, kCaptionUpgradeError, EBoxIcon::Warning);
        StoreButtonStates(kStoreRestore);
    }
    DisableBothIfDisconnected();
    return 1;
}

bool CUpgradeController::OnDeviceChange(std::uint32_t eventType, const CDeviceEvent* event) {
    if (event == nullptr || event->m_deviceType != kDeviceTypeInterface) {
        return true;
    }
    // Arrival is ignored: polling finds the device.
    if (eventType >= kFirstRemovalEvent && eventType <= kLastRemovalEvent &&
        m_engine.IsDevicePath(m_portKind, event->m_path)) {
        Disconnect();
        m_host.SetTimer(TIMER_CONNECT, kConnectPollMs);
    }
    return true;
}

void CUpgradeController::OnNotification(const CLoaderNotification& notification) {
    // Posted before the link it came from was closed: that device is gone, and its
    // reply must not mark the present one connected or move an upgrade on.
    if (notification.m_linkGeneration != m_engine.LinkGeneration()) {
        return;
    }
    if (notification.m_message == WM_LOADER_REPLY) {
        OnLoaderReply(notification.m_command, notification.m_payload.data(),
                      notification.m_payloadLength);
    } else if (notification.m_message == WM_LOADER_FAILED) {
        OnLoaderFailed(notification.m_command);
    }
}

void CUpgradeController::ArmWatchdog(std::uint32_t periodMs) {
    m_host.KillTimer(TIMER_WATCHDOG);
    m_host.SetTimer(TIMER_WATCHDOG, periodMs);
}

void CUpgradeController::ShowResult(const char* text, const char* caption, EBoxIcon icon) {
    m_host.OnPhase(EUpgradePhase::Done);
    m_host.ShowMessageBox(text, caption, icon, {});
}

void CUpgradeController::DisableBothIfDisconnected() {
    if (!m_connected) {
        m_host.EnableButton(IDC_LOADER, false);
        m_host.EnableButton(IDC_UPGRADE, false);
    }
}

} // namespace vantrel
