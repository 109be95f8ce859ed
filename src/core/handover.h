#pragma once

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>

namespace veska {

// The hand-over of a worker's fields to the thread that owns it: what run()
// wrote is the owner's once wait() has returned. Qt orders the two through
// QThread's own mutex; race detectors that do not see inside Qt (Qt is not
// built for ThreadSanitizer) miss that order when the worker had already
// ended before wait() was called. This states the same order in our code:
// the worker's end releases, the owner's wait() acquires.
class HandOver {
public:
    explicit HandOver(QThread *worker)
    {
        // finished comes from the worker's own thread, after run() returned
        // and before wait() lets the owner go on.
        QObject::connect(
            worker, &QThread::finished, worker, [this] { ends_.fetch_add(1, std::memory_order_release); },
            Qt::DirectConnection);
    }
    HandOver(const HandOver &) = delete;
    HandOver &operator=(const HandOver &) = delete;

    // QThread::wait on worker; when it ended, what its run() wrote is ours.
    bool wait(QThread &worker, QDeadlineTimer deadline)
    {
        const bool ended = worker.wait(deadline);
        if (ended)
            (void)ends_.load(std::memory_order_acquire);
        return ended;
    }

private:
    std::atomic<unsigned> ends_{0};
};

} // namespace veska
