#pragma once
// Ctrl-C and requests to terminate (SIGINT and SIGTERM; the console's control events on
// Windows), turned into a flag and a wait object for as long as the guard lives. The
// previous handling comes back when it ends. One guard at a time per process.

#include "platform/WaitObject.h"

namespace vantrel {

class CStopSignals {
public:
    CStopSignals();
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    bool Requested() const;
    // Ready once a stop was requested.
    CWaitObject WaitObject() const;
};

} // namespace vantrel
