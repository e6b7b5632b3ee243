#include "ui/qt/DeviceWatcher.h"

#include <QSocketNotifier>

namespace vantrel {

CDeviceWatcher::CDeviceWatcher(Handler handler) : m_handler(std::move(handler)) {
    m_poll.setInterval(kDeviceEventPollMs);
    QObject::connect(&m_poll, &QTimer::timeout, [this] { Deliver(); });
}

CDeviceWatcher::~CDeviceWatcher() = default;

void CDeviceWatcher::Watch(IReportTransport* transport) {
    const int descriptor = transport != nullptr ? int(transport->EventWaitObject().m_native) : -1;
    if (transport == m_transport && descriptor == m_descriptor) {
        return;
    }
    m_notifier.reset();
    m_poll.stop();
    m_transport = transport;
    m_descriptor = descriptor;
    if (m_transport == nullptr) {
        return;
    }
    if (m_descriptor < 0) {
        m_poll.start();
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(qintptr(m_descriptor), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { Deliver(); });
}

void CDeviceWatcher::Deliver() {
    if (m_transport == nullptr) {
        return;
    }
    // Taken whole first: a handler may close the link, and with it what the transport
    // would otherwise still be handing out.
    const std::vector<CDeviceEvent> events = m_transport->TakeEvents();
    for (const CDeviceEvent& event : events) {
        m_handler(event);
    }
}

} // namespace vantrel
