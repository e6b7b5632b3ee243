#pragma once
// The tests' one notification sink: keeps everything the engine posts, in order, both
// as a log to look at and as a queue a test delivers from as a host's loop would.

#include "engine/LoaderSink.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace vantrel::test {

class CRecordingSink final : public ILoaderSink {
public:
    void Post(const CLoaderNotification& notification) override {
        {
            std::lock_guard lock(m_mutex);
            m_log.push_back(notification);
            m_queue.push_back(notification);
        }
        m_posted.notify_all();
    }

    // Everything posted so far, taken or not.
    std::vector<CLoaderNotification> Notifications() const {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    std::size_t Count() const {
        std::lock_guard lock(m_mutex);
        return m_log.size();
    }

    // The oldest notification not yet taken, waiting at most `limit` (real time) for one.
    std::optional<CLoaderNotification>
    Take(std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        std::unique_lock lock(m_mutex);
        if (!m_posted.wait_for(lock, limit, [this] { return !m_queue.empty(); })) {
            return std::nullopt;
        }
        CLoaderNotification notification = m_queue.front();
        m_queue.pop_front();
        return notification;
    }
    std::size_t Pending() const {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }
    // Forgets everything posted so far.
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_log.clear();
        m_queue.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::vector<CLoaderNotification> m_log;
    std::deque<CLoaderNotification> m_queue;
};

} // namespace vantrel::test
