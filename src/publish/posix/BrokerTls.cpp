#include "publish/Broker.h"
#include "publish/BrokerTls.h"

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
    const int rc = mosquitto_tls_set(mosq, caFile.empty() ? nullptr : caFile.c_str(),
                                     caFile.empty() ? kSystemAuthorities : nullptr, nullptr,
                                     nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "--publish-ca: " + (caFile.empty() ? std::string(kSystemAuthorities) : caFile) +
                ": " + mosquitto_strerror(rc);
        return false;
    }
    return true;
}

} // namespace vantrel
