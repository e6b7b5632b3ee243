#pragma once
// Small Intel HEX texts built in the test, with their records as the device gets them.

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace vantrel::test {

// One record as the record reader returns it: count, address, type, data, checksum.
inline std::vector<std::uint8_t> Record(std::uint8_t type, std::uint16_t address,
                                        const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> record;
    record.reserve(data.size() + 5);
    for (std::uint8_t b :
         {std::uint8_t(data.size()), std::uint8_t(address >> 8), std::uint8_t(address), type}) {
        record.push_back(b);
    }
    // Byte by byte: g++ 12 at -O2 misjudges an insert into a 4-byte vector.
    for (std::uint8_t b : data) {
        record.push_back(b);
    }
    const auto sum =
        std::accumulate(record.begin(), record.end(), std::uint8_t(0),
                        [](std::uint8_t a, std::uint8_t b) { return std::uint8_t(a + b); });
    record.push_back(std::uint8_t(0x100 - sum));
    return record;
}

struct CTestFirmware {
    std::string m_text;
    std::vector<std::vector<std::uint8_t>> m_records; // one per line, in order
};

inline CTestFirmware FirmwareOf(const std::vector<std::vector<std::uint8_t>>& records) {
    CTestFirmware firmware{{}, records};
    static const char* const kDigits = "0123456789ABCDEF";
    for (const auto& record : records) {
        firmware.m_text += ':';
        for (std::uint8_t b : record) {
            firmware.m_text += kDigits[b >> 4];
            firmware.m_text += kDigits[b & 0x0F];
        }
        firmware.m_text += "\r\n";
    }
    return firmware;
}

} // namespace vantrel::test
