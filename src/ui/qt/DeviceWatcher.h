#pragma once
// Device events from a report transport, delivered on the Qt thread: the transport's
// event descriptor is watched with a QSocketNotifier, and its pending events are taken
// when it becomes readable. A transport without a descriptor is asked at a slow pace.

#include "usb/ReportTransport.h"

#include <QTimer>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace vantrel {

constexpr int kDeviceEventPollMs = 250;

class CDeviceWatcher {
public:
    using Handler = std::function<void(const CDeviceEvent&)>;

    explicit CDeviceWatcher(Handler handler);
    ~CDeviceWatcher();
    CDeviceWatcher(const CDeviceWatcher&) = delete;
    CDeviceWatcher& operator=(const CDeviceWatcher&) = delete;

    // Starts watching `transport` (null: nothing), which must outlive the watcher or the
    // next Watch. Cheap when nothing changed, so it may be called after every operation
    // that may have opened or closed the link.
    void Watch(IReportTransport* transport);

    // Takes and delivers whatever the transport has pending.
    void Deliver();

private:
    Handler m_handler;
    IReportTransport* m_transport = nullptr;
    int m_descriptor = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_poll;
};

} // namespace vantrel
