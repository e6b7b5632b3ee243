#include "platform/EventSignal.h"

#include <windows.h>

namespace vantrel {

// A manual-reset event: it stays signalled until Clear(), as the contract asks, and
// one handle serves both the wait and Signal().
CEventSignal::CEventSignal() {
    if (HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        m_waitHandle = reinterpret_cast<std::intptr_t>(event);
        m_signalHandle = m_waitHandle;
    }
}

CEventSignal::~CEventSignal() {
    if (m_waitHandle != -1) {
        ::CloseHandle(reinterpret_cast<HANDLE>(m_waitHandle));
    }
}

void CEventSignal::Signal() {
    if (m_signalHandle != -1) {
        ::SetEvent(reinterpret_cast<HANDLE>(m_signalHandle));
    }
}

void CEventSignal::Clear() {
    if (m_waitHandle != -1) {
        ::ResetEvent(reinterpret_cast<HANDLE>(m_waitHandle));
    }
}

} // namespace vantrel
