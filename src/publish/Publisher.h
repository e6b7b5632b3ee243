#pragma once
// A station's link to the plant's MQTT broker: messages at QoS 1 that count as delivered
// only once the broker has acknowledged them, a retained status with a Last Will that
// turns it "offline", and a persistent session (a stable client id, clean session off)
// so that the broker keeps what it has accepted. The link reconnects on its own with a
// growing pause and never makes its caller wait for the broker: a message given while
// the broker is away waits in memory and goes out when it is back. What must outlive the
// process waits in the caller's own store (the station's log), which gives it again to
// the next run.

#include "publish/Broker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

enum class EBrokerState : std::uint8_t {
    Connecting,   // not connected yet, or trying again
    Connected,    // the broker accepted the connection
    Refused,      // the broker refused it (credentials, client id): tried again later
    Disconnected, // the link was lost: tried again after a pause
    // mqtts://: the broker's certificate failed the check (an authority not trusted, or a
    // certificate for another host), or the handshake failed: tried again after the
    // longest pause, m_reconnectMostMs, and said once until a try succeeds.
    Untrusted,
};

// "connecting", "connected", "refused", "disconnected", "untrusted", as views and events
// name it.
const char* BrokerStateName(EBrokerState state);

struct CPublisherSetup {
    CBrokerAddress m_address;
    std::optional<CBrokerCredentials> m_credentials;
    std::string m_caFile;   // mqtts://: the authorities to trust; empty: the system's
    std::string m_clientId; // stable per station
    std::string m_statusTopic;
    std::string m_willPayload = R"({"state":"offline"})";
    std::uint16_t m_keepAliveSeconds = 30;
    std::uint32_t m_reconnectMs = 1000;      // the first pause before trying again
    std::uint32_t m_reconnectMostMs = 30000; // the pause grows up to this
};

// Called on the link's own thread; keep them short.
struct CPublisherEvents {
    // The broker acknowledged the message given with `tag`.
    std::function<void(std::uint64_t tag)> m_acknowledged;
    // The link's state changed; `detail` says why, in one line, never a credential.
    std::function<void(EBrokerState state, const std::string& detail)> m_state;
};

class CPublisher {
public:
    ~CPublisher();
    CPublisher(const CPublisher&) = delete;
    CPublisher& operator=(const CPublisher&) = delete;

    // Starts the link's thread and the first connection, and returns at once: a broker
    // that cannot be reached now is tried again. Null with a one-line reason when the
    // setup itself is wrong (an unreadable CA file, a client id the library refuses). With
    // mqtts://, the broker's certificate is checked against the authorities and must name
    // the host the address gives: nothing here turns either check off.
    static std::unique_ptr<CPublisher> Start(const CPublisherSetup& setup, CPublisherEvents events,
                                             std::string& error);

    // Any thread. Sends `payload` on `topic` at QoS 1, now or once connected, and again
    // after every reconnect until the broker acknowledges it; then m_acknowledged(tag).
    // A tag given again while it waits replaces nothing and is not sent twice.
    void Publish(const std::string& topic, const std::string& payload, std::uint64_t tag);
    // Any thread. The retained status; the latest one is sent on every connection.
    void SetStatus(const std::string& payload);

    // Messages given and not yet acknowledged.
    std::size_t Waiting() const;
    EBrokerState State() const;
    // Waits until nothing waits or `timeoutMs` has passed; true when nothing waits.
    bool Drain(std::uint32_t timeoutMs);
    // Sets the status to `finalStatus` (retained), waits for it up to `timeoutMs`,
    // disconnects and stops the thread. What still waits is dropped: the caller's store
    // keeps it. Called again, it does nothing.
    void Stop(const std::string& finalStatus, std::uint32_t timeoutMs);

private:
    struct CImpl;
    explicit CPublisher(std::unique_ptr<CImpl> impl);
    std::unique_ptr<CImpl> m_impl;
};

} // namespace vantrel
