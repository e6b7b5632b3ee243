#include "qt/WinDeviceNotification.h"

#include "session/windows/DeviceChange.h"

#include <QWidget>
#include <dbt.h>
#include <windows.h>

namespace vantrel {
namespace {

// The HID device interface class, as HidD_GetHidGuid reports it; spelled out here so
// that the dialog needs no HID library of its own.
constexpr GUID kHidInterfaceClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

} // namespace

CWinDeviceNotification::CWinDeviceNotification(QWidget& window) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kHidInterfaceClass;
    m_registration = RegisterDeviceNotificationW(reinterpret_cast<HANDLE>(window.winId()), &filter,
                                                 DEVICE_NOTIFY_WINDOW_HANDLE);
}

CWinDeviceNotification::~CWinDeviceNotification() {
    if (m_registration != nullptr) {
        UnregisterDeviceNotification(static_cast<HDEVNOTIFY>(m_registration));
    }
}

std::optional<CWinDeviceChange> TranslateDeviceChange(const void* message) {
    const auto* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_DEVICECHANGE) {
        return std::nullopt;
    }
    CWinDeviceChange change;
    change.m_event = std::uint32_t(msg->wParam);
    change.m_header = TranslateDeviceChange(msg->wParam, msg->lParam);
    return change;
}

} // namespace vantrel
