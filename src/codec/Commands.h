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

// "query", "erase", "program", "verify", "run"; nullptr for any other code.
constexpr const char* CommandName(std::uint8_t code) {
    switch (code) {
    case CMD_QUERY:
        return "query";
    case CMD_ERASE:
        return "erase";
    case CMD_PROGRAM:
        return "program";
    case CMD_VERIFY:
        return "verify";
    case CMD_RUN:
        return "run";
    default:
        return nullptr;
    }
}

} // namespace vantrel
