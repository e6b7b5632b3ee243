// A descriptor is ready when it can be read.

#include "qt/SessionDriver.h"

#include <QSocketNotifier>

namespace vantrel {

std::unique_ptr<QObject> MakeWaitNotifier(CWaitObject object, std::function<void()> ready) {
    auto notifier =
        std::make_unique<QSocketNotifier>(qintptr(object.m_native), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated,
                     [ready = std::move(ready)] { ready(); });
    return notifier;
}

} // namespace vantrel
