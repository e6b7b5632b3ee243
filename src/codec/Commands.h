#pragma once
// The bootloader's command codes: byte 0 of every request body and of the reply that
// answers it. Host and device both take them from here.

#include <cstdint>

namespace vantrel {

constexpr std::uint8_t CMD_QUERY = 1;
constexpr std::uint8_t CMD_ERASE = 2;
constexpr std::uint8_t CMD_PROGRAM = 3;
constexpr std::uint8_t CMD_VERIFY = 4;
constexpr std::uint8_t CMD_RUN = 5;

} // namespace vantrel
