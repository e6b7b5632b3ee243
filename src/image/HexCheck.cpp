#include "image/HexCheck.h"

#include "image/FlashLayout.h"
#include "image/HexDigit.h"
#include "image/RecordWalk.h"

#include <algorithm>
#include <array>
#include <cstdio>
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

// One data record's bytes at their physical address, for the overlap check.
struct CWrite {
    std::uint32_t m_physical = 0; // of the first byte
    std::uint32_t m_address = 0;  // as the record gives it, for the message
    std::uint32_t m_line = 0;
    std::uint8_t m_count = 0;
    std::array<std::uint8_t, kMaxDataBytes> m_data{};
};

// Walks the writes in address order. A byte's earlier writers all start less than 16
// bytes before it, so a ring of 32 addresses holds every byte still to be compared.
// Counts each address outside program flash once, and finds the conflict whose later
// line comes first in the file.
bool CheckWrites(std::vector<CWrite>& writes, CHexTextSummary& summary, CLoadError& error) {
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
    bool conflict = false;
    std::uint32_t conflictLine = 0;
    std::uint32_t otherLine = 0;
    std::uint32_t conflictAddress = 0;
    for (const CWrite& write : writes) {
        for (std::uint32_t k = 0; k < write.m_count; ++k) {
            const std::uint64_t physical = std::uint64_t(write.m_physical) + k;
            CSlot& slot = ring[physical % ring.size()];
            if (slot.m_physical != physical) {
                slot = {physical, write.m_address + k, write.m_line, write.m_data[k]};
                const bool inFlash = physical - kFlashPhysicalBase < kFlashImageSize;
                summary.m_uncoveredBytes += inFlash ? 0 : 1;
                continue;
            }
            if (slot.m_value == write.m_data[k]) {
                continue; // the same byte twice is harmless
            }
            // Named as the later of the two lines gives it.
            const bool thisIsLater = write.m_line > slot.m_line;
            const std::uint32_t later = thisIsLater ? write.m_line : slot.m_line;
            if (!conflict || later < conflictLine) {
                conflict = true;
                conflictLine = later;
                otherLine = thisIsLater ? slot.m_line : write.m_line;
                conflictAddress = thisIsLater ? write.m_address + k : slot.m_address;
            }
        }
    }
    if (conflict) {
        return Fail(error, ELoadError::ConflictingData, conflictLine,
                    Format("data at 0x%08X differs from what line %u writes there; flash cannot "
                           "hold both",
                           conflictAddress, otherLine));
    }
    return true;
}

} // namespace

bool CheckHexText(const std::uint8_t* text, std::uint32_t length, CHexTextSummary& summary,
                  CLoadError& error) {
    summary = {};
    CRecordWalk walk;
    std::uint32_t programRecords = 0;
    std::vector<CWrite> writes;
    std::uint32_t pos = 0;
    std::uint32_t line = 1;
    // Zero behind each record, as the image builder sees it.
    std::array<std::uint8_t, kMaxRecordBytes + 8> record{};

    while (pos < length) {
        if (IsBlank(text[pos])) {
            std::uint32_t rest = pos;
            while (rest < length && IsBlank(text[rest])) {
                ++rest;
            }
            if (rest == length) {
                break; // only blank space after the last record
            }
            return Fail(error, ELoadError::BlankLine, line,
                        "blank space before the last record; the records after it would "
                        "never be sent");
        }
        if (text[pos] != ':') {
            return Fail(error, ELoadError::NotARecord, line, "line does not start with ':'");
        }
        // One pass: the digits are counted and their pairs read at once. The zeros
        // behind the record stand for what the image builder reads there.
        record.fill(0);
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
            if (pairs < record.size()) {
                record[pairs] = value;
            }
            sum += value;
            ++pairs;
        }
        const std::uint32_t digits = end - pos - 1;
        if (end == length) {
            return Fail(error, ELoadError::BadLineEnd, line, "the last line has no CR LF");
        }
        if (text[end] == '\n') {
            return Fail(error, ELoadError::BadLineEnd, line,
                        "line ends with LF alone; CR LF expected");
        }
        if (text[end] == '\r' && (end + 1 == length || text[end + 1] != '\n')) {
            return Fail(error, ELoadError::BadLineEnd, line,
                        "line ends with CR alone; CR LF expected");
        }
        if (text[end] != '\r') {
            return Fail(error, ELoadError::BadCharacter, line, DescribeCharacter(text[end]));
        }
        if (digits % 2 != 0) {
            return Fail(error, ELoadError::OddDigits, line,
                        Format("odd number of hex digits (%u)", digits));
        }
        const std::uint32_t bytes = digits / 2;
        if (bytes < 5) {
            return Fail(error, ELoadError::TooShort, line,
                        Format("record has %u bytes; at least 5 expected", bytes));
        }
        if (bytes - 5 > kMaxDataBytes) {
            return Fail(error, ELoadError::TooManyDataBytes, line,
                        Format("record holds %u data bytes; at most %u are allowed", bytes - 5,
                               kMaxDataBytes));
        }
        if (record[0] != bytes - 5) {
            return Fail(
                error, ELoadError::CountMismatch, line,
                Format("count byte says %u data bytes, the line holds %u", record[0], bytes - 5));
        }
        const std::uint8_t stored = record[bytes - 1];
        const std::uint8_t expected = std::uint8_t(0x100 - ((sum - stored) & 0xFF));
        if (stored != expected) {
            return Fail(error, ELoadError::BadChecksum, line,
                        Format("record checksum is 0x%02X, expected 0x%02X", stored, expected));
        }
        if (record[3] > kRecordStartLinear) {
            return Fail(error, ELoadError::BadRecordType, line,
                        Format("record type 0x%02X is not one of 00 to 05", record[3]));
        }
        const std::uint8_t type = record[3];
        if ((type == kRecordExtendedSegment || type == kRecordExtendedLinear) && record[0] != 2) {
            return Fail(error, ELoadError::BadAddressRecord, line,
                        Format("address record (type 0x%02X) holds %u data bytes; the device "
                               "takes exactly 2",
                               type, record[0]));
        }
        std::uint32_t address = 0;
        std::uint8_t count = 0;
        if (walk.Apply(record.data(), address, count)) {
            ++summary.m_dataRecordCount;
            const std::uint64_t last = std::uint64_t(address) + count;
            const bool belowBootFlash = address < kBootFlashStart;
            if (belowBootFlash && (address < kFlashImageBase || last > kFlashImageEnd)) {
                return Fail(error, ELoadError::OutsideFlash, line,
                            Format("data at 0x%08X lies outside program flash (0x%08X to "
                                   "0x%08X)",
                                   address, kFlashImageBase, kFlashImageEnd - 1));
            }
            if (count > 0) {
                CWrite write;
                write.m_physical = address & kPhysicalMask;
                write.m_address = address;
                write.m_line = line;
                write.m_count = count;
                std::copy_n(record.begin() + 4, count, write.m_data.begin());
                // A record without bytes programs nothing: it cannot make a file worth
                // erasing the device for. One through another address form does.
                bool programFlash = false;
                for (std::uint32_t k = 0; k < count && !programFlash; ++k) {
                    programFlash = ImageIndexOf(address + k) < kFlashImageSize;
                }
                programRecords += programFlash ? 1 : 0;
                writes.push_back(write);
            }
        }
        ++summary.m_recordCount;
        ++line;
        pos = end + 2;
    }
    // Boot flash and configuration words alone, or empty data records, would have the
    // device erase its program and get nothing back.
    if (programRecords == 0) {
        return Fail(error, ELoadError::NoDataRecord, 0,
                    summary.m_dataRecordCount == 0 ? "no data record"
                                                   : "no data record with bytes for program flash");
    }
    if (!CheckWrites(writes, summary, error)) {
        return false;
    }
    error = {};
    return true;
}

} // namespace vantrel
