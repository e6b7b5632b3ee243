#pragma once
// A stand-in for the bootloader behind the link: it deciphers and decodes the frames
// the link writes, and answers each one from a script, in enciphered reports.

#include "cipher/Cipher.h"
#include "codec/FrameCodec.h"
#include "platform/Clock.h"
#include "usb/ReportTransport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::test {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kFakeDevicePath = "/dev/hidraw-Fake";

struct CReceivedFrame {
    Bytes m_body;                    // code, payload and CRC, unescaped
    Bytes m_wire;                    // deciphered report bytes from SOH on, filler included
    std::uint64_t m_readsBefore = 0; // reads the host had made when the frame came
    std::uint64_t m_answeredAt = 0;  // the read that handed over the answer's end; 0: none
    std::size_t m_reports = 0;       // reports written since the previous frame ended
};

// How the device answers one request: a reply body (code and payload; the CRC is
// added) handed out no earlier than `m_skipReads` reads from now.
struct CAnswer {
    Bytes m_body;
    int m_skipReads = 0;
};

class CScriptedTransport final : public IReportTransport {
public:
    // The request body and its index among the frames received so far.
    using Script = std::function<std::optional<CAnswer>(const Bytes& body, std::size_t index)>;

    CScriptedTransport(const CRoundKeys& linkTable, CManualClock& clock)
        : m_linkTable(linkTable), m_clock(clock) {}

    void SetScript(Script script) {
        std::lock_guard lock(m_mutex);
        m_script = std::move(script);
    }
    // Every read fails at once (-1), as on a broken link.
    void SetReadsFail(bool fail) {
        std::lock_guard lock(m_mutex);
        m_readsFail = fail;
    }
    // A read that finds nothing moves the clock on by the time a real read waits.
    void SetSilentReadsAdvanceClock(bool advance) {
        std::lock_guard lock(m_mutex);
        m_silentReadsAdvance = advance;
    }

    std::vector<CReceivedFrame> Frames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    std::size_t FrameCount() const {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }
    std::uint64_t Reads() const {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }
    std::uint64_t ReportsWritten() const {
        std::lock_guard lock(m_mutex);
        return m_reportsWritten;
    }
    std::size_t ReaderThreads() const {
        std::lock_guard lock(m_mutex);
        return m_readerThreads.size();
    }

    std::vector<CDeviceInfo> Enumerate() override {
        return {CDeviceInfo{kFakeDevicePath,
                            std::uint16_t(kBootloaderVendorId),
                            std::uint16_t(kBootloaderProductId),
                            true,
                            {}}};
    }
    bool Open(const std::string& /*path*/) override { return true; }
    void Close() override {}
    std::string LastProblem() const override { return {}; }
    CWaitObject EventWaitObject() const override { return {}; }
    std::vector<CDeviceEvent> TakeEvents() override { return {}; }

    bool WriteReport(const std::uint8_t* report, std::size_t length, int /*timeoutMs*/) override {
        std::lock_guard lock(m_mutex);
        if (length != kReportSize) {
            return false;
        }
        ++m_reportsWritten;
        std::uint8_t piece[kReportPayloadSize];
        std::copy_n(report + 1, kReportPayloadSize, piece);
        CipherLinkDecode(m_linkTable, piece, std::uint32_t(kReportPayloadSize));
        m_wire.insert(m_wire.end(), piece, piece + kReportPayloadSize);
        m_decoder.ParseBytes(piece, std::uint16_t(kReportPayloadSize));
        if (!m_decoder.FrameComplete()) {
            return true;
        }
        m_decoder.ClearFrameComplete();
        CReceivedFrame frame;
        frame.m_body.assign(m_decoder.ReceiveBuffer(),
                            m_decoder.ReceiveBuffer() + m_decoder.FillCount());
        const auto soh = std::find(m_wire.begin(), m_wire.end(), SOH);
        frame.m_wire.assign(soh, m_wire.end());
        frame.m_reports = m_wire.size() / kReportPayloadSize;
        m_wire.clear();
        frame.m_readsBefore = m_reads;
        m_frames.push_back(frame);
        const std::size_t index = m_frames.size() - 1;
        if (m_script) {
            if (std::optional<CAnswer> answer = m_script(frame.m_body, index)) {
                QueueAnswer(*answer, index);
            }
        }
        return true;
    }

    int ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs) override {
        {
            std::lock_guard lock(m_mutex);
            const std::uint64_t readNumber = ++m_reads;
            m_readerThreads.insert(std::this_thread::get_id());
            if (m_readsFail) {
                return -1;
            }
            if (!m_pending.empty() && m_pending.front().m_readyAt <= readNumber &&
                capacity >= kReportSize) {
                const CPendingReport pending = m_pending.front();
                m_pending.pop_front();
                std::copy(pending.m_report.begin(), pending.m_report.end(), report);
                if (pending.m_lastOfAnswer) {
                    m_frames[pending.m_frameIndex].m_answeredAt = readNumber;
                }
                return int(kReportSize);
            }
            if (m_silentReadsAdvance) {
                m_clock.Advance(std::uint32_t(timeoutMs));
            }
        }
        // Real time passes too, so a waiting worker does not spin a core.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }

private:
    struct CPendingReport {
        std::array<std::uint8_t, kReportSize> m_report{};
        std::uint64_t m_readyAt = 0;
        std::size_t m_frameIndex = 0;
        bool m_lastOfAnswer = false;
    };

    void QueueAnswer(const CAnswer& answer, std::size_t frameIndex) {
        CFrameCodec encoder;
        std::copy(answer.m_body.begin(), answer.m_body.end(), encoder.RequestBuffer());
        encoder.EncodeFrame(std::uint16_t(answer.m_body.size()));
        const std::uint8_t* frame = encoder.TransmitFrame();
        const std::size_t length = encoder.TransmitLength();
        for (std::size_t offset = 0; offset < length; offset += kReportPayloadSize) {
            CPendingReport pending;
            const std::size_t count = std::min(kReportPayloadSize, length - offset);
            std::copy_n(frame + offset, count, pending.m_report.begin() + 1);
            CipherLinkEncode(m_linkTable, pending.m_report.data() + 1,
                             std::uint32_t(kReportPayloadSize));
            pending.m_readyAt = m_reads + 1 + std::uint64_t(answer.m_skipReads);
            pending.m_frameIndex = frameIndex;
            pending.m_lastOfAnswer = offset + kReportPayloadSize >= length;
            m_pending.push_back(pending);
        }
    }

    const CRoundKeys m_linkTable;
    CManualClock& m_clock;
    mutable std::mutex m_mutex;
    Script m_script;
    bool m_silentReadsAdvance = true;
    bool m_readsFail = false;
    CFrameCodec m_decoder;
    Bytes m_wire;
    std::vector<CReceivedFrame> m_frames;
    std::deque<CPendingReport> m_pending;
    std::uint64_t m_reads = 0;
    std::uint64_t m_reportsWritten = 0;
    std::set<std::thread::id> m_readerThreads;
};

// Answers every request with a reply of the same code and no payload.
inline CScriptedTransport::Script EchoEveryRequest() {
    return [](const Bytes& body, std::size_t) { return CAnswer{{body[0]}}; };
}

} // namespace vantrel::test
