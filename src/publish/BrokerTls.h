#pragma once
// An mqtts:// link set up with what this platform's build of the MQTT library has: on
// Linux, Debian's libmosquitto with OpenSSL; on Windows, one built without TLS (there is
// no OpenSSL for MinGW to build it with), which says so instead.

#include <string>

struct mosquitto;

namespace vantrel {

// TLS on `mosq` before it connects: the broker's certificate checked against the plant's
// authorities in `caFile`, or the system's when it is empty. False with a one-line reason.
bool SetUpBrokerTls(mosquitto* mosq, const std::string& caFile, std::string& error);

} // namespace vantrel
