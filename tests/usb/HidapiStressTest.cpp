// The real HID library from several threads at once, as sessions on a production line
// use it. Needs no device: enumerating and failing to open a missing node go through
// the same global state that crashed unguarded (a double free of its error string, in
// two of three runs of this test). About 1 s.

#include "usb/linux/HidapiTransport.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

TEST(usb_HidapiStress, EnumerateAndFailedOpensFromFourThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            CHidapiTransport transport;
            const std::string missing = "/dev/vantrel-missing-hidraw" + std::to_string(t);
            for (int round = 0; round < kRounds; ++round) {
                if (round % 16 == 0) {
                    transport.Enumerate();
                }
                EXPECT_FALSE(transport.Open(missing));
                EXPECT_NE(transport.LastProblem().find(missing), std::string::npos);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

} // namespace
} // namespace vantrel
