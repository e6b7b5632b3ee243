#include "sim/ReplayDevice.h"

#include "sim/SimulatorOptions.h"

#include <algorithm>
#include <cstring>

namespace vantrel {
namespace {

std::string DescribeRequest(std::uint8_t code, std::uint16_t length, const std::string& digest) {
    const std::uint16_t payload = length >= 3 ? std::uint16_t(length - 3) : 0;
    return SimCommandName(code) + " with " + std::to_string(payload) + " payload bytes (digest " +
           digest + ")";
}

// Recordings built in code skip the parser's checks: a time beyond any recording, or
// not a number at all, must still convert to something defined.
std::uint64_t MsToUs(double ms) {
    if (!(ms > 0)) {
        return 0;
    }
    return std::uint64_t(std::min(ms, kMaxRecordingTimeMs) * 1000.0 + 0.5);
}

} // namespace

CReplayDevice::CReplayDevice(CSessionRecording recording, std::uint32_t startWord,
                             std::uint32_t reportIntervalUs)
    : m_recording(std::move(recording)), m_reportIntervalUs(reportIntervalUs) {
    CipherSetupLinkKey(m_linkTable, startWord);
}

std::size_t CReplayDevice::NextHostFrame(std::size_t from) const {
    const auto& events = m_recording.m_events;
    while (from < events.size() &&
           !(events[from].m_kind == ERecordedKind::Frame && events[from].m_fromHost)) {
        ++from;
    }
    return from;
}

void CReplayDevice::Advance(std::uint64_t nowUs) {
    if (m_unplugDueUs && nowUs >= *m_unplugDueUs) {
        m_unplugDueUs.reset();
        m_pluggedIn = false;
        m_outgoing.clear();
        m_codec = CFrameCodec{};
        if (m_returnAfterUs) {
            m_returnDueUs = nowUs + *m_returnAfterUs;
            m_returnAfterUs.reset();
        }
    }
}

std::uint64_t CReplayDevice::ReceiveReport(const std::uint8_t* report, std::size_t length,
                                           std::uint64_t nowUs) {
    std::lock_guard lock(m_mutex);
    Advance(nowUs);
    if (!m_pluggedIn) {
        return nowUs;
    }
    const std::uint64_t takenUs = std::max(nowUs, m_inSlotUs) + m_reportIntervalUs;
    m_inSlotUs = takenUs;

    std::array<std::uint8_t, kSimReportPayloadSize> piece{};
    if (length > 1) {
        std::memcpy(piece.data(), report + 1, std::min(length - 1, piece.size()));
    }
    CipherLinkDecode(m_linkTable, piece.data(), std::uint32_t(piece.size()));
    for (const std::uint8_t byte : piece) {
        m_codec.ParseBytes(&byte, 1);
        if (m_codec.FrameComplete()) {
            m_codec.ClearFrameComplete();
            HandleRequest(m_codec.ReceiveBuffer(), m_codec.FillCount(), takenUs);
        }
    }
    return takenUs;
}

void CReplayDevice::HandleRequest(const std::uint8_t* body, std::uint16_t length,
                                  std::uint64_t atUs) {
    if (length < 3) {
        return;
    }
    ++m_requests;
    if (m_divergence) {
        return;
    }
    const std::uint8_t code = body[0];
    const std::string digest = FrameDigest(body, length);
    const auto& events = m_recording.m_events;
    const auto same = [&](const CRecordedEvent& event) {
        return event.m_code == code && event.m_bodyLength == length && event.m_digest == digest;
    };

    const std::size_t expected = NextHostFrame(m_cursor);
    if (expected < events.size() && same(events[expected])) {
        ++m_matched;
        m_lastMatched = expected + 1;
        // Everything up to the next request is the device's answer: its frames with the
        // delays they had, and perhaps its removal.
        const double requestMs = events[expected].m_timeMs;
        std::size_t i = expected + 1;
        for (; i < events.size(); ++i) {
            const CRecordedEvent& event = events[i];
            if (event.m_kind == ERecordedKind::Frame && event.m_fromHost) {
                break;
            }
            const std::uint64_t dueUs = atUs + MsToUs(event.m_timeMs - requestMs);
            if (event.m_kind == ERecordedKind::Frame) {
                QueueFrame(event.m_body, dueUs);
            } else if (event.m_kind == ERecordedKind::Removed && !m_unplugDueUs) {
                m_unplugDueUs = std::max(dueUs, m_outSlotUs);
                // Back when the recording opened it again, if it did.
                for (std::size_t j = i + 1; j < events.size(); ++j) {
                    if (events[j].m_kind == ERecordedKind::Open) {
                        m_returnAfterUs = MsToUs(events[j].m_timeMs - event.m_timeMs);
                        break;
                    }
                }
            }
        }
        m_cursor = i;
        return;
    }
    if (m_lastMatched != 0 && same(events[m_lastMatched - 1])) {
        return; // one more re-send than the recording had
    }

    CReplayDivergence divergence;
    divergence.m_request = m_requests;
    divergence.m_description = "request " + std::to_string(m_requests) + ": the host sent " +
                               DescribeRequest(code, length, digest) + "; ";
    if (expected < events.size()) {
        const CRecordedEvent& want = events[expected];
        divergence.m_description += "the recording has " +
                                    DescribeRequest(want.m_code, want.m_bodyLength, want.m_digest) +
                                    " (at " + std::to_string(std::int64_t(want.m_timeMs)) +
                                    " ms, attempt " + std::to_string(want.m_attempt) + ")";
    } else {
        divergence.m_description += "the recording has no further request";
    }
    m_divergence = divergence;
}

void CReplayDevice::QueueFrame(const std::vector<std::uint8_t>& body, std::uint64_t readyUs) {
    // A recording built in code has not been through the parser: a frame the codec's
    // buffers cannot hold is not sent, and the host hears nothing, as from a device
    // whose reply was lost.
    if (body.size() < 3 || body.size() > kMaxReplayFrameBody) {
        return;
    }
    // Re-encoded from the body, so the CRC and escapes are the codec's own.
    const auto count = std::uint16_t(body.size() - 2);
    std::memcpy(m_codec.RequestBuffer(), body.data(), count);
    m_codec.EncodeFrame(count);
    const std::uint8_t* frame = m_codec.TransmitFrame();
    const std::size_t frameLength = m_codec.TransmitLength();

    std::uint64_t dueUs = std::max(readyUs, m_outSlotUs);
    for (std::size_t offset = 0; offset < frameLength; offset += kSimReportPayloadSize) {
        dueUs += m_reportIntervalUs;
        std::array<std::uint8_t, kSimReportPayloadSize> piece{};
        std::memcpy(piece.data(), frame + offset,
                    std::min(kSimReportPayloadSize, frameLength - offset));
        CipherLinkEncode(m_linkTable, piece.data(), std::uint32_t(piece.size()));
        COutgoing outgoing;
        outgoing.m_dueUs = dueUs;
        std::memcpy(outgoing.m_report.data() + 1, piece.data(), piece.size());
        m_outgoing.push_back(outgoing);
    }
    m_outSlotUs = dueUs;
}

std::optional<std::uint64_t> CReplayDevice::NextReportDue() const {
    std::lock_guard lock(m_mutex);
    if (!m_pluggedIn) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> due;
    if (!m_outgoing.empty()) {
        due = m_outgoing.front().m_dueUs;
    }
    // The reader wakes for a removal too, so that the host hears of it in time.
    if (m_unplugDueUs && (!due || *m_unplugDueUs < *due)) {
        due = m_unplugDueUs;
    }
    return due;
}

bool CReplayDevice::TakeReport(std::uint64_t nowUs, CSimReport& report) {
    std::lock_guard lock(m_mutex);
    Advance(nowUs);
    if (!m_pluggedIn || m_outgoing.empty() || m_outgoing.front().m_dueUs > nowUs) {
        return false;
    }
    report = m_outgoing.front().m_report;
    m_outgoing.pop_front();
    return true;
}

bool CReplayDevice::IsPluggedIn() const {
    std::lock_guard lock(m_mutex);
    return m_pluggedIn;
}

std::uint32_t CReplayDevice::PlugCycle() const {
    std::lock_guard lock(m_mutex);
    return m_plugCycle;
}

std::optional<std::uint64_t> CReplayDevice::ReturnDue() const {
    std::lock_guard lock(m_mutex);
    return m_pluggedIn ? std::nullopt : m_returnDueUs;
}

void CReplayDevice::PlugIn() {
    std::lock_guard lock(m_mutex);
    if (m_pluggedIn) {
        return;
    }
    m_pluggedIn = true;
    ++m_plugCycle;
    m_returnDueUs.reset();
    m_codec = CFrameCodec{};
}

std::optional<CReplayDivergence> CReplayDevice::Divergence() const {
    std::lock_guard lock(m_mutex);
    return m_divergence;
}

std::uint32_t CReplayDevice::RequestsMatched() const {
    std::lock_guard lock(m_mutex);
    return m_matched;
}

std::uint32_t CReplayDevice::RequestsRecorded() const {
    std::uint32_t count = 0;
    for (const CRecordedEvent& event : m_recording.m_events) {
        count += event.m_kind == ERecordedKind::Frame && event.m_fromHost ? 1 : 0;
    }
    return count;
}

} // namespace vantrel
