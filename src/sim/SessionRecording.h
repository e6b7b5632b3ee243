#pragma once
// A recorded upgrade session (docs/recording.md): JSON Lines, one header line with the
// tool's version and the firmware's window and CRC, then the frames in both directions
// and the device's comings and goings, each with its time since the recording began.
// The host side writes it (`vantrel upgrade --record`); the replay device reads it.
// Neither the cipher settings nor the deciphered firmware are ever in it: programming
// requests are kept as their length and a digest only.

#include "codec/FrameCodec.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

constexpr int kRecordingFormat = 1;

// A recording larger than this is no session of one device, and is refused unread.
constexpr std::uint64_t kMaxRecordingBytes = 64u * 1024 * 1024;
// The longest device frame body (code, payload, CRC) a replay can send: with every byte
// escaped its frame must still fit the codec's transmit frame.
constexpr std::uint16_t kMaxReplayFrameBody = (kTransmitFrameSize - 2) / 2;
// The latest time a recording may give, in milliseconds: a day.
constexpr double kMaxRecordingTimeMs = 24.0 * 3600.0 * 1000.0;

struct CRecordingHeader {
    std::string m_version; // of the tool that recorded
    std::string m_file;    // the firmware file's name, as given
    std::uint32_t m_windowStart = 0;
    std::uint32_t m_windowLength = 0;
    std::uint16_t m_windowCrc = 0;
};

enum class ERecordedKind : std::uint8_t {
    Frame,   // a complete frame, either way
    Open,    // the host opened the device
    Close,   // the host closed it
    Removed, // the device went away
    Result,  // the outcome the host reported
};

struct CRecordedEvent {
    double m_timeMs = 0;
    ERecordedKind m_kind = ERecordedKind::Frame;
    // Frames.
    bool m_fromHost = false;
    std::uint8_t m_code = 0;
    std::uint16_t m_bodyLength = 0;   // code, payload and CRC
    std::uint16_t m_attempt = 0;      // host frames: 1 for the first transmission
    std::vector<std::uint8_t> m_body; // empty when only the digest was kept
    std::string m_digest;
    // Open and removal: the device path; result: the message.
    std::string m_text;
    bool m_ok = false; // result
};

struct CSessionRecording {
    CRecordingHeader m_header;
    std::vector<CRecordedEvent> m_events;
};

// A short digest of a frame body (FNV-1a, 64 bits, in hex), to tell requests apart
// without keeping their bytes.
std::string FrameDigest(const std::uint8_t* body, std::uint16_t length);

// Whether a host frame's bytes may be kept: not the programming requests, which carry
// the deciphered firmware.
bool KeepsRequestBytes(std::uint8_t code);

// One line each, without the line end.
std::string RecordingHeaderLine(const CRecordingHeader& header);
std::string RecordingEventLine(const CRecordedEvent& event);

// Reads a recording. On failure returns false with one line naming the line number
// and what is wrong in `error`: a bad or missing header, a NUL byte, a time that is not
// from 0 to kMaxRecordingTimeMs, a number out of its field's range (a command code above
// 255), a device frame longer than kMaxReplayFrameBody. Lines of unknown events are
// skipped, so later tools may add some. LoadSessionRecording reads regular files only
// (a FIFO or a device is refused at once) of at most kMaxRecordingBytes.
bool ParseSessionRecording(std::string_view text, CSessionRecording& recording, std::string& error);
bool LoadSessionRecording(const std::string& path, CSessionRecording& recording,
                          std::string& error);

} // namespace vantrel
