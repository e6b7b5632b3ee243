#include "ui/qt/WindowIntegration.h"

#include "ui/qt/DialogTemplates.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

namespace vantrel {

// Device changes come through the transport's wait object here, never as messages.
struct CWindowIntegration::CState {};

CWindowIntegration::CWindowIntegration(QWidget& window, CWindowCallbacks callbacks)
    : m_state(std::make_unique<CState>()) {
    // No system menu to extend here: the item lives in the context menu and on F1.
    auto* about = new QAction(QString::fromLatin1(kAboutMenuText), &window);
    about->setShortcut(QKeySequence(Qt::Key_F1));
    QObject::connect(about, &QAction::triggered, &window,
                     [onAbout = std::move(callbacks.m_about)] { onAbout(); });
    window.addAction(about);
    window.setContextMenuPolicy(Qt::ActionsContextMenu);
}

CWindowIntegration::~CWindowIntegration() = default;

bool CWindowIntegration::NativeEvent(void* /*message*/, qintptr* /*result*/) {
    return false;
}

} // namespace vantrel
