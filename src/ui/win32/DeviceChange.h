#pragma once
// WM_DEVICECHANGE for the dialog's window: the registration for HID interfaces and the
// controller's view of the message.

#include "usb/ReportTransport.h"

#include <cstdint>
#include <optional>
#include <windows.h>

namespace vantrel {

// Registers `window` for arrivals and removals of HID interfaces for as long as the object
// lives.
class CWinDeviceNotification {
public:
    explicit CWinDeviceNotification(HWND window);
    ~CWinDeviceNotification();
    CWinDeviceNotification(const CWinDeviceNotification&) = delete;
    CWinDeviceNotification& operator=(const CWinDeviceNotification&) = delete;

private:
    HDEVNOTIFY m_registration = nullptr;
};

// The broadcast header of a WM_DEVICECHANGE (its lParam) as the controller reads it; none
// when the message carries no header. The path of a device interface comes as UTF-8.
std::optional<CDeviceEvent> TranslateDeviceChange(WPARAM event, LPARAM header);

} // namespace vantrel
