// SIGINT and SIGTERM while the guard lives, and the process's own handling around it.

#include "platform/StopSignals.h"

#include "platform/HostWait.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>

namespace vantrel {
namespace {

std::atomic<int> g_ownHandlerCalls{0};

extern "C" void CountSignal(int) {
    g_ownHandlerCalls.fetch_add(1);
}

bool Ready(CWaitObject object) {
    return WaitForAny(std::span<const CWaitObject>(&object, 1), 0) == 0;
}

TEST(StopSignalsTest, EachSignalStopsAndThePreviousHandlingReturns) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        g_ownHandlerCalls = 0;
        const auto previous = std::signal(signal, CountSignal);
        {
            const CStopSignals stop;
            EXPECT_FALSE(stop.Requested());
            EXPECT_FALSE(Ready(stop.WaitObject()));
            std::raise(signal);
            EXPECT_TRUE(stop.Requested());
            EXPECT_TRUE(Ready(stop.WaitObject()));
            EXPECT_EQ(g_ownHandlerCalls, 0) << "the guard must take the signal";
        }
        std::raise(signal);
        EXPECT_EQ(g_ownHandlerCalls, 1) << "the handler from before the guard is back";
        {
            const CStopSignals again;
            EXPECT_FALSE(again.Requested()) << "a new guard starts afresh";
            EXPECT_FALSE(Ready(again.WaitObject()));
        }
        std::signal(signal, previous);
    }
}

// As the programs' main asks for it.
TEST(StopSignalsTest, AfterTheGuardAStopIsIgnoredWhenTheProcessOnlyExits) {
    g_ownHandlerCalls = 0;
    const auto previous = std::signal(SIGTERM, CountSignal);
    SetStopsIgnoredAfterGuards(true);
    {
        const CStopSignals stop;
        std::raise(SIGTERM);
        EXPECT_TRUE(stop.Requested());
    }
    std::raise(SIGTERM);
    std::raise(SIGINT);
    EXPECT_EQ(g_ownHandlerCalls, 0) << "neither the old handling nor the default: ignored";
    SetStopsIgnoredAfterGuards(false);
    std::signal(SIGTERM, previous);
    std::signal(SIGINT, SIG_DFL);
}

} // namespace
} // namespace vantrel
