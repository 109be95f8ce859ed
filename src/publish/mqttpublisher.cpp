#include "mqttpublisher.h"

#include "datafiles/datafiles.h"
#include "publish/journal.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTimer>

#include <mosquitto.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace veska {

namespace {

// Rows handed to the library and not yet acknowledged; the cursor moves over
// their acknowledged front.
constexpr int kWindow = 64;
// Rows read from the journal at a time.
constexpr int kReadBatch = 256;
constexpr qsizetype kFlagsKept = 4096;

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

QString PublishStatus::text() const
{
    switch (state) {
    case PublishState::Publishing:
        return QStringLiteral("Publishing");
    case PublishState::Unreachable:
        return QStringLiteral("Broker unreachable, %1 rows waiting").arg(waiting);
    case PublishState::Off:
        break;
    }
    return QStringLiteral("Off");
}

// What the library's thread hands back: callbacks carry the session's
// generation, so a report of a connection already torn down is dropped.
struct MqttSession {
    PublisherWorker *worker = nullptr;
    int generation = 0;
    std::mutex mutex;
    std::condition_variable acked;
    QSet<int> ackedMids;
    QString lastError; // the library's last error or warning line
};

class PublisherWorker : public QObject {
    Q_OBJECT
public:
    PublisherWorker(MqttPublisher *owner)
        : owner_(owner), settings_(owner->settings_), system_(owner->system_), timing_(owner->timing_),
          zone_(owner->zone_)
    {
        // Children move to the publisher's thread with the worker.
        for (QTimer *t : {&retryTimer_, &connectTimer_, &cursorTimer_})
            t->setParent(this);
        folder_ = journalFolder(system_);
        retryTimer_.setSingleShot(true);
        connectTimer_.setSingleShot(true);
        cursorTimer_.setSingleShot(true);
        connect(&retryTimer_, &QTimer::timeout, this, &PublisherWorker::connectBroker);
        connect(&connectTimer_, &QTimer::timeout, this, [this] {
            const QString lastError = sessionError();
            fail(lastError.isEmpty()
                     ? QStringLiteral("no answer from the broker at %1:%2 within %3 s")
                           .arg(settings_.host)
                           .arg(settings_.port)
                           .arg(double(timing_.connectTimeout.count()) / 1000.0)
                     : describe(lastError));
        });
        connect(&cursorTimer_, &QTimer::timeout, this, &PublisherWorker::saveCursor);
    }

    ~PublisherWorker() override { teardown(); }

    static QString journalFolder(const PublishedSystem &s)
    {
        QString f = s.dataFilepath.isEmpty() ? s.dataFolder : s.dataFilepath;
        while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
            f.chop(1);
        return f;
    }

    // Invoked by name from the owner's thread (see MqttPublisher::start).
    Q_INVOKABLE void begin()
    {
        initLibrary();
        loadCursor();
        resumeFromCursor();
        countWaiting();
        publishStatus();
        connectBroker();
    }

    Q_INVOKABLE void finish()
    {
        retryTimer_.stop();
        connectTimer_.stop();
        if (connected_ && mosq_) {
            int mid = 0;
            if (mosquitto_publish(mosq_, &mid, topic(statusTopic), int(kStatusOffline.size()),
                                  kStatusOffline.constData(), 1, true)
                == MOSQ_ERR_SUCCESS) {
                std::unique_lock lock(session_->mutex);
                session_->acked.wait_for(lock, timing_.stopWait,
                                         [&] { return session_->ackedMids.contains(mid); });
            }
        }
        // Acknowledgements already reported move the cursor before it is saved.
        const auto acks = takeSessionAcks();
        for (int mid : acks)
            markAcked(mid);
        advanceCursor();
        saveCursor();
        teardown();
        connected_ = false;
        state_ = PublishState::Off;
        publishStatus();
    }

    Q_INVOKABLE void pump()
    {
        pumpQueued_.storeRelease(0);
        if (connected_)
            publishRows();
        countWaiting();
        publishStatus();
    }

    Q_INVOKABLE void takeFolder()
    {
        std::optional<QString> folder;
        {
            const QMutexLocker lock(&owner_->inboxMutex_);
            folder.swap(owner_->folderInbox_);
        }
        if (folder)
            changeFolder(*folder);
    }

    void changeFolder(const QString &folder)
    {
        PublishedSystem s = system_;
        s.dataFilepath = folder;
        const QString next = journalFolder(s);
        if (next == folder_)
            return;
        // The new folder's rows are published from its newest on (the row
        // last written there, possibly again); rows in flight from the old
        // folder are not waited for.
        folder_ = next;
        system_.dataFilepath = folder;
        buffered_.clear();
        inflight_.clear();
        mids_.clear();
        const ResumePoint p = newestRow(folder_, today(), today(), zone_);
        read_ = acked_ = countFrom_ = p.position;
        days_ = p.days;
        waiting_ = 0;
        pump();
    }

    // The flags noted since the last look.
    void takeFlags()
    {
        QList<QPair<QDateTime, QStringList>> noted;
        {
            const QMutexLocker lock(&owner_->inboxMutex_);
            noted.swap(owner_->flagsInbox_);
        }
        for (const auto &[utc, flags] : noted)
            flags_.insert(utc, flags);
        while (flags_.size() > kFlagsKept)
            flags_.erase(flags_.begin());
    }

    QAtomicInt pumpQueued_{0};

    // Library callbacks, on its thread. They call the worker by name: the
    // event carries copies of the numbers, and no object of ours is shared
    // between the two threads.
    static void onConnect(mosquitto *, void *obj, int rc)
    {
        auto *s = static_cast<MqttSession *>(obj);
        const int gen = s->generation;
        PublisherWorker *w = s->worker;
        QMetaObject::invokeMethod(w, "connected", Qt::QueuedConnection, Q_ARG(int, gen), Q_ARG(int, rc));
    }
    static void onDisconnect(mosquitto *, void *obj, int rc)
    {
        auto *s = static_cast<MqttSession *>(obj);
        const int gen = s->generation;
        PublisherWorker *w = s->worker;
        QMetaObject::invokeMethod(w, "disconnected", Qt::QueuedConnection, Q_ARG(int, gen), Q_ARG(int, rc));
    }
    static void onPublish(mosquitto *, void *obj, int mid)
    {
        auto *s = static_cast<MqttSession *>(obj);
        {
            std::lock_guard lock(s->mutex);
            s->ackedMids.insert(mid);
        }
        s->acked.notify_all();
        const int gen = s->generation;
        PublisherWorker *w = s->worker;
        QMetaObject::invokeMethod(w, "published", Qt::QueuedConnection, Q_ARG(int, gen));
    }
    static void onLog(mosquitto *, void *obj, int level, const char *text)
    {
        if (!(level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) || !text)
            return;
        auto *s = static_cast<MqttSession *>(obj);
        std::lock_guard lock(s->mutex);
        s->lastError = QString::fromUtf8(text);
    }

private:
    struct InFlight {
        JournalRow row;
        int mid = -1;  // -1: not sent (a row that is not one), already done
        bool done = false;
    };

    QByteArray topic(QString (*of)(const QString &, const QString &)) const
    {
        return of(settings_.topicPrefix, system_.system).toUtf8();
    }

    QDate today() const { return QDateTime::currentDateTime().toTimeZone(zone_).date(); }
    QDate firstDay() const { return today().addDays(-kCatchUpDays); }

    void logOnce(const QString &cause)
    {
        if (loggedCauses_.contains(cause))
            return;
        loggedCauses_.insert(cause);
        owner_->log_.error(QStringLiteral("MQTT publishing of %1: %2").arg(system_.system, cause));
    }

    // The library's error lines name the cause (a TLS handshake refused, a
    // certificate that does not verify).
    QString describe(const QString &libraryError) const
    {
        if (libraryError.contains(QLatin1String("SSL"), Qt::CaseInsensitive)
            || libraryError.contains(QLatin1String("TLS"), Qt::CaseInsensitive)
            || libraryError.contains(QLatin1String("certificate"), Qt::CaseInsensitive))
            return QStringLiteral("TLS with the broker at %1:%2 failed: %3")
                .arg(settings_.host)
                .arg(settings_.port)
                .arg(libraryError);
        return QStringLiteral("the broker at %1:%2: %3").arg(settings_.host).arg(settings_.port).arg(libraryError);
    }

    QString sessionError() const
    {
        if (!session_)
            return {};
        std::lock_guard lock(session_->mutex);
        return session_->lastError;
    }

    QList<int> takeSessionAcks()
    {
        if (!session_)
            return {};
        std::lock_guard lock(session_->mutex);
        QList<int> out(session_->ackedMids.cbegin(), session_->ackedMids.cend());
        session_->ackedMids.clear();
        return out;
    }

    // ---- cursor and journal ----

    void loadCursor()
    {
        const QString path = cursorFilePath(system_.dataFolder);
        QFile file(path);
        if (!file.exists())
            return;
        std::optional<JournalCursor> c;
        if (file.open(QIODevice::ReadOnly))
            c = parseCursor(file.read(4096));
        if (!c) {
            garbageCursor_ = true;
            logOnce(QStringLiteral("the cursor file %1 cannot be read; publishing starts from the newest row").arg(path));
            return;
        }
        cursor_ = *c;
    }

    // read_ goes to the row after the cursor: without a cursor, the start of
    // today's file; a cursor older than the catch-up, the oldest file in it; a
    // cursor whose row is not in the files, the newest row.
    void resumeFromCursor()
    {
        if (!cursor_) {
            const ResumePoint p = garbageCursor_ ? newestRow(folder_, firstDay(), today(), zone_)
                                                 : fileStart(dataFileName(today()), zone_);
            read_ = p.position;
            days_ = p.days;
        } else if (dataFileDate(cursor_->file) < firstDay()) {
            const QStringList files = journalFiles(folder_, firstDay());
            logOnce(QStringLiteral("rows before %1 are older than the %2-day catch-up and are not published")
                        .arg(firstDay().toString(Qt::ISODate))
                        .arg(kCatchUpDays));
            const ResumePoint p = fileStart(files.isEmpty() ? dataFileName(today()) : files.first(), zone_);
            read_ = p.position;
            days_ = p.days;
        } else if (std::optional<ResumePoint> p = resumeAfter(folder_, *cursor_, zone_)) {
            read_ = p->position;
            days_ = p->days;
        } else {
            const QStringList later = laterFiles(cursor_->file);
            if (!QFileInfo::exists(folder_ + QLatin1Char('/') + cursor_->file) && !later.isEmpty()) {
                const ResumePoint s = fileStart(later.first(), zone_);
                read_ = s.position;
                days_ = s.days;
            } else {
                logOnce(QStringLiteral("the cursor file %1 names a row the data files do not hold; "
                                       "publishing starts from the newest row")
                            .arg(cursorFilePath(system_.dataFolder)));
                const ResumePoint n = newestRow(folder_, firstDay(), today(), zone_);
                read_ = n.position;
                days_ = n.days;
            }
        }
        countFrom_ = read_;
        waiting_ = 0;
        acked_ = read_;
    }

    QStringList laterFiles(const QString &after) const
    {
        QStringList out = journalFiles(folder_, firstDay());
        out.erase(std::remove_if(out.begin(), out.end(), [&](const QString &f) { return f <= after; }), out.end());
        return out;
    }

    // After a lost connection: read again from the row after the last acknowledged.
    void restartReading()
    {
        read_ = acked_;
        days_ = UtcDayTracker(dataFileDate(acked_.file), zone_);
        if (cursor_ && cursor_->file == acked_.file)
            days_.resumeAfter(cursor_->utc);
        buffered_.clear();
        inflight_.clear();
        mids_.clear();
    }

    // Rows after the count position: what waits behind the cursor grows.
    void countWaiting() { waiting_ += countPending(); }

    qint64 countPending()
    {
        qint64 n = countJournalRows(folder_, countFrom_);
        for (const QString &next : laterFiles(countFrom_.file)) {
            countFrom_ = JournalPosition{next, 0, -1, QString()};
            n += countJournalRows(folder_, countFrom_);
        }
        return n;
    }

    // The next row of the journal; moves to the next file when this one is
    // done and a later one exists.
    std::optional<JournalRow> nextRow()
    {
        for (;;) {
            if (!buffered_.empty()) {
                JournalRow r = std::move(buffered_.front());
                buffered_.pop_front();
                return r;
            }
            JournalRead got = readJournalRows(folder_, read_, days_, kReadBatch, zone_);
            if (!got.rows.isEmpty()) {
                keys_ = got.head.keys;
                for (JournalRow &r : got.rows)
                    buffered_.push_back(std::move(r));
                continue;
            }
            const QStringList later = laterFiles(read_.file);
            if (later.isEmpty())
                return std::nullopt;
            const ResumePoint s = fileStart(later.first(), zone_);
            read_ = s.position;
            days_ = s.days;
        }
    }

    void publishRows()
    {
        while (connected_ && int(inflight_.size()) < kWindow) {
            std::optional<JournalRow> row = nextRow();
            if (!row)
                break;
            InFlight f{*row};
            if (!row->utc.isValid()) {
                logOnce(QStringLiteral("rows of %1 whose time is not a time of day are not published (row %2: \"%3\")")
                            .arg(row->file)
                            .arg(row->index + 1)
                            .arg(row->time.left(40)));
                f.done = true;
                inflight_.push_back(std::move(f));
                continue;
            }
            if (row->values.size() != keys_.size())
                logOnce(QStringLiteral("rows of %1 have %2 values where its header names %3 (row %4); "
                                       "missing values are published as null")
                            .arg(row->file)
                            .arg(row->values.size())
                            .arg(keys_.size())
                            .arg(row->index + 1));
            std::optional<QStringList> flags;
            // The row may have been read the moment it was written: its flags
            // noted since the loop began count.
            takeFlags();
            if (auto it = flags_.constFind(row->utc); it != flags_.cend())
                flags = *it;
            const QByteArray payload = rowPayload(system_, row->utc, keys_, row->values, flags);
            int mid = 0;
            const int rc = mosquitto_publish(mosq_, &mid, topic(rowTopic), int(payload.size()), payload.constData(),
                                             settings_.qos, false);
            if (rc != MOSQ_ERR_SUCCESS) {
                // Read again from the acknowledged row once the connection is back.
                fail(QStringLiteral("publishing failed: %1").arg(QString::fromUtf8(mosquitto_strerror(rc))));
                return;
            }
            f.mid = mid;
            mids_.insert(mid, sequence_ + qint64(inflight_.size()));
            inflight_.push_back(std::move(f));
        }
        advanceCursor();
    }

    void markAcked(int mid)
    {
        const auto it = mids_.find(mid);
        if (it == mids_.end())
            return;
        const qint64 at = *it - sequence_;
        mids_.erase(it);
        if (at >= 0 && at < qint64(inflight_.size()))
            inflight_[size_t(at)].done = true;
    }

    void advanceCursor()
    {
        bool moved = false;
        while (!inflight_.empty() && inflight_.front().done) {
            const InFlight &f = inflight_.front();
            if (f.row.utc.isValid()) {
                cursor_ = JournalCursor{f.row.file, f.row.index, f.row.offset, f.row.end, f.row.time, f.row.utc};
                ++published_;
            }
            // A header of another file moves the position by index (journal.h).
            acked_ = JournalPosition{f.row.file, f.row.index + 1, f.row.end,
                                     f.row.file == read_.file ? read_.headerLine : QString()};
            waiting_ = std::max<qint64>(0, waiting_ - 1);
            inflight_.pop_front();
            ++sequence_;
            moved = true;
        }
        if (moved && !cursorTimer_.isActive())
            cursorTimer_.start(timing_.cursorDelay);
    }

    void saveCursor()
    {
        cursorTimer_.stop();
        if (!cursor_ || cursorSaved_ == cursorText(*cursor_))
            return;
        const QString path = cursorFilePath(system_.dataFolder);
        if (const QString problem = writeCursorFile(path, *cursor_); !problem.isEmpty()) {
            logOnce(QStringLiteral("the cursor file %1 cannot be written: %2").arg(path, problem));
            return;
        }
        cursorSaved_ = cursorText(*cursor_);
    }

    // ---- connection ----

    void connectBroker()
    {
        teardown();
        session_ = std::make_unique<MqttSession>();
        session_->worker = this;
        session_->generation = ++generation_;
        const QByteArray clientId = QStringLiteral("veska-%1").arg(system_.system).toUtf8();
        mosq_ = mosquitto_new(clientId.constData(), true, session_.get());
        if (!mosq_) {
            fail(QStringLiteral("the MQTT client cannot be made"));
            return;
        }
        mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(mosq_, &PublisherWorker::onConnect);
        mosquitto_disconnect_callback_set(mosq_, &PublisherWorker::onDisconnect);
        mosquitto_publish_callback_set(mosq_, &PublisherWorker::onPublish);
        mosquitto_log_callback_set(mosq_, &PublisherWorker::onLog);
        // Reconnecting is ours (a new session after a pause): each failure
        // tears the session down at once, well within the library's own
        // delay. The delay is short all the same: when the loop thread checks
        // for a stop just before the stop's wake-up comes, it drains that
        // wake-up and sleeps the whole delay, and the stop waits for it.
        mosquitto_reconnect_delay_set(mosq_, 2, 2, false);
        mosquitto_max_inflight_messages_set(mosq_, kWindow + 2);
        mosquitto_will_set(mosq_, topic(statusTopic), int(kStatusOffline.size()), kStatusOffline.constData(), 1, true);
        if (!settings_.username.isEmpty()) {
            const QByteArray user = settings_.username.toUtf8(), pass = settings_.password.toUtf8();
            mosquitto_username_pw_set(mosq_, user.constData(), settings_.password.isEmpty() ? nullptr : pass.constData());
        }
        if (settings_.tls) {
            const QByteArray ca = QFile::encodeName(settings_.caFile), cert = QFile::encodeName(settings_.certFile),
                             key = QFile::encodeName(settings_.keyFile);
            if (settings_.caFile.isEmpty())
                mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            const int rc = mosquitto_tls_set(mosq_, ca.isEmpty() ? nullptr : ca.constData(), nullptr,
                                             cert.isEmpty() ? nullptr : cert.constData(),
                                             key.isEmpty() ? nullptr : key.constData(), nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                fail(QStringLiteral("the TLS files cannot be used (caFile \"%1\", certFile \"%2\", keyFile \"%3\"): %4")
                         .arg(settings_.caFile, settings_.certFile, settings_.keyFile,
                              QString::fromUtf8(mosquitto_strerror(rc))));
                return;
            }
        }
        const QByteArray host = settings_.host.toUtf8();
        int rc = mosquitto_connect_async(mosq_, host.constData(), settings_.port, timing_.keepAliveSeconds);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_loop_start(mosq_);
        if (rc != MOSQ_ERR_SUCCESS) {
            const QString error = sessionError();
            fail(rc == MOSQ_ERR_ERRNO || error.isEmpty()
                     ? QStringLiteral("the broker at %1:%2 is unreachable: %3")
                           .arg(settings_.host)
                           .arg(settings_.port)
                           .arg(rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(errno))
                                                     : QString::fromUtf8(mosquitto_strerror(rc)))
                     : describe(error));
            return;
        }
        connectTimer_.start(timing_.connectTimeout);
    }

    Q_INVOKABLE void connected(int gen, int rc)
    {
        if (gen != generation_)
            return;
        connectTimer_.stop();
        if (rc != 0) {
            fail(QStringLiteral("the broker at %1:%2 refused the connection: %3")
                     .arg(settings_.host)
                     .arg(settings_.port)
                     .arg(QString::fromUtf8(mosquitto_connack_string(rc))));
            return;
        }
        connected_ = true;
        loggedCauses_.clear();
        retryDelay_ = timing_.retryFirst;
        mosquitto_publish(mosq_, nullptr, topic(statusTopic), int(kStatusOnline.size()), kStatusOnline.constData(),
                          1, true);
        restartReading();
        state_ = PublishState::Publishing;
        pump();
    }

    Q_INVOKABLE void disconnected(int gen, int rc)
    {
        if (gen != generation_)
            return;
        fail(QStringLiteral("the connection to the broker at %1:%2 ended: %3")
                 .arg(settings_.host)
                 .arg(settings_.port)
                 .arg(QString::fromUtf8(mosquitto_strerror(rc))));
    }

    Q_INVOKABLE void published(int gen)
    {
        if (gen != generation_)
            return;
        for (int mid : takeSessionAcks())
            markAcked(mid);
        advanceCursor();
        pump();
    }

    // Tears the session down and tries again after a pause that doubles up to
    // its bound; the rows after the cursor wait in the journal.
    void fail(const QString &cause)
    {
        logOnce(cause);
        teardown();
        connected_ = false;
        restartReading();
        state_ = PublishState::Unreachable;
        countWaiting();
        publishStatus();
        retryTimer_.start(retryDelay_);
        retryDelay_ = std::min(retryDelay_ * 2, timing_.retryMax);
    }

    void teardown()
    {
        ++generation_;
        connectTimer_.stop();
        if (mosq_) {
            mosquitto_disconnect(mosq_);
            mosquitto_loop_stop(mosq_, false);
            mosquitto_destroy(mosq_);
            mosq_ = nullptr;
        }
        session_.reset();
    }

    void publishStatus()
    {
        PublishStatus s;
        s.state = state_;
        s.waiting = waiting_;
        s.published = published_;
        owner_->setStatus(s);
    }

    MqttPublisher *owner_;
    MqttSettings settings_;
    PublishedSystem system_;
    MqttPublisher::Timing timing_;
    QTimeZone zone_;
    QString folder_;

    mosquitto *mosq_ = nullptr;
    std::unique_ptr<MqttSession> session_;
    int generation_ = 0;
    bool connected_ = false;
    PublishState state_ = PublishState::Unreachable;
    QTimer retryTimer_, connectTimer_, cursorTimer_;
    std::chrono::milliseconds retryDelay_ = timing_.retryFirst;
    QSet<QString> loggedCauses_;

    std::optional<JournalCursor> cursor_;
    bool garbageCursor_ = false;
    QByteArray cursorSaved_;
    JournalPosition acked_; // the row after the cursor
    JournalPosition read_;  // the next row to read
    UtcDayTracker days_;
    JournalPosition countFrom_; // where the count of waiting rows has reached
    std::deque<JournalRow> buffered_;
    QStringList keys_;
    std::deque<InFlight> inflight_;
    QHash<int, qint64> mids_; // message id -> sequence number of its row
    qint64 sequence_ = 0;     // of inflight_'s front
    qint64 waiting_ = 0;
    qint64 published_ = 0;
    QMap<QDateTime, QStringList> flags_;
};

MqttPublisher::Timing &MqttPublisher::defaultTiming()
{
    static Timing timing;
    return timing;
}

void MqttPublisher::setDefaultTimingForTests(const Timing &timing)
{
    defaultTiming() = timing;
}

MqttPublisher::MqttPublisher(const MqttSettings &settings, const PublishedSystem &system, const ErrorLog &log,
                             QObject *parent)
    : QObject(parent), settings_(settings), system_(system), log_(log)
{
    thread_.setObjectName(QStringLiteral("mqtt ") + system.system);
}

MqttPublisher::~MqttPublisher()
{
    stop();
}

void MqttPublisher::start()
{
    if (!settings_.enabled() || thread_.isRunning())
        return;
    worker_ = new PublisherWorker(this);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    // The worker's calls go by name: Qt's event then holds no object of ours
    // that both threads touch, and what they share goes through the inbox.
    QMetaObject::invokeMethod(worker_, "begin", Qt::QueuedConnection);
}

void MqttPublisher::stop()
{
    if (!thread_.isRunning())
        return;
    QMetaObject::invokeMethod(worker_, "finish", Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    worker_ = nullptr;
    setStatus(PublishStatus{});
}

void MqttPublisher::rowsAppended()
{
    // One queued pump however many ticks came before it ran.
    if (worker_ && worker_->pumpQueued_.testAndSetAcquire(0, 1))
        QMetaObject::invokeMethod(worker_, "pump", Qt::QueuedConnection);
}

void MqttPublisher::setDataFilepath(const QString &folder)
{
    if (!worker_) {
        system_.dataFilepath = folder;
        return;
    }
    {
        const QMutexLocker lock(&inboxMutex_);
        folderInbox_ = folder;
    }
    QMetaObject::invokeMethod(worker_, "takeFolder", Qt::QueuedConnection);
}

void MqttPublisher::noteRowFlags(const QDateTime &utc, const QStringList &flags)
{
    // Taken before the next rows go out: the row they belong to comes after them.
    if (worker_) {
        const QMutexLocker lock(&inboxMutex_);
        flagsInbox_.append({utc.toUTC(), flags});
    }
}

PublishStatus MqttPublisher::status() const
{
    QMutexLocker lock(&statusMutex_);
    return status_;
}

void MqttPublisher::setStatus(const PublishStatus &status)
{
    {
        QMutexLocker lock(&statusMutex_);
        if (status_.state == status.state && status_.waiting == status.waiting
            && status_.published == status.published)
            return;
        status_ = status;
    }
    emit statusChanged();
}

} // namespace veska

#include "mqttpublisher.moc"
