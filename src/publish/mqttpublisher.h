#pragma once

// Publishes a system's logged rows to an MQTT broker (libmosquitto), from
// the day's data files and a cursor beside them, on a thread of its own: the
// log tick only says that rows were appended and never waits on the broker.
// A row is published at least once: the cursor moves only past rows the
// broker acknowledged (QoS 1; with QoS 0, rows handed to the network), so
// after an outage, a refused login or a restart the rows after it go out
// oldest first, before new ones.

#include "core/errorlog.h"
#include "core/mqttsettings.h"
#include "publish/payload.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QTimeZone>

#include <chrono>
#include <optional>

namespace veska {

enum class PublishState { Off, Publishing, Unreachable };

struct PublishStatus {
    PublishState state = PublishState::Off;
    qint64 waiting = 0;   // rows of the journal after the cursor
    qint64 published = 0; // rows acknowledged since the start
    // "Publishing", "Broker unreachable, N rows waiting", "Off"
    QString text() const;
};

class PublisherWorker;

class MqttPublisher : public QObject {
    Q_OBJECT
public:
    // Fixed waits, in one place; tests shorten them through setTimingForTests.
    struct Timing {
        std::chrono::milliseconds connectTimeout{10000}; // for the broker's CONNACK
        std::chrono::milliseconds retryFirst{1000};      // after a failed attempt, doubling
        std::chrono::milliseconds retryMax{30000};
        int keepAliveSeconds = 30;
        std::chrono::milliseconds stopWait{2000}; // for the "offline" status at a clean stop
        std::chrono::milliseconds cursorDelay{100}; // acknowledgements gathered per cursor write
    };

    // log receives the failures, each cause once until the broker answers
    // again; never the password.
    MqttPublisher(const MqttSettings &settings, const PublishedSystem &system, const ErrorLog &log,
                  QObject *parent = nullptr);
    // Stops cleanly.
    ~MqttPublisher() override;

    // Test-only, before start: shorter waits; the computer's time zone as the
    // data files' local one.
    void setTimingForTests(const Timing &timing) { timing_ = timing; }
    // Test-only: the waits of every publisher made after it, for those a
    // window makes on its own.
    static void setDefaultTimingForTests(const Timing &timing);
    void setTimeZoneForTests(const QTimeZone &zone) { zone_ = zone; }

    // Connects and publishes from the cursor; nothing when the settings are off.
    void start();
    // Publishes "offline" (retained), writes the cursor and disconnects.
    void stop();
    bool isRunning() const { return thread_.isRunning(); }

    // Any thread: the log tick appended rows to the day's data file.
    void rowsAppended();
    // Any thread: the folder of the data files changed (the next rows are there).
    void setDataFilepath(const QString &folder);
    // Any thread: the failed quality checks of a row, published with it when it
    // goes out before a few thousand later rows have been noted.
    void noteRowFlags(const QDateTime &utc, const QStringList &flags);

    // Any thread.
    PublishStatus status() const;

signals:
    // From the publisher's thread; connect with a queued connection.
    void statusChanged();

private:
    friend class PublisherWorker;
    void setStatus(const PublishStatus &status);

    MqttSettings settings_;
    PublishedSystem system_;
    ErrorLog log_;
    static Timing &defaultTiming();
    Timing timing_ = defaultTiming();
    QTimeZone zone_ = QTimeZone::systemTimeZone();
    QThread thread_;
    PublisherWorker *worker_ = nullptr;
    // What the owner hands the worker: taken by the worker under the lock,
    // so no value crosses the threads inside a queued call.
    QMutex inboxMutex_;
    QList<QPair<QDateTime, QStringList>> flagsInbox_;
    std::optional<QString> folderInbox_;
    mutable QMutex statusMutex_;
    PublishStatus status_;
};

} // namespace veska
