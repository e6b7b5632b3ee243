#include "publish/BrokerTls.h"

#include "publish/Broker.h"

#include <mosquitto.h>

namespace vantrel {
namespace {

// The system's authorities, for mqtts:// without a CA file of the plant's.
const char* const kSystemAuthorities = "/etc/ssl/certs";

} // namespace

std::string BrokerTlsRefusal() {
    return {};
}

bool SetUpBrokerTls(mosquitto* mosq, const std::string& caFile, std::string& error) {
    const int rc =
        mosquitto_tls_set(mosq, caFile.empty() ? nullptr : caFile.c_str(),
                          caFile.empty() ? kSystemAuthorities : nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "the authorities " + (caFile.empty() ? std::string(kSystemAuthorities) : caFile) +
                ": " + mosquitto_strerror(rc);
        return false;
    }
    // The library's defaults already check the peer and its name; said here so that no
    // later change of defaults can turn a station's link into one that trusts anyone.
    constexpr int kVerifyPeer = 1; // OpenSSL's SSL_VERIFY_PEER
    if (mosquitto_tls_opts_set(mosq, kVerifyPeer, nullptr, nullptr) != MOSQ_ERR_SUCCESS ||
        mosquitto_tls_insecure_set(mosq, false) != MOSQ_ERR_SUCCESS) {
        error = "the TLS checks of the broker's certificate cannot be set";
        return false;
    }
    return true;
}

} // namespace vantrel
