// The process environment and where the user's config file lives on Windows.

#include "settings/Settings.h"

#include <string>
#include <windows.h>

namespace vantrel {
namespace {

std::wstring Wide(const std::string& utf8) {
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
    }
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string utf8(std::size_t(length > 0 ? length : 0), '\0');
    if (length > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), length,
                              nullptr, nullptr);
    }
    return utf8;
}

} // namespace

// Read wide and handed on as UTF-8, like every other string in the tool: the narrow
// environment is in the ANSI code page, which garbles a folder such as the APPDATA of a
// user whose name is not in it.
std::optional<std::string> ProcessEnvironment(const char* name) {
    const std::wstring wideName = Wide(name);
    const DWORD needed = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0) {
        return std::nullopt;
    }
    std::wstring value(needed, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
    if (length >= needed) {
        return std::nullopt; // changed between the two calls
    }
    value.resize(length);
    return Utf8(value);
}

std::optional<std::string> DefaultConfigPath(const EnvironmentGetter& environment) {
    const std::optional<std::string> appData = environment("APPDATA");
    if (!appData || appData->empty()) {
        return std::nullopt;
    }
    std::string path = *appData;
    if (path.back() != '\\' && path.back() != '/') {
        path += '\\';
    }
    return path + "Vantrel\\vantrel.toml";
}

} // namespace vantrel
