/*
 * Builds firmware texts in memory: a generator walks the image 16 bytes at a time and hands each
 * piece to a record writer, which appends hex digits and a checksum to the shared output vector.
 * Address records go in ahead of the data they apply to, and the end record comes last.
 * Enciphering is a separate step that rewrites a finished text in place.
 */
#include "HexTextGenerator.h"

#include "image/FlashLayout.h"

namespace vantrel {
namespace {

class CHexWriter {
public:
    explicit CHexWriter(std::vector<std::uint8_t>& out) : m_out(out) {}

    void Record(std::uint8_t type, std::uint16_t offset, const std::uint8_t* data,
                std::uint8_t count) {
        m_sum = 0;
        m_out.push_back(':');
        Byte(count);
        Byte(std::uint8_t(offset >> 8));
        Byte(std::uint8_t(offset));
        Byte(type);
        for (std::uint8_t i = 0; i < count; ++i) {
            Byte(data[i]);
        }
        // The checksum brings the sum of all record bytes to 0 modulo 256. The end record sums to
        // 1 and so gets FF, making ":00000001FF"; a sum of 0 gives 0x100, which the cast cuts to
        // 00.
        Byte(std::uint8_t(0x100 - (m_sum & 0xFF)));
        m_out.push_back('\r');
        m_out.push_back('\n');
    }

private:
    void Byte(std::uint8_t value) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        m_sum += value;
        m_out.push_back(std::uint8_t(kDigits[value >> 4]));
        m_out.push_back(std::uint8_t(kDigits[value & 0x0F]));
    }

    // Not owned: the vector must outlive the writer.
    std::vector<std::uint8_t>& m_out;
    unsigned m_sum = 0;
};

} // namespace

std::vector<std::uint8_t> MakeHexText(std::uint32_t imageBytes) {
    constexpr std::uint8_t kRecordBytes = 16;
    const std::uint32_t records = imageBytes / kRecordBytes;
    std::vector<std::uint8_t> text;
    // 45 characters per data record, 17 per address record, 13 for the end.
    text.reserve(std::size_t(records) * 45 + (records / 4096 + 1) * 17 + 13);
    CHexWriter writer(text);

    // Physical addresses, as a PIC32 toolchain writes them; the reader adds the segment.
    const std::uint32_t physicalBase = kFlashImageBase & ~kKseg0Bit;
    std::uint32_t state = 0x2545F491u;
    std::uint8_t data[kRecordBytes];
    for (std::uint32_t r = 0; r < records; ++r) {
        const std::uint32_t address = physicalBase + r * kRecordBytes;
        // The first record needs its upper half even if the base is not on a 64 KiB boundary.
        // After that, a new one is due whenever the low 16 bits wrap: 0x1D010000 gives 1D 01.
        if (r == 0 || (address & 0xFFFF) == 0) {
            const std::uint8_t upper[2] = {std::uint8_t(address >> 24),
                                           std::uint8_t(address >> 16)};
            writer.Record(kRecordExtendedLinear, 0, upper, 2);
        }
        for (std::uint8_t& b : data) {
            state ^= state << 13; // xorshift32: cheap, fixed, not all one value
            state ^= state >> 17;
            state ^= state << 5;
            b = std::uint8_t(state >> 24);
        }
        writer.Record(kRecordData, std::uint16_t(address), data, kRecordBytes);
    }
    writer.Record(kRecordEndOfFile, 0, nullptr, 0);
    return text;
}

void EncipherFirmwareText(std::vector<std::uint8_t>& text, const CCipherSettings& settings) {
    CCipherKeys keys;
    keys.Setup(settings);
    CipherFileEncode(keys.m_fileTable, text.data(), std::uint32_t(text.size()));
}

} // namespace vantrel
