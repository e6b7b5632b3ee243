#include "platform/EventSignal.h"
#include "platform/HostWait.h"

#include <gtest/gtest.h>
#include <thread>

namespace vantrel {
namespace {

TEST(EventSignal, StaysReadyUntilClearedAndCanBeSignalledAgain) {
    CEventSignal signal;
    const CWaitObject objects[] = {signal.WaitObject()};
    ASSERT_TRUE(objects[0].IsValid());
    EXPECT_EQ(WaitForAny(objects, 0), -1);

    signal.Signal();
    signal.Signal(); // twice is still one wake-up, and needs one Clear
    EXPECT_EQ(WaitForAny(objects, 0), 0);
    EXPECT_EQ(WaitForAny(objects, 0), 0) << "a wait must not consume the signal";

    signal.Clear();
    EXPECT_EQ(WaitForAny(objects, 0), -1);
    signal.Signal();
    EXPECT_EQ(WaitForAny(objects, 0), 0);
}

TEST(HostWait, ReturnsTheIndexOfTheReadyObjectAndSkipsInvalidOnes) {
    CEventSignal first;
    CEventSignal second;
    const CWaitObject objects[] = {CWaitObject{}, first.WaitObject(), CWaitObject{},
                                   second.WaitObject()};
    second.Signal();
    EXPECT_EQ(WaitForAny(objects, 0), 3);
    second.Clear();
    first.Signal();
    EXPECT_EQ(WaitForAny(objects, 0), 1);
}

TEST(HostWait, WakesWhenAnotherThreadSignalsAndTimesOutOtherwise) {
    CEventSignal signal;
    const CWaitObject objects[] = {signal.WaitObject()};
    EXPECT_EQ(WaitForAny(objects, 20), -1);

    std::thread signaller([&signal] { signal.Signal(); });
    // Far longer than the signal takes; the wait ends as soon as it comes.
    EXPECT_EQ(WaitForAny(objects, 10000), 0);
    signaller.join();

    const CWaitObject none[] = {CWaitObject{}};
    EXPECT_EQ(WaitForAny(none, 0), -1);
    EXPECT_EQ(WaitForAny({}, 0), -1);
}

} // namespace
} // namespace vantrel
