#pragma once
// Where a station publishes: the broker's address as `--publish` (or the config file's
// url) gives it, and the credentials from the file `--publish-auth` (auth_file) names. The
// credentials are never taken from the command line or the config file, and nothing here
// prints them.

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

struct CBrokerAddress {
    bool m_tls = false; // mqtts://
    std::string m_host;
    std::uint16_t m_port = 1883; // 8883 for mqtts:// unless given
};

// "mqtt://HOST[:PORT]" or "mqtts://HOST[:PORT]"; an IPv6 host in brackets. False with a
// one-line reason, for the caller to put after where the URL came from, that repeats the
// URL only up to its host (a URL may carry a password the user wrote into it by mistake:
// that part is never echoed).
bool ParseBrokerUrl(const std::string& url, CBrokerAddress& address, std::string& error);

// Empty where this build reaches an mqtts:// broker; else why it cannot, in one line that
// says what to use instead (the Windows build's library has no TLS).
std::string BrokerTlsRefusal();

struct CBrokerCredentials {
    std::string m_username;
    std::string m_password;
};

// A file of two lines, the username and the password (a trailing newline and CR are
// dropped). False with a reason naming the file, never its content.
bool ReadBrokerCredentials(const std::string& path, CBrokerCredentials& credentials,
                           std::string& error);

// A client id the library takes. False with the reason.
bool CheckClientId(const std::string& id, std::string& error);

} // namespace vantrel
