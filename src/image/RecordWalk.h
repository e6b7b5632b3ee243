#pragma once
// The address rules that both the load check and the image builder follow, kept in
// one place so that what the check accepts is exactly what the builder writes.

#include <cstdint>

namespace vantrel {

class CRecordWalk {
public:
    // `record` holds at least 6 readable bytes: the record, zero-filled behind its end.
    // Returns true for a data record and sets `address` (KSEG0) and `count`.
    bool Apply(const std::uint8_t* record, std::uint32_t& address, std::uint8_t& count);

private:
    std::uint32_t m_segmentBase = 0;
    std::uint32_t m_linearBase = 0;
};

} // namespace vantrel
