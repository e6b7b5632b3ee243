#include "platform/StopSignals.h"

#include <atomic>
#include <windows.h>

namespace vantrel {
namespace {

// The console calls the handler on a thread of its own, so the guard's state is
// process-wide: one guard at a time.
std::atomic<bool> g_stopRequested{false};
HANDLE g_stopEvent = nullptr;
std::atomic<bool> g_ignoreAfterGuards{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        g_stopRequested.store(true);
        if (g_stopEvent) {
            ::SetEvent(g_stopEvent);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

CStopSignals::CStopSignals() {
    g_stopRequested.store(false);
    g_stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

CStopSignals::~CStopSignals() {
    if (g_ignoreAfterGuards.load()) {
        // Ctrl-C is ignored from here on, with no handler of ours left to call.
        ::SetConsoleCtrlHandler(nullptr, TRUE);
    }
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    if (g_stopEvent) {
        ::CloseHandle(g_stopEvent);
        g_stopEvent = nullptr;
    }
}

bool CStopSignals::Requested() const {
    return g_stopRequested.load();
}

CWaitObject CStopSignals::WaitObject() const {
    return {g_stopEvent ? reinterpret_cast<std::intptr_t>(g_stopEvent) : -1};
}

void SetStopsIgnoredAfterGuards(bool ignored) {
    g_ignoreAfterGuards.store(ignored);
}

} // namespace vantrel
