#pragma once
// Whole-file reading and crash-safe writing for the offline commands.

#include "image/LoadError.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantrel {

// Reads a whole file, refusing what the firmware loader refuses before it looks at the
// content: a file that cannot be read (Unreadable), one above kMaxFirmwareFileBytes
// (TooLarge) and an empty one (Empty). `error` gets the cause, the path and a message.
bool ReadInputFile(const std::string& path, std::vector<std::uint8_t>& bytes, CLoadError& error);

// Writes `bytes` to a new temporary file in the folder of `path` and renames it over
// `path`, so that a failure leaves `path` as it was and no half-written file behind.
// `path` may be the file the bytes were read from. An existing file keeps its
// permissions; a symbolic link is followed and its target replaced. On false, `error`
// is one line that starts with the path.
bool WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes,
                        std::string& error);

} // namespace vantrel
