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
// Set when the guard ends. Made once and never closed: a handler may still wait on it
// while the guard goes.
HANDLE g_guardEnded = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
// A closed console window, a logoff or a shutdown ends the process as soon as the handler
// returns (and the system forces it a few seconds later anyway), so the handler holds the
// process that long for the command to finish what it was doing, such as logging the
// boards it was upgrading.
constexpr DWORD kEndingGraceMs = 10000;

void RequestStop() {
    g_stopRequested.store(true);
    if (g_stopEvent) {
        ::SetEvent(g_stopEvent);
    }
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        RequestStop();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        RequestStop();
        if (g_guardEnded) {
            ::WaitForSingleObject(g_guardEnded, kEndingGraceMs);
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
    if (g_guardEnded) {
        ::ResetEvent(g_guardEnded);
    }
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

CStopSignals::~CStopSignals() {
    // First, so that a handler holding the process for a closed console returns: the
    // system calls the handlers under a lock that changing them below takes too.
    if (g_guardEnded) {
        ::SetEvent(g_guardEnded);
    }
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
