#include "image/HexCheck.h"

#include "codec/Crc16.h"
#include "image/HexDigit.h"
#include "image/RecordWalk.h"
#include "platform/LargeBlock.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace vantrel {
namespace {

bool IsBlank(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

bool Fail(CLoadError& error, ELoadError cause, std::uint32_t line, std::string message) {
    error.m_cause = cause;
    error.m_line = line;
    error.m_message = std::move(message);
    return false;
}

std::string DescribeCharacter(std::uint8_t c) {
    if (c >= 0x20 && c < 0x7F) {
        return Format("unexpected character '%c' in the record", c);
    }
    return Format("unexpected byte 0x%02X in the record", c);
}

// One line read as a record. Its data bytes are either at their place in the picture of
// program flash already (read straight there: a data record wholly inside program flash,
// over bytes no record wrote before, which is nearly every record of a real file) or in
// m_bytes behind the 4 header bytes, with zeros behind them.
struct CLine {
    std::array<std::uint8_t, kMaxRecordBytes + 8> m_bytes{};
    const std::uint8_t* m_data = nullptr;
    bool m_inPicture = false;
    std::uint32_t m_first = 0; // the picture's index of the first data byte, when there
    std::uint8_t m_checksum = 0;
    unsigned m_sum = 0;      // of every byte but the checksum
    std::uint32_t m_end = 0; // where the line's CR is
};

// Reads any line that starts with ':' the way the check judges it: the digits are counted
// and their pairs read at once, the zeros behind the record standing for what the record
// reader gives there. False with the cause for a line that is not a well-formed record.
bool ReadAnyLine(const std::uint8_t* text, std::uint32_t length, std::uint32_t pos,
                 std::uint32_t line, CLine& record, CLoadError& error) {
    std::array<std::uint8_t, kMaxRecordBytes + 8>& bytes = record.m_bytes;
    bytes.fill(0);
    unsigned sum = 0;
    std::uint32_t pairs = 0;
    std::uint32_t end = pos + 1;
    while (end < length) {
        const int high = HexDigitValue(text[end]);
        if (high < 0) {
            break;
        }
        ++end;
        const int low = end < length ? HexDigitValue(text[end]) : -1;
        if (low < 0) {
            break; // an odd digit, reported below
        }
        ++end;
        const auto value = std::uint8_t(high << 4 | low);
        if (pairs < bytes.size()) {
            bytes[pairs] = value;
        }
        sum += value;
        ++pairs;
    }
    const std::uint32_t digits = end - pos - 1;
    if (end == length) {
        return Fail(error, ELoadError::BadLineEnd, line, "the last line has no CR LF");
    }
    if (text[end] == '\n') {
        return Fail(error, ELoadError::BadLineEnd, line, "line ends with LF alone; CR LF expected");
    }
    if (text[end] == '\r' && (end + 1 == length || text[end + 1] != '\n')) {
        return Fail(error, ELoadError::BadLineEnd, line, "line ends with CR alone; CR LF expected");
    }
    if (text[end] != '\r') {
        return Fail(error, ELoadError::BadCharacter, line, DescribeCharacter(text[end]));
    }
    if (digits % 2 != 0) {
        return Fail(error, ELoadError::OddDigits, line,
                    Format("odd number of hex digits (%u)", digits));
    }
    const std::uint32_t count = digits / 2;
    if (count < 5) {
        return Fail(error, ELoadError::TooShort, line,
                    Format("record has %u bytes; at least 5 expected", count));
    }
    if (count - 5 > kMaxDataBytes) {
        return Fail(
            error, ELoadError::TooManyDataBytes, line,
            Format("record holds %u data bytes; at most %u are allowed", count - 5, kMaxDataBytes));
    }
    if (bytes[0] != count - 5) {
        return Fail(
            error, ELoadError::CountMismatch, line,
            Format("count byte says %u data bytes, the line holds %u", bytes[0], count - 5));
    }
    record.m_data = bytes.data() + 4;
    record.m_inPicture = false;
    record.m_checksum = bytes[count - 1];
    record.m_sum = sum - record.m_checksum;
    record.m_end = end;
    return true;
}

// Program flash as the records so far write it, and which of its bytes they wrote, so
// that a byte written again is held to the value it got first. A byte no record wrote
// holds anything until Erase makes it erased, just before a checksum reads it: so a small
// text costs the few pages it writes, not a megabyte to fill first.
class CFlashPicture {
public:
    CFlashPicture()
        : m_bytes(static_cast<std::uint8_t*>(AllocateLargeBlock(kFlashImageSize))),
          // Zeroed by the system as its pages are first touched, where it can.
          m_written(static_cast<std::uint64_t*>(
              std::calloc(kFlashImageSize / kWordBits, sizeof(std::uint64_t)))) {
        if (!m_written) {
            throw std::bad_alloc();
        }
    }

    std::uint8_t* Bytes() { return m_bytes.get(); }
    bool Written(std::uint32_t index) const {
        return ((m_written.get()[index / kWordBits] >> (index % kWordBits)) & 1u) != 0;
    }
    bool AnyWritten(std::uint32_t first, std::uint32_t count) const {
        bool any = false;
        ForWords(m_written.get(), first, count, [&any](std::uint64_t word, std::uint64_t mask) {
            any = any || (word & mask) != 0;
        });
        return any;
    }
    void MarkWritten(std::uint32_t first, std::uint32_t count) {
        ForWords(m_written.get(), first, count,
                 [](std::uint64_t& word, std::uint64_t mask) { word |= mask; });
    }
    // Every byte of [first, end) that no record wrote becomes erased.
    void Erase(std::uint32_t first, std::uint32_t end) {
        std::uint8_t* bytes = m_bytes.get();
        ForWords(m_written.get(), first, end - first, [&](std::uint64_t word, std::uint64_t mask) {
            const std::uint64_t unwritten = ~word & mask;
            if (unwritten == mask) {
                std::fill_n(bytes + first, std::popcount(mask), kErasedByte);
            } else {
                for (std::uint32_t bit = 0; bit < kWordBits; ++bit) {
                    if ((unwritten >> bit) & 1u) {
                        bytes[first - first % kWordBits + bit] = kErasedByte;
                    }
                }
            }
            first += std::uint32_t(std::popcount(mask));
        });
    }

private:
    static constexpr std::uint32_t kWordBits = 64;

    // Calls `apply(word, mask)` for each word of the bits [first, first + count).
    template <class Word, class Apply>
    static void ForWords(Word* words, std::uint32_t first, std::uint32_t count, Apply apply) {
        while (count > 0) {
            const std::uint32_t bit = first % kWordBits;
            const std::uint32_t n = std::min(count, kWordBits - bit);
            const std::uint64_t ones =
                n == kWordBits ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
            apply(words[first / kWordBits], ones << bit);
            first += n;
            count -= n;
        }
    }

    struct CBytesDeleter {
        void operator()(std::uint8_t* bytes) const noexcept {
            FreeLargeBlock(bytes, kFlashImageSize);
        }
    };
    struct CFree {
        void operator()(std::uint64_t* words) const noexcept { std::free(words); }
    };
    std::unique_ptr<std::uint8_t, CBytesDeleter> m_bytes;
    std::unique_ptr<std::uint64_t, CFree> m_written;
};

// Bytes of one data record outside program flash, at their physical address, for the
// overlap check of what the picture does not hold.
struct CWrite {
    std::uint32_t m_physical = 0; // of the first byte
    std::uint32_t m_address = 0;  // as the record gives it, for the message
    std::uint32_t m_line = 0;
    std::uint8_t m_count = 0;
    std::array<std::uint8_t, kMaxDataBytes> m_data{};
};

// Two lines that give one byte different values. Of several, the check names the one
// whose later line comes first in the file, and of those the lowest address.
struct CConflict {
    std::uint32_t m_line = 0; // the later line
    std::uint64_t m_physical = 0;
    std::uint32_t m_address = 0;   // as the later line gives it
    std::uint32_t m_otherLine = 0; // the first line that writes the byte

    bool ComesBefore(const CConflict& other) const {
        return m_line != other.m_line ? m_line < other.m_line : m_physical < other.m_physical;
    }
};

// Walks the writes outside program flash in address order. A byte's earlier writers all
// start less than 16 bytes before it, so a ring of 32 addresses holds every byte still to
// be compared. Counts each address once as not verified.
void CheckWritesOutsideFlash(std::vector<CWrite>& writes, std::uint32_t& uncovered,
                             std::optional<CConflict>& conflict) {
    const auto byAddress = [](const CWrite& a, const CWrite& b) {
        return a.m_physical != b.m_physical ? a.m_physical < b.m_physical : a.m_line < b.m_line;
    };
    if (!std::is_sorted(writes.begin(), writes.end(), byAddress)) {
        std::sort(writes.begin(), writes.end(), byAddress);
    }
    struct CSlot {
        std::uint64_t m_physical = ~std::uint64_t(0);
        std::uint32_t m_address = 0; // as its line gives it
        std::uint32_t m_line = 0;
        std::uint8_t m_value = 0;
    };
    std::array<CSlot, 2 * kMaxDataBytes> ring{};
    for (const CWrite& write : writes) {
        for (std::uint32_t k = 0; k < write.m_count; ++k) {
            const std::uint64_t physical = std::uint64_t(write.m_physical) + k;
            CSlot& slot = ring[physical % ring.size()];
            if (slot.m_physical != physical) {
                slot = {physical, write.m_address + k, write.m_line, write.m_data[k]};
                ++uncovered;
                continue;
            }
            if (slot.m_value == write.m_data[k]) {
                continue; // the same byte twice is harmless
            }
            // Named as the later of the two lines gives it.
            const bool thisIsLater = write.m_line > slot.m_line;
            const CConflict found{thisIsLater ? write.m_line : slot.m_line, physical,
                                  thisIsLater ? write.m_address + k : slot.m_address,
                                  thisIsLater ? slot.m_line : write.m_line};
            if (!conflict || found.ComesBefore(*conflict)) {
                conflict = found;
            }
        }
    }
}

// The check's one walk over the text: it deciphers a stored text a little ahead of
// itself, reads each record, and puts its bytes in the picture of program flash, whose
// window's CRC grows with it while the records come in address order.
class CHexWalk {
public:
    CHexWalk(const std::uint8_t* text, std::uint32_t length, std::uint8_t* enciphered,
             const CRoundKeys* fileTable)
        : m_text(text), m_length(length), m_enciphered(enciphered), m_fileTable(fileTable),
          m_wholeBlocksEnd(length - length % kCipherBlockBytes),
          m_ready(fileTable == nullptr || m_wholeBlocksEnd == 0 ? length : 0) {}

    bool Run(CHexTextSummary& summary, CLoadError& error);

private:
    // What a well-formed record line spans at most, CR LF included, with room to spare.
    static constexpr std::uint32_t kLineReach = 64;
    // Deciphered at a time: well inside the first-level cache, so the walk reads the
    // bytes there, and many blocks, so the cipher's lanes run full.
    static constexpr std::uint32_t kDecipherChunk = 8 * 1024;

    void Reach(std::uint32_t end) {
        if (end > m_ready) {
            DecipherTo(end);
        }
    }
    void DecipherTo(std::uint32_t end);
    bool ReadWellFormedLine(std::uint32_t pos, CLine& line);
    bool CheckLine(std::uint32_t number, CLine& line, CHexTextSummary& summary, CLoadError& error);
    // A record read into the picture: the window and its CRC grow with it.
    void Extend(std::uint32_t first, std::uint32_t count);
    // A record that overlaps earlier ones, leaves program flash or has no place in it,
    // byte by byte. True when some of its bytes are in program flash.
    bool WriteByByte(std::uint32_t address, std::uint8_t count, const std::uint8_t* data,
                     std::uint32_t line);
    std::uint32_t FirstLineWriting(std::uint32_t index) const;

    const std::uint8_t* m_text;
    std::uint32_t m_length;
    std::uint8_t* m_enciphered; // the same bytes; null for a plain text
    const CRoundKeys* m_fileTable;
    std::uint32_t m_wholeBlocksEnd; // the stored tail after it is plain
    std::uint32_t m_ready;          // deciphered (or plain) up to here

    CRecordWalk m_walk;
    CFlashPicture m_picture;
    std::uint32_t m_programRecords = 0;
    std::vector<CWrite> m_outside;
    std::optional<CConflict> m_flashConflict; // the first, in file order

    bool m_anyInFlash = false;
    std::uint32_t m_lowest = 0; // picture indexes: the bytes written are in [lowest, highest)
    std::uint32_t m_highest = 0;
    // While every record lands after the ones before, the CRC covers [window start,
    // m_crcEnd) of the picture; a record that lands before m_crcEnd ends that, and the
    // window is checksummed whole at the end instead.
    bool m_inOrder = true;
    std::uint32_t m_crcEnd = 0;
    std::uint16_t m_crc = 0;
};

void CHexWalk::DecipherTo(std::uint32_t end) {
    while (m_ready < end && m_ready < m_wholeBlocksEnd) {
        const std::uint32_t next = std::min(m_ready + kDecipherChunk, m_wholeBlocksEnd);
        CipherFileDecode(*m_fileTable, m_enciphered + m_ready, next - m_ready);
        m_ready = next;
    }
    if (m_ready >= m_wholeBlocksEnd) {
        m_ready = m_length;
    }
}

// Reads the line at `pos` when it looks as a well-formed record does: ':', a count n of
// at most 16, 2 (5 + n) hex digits in all, CR LF. Any other line is ReadAnyLine's, which
// accepts no line that this one refuses, and names what is wrong.
bool CHexWalk::ReadWellFormedLine(std::uint32_t pos, CLine& line) {
    constexpr std::uint32_t kShortestLine = 13; // ":00000001FF" and CR LF
    if (m_length - pos < kShortestLine) {
        return false;
    }
    const std::uint8_t* digits = m_text + pos + 1;
    int bad = 0;
    const auto pair = [&bad](const std::uint8_t* at) {
        const int high = HexDigitValue(at[0]);
        const int low = HexDigitValue(at[1]);
        bad |= high | low; // negative once any of them is not a digit
        return std::uint8_t((high << 4 | low) & 0xFF);
    };
    const std::uint8_t count = pair(digits);
    if (bad < 0 || count > kMaxDataBytes) {
        return false;
    }
    const std::uint32_t digitCount = 2u * (5u + count);
    if (m_length - pos < digitCount + 3 || digits[digitCount] != '\r' ||
        digits[digitCount + 1] != '\n') {
        return false;
    }
    std::uint8_t* header = line.m_bytes.data();
    header[0] = count;
    header[1] = pair(digits + 2);
    header[2] = pair(digits + 4);
    header[3] = pair(digits + 6);
    if (bad < 0) {
        return false;
    }
    std::uint8_t* data = header + 4;
    line.m_inPicture = false;
    if (header[3] == kRecordData && count > 0) {
        const std::uint32_t first = ImageIndexOf(m_walk.DataAddress(header));
        if (first < kFlashImageSize && count <= kFlashImageSize - first &&
            !m_picture.AnyWritten(first, count)) {
            data = m_picture.Bytes() + first;
            line.m_inPicture = true;
            line.m_first = first;
        }
    }
    unsigned sum = unsigned(count) + header[1] + header[2] + header[3];
    for (std::uint32_t k = 0; k < count; ++k) {
        data[k] = pair(digits + 8 + 2 * k);
        sum += data[k];
    }
    line.m_checksum = pair(digits + 8 + 2u * count);
    if (bad < 0) {
        return false; // what it put in the picture counts as not written
    }
    line.m_data = data;
    line.m_sum = sum;
    line.m_end = pos + 1 + digitCount;
    return true;
}

bool CHexWalk::CheckLine(std::uint32_t number, CLine& line, CHexTextSummary& summary,
                         CLoadError& error) {
    const std::uint8_t* record = line.m_bytes.data();
    const std::uint8_t expected = std::uint8_t(0x100 - (line.m_sum & 0xFF));
    if (line.m_checksum != expected) {
        return Fail(
            error, ELoadError::BadChecksum, number,
            Format("record checksum is 0x%02X, expected 0x%02X", line.m_checksum, expected));
    }
    const std::uint8_t type = record[3];
    if (type > kRecordStartLinear) {
        return Fail(error, ELoadError::BadRecordType, number,
                    Format("record type 0x%02X is not one of 00 to 05", type));
    }
    if ((type == kRecordExtendedSegment || type == kRecordExtendedLinear) && record[0] != 2) {
        return Fail(error, ELoadError::BadAddressRecord, number,
                    Format("address record (type 0x%02X) holds %u data bytes; the device "
                           "takes exactly 2",
                           type, record[0]));
    }
    std::uint32_t address = 0;
    std::uint8_t count = 0;
    if (!m_walk.Apply(record, address, count)) {
        return true;
    }
    ++summary.m_dataRecordCount;
    const std::uint64_t last = std::uint64_t(address) + count;
    const bool belowBootFlash = address < kBootFlashStart;
    if (belowBootFlash && (address < kFlashImageBase || last > kFlashImageEnd)) {
        return Fail(error, ELoadError::OutsideFlash, number,
                    Format("data at 0x%08X lies outside program flash (0x%08X to 0x%08X)", address,
                           kFlashImageBase, kFlashImageEnd - 1));
    }
    if (count == 0) {
        // A record without bytes programs nothing: it cannot make a file worth erasing
        // the device for. One through another address form does.
        return true;
    }
    if (line.m_inPicture) {
        m_picture.MarkWritten(line.m_first, count);
        Extend(line.m_first, count);
        ++m_programRecords;
    } else if (WriteByByte(address, count, line.m_data, number)) {
        ++m_programRecords;
    }
    return true;
}

void CHexWalk::Extend(std::uint32_t first, std::uint32_t count) {
    const std::uint32_t end = first + count;
    if (!m_anyInFlash) {
        m_anyInFlash = true;
        m_lowest = first;
        m_highest = end;
        m_crcEnd = first - first % 4; // the window starts on a word
    }
    m_lowest = std::min(m_lowest, first);
    m_highest = std::max(m_highest, end);
    if (m_inOrder && first >= m_crcEnd) {
        // The bytes since the last record are erased ones: the window holds them too.
        std::fill(m_picture.Bytes() + m_crcEnd, m_picture.Bytes() + first, kErasedByte);
        m_crc = UpdateCrc16(m_crc, m_picture.Bytes() + m_crcEnd, end - m_crcEnd);
        m_crcEnd = end;
    } else {
        m_inOrder = false;
    }
}

bool CHexWalk::WriteByByte(std::uint32_t address, std::uint8_t count, const std::uint8_t* data,
                           std::uint32_t line) {
    bool inFlash = false;
    std::optional<CWrite> outside;
    const auto keepOutside = [this, &outside] {
        if (outside) {
            m_outside.push_back(*outside);
            outside.reset();
        }
    };
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t index = ImageIndexOf(address + k);
        if (index >= kFlashImageSize) {
            if (!outside) {
                outside.emplace();
                outside->m_physical = (address & kPhysicalMask) + k;
                outside->m_address = address + k;
                outside->m_line = line;
            }
            outside->m_data[outside->m_count++] = data[k];
            continue;
        }
        keepOutside();
        inFlash = true;
        std::uint8_t& byte = m_picture.Bytes()[index];
        if (m_picture.Written(index)) {
            if (byte != data[k] && !m_flashConflict) {
                m_flashConflict = CConflict{line, kFlashPhysicalBase + index, address + k, 0};
            }
            continue; // the first value stays, as the device cannot take the second
        }
        byte = data[k];
        m_picture.MarkWritten(index, 1);
        if (!m_anyInFlash) {
            m_anyInFlash = true;
            m_lowest = index;
            m_highest = index + 1;
        }
        m_lowest = std::min(m_lowest, index);
        m_highest = std::max(m_highest, index + 1);
        m_inOrder = false;
    }
    keepOutside();
    return inFlash;
}

// Only asked once the walk found a conflict there, so every line up to it is well formed.
std::uint32_t CHexWalk::FirstLineWriting(std::uint32_t index) const {
    CRecordWalk walk;
    CLine line;
    CLoadError ignored;
    std::uint32_t pos = 0;
    for (std::uint32_t number = 1; pos < m_length; ++number) {
        if (!ReadAnyLine(m_text, m_length, pos, number, line, ignored)) {
            break;
        }
        std::uint32_t address = 0;
        std::uint8_t count = 0;
        if (walk.Apply(line.m_bytes.data(), address, count)) {
            for (std::uint32_t k = 0; k < count; ++k) {
                if (ImageIndexOf(address + k) == index) {
                    return number;
                }
            }
        }
        pos = line.m_end + 2;
    }
    return 0;
}

bool CHexWalk::Run(CHexTextSummary& summary, CLoadError& error) {
    summary = {};
    CLine line;
    std::uint32_t pos = 0;
    std::uint32_t number = 1;
    while (pos < m_length) {
        Reach(pos + kLineReach);
        if (IsBlank(m_text[pos])) {
            Reach(m_length);
            std::uint32_t rest = pos;
            std::uint32_t lineEnds = 0;
            while (rest < m_length && IsBlank(m_text[rest])) {
                if (m_text[rest] == '\r' && rest + 1 < m_length && m_text[rest + 1] == '\n') {
                    ++lineEnds;
                }
                ++rest;
            }
            if (rest == m_length) {
                summary.m_lineCount += lineEnds;
                break; // only blank space after the last record
            }
            return Fail(error, ELoadError::BlankLine, number,
                        "blank space before the last record; the records after it would "
                        "never be sent");
        }
        if (m_text[pos] != ':') {
            return Fail(error, ELoadError::NotARecord, number, "line does not start with ':'");
        }
        if (!ReadWellFormedLine(pos, line)) {
            Reach(m_length);
            if (!ReadAnyLine(m_text, m_length, pos, number, line, error)) {
                return false;
            }
        }
        if (!CheckLine(number, line, summary, error)) {
            return false;
        }
        ++summary.m_recordCount;
        ++summary.m_lineCount;
        ++number;
        pos = line.m_end + 2;
    }
    // Boot flash and configuration words alone, or empty data records, would have the
    // device erase its program and get nothing back.
    if (m_programRecords == 0) {
        return Fail(error, ELoadError::NoDataRecord, 0,
                    summary.m_dataRecordCount == 0 ? "no data record"
                                                   : "no data record with bytes for program flash");
    }
    std::optional<CConflict> conflict = m_flashConflict;
    if (conflict) {
        conflict->m_otherLine =
            FirstLineWriting(std::uint32_t(conflict->m_physical - kFlashPhysicalBase));
    }
    std::optional<CConflict> outside;
    CheckWritesOutsideFlash(m_outside, summary.m_window.m_uncoveredBytes, outside);
    if (outside && (!conflict || outside->ComesBefore(*conflict))) {
        conflict = outside;
    }
    if (conflict) {
        return Fail(error, ELoadError::ConflictingData, conflict->m_line,
                    Format("data at 0x%08X differs from what line %u writes there; flash cannot "
                           "hold both",
                           conflict->m_address, conflict->m_otherLine));
    }

    const std::uint32_t start = m_lowest - m_lowest % 4;
    const std::uint32_t end = std::min<std::uint32_t>((m_highest + 3) & ~3u, kFlashImageSize);
    ImageSummary& window = summary.m_window;
    window.m_start = kFlashImageBase + start;
    window.m_length = end - start;
    if (m_inOrder) {
        m_picture.Erase(m_crcEnd, end);
        window.m_crc = UpdateCrc16(m_crc, m_picture.Bytes() + m_crcEnd, end - m_crcEnd);
    } else {
        m_picture.Erase(start, end);
        window.m_crc = ComputeCrc16(m_picture.Bytes() + start, end - start);
    }
    error = {};
    return true;
}

} // namespace

bool CheckHexText(const std::uint8_t* text, std::uint32_t length, CHexTextSummary& summary,
                  CLoadError& error) {
    return CHexWalk(text, length, nullptr, nullptr).Run(summary, error);
}

bool DecipherAndCheckHexText(const CRoundKeys& fileTable, std::uint8_t* text, std::uint32_t length,
                             CHexTextSummary& summary, CLoadError& error) {
    return CHexWalk(text, length, text, &fileTable).Run(summary, error);
}

} // namespace vantrel
