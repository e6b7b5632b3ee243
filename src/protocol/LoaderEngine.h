#pragma once
// The loader protocol: requests with retries and time-outs, run by one worker thread
// while the link is open. The host thread submits requests and hears back through an
// ILoaderSink.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cipher/Cipher.h"
#include "image/FirmwareFile.h"
#include "protocol/Clock.h"
#include "protocol/FrameCodec.h"
#include "protocol/LoaderSink.h"
#include "usb/HidLink.h"

namespace vantrel {

constexpr int kPortKindHid = 0;
constexpr std::uint16_t kReceiveCapacity = 245;
constexpr std::uint16_t kRecordBatchCapacity = 995;
constexpr int kRecordsPerBatch = 11;
constexpr std::uint32_t kStopWaitMs = 1000;

// Frames as they cross the link, for --trace. Called on the worker thread.
enum class ETraceDirection : std::uint8_t { Sent, Received };
using FrameTrace = std::function<void(ETraceDirection, const std::uint8_t* body, std::uint16_t length)>;

class CLoaderEngine {
public:
    explicit CLoaderEngine(IClock& clock);
    ~CLoaderEngine(); // stops the worker before the link and the file go

    CLoaderEngine(const CLoaderEngine&) = delete;
    CLoaderEngine& operator=(const CLoaderEngine&) = delete;

    // Builds the file and link tables. Host thread, before the first load or open.
    void SetupKeys(const CCipherSettings& settings);
    CHidLink& Link() { return m_link; }
    CFirmwareFile& File() { return m_file; }
    void SetTrace(FrameTrace trace) { m_trace = std::move(trace); }

    void OpenPort(int portKind, int vendorId, int productId);
    bool IsPortOpen(int portKind) const;
    void ClosePort(int portKind);
    bool IsDevicePath(int portKind, const std::string& path) const;

    // Starts the worker if none runs; always makes `sink` the notification target.
    void StartWorker(ILoaderSink* sink);
    // Asks the worker to leave and waits for it, at most kStopWaitMs. Never kills it.
    void StopWorker();
    bool WorkerRunning() const;

    // Builds and arms a request (attempts count every transmission; timeout in ms).
    // False when there is nothing to send.
    bool SendCommand(std::uint8_t command, std::uint16_t attempts, std::uint16_t timeoutMs);
    // Fills both only while the last command is CMD_PROGRAM.
    void GetProgress(std::uint32_t& recordsRead, std::uint32_t& totalLines) const;
    std::uint16_t CalculateImageCrc();
    bool LoadHexFile(const CFirmwareFile::FileChooser& choose);

    // Inspection for tests and the CLI.
    std::uint8_t LastCommand() const { return m_lastCommand.load(); }

private:
    // Implementation is the engine developer's; see LoaderEngine.cpp.
    void WorkerProc();
    void ReceiveStep();
    void TransmitStep();
    void HandleResponse();

    IClock& m_clock;
    CFrameCodec m_codec;
    CFirmwareFile m_file;
    CHidLink m_link;
    FrameTrace m_trace;
    ILoaderSink* m_sink = nullptr;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_exited{false};
    std::atomic<std::uint8_t> m_lastCommand{0};
    int m_portKind = kPortKindHid;
};

} // namespace vantrel
