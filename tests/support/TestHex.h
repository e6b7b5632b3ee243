#pragma once
// Helpers for building small Intel HEX texts in tests.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vantrel::test {

inline std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// One record line with a correct checksum, CR LF included.
inline std::string Record(std::uint8_t type, std::uint16_t offset,
                          const std::vector<std::uint8_t>& data) {
    unsigned sum = std::uint8_t(data.size()) + (offset >> 8) + (offset & 0xFF) + type;
    std::string line;
    char pair[3];
    auto put = [&](unsigned b) {
        std::snprintf(pair, sizeof pair, "%02X", b & 0xFF);
        line += pair;
    };
    line = ":";
    put(unsigned(data.size()));
    put(offset >> 8);
    put(offset & 0xFF);
    put(type);
    for (auto b : data) {
        put(b);
        sum += b;
    }
    put(0x100 - (sum & 0xFF));
    return line + "\r\n";
}

inline std::string Linear(std::uint16_t upper) {
    return Record(0x04, 0, {std::uint8_t(upper >> 8), std::uint8_t(upper)});
}
inline std::string Data(std::uint16_t offset, const std::vector<std::uint8_t>& data) {
    return Record(0x00, offset, data);
}
inline std::string EndOfFile() {
    return ":00000001FF\r\n";
}

} // namespace vantrel::test
