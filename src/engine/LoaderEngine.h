#pragma once
// The loader protocol: requests with retries and time-outs, run step by step (Poll)
// while the link is open. On the desktop a worker thread calls the step in a loop, and
// waits in the link's read for a report or for the wake-up that arming a request (or
// stopping) gives it, so a request goes out at once. A host without threads (the
// browser) calls the step itself, from its events and timers. The host submits requests
// and hears back through an ILoaderSink.
//
// A reply counts only for the request in flight: its code must be that request's and it
// must come after the request went out. A frame with the code of the request before
// (a repeat the device sent, or the answer to an earlier transmission that came after
// its time-out) or with that of a request not yet sent is dropped and traced; any other
// code answers the request in flight wrongly, and is reported as such.

#include "cipher/Cipher.h"
#include "codec/FrameCodec.h"
#include "engine/LoaderSink.h"
#include "image/FirmwareFile.h"
#include "platform/Clock.h"
#include "platform/EventSignal.h"
#include "usb/HidLink.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vantrel {

constexpr int kPortKindHid = 0;
constexpr std::uint16_t kReceiveCapacity = 245;
constexpr std::uint16_t kRecordBatchCapacity = 995;
constexpr int kRecordsPerBatch = 11;
// After a read that failed at once (the link is gone or broken) the worker pauses this
// long instead of its usual 1 ms, so it does not spin until the host closes the link.
constexpr std::uint32_t kReadErrorPauseMs = 20;

// Frames as they cross the link, for --trace. Called on the worker thread. Dropped: a
// frame the device sent that answers no request in flight (a repeat, a late answer).
enum class ETraceDirection : std::uint8_t { Sent, Received, Dropped };
using FrameTrace =
    std::function<void(ETraceDirection, const std::uint8_t* body, std::uint16_t length)>;

// Who calls the step: the engine's own worker thread, or the host.
enum class EEngineDrive : std::uint8_t { Worker, Host };

// What one step did.
struct CEngineStep {
    bool m_linkFailed = false; // the read found no usable link: closed, or failed at once
    bool m_received = false;   // a reply frame was completed (and handled or dropped)
    bool m_sent = false;       // a frame went out
};

class CLoaderEngine {
public:
    explicit CLoaderEngine(IClock& clock);
    ~CLoaderEngine(); // stops the worker before the link and the file go

    CLoaderEngine(const CLoaderEngine&) = delete;
    CLoaderEngine& operator=(const CLoaderEngine&) = delete;

    // Builds the file and link tables. Host thread, before the first load or open.
    void SetupKeys(const CCipherSettings& settings);
    CHidLink& Link() { return m_link; }
    const CHidLink& Link() const { return m_link; }
    CFirmwareFile& File() { return m_file; }
    void SetTrace(FrameTrace trace) { m_trace = std::move(trace); }

    void OpenPort(int portKind, int vendorId, int productId);
    bool IsPortOpen(int portKind) const;
    void ClosePort(int portKind);
    bool IsDevicePath(int portKind, const std::string& path) const;

    // Worker by default. With Host, StartWorker and StopWorker start and stop no thread:
    // they only open and close the window in which Poll works, and the host calls Poll
    // (after each report that arrives, after each request it submits, and every few
    // milliseconds for the re-sends' deadlines). Set while no worker runs.
    void SetDrive(EEngineDrive drive) { m_drive = drive; }

    // Starts the worker if none runs; always makes `sink` the notification target.
    void StartWorker(ILoaderSink* sink);
    // Asks the worker to leave and waits until it has. The worker leaves at the end of
    // its current pass: its report read, which the wake-up ends at once, and, when a
    // frame is due, its report writes (each at most kReportWriteTimeoutMs). It is never
    // killed or abandoned, since it uses the link and the file.
    void StopWorker();
    bool WorkerRunning() const;

    // One step: reads one report (the transport bounds the wait; kReportReadTimeoutMs
    // for blocking ones, less once a request is armed), decodes it, pairs a completed
    // reply with the request in flight (chaining programming batches, posting to the sink
    // on this thread) and sends the frame that is due. With EEngineDrive::Host it does
    // nothing unless started; with Worker only the worker calls it.
    CEngineStep Poll();

    // Builds and arms a request (attempts count every transmission; timeout in ms), and
    // wakes the worker to send it. False when there is nothing to send.
    bool SendCommand(std::uint8_t command, std::uint16_t attempts, std::uint16_t timeoutMs);
    // A CMD_VERIFY of any window of the device's memory instead of the image's (the CRC
    // sent is `crc`); the reply carries the device's CRC of that window.
    bool SendVerifyWindow(std::uint32_t start, std::uint32_t length, std::uint16_t crc,
                          std::uint16_t attempts, std::uint16_t timeoutMs);
    // Fills both only while the last command is CMD_PROGRAM.
    void GetProgress(std::uint32_t& recordsRead, std::uint32_t& totalLines) const;
    std::uint16_t CalculateImageCrc();
    // Loads a file's bytes the host read, or takes the text of a file loaded and checked
    // before.
    bool LoadBytes(std::span<const std::uint8_t> enciphered, const std::string& name);
    void AdoptTextOf(const CFirmwareFile& loaded);

    // Inspection for tests and the CLI.
    std::uint8_t LastCommand() const { return m_lastCommand.load(); }
    // The run request armed last has been written to the device. The device never
    // answers it, so this is all the host can know of it.
    bool RunSent() const { return m_runSent.load(); }
    // Changes whenever the link is opened or closed or the worker stopped. Every
    // notification carries the value it had when posted, so a host can drop those that
    // belong to a link it has since closed.
    std::uint32_t LinkGeneration() const { return m_linkGeneration.load(); }
    // The image window and CRC of the loaded file, as a verify request would send them.
    ImageSummary BuildImageSummary();

private:
    void WorkerProc();
    CEngineStep Step();
    void ReceiveStep(CEngineStep& step);
    void TransmitStep(CEngineStep& step);
    // A reply taken for the request in flight, which had this code.
    void HandleResponse(std::uint8_t code, const std::uint8_t* payload, std::uint16_t length,
                        std::uint32_t answerMs);
    // SendCommand's body; the caller holds m_requestMutex.
    bool BuildRequest(std::uint8_t command, std::uint16_t attempts, std::uint16_t timeoutMs);
    // The request in flight is over (answered, answered wrongly or failed): nothing more
    // is sent for it, and its code becomes the one whose late frames are dropped. The
    // caller holds m_requestMutex.
    void EndCurrentRequest();
    // Wakes a worker waiting in its read, from the host's thread.
    void WakeWorker();
    void Notify(std::uint32_t message, std::uint8_t command, const std::uint8_t* payload,
                std::uint16_t length, std::uint8_t replyCode = 0, std::uint32_t answerMs = 0);

    IClock& m_clock;
    CFrameCodec m_codec;
    CFirmwareFile m_file;
    CHidLink m_link;
    FrameTrace m_trace; // set before StartWorker; read by the worker
    std::atomic<ILoaderSink*> m_sink{nullptr};
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    // Ready from an armed request (or a stop) until the worker's next pass has read; the
    // worker's read and its pause both end when it is.
    CEventSignal m_wake;
    std::atomic<bool> m_runSent{false};
    EEngineDrive m_drive = EEngineDrive::Worker;
    bool m_hostDriving = false; // EEngineDrive::Host: between StartWorker and StopWorker
    std::atomic<std::uint8_t> m_lastCommand{0};
    std::atomic<std::uint32_t> m_linkGeneration{0};
    std::uint32_t m_workerGeneration = 0; // set before the worker starts; stamped on its posts
    int m_portKind = kPortKindHid;

    // The request as the worker sees it. Everything below, and the codec's request
    // buffer and transmit frame, change only under this lock, so the worker never
    // sees a half-built frame or new attempts with an old frame.
    std::mutex m_requestMutex;
    std::uint16_t m_bodyLength = 0; // request body with its CRC; 0 when nothing to send
    std::uint16_t m_attemptsLeft = 0;
    std::uint16_t m_storedAttempts = 0;
    std::uint16_t m_timeoutMs = 0;
    bool m_restart = true;
    std::optional<ImageSummary> m_verifyWindow; // set only while SendVerifyWindow builds
    bool m_waiting = false;                     // a transmission is out and its deadline runs
    std::uint32_t m_deadline = 0;
    // The request in flight, for pairing replies with it: its code (0: none), whether a
    // transmission of it has gone out and when the first did, and a number that tells it
    // from an earlier request of the same code.
    std::uint8_t m_currentCode = 0;
    bool m_currentSent = false;
    std::uint32_t m_firstSentAt = 0;
    std::uint32_t m_serial = 0;
    // The request before it, answered or not: its code on a frame marks a repeat or a
    // late answer.
    std::uint8_t m_previousCode = 0;
    // By command code: transmissions on this link that no answer has been taken for
    // yet. A frame of such a code, when it is not the request in flight's, is the late
    // answer to one of them (a re-sent erase answered twice, say), not a wrong code.
    std::array<std::uint16_t, CMD_RUN + 1> m_unanswered{};

    // Worker thread only.
    bool m_failed = false; // the request m_failedSerial ran out of attempts
    std::uint32_t m_failedSerial = 0;
    std::uint16_t m_sendLength = 0;
    std::uint16_t m_sendBodyLength = 0;
    std::array<std::uint8_t, kTransmitFrameSize> m_sendFrame{};
    std::array<std::uint8_t, kRequestBufferSize> m_sendBody{};
    std::array<std::uint8_t, kReceiveBufferSize> m_readScratch{};
};

} // namespace vantrel
