#pragma once
// The load-time check of a firmware text. The record reader stops quietly at the first
// line it cannot use, so anything it could stumble over is refused here, before a device
// is ever erased for it. The same walk counts the lines and puts every byte where the
// device writes it, so that the window and its CRC come out of it too.

#include "cipher/Cipher.h"
#include "image/FlashLayout.h"
#include "image/LoadError.h"

#include <cstdint>

namespace vantrel {

struct CHexTextSummary {
    std::uint32_t m_recordCount = 0; // lines the record reader will accept
    std::uint32_t m_dataRecordCount = 0;
    std::uint32_t m_lineCount = 0; // CR LF pairs, those in the blank space at the end too
    // The window and its CRC, as CFirmwareFile::BuildImage gives them for this text, and
    // the bytes written outside program flash (boot flash, configuration words, anything
    // else), each address counted once: no verify covers them.
    ImageSummary m_window;
};

// True when every line is ':', an even number of hex digits and CR LF; each record
// has at most 16 data bytes, a matching count, a right checksum and a type from 00 to
// 05; each extended address record (02, 04) has 2 data bytes, as the device requires;
// only blank space follows the last record; every data record below boot flash lies
// wholly inside the 1 MiB image; at least one record writes a byte of program flash
// (through any address form); and no two data records give one byte (by its physical
// address) different values, as flash cannot take both. On false, `error` holds the
// cause, the line and a message (its path is left to the caller).
bool CheckHexText(const std::uint8_t* text, std::uint32_t length, CHexTextSummary& summary,
                  CLoadError& error);

// The same for a text as a firmware file stores it, enciphered with `fileTable`: each
// part is deciphered in place just before the check reads it, while it is still in the
// processor's cache. On true the whole text is plain; on false only a part may be.
bool DecipherAndCheckHexText(const CRoundKeys& fileTable, std::uint8_t* text, std::uint32_t length,
                             CHexTextSummary& summary, CLoadError& error);

} // namespace vantrel
