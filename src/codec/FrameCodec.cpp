/*
 * Wraps a request body and its CRC in an escaped frame, and rebuilds bodies from received bytes,
 * however the reads split them. The two directions share no state. Once a body passes its CRC,
 * decoding halts until ClearFrameComplete is called.
 */
#include "codec/FrameCodec.h"

#include "codec/Crc16.h"

namespace vantrel {
namespace {

constexpr bool NeedsEscape(std::uint8_t b) {
    return b == SOH || b == EOT || b == DLE;
}

} // namespace

void CFrameCodec::EncodeFrame(std::uint16_t count) {
    const std::uint16_t crc = ComputeCrc16(m_requestBuffer.data(), count);
    m_requestBuffer[count] = std::uint8_t(crc & 0xFF);
    m_requestBuffer[count + 1] = std::uint8_t(crc >> 8);

    std::uint16_t out = 0;
    m_transmitFrame[out++] = SOH;
    // Body 01 has CRC 0x1021, so it goes out as 01 10 01 21 10 10 04.
    for (std::uint32_t i = 0; i < std::uint32_t(count) + 2; ++i) {
        const std::uint8_t b = m_requestBuffer[i];
        if (NeedsEscape(b)) {
            m_transmitFrame[out++] = DLE;
        }
        m_transmitFrame[out++] = b;
    }
    m_transmitFrame[out++] = EOT;
    m_transmitLength = out;
}

void CFrameCodec::ParseBytes(const std::uint8_t* bytes, std::uint16_t count) {
    if (count == 0) {
        return;
    }
    // A DLE may end one read and the byte it escapes start the next.
    bool escaped = m_escapePending;
    for (std::uint16_t n = 0; n < count; ++n) {
        if (m_frameComplete) {
            break;
        }
        // Keeps the write index at 252 or below, inside the 256-byte buffer.
        if (m_fillCount >= kReceiveWrap) {
            m_fillCount = 0;
        }
        const std::uint8_t b = bytes[n];
        if (!escaped && b == SOH) {
            m_fillCount = 0;
            continue;
        }
        if (!escaped && b == EOT) {
            // Code and CRC make three bytes; a failed body keeps its count until SOH or the wrap.
            if (m_fillCount >= 3) {
                const std::uint16_t bodyLength = std::uint16_t(m_fillCount - 2);
                const std::uint16_t received = std::uint16_t(m_receiveBuffer[bodyLength] |
                                                             m_receiveBuffer[bodyLength + 1] << 8);
                if (ComputeCrc16(m_receiveBuffer.data(), bodyLength) == received) {
                    m_frameComplete = true;
                }
            }
            continue;
        }
        if (!escaped && b == DLE) {
            escaped = true;
            continue;
        }
        m_receiveBuffer[m_fillCount++] = b;
        escaped = false;
    }
    m_escapePending = escaped;
}

} // namespace vantrel
