#pragma once
#include "engine/LoaderSink.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace vantrel::test {

// Keeps every notification the engine posts, for the test thread to look at.
class CRecordingSink final : public ILoaderSink {
public:
    void Post(const CLoaderNotification& notification) override {
        std::lock_guard lock(m_mutex);
        m_notifications.push_back(notification);
    }
    std::vector<CLoaderNotification> Notifications() const {
        std::lock_guard lock(m_mutex);
        return m_notifications;
    }
    std::size_t Count() const {
        std::lock_guard lock(m_mutex);
        return m_notifications.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<CLoaderNotification> m_notifications;
};

} // namespace vantrel::test
