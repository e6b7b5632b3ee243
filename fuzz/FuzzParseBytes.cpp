// Feeds arbitrary bytes to the frame decoder in arbitrary pieces, as the link hands
// them over, and round-trips bodies taken from the input through the encoder.
//
// Input: byte 0 holds options (bit 0: also encode a body), bytes 1 to 3 the piece
// sizes used in turn (0 makes an empty call), the rest is the byte stream.

#include "codec/Crc16.h"
#include "codec/FrameCodec.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vantrel {
namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The decoder as a plain state machine, to catch a codec that drifts from it: bytes
// kept or dropped around a completed frame, the escape carried between calls, the wrap.
struct CDecoderModel {
    std::array<std::uint8_t, kReceiveBufferSize> m_buffer{};
    std::uint16_t m_fill = 0;
    bool m_complete = false;
    bool m_escape = false;

    void Take(const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t n = 0; n < count && !m_complete; ++n) {
            if (m_fill >= kReceiveWrap) {
                m_fill = 0;
            }
            const std::uint8_t b = bytes[n];
            if (m_escape || (b != SOH && b != EOT && b != DLE)) {
                m_buffer[m_fill++] = b;
                m_escape = false;
            } else if (b == SOH) {
                m_fill = 0;
            } else if (b == DLE) {
                m_escape = true;
            } else if (m_fill >= 3) {
                const unsigned stored = m_buffer[m_fill - 2] | m_buffer[m_fill - 1] << 8;
                m_complete = ComputeCrc16(m_buffer.data(), m_fill - 2u) == stored;
            }
        }
    }
};

class CPieces {
public:
    CPieces(const std::uint8_t* sizes) : m_sizes{sizes[0], sizes[1], sizes[2]} {
        if (m_sizes[0] == 0 && m_sizes[1] == 0 && m_sizes[2] == 0) {
            m_sizes[0] = 64; // one report's payload
        }
    }
    std::size_t Next() { return m_sizes[m_next++ % 3]; }

private:
    std::array<std::size_t, 3> m_sizes;
    std::size_t m_next = 0;
};

void CheckCompletedFrame(const CFrameCodec& codec) {
    const std::uint16_t fill = codec.FillCount();
    Require(fill >= 3);
    const std::uint8_t* body = codec.ReceiveBuffer();
    const unsigned stored = body[fill - 2] | body[fill - 1] << 8;
    Require(ComputeCrc16(body, fill - 2u) == stored);
}

void DecodeStream(const std::uint8_t* stream, std::size_t size, CPieces pieces) {
    CFrameCodec codec;
    CDecoderModel model;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t count = std::min(pieces.Next(), size - at);
        codec.ParseBytes(stream + at, std::uint16_t(count));
        model.Take(stream + at, count);
        at += count;

        Require(codec.FillCount() <= kReceiveWrap);
        Require(codec.FillCount() == model.m_fill);
        Require(codec.FrameComplete() == model.m_complete);
        Require(codec.EscapePending() == model.m_escape);
        Require(std::memcmp(codec.ReceiveBuffer(), model.m_buffer.data(), model.m_fill) == 0);
        if (codec.FrameComplete()) {
            CheckCompletedFrame(codec);
            // The engine takes the frame and clears the flag; collection goes on.
            codec.ClearFrameComplete();
            model.m_complete = false;
        }
    }
}

void RoundTrip(const std::uint8_t* body, std::uint16_t count, CPieces pieces) {
    CFrameCodec encoder;
    std::memcpy(encoder.RequestBuffer(), body, count);
    encoder.EncodeFrame(count);
    const std::uint16_t length = encoder.TransmitLength();
    const std::uint8_t* frame = encoder.TransmitFrame();
    Require(length >= count + 4u && length <= 2u * (count + 2u) + 2u);
    Require(frame[0] == SOH && frame[length - 1] == EOT);
    const std::uint16_t crc = ComputeCrc16(body, count);
    Require(encoder.RequestBuffer()[count] == (crc & 0xFF));
    Require(encoder.RequestBuffer()[count + 1] == crc >> 8);

    // Only the last byte may complete the frame, and the body comes back exactly.
    CFrameCodec decoder;
    std::uint16_t at = 0;
    while (at < length) {
        Require(!decoder.FrameComplete());
        const auto piece = std::uint16_t(std::min<std::size_t>(pieces.Next(), length - at));
        decoder.ParseBytes(frame + at, piece);
        at = std::uint16_t(at + piece);
    }
    Require(decoder.FrameComplete());
    Require(decoder.FillCount() == count + 2);
    Require(std::memcmp(decoder.ReceiveBuffer(), encoder.RequestBuffer(), count + 2u) == 0);
}

int RunOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 4;
    // Bodies stay well inside what the decoder can hold (253 bytes with the CRC).
    constexpr std::size_t kMaxBody = 245;
    if (size < kHeader) {
        return 0;
    }
    const std::uint8_t options = data[0];
    const CPieces pieces(data + 1);
    const std::uint8_t* stream = data + kHeader;
    const std::size_t streamSize = size - kHeader;

    DecodeStream(stream, streamSize, pieces);
    if ((options & 1) != 0 && streamSize > 0) {
        RoundTrip(stream, std::uint16_t(std::min(streamSize, kMaxBody)), pieces);
    }
    return 0;
}

} // namespace
} // namespace vantrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vantrel::RunOneInput(data, size);
}
