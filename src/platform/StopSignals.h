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

// True: for a process that ends when its command does (the programs' main, not an in-process
// caller): from now on, a guard's end leaves stops ignored instead of giving the
// previous handling back, so that a stop in the last moments before the exit cannot
// replace the exit code that the command decided with the signal's status. Stops before
// the first guard keep their usual handling.
void SetStopsIgnoredAfterGuards(bool ignored);

} // namespace vantrel
