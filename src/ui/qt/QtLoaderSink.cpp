#include "ui/qt/QtLoaderSink.h"

namespace vantrel {

CQtLoaderSink::CQtLoaderSink(Handler handler) : m_handler(std::move(handler)) {}

CQtLoaderSink::~CQtLoaderSink() = default;

void CQtLoaderSink::Post(const CLoaderNotification& notification) {
    // The copy travels with the call, so the worker may reuse its buffers at once.
    QMetaObject::invokeMethod(
        &m_receiver, [this, notification] { m_handler(notification); }, Qt::QueuedConnection);
}

} // namespace vantrel
