#pragma once
// The load-time check of a deciphered firmware text. The record reader stops quietly
// at the first line it cannot use, so anything it could stumble over is refused here,
// before a device is ever erased for it.

#include "image/LoadError.h"

#include <cstdint>

namespace vantrel {

struct CHexTextSummary {
    std::uint32_t m_recordCount = 0; // lines the record reader will accept
    std::uint32_t m_dataRecordCount = 0;
};

// True when every line is ':', an even number of hex digits and CR LF; each record
// has at most 16 data bytes, a matching count, a right checksum and a type from 00 to
// 05; only blank space follows the last record; and every data record below boot
// flash lies wholly inside the 1 MiB image, with one such record of at least one byte. On false,
// `error` holds the cause, the line and a message (its path is left to the caller).
bool CheckHexText(const std::uint8_t* text, std::uint32_t length, CHexTextSummary& summary,
                  CLoadError& error);

} // namespace vantrel
