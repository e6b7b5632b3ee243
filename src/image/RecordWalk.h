#pragma once
// The address rules that both the load check and the image builder follow, kept in
// one place so that what the check accepts is exactly what the builder writes.

#include "image/FlashLayout.h"

#include <cstdint>

namespace vantrel {

class CRecordWalk {
public:
    // `record` holds at least 6 readable bytes: the record, zero-filled behind its end.
    // Returns true for a data record and sets `address` (KSEG0) and `count`.
    bool Apply(const std::uint8_t* record, std::uint32_t& address, std::uint8_t& count);
    // Where a data record with these first 4 bytes (count, address, type) starts; moves
    // nothing, so it may be asked before the rest of the record is read.
    std::uint32_t DataAddress(const std::uint8_t* record) const {
        return ((std::uint32_t(record[1]) << 8 | record[2]) + m_segmentBase + m_linearBase) |
               kKseg0Bit;
    }

private:
    std::uint32_t m_segmentBase = 0;
    std::uint32_t m_linearBase = 0;
};

} // namespace vantrel
