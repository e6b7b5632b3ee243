#include "session/windows/DeviceChange.h"

#include "platform/windows/WideText.h"

#include <dbt.h>

namespace vantrel {

static_assert(DBT_DEVTYP_DEVICEINTERFACE == kDeviceTypeInterface);
static_assert(DBT_DEVICEARRIVAL == kDeviceArrival &&
              DBT_DEVICEREMOVECOMPLETE == kDeviceRemoveComplete &&
              DBT_DEVICETYPESPECIFIC == kDeviceTypeSpecific);

std::optional<CDeviceEvent> TranslateDeviceChange(WPARAM event, LPARAM header) {
    switch (event) {
    case DBT_DEVICEARRIVAL:
    case DBT_DEVICEQUERYREMOVE:
    case DBT_DEVICEQUERYREMOVEFAILED:
    case DBT_DEVICEREMOVEPENDING:
    case DBT_DEVICEREMOVECOMPLETE:
    case DBT_DEVICETYPESPECIFIC:
    case DBT_CUSTOMEVENT:
        break;
    default:
        return std::nullopt;
    }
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
