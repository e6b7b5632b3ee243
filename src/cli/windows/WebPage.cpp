#include "cli/WebPage.h"

#include "platform/windows/WideText.h"

#include <filesystem>
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

namespace vantrel {

bool OpenInBrowser(const std::string& url) {
    // The shell may hand the URL on through COM, which wants the thread to have it.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring wide = WideFromUtf8(url);
    // NOLINTNEXTLINE: ShellExecuteW returns a number dressed as a module handle
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) {
        ::CoUninitialize();
    }
    // Up to 32: the reason it failed.
    return result > 32;
}

std::string FindWebPage() {
    // Module paths may be longer than MAX_PATH; the buffer grows until the name fits.
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, program.data(), DWORD(program.size()));
        if (length == 0) {
            return {};
        }
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        if (program.size() >= 32768) {
            return {};
        }
        program.resize(program.size() * 2);
    }
    const std::filesystem::path folder = std::filesystem::path(program).parent_path();
    // Installed or unzipped: web\ beside vantrel.exe. Built: build\windows\src\cli\vantrel.exe
    // and build\wasm\page.
    std::error_code error;
    for (const std::filesystem::path& candidate :
         {folder / L"web", folder / L".." / L".." / L".." / L"wasm" / L"page"}) {
        if (std::filesystem::is_regular_file(candidate / L"index.html", error)) {
            const std::filesystem::path found = std::filesystem::weakly_canonical(candidate, error);
            return Utf8FromWide((error ? candidate.lexically_normal() : found).c_str());
        }
    }
    return {};
}

} // namespace vantrel
