#include "ui/win32/WinLoaderSink.h"

namespace vantrel {

void CWinLoaderSink::Attach(HWND window) {
    const std::lock_guard lock(m_mutex);
    m_window = window;
    m_queue.clear();
}

void CWinLoaderSink::Post(const CLoaderNotification& notification) {
    const std::lock_guard lock(m_mutex);
    if (m_window == nullptr) {
        return;
    }
    // Queued before the message goes, so that the window finds it when it comes.
    m_queue.push_back(notification);
    if (PostMessageW(m_window, UINT(notification.m_message), WPARAM(notification.m_command), 0) ==
        FALSE) {
        m_queue.pop_back();
    }
}

std::optional<CLoaderNotification> CWinLoaderSink::Take() {
    const std::lock_guard lock(m_mutex);
    if (m_queue.empty()) {
        return std::nullopt;
    }
    CLoaderNotification notification = m_queue.front();
    m_queue.pop_front();
    return notification;
}

} // namespace vantrel
