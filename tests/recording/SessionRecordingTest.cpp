// The session recording format, and the replay device answering as a recording says:
// with the recorded delays and silences, and stopping at the first request that differs.

#include "sim/SessionRecording.h"

#include "codec/Commands.h"
#include "codec/Crc16.h"
#include "sim/ReplayDevice.h"
#include "sim/SimHost.h"
#include "usb/RecordingTransport.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>

namespace vantrel {
namespace {

using test::Bytes;

// A body as frames carry it: code, payload, CRC-16 low byte first.
Bytes WithCrc(Bytes body) {
    const std::uint16_t crc = ComputeCrc16(body.data(), std::uint32_t(body.size()));
    body.push_back(std::uint8_t(crc));
    body.push_back(std::uint8_t(crc >> 8));
    return body;
}

CRecordedEvent FrameEvent(double atMs, bool fromHost, const Bytes& bodyWithoutCrc,
                          bool keepBytes = true) {
    const Bytes body = WithCrc(bodyWithoutCrc);
    CRecordedEvent event;
    event.m_timeMs = atMs;
    event.m_fromHost = fromHost;
    event.m_code = body[0];
    event.m_bodyLength = std::uint16_t(body.size());
    event.m_attempt = 1;
    event.m_digest = FrameDigest(body.data(), event.m_bodyLength);
    if (keepBytes) {
        event.m_body = body;
    }
    return event;
}

std::string Write(const CSessionRecording& recording) {
    std::string text = RecordingHeaderLine(recording.m_header) + "\n";
    for (const CRecordedEvent& event : recording.m_events) {
        text += RecordingEventLine(event) + "\n";
    }
    return text;
}

const Bytes kProgramA = {CMD_PROGRAM, 0x02, 0x00, 0x00, 0x04, 0x1D, 0x00, 0xDD};
const Bytes kProgramB = {CMD_PROGRAM, 0x02, 0x00, 0x00, 0x04, 0x1D, 0x01, 0xDC};

// Query answered after 5 ms; a programming batch left unanswered once, then answered
// after 20 ms; the device removed 30 ms after the run request.
CSessionRecording SampleRecording() {
    CSessionRecording recording;
    recording.m_header = {"9.9.9", "fw.hex", 0x9D000000u, 0x100, 0xBEEF};
    recording.m_events = {
        FrameEvent(10, true, {CMD_QUERY}),      FrameEvent(15, false, {CMD_QUERY, 1, 4}),
        FrameEvent(20, true, kProgramA, false), FrameEvent(520, true, kProgramA, false),
        FrameEvent(540, false, {CMD_PROGRAM}),  FrameEvent(600, true, {CMD_RUN}),
    };
    recording.m_events[3].m_attempt = 2;
    CRecordedEvent removed;
    removed.m_timeMs = 630;
    removed.m_kind = ERecordedKind::Removed;
    removed.m_text = "sim";
    recording.m_events.push_back(removed);
    return recording;
}

TEST(SessionRecordingTest, WrittenLinesReadBackAndKeepNoFirmwareBytes) {
    CSessionRecording original = SampleRecording();
    // Even when handed the bytes of a programming request, the writer drops them.
    original.m_events[2].m_body = WithCrc(kProgramA);
    const std::string text = Write(original);
    original.m_events[2].m_body.clear();
    std::istringstream lines(text);
    std::string line;
    int programRequests = 0;
    while (std::getline(lines, line)) {
        if (line.find("\"dir\":\"host\"") != std::string::npos &&
            line.find("\"command\":\"program\"") != std::string::npos) {
            ++programRequests;
            EXPECT_EQ(line.find("\"body\""), std::string::npos) << "firmware bytes kept: " << line;
        }
    }
    EXPECT_EQ(programRequests, 2);

    CSessionRecording read;
    std::string error;
    ASSERT_TRUE(ParseSessionRecording(text, read, error)) << error;
    EXPECT_EQ(read.m_header.m_version, "9.9.9");
    EXPECT_EQ(read.m_header.m_windowStart, 0x9D000000u);
    EXPECT_EQ(read.m_header.m_windowLength, 0x100u);
    EXPECT_EQ(read.m_header.m_windowCrc, 0xBEEF);
    ASSERT_EQ(read.m_events.size(), original.m_events.size());
    for (std::size_t i = 0; i < read.m_events.size(); ++i) {
        const CRecordedEvent& a = original.m_events[i];
        const CRecordedEvent& b = read.m_events[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(b.m_kind, a.m_kind);
        EXPECT_DOUBLE_EQ(b.m_timeMs, a.m_timeMs);
        EXPECT_EQ(b.m_fromHost, a.m_fromHost);
        EXPECT_EQ(b.m_code, a.m_code);
        EXPECT_EQ(b.m_bodyLength, a.m_bodyLength);
        EXPECT_EQ(b.m_digest, a.m_digest);
        EXPECT_EQ(b.m_body, a.m_body);
        if (a.m_kind == ERecordedKind::Frame && a.m_fromHost) {
            EXPECT_EQ(b.m_attempt, a.m_attempt);
        }
    }
}

// A device frame as the recorder writes it, with exactly these body bytes.
std::string DeviceFrameLine(const Bytes& body) {
    CRecordedEvent event;
    event.m_timeMs = 1;
    event.m_code = body[0];
    event.m_bodyLength = std::uint16_t(body.size());
    event.m_digest = FrameDigest(body.data(), event.m_bodyLength);
    event.m_body = body;
    return RecordingEventLine(event) + "\n";
}

TEST(SessionRecordingTest, ABadRecordingIsRefusedWithItsLine) {
    const std::string header = RecordingHeaderLine({"1", "f", 0, 0, 0}) + "\n";
    std::string wrongCode = DeviceFrameLine(Bytes{CMD_VERIFY, 0x12, 0x34, 0x00, 0x00});
    wrongCode.replace(wrongCode.find("\"code\":4"), 8, "\"code\":5");
    struct CCase {
        std::string m_text;
        std::string m_error;
    };
    const CCase cases[] = {
        {"", "the recording is empty"},
        {"{\"event\":\"open\",\"t_ms\":1}\n", "line 1: not a vantrel session recording"},
        {"{\"recording\":\"vantrel-session\",\"format\":2}\n", "line 1: recording format 2"},
        // Only the integer 1: no truth value, no float, none too large for any integer.
        {"{\"recording\":\"vantrel-session\",\"format\":true}\n", "line 1: recording format true"},
        {"{\"recording\":\"vantrel-session\",\"format\":1.0}\n", "line 1: recording format 1.0"},
        {"{\"recording\":\"vantrel-session\",\"format\":6.6e99}\n", "line 1: recording format"},
        {"{\"recording\":\"vantrel-session\",\"format\":-1}\n", "line 1: recording format -1"},
        {"{\"recording\":\"vantrel-session\",\"format\":18446744073709551617}\n",
         "line 1: recording format"},
        {"{\"recording\":\"vantrel-session\",\"format\":\"1\"}\n",
         "line 1: recording format \"1\""},
        {"{\"recording\":\"vantrel-session\"}\n", "line 1: recording format null"},
        {header + "\n{not json\n", "line 3: not a JSON object"},
        {header + "{\"t_ms\":1,\"event\":\"frame\",\"dir\":\"device\",\"code\":1,\"length\":3}\n",
         "line 2: a device frame needs its \"body\""},
        {header + "{\"t_ms\":1,\"event\":\"frame\",\"dir\":\"up\",\"code\":1,\"length\":3}\n",
         "line 2: \"dir\" must be"},
        {header + "{\"t_ms\":1,\"event\":\"frame\",\"dir\":\"host\",\"code\":1,\"length\":4,"
                  "\"body\":\"01 02 03\"}\n",
         "line 2: \"body\" holds 3 bytes"},
        {header + "{\"event\":\"open\"}\n", "line 2: a field is missing"},
        // Damaged or made-up recordings, refused rather than replayed as if sound.
        {header + "{\"t_ms\":1,\"event\":\"close\"}" + std::string(1, '\0') + "\n",
         "line 2: holds a NUL byte"},
        {header + "{\"t_ms\":1,\"event\":\"open\",\"device\":\"a\\u0000b\"}\n",
         "line 2: \"device\" holds a NUL"},
        {"{\"recording\":\"vantrel-session\",\"format\":1,\"firmware\":{\"start\":\"-1\","
         "\"length\":4,\"crc\":\"0x1\"}}\n",
         "line 1: \"start\" must be a whole number"},
        {"{\"recording\":\"vantrel-session\",\"format\":1,\"firmware\":{\"start\":0,"
         "\"length\":4,\"crc\":\"0x10000\"}}\n",
         "line 1: \"crc\" must be a whole number from 0 to 65535"},
        {"{\"recording\":\"vantrel-session\",\"format\":1,\"firmware\":\"fw.hex\"}\n",
         "line 1: \"firmware\" must be an object"},
        {header + "{\"t_ms\":1e300,\"event\":\"close\"}\n", "line 2: \"t_ms\" must be a time"},
        {header + "{\"t_ms\":-0.5,\"event\":\"close\"}\n", "line 2: \"t_ms\" must be a time"},
        {header + "{\"t_ms\":\"5\",\"event\":\"close\"}\n", "line 2: \"t_ms\" must be a time"},
        {header + "{\"t_ms\":1,\"event\":\"frame\",\"dir\":\"host\",\"code\":300,\"length\":3}\n",
         "line 2: \"code\" must be a whole number from 0 to 255"},
        {header + "{\"t_ms\":1,\"event\":\"frame\",\"dir\":\"host\",\"code\":1,"
                  "\"length\":70000}\n",
         "line 2: \"length\" must be a whole number from 3 to 1000"},
        {header + "{\"t_ms\":1,\"event\":\"frame\",\"dir\":\"host\",\"code\":1,\"length\":3,"
                  "\"attempt\":0}\n",
         "line 2: \"attempt\" must be a whole number from 1"},
        {header + DeviceFrameLine(std::vector<std::uint8_t>(1001, 0x04)),
         "line 2: \"length\" must be a whole number from 3 to 499"},
        {header + wrongCode, "line 2: \"body\" starts with code 4, \"code\" says 5"},
    };
    for (const CCase& c : cases) {
        CSessionRecording recording;
        std::string error;
        EXPECT_FALSE(ParseSessionRecording(c.m_text, recording, error)) << c.m_text;
        EXPECT_EQ(error.rfind(c.m_error, 0), 0u) << "got: " << error << "\nfor: " << c.m_text;
    }
}

// Hands out the device events it is given, as a system reporting every HID device does.
class CEventsOnlyTransport final : public IReportTransport {
public:
    std::vector<CDeviceInfo> Enumerate() override { return {}; }
    bool Open(const std::string&) override { return true; }
    void Close() override {}
    std::string LastProblem() const override { return {}; }
    bool WriteReport(const std::uint8_t*, std::size_t, int) override { return true; }
    int ReadReport(std::uint8_t*, std::size_t, int, CWaitObject) override { return 0; }
    CWaitObject EventWaitObject() const override { return {}; }
    std::vector<CDeviceEvent> TakeEvents() override { return std::exchange(m_events, {}); }

    std::vector<CDeviceEvent> m_events;
};

TEST(RecordingTransportTest, OnlyTheOpenDevicesOwnRemovalIsRecorded) {
    auto inner = std::make_unique<CEventsOnlyTransport>();
    CEventsOnlyTransport& events = *inner;
    std::vector<std::pair<ERecordedKind, std::string>> recorded;
    CRecordingTransport transport(std::move(inner),
                                  [&recorded](ERecordedKind kind, const std::string& path) {
                                      recorded.emplace_back(kind, path);
                                  });
    // Before any open there is no device of our own.
    events.m_events = {{kDeviceRemoveComplete, kDeviceTypeInterface, "/dev/hidraw3"}};
    EXPECT_EQ(transport.TakeEvents().size(), 1u) << "events pass through unchanged";
    ASSERT_TRUE(transport.Open("/dev/hidraw3"));

    events.m_events = {
        {kDeviceRemoveComplete, kDeviceTypeInterface, "/dev/hidraw7"},  // another device
        {kDeviceRemoveComplete, kDeviceTypeInterface, "/dev/hidraw30"}, // a longer name
        {kDeviceArrival, kDeviceTypeInterface, "/dev/hidraw3"},
        {kDeviceRemoveComplete, kDeviceTypeInterface, "/dev/hidraw3"},
    };
    EXPECT_EQ(transport.TakeEvents().size(), 4u);
    transport.Close();

    const std::vector<std::pair<ERecordedKind, std::string>> expected = {
        {ERecordedKind::Open, "/dev/hidraw3"},
        {ERecordedKind::Removed, "/dev/hidraw3"},
        {ERecordedKind::Close, ""},
    };
    EXPECT_EQ(recorded, expected);
}

// The replay device driven as a transport drives it, on a microsecond timeline.
class CReplayDriver {
public:
    explicit CReplayDriver(CSessionRecording recording)
        : m_device(std::move(recording), CCipherSettings{}.m_startWord),
          m_decoder(test::DefaultLinkTable()) {}

    void Send(const Bytes& body, std::uint64_t atUs) {
        for (const CSimReport& report : test::ToReports(body, test::DefaultLinkTable())) {
            atUs = m_device.ReceiveReport(report.data(), report.size(), atUs);
        }
    }
    // The reply completed by `untilUs`, and when its last report fell due.
    std::optional<Bytes> Reply(std::uint64_t untilUs, std::uint64_t* dueUs = nullptr) {
        CSimReport report{};
        while (const std::optional<std::uint64_t> due = m_device.NextReportDue()) {
            if (*due > untilUs || !m_device.TakeReport(*due, report)) {
                break;
            }
            if (m_decoder.Feed(report.data())) {
                if (dueUs != nullptr) {
                    *dueUs = *due;
                }
                return m_decoder.Take();
            }
        }
        return std::nullopt;
    }

    CReplayDevice m_device;
    test::CReplyDecoder m_decoder;
};

TEST(ReplayDeviceTest, AnswersWithTheRecordedDelaysSilencesAndRemoval) {
    CReplayDriver replay(SampleRecording());
    std::uint64_t due = 0;

    replay.Send({CMD_QUERY}, 1'000'000);
    const std::optional<Bytes> query = replay.Reply(2'000'000, &due);
    ASSERT_TRUE(query);
    EXPECT_EQ(*query, (Bytes{CMD_QUERY, 1, 4}));
    // Sent 5 ms after the request was taken in (1 ms per report), as recorded.
    EXPECT_GE(due, 1'006'000u);
    EXPECT_LE(due, 1'008'000u);

    // The first transmission of the batch went unanswered in the recording.
    replay.Send(kProgramA, 2'000'000);
    EXPECT_FALSE(replay.Reply(2'400'000));
    replay.Send(kProgramA, 2'500'000);
    const std::optional<Bytes> programmed = replay.Reply(3'000'000, &due);
    ASSERT_TRUE(programmed);
    EXPECT_EQ(*programmed, Bytes{CMD_PROGRAM});
    EXPECT_GE(due, 2'521'000u);

    replay.Send({CMD_RUN}, 3'000'000);
    EXPECT_TRUE(replay.m_device.IsPluggedIn());
    CSimReport report{};
    replay.m_device.TakeReport(3'040'000, report);
    EXPECT_FALSE(replay.m_device.IsPluggedIn()) << "the recorded removal came 30 ms after run";

    EXPECT_FALSE(replay.m_device.Divergence());
    EXPECT_EQ(replay.m_device.RequestsMatched(), 4u);
    EXPECT_EQ(replay.m_device.RequestsRecorded(), 4u);
}

TEST(ReplayDeviceTest, TheFirstDifferentRequestIsKeptAndThenTheDeviceIsSilent) {
    CReplayDriver replay(SampleRecording());
    replay.Send({CMD_QUERY}, 1'000'000);
    ASSERT_TRUE(replay.Reply(2'000'000));
    // A re-send the recording does not have is no divergence.
    replay.Send({CMD_QUERY}, 2'000'000);
    EXPECT_FALSE(replay.Reply(3'000'000));
    EXPECT_FALSE(replay.m_device.Divergence());

    replay.Send(kProgramB, 3'000'000);
    const std::optional<CReplayDivergence> divergence = replay.m_device.Divergence();
    ASSERT_TRUE(divergence);
    EXPECT_EQ(divergence->m_request, 3u);
    EXPECT_NE(divergence->m_description.find("the host sent program"), std::string::npos)
        << divergence->m_description;
    EXPECT_NE(divergence->m_description.find("the recording has program"), std::string::npos)
        << divergence->m_description;

    // Silent from here on, even for the request the recording expected.
    replay.Send(kProgramA, 4'000'000);
    EXPECT_FALSE(replay.Reply(9'000'000));
    EXPECT_EQ(replay.m_device.Divergence()->m_request, 3u);
}

TEST(ReplayDeviceTest, ARequestBeyondTheRecordingIsADivergence) {
    CReplayDriver replay(SampleRecording());
    replay.Send({CMD_ERASE}, 1'000'000);
    const std::optional<CReplayDivergence> divergence = replay.m_device.Divergence();
    ASSERT_TRUE(divergence);
    EXPECT_EQ(divergence->m_request, 1u);
    EXPECT_NE(divergence->m_description.find("the host sent erase"), std::string::npos);

    CSessionRecording empty = SampleRecording();
    empty.m_events.clear();
    CReplayDriver none(empty);
    none.Send({CMD_QUERY}, 1'000'000);
    ASSERT_TRUE(none.m_device.Divergence());
    EXPECT_NE(none.m_device.Divergence()->m_description.find("no further request"),
              std::string::npos);
}

// Built in code, a recording skips the parser: a device frame longer than the replay's
// buffers is never sent, and nothing is written beyond them (ASan watches).
TEST(ReplayDeviceTest, ADeviceFrameTooLongForItsBuffersIsNotSent) {
    CSessionRecording recording = SampleRecording();
    recording.m_events[1] = FrameEvent(15, false, Bytes(1200, 0x10)); // every byte escaped
    recording.m_events[1].m_timeMs = 1e300;
    CReplayDriver replay(recording);
    replay.Send({CMD_QUERY}, 1'000'000);
    EXPECT_FALSE(replay.Reply(9'000'000));
    EXPECT_FALSE(replay.m_device.Divergence());
}

} // namespace
} // namespace vantrel
