#include "controller/UpgradeController.h"

#include "codec/Crc16.h"
#include "image/FlashLayout.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

const char* const kTextLoadFailed = VANTREL_TEXT("Hex file loading failed!");
const char* const kCaptionLoad = VANTREL_TEXT("Load hex error");
// Two blanks: the watchdog's box must stay distinguishable from the engine's.
const char* const kTextWatchdogFailed = VANTREL_TEXT("Programming  failed!");
const char* const kTextRequestFailed = VANTREL_TEXT("Programming failed!");
const char* const kTextVerifyFailed = VANTREL_TEXT("Verification failed!");
const char* const kCaptionUpgradeError = VANTREL_TEXT("Upgrade error");
const char* const kTextCompleted = VANTREL_TEXT("Programming completed!");
const char* const kCaptionFinished = VANTREL_TEXT("Upgrade finished");

constexpr std::uint32_t kConnectPollMs = 400;
constexpr std::uint32_t kConnectSlowMs = 5000;
constexpr std::uint32_t kProgressMs = 300;
constexpr std::uint32_t kProgrammingWatchMs = 10000;

constexpr CRequestTiming kQueryTiming{30, 200};
constexpr CRequestTiming kEraseTiming{3, 8000};
constexpr CRequestTiming kProgramTiming{3, 500};
constexpr CRequestTiming kVerifyTiming{3, 5000};
constexpr CRequestTiming kRunTiming{1, 10};

// A watchdog that covers a whole request gives it every attempt and a second more, so
// that it only fires when the request ended with neither a reply nor a failure (the
// engine gone, a notification lost).
constexpr std::uint32_t kWatchdogGraceMs = 1000;
constexpr std::uint32_t WholeBudgetMs(CRequestTiming timing) {
    return std::uint32_t(timing.m_attempts) * timing.m_timeoutMs + kWatchdogGraceMs;
}
constexpr std::uint32_t kEraseWatchMs = WholeBudgetMs(kEraseTiming);
constexpr std::uint32_t kVerifyWatchMs = WholeBudgetMs(kVerifyTiming);

constexpr std::uint32_t kFirstRemovalEvent = kDeviceQueryRemove;
constexpr std::uint32_t kLastRemovalEvent = kDeviceTypeSpecific;
constexpr std::uint32_t kProgressBarMax = 0xFFFF;

// The whole time the engine gives a request before it reports the failure: a time-out
// after each transmission but the last, which gets only the receive pass that follows
// it. Three erase attempts of 8 s each end after 16 s, not 24.
std::uint32_t RequestBudgetMs(const CRequestTiming& timing) {
    return timing.m_attempts > 1 ? std::uint32_t(timing.m_attempts - 1) * timing.m_timeoutMs : 0;
}

std::uint32_t RequestBudgetMs(std::uint8_t command) {
    switch (command) {
    case CMD_QUERY:
        return RequestBudgetMs(kQueryTiming);
    case CMD_ERASE:
        return RequestBudgetMs(kEraseTiming);
    case CMD_PROGRAM:
        return RequestBudgetMs(kProgramTiming);
    case CMD_VERIFY:
        return RequestBudgetMs(kVerifyTiming);
    default:
        return 0;
    }
}

// The CRC a device reports for `length` bytes of erased flash.
std::uint16_t ErasedCrc(std::uint32_t length) {
    const std::vector<std::uint8_t> erased(length, 0xFF);
    return ComputeCrc16(erased.data(), length);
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

void CUpgradeController::SetCapability(int controlId, bool enable) {
    CCapabilities caps = m_caps;
    if (controlId == IDC_LOADER) {
        caps.m_load = enable;
    } else if (controlId == IDC_UPGRADE) {
        caps.m_upgrade = enable;
    } else {
        return;
    }
    if (caps != m_caps) {
        m_caps = caps;
        m_host.OnCapabilities(m_caps);
    }
}

void CUpgradeController::ResetController() {
    m_upgrading = false;
    SetCapability(IDC_LOADER, false);
    SetCapability(IDC_UPGRADE, false);
    m_connected = false;
    m_portKind = kPortKindHid;
    m_engine.SetupKeys(m_settings);
    m_host.SetTimer(TIMER_CONNECT, kConnectPollMs);
    m_host.OnPhase(EUpgradePhase::Waiting);
}

bool CUpgradeController::SendRequest(std::uint8_t command, CRequestTiming timing) {
    if (command != CMD_RUN) {
        m_awaited = command;
    }
    return m_engine.SendCommand(command, timing.m_attempts, timing.m_timeoutMs);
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
    m_querying = SendRequest(CMD_QUERY, kQueryTiming);
    m_queryAnswerMs = 0;
    m_host.SetTimer(TIMER_PROGRESS, kProgressMs);
    StoreButtonStates(kStoreSave);
    SetCapability(IDC_LOADER, false);
    SetCapability(IDC_UPGRADE, false);
}

void CUpgradeController::Disconnect() {
    m_connected = false;
    m_querying = false;
    m_engine.StopWorker();
    if (m_engine.IsPortOpen(m_portKind)) {
        m_engine.ClosePort(m_portKind);
    }
    m_host.OnConnection(false);
    SetCapability(IDC_LOADER, false);
    SetCapability(IDC_UPGRADE, false);
    m_host.OnPhase(EUpgradePhase::Waiting);
}

void CUpgradeController::StoreButtonStates(int mode) {
    if (mode == kStoreSave) {
        auto keep = [this](std::uint32_t bit, bool enabled) {
            m_savedButtons = enabled ? (m_savedButtons | bit) : (m_savedButtons & ~bit);
        };
        keep(kSavedLoaderBit, m_caps.m_load);
        keep(kSavedUpgradeBit, m_caps.m_upgrade);
        return;
    }
    SetCapability(IDC_LOADER, (m_savedButtons & kSavedLoaderBit) != 0);
    SetCapability(IDC_UPGRADE, (m_savedButtons & kSavedUpgradeBit) != 0);
}

void CUpgradeController::Load(std::span<const std::uint8_t> bytes, const std::string& name) {
    StoreButtonStates(kStoreSave);
    m_engine.File().SetReaderPosition(0);
    m_upgrading = false;
    FinishLoad(m_engine.LoadBytes(bytes, name));
}

void CUpgradeController::Load(const CFirmwareFile& checked) {
    StoreButtonStates(kStoreSave);
    m_engine.File().SetReaderPosition(0);
    m_upgrading = false;
    m_engine.AdoptTextOf(checked);
    FinishLoad(true);
}

void CUpgradeController::Refuse(const CLoadError& error) {
    StoreButtonStates(kStoreSave);
    m_upgrading = false;
    m_engine.File().Reject(error);
    FinishLoad(false);
}

void CUpgradeController::BeginLoad() {
    SetCapability(IDC_UPGRADE, false);
    m_savedButtons &= ~kSavedUpgradeBit;
    m_fileLoaded = false;
}

void CUpgradeController::FinishLoad(bool loaded) {
    CLoadResult result;
    if (loaded) {
        // A file loaded before any board answered waits for one: nothing to upgrade yet.
        SetCapability(IDC_UPGRADE, m_connected);
        m_fileLoaded = true;
        result.m_loaded = true;
        m_host.OnLoaded(result);
        return;
    }
    // The refused file has replaced the old one, so there is nothing left to program;
    // a later restore must not offer "Upgrade" again either.
    const CLoadError& error = m_engine.File().LastError();
    SetCapability(IDC_UPGRADE, false);
    m_savedButtons &= ~kSavedUpgradeBit;
    m_fileLoaded = false;
    result.m_problem = DescribeLoadError(error);
    result.m_error = error;
    result.m_text = kTextLoadFailed;
    result.m_caption = kCaptionLoad;
    m_host.OnLoaded(result);
}

void CUpgradeController::OnBnClickedUpgrade() {
    StoreButtonStates(kStoreSave);
    SetCapability(IDC_LOADER, false);
    SetCapability(IDC_UPGRADE, false);
    m_upgrading = true;
    m_programming = false;
    m_pushProgress = false;
    m_checking = false;
    // While connected its next expiry only ends the polling.
    m_host.SetTimer(TIMER_CONNECT, kConnectSlowMs);
    if (m_skipIfUnchanged) {
        StartCheck();
    } else {
        StartErase();
    }
}

bool CUpgradeController::Upgrade() {
    if (!m_caps.m_upgrade || m_upgrading || !m_connected) {
        return false;
    }
    OnBnClickedUpgrade();
    return true;
}

void CUpgradeController::Stop() {
    m_upgrading = false;
    m_checking = false;
    m_erasing = false;
    m_programming = false;
    m_connected = false;
    m_querying = false;
    m_engine.StopWorker();
    if (m_engine.IsPortOpen(m_portKind)) {
        m_engine.ClosePort(m_portKind);
    }
    for (const int id : {TIMER_PROGRESS, TIMER_CONNECT, TIMER_WATCHDOG}) {
        m_host.KillTimer(id);
    }
    SetCapability(IDC_LOADER, false);
    SetCapability(IDC_UPGRADE, false);
}

void CUpgradeController::StartErase() {
    m_checking = false;
    m_erasing = true;
    m_step = EUpgradeStep::Erase;
    SendRequest(CMD_ERASE, kEraseTiming);
    ArmWatchdog(kEraseWatchMs);
    m_host.OnPhase(EUpgradePhase::Erasing);
}

void CUpgradeController::StartCheck() {
    // Nothing is erased before the device has told what it holds.
    m_checkImage = m_engine.BuildImageSummary();
    if (!m_checkImage.AllInWindow()) {
        // No CRC can tell whether the device holds those bytes.
        m_host.OnCheckVerdict(ECheckVerdict::BytesOutsideFlash);
        StartErase();
        return;
    }
    m_checking = true;
    m_step = EUpgradeStep::Check;
    m_checkStage = ECheckStage::Window;
    m_host.OnPhase(EUpgradePhase::Checking);
    SendRequest(CMD_VERIFY, kVerifyTiming);
    ArmWatchdog(kVerifyWatchMs);
}

// The window holds the image; now program flash before and after it must be erased, as
// a full upgrade would leave it, or the device does not hold exactly this firmware.
void CUpgradeController::ContinueCheck(const std::uint8_t* payload, std::uint16_t length) {
    const bool haveCrc = payload != nullptr && length >= 2;
    const auto deviceCrc = std::uint16_t(haveCrc ? payload[0] | payload[1] << 8 : 0);
    const std::uint32_t windowEnd = m_checkImage.m_start + m_checkImage.m_length;
    auto askErased = [&](ECheckStage stage, std::uint32_t start, std::uint32_t bytes) {
        m_checkStage = stage;
        m_checkErasedCrc = ErasedCrc(bytes);
        m_awaited = CMD_VERIFY;
        m_engine.SendVerifyWindow(start, bytes, m_checkErasedCrc, kVerifyTiming.m_attempts,
                                  kVerifyTiming.m_timeoutMs);
        ArmWatchdog(kVerifyWatchMs);
    };
    switch (m_checkStage) {
    case ECheckStage::Window:
        if (!DeviceHoldsImage(payload, length, m_checkImage)) {
            m_host.OnCheckVerdict(ECheckVerdict::DifferentImage);
            StartErase();
            return;
        }
        if (m_checkImage.m_start > kFlashImageBase) {
            askErased(ECheckStage::Before, kFlashImageBase, m_checkImage.m_start - kFlashImageBase);
            return;
        }
        [[fallthrough]];
    case ECheckStage::Before:
        if (m_checkStage == ECheckStage::Before && (!haveCrc || deviceCrc != m_checkErasedCrc)) {
            m_host.OnCheckVerdict(ECheckVerdict::StaleBeforeWindow);
            StartErase();
            return;
        }
        if (windowEnd < kFlashImageEnd) {
            askErased(ECheckStage::After, windowEnd, kFlashImageEnd - windowEnd);
            return;
        }
        break;
    case ECheckStage::After:
        if (!haveCrc || deviceCrc != m_checkErasedCrc) {
            m_host.OnCheckVerdict(ECheckVerdict::StaleAfterWindow);
            StartErase();
            return;
        }
        break;
    }
    m_checking = false;
    m_upgrading = false;
    m_host.KillTimer(TIMER_WATCHDOG);
    m_host.OnCheckVerdict(ECheckVerdict::Unchanged);
    m_step = EUpgradeStep::Run;
    SendRequest(CMD_RUN, kRunTiming);
    CControllerOutcome outcome;
    outcome.m_kind = EOutcome::AlreadyUpToDate;
    outcome.m_step = EUpgradeStep::Check;
    outcome.m_imageCrc = m_checkImage.m_crc;
    outcome.m_deviceCrc = m_checkImage.m_crc;
    ShowResult(kTextAlreadyUpToDate, kCaptionFinished, EBoxIcon::None, outcome);
}

bool CUpgradeController::DeviceHoldsImage(const std::uint8_t* payload, std::uint16_t length,
                                          const ImageSummary& image) {
    // The device's CRC of the window, low byte first; a reply too short to hold one
    // cannot confirm anything.
    const bool haveCrc = payload != nullptr && length >= 2;
    const auto deviceCrc = std::uint16_t(haveCrc ? payload[0] | payload[1] << 8 : 0);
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
        } else if (!m_querying || !m_engine.IsPortOpen(m_portKind)) {
            // A query still within its attempts is left to them: reopening the link
            // would lose an answer on its way, and a device slower than the poll would
            // never be heard.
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
        {
            CControllerOutcome outcome;
            outcome.m_kind = EOutcome::NoReply;
            outcome.m_step = m_step;
            outcome.m_command = m_awaited;
            outcome.m_waitedMs = m_watchdogMs;
            m_upgrading = false;
            m_checking = false;
            SetCapability(IDC_UPGRADE, false);
            ShowResult(kTextWatchdogFailed, kCaptionUpgradeError, EBoxIcon::Warning, outcome);
        }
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
    m_host.OnBar(std::uint16_t(upper), std::uint16_t(position));

    const std::pair counts{std::min(m_recordsRead, m_totalLines), m_totalLines};
    if (m_upgrading && m_pushProgress && m_pushedProgress != counts) {
        m_pushedProgress = counts;
        m_host.OnProgress(counts.first, counts.second);
    }
}

int CUpgradeController::OnLoaderReply(std::uint8_t command, const std::uint8_t* payload,
                                      std::uint16_t length, std::uint32_t answerMs) {
    // The engine posts only the answer to the request in flight, so a reply of another
    // code was posted for a request that has since been replaced (and a device that
    // answers wrongly is told by OnLoaderForeign): it must not move this upgrade on. A
    // query's reply is harmless whenever it comes.
    if (m_upgrading && command != CMD_QUERY && command != m_awaited) {
        DisableBothIfDisconnected();
        return 1;
    }
    switch (command) {
    case CMD_QUERY:
        if (m_querying) {
            m_querying = false;
            m_queryAnswerMs = answerMs;
        }
        if (!m_connected) {
            m_host.OnConnection(true);
            m_host.OnPhase(EUpgradePhase::Connected);
            // The file stays loaded for the next board.
            if (m_fileLoaded) {
                SetCapability(IDC_UPGRADE, true);
            }
        }
        SetCapability(IDC_LOADER, true);
        m_connected = true;
        break;
    case CMD_ERASE:
        m_erasing = false;
        if (m_upgrading) {
            m_step = EUpgradeStep::Program;
            SendRequest(CMD_PROGRAM, kProgramTiming);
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
            m_step = EUpgradeStep::Verify;
            m_host.OnPhase(EUpgradePhase::Verifying);
            // The engine refuses to verify an empty window, whose CRC would match
            // any device: nothing was programmed, so the upgrade failed.
            if (!SendRequest(CMD_VERIFY, kVerifyTiming)) {
                m_host.KillTimer(TIMER_WATCHDOG);
                m_upgrading = false;
                SetCapability(IDC_UPGRADE, false);
                CControllerOutcome outcome;
                outcome.m_kind = EOutcome::RefusedFile;
                outcome.m_step = EUpgradeStep::Verify;
                ShowResult(kTextRequestFailed, kCaptionUpgradeError, EBoxIcon::Warning, outcome);
                StoreButtonStates(kStoreRestore);
            }
        }
        m_host.KillTimer(TIMER_CONNECT);
        m_host.SetTimer(TIMER_CONNECT, kConnectSlowMs);
        break;
    case CMD_VERIFY: {
        m_host.KillTimer(TIMER_WATCHDOG);
        if (m_checking && m_upgrading) {
            ContinueCheck(payload, length);
            break;
        }
        m_checking = false;
        const bool upgrading = m_upgrading;
        m_upgrading = false;
        if (!upgrading) {
            break;
        }
        CControllerOutcome outcome;
        outcome.m_step = EUpgradeStep::Verify;
        outcome.m_command = CMD_VERIFY;
        // Built once: for a large file the build is most of this turn of the host's loop.
        const ImageSummary image = m_engine.BuildImageSummary();
        outcome.m_imageCrc = image.m_crc;
        outcome.m_deviceCrc =
            std::uint16_t(payload != nullptr && length >= 2 ? payload[0] | payload[1] << 8 : 0);
        const bool verified = DeviceHoldsImage(payload, length, image);
        m_host.OnVerified(verified);
        if (verified) {
            // Sent before the box: the device restarts while the user reads it.
            m_step = EUpgradeStep::Run;
            SendRequest(CMD_RUN, kRunTiming);
            outcome.m_kind = EOutcome::Completed;
            ShowResult(kTextCompleted, kCaptionFinished, EBoxIcon::None, outcome);
        } else {
            outcome.m_kind = EOutcome::VerificationFailed;
            ShowResult(kTextVerifyFailed, kCaptionUpgradeError, EBoxIcon::Warning, outcome);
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
    if (command == CMD_QUERY && m_querying && !m_connected && !m_upgrading &&
        m_engine.IsPortOpen(m_portKind)) {
        // The device is there but has not answered yet: ask again on the same link, so
        // that an answer still on its way is heard, until the host's wait gives up.
        m_querying = SendRequest(CMD_QUERY, kQueryTiming);
        return 1;
    }
    m_querying = m_querying && command != CMD_QUERY;
    const bool ended = m_upgrading;
    CControllerOutcome outcome;
    outcome.m_kind = ended || m_connected ? EOutcome::NoReply : EOutcome::NotAnswering;
    outcome.m_step = ended ? m_step : EUpgradeStep::Connect;
    outcome.m_command = command;
    outcome.m_waitedMs = RequestBudgetMs(command);
    if (ended && m_queryAnswerMs > outcome.m_waitedMs) {
        // Its answers come later than this request waits for one.
        outcome.m_slowAnswerMs = m_queryAnswerMs;
    }
    m_upgrading = false;
    m_checking = false;
    m_erasing = false;
    if (command >= CMD_QUERY && command <= CMD_VERIFY) {
        if (ended) {
            // This box reports the upgrade's end; the watchdog, left running, would
            // report the same upgrade a second time.
            m_host.KillTimer(TIMER_WATCHDOG);
        }
        SetCapability(IDC_UPGRADE, false);
        ShowResult(kTextRequestFailed, kCaptionUpgradeError, EBoxIcon::Warning, outcome);
        StoreButtonStates(kStoreRestore);
    }
    DisableBothIfDisconnected();
    return 1;
}

int CUpgradeController::OnLoaderForeign(std::uint8_t command, std::uint8_t replyCode) {
    if (m_upgrading) {
        FailUpgradeOnReply(command, replyCode);
    } else if (command == CMD_QUERY && m_querying && !m_connected) {
        // The device answers, but not as this bootloader does: asking again would only
        // hear the same.
        m_querying = false;
        FailUpgradeOnReply(command, replyCode);
    }
    DisableBothIfDisconnected();
    return 1;
}

void CUpgradeController::FailUpgradeOnReply(std::uint8_t command, std::uint8_t replyCode) {
    CControllerOutcome outcome;
    outcome.m_kind = EOutcome::DeviceFailure;
    outcome.m_step = m_upgrading ? m_step : EUpgradeStep::Connect;
    outcome.m_command = command;
    outcome.m_replyCode = replyCode;
    m_upgrading = false;
    m_checking = false;
    m_erasing = false;
    m_programming = false;
    m_host.KillTimer(TIMER_WATCHDOG);
    SetCapability(IDC_UPGRADE, false);
    ShowResult(kTextRequestFailed, kCaptionUpgradeError, EBoxIcon::Warning, outcome);
    StoreButtonStates(kStoreRestore);
}

bool CUpgradeController::OnDeviceChange(std::uint32_t eventType, const CDeviceEvent* event) {
    if (event == nullptr || event->m_deviceType != kDeviceTypeInterface) {
        return true;
    }
    // Arrival is ignored: polling finds the device.
    if (eventType >= kFirstRemovalEvent && eventType <= kLastRemovalEvent &&
        m_engine.IsDevicePath(m_portKind, event->m_path)) {
        const bool upgrading = m_upgrading;
        CControllerOutcome outcome;
        outcome.m_kind = EOutcome::Removed;
        outcome.m_step = m_step;
        if (upgrading) {
            m_host.KillTimer(TIMER_WATCHDOG);
            m_upgrading = false;
            m_checking = false;
            m_erasing = false;
            m_programming = false;
        }
        Disconnect();
        m_host.SetTimer(TIMER_CONNECT, kConnectPollMs);
        if (upgrading) {
            // Told now, and only once the link is closed: left to the watchdog, the end
            // would come many seconds later with no word of its cause, and in
            // each-board mode after the next board had started.
            ShowResult(kTextRequestFailed, kCaptionUpgradeError, EBoxIcon::Warning, outcome);
        }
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
                      notification.m_payloadLength, notification.m_answerMs);
    } else if (notification.m_message == WM_LOADER_FAILED) {
        OnLoaderFailed(notification.m_command);
    } else if (notification.m_message == WM_LOADER_FOREIGN) {
        OnLoaderForeign(notification.m_command, notification.m_replyCode);
    }
}

void CUpgradeController::ArmWatchdog(std::uint32_t periodMs) {
    m_watchdogMs = periodMs;
    m_host.KillTimer(TIMER_WATCHDOG);
    m_host.SetTimer(TIMER_WATCHDOG, periodMs);
}

void CUpgradeController::ShowResult(const char* text, const char* caption, EBoxIcon icon,
                                    CControllerOutcome outcome) {
    outcome.m_text = text;
    outcome.m_caption = caption;
    outcome.m_warning = icon == EBoxIcon::Warning;
    m_host.OnPhase(EUpgradePhase::Done);
    m_host.OnOutcome(outcome);
}

void CUpgradeController::DisableBothIfDisconnected() {
    if (!m_connected) {
        SetCapability(IDC_LOADER, false);
        SetCapability(IDC_UPGRADE, false);
    }
}

} // namespace vantrel
