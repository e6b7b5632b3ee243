#include "cli/SessionRecorder.h"

#include "usb/RecordingTransport.h"

#include <algorithm>

namespace vantrel {

namespace {

std::span<const std::uint8_t> BytesOf(const std::string& line) {
    return {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()};
}

} // namespace

std::unique_ptr<CSessionRecorder> CSessionRecorder::Create(const std::string& path,
                                                           const CRecordingHeader& header,
                                                           std::string& error) {
    if (!header.m_file.empty() && IsSameFile(path, header.m_file)) {
        error = path + ": is the firmware file " + header.m_file;
        return nullptr;
    }
    CFileError fileError;
    std::unique_ptr<CReplacementFile> file = CReplacementFile::Create(path, fileError);
    if (!file) {
        error = path + ": " + fileError.m_message;
        return nullptr;
    }
    if (!file->Write(BytesOf(RecordingHeaderLine(header) + "\n"))) {
        file->Commit(fileError); // fails, with the write's reason, and removes the new file
        error = path + ": " + fileError.m_message;
        return nullptr;
    }
    return std::unique_ptr<CSessionRecorder>(new CSessionRecorder(path, std::move(file)));
}

CSessionRecorder::~CSessionRecorder() {
    std::lock_guard lock(m_mutex);
    FinishLocked();
}

bool CSessionRecorder::Finish(std::string& error) {
    std::lock_guard lock(m_mutex);
    const bool finished = FinishLocked();
    error = m_finishError;
    return finished;
}

bool CSessionRecorder::FinishLocked() {
    if (!m_finished) {
        m_finished = true;
        CFileError error;
        if (!m_file->Commit(error)) {
            m_finishError = m_path + ": " + error.m_message;
        }
        m_file.reset();
    }
    return m_finishError.empty();
}

std::unique_ptr<IReportTransport> CSessionRecorder::Wrap(std::unique_ptr<IReportTransport> inner) {
    return std::make_unique<CRecordingTransport>(
        std::move(inner),
        [this](ERecordedKind kind, const std::string& path) { Link(kind, path); });
}

FrameTrace CSessionRecorder::Trace(FrameTrace next) {
    return [this, next = std::move(next)](ETraceDirection direction, const std::uint8_t* body,
                                          std::uint16_t length) {
        Frame(direction, body, length);
        if (next) {
            next(direction, body, length);
        }
    };
}

void CSessionRecorder::Frame(ETraceDirection direction, const std::uint8_t* body,
                             std::uint16_t length) {
    if (body == nullptr || length == 0) {
        return;
    }
    std::lock_guard lock(m_mutex);
    CRecordedEvent event;
    event.m_kind = ERecordedKind::Frame;
    event.m_fromHost = direction == ETraceDirection::Sent;
    event.m_code = body[0];
    event.m_bodyLength = length;
    event.m_digest = FrameDigest(body, length);
    if (event.m_fromHost) {
        // The same bytes again with no word from the device: the engine's re-send.
        const bool resend = !m_answered && m_lastRequest.size() == length &&
                            std::equal(m_lastRequest.begin(), m_lastRequest.end(), body);
        m_attempt = resend ? std::uint16_t(m_attempt + 1) : 1;
        m_lastRequest.assign(body, body + length);
        m_answered = false;
        event.m_attempt = m_attempt;
        if (KeepsRequestBytes(event.m_code)) {
            event.m_body.assign(body, body + length);
        }
    } else {
        m_answered = true;
        event.m_body.assign(body, body + length);
    }
    Write(event);
}

void CSessionRecorder::Link(ERecordedKind kind, const std::string& path) {
    std::lock_guard lock(m_mutex);
    CRecordedEvent event;
    event.m_kind = kind;
    event.m_text = path;
    Write(event);
}

void CSessionRecorder::Result(bool ok, const std::string& message) {
    std::lock_guard lock(m_mutex);
    CRecordedEvent event;
    event.m_kind = ERecordedKind::Result;
    event.m_ok = ok;
    event.m_text = message;
    Write(event);
    FinishLocked();
}

void CSessionRecorder::Write(CRecordedEvent& event) {
    if (m_finished) {
        return;
    }
    event.m_timeMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start)
            .count();
    // Unbuffered: what was written is in the file even if the run dies next.
    m_file->Write(BytesOf(RecordingEventLine(event) + "\n"));
}

} // namespace vantrel
