// A waitable handle is ready when it is signalled.

#include "qt/SessionDriver.h"

#include <QWinEventNotifier>
#include <windows.h>

namespace vantrel {

std::unique_ptr<QObject> MakeWaitNotifier(CWaitObject object, std::function<void()> ready) {
    auto notifier = std::make_unique<QWinEventNotifier>(reinterpret_cast<HANDLE>(object.m_native));
    QObject::connect(notifier.get(), &QWinEventNotifier::activated,
                     [ready = std::move(ready)] { ready(); });
    return notifier;
}

} // namespace vantrel
