#include "logfilewriter.h"

#include <QDir>

namespace veska {

LoggingLock::LoggingLock(const QString &dataFolder) : folder_(dataFolder), lock_(loggingLockPath(dataFolder))
{
    lock_.setStaleLockTime(0);
}

bool LoggingLock::tryLock()
{
    if (lock_.isLocked())
        return true;
    QDir().mkpath(folder_);
    return lock_.tryLock(0);
}

QString LoggingLock::holder() const
{
    qint64 pid = 0;
    QString host, app;
    if (!lock_.getLockInfo(&pid, &host, &app))
        return QStringLiteral("another program");
    return QStringLiteral("%1 (process %2%3)")
        .arg(app.isEmpty() ? QStringLiteral("another program") : app)
        .arg(pid)
        .arg(host.isEmpty() ? QString() : QStringLiteral(" on ") + host);
}

void dataRebuildThread::run()
{
    errorFlag = false;
    failure.clear();
    try {
        rebuildDataFileOnDisk(job);
    } catch (const DataFileError &e) {
        errorFlag = true;
        failure << e;
    } catch (const std::exception &e) {
        errorFlag = true;
        failure << DataFileError(QStringLiteral("rebuild of %1 failed: %2").arg(job.dataPath, QString::fromUtf8(e.what())));
    }
    emit rebuildDone();
}

LogFileWriter::LogFileWriter(QObject *parent) : QObject(parent)
{
    connect(&worker_, &dataRebuildThread::rebuildDone, this, &LogFileWriter::onRebuildDone, Qt::QueuedConnection);
}

LogFileWriter::~LogFileWriter()
{
    worker_.wait();
    QList<DataFileError> ignored;
    for (const HeldRow &row : std::as_const(held_)) {
        try {
            appendHeldRow(row, ignored);
        } catch (const DataFileError &) {
            // Closing: nowhere left to report it.
        }
    }
}

LogTickResult LogFileWriter::write(const LogTick &tick, bool &changedStoredVariables)
{
    LogTickOptions options;
    options.deferRebuild = true;
    if (isRebuilding())
        options.heldDataFile = held_.isEmpty() ? worker_.job.dataPath : held_.front().path;
    LogTickResult result = writeLogTickFiles(tick, changedStoredVariables, options);
    if (result.heldRow)
        held_ << *result.heldRow;
    if (result.rebuild) {
        worker_.job = *result.rebuild;
        worker_.start();
    }
    return result;
}

void LogFileWriter::finishRebuild()
{
    if (!isRebuilding())
        return;
    worker_.wait();
    onRebuildDone();
}

void LogFileWriter::onRebuildDone()
{
    if (held_.isEmpty())
        return; // already handled by finishRebuild
    // The report is the last thing run() does; the thread may not have ended yet.
    worker_.wait();
    rebuildFailed = worker_.errorFlag;
    failures = worker_.failure;
    const QList<HeldRow> rows = std::exchange(held_, {});
    for (const HeldRow &row : rows) {
        try {
            appendHeldRow(row, failures);
        } catch (const DataFileError &e) {
            failures << e;
        }
    }
    emit rebuildFinished();
}

} // namespace veska
