#pragma once
// WM_DEVICECHANGE as the session takes it (DeviceChanged), for every dialog face on Windows.

#include "usb/ReportTransport.h"

#include <optional>
#include <windows.h>

namespace vantrel {

// The broadcast header of a WM_DEVICECHANGE (its lParam) as the controller reads it, with
// a device interface's path in UTF-8; none when the event carries no header. Only the
// arrival, removal, type-specific and custom events carry one: for the others lParam is
// 0 or data of another shape, and is never read.
std::optional<CDeviceEvent> TranslateDeviceChange(WPARAM event, LPARAM header);

} // namespace vantrel
