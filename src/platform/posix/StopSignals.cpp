#include "platform/StopSignals.h"

#include "platform/EventSignal.h"

#include <atomic>
#include <csignal>

namespace vantrel {
namespace {

// The handler reads these, so they must be lock-free.
std::atomic<bool> g_stopRequested{false};
std::atomic<CEventSignal*> g_stopWake{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<CEventSignal*>::is_always_lock_free);

struct sigaction g_previousInt {};
struct sigaction g_previousTerm {};
std::atomic<bool> g_ignoreAfterGuards{false};

extern "C" void OnStopSignal(int) {
    g_stopRequested.store(true);
    if (CEventSignal* wake = g_stopWake.load()) {
        wake->Signal(); // a write() to a pipe, safe here
    }
}

} // namespace

CStopSignals::CStopSignals() {
    g_stopRequested.store(false);
    g_stopWake.store(new CEventSignal());
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait that a stop cuts short should return and look at the flag.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &g_previousInt);
    sigaction(SIGTERM, &action, &g_previousTerm);
}

CStopSignals::~CStopSignals() {
    if (g_ignoreAfterGuards.load()) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, nullptr);
        sigaction(SIGTERM, &ignore, nullptr);
    } else {
        sigaction(SIGINT, &g_previousInt, nullptr);
        sigaction(SIGTERM, &g_previousTerm, nullptr);
    }
    // The handler is gone, so nothing signals the wake-up any more.
    delete g_stopWake.exchange(nullptr);
}

bool CStopSignals::Requested() const {
    return g_stopRequested.load();
}

CWaitObject CStopSignals::WaitObject() const {
    const CEventSignal* wake = g_stopWake.load();
    return wake ? wake->WaitObject() : CWaitObject{};
}

void SetStopsIgnoredAfterGuards(bool ignored) {
    g_ignoreAfterGuards.store(ignored);
}

} // namespace vantrel
