#pragma once
#include <cstdint>
#include <string>

namespace vantrel {

// Why a firmware file was not loaded. The CLI maps each cause to its message, hint
// and exit code; the GUI shows the message as the detail of its failure box.
enum class ELoadError : std::uint8_t {
    None,
    Unreadable, // missing, a directory, no permission, a read error part-way
    TooLarge,   // far beyond any firmware for a 1 MiB flash
    Empty,
    NotARecord,   // a line that does not start with ':'
    BlankLine,    // a blank line before the last record
    BadLineEnd,   // LF alone, CR alone, or no line end at all
    BadCharacter, // something other than hex digits between ':' and CR LF
    OddDigits,
    TooShort, // fewer than the five bytes every record has
    TooManyDataBytes,
    CountMismatch,
    BadChecksum,
    BadRecordType,
    NoDataRecord,
    OutsideFlash,     // a data record below boot flash but outside the 1 MiB image
    BadAddressRecord, // an extended address record (02, 04) without exactly 2 data bytes
    ConflictingData,  // two data records give one address different bytes
    // Refused by its signature, when trusted keys are configured.
    NotSigned,           // no signature file next to it
    BadSignatureFile,    // malformed, too large, not text, an unsupported algorithm
    UnknownSigner,       // signed by a key that is not trusted
    ChangedAfterSigning, // its bytes or the signature's trusted comment changed
};

struct CLoadError {
    ELoadError m_cause = ELoadError::None;
    std::string m_path;
    std::uint32_t m_line = 0; // 1-based; 0 when the cause concerns no single line
    std::string m_message;    // what is wrong, without the path or line
};

} // namespace vantrel
