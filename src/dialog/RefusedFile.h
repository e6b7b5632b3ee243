#pragma once
// What the load box says under "Hex file loading failed!" when a file was refused: the
// file's name, the reason and what to do. Shared by the dialogs of every toolkit.

#include <cstdint>
#include <span>
#include <string>

namespace vantrel {

// `path` is the file the user chose (UTF-8), `reason` the loader's reason. A plain (not
// enciphered) Intel HEX text is called that, since deciphering garbles it into a
// misleading "line 1" reason.
std::string DescribeRefusedFile(const std::string& path, const std::string& reason);
// The same for the file's bytes at hand (the page has no file to read again).
std::string DescribeRefusedBytes(const std::string& path, const std::string& reason,
                                 std::span<const std::uint8_t> bytes);

} // namespace vantrel
