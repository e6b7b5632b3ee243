#pragma once
// What the dialog's window takes from the desktop it runs on: where the About item lives
// (the system menu where the window has one; a context menu and F1 elsewhere) and the
// device changes that some systems announce to windows rather than to the transport.
// One implementation per platform, picked by CMake.

#include "usb/ReportTransport.h"

#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace vantrel {

struct CWindowCallbacks {
    std::function<void()> m_about;
    // `event` is null when the system's message carries no header.
    std::function<void(std::uint32_t eventType, const CDeviceEvent* event)> m_deviceChange;
};

class CWindowIntegration {
public:
    // Once the window exists and is about to show; lives as long as the window.
    CWindowIntegration(QWidget& window, CWindowCallbacks callbacks);
    ~CWindowIntegration();
    CWindowIntegration(const CWindowIntegration&) = delete;
    CWindowIntegration& operator=(const CWindowIntegration&) = delete;

    // One of the window's native messages; true when it was handled here, with `result`
    // set to what the window answers.
    bool NativeEvent(void* message, qintptr* result);

private:
    struct CState;
    std::unique_ptr<CState> m_state;
};

} // namespace vantrel
