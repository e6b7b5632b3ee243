#pragma once
// `vantrel upgrade --record FILE`: writes the session as JSON Lines in the format of
// sim/SessionRecording.h, one line per frame or link event, each written at once. The
// lines go to a new file beside FILE, which takes FILE's place when the session ends
// (Result, Finish or the recorder's end, whether the upgrade succeeded or not): a run
// that dies half-way leaves FILE as it was, and its lines in the new file. A recording
// that could not be written in full never takes FILE's place: Finish says why.

#include "platform/Files.h"
#include "session/UpgradeSession.h"
#include "sim/SessionRecording.h"
#include "usb/ReportTransport.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel {

class CSessionRecorder {
public:
    // Null with a reason naming the path when the file cannot be written, and at once,
    // before anything is created, when `path` is the firmware file the header names
    // (header.m_file, as given: through another path or a hard link too) or exists and
    // is not a regular file (a FIFO or a device is never opened).
    static std::unique_ptr<CSessionRecorder>
    Create(const std::string& path, const CRecordingHeader& header, std::string& error);
    // Finishes the recording if Result or Finish has not.
    ~CSessionRecorder();

    // The transport to use instead of `inner`, so that opens and removals are recorded.
    // The recorder must outlive it.
    std::unique_ptr<IReportTransport> Wrap(std::unique_ptr<IReportTransport> inner);
    // The engine's trace, given the frames first; `next` (may be empty) is called after.
    FrameTrace Trace(FrameTrace next);

    void Frame(ETraceDirection direction, const std::uint8_t* body, std::uint16_t length);
    void Link(ERecordedKind kind, const std::string& path);
    // The last line: the outcome. Then finishes the recording.
    void Result(bool ok, const std::string& message);
    // Puts the recording in place of the file named at Create; later events are not
    // recorded. False, with the reason naming the path, when it could not be written;
    // the first call's answer is kept for later ones.
    bool Finish(std::string& error);

private:
    CSessionRecorder(std::string path, std::unique_ptr<CReplacementFile> file)
        : m_path(std::move(path)), m_file(std::move(file)) {}
    void Write(CRecordedEvent& event);
    bool FinishLocked();

    std::mutex m_mutex; // the worker writes frames, the host thread the rest
    const std::string m_path;
    std::unique_ptr<CReplacementFile> m_file; // null once finished
    bool m_finished = false;
    std::string m_finishError;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    // The request sent last and whether the device has spoken since, to number attempts.
    std::vector<std::uint8_t> m_lastRequest;
    std::uint16_t m_attempt = 0;
    bool m_answered = true;
};

} // namespace vantrel
