#pragma once

// The files of each log tick, with the data file's rebuild on a worker
// thread: a day's rebuild reads and writes megabytes, and the refresh must
// not wait on it. While it runs, the rows for the file being rebuilt are held
// and appended, in order, when it is done.

#include "datafiles/datafiles.h"

#include <QLockFile>
#include <QObject>
#include <QThread>

namespace veska {

// Runs one rebuild. The GUI thread sets job while the worker is idle and
// reads errorFlag and failure in the slot of rebuildDone.
class dataRebuildThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    RebuildJob job;
    bool errorFlag = false;
    QList<DataFileError> failure; // empty or one

signals:
    void rebuildDone();

protected:
    void run() override;
};

// The logging lock of one system's data folder (loggingLockPath): held by
// the window while its "Log Data" box is on and by the command-line logger
// while it runs. A lock left by a process that has died is taken over; one
// held by a live process never goes stale with age.
class LoggingLock {
public:
    explicit LoggingLock(const QString &dataFolder);
    // Creates the folder when needed; false when another logger holds the lock.
    bool tryLock();
    void unlock() { lock_.unlock(); }
    bool isLocked() const { return lock_.isLocked(); }
    // Who holds it, for the message of a refusal: "veska-cli (process 1234)".
    QString holder() const;

private:
    QString folder_;
    QLockFile lock_;
};

class LogFileWriter : public QObject {
    Q_OBJECT
public:
    explicit LogFileWriter(QObject *parent = nullptr);
    // Waits for a running rebuild and appends the rows held for it.
    ~LogFileWriter() override;

    // One tick's rows, for the refresh. A needed rebuild starts on the
    // worker; its file's rows are held until rebuildFinished.
    LogTickResult write(const LogTick &tick, bool &changedStoredVariables);

    bool isRebuilding() const { return worker_.isRunning() || !held_.isEmpty(); }
    // Waits for a running rebuild and appends the held rows now.
    void finishRebuild();

    // Read in the slot of rebuildFinished: the rebuild failed (the choice of
    // variables is still to be applied), and what went wrong, each on its own.
    bool rebuildFailed = false;
    QList<DataFileError> failures;

signals:
    void rebuildFinished();

private:
    void onRebuildDone();

    dataRebuildThread worker_;
    QList<HeldRow> held_;
};

} // namespace veska
