#pragma once
#include "codec/Commands.h"

#include <array>
#include <cstdint>

namespace vantrel {

// The engine's notifications, numbered as window messages: the first private message
// number of a window (0x0400), plus one, two and three.
constexpr std::uint32_t kFirstPrivateMessage = 0x0400;
constexpr std::uint32_t WM_LOADER_REPLY = kFirstPrivateMessage + 1;
constexpr std::uint32_t WM_LOADER_FAILED = kFirstPrivateMessage + 2;
// The device answered the request in flight with a code it did not ask for.
constexpr std::uint32_t WM_LOADER_FOREIGN = kFirstPrivateMessage + 3;

// A notification carries its own copy of the reply payload, so the worker can go on
// decoding while the host has not yet handled it.
struct CLoaderNotification {
    std::uint32_t m_message = 0; // WM_LOADER_REPLY, WM_LOADER_FAILED or WM_LOADER_FOREIGN
    // The code of the request concerned; for a reply, also the reply's own code.
    std::uint8_t m_command = 0;
    std::uint8_t m_replyCode = 0;              // WM_LOADER_FOREIGN: the code the device answered
    std::uint32_t m_answerMs = 0;              // WM_LOADER_REPLY: from the request's first
                                               // transmission to this reply
    std::uint32_t m_linkGeneration = 0;        // CLoaderEngine::LinkGeneration() when posted
    std::uint16_t m_payloadLength = 0;         // the payload alone, without the frame's CRC
    std::array<std::uint8_t, 256> m_payload{}; // bytes after the command code
};

// Receives notifications on the engine's worker thread. Implementations hand them to
// their own thread (Qt's queue, the CLI loop, a test recorder) and return at once.
class ILoaderSink {
public:
    virtual ~ILoaderSink() = default;
    virtual void Post(const CLoaderNotification& notification) = 0;
};

} // namespace vantrel
