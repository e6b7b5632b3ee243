#include "qt/WindowIntegration.h"

#include "qt/DialogTemplates.h"
#include "qt/Translation.h"
#include "qt/WinDeviceNotification.h"
#include "qt/WinSystemMenu.h"
#include "session/SessionEvents.h"

#include <QWidget>

namespace vantrel {

struct CWindowIntegration::CState {
    CWindowCallbacks m_callbacks;
    CWinDeviceNotification m_deviceNotification;

    CState(QWidget& window, CWindowCallbacks callbacks)
        : m_callbacks(std::move(callbacks)), m_deviceNotification(window) {}
};

CWindowIntegration::CWindowIntegration(QWidget& window, CWindowCallbacks callbacks) {
    AddToSystemMenu(window, IDM_ABOUT, Shown(kAboutMenuText));
    m_state = std::make_unique<CState>(window, std::move(callbacks));
}

CWindowIntegration::~CWindowIntegration() = default;

bool CWindowIntegration::NativeEvent(void* message, qintptr* result) {
    if (IsSystemCommand(message, IDM_ABOUT)) {
        m_state->m_callbacks.m_about();
        *result = 0;
        return true;
    }
    if (std::optional<CWinDeviceChange> change = TranslateDeviceChange(message)) {
        m_state->m_callbacks.m_deviceChange(change->m_event,
                                            change->m_header ? &*change->m_header : nullptr);
        *result = 1; // TRUE: handled
        return true;
    }
    return false;
}

} // namespace vantrel
