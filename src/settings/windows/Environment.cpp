// The process environment and where the user's config file lives on Windows.

#include "platform/windows/WideText.h"
#include "settings/Settings.h"

#include <string>
#include <windows.h>

namespace vantrel {

// Read wide and handed on as UTF-8, like every other string in the tool: the narrow
// environment is in the ANSI code page, which garbles a folder such as the APPDATA of a
// user whose name is not in it.
std::optional<std::string> ProcessEnvironment(const char* name) {
    const std::wstring wideName = WideFromUtf8(name);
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
    return Utf8FromWide(value.c_str());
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
