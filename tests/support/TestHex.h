#pragma once
// The tests' one Intel HEX builder: records as bytes (as the record reader returns them
// and the device receives them), as text lines, and whole firmware texts.

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes BytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

// One record's bytes: count, address (high byte first), type, data and checksum; a
// spoiled checksum on request.
inline Bytes RecordBytes(std::uint8_t type, std::uint16_t offset, const Bytes& data,
                         bool badChecksum = false) {
    Bytes record;
    record.reserve(data.size() + 5);
    record.push_back(std::uint8_t(data.size()));
    record.push_back(std::uint8_t(offset >> 8));
    record.push_back(std::uint8_t(offset & 0xFF));
    record.push_back(type);
    // Byte by byte: g++ 12 at -O2 misjudges an insert into a 4-byte vector.
    for (const std::uint8_t b : data) {
        record.push_back(b);
    }
    std::uint8_t sum = 0;
    for (const std::uint8_t b : record) {
        sum = std::uint8_t(sum + b);
    }
    record.push_back(std::uint8_t(0x100 - sum + (badChecksum ? 1 : 0)));
    return record;
}

// The text line of a record's bytes: ':', upper-case hex pairs, CR LF.
inline std::string LineOf(const Bytes& record) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string line = ":";
    for (const std::uint8_t b : record) {
        line += kDigits[b >> 4];
        line += kDigits[b & 0x0F];
    }
    return line + "\r\n";
}

// One record line with a correct checksum, CR LF included.
inline std::string Record(std::uint8_t type, std::uint16_t offset, const Bytes& data) {
    return LineOf(RecordBytes(type, offset, data));
}
inline std::string Linear(std::uint16_t upper) {
    return Record(0x04, 0, {std::uint8_t(upper >> 8), std::uint8_t(upper)});
}
inline std::string Data(std::uint16_t offset, const Bytes& data) {
    return Record(0x00, offset, data);
}
inline std::string EndOfFile() {
    return ":00000001FF\r\n";
}

// A firmware text and its records, one per line, in order.
struct CTestFirmware {
    std::string m_text;
    std::vector<Bytes> m_records;
};

inline CTestFirmware FirmwareOf(const std::vector<Bytes>& records) {
    CTestFirmware firmware{{}, records};
    for (const Bytes& record : records) {
        firmware.m_text += LineOf(record);
    }
    return firmware;
}

// Bytes to write at an address in any form (at most 16 of them: one data record).
struct CChunk {
    std::uint32_t m_address = 0;
    Bytes m_bytes;
};

// The text that writes `chunks` in the order given, each behind an extended linear
// address record where its upper half differs from the chunk's before, and the
// end-of-file record last. Where two chunks write one byte, they must agree.
inline std::string TextOf(const std::vector<CChunk>& chunks) {
    std::string text;
    text.reserve(chunks.size() * 45 + 13);
    bool first = true;
    std::uint16_t upper = 0;
    for (const CChunk& chunk : chunks) {
        const auto chunkUpper = std::uint16_t(chunk.m_address >> 16);
        if (first || chunkUpper != upper) {
            text += Linear(chunkUpper);
            upper = chunkUpper;
            first = false;
        }
        text += Data(std::uint16_t(chunk.m_address), chunk.m_bytes);
    }
    return text + EndOfFile();
}

// All of program flash from its start in records of 16 bytes of a fixed pseudo-random
// sequence, in address order (physical addresses, as a PIC32 toolchain writes them).
inline std::vector<CChunk> WholeFlashChunks() {
    std::vector<CChunk> chunks(0x100000 / 16);
    std::uint32_t state = 0x2545F491u;
    for (std::size_t r = 0; r < chunks.size(); ++r) {
        chunks[r].m_address = 0x1D000000u + std::uint32_t(r * 16);
        chunks[r].m_bytes.resize(16);
        for (std::uint8_t& b : chunks[r].m_bytes) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            b = std::uint8_t(state >> 24);
        }
    }
    return chunks;
}

} // namespace vantrel::test
