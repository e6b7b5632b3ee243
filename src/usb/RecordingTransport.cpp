#include "usb/RecordingTransport.h"

namespace vantrel {
bool CRecordingTransport::Open(const std::string& path) {
    const bool opened = m_inner->Open(path);
    if (opened) {
        m_open = true;
        m_path = path;
        m_observer(ERecordedKind::Open, path);
    }
    return opened;
}

void CRecordingTransport::Close() {
    m_inner->Close();
    if (m_open) {
        m_open = false;
        m_observer(ERecordedKind::Close, {});
    }
}

std::vector<CDeviceEvent> CRecordingTransport::TakeEvents() {
    std::vector<CDeviceEvent> events = m_inner->TakeEvents();
    for (const CDeviceEvent& event : events) {
        // Any HID device's removal comes through here; only this device's belongs in its
        // recording, or a replay would unplug where the device stayed.
        if (event.m_event >= kDeviceQueryRemove && event.m_event <= kDeviceRemoveComplete &&
            !m_path.empty() && SameDevicePath(event.m_path, m_path)) {
            m_observer(ERecordedKind::Removed, event.m_path);
        }
    }
    return events;
}

} // namespace vantrel
