#pragma once
// Numeric addresses as the servers take them and name them.

#include <cstdint>
#include <string>

namespace vantrel {

// 127.0.0.0/8 and ::1: only programs on this computer can reach them.
bool IsLoopback(const std::string& host);
// Four decimal numbers of 0 to 255: "192.0.2.7".
bool IsNumericIpv4(const std::string& host);
// The host part of a Host header: "127.0.0.1:8080" -> "127.0.0.1", "[::1]:80" -> "::1".
std::string HostOfHeader(const std::string& header);
// "127.0.0.1:8080", "[::1]:8080".
std::string HostAndPort(const std::string& host, std::uint16_t port);

} // namespace vantrel
