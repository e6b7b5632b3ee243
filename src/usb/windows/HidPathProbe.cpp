#include "usb/HidPathProbe.h"

#include "platform/Files.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <windows.h>

namespace vantrel {

CHidPathProbe ProbeHidPath(const std::string& path) {
    // HID interfaces are named by the system as \\?\hid#vid_...; anything else is a file
    // or another kind of device.
    std::string prefix = path.substr(0, 8);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (prefix != "\\\\?\\hid#") {
        return {EHidPathVerdict::NotHidraw,
                "not a HID device path (vantrel list shows the bootloader's)"};
    }
    // No access asked for: this only looks, and talks to nothing.
    const HANDLE handle =
        ::CreateFileW(PathFromUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            return {EHidPathVerdict::NoPermission, "cannot open it: access is denied"};
        }
        return {EHidPathVerdict::Missing, "no such device"};
    }
    ::CloseHandle(handle);
    return {EHidPathVerdict::Usable, {}};
}

} // namespace vantrel
