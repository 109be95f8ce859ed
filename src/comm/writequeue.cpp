#include "writequeue.h"

#include "core/errors.h"

namespace veska {

WriteQueue::WriteQueue(commThread &worker, QObject *parent)
    : QObject(parent), worker_(worker)
{
    // The run's end, not writeResponse: only after run() has returned and its
    // report was handled may the GUI thread touch the worker's fields again.
    connect(&worker_, &commThread::runEnded, this, &WriteQueue::workerFinished);
}

WriteQueue::~WriteQueue() = default;

void WriteQueue::submit(WriteBatch batch)
{
    for (const WritePair &pair : batch.writeArray) {
        int address = 0;
        commThread::encodeWrite(*worker_.registerDictionary, pair, address);
    }
    batches_.push_back(std::move(batch));
    emit pendingChanged();
    drain();
}

void WriteQueue::handOver(std::function<void(commThread &)> change)
{
    handOvers_.push_back(std::move(change));
    drain();
}

void WriteQueue::workerFinished()
{
    if (started_ && !batches_.empty()) {
        WriteBatch batch = std::move(batches_.front());
        batches_.pop_front();
        started_ = false;
        const RunOutcome run = worker_.outcome();
        WriteOutcome outcome;
        outcome.ok = !run.errorFlag;
        outcome.pairsWritten = run.writtenPairs;
        outcome.failure = outcome.ok ? QString() : run.failureText;
        worker_.writeFlag = false;
        worker_.skipFlag = false;
        worker_.writeArray.clear();
        if (outcome.ok && batch.settingsAfter)
            worker_.setCommSettings(*batch.settingsAfter);
        // A batch handled by its own ending; the next one waits for it.
        if (batch.done) {
            // The line goes on whatever the ending does; what it could not do is logged.
            try {
                batch.done(outcome);
            } catch (const std::exception &e) {
                worker_.errorLog.error(errorText(e));
            } catch (...) {
                worker_.errorLog.error(unknownErrorText());
            }
        }
        emit pendingChanged();
    }
    drain();
}

void WriteQueue::drain()
{
    // A hand-over made inside a batch's ending comes back here: one loop at a time.
    if (draining_ || !worker_.idle() || started_)
        return;
    draining_ = true;
    while (!handOvers_.empty()) {
        auto change = std::move(handOvers_.front());
        handOvers_.pop_front();
        change(worker_);
    }
    if (!batches_.empty()) {
        WriteBatch &next = batches_.front();
        worker_.writeArray = next.writeArray;
        worker_.writeFlag = true;
        worker_.skipFlag = true;
        started_ = true;
        worker_.start();
    }
    draining_ = false;
}

} // namespace veska
