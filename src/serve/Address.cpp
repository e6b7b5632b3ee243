#include "serve/Address.h"

#include <regex>

namespace vantrel {

bool IsLoopback(const std::string& host) {
    static const std::regex kLoopback4(R"(127\.\d{1,3}\.\d{1,3}\.\d{1,3})");
    return std::regex_match(host, kLoopback4) || host == "::1";
}

bool IsNumericIpv4(const std::string& host) {
    static const std::regex kIpv4(R"(((25[0-5]|2[0-4]\d|1?\d?\d)\.){3}(25[0-5]|2[0-4]\d|1?\d?\d))");
    return std::regex_match(host, kIpv4);
}

std::string HostOfHeader(const std::string& header) {
    if (!header.empty() && header.front() == '[') {
        const std::size_t close = header.find(']');
        return close == std::string::npos ? header : header.substr(1, close - 1);
    }
    return header.substr(0, header.find(':'));
}

std::string HostAndPort(const std::string& host, std::uint16_t port) {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
           std::to_string(port);
}

} // namespace vantrel
