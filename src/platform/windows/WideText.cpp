#include "platform/windows/WideText.h"

#include <windows.h>

namespace vantrel {

std::wstring WideFromUtf8(const std::string& utf8) {
    if (utf8.empty()) {
        return std::wstring();
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
    }
    return wide;
}

std::string Utf8FromWide(const wchar_t* wide) {
    if (wide == nullptr || *wide == L'\0') {
        return std::string();
    }
    // The length includes the terminating zero, which is dropped again below.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return std::string();
    }
    std::string utf8(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    utf8.resize(std::size_t(length - 1));
    return utf8;
}

} // namespace vantrel
