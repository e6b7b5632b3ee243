#pragma once
// What the load box says under "Hex file loading failed!" when a file was refused: the
// file's name, the reason and what to do. Shared by the dialogs of every toolkit and the
// page, each of which shows it in the reader's language.

#include "controller/ShownText.h"
#include "session/OutcomeReport.h"

#include <cstdint>
#include <span>
#include <string>

namespace vantrel {

struct CRefusedFileText {
    CShownText m_reason;      // the file's name and the loader's reason (in English, its own)
    CShownText m_hint;        // what to do at a desktop; an empty format when nothing
    bool m_plainText = false; // the file is a plain Intel HEX text, not enciphered
};

// `path` is the file the user chose (UTF-8), `reason` the loader's reason. A plain (not
// enciphered) Intel HEX text is called that, since deciphering garbles it into a
// misleading "line 1" reason.
CRefusedFileText DescribeRefusedFile(const std::string& path, const std::string& reason);
// The same for the file's bytes at hand (the page has no file to read again).
CRefusedFileText DescribeRefusedBytes(const std::string& path, const std::string& reason,
                                      std::span<const std::uint8_t> bytes);

// As the box shows it: the reason, then the hint after an empty line; in English without
// `translate`.
std::string RefusedText(const CRefusedFileText& text, const CTranslate& translate = {});

} // namespace vantrel
