#pragma once

// One registered system's headless core: its share of the heartbeat, the
// refresh's decisions on each poll, the log tick and its files. The window
// renders what it publishes; veska-cli log runs the same station without a
// window.

#include "comm/decode.h"
#include "comm/transport.h"
#include "core/refreshstate.h"
#include "datafiles/datafiles.h"
#include "datafiles/logfilewriter.h"
#include "refresh/refreshrules.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace veska {

class TORVA;

// What one log tick did.
struct LogTickOutcome {
    bool ran = false;             // the refresh was a log tick with a time stamp
    QString time;                 // "%H:%M:%S" of the row
    bool dataFileWritten = false; // "Log Data" on and the system's logging lock held
    bool graphFileReplaced = false; // a new local day began
    // Each file's failure, and a refused logging lock once per refusal; none
    // stops the others or the refresh.
    QList<DataFileError> failures;
};

// The row one log tick wrote, for what follows the system's data (quality
// checks, publishing): the values by register key, as the files got them.
struct LoggedRow {
    QString system;   // "<name without spaces>_<serial>", the data folder's name
    QString serialNo;
    QString model;
    QDate day;        // the computer's local date of the files
    QString time;     // "%H:%M:%S"
    QHash<QString, QString> values;
    // The row went into the day's data file: not when logging is off, nor a
    // repeat of the file's last time stamp (a unit dropout repeats its values).
    bool dataFileWritten = false;
};

// Everything one refresh decided, as one value.
struct StationSnapshot {
    quint64 sequence = 0; // counts the refreshes of this station
    ConnectionState connection = ConnectionState::Connecting;
    // The text of every key, the pyranometers' status, status flags, editor
    // selections and the page's changes (see RefreshResult).
    RefreshResult refresh;
    // The measurement mode as the home page shows it.
    QString modeText;
    // Codes outside their tables seen for the first time in this refresh.
    QList<QPair<QString, QString>> newUnknownCodes;
    LogTickOutcome logTick;
    QString pollFailure; // the worker's error text of this poll, "" after a good one
    std::optional<CommFailure> pollFailureClass; // and its category
    // The poll's values as this refresh read them (Manual mode: no irradiance).
    ReadValues values;

    // The key's text of this refresh, none when it was not shown.
    std::optional<QString> text(const QString &key) const;
};

class Station : public QObject {
    Q_OBJECT
public:
    // The record stays the registry's; the station lives no longer than it.
    explicit Station(TORVA &record, QObject *parent = nullptr);
    ~Station() override;

    TORVA &record() const { return record_; }
    // The shared state the refresh reads and writes; null: the station's own.
    void setRefreshState(RefreshState *state) { shared_ = state; }
    RefreshState &refreshState() { return shared_ ? *shared_ : own_; }

    // What the user has under way on the page, asked at each refresh.
    using InputsSource = std::function<RefreshInputs()>;
    void setInputsSource(InputsSource source) { inputs_ = std::move(source); }

    // One second of the heartbeat: decides whether the coming cycle logs and
    // starts a poll when the worker is idle and no write or hand-over waits.
    // True when a poll was started.
    bool heartbeat();
    int heartbeatCount() const { return timeCount_; }

    // The refresh of the worker's latest poll, published by refreshed; the
    // worker's report runs it.
    StationSnapshot refresh();
    const StationSnapshot &snapshot() const { return snapshot_; }
    // The unit's firmware version as its last connected refresh showed it;
    // the record's until then.
    QString firmwareVersion() const;

    // The files of a log tick from the worker's latest values (the refresh
    // runs it on a log tick; the graph's tests call it directly).
    LogTickOutcome writeLogTick();
    LogTickOutcome writeLogTick(const ReadValues &values);

    // "Log Data": takes the data folder's logging lock for on; false (and
    // the refusal's text) when another logger holds it.
    bool setLogging(bool on, QString *refusal = nullptr);
    // The command-line logger is the switch: its rows go to the data file
    // whatever the record's box says.
    void setAlwaysLogging(bool on) { alwaysLogging_ = on; }
    // The lock's holder now, for a refusal's text.
    QString loggingLockHolder() const;

    // Something that follows the logged rows. A consumer that throws is
    // logged once for that failure and never stops the tick or the others.
    void addRowConsumer(const QString &name, std::function<void(const LoggedRow &)> consume);

    LogFileWriter &logFiles() { return logFiles_; }
    // Test-only: the computer's local date as the data files see it.
    void setTodayForTests(const QDate &day) { today_ = day; }

    // The system was removed: no more reports, and the lock is let go.
    void retire();

signals:
    // Each refresh's value, before pollHandled.
    void refreshed(const veska::StationSnapshot &snapshot);
    // The rows a log tick wrote.
    void rowsLogged(const veska::LoggedRow &row);
    // After the refresh of a poll's report, for what must follow it.
    void pollHandled();
    // A rebuild of the data file ended; failures as LogFileWriter has them.
    void rebuildFinished();

private:
    void pollAnswered();
    bool holdLoggingLock(QString &refusal);
    void deliverRow(const LoggedRow &row);

    TORVA &record_;
    RefreshState own_;
    RefreshState *shared_ = nullptr;
    InputsSource inputs_;
    int timeCount_;
    QString modeText_;
    std::optional<QString> firmwareVersion_;
    bool wasConnected_ = false;
    StationSnapshot snapshot_;
    UnknownCodeNotes unknownCodes_;
    LogFileWriter logFiles_;
    std::unique_ptr<LoggingLock> lock_;
    bool lockRefusalReported_ = false;
    bool alwaysLogging_ = false;
    std::optional<QDate> today_;
    struct Consumer {
        QString name;
        std::function<void(const LoggedRow &)> consume;
        QSet<QString> reported;
    };
    std::vector<Consumer> consumers_;
    QList<QMetaObject::Connection> links_;
};

} // namespace veska
