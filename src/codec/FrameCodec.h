#pragma once
// Loader frames: SOH, the body escaped with DLE, EOT. The body is the command code,
// the payload and the CRC-16 of both, low byte first. There is no length field.

#include <array>
#include <cstdint>

namespace vantrel {

constexpr std::uint8_t SOH = 0x01;
constexpr std::uint8_t EOT = 0x04;
constexpr std::uint8_t DLE = 0x10;

constexpr std::uint16_t kRequestBufferSize = 1000;
constexpr std::uint16_t kTransmitFrameSize = 1000;
constexpr std::uint16_t kReceiveBufferSize = 256;
// The decoder starts over at position 0 once this many bytes are held.
constexpr std::uint16_t kReceiveWrap = 253;
// The CRC that ends every body, after the command code and the payload.
constexpr std::uint16_t kFrameCrcBytes = 2;

// One codec per protocol endpoint (the host's engine, the simulated device). Not
// thread-safe: the owner decides which thread encodes and which decodes.
class CFrameCodec {
public:
    // The body of the next request: command code at 0, payload behind it. EncodeFrame
    // appends the CRC, so leave two bytes free after the payload.
    std::uint8_t* RequestBuffer() { return m_requestBuffer.data(); }

    // Encodes the first `count` bytes of the request buffer into the transmit frame.
    // The caller keeps count + 2 within the request buffer; the worst-case frame is
    // 2 * (count + 2) + 2 bytes.
    void EncodeFrame(std::uint16_t count);
    const std::uint8_t* TransmitFrame() const { return m_transmitFrame.data(); }
    std::uint16_t TransmitLength() const { return m_transmitLength; }
    void ClearTransmit() { m_transmitLength = 0; }

    // Feeds received bytes to the decoder. Stops taking bytes while a complete frame
    // waits to be taken; the rest of that call's bytes are dropped.
    void ParseBytes(const std::uint8_t* bytes, std::uint16_t count);
    bool FrameComplete() const { return m_frameComplete; }
    // Hands the completed frame over; collection goes on at the same fill count.
    void ClearFrameComplete() { m_frameComplete = false; }
    // The completed body from position 0 (code, payload, CRC); FillCount() is its length.
    const std::uint8_t* ReceiveBuffer() const { return m_receiveBuffer.data(); }
    std::uint16_t FillCount() const { return m_fillCount; }
    bool EscapePending() const { return m_escapePending; }

private:
    std::array<std::uint8_t, kRequestBufferSize> m_requestBuffer{};
    std::array<std::uint8_t, kTransmitFrameSize> m_transmitFrame{};
    std::uint16_t m_transmitLength = 0;
    std::array<std::uint8_t, kReceiveBufferSize> m_receiveBuffer{};
    std::uint16_t m_fillCount = 0;
    bool m_frameComplete = false;
    bool m_escapePending = false;
};

} // namespace vantrel
