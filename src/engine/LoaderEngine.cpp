#include "engine/LoaderEngine.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace vantrel {
namespace {

// The run request is never answered: the device leaves the bootloader at once.
constexpr std::uint16_t kRunAttempts = 1;
constexpr std::uint16_t kRunTimeoutMs = 10;
constexpr std::uint32_t kWorkerPauseMs = 1;

void PutLittleEndian32(std::uint8_t* destination, std::uint32_t value) {
    destination[0] = std::uint8_t(value);
    destination[1] = std::uint8_t(value >> 8);
    destination[2] = std::uint8_t(value >> 16);
    destination[3] = std::uint8_t(value >> 24);
}

bool IsNotifiedCommand(std::uint8_t command) {
    return command >= CMD_QUERY && command <= CMD_VERIFY;
}

} // namespace

CLoaderEngine::CLoaderEngine(IClock& clock) : m_clock(clock) {}

CLoaderEngine::~CLoaderEngine() {
    // The worker uses the link and the file; both must outlive it.
    StopWorker();
}

void CLoaderEngine::SetupKeys(const CCipherSettings& settings) {
    CCipherKeys keys;
    keys.Setup(settings);
    m_file.SetFileKeys(keys.m_fileTable);
    m_link.SetLinkKeys(keys.m_linkTable);
}

void CLoaderEngine::OpenPort(int portKind, int vendorId, int productId) {
    // The worker reads the link without a lock, so it must not run while the link
    // changes under it.
    StopWorker();
    m_linkGeneration.fetch_add(1);
    {
        // A new link's device has been asked nothing yet: no frame on it is a repeat.
        std::lock_guard lock(m_requestMutex);
        m_currentCode = 0;
        m_currentSent = false;
        m_previousCode = 0;
        m_unanswered.fill(0);
    }
    m_runSent.store(false);
    m_portKind = portKind;
    if (m_portKind == kPortKindHid) {
        m_link.Open(vendorId, productId);
    }
}

bool CLoaderEngine::IsPortOpen(int portKind) const {
    return portKind == kPortKindHid && m_link.IsOpen();
}

void CLoaderEngine::ClosePort(int /*portKind*/) {
    StopWorker();
    m_linkGeneration.fetch_add(1);
    if (m_portKind == kPortKindHid) {
        m_link.Close();
    }
}

bool CLoaderEngine::IsDevicePath(int portKind, const std::string& path) const {
    return portKind == kPortKindHid && m_link.IsSamePath(path.c_str()) != 0;
}

void CLoaderEngine::StartWorker(ILoaderSink* sink) {
    m_sink.store(sink);
    if (m_drive == EEngineDrive::Host) {
        if (!m_hostDriving) {
            m_hostDriving = true;
            m_workerGeneration = m_linkGeneration.load();
        }
        return;
    }
    if (m_worker.joinable()) {
        if (!m_stop.load()) {
            return;
        }
        // Asked to stop from its own thread and not joined since: it is on its way out.
        m_worker.join();
    }
    m_stop.store(false);
    // A request that ran out while the last worker was being stopped (the unanswered
    // CMD_RUN as the device leaves) belongs to that run, not to the next link's query.
    m_failed = false;
    m_workerGeneration = m_linkGeneration.load();
    try {
        m_worker = std::thread(&CLoaderEngine::WorkerProc, this);
    } catch (const std::system_error&) {
        // No worker: armed requests stay unsent and the host's watchdog ends the step.
    }
}

void CLoaderEngine::StopWorker() {
    if (m_drive == EEngineDrive::Host) {
        if (m_hostDriving) {
            m_hostDriving = false;
            // What was posted so far belongs to the run that ends here.
            m_linkGeneration.fetch_add(1);
        }
        return;
    }
    if (!m_worker.joinable()) {
        return;
    }
    const bool onWorker = m_worker.get_id() == std::this_thread::get_id();
    if (!m_stop.load()) {
        m_stop.store(true);
        // What the worker posted so far belongs to the run that ends here.
        m_linkGeneration.fetch_add(1);
        // Out of its read now, not at the read's time-out.
        m_wake.Signal();
    }
    if (onWorker) {
        // Called from a sink on the worker itself: it leaves after this pass, and the
        // next StartWorker, StopWorker or the destructor joins it.
        return;
    }
    // The worker is finishing its pass: a report read or write, both of which the
    // transport bounds. Killing or detaching it instead would leave a thread using the
    // link and the file that our owner may free next.
    m_worker.join();
}

bool CLoaderEngine::WorkerRunning() const {
    if (m_drive == EEngineDrive::Host) {
        return m_hostDriving;
    }
    return m_worker.joinable() && !m_stop.load();
}

bool CLoaderEngine::SendCommand(std::uint8_t command, std::uint16_t attempts,
                                std::uint16_t timeoutMs) {
    bool built = false;
    {
        std::lock_guard lock(m_requestMutex);
        built = BuildRequest(command, attempts, timeoutMs);
    }
    if (built) {
        WakeWorker();
    }
    return built;
}

bool CLoaderEngine::SendVerifyWindow(std::uint32_t start, std::uint32_t length, std::uint16_t crc,
                                     std::uint16_t attempts, std::uint16_t timeoutMs) {
    bool built = false;
    {
        std::lock_guard lock(m_requestMutex);
        m_verifyWindow = ImageSummary{start, length, crc};
        built = BuildRequest(CMD_VERIFY, attempts, timeoutMs);
        m_verifyWindow.reset();
    }
    if (built) {
        WakeWorker();
    }
    return built;
}

void CLoaderEngine::WakeWorker() {
    // Only a worker waits; the host that drives the engine itself polls after arming.
    if (m_drive == EEngineDrive::Worker) {
        m_wake.Signal();
    }
}

void CLoaderEngine::EndCurrentRequest() {
    m_waiting = false;
    m_attemptsLeft = 0;
    if (m_currentCode != 0) {
        m_previousCode = m_currentCode;
    }
    m_currentCode = 0;
    m_currentSent = false;
}

bool CLoaderEngine::BuildRequest(std::uint8_t command, std::uint16_t attempts,
                                 std::uint16_t timeoutMs) {
    m_codec.ClearTransmit();
    m_bodyLength = 0;
    m_lastCommand.store(command);
    // Whatever the outcome, this is the request now: the one it replaces becomes the
    // request before, whose late frames are not answers to this one.
    if (m_currentCode != 0) {
        m_previousCode = m_currentCode;
    }
    m_currentCode = command;
    m_currentSent = false;
    ++m_serial;
    if (command == CMD_RUN) {
        m_runSent.store(false);
    }

    std::uint8_t* body = m_codec.RequestBuffer();
    std::uint16_t count = 0;
    switch (command) {
    case CMD_QUERY:
    case CMD_ERASE:
        body[0] = command;
        count = 1;
        break;
    case CMD_PROGRAM: {
        body[0] = command;
        if (m_restart) {
            m_file.SetRecordsRead(0);
            m_file.SetReaderPosition(0);
        }
        const std::uint16_t first = m_file.ReadRecord(body + 1, kRecordBatchCapacity);
        if (first == 0) {
            return false;
        }
        count = std::uint16_t(1 + first);
        // A record is at most kMaxRecordBytes long, so eleven of them stay far inside
        // the request buffer whatever capacity the reader is told.
        for (int i = 1; i < kRecordsPerBatch; ++i) {
            // The device keeps its address bases from frame to frame. A record that
            // sets or clears them therefore only ever opens a batch: a batch re-sent
            // after a lost reply then writes the same bytes at the same addresses.
            const std::optional<std::uint8_t> type = m_file.NextRecordType();
            if (type && *type != kRecordData) {
                break;
            }
            count = std::uint16_t(count + m_file.ReadRecord(body + count, kRecordBatchCapacity));
        }
        break;
    }
    case CMD_VERIFY: {
        body[0] = command;
        std::uint32_t start = 0;
        std::uint32_t length = 0;
        std::uint16_t crc = 0;
        if (m_verifyWindow) {
            start = m_verifyWindow->m_start;
            length = m_verifyWindow->m_length;
            crc = m_verifyWindow->m_crc;
        } else {
            const ImageSummary window = m_file.Window();
            start = window.m_start;
            length = window.m_length;
            crc = window.m_crc;
        }
        if (length == 0) {
            // Nothing was programmed: an empty window's CRC would match any device.
            return false;
        }
        PutLittleEndian32(body + 1, start);
        PutLittleEndian32(body + 5, length);
        body[9] = std::uint8_t(crc);
        body[10] = std::uint8_t(crc >> 8);
        count = 11;
        break;
    }
    case CMD_RUN:
        body[0] = command;
        count = 1;
        attempts = kRunAttempts;
        timeoutMs = kRunTimeoutMs;
        break;
    default:
        return false;
    }

    m_timeoutMs = timeoutMs;
    m_storedAttempts = attempts;
    m_codec.EncodeFrame(count);
    m_bodyLength = std::uint16_t(count + 2);
    // Arming last: the worker goes by attempts left, and the frame is complete now.
    m_attemptsLeft = attempts;
    return true;
}

void CLoaderEngine::GetProgress(std::uint32_t& recordsRead, std::uint32_t& totalLines) const {
    if (m_lastCommand.load() != CMD_PROGRAM) {
        return;
    }
    recordsRead = m_file.RecordsRead();
    totalLines = m_file.LineCount();
}

ImageSummary CLoaderEngine::BuildImageSummary() {
    std::lock_guard lock(m_requestMutex);
    return m_file.Window();
}

std::uint16_t CLoaderEngine::CalculateImageCrc() {
    // A text adopted unchecked is built, which moves the record reader; a batch built by
    // the worker at the same time (a stray programming reply) must see the reader before
    // or after it, not during.
    std::lock_guard lock(m_requestMutex);
    return m_file.Window().m_crc;
}

bool CLoaderEngine::LoadBytes(std::span<const std::uint8_t> enciphered, const std::string& name) {
    return m_file.LoadBytes(enciphered, name);
}

void CLoaderEngine::AdoptTextOf(const CFirmwareFile& loaded) {
    m_file.AdoptTextOf(loaded);
}

void CLoaderEngine::WorkerProc() {
    while (!m_stop.load()) {
        const CEngineStep step = Step();
        // A request armed meanwhile, or a stop, ends the pause too.
        const std::uint32_t pauseMs = step.m_linkFailed ? kReadErrorPauseMs : kWorkerPauseMs;
        m_clock.WaitUs(std::uint64_t(pauseMs) * 1000, m_wake.WaitObject());
    }
}

CEngineStep CLoaderEngine::Poll() {
    if (m_drive == EEngineDrive::Host && !m_hostDriving) {
        return {};
    }
    return Step();
}

CEngineStep CLoaderEngine::Step() {
    CEngineStep step;
    ReceiveStep(step);
    TransmitStep(step);
    return step;
}

void CLoaderEngine::ReceiveStep(CEngineStep& step) {
    std::uint16_t got = 0;
    if (m_portKind == kPortKindHid) {
        const CWaitObject wake =
            m_drive == EEngineDrive::Worker ? m_wake.WaitObject() : CWaitObject{};
        got = m_link.Read(m_readScratch.data(), kReceiveCapacity, wake);
    }
    // Taken: a request armed from here on wakes the next read, and one armed before is
    // seen by this pass's transmit step.
    m_wake.Clear();
    step.m_linkFailed = m_link.LastReadFailed();
    m_codec.ParseBytes(m_readScratch.data(), got);

    if (m_codec.FrameComplete()) {
        m_codec.ClearFrameComplete();
        const std::uint8_t* body = m_codec.ReceiveBuffer();
        const std::uint16_t length = m_codec.FillCount();
        const std::uint8_t code = body[0];
        enum class EPlace : std::uint8_t { Answer, Foreign, Dropped } place = EPlace::Dropped;
        std::uint8_t request = 0;
        std::uint32_t answerMs = 0;
        std::uint32_t serial = 0;
        {
            std::lock_guard lock(m_requestMutex);
            const bool inFlight = m_currentCode != 0 && m_currentSent;
            std::uint16_t* unanswered = code < m_unanswered.size() ? &m_unanswered[code] : nullptr;
            const bool earlier = (m_previousCode != 0 && code == m_previousCode) ||
                                 code == m_currentCode || (unanswered && *unanswered > 0);
            if (inFlight && code == m_currentCode) {
                place = EPlace::Answer;
                answerMs = m_clock.TickCount() - m_firstSentAt;
            } else if (inFlight && !earlier) {
                place = EPlace::Foreign;
            }
            // Anything else is no answer to the request in flight: a repeat of the request
            // before, a late answer to an earlier transmission, a frame with the code of a
            // request not sent yet, or one with nothing asked. Dropping it leaves the
            // request in flight running.
            if (unanswered && *unanswered > 0 && place != EPlace::Foreign) {
                --*unanswered;
            }
            if (place != EPlace::Dropped) {
                request = m_currentCode;
                serial = m_serial;
                EndCurrentRequest();
            }
        }
        if (m_trace) {
            m_trace(place == EPlace::Dropped ? ETraceDirection::Dropped : ETraceDirection::Received,
                    body, length);
        }
        step.m_received = true;
        if (place == EPlace::Dropped) {
            return;
        }
        if (m_failed && m_failedSerial == serial) {
            // Its last attempt ran out, but the answer came before the failure was told.
            m_failed = false;
        }
        // The decoder only completes bodies of at least three bytes: code and CRC.
        const auto payloadLength = std::uint16_t(length - 1 - kFrameCrcBytes);
        if (place == EPlace::Answer) {
            HandleResponse(code, body + 1, payloadLength, answerMs);
        } else if (IsNotifiedCommand(request)) {
            Notify(WM_LOADER_FOREIGN, request, nullptr, 0, code);
        }
        // A failure flagged for another request is reported on the next pass.
        return;
    }
    if (m_failed) {
        m_failed = false;
        std::uint8_t command = 0;
        {
            std::lock_guard lock(m_requestMutex);
            if (m_serial == m_failedSerial) {
                command = m_currentCode;
                EndCurrentRequest();
            }
        }
        if (IsNotifiedCommand(command)) {
            Notify(WM_LOADER_FAILED, command, nullptr, 0);
        }
    }
}

void CLoaderEngine::TransmitStep(CEngineStep& step) {
    std::uint8_t command = 0;
    std::uint32_t serial = 0;
    {
        std::lock_guard lock(m_requestMutex);
        if (!m_waiting) {
            if (m_attemptsLeft == 0) {
                return;
            }
            m_waiting = true;
            m_deadline = m_clock.TickCount() + m_timeoutMs;
        } else if (m_attemptsLeft == 0) {
            // The last transmission gets only the receive step that follows it.
            m_failed = true;
            m_failedSerial = m_serial;
            m_waiting = false;
            return;
        } else {
            const std::uint32_t now = m_clock.TickCount();
            if (now <= m_deadline) {
                return;
            }
            m_deadline = now + m_timeoutMs;
        }
        --m_attemptsLeft;
        // Taken as a copy so the write, which may block, runs without the lock.
        m_sendLength = m_codec.TransmitLength();
        std::copy_n(m_codec.TransmitFrame(), m_sendLength, m_sendFrame.begin());
        m_sendBodyLength = m_bodyLength;
        std::copy_n(m_codec.RequestBuffer(), m_sendBodyLength, m_sendBody.begin());
        command = m_currentCode;
        serial = m_serial;
    }
    if (m_trace && m_sendBodyLength > 0) {
        m_trace(ETraceDirection::Sent, m_sendBody.data(), m_sendBodyLength);
    }
    const std::uint32_t sentAt = m_clock.TickCount();
    bool written = false;
    if (m_portKind == kPortKindHid) {
        written = m_link.Write(m_sendFrame.data(), m_sendLength) != 0;
    }
    step.m_sent = true;
    if (!written) {
        // Nothing reached the device, so nothing that comes can answer it yet.
        return;
    }
    {
        std::lock_guard lock(m_requestMutex);
        if (command < m_unanswered.size()) {
            ++m_unanswered[command];
        }
        if (m_serial == serial && !m_currentSent) {
            m_currentSent = true;
            m_firstSentAt = sentAt;
        }
    }
    if (command == CMD_RUN) {
        m_runSent.store(true);
    }
}

void CLoaderEngine::HandleResponse(std::uint8_t code, const std::uint8_t* payload,
                                   std::uint16_t length, std::uint32_t answerMs) {
    switch (code) {
    case CMD_QUERY:
    case CMD_ERASE:
    case CMD_VERIFY:
        Notify(WM_LOADER_REPLY, code, payload, length, 0, answerMs);
        break;
    case CMD_PROGRAM: {
        bool built = false;
        {
            std::lock_guard lock(m_requestMutex);
            m_restart = false;
            built = BuildRequest(CMD_PROGRAM, m_storedAttempts, m_timeoutMs);
            m_restart = true;
        }
        if (!built) {
            Notify(WM_LOADER_REPLY, code, payload, length, 0, answerMs);
        }
        break;
    }
    default:
        // The run request: the device is leaving, and nobody waits for its answer.
        break;
    }
}

void CLoaderEngine::Notify(std::uint32_t message, std::uint8_t command, const std::uint8_t* payload,
                           std::uint16_t length, std::uint8_t replyCode, std::uint32_t answerMs) {
    ILoaderSink* sink = m_sink.load();
    if (sink == nullptr) {
        return;
    }
    CLoaderNotification notification;
    notification.m_message = message;
    notification.m_command = command;
    notification.m_replyCode = replyCode;
    notification.m_answerMs = answerMs;
    notification.m_linkGeneration = m_workerGeneration;
    // A copy, so the frames decoded after this one cannot change what the host reads.
    notification.m_payloadLength =
        std::uint16_t(std::min<std::size_t>(length, notification.m_payload.size()));
    if (payload != nullptr) {
        std::copy_n(payload, notification.m_payloadLength, notification.m_payload.begin());
    }
    sink->Post(notification);
}

} // namespace vantrel
