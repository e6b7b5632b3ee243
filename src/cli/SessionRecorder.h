#pragma once
// `vantrel upgrade --record FILE`: writes the session as JSON Lines in the format of
// sim/SessionRecording.h, one line per frame or link event, each flushed at once so
// that a run that ends badly still leaves everything up to its end.

#include "engine/LoaderEngine.h"
#include "sim/SessionRecording.h"
#include "usb/ReportTransport.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel {

class CSessionRecorder {
public:
    // Null with a reason naming the path when the file cannot be written.
    static std::unique_ptr<CSessionRecorder>
    Create(const std::string& path, const CRecordingHeader& header, std::string& error);

    // The transport to use instead of `inner`, so that opens and removals are recorded.
    // The recorder must outlive it.
    std::unique_ptr<IReportTransport> Wrap(std::unique_ptr<IReportTransport> inner);
    // The engine's trace, given the frames first; `next` (may be empty) is called after.
    FrameTrace Trace(FrameTrace next);

    void Frame(ETraceDirection direction, const std::uint8_t* body, std::uint16_t length);
    void Link(ERecordedKind kind, const std::string& path);
    void Result(bool ok, const std::string& message);

private:
    explicit CSessionRecorder(std::ofstream out) : m_out(std::move(out)) {}
    void Write(CRecordedEvent& event);

    std::mutex m_mutex; // the worker writes frames, the host thread the rest
    std::ofstream m_out;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    // The request sent last and whether the device has spoken since, to number attempts.
    std::vector<std::uint8_t> m_lastRequest;
    std::uint16_t m_attempt = 0;
    bool m_answered = true;
};

} // namespace vantrel
