#pragma once
// The tests' one scripted bootloader: a report transport that deciphers and decodes
// the frames the link writes and answers each one, in enciphered reports, from a
// script or from a table of answers by command. It can be absent, fail its reads, and
// stamps every request with the manual clock.

#include "cipher/Cipher.h"
#include "codec/Commands.h"
#include "codec/FrameCodec.h"
#include "platform/Clock.h"
#include "platform/HostWait.h"
#include "usb/ReportTransport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::test {

using Bytes = std::vector<std::uint8_t>;

struct CReceivedFrame {
    Bytes m_body;                    // code, payload and CRC, unescaped
    std::uint32_t m_tick = 0;        // the clock when the frame came
    Bytes m_wire;                    // deciphered report bytes from SOH on, filler included
    std::uint64_t m_readsBefore = 0; // reads the host had made when the frame came
    std::uint64_t m_answeredAt = 0;  // the read that handed over the answer's end; 0: none
    std::size_t m_reports = 0;       // reports written since the previous frame ended
};

// How the device answers one request: a reply body (code and payload; the CRC is
// added) handed out no earlier than `m_skipReads` reads from now, `m_copies` times in a
// row (a device that repeats its reply).
struct CAnswer {
    Bytes m_body;
    int m_skipReads = 0;
    int m_copies = 1;
};

// How the device answers a command when no script is set.
enum class EAnswer : std::uint8_t {
    Silent,     // never answers (also every command not in the table)
    Echo,       // answers with the request's code; a verify with the CRC it was sent
    WrongCrc,   // verify only: answers with a CRC that does not match
    SilentOnce, // the first request goes unanswered, later ones are echoed
    OtherCode,  // answers with code 0, which no request has: reported as a foreign answer
};

struct CSentRequest {
    std::uint32_t m_tick = 0; // the clock when the request arrived
    Bytes m_body;             // code and payload, frame CRC removed
};

class CScriptedDevice final : public IReportTransport {
public:
    static constexpr const char* kPath = "/dev/hidraw-test0";
    // A read that finds nothing moves the clock on by the time it waited: the link's.
    static constexpr std::uint32_t kIdleReadMs = kReportReadTimeoutMs;

    // The request body and its index among the frames received so far.
    using Script = std::function<std::optional<CAnswer>(const Bytes& body, std::size_t index)>;

    CScriptedDevice(const CRoundKeys& linkTable, CManualClock& clock)
        : m_linkTable(linkTable), m_clock(clock) {}

    // A script decides every answer; without one the table of answers does.
    void SetScript(Script script) {
        std::lock_guard lock(m_mutex);
        m_script = std::move(script);
    }
    void SetAnswer(std::uint8_t command, EAnswer answer) {
        std::lock_guard lock(m_mutex);
        m_answers[command] = answer;
    }
    // Absent: not listed and not openable.
    void SetPresent(bool present) {
        std::lock_guard lock(m_mutex);
        m_present = present;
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
    // The requests of one command, in order.
    std::vector<CSentRequest> Requests(std::uint8_t command) const {
        std::lock_guard lock(m_mutex);
        std::vector<CSentRequest> found;
        for (const CReceivedFrame& frame : m_frames) {
            if (frame.m_body[0] == command) {
                found.push_back(
                    {frame.m_tick, Bytes(frame.m_body.begin(), frame.m_body.end() - 2)});
            }
        }
        return found;
    }
    std::size_t RequestCount(std::uint8_t command) const { return Requests(command).size(); }
    int OpenCount() const {
        std::lock_guard lock(m_mutex);
        return m_openCount;
    }
    bool IsOpen() const {
        std::lock_guard lock(m_mutex);
        return m_open;
    }

    std::vector<CDeviceInfo> Enumerate() override {
        std::lock_guard lock(m_mutex);
        if (!m_present) {
            return {};
        }
        return {CDeviceInfo{kPath,
                            std::uint16_t(kBootloaderVendorId),
                            std::uint16_t(kBootloaderProductId),
                            true,
                            {},
                            {}}};
    }
    bool Open(const std::string& path) override {
        std::lock_guard lock(m_mutex);
        if (!m_present || path != kPath) {
            return false;
        }
        m_open = true;
        ++m_openCount;
        m_pending.clear(); // answers to a connection that is gone
        return true;
    }
    void Close() override {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    std::string LastProblem() const override { return {}; }
    CWaitObject EventWaitObject() const override { return {}; }
    std::vector<CDeviceEvent> TakeEvents() override { return {}; }

    bool WriteReport(const std::uint8_t* report, std::size_t length, int /*timeoutMs*/) override {
        std::lock_guard lock(m_mutex);
        if (!m_open || length != kReportSize) {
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
        frame.m_tick = m_clock.TickCount();
        m_frames.push_back(frame);
        const std::size_t index = m_frames.size() - 1;
        const std::optional<CAnswer> answer =
            m_script ? m_script(frame.m_body, index) : AnswerFromTable(frame.m_body);
        if (answer) {
            QueueAnswer(*answer, index);
        }
        return true;
    }

    // A read that finds nothing waits: a moment in real time, and on the manual clock its
    // whole time-out, which passes only when the wake-up has not come by the end of it.
    // So a request armed during the wait (under Locked, to be exact about it) is stamped
    // with the time the worker could have sent it.
    int ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs,
                   CWaitObject wake) override {
        {
            std::lock_guard lock(m_mutex);
            const std::uint64_t readNumber = ++m_reads;
            m_readerThreads.insert(std::this_thread::get_id());
            if (m_readsFail || !m_open) {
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
        }
        // Real time passes too, so a waiting worker does not spin a core.
        const CWaitObject objects[] = {wake};
        if (wake.IsValid()) {
            WaitForAny(objects, 1);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard lock(m_mutex);
        const bool woken = wake.IsValid() && WaitForAny(objects, 0) == 0;
        if (!woken) {
            ++m_timedOutReads;
            if (m_silentReadsAdvance) {
                m_clock.Advance(std::uint32_t(timeoutMs));
            }
        }
        return 0;
    }

    // Runs `action` while no read can end its wait: a request armed inside is seen by the
    // read under way, or armed before it began.
    template <class Action>
    void Locked(Action action) {
        std::lock_guard lock(m_mutex);
        action();
    }
    // Reads that waited their whole time, with no report and no wake-up.
    std::uint64_t TimedOutReads() const {
        std::lock_guard lock(m_mutex);
        return m_timedOutReads;
    }

private:
    std::optional<CAnswer> AnswerFromTable(const Bytes& body) {
        const std::uint8_t command = body[0];
        const auto found = m_answers.find(command);
        if (found == m_answers.end() || command == CMD_RUN) {
            return std::nullopt;
        }
        EAnswer& answer = found->second;
        switch (answer) {
        case EAnswer::Silent:
            return std::nullopt;
        case EAnswer::SilentOnce:
            answer = EAnswer::Echo;
            return std::nullopt;
        case EAnswer::OtherCode:
            return CAnswer{{0}};
        case EAnswer::Echo:
        case EAnswer::WrongCrc:
            break;
        }
        if (command != CMD_VERIFY || body.size() < 13) {
            return CAnswer{{command}};
        }
        // Trusts the host's CRC: the image itself is the simulator's business.
        const std::uint8_t flip = answer == EAnswer::WrongCrc ? 0x5A : 0x00;
        return CAnswer{{command, std::uint8_t(body[9] ^ flip), body[10]}};
    }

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
        for (int copy = 0; copy < answer.m_copies; ++copy) {
            QueueFrame(frame, length, answer.m_skipReads, frameIndex, copy + 1 == answer.m_copies);
        }
    }

    void QueueFrame(const std::uint8_t* frame, std::size_t length, int skipReads,
                    std::size_t frameIndex, bool last) {
        for (std::size_t offset = 0; offset < length; offset += kReportPayloadSize) {
            CPendingReport pending;
            const std::size_t count = std::min(kReportPayloadSize, length - offset);
            std::copy_n(frame + offset, count, pending.m_report.begin() + 1);
            CipherLinkEncode(m_linkTable, pending.m_report.data() + 1,
                             std::uint32_t(kReportPayloadSize));
            pending.m_readyAt = m_reads + 1 + std::uint64_t(skipReads);
            pending.m_frameIndex = frameIndex;
            pending.m_lastOfAnswer = last && offset + kReportPayloadSize >= length;
            m_pending.push_back(pending);
        }
    }

    const CRoundKeys m_linkTable;
    CManualClock& m_clock;
    mutable std::mutex m_mutex;
    Script m_script;
    std::map<std::uint8_t, EAnswer> m_answers;
    bool m_present = true;
    bool m_open = false;
    int m_openCount = 0;
    bool m_silentReadsAdvance = true;
    bool m_readsFail = false;
    CFrameCodec m_decoder;
    Bytes m_wire;
    std::vector<CReceivedFrame> m_frames;
    std::deque<CPendingReport> m_pending;
    std::uint64_t m_reads = 0;
    std::uint64_t m_timedOutReads = 0;
    std::uint64_t m_reportsWritten = 0;
    std::set<std::thread::id> m_readerThreads;
};

// Answers every request with a reply of the same code and no payload.
inline CScriptedDevice::Script EchoEveryRequest() {
    return [](const Bytes& body, std::size_t) { return CAnswer{{body[0]}}; };
}

} // namespace vantrel::test
