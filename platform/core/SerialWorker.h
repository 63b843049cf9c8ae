#pragma once
// Work done off the main thread one piece at a time, in the order asked, on
// a thread of its own; each piece's result is handed back on the thread of
// `context` (the main thread) in that same order, and none once the context
// is gone. For files whose writes must land in the order they were asked
// (the setlist store's, SAVE MIX's mix.json).
//
// The destructor waits for every piece asked (their results are not handed
// back): what was asked to be written is written.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>

namespace vellor {

class SerialWorker {
public:
    explicit SerialWorker(QObject* context) : context_(context) { pool_.setMaxThreadCount(1); }
    ~SerialWorker() { pool_.waitForDone(); }
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // `work` on the worker after every piece asked before it, then `then`
    // with its result on the context's thread.
    template <class R>
    void run(std::function<R()> work, std::function<void(R&)> then) {
        ++pending_;
        pool_.start([this, work = std::move(work), then = std::move(then)] {
            auto result = std::make_shared<R>(work());
            QMetaObject::invokeMethod(
                context_,
                [this, result, then] {
                    --pending_;
                    then(*result);
                },
                Qt::QueuedConnection);
        });
    }
    // Work whose end nobody waits for (freeing a large value).
    void post(std::function<void()> work) { pool_.start(std::move(work)); }

    // Pieces asked whose results have not been handed back yet.
    int pending() const { return pending_; }
    // Blocks until every piece asked so far has run and its result has been
    // handed back (results may ask for more: those too).
    void waitUntilIdle() {
        while (pending_ > 0) {
            pool_.waitForDone();
            QCoreApplication::sendPostedEvents(context_, QEvent::MetaCall);
        }
    }

private:
    QObject* context_;
    int pending_ = 0; // touched on the context's thread only
    QThreadPool pool_;
};

} // namespace vellor
