#pragma once
// Something the host's wait can watch: a descriptor on POSIX systems, a waitable HANDLE
// on Windows. It names the object and does not own it.

#include <cstdint>

namespace vantrel {

struct CWaitObject {
    std::intptr_t m_native = -1; // -1: nothing to watch

    bool IsValid() const { return m_native != -1; }
};

} // namespace vantrel
