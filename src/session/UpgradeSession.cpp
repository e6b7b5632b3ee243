#include "session/UpgradeSession.h"

#include "codec/Commands.h"
#include "session/FirmwareLoad.h"

#include <algorithm>
#include <utility>

namespace vantrel {
namespace {

// A round never waits longer than this, so deadlines are met to within it.
constexpr std::uint32_t kLongestRoundMs = 50;
// Engine steps in one host-driven round: a reply chain is a few dozen; more means the
// host should have its turn and come back.
constexpr int kMaxPollsPerRound = 4096;

std::uint8_t HexPair(std::uint8_t high, std::uint8_t low) {
    auto digit = [](std::uint8_t c) -> std::uint8_t {
        if (c >= '0' && c <= '9') {
            return std::uint8_t(c - '0');
        }
        if (c >= 'A' && c <= 'F') {
            return std::uint8_t(c - 'A' + 10);
        }
        if (c >= 'a' && c <= 'f') {
            return std::uint8_t(c - 'a' + 10);
        }
        return 0;
    };
    return std::uint8_t(digit(high) << 4 | digit(low));
}

CLoadedFile DescribeLoadedFile(const CFirmwareFile& file, const ImageSummary& window) {
    CLoadedFile loaded;
    const std::size_t slash = file.Path().find_last_of("/\\");
    loaded.m_name = slash == std::string::npos ? file.Path() : file.Path().substr(slash + 1);
    loaded.m_bytes = file.Length();
    loaded.m_records = file.LineCount();
    loaded.m_window = window;
    return loaded;
}

} // namespace

std::uint32_t CLoadedFirmware::BytesOfRecords(std::uint32_t records) const {
    if (m_bytesBefore.empty()) {
        return 0;
    }
    return m_bytesBefore[std::min<std::size_t>(records, m_bytesBefore.size() - 1)];
}

namespace {

void CountBytes(CLoadedFirmware& loaded, std::span<const std::uint8_t> text) {
    // The engine reads one line per record, so record k is line k of the text.
    std::uint32_t total = 0;
    loaded.m_bytesBefore.push_back(0);
    std::size_t at = 0;
    while (at < text.size() && text[at] != 0) {
        std::size_t end = at;
        while (end < text.size() && text[end] != '\n' && text[end] != 0) {
            ++end;
        }
        if (end - at >= 9 && text[at] == ':' && HexPair(text[at + 7], text[at + 8]) == 0) {
            total += HexPair(text[at + 1], text[at + 2]);
        }
        loaded.m_bytesBefore.push_back(total);
        at = end + 1;
    }
}

} // namespace

std::shared_ptr<const CLoadedFirmware> DescribeFirmware(std::unique_ptr<CFirmwareFile> file,
                                                        CSigner signer, std::string sha256) {
    auto loaded = std::make_shared<CLoadedFirmware>();
    loaded->m_signer = std::move(signer);
    loaded->m_sha256 = std::move(sha256);
    loaded->m_image = file->Window();
    loaded->m_records = file->RecordCount();
    loaded->m_lines = file->LineCount();
    CountBytes(*loaded, file->Text());
    loaded->m_file = std::move(file);
    return loaded;
}

std::shared_ptr<const CLoadedFirmware> DescribeFirmware(const CFirmwareFile& file) {
    auto copy = std::make_unique<CFirmwareFile>();
    copy->AdoptTextOf(file);
    return DescribeFirmware(std::move(copy));
}

CFileLoadResult LoadFirmwareFile(const std::string& path, const CCipherSettings& settings,
                                 const CTrustedKeys& trusted) {
    CFileLoadResult result;
    result.m_firmware = LoadFirmware(path, settings, trusted, result.m_error);
    return result;
}

CUpgradeSession::CUpgradeSession(CSessionSetup setup, std::unique_ptr<IReportTransport> transport,
                                 IClock& clock, ISessionWait& wait, ISessionObserver& observer)
    : m_setup(std::move(setup)), m_clock(clock), m_wait(wait), m_observer(observer),
      m_timers(clock), m_engine(clock), m_controller(*this, m_engine, m_sink, m_setup.m_cipher) {
    if (m_setup.m_hostDrive) {
        m_engine.SetDrive(EEngineDrive::Host);
    }
    m_engine.Link().SetTransport(std::move(transport));
    m_controller.SetSkipIfUnchanged(m_setup.m_ifChanged);
}

CUpgradeSession::~CUpgradeSession() {
    // The worker goes first: it traces through m_userTrace and posts to m_sink.
    m_engine.StopWorker();
}

CSessionOutcome CUpgradeSession::Run() {
    Begin();
    while (!Step(kLongestRoundMs)) {
    }
    return *m_outcome;
}

void CUpgradeSession::Begin() {
    m_engine.SetTrace(
        [this](ETraceDirection direction, const std::uint8_t* body, std::uint16_t length) {
            if (direction == ETraceDirection::Sent && length > 0 && body[0] == CMD_QUERY) {
                m_queriesSent.fetch_add(1);
            }
            if (m_userTrace) {
                m_userTrace(direction, body, length);
            }
        });
    m_waitStart = m_clock.TickCount();
    if (m_setup.m_interactive && !m_setup.m_hostDrive) {
        // Now rather than at the first choice: what the face's loop watches is the same
        // from here on.
        m_fileLoad = std::make_unique<CBackgroundLoad>();
    }
    m_controller.ResetController();
    if (m_setup.m_firmware) {
        // Not through Load: the wait is not over before the first attempt.
        CLoadError refused;
        if (MeetsTrust(*m_setup.m_firmware, m_setup.m_trusted, refused)) {
            m_firmware = m_setup.m_firmware;
            m_controller.Load(*m_firmware->m_file);
        } else {
            m_controller.Refuse(refused);
        }
    }
    // The first attempt is now, not a polling period from now.
    m_controller.OnTimer(TIMER_CONNECT);
    NoteOpenDevice();
    Drive();
}

void CUpgradeSession::Stop() {
    m_stopRequested.store(true);
    m_stopSignal.Signal();
}

void CUpgradeSession::Load(std::span<const std::uint8_t> bytes, const std::string& name) {
    DropLoad();
    CLoadError error;
    if (auto firmware =
            LoadFirmwareBytes(bytes, name, nullptr, m_setup.m_cipher, m_setup.m_trusted, error)) {
        AdoptLoad({std::move(firmware), {}});
    } else {
        AdoptLoad({nullptr, error});
    }
}

void CUpgradeSession::Load(std::shared_ptr<const CLoadedFirmware> firmware) {
    DropLoad();
    if (CLoadError refused; !MeetsTrust(*firmware, m_setup.m_trusted, refused)) {
        AdoptLoad({nullptr, refused});
        return;
    }
    AdoptLoad({std::move(firmware), {}});
}

void CUpgradeSession::Refuse(const CLoadError& error) {
    DropLoad();
    AdoptLoad({nullptr, error});
}

void CUpgradeSession::LoadFile(const std::string& path) {
    if (m_outcome) {
        return;
    }
    if (!m_fileLoad) {
        // No thread to load on (a browser page): the load is this call's.
        DropLoad();
        AdoptLoad(LoadFirmwareFile(path, m_setup.m_cipher, m_setup.m_trusted));
        return;
    }
    // Whatever was under way or waited for the end of an upgrade is superseded.
    m_arrived.reset();
    // The loading thread gets its own copies: the settings may change while it reads.
    m_fileLoad->Start(path, [settings = m_setup.m_cipher,
                             trusted = m_setup.m_trusted](const std::string& chosen) {
        return LoadFirmwareFile(chosen, settings, trusted);
    });
    m_loading = true;
    m_controller.BeginLoad();
    Drive();
}

void CUpgradeSession::AdoptLoad(CFileLoadResult loaded) {
    m_loading = false;
    if (loaded.m_firmware) {
        // Set first: OnLoaded describes it rather than the engine's copy.
        m_firmware = std::move(loaded.m_firmware);
        m_controller.Load(*m_firmware->m_file);
    } else {
        m_controller.Refuse(loaded.m_error);
    }
    Drive();
}

void CUpgradeSession::DropLoad() {
    if (m_fileLoad) {
        m_fileLoad->Cancel();
    }
    m_arrived.reset();
    m_loading = false;
}

void CUpgradeSession::TakeLoad() {
    if (!m_loading || !m_fileLoad) {
        return;
    }
    // Taken even when it must wait, so that the loop does not wake for it again.
    if (std::optional<CFileLoadResult> taken = m_fileLoad->Take()) {
        m_arrived = std::move(taken);
    }
    // Never into a running upgrade, which ends with the file it began with: a file chosen
    // while every board is upgraded (one may start while the chooser is open) waits for
    // that board's outcome.
    if (!m_arrived || m_outcome || Upgrading()) {
        return;
    }
    AdoptLoad(*std::exchange(m_arrived, std::nullopt));
}

void CUpgradeSession::Settle() {
    Drive();
    TakeLoad();
}

bool CUpgradeSession::Upgrade() {
    if (m_outcome) {
        return false;
    }
    const bool started = m_controller.Upgrade();
    Drive();
    return started;
}

void CUpgradeSession::DeviceChanged(std::uint32_t eventType, const CDeviceEvent& event) {
    m_controller.OnDeviceChange(eventType, &event);
    NoteOpenDevice();
    // A removal may end an upgrade that a loaded file waited for.
    Settle();
}

std::vector<CWaitObject> CUpgradeSession::WaitObjects() const {
    std::vector<CWaitObject> objects{m_sink.WaitObject(), m_stopSignal.WaitObject()};
    if (m_fileLoad) {
        objects.push_back(m_fileLoad->WaitObject());
    }
    if (const IReportTransport* transport = m_engine.Link().Transport()) {
        if (const CWaitObject events = transport->EventWaitObject(); events.IsValid()) {
            objects.push_back(events);
        }
    }
    return objects;
}

std::optional<std::uint32_t> CUpgradeSession::NextDueMs() const {
    if (m_outcome) {
        return std::nullopt;
    }
    return m_timers.NextDue();
}

bool CUpgradeSession::Step(std::uint32_t maxWaitMs) {
    if (m_outcome) {
        return true;
    }
    std::uint32_t wait = maxWaitMs;
    if (const std::optional<std::uint32_t> due = m_timers.NextDue()) {
        wait = std::min(wait, *due);
    }
    const std::vector<CWaitObject> objects = WaitObjects();
    m_wait.Wait(objects, wait);
    PollEngine();
    Deliver();
    Settle();
    return m_outcome.has_value();
}

void CUpgradeSession::PollEngine() {
    if (!m_setup.m_hostDrive) {
        return;
    }
    for (int i = 0; i < kMaxPollsPerRound; ++i) {
        const CEngineStep step = m_engine.Poll();
        if (!step.m_received && !step.m_sent) {
            break;
        }
    }
}

void CUpgradeSession::Deliver() {
    for (const CLoaderNotification& n : m_sink.TakeAll()) {
        if (!m_identified && n.m_message == WM_LOADER_REPLY && n.m_command == CMD_QUERY &&
            n.m_linkGeneration == m_engine.LinkGeneration()) {
            m_identified = true;
            CDeviceIdentity identity;
            identity.m_path = m_engine.Link().DevicePath();
            identity.m_queryReply.assign(n.m_payload.begin(),
                                         n.m_payload.begin() + n.m_payloadLength);
            m_observer.OnIdentity(identity);
        }
        m_controller.OnNotification(n);
        if (m_outcome) {
            return;
        }
    }
    if (IReportTransport* transport = m_engine.Link().Transport()) {
        for (const CDeviceEvent& event : transport->TakeEvents()) {
            m_controller.OnDeviceChange(event.m_event, &event);
        }
    }
    m_timers.FireDue([this](int id) {
        if (!m_outcome) {
            m_controller.OnTimer(id);
        }
    });
    NoteOpenDevice();
}

void CUpgradeSession::NoteOpenDevice() {
    if (m_engine.IsPortOpen(kPortKindHid)) {
        if (!m_firstOpen) {
            m_firstOpen = m_clock.TickCount();
        }
        m_devicePath = m_engine.Link().DevicePath();
    }
}

void CUpgradeSession::Drive() {
    if (m_outcome) {
        return;
    }
    if (m_stopRequested.load()) {
        CSessionOutcome outcome = Base(EOutcome::Interrupted, m_step);
        if (m_pending) {
            // The result was in; only the device's leaving was awaited.
            outcome = *m_pending;
            outcome.m_runUnsent = !m_engine.RunSent();
        }
        Finish(outcome);
        return;
    }
    if (m_stage == EStage::Leaving) {
        if (!m_controller.Connected() || std::int32_t(m_clock.TickCount() - m_leaveDeadline) >= 0) {
            CSessionOutcome outcome = *std::exchange(m_pending, std::nullopt);
            outcome.m_leftBootloader = !m_controller.Connected();
            outcome.m_runUnsent = !outcome.m_leftBootloader && !m_engine.RunSent();
            Conclude(std::move(outcome));
        }
        return;
    }
    if (m_setup.m_interactive) {
        return;
    }
    switch (m_stage) {
    case EStage::Connecting:
        if (!m_setup.m_upgrade && m_controller.Connected()) {
            return;
        }
        if (m_setup.m_upgrade && m_controller.Connected() && Capabilities().m_upgrade) {
            m_stage = EStage::Upgrading;
            m_controller.Upgrade();
            return;
        }
        ConcludeWaiting();
        break;
    case EStage::Leaving:
    case EStage::Upgrading:
    case EStage::Done:
        break;
    }
}

void CUpgradeSession::ConcludeWaiting() {
    const std::uint32_t now = m_clock.TickCount();
    std::uint32_t deadline = m_waitStart + m_setup.m_waitMs;
    if (m_firstOpen && std::int32_t(m_firstOpen.value() + kAnswerGraceMs - deadline) > 0) {
        deadline = *m_firstOpen + kAnswerGraceMs;
    }
    if (std::int32_t(now - deadline) < 0) {
        return;
    }
    if (m_firstOpen) {
        CSessionOutcome outcome = Base(EOutcome::NotAnswering, EUpgradeStep::Connect);
        outcome.m_command = CMD_QUERY;
        outcome.m_queriesSent = m_queriesSent.load();
        outcome.m_stillPresent = m_engine.IsPortOpen(kPortKindHid);
        Finish(outcome);
        return;
    }
    CSessionOutcome outcome = Base(EOutcome::NoDevice, EUpgradeStep::Connect);
    if (IReportTransport* transport = m_engine.Link().Transport()) {
        for (const CDeviceInfo& device : transport->Enumerate()) {
            if (device.m_vendorId == kBootloaderVendorId &&
                device.m_productId == kBootloaderProductId && !device.m_accessible) {
                outcome.m_kind = EOutcome::NotAccessible;
                outcome.m_devicePath = device.m_path;
                outcome.m_problem = device.m_problem;
                break;
            }
        }
        if (outcome.m_kind == EOutcome::NoDevice) {
            outcome.m_problem = m_engine.Link().LastProblem();
        }
    }
    Finish(outcome);
}

CSessionOutcome CUpgradeSession::FromController(const CControllerOutcome& ended) const {
    CSessionOutcome outcome = Base(ended.m_kind, ended.m_step);
    outcome.m_command = ended.m_command;
    outcome.m_replyCode = ended.m_replyCode;
    outcome.m_waitedMs = ended.m_waitedMs;
    outcome.m_slowAnswerMs = ended.m_slowAnswerMs;
    if (ended.m_kind == EOutcome::VerificationFailed || ended.m_kind == EOutcome::Completed ||
        ended.m_kind == EOutcome::AlreadyUpToDate) {
        outcome.m_imageCrc = ended.m_imageCrc;
        outcome.m_deviceCrc = ended.m_deviceCrc;
    }
    outcome.m_dialogText = ended.m_text;
    outcome.m_dialogCaption = ended.m_caption;
    outcome.m_dialogWarning = ended.m_warning;
    if (ended.m_kind == EOutcome::NotAnswering) {
        outcome.m_queriesSent = m_queriesSent.load();
        outcome.m_stillPresent = m_engine.IsPortOpen(kPortKindHid);
    }
    return outcome;
}

void CUpgradeSession::OnOutcome(const CControllerOutcome& ended) {
    if (m_outcome) {
        return;
    }
    CSessionOutcome outcome = FromController(ended);
    if (outcome.Succeeded()) {
        // The run request was armed just before: the outcome is told once the device
        // has left for its firmware (or had time to), so that it can say so, and so
        // that no engine goes before the worker has sent that request.
        m_pending = outcome;
        m_stage = EStage::Leaving;
        m_leaveDeadline = m_clock.TickCount() + kRunGraceMs;
        Drive();
        return;
    }
    Conclude(std::move(outcome));
}

void CUpgradeSession::Conclude(CSessionOutcome outcome) {
    m_upgradeOpen = false;
    if (!m_setup.m_interactive) {
        Finish(std::move(outcome));
        return;
    }
    m_stage = EStage::Connecting;
    m_observer.OnOutcome(outcome);
    ReportCapabilities();
}

void CUpgradeSession::OnLoaded(const CLoadResult& result) {
    CSessionLoad load;
    load.m_result = result;
    if (result.m_loaded) {
        if (!m_firmware || m_firmware->m_file->Text().data() != m_engine.File().Text().data()) {
            m_firmware = DescribeFirmware(m_engine.File());
        }
        load.m_file = DescribeLoadedFile(*m_firmware->m_file, m_firmware->m_image);
    } else {
        // A refused file replaces the one before: nothing is left to program.
        m_firmware.reset();
    }
    if (!m_outcome) {
        m_observer.OnLoaded(load);
    }
    if (!m_setup.m_interactive && !result.m_loaded && m_stage == EStage::Connecting) {
        CSessionOutcome outcome = Base(EOutcome::RefusedFile, EUpgradeStep::Connect);
        outcome.m_dialogText = result.m_text;
        outcome.m_problem = result.m_problem;
        Finish(outcome);
    }
}

CSessionOutcome CUpgradeSession::Base(EOutcome kind, EUpgradeStep step) const {
    CSessionOutcome outcome;
    outcome.m_kind = kind;
    outcome.m_step = step;
    outcome.m_devicePath = m_devicePath;
    if (m_firmware) {
        outcome.m_image = m_firmware->m_image;
        outcome.m_imageCrc = m_firmware->m_image.m_crc;
        outcome.m_signer = m_firmware->m_signer;
    }
    outcome.m_checked = m_check.has_value();
    outcome.m_check = m_check.value_or(ECheckVerdict::Unchanged);
    outcome.m_records = m_progress.m_recordsDone;
    outcome.m_bytes = m_progress.m_bytesDone;
    outcome.m_recordsTotal = m_firmware ? m_firmware->m_lines : 0;
    outcome.m_bytesTotal = m_firmware ? m_firmware->DataBytes() : 0;
    if (kind == EOutcome::Completed && m_firmware) {
        // Every record went out and the device confirmed the window.
        outcome.m_records = m_firmware->m_records;
        outcome.m_bytes = m_firmware->DataBytes();
    } else if (kind == EOutcome::AlreadyUpToDate) {
        outcome.m_records = 0;
        outcome.m_bytes = 0;
    }
    if (kind == EOutcome::NotAnswering || kind == EOutcome::NotAccessible) {
        outcome.m_waitedMs = Elapsed(m_waitStart);
    } else if (kind == EOutcome::NoDevice) {
        // The wait given, not the moment the last look ended: no device came within it.
        outcome.m_waitedMs = m_setup.m_waitMs;
    }
    outcome.m_elapsedMs = m_upgradeBegan ? Elapsed(m_upgradeStart) : 0;
    return outcome;
}

void CUpgradeSession::Finish(CSessionOutcome outcome) {
    m_stage = EStage::Done;
    // Nothing is loaded after the end, and the session waits for no load to end.
    DropLoad();
    m_outcome = std::move(outcome);
    m_observer.OnOutcome(*m_outcome);
}

void CUpgradeSession::OnPhase(EUpgradePhase phase) {
    switch (phase) {
    case EUpgradePhase::Waiting:
    case EUpgradePhase::Connected:
        if (m_upgradeOpen) {
            // The device left mid-upgrade; the outcome says so, not a new wait.
            return;
        }
        m_step = EUpgradeStep::Connect;
        if (phase == EUpgradePhase::Waiting) {
            m_identified = false;
        }
        break;
    case EUpgradePhase::Checking:
    case EUpgradePhase::Erasing:
        if (!m_upgradeOpen) {
            // The first phase of an upgrade: its figures start here.
            m_upgradeOpen = true;
            m_upgradeBegan = true;
            m_upgradeStart = m_clock.TickCount();
            m_check.reset();
            m_progress = {};
            if (m_firmware) {
                m_progress.m_recordsTotal = m_firmware->m_lines;
                m_progress.m_bytesTotal = m_firmware->DataBytes();
            }
            ReportCapabilities();
        }
        m_step = phase == EUpgradePhase::Checking ? EUpgradeStep::Check : EUpgradeStep::Erase;
        break;
    case EUpgradePhase::Programming:
        m_step = EUpgradeStep::Program;
        break;
    case EUpgradePhase::Verifying:
        m_step = EUpgradeStep::Verify;
        break;
    case EUpgradePhase::Done:
        break;
    }
    if (m_stage != EStage::Leaving && !m_outcome) {
        m_observer.OnPhase(phase);
    }
}

void CUpgradeSession::OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) {
    if (m_stage == EStage::Leaving || m_outcome) {
        return;
    }
    m_progress.m_recordsDone = recordsSent;
    m_progress.m_recordsTotal = recordsTotal;
    m_progress.m_bytesDone = m_firmware ? m_firmware->BytesOfRecords(recordsSent) : 0;
    m_observer.OnProgress(m_progress);
}

void CUpgradeSession::OnCheckVerdict(ECheckVerdict verdict) {
    m_check = verdict;
    m_observer.OnCheckVerdict(verdict);
}

CCapabilities CUpgradeSession::Capabilities() const {
    return m_upgradeOpen ? CCapabilities{} : m_controller.CurrentCapabilities();
}

void CUpgradeSession::ReportCapabilities() {
    const CCapabilities now = Capabilities();
    if (now != m_reportedCaps && !m_outcome) {
        m_reportedCaps = now;
        m_observer.OnCapabilities(now);
    }
}

void CUpgradeSession::OnCapabilities(const CCapabilities& /*capabilities*/) {
    ReportCapabilities();
}

void CUpgradeSession::OnConnection(bool connected) {
    if (!m_outcome) {
        m_observer.OnConnection(connected);
    }
}

void CUpgradeSession::OnBar(std::uint16_t upper, std::uint16_t position) {
    if (!m_outcome) {
        m_observer.OnBar(upper, position);
    }
}

void CUpgradeSession::OnVerified(bool matches) {
    if (!m_outcome) {
        m_observer.OnVerified(matches);
    }
}

} // namespace vantrel
