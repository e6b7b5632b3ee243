#include "publish/Broker.h"

#include "platform/Files.h"

#include <charconv>
#include <mosquitto.h>
#include <vector>

namespace vantrel {

bool ParseBrokerUrl(const std::string& url, CBrokerAddress& address, std::string& error) {
    address = CBrokerAddress{};
    std::string rest;
    if (url.starts_with("mqtt://")) {
        rest = url.substr(7);
    } else if (url.starts_with("mqtts://")) {
        rest = url.substr(8);
        address.m_tls = true;
        address.m_port = 8883;
    } else {
        const std::size_t scheme = url.find("://");
        error =
            scheme == std::string::npos
                ? "the URL is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"
                : "the scheme '" + url.substr(0, scheme) + "' is not one of mqtt:// and mqtts://";
        return false;
    }
    if (rest.find('@') != std::string::npos) {
        error = "a URL holds no username or password: they go in a file of two lines named with "
                "--publish-auth (auth_file in the config file)";
        return false;
    }
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    std::string port;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) {
            error = "an IPv6 address is written in brackets, [::1]";
            return false;
        }
        address.m_host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) {
            error = "after the host comes :PORT or nothing";
            return false;
        }
        port = after.empty() ? std::string() : after.substr(1);
    } else {
        const std::size_t colon = rest.find(':');
        address.m_host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            port = rest.substr(colon + 1);
        }
    }
    if (address.m_host.empty() || address.m_host.find_first_of("/?# ") != std::string::npos) {
        error = "the URL names no host";
        return false;
    }
    if (!port.empty() || rest.ends_with(':')) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value == 0 ||
            value > 65535) {
            error = "the port must be a number from 1 to 65535";
            return false;
        }
        address.m_port = std::uint16_t(value);
    }
    return true;
}

bool ReadBrokerCredentials(const std::string& path, CBrokerCredentials& credentials,
                           std::string& error) {
    // Two short lines; anything larger is not a credentials file.
    constexpr std::size_t kMostBytes = 4096;
    std::vector<std::uint8_t> bytes;
    CFileError problem;
    if (!ReadRegularFile(path, kMostBytes, bytes, problem)) {
        error = path + ": " + problem.m_message;
        return false;
    }
    const std::string text(bytes.begin(), bytes.end());
    const auto line = [&text](std::size_t& at) {
        const std::size_t end = text.find('\n', at);
        std::string one = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (!one.empty() && one.back() == '\r') {
            one.pop_back();
        }
        return one;
    };
    std::size_t at = 0;
    credentials.m_username = line(at);
    credentials.m_password = line(at);
    if (credentials.m_username.empty()) {
        error = path + " holds no username (the first line)";
        return false;
    }
    return true;
}

} // namespace vantrel

namespace vantrel {

bool CheckClientId(const std::string& id, std::string& error) {
    // What mosquitto_new would refuse later, said now with the reason.
    constexpr std::size_t kMostBytes = 65535;
    if (id.empty() || id.size() > kMostBytes) {
        error = "a client id is 1 to 65535 bytes long";
        return false;
    }
    if (mosquitto_validate_utf8(id.data(), int(id.size())) != MOSQ_ERR_SUCCESS) {
        error = "a client id is UTF-8 text without control characters";
        return false;
    }
    return true;
}

} // namespace vantrel
