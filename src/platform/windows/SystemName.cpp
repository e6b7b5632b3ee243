#include "platform/SystemName.h"

#include <windows.h>

namespace vantrel {
namespace {

// GetVersionEx answers what the manifest claims to support, not what runs; ntdll's
// RtlGetVersion tells the truth.
using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
// Wine's ntdll says so: a bundle from Wine is no report of Windows.
using WineVersionCall = const char*(__cdecl*)();

template <typename Call>
Call NtdllCall(const char* name) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
}

} // namespace

std::string SystemName() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const auto getVersion = NtdllCall<RtlGetVersionCall>("RtlGetVersion");
    if (getVersion == nullptr || getVersion(&info) != 0) {
        return "Windows (version unknown)";
    }
    std::string text = "Windows " + std::to_string(info.dwMajorVersion) + "." +
                       std::to_string(info.dwMinorVersion) + " build " +
                       std::to_string(info.dwBuildNumber);
    if (const auto wine = NtdllCall<WineVersionCall>("wine_get_version")) {
        text += std::string(" (Wine ") + wine() + ")";
    }
    return text;
}

} // namespace vantrel
