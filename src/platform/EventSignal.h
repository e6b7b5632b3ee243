#pragma once
// A wake-up for the host's wait: Signal() from any thread makes WaitObject() ready, and
// it stays ready until Clear(). Signal() is also safe in a POSIX signal handler.

#include "platform/WaitObject.h"

#include <cstdint>

namespace vantrel {

class CEventSignal {
public:
    CEventSignal();
    ~CEventSignal();
    CEventSignal(const CEventSignal&) = delete;
    CEventSignal& operator=(const CEventSignal&) = delete;

    void Signal();
    // The waiting thread, after it has taken what the signal announced.
    void Clear();
    CWaitObject WaitObject() const { return {m_waitHandle}; }

private:
    // The platform's handles: what the wait watches, and what Signal() writes to (the
    // same object where one serves both).
    std::intptr_t m_waitHandle = -1;
    std::intptr_t m_signalHandle = -1;
};

} // namespace vantrel
