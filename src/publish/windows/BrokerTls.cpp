// The Windows build's libmosquitto has no TLS: there is no OpenSSL for MinGW to build it
// with (scripts/windows-mosquitto). mqtts:// is refused before the station touches a board,
// and the reason names what works.

#include "publish/BrokerTls.h"

#include "publish/Broker.h"

namespace vantrel {
namespace {

const char* const kNoTls = "--publish: mqtts:// is not available on Windows (this build's MQTT "
                           "library has no TLS); publish to mqtt://HOST[:PORT], or run the "
                           "station on Linux for mqtts://";

} // namespace

std::string BrokerTlsRefusal() {
    return kNoTls;
}

bool SetUpBrokerTls(mosquitto* /*mosq*/, const std::string& /*caFile*/, std::string& error) {
    error = kNoTls;
    return false;
}

} // namespace vantrel
