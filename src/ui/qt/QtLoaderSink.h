#pragma once
// The engine's notifications, carried from its worker thread to the Qt thread that owns
// the sink: each one is copied into a queued call and handled there in posting order.

#include "engine/LoaderSink.h"

#include <QObject>
#include <functional>

namespace vantrel {

class CQtLoaderSink final : public ILoaderSink {
public:
    using Handler = std::function<void(const CLoaderNotification&)>;

    // Construct on the thread that is to run `handler`. Destroy only once no worker can
    // post any more; notifications still queued then are dropped.
    explicit CQtLoaderSink(Handler handler);
    ~CQtLoaderSink() override;
    CQtLoaderSink(const CQtLoaderSink&) = delete;
    CQtLoaderSink& operator=(const CQtLoaderSink&) = delete;

    // Any thread; returns at once.
    void Post(const CLoaderNotification& notification) override;

private:
    Handler m_handler;
    QObject m_receiver; // last, so that it goes first and takes the queued calls with it
};

} // namespace vantrel
