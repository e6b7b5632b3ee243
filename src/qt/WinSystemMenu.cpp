#include "qt/WinSystemMenu.h"

#include <QWidget>
#include <windows.h>

namespace vantrel {

void AddToSystemMenu(QWidget& window, int commandId, const QString& text) {
    HMENU menu = GetSystemMenu(reinterpret_cast<HWND>(window.winId()), /*bRevert=*/FALSE);
    if (menu == nullptr || text.isEmpty()) {
        return;
    }
    AppendMenuW(menu, MF_SEPARATOR, /*uIDNewItem=*/0, /*lpNewItem=*/nullptr);
    AppendMenuW(menu, MF_STRING, UINT_PTR(commandId), reinterpret_cast<LPCWSTR>(text.utf16()));
}

bool IsSystemCommand(const void* message, int commandId) {
    const auto* msg = static_cast<const MSG*>(message);
    return msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == WPARAM(commandId);
}

} // namespace vantrel
