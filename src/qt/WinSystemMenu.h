#pragma once
// The About item in the window's system menu. Windows only.

#include <QString>

class QWidget;

namespace vantrel {

// Appends a separator and the item `commandId` with `text` to the window's system menu;
// does nothing when the window has none or the text is empty.
void AddToSystemMenu(QWidget& window, int commandId, const QString& text);

// True when the native message is the system command `commandId`. The system keeps the
// low four bits of a command for itself, so they are ignored.
bool IsSystemCommand(const void* message, int commandId);

} // namespace vantrel
