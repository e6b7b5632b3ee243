// Several sessions, each with its own hidapi transport on its own thread, against the
// fake HID library: no two calls into the library's global state may overlap.

#include "FakeHidapi.h"
#include "usb/linux/HidapiTransport.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

TEST(usb_HidapiThreads, SessionsOnSeveralThreadsNeverEnterTheLibraryTogether) {
    fake_hid::g_overlappingCalls = 0;
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int round = 0; round < kRounds; ++round) {
                CHidapiTransport transport;
                transport.Enumerate();
                // A failed open reads the library's global error for its message.
                EXPECT_FALSE(transport.Open("/dev/absent"));
                EXPECT_NE(transport.LastProblem().find("/dev/absent"), std::string::npos);
                EXPECT_TRUE(transport.Open("/dev/hidraw3"));
                transport.Close();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(fake_hid::g_overlappingCalls.load(), 0);
    EXPECT_EQ(fake_hid::g_openHandles.load(), 0);
}

} // namespace
} // namespace vantrel
