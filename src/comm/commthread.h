#pragma once

#include "commworker.h"
#include "decode.h"
#include "registermap.h"

#include "core/commsettings.h"
#include "core/errorlog.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QThread>
#include <QVariant>

#include <chrono>

namespace veska {

// One pending write: register key and value (a whole number for words, a
// real for floats).
using WritePair = QPair<QString, QVariant>;
using WriteArray = QList<WritePair>;

// What the poll worker's runs have found, as one value: the latest text of
// every key and how the last run ended.
struct RunOutcome {
    ReadValues values;
    bool errorFlag = false;
    // Error text of the last run ("" after a good one), for tools that show
    // it instead of logging it, and its category.
    QString failureText;
    std::optional<CommFailure> failure;
    QString detailedResponse; // "Failed to write register" once a batch failed
    // Pairs of the last write batch that the unit acknowledged.
    int writtenPairs = 0;
    // Failed read cycles in a row.
    int tries = 0;
};

// The poll/write worker of one instrument record. Each run is one read
// cycle, one write batch, or (skipFlag without writeFlag) nothing.
//
// The two threads share no field while a run is under way. What a run needs
// (the flags, the pairs, the line settings) is taken when start() is called;
// what it found is handed over whole as its last step, before its report, and
// outcome() gives the owner the last finished run's, at any time: a refresh
// while a batch is on the line sees the poll before it, never half a run.
class commThread : public commWorker {
    Q_OBJECT
public:
    // Fixed waits of the unit's protocol.
    static constexpr std::chrono::milliseconds kReadPause{100};
    static constexpr std::chrono::milliseconds kWritePause{1000};
    static constexpr int kFailuresBeforeNotAvailable = 3;
    static const QString kWriteFailed; // "Failed to write register"

    explicit commThread(RegisterMap *regDict, QObject *parent = nullptr);
    ~commThread() override;

    // The owner's fields: set while the worker is idle, taken by start().
    RegisterMap *registerDictionary;
    QString model;
    WriteArray writeArray;
    bool writeFlag = false;
    bool skipFlag = false;

    // The last finished run's outcome (before the first: every key "N/A").
    RunOutcome outcome() const;
    // Test-only: an outcome as if a run had found it; the next run goes on from it.
    void setOutcomeForTests(const RunOutcome &outcome);
    template <typename Edit>
    void editOutcomeForTests(Edit edit)
    {
        RunOutcome changed = outcome();
        edit(changed);
        setOutcomeForTests(changed);
    }

    // A run starts only on an idle worker, with the fields as they are now.
    // Idle is more than !isRunning(): once run() has returned, the slots of its
    // report are still queued and decide what comes next; the worker is idle
    // again when its end has been delivered here, after those slots.
    void start(Priority priority = InheritPriority);
    bool idle() const { return !isRunning() && runsEnded_ == runsStarted_; }

    // Test-only: shorter pauses and time-out; production code never calls this.
    void setTimingForTests(std::chrono::milliseconds readPause, std::chrono::milliseconds writePause,
                           std::chrono::milliseconds responseTimeout);
    // Test-only: the response time-out every worker made from here on starts
    // with, for windows that make their own; zero keeps the production one.
    static void setNewWorkersTimeoutForTests(std::chrono::milliseconds responseTimeout)
    {
        newWorkersTimeout_ = responseTimeout;
    }

    // The register words of one write pair: one word, or a float low word first.
    // Throws CommError(BadValue) for an unknown key or a value out of range.
    static std::vector<std::uint16_t> encodeWrite(const RegisterMap &map, const WritePair &pair, int &address);

signals:
    void returnResponse();
    void writeResponse();
    // A run's end, delivered after its report's slots: idle() is true from
    // here on, whatever was connected first.
    void runEnded();

protected:
    void run() override;

private:
    // The outcome lives in outcome_; these of the base class are not this worker's.
    using commWorker::detailedResponse;
    using commWorker::errorFlag;
    using commWorker::failure;
    using commWorker::failureText;

    // What one run is asked to do, as start() found the fields.
    struct Request {
        bool write = false;
        bool skip = false;
        WriteArray pairs;
        CommSettings comm;
        RegisterMap *map = nullptr;
    };

    void readCycle(RunOutcome &out);
    void writeBatch(RunOutcome &out);
    void logFailure(RunOutcome &out, const std::exception &e, bool expected);
    // The run's last step: its outcome becomes the owner's.
    void publish(const RunOutcome &out);

    std::chrono::milliseconds readPause_ = kReadPause;
    std::chrono::milliseconds writePause_ = kWritePause;
    static inline std::chrono::milliseconds newWorkersTimeout_{0}; // GUI thread only
    // Written by start() before the thread starts; the run's own from then on.
    Request request_;
    mutable QMutex outcomeLock_;
    RunOutcome outcome_; // under outcomeLock_
    // GUI thread only.
    quint64 runsStarted_ = 0, runsEnded_ = 0;
};

} // namespace veska
