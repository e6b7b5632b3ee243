#pragma once
// The engine's notifications, carried from its worker thread to the dialog's window:
// each is queued here and announced with a WM_LOADER_REPLY or WM_LOADER_FAILED posted to
// the window (the command as wParam); the window takes it back with Take() when it
// handles the message. The queue belongs to the sink, so nothing is lost or leaked
// whether or not the window is still there to handle it.

#include "engine/LoaderSink.h"

#include <deque>
#include <mutex>
#include <optional>
#include <windows.h>

namespace vantrel {

class CWinLoaderSink final : public ILoaderSink {
public:
    CWinLoaderSink() = default;
    CWinLoaderSink(const CWinLoaderSink&) = delete;
    CWinLoaderSink& operator=(const CWinLoaderSink&) = delete;

    // The window to post to; null (when the window goes) drops what is queued and every
    // later notification.
    void Attach(HWND window);

    // Any thread; returns at once.
    void Post(const CLoaderNotification& notification) override;

    // Window thread: the oldest notification not yet taken, on each message posted above.
    std::optional<CLoaderNotification> Take();

private:
    std::mutex m_mutex;
    HWND m_window = nullptr;
    std::deque<CLoaderNotification> m_queue;
};

} // namespace vantrel
