#pragma once
// What a caller holds to end work it started and no longer wants: a child
// process (killed, ProcessRequest::cancellation), a request to a server
// (aborted), and whatever a coroutine would do after its next wait (it
// looks at isCancelled() before going on). The caller and the work share
// it; cancel() once ends all of it.
//
//     auto run = Cancellation::make();
//     request.cancellation = run;        // ProcessRunner kills the child on cancel()
//     ...
//     run->cancel();                     // the sheet closed, or a new run began
//
// Whatever cancel() sets off must happen from the event loop, never inside
// the call (the canceller may be half destroyed, a coroutine must not resume
// in it): listeners connect to `cancelled` queued. Main thread only.
#include <QObject>

#include <memory>

namespace vellor {

class Cancellation final : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<Cancellation> make() { return std::make_shared<Cancellation>(); }

    bool isCancelled() const { return cancelled_; }
    // Once; later calls do nothing.
    void cancel();

signals:
    void cancelled();

private:
    bool cancelled_ = false;
};

using CancelToken = std::shared_ptr<Cancellation>;

// Whether the token (none: the work cannot be cancelled) has been cancelled.
inline bool isCancelled(const CancelToken& token) { return token && token->isCancelled(); }

} // namespace vellor
