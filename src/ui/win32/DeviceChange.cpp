#include "ui/win32/DeviceChange.h"

#include "platform/windows/WideText.h"

#include <dbt.h>

namespace vantrel {
namespace {

// The HID device interface class, as HidD_GetHidGuid reports it; spelled out here so
// that the dialog needs no HID library of its own.
constexpr GUID kHidInterfaceClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

static_assert(DBT_DEVTYP_DEVICEINTERFACE == kDeviceTypeInterface);
static_assert(DBT_DEVICEARRIVAL == kDeviceArrival &&
              DBT_DEVICEREMOVECOMPLETE == kDeviceRemoveComplete);

} // namespace

CWinDeviceNotification::CWinDeviceNotification(HWND window) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kHidInterfaceClass;
    m_registration = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

CWinDeviceNotification::~CWinDeviceNotification() {
    if (m_registration != nullptr) {
        UnregisterDeviceNotification(m_registration);
    }
}

std::optional<CDeviceEvent> TranslateDeviceChange(WPARAM event, LPARAM header) {
    const auto* broadcast = reinterpret_cast<const DEV_BROADCAST_HDR*>(header);
    if (broadcast == nullptr) {
        return std::nullopt;
    }
    CDeviceEvent translated;
    translated.m_event = std::uint32_t(event);
    translated.m_deviceType = std::uint32_t(broadcast->dbch_devicetype);
    if (broadcast->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(broadcast);
        translated.m_path = Utf8FromWide(device->dbcc_name);
    }
    return translated;
}

} // namespace vantrel
