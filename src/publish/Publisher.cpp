#include "publish/Publisher.h"

#include "publish/BrokerTls.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mosquitto.h>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace vantrel {
namespace {

constexpr int kQos = 1;

void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

const char* BrokerStateName(EBrokerState state) {
    switch (state) {
    case EBrokerState::Connecting:
        return "connecting";
    case EBrokerState::Connected:
        return "connected";
    case EBrokerState::Refused:
        return "refused";
    case EBrokerState::Disconnected:
        return "disconnected";
    case EBrokerState::Untrusted:
        return "untrusted";
    }
    return "connecting";
}

struct CPublisher::CImpl {
    struct CMessage {
        std::string m_topic;
        std::string m_payload;
        bool m_handedOver = false; // in the library's queue, which resends it after a reconnect
    };

    CPublisherSetup m_setup;
    CPublisherEvents m_events;
    mosquitto* m_mosq = nullptr;
    bool m_started = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    EBrokerState m_state = EBrokerState::Connecting;
    bool m_connected = false;
    bool m_stopping = false;
    std::map<std::uint64_t, CMessage> m_waiting; // by tag
    std::map<int, std::uint64_t> m_tags;         // by the library's message id
    std::string m_status;
    std::optional<int> m_finalStatusMid;
    bool m_finalStatusAcked = false;

    // What the library's log says of a TLS failure. A mutex of its own, never held while
    // the library is called nor while m_mutex is taken: the library logs under a lock of
    // its own, also from a Publish that holds m_mutex.
    std::mutex m_tlsMutex;
    std::condition_variable m_tlsChanged;
    bool m_otherHost = false;     // the handshake found a certificate for another host
    std::string m_tlsFailure;     // why the last handshake failed; empty: it did not
    bool m_retryStopping = false; // the link stops: no more tries
    std::thread m_retry;          // starts the loop again after a failure
    ~CImpl() {
        StopRetrying();
        if (m_mosq != nullptr) {
            if (m_started) {
                mosquitto_disconnect(m_mosq);
                mosquitto_loop_stop(m_mosq, false);
            }
            mosquitto_destroy(m_mosq);
        }
    }

    // A failed handshake ends the library's loop; a certificate is mended by hand, if at
    // all: this thread says it once, as the state "untrusted", and starts the loop again
    // after the longest pause until a try succeeds.
    void RetryAfterTlsFailures() {
        std::unique_lock tls(m_tlsMutex);
        for (;;) {
            m_tlsChanged.wait(tls, [this] { return m_retryStopping || !m_tlsFailure.empty(); });
            if (m_retryStopping) {
                return;
            }
            const std::string detail = std::exchange(m_tlsFailure, {});
            tls.unlock();
            {
                std::unique_lock lock(m_mutex);
                m_connected = false;
                if (m_state != EBrokerState::Untrusted) {
                    SetState(EBrokerState::Untrusted, detail);
                }
                m_changed.notify_all();
            }
            tls.lock();
            if (m_tlsChanged.wait_for(tls, std::chrono::milliseconds(m_setup.m_reconnectMostMs),
                                      [this] { return m_retryStopping; })) {
                return;
            }
            m_tlsFailure.clear();
            tls.unlock();
            // A loop that the failure did not end after all ends here, so the join returns.
            mosquitto_disconnect(m_mosq);
            mosquitto_loop_stop(m_mosq, false);
            mosquitto_reconnect_async(m_mosq);
            mosquitto_loop_start(m_mosq);
            tls.lock();
        }
    }

    void StopRetrying() {
        {
            std::unique_lock tls(m_tlsMutex);
            m_retryStopping = true;
        }
        m_tlsChanged.notify_all();
        if (m_retry.joinable()) {
            m_retry.join();
        }
    }

    // With the lock held.
    void HandOver(std::uint64_t tag, CMessage& message) {
        int mid = 0;
        const int rc =
            mosquitto_publish(m_mosq, &mid, message.m_topic.c_str(), int(message.m_payload.size()),
                              message.m_payload.data(), kQos, false);
        if (rc == MOSQ_ERR_SUCCESS) {
            message.m_handedOver = true;
            m_tags[mid] = tag;
        }
    }

    void SendStatus() {
        if (!m_status.empty()) {
            mosquitto_publish(m_mosq, nullptr, m_setup.m_statusTopic.c_str(), int(m_status.size()),
                              m_status.data(), kQos, true);
        }
    }

    void SetState(EBrokerState state, const std::string& detail) {
        m_state = state;
        if (m_events.m_state) {
            m_events.m_state(state, detail);
        }
    }

    static void OnConnect(mosquitto* /*mosq*/, void* self, int rc) {
        auto& impl = *static_cast<CImpl*>(self);
        std::unique_lock lock(impl.m_mutex);
        if (rc != 0) {
            impl.m_connected = false;
            impl.SetState(EBrokerState::Refused,
                          std::string("the broker refused the connection: ") +
                              mosquitto_connack_string(rc));
            return;
        }
        impl.m_connected = true;
        impl.SendStatus();
        // What the library holds it sends again itself; what never reached it goes now.
        for (auto& [tag, message] : impl.m_waiting) {
            if (!message.m_handedOver) {
                impl.HandOver(tag, message);
            }
        }
        impl.SetState(EBrokerState::Connected, {});
        impl.m_changed.notify_all();
    }

    static void OnDisconnect(mosquitto* /*mosq*/, void* self, int rc) {
        auto& impl = *static_cast<CImpl*>(self);
        std::unique_lock lock(impl.m_mutex);
        const bool wasConnected = std::exchange(impl.m_connected, false);
        if (impl.m_stopping || rc == 0) {
            return;
        }
        if (wasConnected ||
            (impl.m_state != EBrokerState::Refused && impl.m_state != EBrokerState::Untrusted)) {
            impl.SetState(EBrokerState::Disconnected,
                          std::string("the link to the broker was lost: ") +
                              mosquitto_strerror(rc));
        }
        impl.m_changed.notify_all();
    }

    // The library says why a TLS handshake failed only in its log; its loop then ends, so
    // this is the one word the station gets about it.
    // The library says why a handshake failed only in its log. Also called on the thread
    // that publishes, with m_mutex held: only m_tlsMutex is taken here.
    static void OnLog(mosquitto* /*mosq*/, void* self, int level, const char* text) {
        if (level != MOSQ_LOG_ERR || text == nullptr) {
            return;
        }
        auto& impl = *static_cast<CImpl*>(self);
        const std::string_view line(text);
        std::unique_lock tls(impl.m_tlsMutex);
        if (line.find("host name verification failed") != std::string_view::npos) {
            impl.m_otherHost = true;
            return;
        }
        if (!line.starts_with("OpenSSL Error") || !impl.m_tlsFailure.empty()) {
            return; // the first line of a failure says most
        }
        const std::string after = "; tried again every " +
                                  std::to_string(impl.m_setup.m_reconnectMostMs / 1000) +
                                  " s, and the units wait";
        if (std::exchange(impl.m_otherHost, false)) {
            impl.m_tlsFailure =
                "the broker's certificate is not for " + impl.m_setup.m_address.m_host + after;
        } else if (line.find("certificate verify failed") != std::string_view::npos) {
            impl.m_tlsFailure =
                "the broker's certificate is not trusted (checked against " +
                (impl.m_setup.m_caFile.empty() ? std::string("the system's authorities")
                                               : impl.m_setup.m_caFile) +
                ")" + after;
        } else {
            // OpenSSL's own words: the versions, ciphers or the like, never a credential.
            const std::size_t reason = line.rfind(':');
            impl.m_tlsFailure =
                "the TLS handshake with the broker failed (" +
                std::string(line.substr(reason == std::string_view::npos ? 0 : reason + 1)) + ")" +
                after;
        }
        tls.unlock();
        impl.m_tlsChanged.notify_all();
    }

    static void OnPublish(mosquitto* /*mosq*/, void* self, int mid) {
        auto& impl = *static_cast<CImpl*>(self);
        std::optional<std::uint64_t> acked;
        {
            std::unique_lock lock(impl.m_mutex);
            if (impl.m_finalStatusMid == mid) {
                impl.m_finalStatusAcked = true;
            }
            const auto it = impl.m_tags.find(mid);
            if (it != impl.m_tags.end()) {
                if (impl.m_waiting.count(it->second) != 0) {
                    acked = it->second;
                }
                impl.m_tags.erase(it);
            }
            impl.m_changed.notify_all();
        }
        if (!acked) {
            return;
        }
        // Told before it stops waiting: whoever drains must find the acknowledgement
        // handled (a station's row marked) once nothing waits.
        if (impl.m_events.m_acknowledged) {
            impl.m_events.m_acknowledged(*acked);
        }
        std::unique_lock lock(impl.m_mutex);
        impl.m_waiting.erase(*acked);
        impl.m_changed.notify_all();
    }
};

CPublisher::CPublisher(std::unique_ptr<CImpl> impl) : m_impl(std::move(impl)) {}

CPublisher::~CPublisher() {
    Stop({}, 0);
}

std::unique_ptr<CPublisher> CPublisher::Start(const CPublisherSetup& setup, CPublisherEvents events,
                                              std::string& error) {
    InitLibraryOnce();
    auto impl = std::make_unique<CImpl>();
    impl->m_setup = setup;
    impl->m_events = std::move(events);
    impl->m_mosq = mosquitto_new(setup.m_clientId.c_str(), false, impl.get());
    if (impl->m_mosq == nullptr) {
        error = "the client id '" + setup.m_clientId + "' cannot be used";
        return nullptr;
    }
    mosquitto* const mosq = impl->m_mosq;
    mosquitto_connect_callback_set(mosq, &CImpl::OnConnect);
    mosquitto_disconnect_callback_set(mosq, &CImpl::OnDisconnect);
    mosquitto_publish_callback_set(mosq, &CImpl::OnPublish);
    mosquitto_log_callback_set(mosq, &CImpl::OnLog);
    mosquitto_reconnect_delay_set(mosq, std::max(1u, setup.m_reconnectMs / 1000),
                                  std::max(1u, setup.m_reconnectMostMs / 1000), true);
    if (setup.m_credentials) {
        mosquitto_username_pw_set(mosq, setup.m_credentials->m_username.c_str(),
                                  setup.m_credentials->m_password.c_str());
    }
    if (setup.m_address.m_tls && !SetUpBrokerTls(mosq, setup.m_caFile, error)) {
        return nullptr;
    }
    if (!setup.m_statusTopic.empty()) {
        mosquitto_will_set(mosq, setup.m_statusTopic.c_str(), int(setup.m_willPayload.size()),
                           setup.m_willPayload.data(), kQos, true);
    }
    // An address that does not answer now is not an error: the loop tries again.
    mosquitto_connect_async(mosq, setup.m_address.m_host.c_str(), setup.m_address.m_port,
                            setup.m_keepAliveSeconds);
    const int rc = mosquitto_loop_start(mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("the link's thread did not start: ") + mosquitto_strerror(rc);
        return nullptr;
    }
    impl->m_started = true;
    if (setup.m_address.m_tls) {
        impl->m_retry = std::thread([raw = impl.get()] { raw->RetryAfterTlsFailures(); });
    }
    return std::unique_ptr<CPublisher>(new CPublisher(std::move(impl)));
}

void CPublisher::Publish(const std::string& topic, const std::string& payload, std::uint64_t tag) {
    std::unique_lock lock(m_impl->m_mutex);
    if (m_impl->m_stopping || m_impl->m_waiting.contains(tag)) {
        return;
    }
    CImpl::CMessage& message = m_impl->m_waiting[tag];
    message.m_topic = topic;
    message.m_payload = payload;
    if (m_impl->m_connected) {
        m_impl->HandOver(tag, message);
    }
}

void CPublisher::SetStatus(const std::string& payload) {
    std::unique_lock lock(m_impl->m_mutex);
    m_impl->m_status = payload;
    if (m_impl->m_connected && !m_impl->m_stopping) {
        m_impl->SendStatus();
    }
}

std::size_t CPublisher::Waiting() const {
    std::unique_lock lock(m_impl->m_mutex);
    return m_impl->m_waiting.size();
}

EBrokerState CPublisher::State() const {
    std::unique_lock lock(m_impl->m_mutex);
    return m_impl->m_state;
}

bool CPublisher::Drain(std::uint32_t timeoutMs) {
    std::unique_lock lock(m_impl->m_mutex);
    return m_impl->m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return m_impl->m_waiting.empty(); });
}

void CPublisher::Stop(const std::string& finalStatus, std::uint32_t timeoutMs) {
    if (!m_impl || !m_impl->m_started) {
        return;
    }
    {
        std::unique_lock lock(m_impl->m_mutex);
        if (m_impl->m_connected && !finalStatus.empty() && !m_impl->m_setup.m_statusTopic.empty()) {
            int mid = 0;
            m_impl->m_status = finalStatus;
            if (mosquitto_publish(m_impl->m_mosq, &mid, m_impl->m_setup.m_statusTopic.c_str(),
                                  int(finalStatus.size()), finalStatus.data(), kQos,
                                  true) == MOSQ_ERR_SUCCESS) {
                m_impl->m_finalStatusMid = mid;
                m_impl->m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
                    return m_impl->m_finalStatusAcked || !m_impl->m_connected;
                });
            }
        }
    }
    // Before the disconnect: a retry under way would start the loop again after it.
    m_impl->StopRetrying();
    // A clean disconnect: the broker does not send the Last Will, the status said it.
    mosquitto_disconnect(m_impl->m_mosq);
    mosquitto_loop_stop(m_impl->m_mosq, false);
    m_impl->m_started = false;
}

} // namespace vantrel
