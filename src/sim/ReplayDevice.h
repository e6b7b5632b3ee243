#pragma once
// A device that answers as a recorded session says (sim/SessionRecording.h): each
// request of the host is matched against the next request of the recording, and the
// device frames that followed it there are sent again with the same delays, silences
// and removal included. The first request that differs (another command, length or
// content, or one more than the recording holds) is kept as the divergence, and from
// then on the device stays silent, as a device that does not understand would.
//
// A transmission the recording does not have, but which repeats the request matched
// last, is taken as a re-send caused by timing and left unanswered, not as a divergence.
//
// A device frame longer than kMaxReplayFrameBody (possible only in a recording built in
// code; the parser refuses one) is never sent.
//
// All public methods lock, so a tool may ask for the divergence from its own thread.

#include "cipher/Cipher.h"
#include "codec/FrameCodec.h"
#include "sim/SessionRecording.h"
#include "sim/SimulatedDevice.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace vantrel {

struct CReplayDivergence {
    std::uint32_t m_request = 0; // the host's request, counted from 1
    std::string m_description;   // what came and what the recording expected
};

class CReplayDevice final : public ISimulatedDevice {
public:
    // `startWord` is the link table's, as the tool's settings give it.
    CReplayDevice(CSessionRecording recording, std::uint32_t startWord,
                  std::uint32_t reportIntervalUs = 1000);

    std::uint64_t ReceiveReport(const std::uint8_t* report, std::size_t length,
                                std::uint64_t nowUs) override;
    std::optional<std::uint64_t> NextReportDue() const override;
    bool TakeReport(std::uint64_t nowUs, CSimReport& report) override;
    bool IsPluggedIn() const override;
    std::uint32_t PlugCycle() const override;
    std::optional<std::uint64_t> ReturnDue() const override;
    void PlugIn() override;
    std::uint32_t ReportIntervalUs() const override { return m_reportIntervalUs; }

    std::optional<CReplayDivergence> Divergence() const;
    // Requests that matched the recording, and those the recording holds.
    std::uint32_t RequestsMatched() const;
    std::uint32_t RequestsRecorded() const;
    const CRecordingHeader& Header() const { return m_recording.m_header; }

private:
    void HandleRequest(const std::uint8_t* body, std::uint16_t length, std::uint64_t atUs);
    void QueueFrame(const std::vector<std::uint8_t>& body, std::uint64_t readyUs);
    // Applies a removal that has fallen due.
    void Advance(std::uint64_t nowUs);
    std::size_t NextHostFrame(std::size_t from) const;

    const CSessionRecording m_recording;
    const std::uint32_t m_reportIntervalUs;
    CRoundKeys m_linkTable{};

    mutable std::mutex m_mutex;
    CFrameCodec m_codec;
    std::size_t m_cursor = 0;      // the next event of the recording to match
    std::size_t m_lastMatched = 0; // index of the host frame matched last, + 1; 0: none
    std::uint32_t m_requests = 0;
    std::uint32_t m_matched = 0;
    std::optional<CReplayDivergence> m_divergence;
    bool m_pluggedIn = true;
    std::uint32_t m_plugCycle = 0;
    std::optional<std::uint64_t> m_unplugDueUs;
    std::optional<std::uint64_t> m_returnAfterUs; // counted from the removal
    std::optional<std::uint64_t> m_returnDueUs;
    std::uint64_t m_inSlotUs = 0;
    std::uint64_t m_outSlotUs = 0;

    struct COutgoing {
        std::uint64_t m_dueUs = 0;
        CSimReport m_report{};
    };
    std::deque<COutgoing> m_outgoing;
};

} // namespace vantrel
