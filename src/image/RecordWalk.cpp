#include "image/RecordWalk.h"

namespace vantrel {

bool CRecordWalk::Apply(const std::uint8_t* record, std::uint32_t& address, std::uint8_t& count) {
    switch (record[3]) {
    case kRecordData:
        address = DataAddress(record);
        count = record[0];
        return true;
    case kRecordExtendedSegment:
        m_segmentBase = (std::uint32_t(record[4]) << 8 | record[5]) * 16u;
        m_linearBase = 0;
        return false;
    case kRecordExtendedLinear:
        m_linearBase = (std::uint32_t(record[4]) << 8 | record[5]) << 16;
        m_segmentBase = 0;
        return false;
    default:
        // End of file and the start-address records end any extended addressing, but
        // the walk itself goes on.
        m_segmentBase = 0;
        m_linearBase = 0;
        return false;
    }
}

} // namespace vantrel
