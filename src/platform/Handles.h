#pragma once
// Room for many open handles at once, made while the process has one thread.

#include <cstddef>

namespace vantrel {

// Makes the process's table of open handles hold at least `count` (or as many as the
// process may have), so that it need not grow while threads run. On Linux a table that
// grows under threads waits out an RCU grace period, tens of milliseconds in which the
// thread that opened a file stands still: a station starting 32 sessions of a few pipes
// each crossed three such sizes. Call it before the first thread; it changes nothing
// once called from a thread, or where the table does not grow (Windows).
void ReserveHandles(std::size_t count);

} // namespace vantrel
