#pragma once
// Whole-file reading and crash-safe writing for the offline commands.

#include "image/LoadError.h"
#include "platform/Files.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantrel {

// Reads a whole file, refusing what the firmware loader refuses before it looks at the
// content: anything but a regular file, a file that cannot be read (Unreadable), one
// above kMaxFirmwareFileBytes (TooLarge) and an empty one (Empty). `error` gets the
// cause, the path and a message.
bool ReadInputFile(const std::string& path, std::vector<std::uint8_t>& bytes, CLoadError& error);

// Writes `bytes` to a new temporary file in the folder of `path` and renames it over
// `path`, so that a failure leaves `path` as it was and no half-written file behind.
// An existing file keeps its permissions; a symbolic link is followed and its target
// replaced. Refuses a `path` that is `input` (through links too) or that exists and is
// not a regular file (a device node, a FIFO), so that the input is never destroyed and
// no device node is replaced (SameFile, NotRegular). On false, `error` says why in one
// line that starts with the path.
bool WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes,
                        const std::string& input, CFileError& error);

} // namespace vantrel
