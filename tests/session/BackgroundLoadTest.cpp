// The loading thread on its own, with loads that end only when the test lets them: what
// is superseded never comes out, and its owner never waits for a load that runs.

#include "session/BackgroundLoad.h"

#include "platform/HostWait.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vantrel {
namespace {

// Loads that each end when the test releases them, by path; each "result" is a refusal
// whose message is the path, so that the test sees which load it came from.
class CHeldLoads {
public:
    CBackgroundLoad::LoadFunction Function() {
        return [state = m_state](const std::string& path) {
            std::shared_future<void> release;
            {
                std::lock_guard lock(state->m_mutex);
                state->m_begun[path].set_value();
                release = state->m_release[path].get_future().share();
            }
            release.wait();
            CFileLoadResult result;
            result.m_error.m_message = path;
            return result;
        };
    }
    // Made before the load it is for can begin.
    void Expect(const std::string& path) {
        std::lock_guard lock(m_state->m_mutex);
        m_begunFutures[path] = m_state->m_begun[path].get_future();
        m_state->m_release[path];
    }
    bool Begun(const std::string& path) {
        return m_begunFutures.at(path).wait_for(std::chrono::seconds(10)) ==
               std::future_status::ready;
    }
    void Release(const std::string& path) {
        std::lock_guard lock(m_state->m_mutex);
        m_state->m_release.at(path).set_value();
    }

private:
    struct CState {
        std::mutex m_mutex;
        std::map<std::string, std::promise<void>> m_begun;
        std::map<std::string, std::promise<void>> m_release;
    };
    std::shared_ptr<CState> m_state = std::make_shared<CState>();
    std::map<std::string, std::future<void>> m_begunFutures;
};

// Waits (real time, generously) for the load's result to be ready, and takes it.
std::optional<CFileLoadResult> TakeWhenReady(CBackgroundLoad& load) {
    const CWaitObject ready = load.WaitObject();
    if (WaitForAny({&ready, 1}, 10000) < 0) {
        return std::nullopt;
    }
    return load.Take();
}

TEST(BackgroundLoadTest, OnlyTheLoadAskedForLastComesOut) {
    CHeldLoads held;
    held.Expect("first");
    held.Expect("second");
    held.Expect("third");
    CBackgroundLoad load;

    // "second" supersedes "first" while that runs, and "third" supersedes "second"
    // before it began: "second" never runs, and "first", released last, comes to nothing.
    load.Start("first", held.Function());
    ASSERT_TRUE(held.Begun("first"));
    load.Start("second", held.Function());
    load.Start("third", held.Function());
    EXPECT_FALSE(load.Take()) << "nothing is in yet";
    held.Release("third");
    held.Release("first");
    const std::optional<CFileLoadResult> result = TakeWhenReady(load);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->m_error.m_message, "third");
    EXPECT_FALSE(load.Take()) << "handed out twice";
    const CWaitObject ready = load.WaitObject();
    EXPECT_LT(WaitForAny({&ready, 1}, 0), 0) << "ready with nothing to take";

    // A result that came in and was not taken yet is superseded too, as is one cancelled.
    held.Expect("fourth");
    held.Expect("fifth");
    load.Start("fourth", held.Function());
    ASSERT_TRUE(held.Begun("fourth"));
    held.Release("fourth");
    ASSERT_EQ(WaitForAny({&ready, 1}, 10000), 0);
    load.Start("fifth", held.Function());
    EXPECT_FALSE(load.Take());
    ASSERT_TRUE(held.Begun("fifth"));
    load.Cancel();
    held.Release("fifth");
    EXPECT_LT(WaitForAny({&ready, 1}, 300), 0) << "a cancelled load came out";
    EXPECT_FALSE(load.Take());
}

// The owner goes while a load runs and returns at once; the load ends later, alone.
TEST(BackgroundLoadTest, GoesWithoutWaitingForTheLoadThatRuns) {
    CHeldLoads held;
    held.Expect("slow");
    auto load = std::make_unique<CBackgroundLoad>();
    load->Start("slow", held.Function());
    ASSERT_TRUE(held.Begun("slow"));
    auto gone = std::async(std::launch::async, [&load] { load.reset(); });
    EXPECT_EQ(gone.wait_for(std::chrono::seconds(2)), std::future_status::ready)
        << "waited for the load";
    held.Release("slow");
    gone.wait();
}

} // namespace
} // namespace vantrel
