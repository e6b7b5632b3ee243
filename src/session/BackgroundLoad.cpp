#include "session/BackgroundLoad.h"

#include "platform/EventSignal.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

namespace vantrel {

// Shared with the loading thread, which keeps it for as long as it runs: the owner never
// waits for that thread, and a file on a slow disk or share holds up nothing but it.
struct CBackgroundLoad::CShared {
    struct CWanted {
        std::string m_path;
        LoadFunction m_load;
    };

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<CWanted> m_wanted; // asked for and not yet begun
    std::uint64_t m_generation = 0;  // of what was asked for last
    std::optional<CFileLoadResult> m_result;
    bool m_abandoned = false;
    CEventSignal m_ready; // set with m_result
};

void CBackgroundLoad::LoadWhatIsWanted(const std::shared_ptr<CShared>& shared) {
    std::unique_lock lock(shared->m_mutex);
    for (;;) {
        shared->m_wake.wait(lock, [&] { return shared->m_abandoned || shared->m_wanted; });
        if (shared->m_abandoned) {
            return;
        }
        const CShared::CWanted wanted = *std::exchange(shared->m_wanted, std::nullopt);
        const std::uint64_t generation = shared->m_generation;
        lock.unlock();
        CFileLoadResult result = wanted.m_load(wanted.m_path);
        lock.lock();
        if (generation == shared->m_generation && !shared->m_abandoned) {
            shared->m_result = std::move(result);
            shared->m_ready.Signal();
            continue;
        }
        // Superseded: let go of the file outside the lock, so that nothing waits for that.
        lock.unlock();
        result = {};
        lock.lock();
    }
}

CBackgroundLoad::CBackgroundLoad() : m_shared(std::make_shared<CShared>()) {}

CBackgroundLoad::~CBackgroundLoad() {
    std::optional<CFileLoadResult> dropped;
    {
        std::lock_guard lock(m_shared->m_mutex);
        m_shared->m_abandoned = true;
        m_shared->m_wanted.reset();
        dropped = std::exchange(m_shared->m_result, std::nullopt);
    }
    m_shared->m_wake.notify_one();
}

void CBackgroundLoad::Start(std::string path, LoadFunction load) {
    if (!m_threadStarted) {
        std::thread([shared = m_shared] { LoadWhatIsWanted(shared); }).detach();
        m_threadStarted = true;
    }
    std::optional<CFileLoadResult> dropped;
    {
        std::lock_guard lock(m_shared->m_mutex);
        ++m_shared->m_generation;
        m_shared->m_wanted = CShared::CWanted{std::move(path), std::move(load)};
        dropped = std::exchange(m_shared->m_result, std::nullopt);
        m_shared->m_ready.Clear();
    }
    m_shared->m_wake.notify_one();
}

void CBackgroundLoad::Cancel() {
    std::optional<CFileLoadResult> dropped;
    std::lock_guard lock(m_shared->m_mutex);
    ++m_shared->m_generation;
    m_shared->m_wanted.reset();
    dropped = std::exchange(m_shared->m_result, std::nullopt);
    m_shared->m_ready.Clear();
}

std::optional<CFileLoadResult> CBackgroundLoad::Take() {
    std::lock_guard lock(m_shared->m_mutex);
    m_shared->m_ready.Clear();
    return std::exchange(m_shared->m_result, std::nullopt);
}

CWaitObject CBackgroundLoad::WaitObject() const {
    return m_shared->m_ready.WaitObject();
}

} // namespace vantrel
