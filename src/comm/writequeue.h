#pragma once

#include "commthread.h"

#include "core/commsettings.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <optional>

namespace veska {

// How one write batch ended.
struct WriteOutcome {
    bool ok = false;      // every pair written
    int pairsWritten = 0; // pairs the unit acknowledged
    QString failure;      // the worker's error text, "" when ok
};

// One group of writes and what its ending does. The settings are handed to
// the worker only when every pair went through; done runs on the GUI thread
// once the worker is idle again, whatever the outcome.
struct WriteBatch {
    WriteArray writeArray;
    std::optional<CommSettings> settingsAfter;
    std::function<void(const WriteOutcome &)> done;
};

// Hands a batch to the registered system's write queue; other controllers
// (installation, calibration, factory reset) write through it. False when the
// list was refused (reported) and nothing will be sent.
class RegisterWriter {
public:
    virtual ~RegisterWriter() = default;
    virtual bool writeRegister(WriteBatch batch) = 0;
};

// The one way to a system's poll worker for writes and for changes of its
// fields. It never blocks: a batch waits in line until the worker ends its
// current run and starts the moment it does, so a write is never interleaved
// with a poll and batches reach the port in the order they were given. While
// a batch is pending the owner starts no poll. Destroying the queue (the
// system was removed) drops every batch that has not started.
class WriteQueue : public QObject {
    Q_OBJECT
public:
    explicit WriteQueue(commThread &worker, QObject *parent = nullptr);
    ~WriteQueue() override;

    // Checks and encodes the whole list first: a pair the unit cannot take
    // throws CommError(BadValue) and nothing is queued.
    void submit(WriteBatch batch);
    // A change of the worker's fields (settings, read flags of its map):
    // made now when the worker is idle, else the moment its run ends, before
    // the next batch starts.
    void handOver(std::function<void(commThread &)> change);

    // A batch is queued or running.
    bool batchPending() const { return !batches_.empty(); }
    // Anything is waiting or running: the heartbeat starts no poll meanwhile.
    bool busy() const { return batchPending() || !handOvers_.empty(); }
    int queuedBatches() const { return int(batches_.size()); }

signals:
    // A batch started or ended: whatever shows pending writes looks again.
    void pendingChanged();

private:
    void workerFinished();
    void drain();

    commThread &worker_;
    std::deque<WriteBatch> batches_;
    std::deque<std::function<void(commThread &)>> handOvers_;
    bool started_ = false; // the front batch is on the worker
    bool draining_ = false;
};

} // namespace veska
