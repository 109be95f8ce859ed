#include "station.h"

#include "comm/commthread.h"
#include "comm/writequeue.h"
#include "core/errors.h"
#include "core/logschedule.h"
#include "instrument/torva.h"

namespace veska {

std::optional<QString> StationSnapshot::text(const QString &key) const
{
    for (const auto &[k, t] : refresh.texts)
        if (k == key)
            return t;
    return std::nullopt;
}

Station::Station(TORVA &record, QObject *parent)
    : QObject(parent), record_(record), timeCount_(kLogTickStartCount)
{
    links_ << connect(record_.commThread.get(), &commThread::returnResponse, this, &Station::pollAnswered);
    links_ << connect(&logFiles_, &LogFileWriter::rebuildFinished, this, [this] {
        if (logFiles_.rebuildFailed)
            refreshState().changedStoredVariables = true; // the next tick tries again
        emit rebuildFinished();
    });
}

Station::~Station() = default;

void Station::retire()
{
    for (const QMetaObject::Connection &link : links_)
        disconnect(link);
    links_.clear();
    lock_.reset();
}

bool Station::heartbeat()
{
    RefreshState &s = refreshState();
    timeCount_ += 1;
    const Model model = modelFromText(record_.model).value_or(Model::A);
    s.DNI_update = logTickDue(timeCount_, s.modeChangeFlag, modeText_, model);
    wrapLogTickCount(timeCount_);
    commThread &worker = *record_.commThread;
    // A pending write or hand-over goes first; the queue starts it.
    if (!worker.idle() || s.skipFlag || record_.writeQueue->busy())
        return false;
    worker.start();
    return true;
}

void Station::pollAnswered()
{
    refresh();
    emit pollHandled();
}

QString Station::firmwareVersion() const
{
    return firmwareVersion_.value_or(record_.firmwareVersion);
}

StationSnapshot Station::refresh()
{
    RefreshState &s = refreshState();
    commThread &worker = *record_.commThread;
    RefreshInputs in = inputs_ ? inputs_() : RefreshInputs{};
    in.wasConnected = wasConnected_;
    const bool modelB = modelFromText(record_.model) != Model::A;

    // The last finished run's, whole: a batch on the line meanwhile changes none of it.
    // The rules may mark values (Manual mode), for this refresh and its log tick.
    RunOutcome polled = worker.outcome();
    StationSnapshot snap;
    snap.sequence = snapshot_.sequence + 1;
    snap.pollFailure = polled.failureText;
    snap.pollFailureClass = polled.failure;
    snap.refresh = refreshRules(modelB, polled.values, polled.errorFlag,
                                worker.writeFlag || record_.writeQueue->batchPending(), in, s);
    snap.values = polled.values;
    snap.connection = snap.refresh.state;
    // A code the tables do not hold is shown as it came; the log hears of each one once.
    for (const auto &[key, code] : snap.refresh.unknownCodes)
        if (unknownCodes_.firstSeen(key, code))
            snap.newUnknownCodes.append({key, code});

    switch (snap.connection) {
    case ConnectionState::Connecting:
        snap.modeText = QStringLiteral("Connecting");
        break;
    case ConnectionState::Disconnected:
        snap.modeText = modelB ? QString() : kNotAvailableText;
        wasConnected_ = false;
        break;
    case ConnectionState::Updating:
        snap.modeText = QStringLiteral("Updating");
        break;
    case ConnectionState::Connected:
        snap.modeText = snap.text(QStringLiteral("mode")).value_or(QString());
        wasConnected_ = true;
        if (std::optional<QString> version = snap.text(QStringLiteral("firmwareVersion")))
            firmwareVersion_ = std::move(version);
        if (snap.refresh.logTickTime)
            snap.logTick = writeLogTick(polled.values);
        break;
    }
    modeText_ = snap.modeText;
    snapshot_ = snap;
    emit refreshed(snapshot_);
    return snapshot_;
}

bool Station::holdLoggingLock(QString &refusal)
{
    if (!lock_)
        lock_ = std::make_unique<LoggingLock>(record_.dataFolder());
    if (lock_->tryLock())
        return true;
    refusal = QStringLiteral("the data of %1_%2 are already being logged by %3; \"Log Data\" stays off")
                  .arg(fileNameLabel(record_.name), record_.serialNo, lock_->holder());
    return false;
}

QString Station::loggingLockHolder() const
{
    return lock_ ? lock_->holder() : LoggingLock(record_.dataFolder()).holder();
}

bool Station::setLogging(bool on, QString *refusal)
{
    if (!on) {
        lock_.reset();
        return true;
    }
    QString why;
    if (!holdLoggingLock(why)) {
        lockRefusalReported_ = true;
        if (refusal)
            *refusal = why;
        return false;
    }
    lockRefusalReported_ = false;
    return true;
}

LogTickOutcome Station::writeLogTick()
{
    return writeLogTick(record_.commThread->outcome().values);
}

LogTickOutcome Station::writeLogTick(const ReadValues &values)
{
    LogTickOutcome out;
    const QString stamp = values.value(QStringLiteral("timeStamp"), kNotAvailableText);
    if (stamp == kNotAvailableText)
        return out;
    LogTick tick;
    tick.dataFolder = record_.dataFolder();
    tick.dataFilepath = record_.dataFilepath;
    tick.loggingEnabled = alwaysLogging_ || record_.loggingEnabled;
    if (tick.loggingEnabled) {
        // Another logger writing the day's file keeps this one out; told once per refusal.
        QString refusal;
        if (holdLoggingLock(refusal)) {
            lockRefusalReported_ = false;
        } else {
            tick.loggingEnabled = false;
            if (!lockRefusalReported_)
                out.failures.append(DataFileError(refusal));
            lockRefusalReported_ = true;
        }
    }
    tick.loggingVariables = record_.loggingVariables;
    tick.storable = storedVariableOptions();
    tick.delimiter = delimiterFor(record_.dataFormat);
    tick.time = timeOfDay(stamp);
    tick.values = values;
    tick.today = today_.value_or(QDate::currentDate());

    const LogTickResult result = logFiles_.write(tick, refreshState().changedStoredVariables);
    out.ran = true;
    out.time = tick.time;
    out.dataFileWritten = tick.loggingEnabled;
    out.graphFileReplaced = result.graphFileReplaced;
    out.failures += result.failures;

    LoggedRow row;
    row.system = fileNameLabel(record_.name) + QLatin1Char('_') + record_.serialNo;
    row.serialNo = record_.serialNo;
    row.model = record_.model;
    row.day = tick.today;
    row.time = tick.time;
    row.values = values;
    row.dataFileWritten = result.dataRowWritten;
    deliverRow(row);
    return out;
}

void Station::addRowConsumer(const QString &name, std::function<void(const LoggedRow &)> consume)
{
    consumers_.push_back(Consumer{name, std::move(consume), {}});
}

void Station::deliverRow(const LoggedRow &row)
{
    for (Consumer &c : consumers_) {
        QString failure;
        try {
            c.consume(row);
        } catch (const std::exception &e) {
            failure = errorText(e);
        } catch (...) {
            failure = unknownErrorText();
        }
        if (!failure.isEmpty() && !c.reported.contains(failure)) {
            c.reported.insert(failure);
            record_.commThread->errorLog.error(
                QStringLiteral("%1 could not take the row of %2 at %3: %4").arg(c.name, row.system, row.time, failure));
        }
    }
    emit rowsLogged(row);
}

} // namespace veska
