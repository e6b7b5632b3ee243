#include "qt/WindowIntegration.h"

#include "qt/DialogTemplates.h"
#include "qt/Translation.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QWidget>

namespace vantrel {

// Device changes come through the transport's wait object here, never as messages.
struct CWindowIntegration::CState {};

CWindowIntegration::CWindowIntegration(QWidget& window, CWindowCallbacks callbacks)
    : m_state(std::make_unique<CState>()) {
    // No system menu to extend here: the item lives in the context menu and on F1.
    auto* about = new QAction(Shown(kAboutMenuText), &window);
    about->setShortcut(QKeySequence(Qt::Key_F1));
    QObject::connect(about, &QAction::triggered, &window,
                     [onAbout = std::move(callbacks.m_about)] { onAbout(); });
    window.addAction(about);
    window.setContextMenuPolicy(Qt::ActionsContextMenu);

    // The keyboard's way to the same menu, as elsewhere on the desktop.
    auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), &window);
    QObject::connect(menuKey, &QShortcut::activated, &window, [&window] {
        QMenu::exec(window.actions(), window.mapToGlobal(window.rect().center()), nullptr, &window);
    });
}

CWindowIntegration::~CWindowIntegration() = default;

bool CWindowIntegration::NativeEvent(void* /*message*/, qintptr* /*result*/) {
    return false;
}

} // namespace vantrel
