#pragma once
// UTF-8, as the rest of the tool speaks it, to and from the UTF-16 of the Windows API.
// Windows only.

#include <string>

namespace vantrel {

std::wstring WideFromUtf8(const std::string& utf8);
std::string Utf8FromWide(const wchar_t* wide);

} // namespace vantrel
