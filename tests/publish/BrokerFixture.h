#pragma once
// A real broker for the publishing tests: Debian's mosquitto on a loopback port of its
// own, with persistence on, started and stopped at will, and on request two TLS listeners
// with certificates of a throwaway authority made with openssl as the test runs; and a
// subscriber with a persistent session at QoS 1 that collects what it receives.

#include "support/ChildProcess.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace vantrel::test {

// An authority of the test's own and what it signed, in a folder of the test's; nothing
// of it outlives the test.
struct CTlsFiles {
    std::filesystem::path m_ca;      // the authority that signed the broker's certificates
    std::filesystem::path m_otherCa; // one that signed nothing of the broker's
    std::filesystem::path m_cert;    // for 127.0.0.1 and localhost
    std::filesystem::path m_key;
    std::filesystem::path m_otherCert; // by the right authority, for elsewhere.example alone
    std::filesystem::path m_otherKey;
};

// False with the reason when openssl is missing or fails.
bool MakeTlsFiles(const std::filesystem::path& dir, CTlsFiles& files, std::string& error);

class CBroker {
public:
    explicit CBroker(const std::filesystem::path& dir) : m_dir(dir) {}
    ~CBroker() { Stop(); }

    // Before Start: mqtts:// on TlsPort() with `files.m_cert`, and on OtherHostPort() with
    // the certificate for another host; the plain port stays for the subscribers.
    void UseTls(const CTlsFiles& files) { m_tls = files; }
    std::uint16_t TlsPort() const { return m_tlsPort; }
    std::uint16_t OtherHostPort() const { return m_otherHostPort; }

    // False with the reason when mosquitto is missing or does not listen within 10 s.
    // With a user, anonymous clients are refused and only that user's password admitted.
    bool Start(std::string& error, const std::string& user = {}, const std::string& password = {});
    // SIGTERM: the broker saves what it holds before it ends.
    void Stop();
    std::uint16_t Port() const { return m_port; }

private:
    std::filesystem::path m_dir;
    CChildProcess m_process;
    std::uint16_t m_port = 0;
    std::optional<CTlsFiles> m_tls;
    std::uint16_t m_tlsPort = 0;
    std::uint16_t m_otherHostPort = 0;
};

class CSubscriber {
public:
    // Returns once the broker has granted the subscription (or after 10 s): what is
    // published after that reaches this subscriber even on its first connection.
    CSubscriber(std::uint16_t port, const std::string& topic, const std::string& clientId);
    ~CSubscriber();
    // Every payload received on the topic (a retained one too), in order.
    std::vector<std::string> Received() const;
    // Waits until `done(received)` or `timeout`.
    bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                 std::chrono::milliseconds timeout) const;

private:
    static void OnConnect(mosquitto* mosq, void* self, int rc);
    static void OnSubscribe(mosquitto* mosq, void* self, int mid, int count, const int* granted);
    static void OnMessage(mosquitto* mosq, void* self, const mosquitto_message* message);

    std::string m_topic;
    mosquitto* m_mosq = nullptr;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_received;
    std::condition_variable m_subscribedChanged;
    bool m_subscribed = false;
};

// Whether Debian's broker is installed: the tests say so and skip when it is not.
bool HaveBroker();
// Whether openssl is, for the TLS tests.
bool HaveOpenssl();

} // namespace vantrel::test
