#pragma once
// Device-change notifications for HID interfaces, delivered to the dialog's window as
// WM_DEVICECHANGE. Windows only; elsewhere the transport's event descriptor does this.

#include "usb/ReportTransport.h"

#include <cstdint>
#include <optional>

class QWidget;

namespace vantrel {

// Registers the window for arrivals and removals of HID interfaces for as long as the
// object lives.
class CWinDeviceNotification {
public:
    explicit CWinDeviceNotification(QWidget& window);
    ~CWinDeviceNotification();
    CWinDeviceNotification(const CWinDeviceNotification&) = delete;
    CWinDeviceNotification& operator=(const CWinDeviceNotification&) = delete;

private:
    void* m_registration = nullptr;
};

struct CWinDeviceChange {
    std::uint32_t m_event = 0;
    std::optional<CDeviceEvent> m_header; // none when the message carries no header
};

// The controller's view of a WM_DEVICECHANGE message; none for any other message.
std::optional<CWinDeviceChange> TranslateDeviceChange(const void* message);

} // namespace vantrel
