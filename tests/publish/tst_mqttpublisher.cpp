// The publisher against a real Mosquitto broker on a free loopback port:
// rows written by the log tick's own writer arrive in order with the data
// file's values, across a broker outage and a restart of the publisher; the
// retained status and the will; refused logins, a silent broker and a wrong
// CA are logged once and stall nothing.
#include "core/errorlog.h"
#include "core/logschedule.h"
#include "datafiles/datafiles.h"
#include "mqttbroker.h"
#include "publish/journal.h"
#include "publish/mqttpublisher.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;
using namespace veska::test;

namespace {

// Upper bound for a wait, not an expected duration: waitFor returns as soon as its condition
// holds, so a large value costs time only in a failing run.
constexpr int kDeadlineMs = 30000;

// Polls by running the event loop for 20 ms at a time, so timers and queued signals of the test
// thread are served while it waits. The condition is checked before the clock, so one that already
// holds succeeds at once. A state that comes and goes between two polls can be missed; wait for
// something that stays.
bool waitFor(const std::function<bool()> &done, int ms = kDeadlineMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Also the name of the data folder and the middle level of the two topics below, which spell it
// out: change all three together.
const QString kSystem = QStringLiteral("TX-7RXArvo_1234");
const QString kRowTopic = QStringLiteral("veska/TX-7RXArvo_1234/row");
const QString kStatusTopic = QStringLiteral("veska/TX-7RXArvo_1234/status");

// Seconds since midnight as the data file writes a time: 3600 gives 01:00:00 and 3661 gives
// 01:01:01. QTime wraps after 24 hours.
QString clock(int s)
{
    return QTime(0, 0).addSecs(s).toString(QStringLiteral("HH:mm:ss"));
}

// A program directory with one system's data folder; rows go in through the
// log tick's writer, a second apart from 01:00:00 UTC today.
struct Station {
    // Has to stay the first member, since dataFolder's initialiser takes its path from it. The
    // tests declare the Station before the publisher, so the directory outlives the object that
    // reads it.
    QTemporaryDir dir;
    QString dataFolder = dir.filePath(QStringLiteral("Data/") + kSystem);
    // Index of the next row, counted over the Station's whole life. It is not reset when
    // dataFolder changes, so times stay unique across folders, which firstArrivals depends on.
    int next = 0;
    bool changed = false;

    Station() { QDir().mkpath(dataFolder); }
    // UTC, to match the zone publisherFor sets. The file's day is then also the UTC date of its
    // rows, and expectedTimes can simply join the two.
    QDate today() const { return QDateTime::currentDateTimeUtc().date(); }
    QString dataFile() const { return dataFolder + QLatin1Char('/') + dataFileName(today()); }
    ErrorLog log() const { return ErrorLog(dir.path()); }
    // A log that was never created reads as empty text, so comparing with an empty string means
    // nothing was logged.
    QString errorLogText() const
    {
        QFile f(dir.filePath(QStringLiteral("errorLog.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Counts occurrences of the phrase, not lines. The two agree as long as the phrase stands once
    // in a line, so pick one that does.
    int errorLines(const QString &part) const { return int(errorLogText().count(part)); }

    // Without a publisher the rows just land in the file, as they do while publishing is stopped;
    // the next start has to find them there without being told.
    void append(int rows, MqttPublisher *publisher = nullptr)
    {
        for (int i = 0; i < rows; ++i, ++next) {
            LogTick t;
            t.dataFolder = dataFolder;
            t.dataFilepath = dataFolder + QLatin1Char('/');
            t.loggingEnabled = true;
            t.loggingVariables = {QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("DHI")};
            t.storable = storedVariableOptions();
            t.delimiter = QStringLiteral(",");
            // Row 0 is 01:00:00 and row 119 is 01:01:59. The time serves as the row's identity
            // throughout these tests.
            t.time = clock(3600 + next);
            // The values follow from the index, so a mixed-up row shows. Row 7 holds 7.5, 907 and
            // -0.7; row 3 holds 3.5, N/A and -0.3, because every third DNI is not available.
            t.values.insert(QStringLiteral("GHI"), QStringLiteral("%1.5").arg(next));
            t.values.insert(QStringLiteral("DNI"), next % 3 == 0 ? kNotAvailableText : QString::number(900 + next));
            t.values.insert(QStringLiteral("DHI"), QStringLiteral("-0.%1").arg(next % 10));
            t.today = today();
            writeLogTickFiles(t, changed);
            // Told after the write, so the row is already in the file when the publisher looks for
            // it.
            if (publisher)
                publisher->rowsAppended();
        }
    }

    // The data file's rows: time and the three values.
    QList<QStringList> rows() const
    {
        // Reads the file afresh and from the current dataFolder, so the expectations come from
        // what the writer stored and not from the values handed to it. A file that cannot be
        // opened gives no rows.
        QFile f(dataFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QList<QStringList> out;
        const QStringList lines = textLines(QString::fromUtf8(f.readAll()));
        // The first two lines are the date and the column headings; rows start at the third.
        for (qsizetype i = 2; i < lines.size(); ++i)
            out.append(splitRow(lines[i]));
        return out;
    }

    // Carries the folder as it is at the time of the call. A publisher built from it has to be
    // told of a later move through setDataFilepath, as the folder test does.
    PublishedSystem system() const
    {
        return {kSystem, QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), dataFolder, dataFolder + QLatin1Char('/')};
    }
};

// Leaves login, TLS and topic prefix at their defaults. The default prefix has to be the "veska"
// written into kRowTopic and kStatusTopic, or the subscribers hear nothing.
MqttSettings settingsFor(int port)
{
    MqttSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    return s;
}

// Short enough for several failed attempts to fit well inside kDeadlineMs. Even a broker that does
// not answer costs at most about 1.5 s plus a pause of 0.4 s for an attempt.
MqttPublisher::Timing fastTiming()
{
    MqttPublisher::Timing t;
    t.connectTimeout = std::chrono::milliseconds(1500);
    t.retryFirst = std::chrono::milliseconds(100);
    t.retryMax = std::chrono::milliseconds(400);
    t.cursorDelay = std::chrono::milliseconds(20);
    return t;
}

// Returned configured but not started, so a test can still replace the timing before it calls
// start(). With the zone fixed to UTC the result does not depend on the machine's time zone.
std::unique_ptr<MqttPublisher> publisherFor(const Station &st, const MqttSettings &s)
{
    auto p = std::make_unique<MqttPublisher>(s, st.system(), st.log());
    p->setTimingForTests(fastTiming());
    p->setTimeZoneForTests(QTimeZone::utc());
    return p;
}

// The row times a subscriber got, first arrivals only, in arrival order.
QStringList firstArrivals(const QList<ReceivedMessage> &messages)
{
    // At QoS 1 a message may be delivered again after a broken connection, so a repeat is no error
    // here, while a lost or overtaken row still changes the list. A payload without a time adds an
    // empty string, which then fails the comparison.
    QStringList out;
    for (const ReceivedMessage &m : messages) {
        const QString t = QJsonDocument::fromJson(m.payload).object().value(QStringLiteral("time")).toString();
        if (!out.contains(t))
            out.append(t);
    }
    return out;
}

// Builds the time as the payload writes it: a row at 01:00:09 on 2026-12-21 becomes
// 2026-12-21T01:00:09Z. It covers the current data folder alone, so after a move the earlier rows
// are not in it.
QStringList expectedTimes(const Station &st)
{
    QStringList out;
    for (const QStringList &r : st.rows())
        out.append(st.today().toString(Qt::ISODate) + QLatin1Char('T') + r.first() + QLatin1Char('Z'));
    return out;
}

} // namespace

// Each test builds its own Station, and its own broker or server where it needs one, so no cursor,
// retained message or log line carries over from one test to the next.
class tst_mqttpublisher : public QObject {
    Q_OBJECT
private slots:
    void everyRowArrivesInOrderWithItsValues()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        // Connected before the first row is written, since rows are not retained and a later
        // subscriber would miss them. The wildcard brings the status messages too, hence
        // messagesOn below.
        MqttSubscriber sub(broker.port(), QStringLiteral("veska/#"));
        QVERIFY(sub.waitConnected(kDeadlineMs));
        Station st;
        auto pub = publisherFor(st, settingsFor(broker.port()));
        pub->start();
        // Ten bursts of twelve rows with short gaps, so that rows are still being appended while
        // earlier ones are on their way out.
        for (int i = 0; i < 10; ++i) {
            st.append(12, pub.get());
            QTest::qWait(15);
        }
        QVERIFY(waitFor([&] { return sub.messagesOn(kRowTopic).size() >= 120; }));
        const QList<ReceivedMessage> got = sub.messagesOn(kRowTopic);
        const QList<QStringList> rows = st.rows();
        // The wait above accepts 120 or more; this comparison then rejects a duplicate. The
        // connection is not broken here, so there is no reason for a second delivery.
        QCOMPARE(got.size(), rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QJsonObject o = QJsonDocument::fromJson(got[i].payload).object();
            QCOMPARE(o.value(QStringLiteral("system")).toString(), kSystem);
            QCOMPARE(o.value(QStringLiteral("model")).toString(), QStringLiteral("TX-7RX Arvo"));
            // The system holds the serial number as text, yet the payload must carry it as a JSON
            // number: toInt() on a JSON string would give 0.
            QCOMPARE(o.value(QStringLiteral("serialNo")).toInt(), 1234);
            QCOMPARE(o.value(QStringLiteral("time")).toString(),
                     st.today().toString(Qt::ISODate) + QLatin1Char('T') + rows[i][0] + QLatin1Char('Z'));
            const QJsonObject v = o.value(QStringLiteral("values")).toObject();
            QCOMPARE(v.keys().size(), 3);
            const QStringList keys{QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("DHI")};
            // Column 0 of a row is its time, so value k stands at k + 1. An unavailable value must
            // be present as null: a missing key gives an undefined value, for which isNull() is
            // false.
            for (int k = 0; k < 3; ++k) {
                if (rows[i][k + 1] == kNotAvailableText)
                    QVERIFY(v.value(keys[k]).isNull());
                else
                    QCOMPARE(v.value(keys[k]).toDouble(), rows[i][k + 1].toDouble());
            }
            QVERIFY(!got[i].retained);
        }
        // The subscriber may have the last row before the publisher has counted it, so the count
        // is waited for rather than compared at once.
        QVERIFY(waitFor([&] { return pub->status().published == 120; }));
        QCOMPARE(pub->status().text(), QStringLiteral("Publishing"));
        QCOMPARE(pub->status().waiting, 0);
        // The cursor is written with a delay (20 ms here), so the publisher is stopped before the
        // file is read. After the stop it must hold the last row: index 119 of 120, counted from
        // 0.
        pub->stop();
        QFile cursor(cursorFilePath(st.dataFolder));
        QVERIFY(cursor.open(QIODevice::ReadOnly));
        const std::optional<JournalCursor> c = parseCursor(cursor.readAll());
        QVERIFY(c);
        QCOMPARE(c->index, 119);
        QCOMPARE(c->time, rows.last().first());
        QCOMPARE(st.errorLogText(), QString());
    }

    // A row's failed checks, noted before the row is appended, go out with
    // it and with no other; once the data files move, their new folder's rows go out.
    void flagsGoWithTheirRowAndANewFolderIsFollowed()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), kRowTopic);
        QVERIFY(sub.waitConnected(kDeadlineMs));
        Station st;
        auto pub = publisherFor(st, settingsFor(broker.port()));
        pub->start();
        const QStringList failed{QStringLiteral("GHI_PPL"), QStringLiteral("GHI_ERL")};
        for (int i = 0; i < 4; ++i) {
            // Rows 1 and 3 are flagged. st.next is the index of the row about to be appended, so
            // the noted time is exactly the one append() will write: 01:00:01 for row 1.
            if (i % 2 == 1)
                pub->noteRowFlags(QDateTime(st.today(), QTime(0, 0).addSecs(3600 + st.next), QTimeZone::utc()), failed);
            st.append(1, pub.get());
        }
        QVERIFY(waitFor([&] { return firstArrivals(sub.messages()).size() >= 4; }));
        const QList<ReceivedMessage> got = sub.messagesOn(kRowTopic);
        for (int i = 0; i < 4; ++i) {
            const QJsonObject o = QJsonDocument::fromJson(got[i].payload).object();
            if (i % 2 == 1)
                QCOMPARE(o.value(QStringLiteral("flags")).toVariant().toStringList(), failed);
            else
                QVERIFY2(!o.contains(QStringLiteral("flags")), got[i].payload.constData());
        }

        // The folder has to exist before the writer and the publisher are pointed at it. Both must
        // be changed: the Station's member steers the writer, setDataFilepath steers the
        // publisher.
        st.dataFolder = st.dir.filePath(QStringLiteral("Elsewhere/") + kSystem);
        QVERIFY(QDir().mkpath(st.dataFolder));
        pub->setDataFilepath(st.dataFolder + QLatin1Char('/'));
        st.append(2, pub.get());
        QVERIFY2(waitFor([&] { return firstArrivals(sub.messages()).size() >= 6; }),
                 qPrintable(firstArrivals(sub.messages()).join(QLatin1Char(' '))));
        const QStringList times = firstArrivals(sub.messages());
        // Skips the four rows of the first folder. Because next runs on, the new file holds
        // 01:00:04 and 01:00:05, and expectedTimes reads that file alone.
        QCOMPARE(times.mid(4), expectedTimes(st));
        QCOMPARE(st.errorLogText(), QString());
    }

    // A 20 s outage against the 30 s longest pause, shortened to 0.6 s
    // against 80 ms: several refused reconnects, as in the real one, only sooner.
    void rowsOfAnOutageArriveAfterItOldestFirst()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), kRowTopic);
        QVERIFY(sub.waitConnected(kDeadlineMs));
        Station st;
        auto pub = publisherFor(st, settingsFor(broker.port()));
        MqttPublisher::Timing t = fastTiming();
        t.retryFirst = std::chrono::milliseconds(20);
        t.retryMax = std::chrono::milliseconds(80);
        pub->setTimingForTests(t);
        pub->start();
        st.append(10, pub.get());
        QVERIFY(waitFor([&] { return pub->status().published == 10; }));

        broker.stop();
        // Thirty rows 20 ms apart make the 0.6 s outage, with pauses of 20 to 80 ms between the
        // attempts to reconnect.
        for (int i = 0; i < 30; ++i) {
            st.append(1, pub.get());
            QTest::qWait(20);
        }
        // State and count are checked together, since either may be reached first: of 40 rows
        // written 10 are out, which leaves 30.
        QVERIFY(waitFor([&] { return pub->status().state == PublishState::Unreachable && pub->status().waiting == 30; }));
        QCOMPARE(pub->status().text(), QStringLiteral("Broker unreachable, 30 rows waiting"));

        QVERIFY2(broker.start(), qPrintable(broker.error()));
        // New rows arrive just as the backlog is due. They must queue behind it: 10 before, 30
        // during and 5 after the outage make 45 in file order.
        st.append(5, pub.get());
        QVERIFY2(waitFor([&] { return firstArrivals(sub.messages()).size() >= 45; }),
                 qPrintable(firstArrivals(sub.messages()).join(QLatin1Char(' ')) + st.errorLogText() + pub->status().text() + QString::number(pub->status().published) + QStringLiteral(" w ") + QString::number(pub->status().waiting)));
        QCOMPARE(firstArrivals(sub.messages()), expectedTimes(st));
        QVERIFY(waitFor([&] { return pub->status().waiting == 0 && pub->status().state == PublishState::Publishing; }));
        // The lost connection and the refused reconnects: each cause once.
        QVERIFY2(st.errorLines(QStringLiteral("the connection to the broker")) == 1, qPrintable(st.errorLogText()));
        // An upper bound, because it depends on the timing which kinds of failure the publisher
        // meets while the broker goes down and comes back.
        QVERIFY2(st.errorLines(QStringLiteral("MQTT publishing")) <= 3, qPrintable(st.errorLogText()));
    }

    // No broker yet when logging starts: the rows wait, and every one goes
    // out, oldest first, once the broker comes up on the configured port.
    void aBrokerDownAtTheStartGetsEveryRowOnceItIsUp()
    {
        MosquittoBroker broker;
        // Its port, and a subscriber's session the broker keeps, for the next start.
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), kRowTopic);
        QVERIFY(sub.waitConnected(kDeadlineMs));
        // Stopped again before the publisher exists, so its first attempt is refused. The port
        // stays known, and both the publisher and the second start of the broker use it.
        broker.stop();
        Station st;
        auto pub = publisherFor(st, settingsFor(broker.port()));
        pub->start();
        for (int i = 0; i < 12; ++i) {
            st.append(1, pub.get());
            QTest::qWait(20);
        }
        QVERIFY2(waitFor([&] { return pub->status().text() == QLatin1String("Broker unreachable, 12 rows waiting"); }),
                 qPrintable(pub->status().text()));
        QCOMPARE(pub->status().published, 0);

        QVERIFY2(broker.start(), qPrintable(broker.error()));
        st.append(3, pub.get());
        QVERIFY(waitFor([&] { return firstArrivals(sub.messages()).size() >= 15; }));
        QCOMPARE(firstArrivals(sub.messages()), expectedTimes(st));
        QVERIFY(waitFor([&] { return pub->status().published == 15; }));
        QCOMPARE(pub->status().text(), QStringLiteral("Publishing"));
        // One line for the whole wait, although the attempt was repeated at each pause until the
        // broker came up.
        QCOMPARE(st.errorLines(QStringLiteral("MQTT publishing")), 1);
    }

    // Two publishers in turn over one data folder; what the first leaves in the cursor file is all
    // the second knows about rows already sent.
    void rowsWrittenWhileThePublisherWasStoppedArriveAtItsNextStart()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), kRowTopic);
        QVERIFY(sub.waitConnected(kDeadlineMs));
        Station st;
        {
            auto pub = publisherFor(st, settingsFor(broker.port()));
            pub->start();
            st.append(10, pub.get());
            QVERIFY(waitFor([&] { return pub->status().published == 10; }));
        } // stopped with its object
        // Appended with no publisher to notify, so the second one must find these fifteen by
        // reading on from the cursor.
        st.append(15);
        auto again = publisherFor(st, settingsFor(broker.port()));
        again->start();
        st.append(5, again.get());
        // Raw messages are counted here, not first arrivals, since a repeated row is just what
        // this test must notice: 10 + 15 + 5 is 30. The short wait after it gives a surplus
        // message time to arrive.
        QVERIFY(waitFor([&] { return sub.messages().size() >= 30; }));
        QTest::qWait(200);
        // Nothing again: the cursor held the tenth row.
        QCOMPARE(sub.messages().size(), 30);
        QCOMPARE(firstArrivals(sub.messages()), expectedTimes(st));
    }

    // The publisher connects through the relay and the subscribers connect straight to the broker,
    // so cutting the relay breaks the publisher's connection alone.
    void statusIsRetainedAndTheWillSaysOffline()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        TcpRelayThread relay(broker.port());
        Station st;
        MqttSubscriber sub(broker.port(), kStatusTopic);
        QVERIFY(sub.waitConnected(kDeadlineMs));
        auto pub = publisherFor(st, settingsFor(relay.port()));
        pub->start();
        QVERIFY(waitFor([&] { return !sub.messages().isEmpty(); }));
        QCOMPARE(sub.messages().first().payload, QByteArray("online"));
        {
            // A subscriber that comes after the message was sent can get it only as the retained
            // one, which the broker marks as such.
            MqttSubscriber late(broker.port(), kStatusTopic);
            QVERIFY(waitFor([&] { return !late.messages().isEmpty(); }));
            QCOMPARE(late.messages().first().payload, QByteArray("online"));
            QVERIFY(late.messages().first().retained);
        }
        // Emptied before the cut, so that the first message seen afterwards is the will and the
        // second the status sent on reconnecting.
        sub.clear();
        // The network goes: the broker gives the will; the publisher comes back.
        relay.cut();
        QVERIFY(waitFor([&] { return !sub.messages().isEmpty(); }));
        QCOMPARE(sub.messages().first().payload, QByteArray("offline"));
        QVERIFY(waitFor([&] { return sub.messages().size() >= 2; }));
        QCOMPARE(sub.messages().at(1).payload, QByteArray("online"));
        QVERIFY(relay.connections() >= 2);
        // A clean stop says offline, retained.
        pub->stop();
        QCOMPARE(pub->status().text(), QStringLiteral("Off"));
        // MQTT discards the will on a regular disconnect, so this "offline" must have been
        // published by the publisher itself before it left.
        MqttSubscriber after(broker.port(), kStatusTopic);
        QVERIFY(waitFor([&] { return !after.messages().isEmpty(); }));
        QCOMPARE(after.messages().first().payload, QByteArray("offline"));
        QVERIFY(after.messages().first().retained);
    }

    void aRefusedLoginIsLoggedOnceAndTheRowsWait()
    {
        MosquittoBroker broker(MosquittoBroker::Options{QStringLiteral("station"), QStringLiteral("right-pass")});
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Station st;
        // Counts the attempts, which the publisher's status does not show; the test needs several
        // of them to prove that one log line covers them all.
        TcpRelayThread relay(broker.port());
        MqttSettings s = settingsFor(relay.port());
        s.username = QStringLiteral("station");
        // A distinctive text, so that searching the error log for part of it shows whether the
        // password leaked into a message.
        s.password = QStringLiteral("wrong-pass-7731");
        auto pub = publisherFor(st, s);
        pub->start();
        st.append(8, pub.get());
        // Several attempts at the shortened pause.
        QVERIFY2(waitFor([&] { return relay.connections() >= 4; }), qPrintable(QString::number(relay.connections())));
        QCOMPARE(pub->status().text(), QStringLiteral("Broker unreachable, 8 rows waiting"));
        QCOMPARE(st.errorLines(QStringLiteral("refused the connection")), 1);
        QVERIFY(!st.errorLogText().contains(QLatin1String("wrong-pass")));
        pub->stop();

        MqttSubscriber sub(broker.port(), kRowTopic, QStringLiteral("station"), QStringLiteral("right-pass"));
        QVERIFY(sub.waitConnected(kDeadlineMs));
        s.port = broker.port();
        s.password = QStringLiteral("right-pass");
        // Works on the folder the refused publisher left behind. All eight rows are still owed, so
        // they must go out from the first and not just from the newest.
        auto right = publisherFor(st, s);
        right->start();
        QVERIFY(waitFor([&] { return sub.messages().size() >= 8; }));
        QCOMPARE(firstArrivals(sub.messages()), expectedTimes(st));
    }

    // The server accepts connections and says nothing, so an attempt can end only by the connect
    // time-out, cut here to 300 ms.
    void aBrokerThatNeverAnswersStallsNothing()
    {
        SilentServer silent;
        Station st;
        auto pub = publisherFor(st, settingsFor(silent.port()));
        MqttPublisher::Timing t = fastTiming();
        t.connectTimeout = std::chrono::milliseconds(300);
        pub->setTimingForTests(t);
        pub->start();
        st.append(6, pub.get());
        // A third connection means that two attempts have already timed out, so the single log
        // line below stands for more than one failure.
        QVERIFY(waitFor([&] { return silent.accepted() >= 3; }));
        QCOMPARE(pub->status().text(), QStringLiteral("Broker unreachable, 6 rows waiting"));
        QCOMPARE(st.errorLines(QStringLiteral("no answer from the broker")), 1);
        pub->stop();
        QCOMPARE(pub->status().text(), QStringLiteral("Off"));
    }

    void tlsWithTheWrongCaIsRefusedAndLoggedOnce()
    {
        MosquittoBroker broker(MosquittoBroker::Options{{}, {}, true});
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Station st;
        TcpRelayThread relay(broker.port());
        MqttSettings s = settingsFor(relay.port());
        s.tls = true;
        // A CA other than the one behind the broker's certificate, so the handshake must fail
        // while the port itself is reachable.
        s.caFile = broker.otherCaPath();
        auto pub = publisherFor(st, s);
        // The refused handshake ends an attempt at the connect time-out.
        MqttPublisher::Timing t = fastTiming();
        t.connectTimeout = std::chrono::milliseconds(300);
        pub->setTimingForTests(t);
        pub->start();
        st.append(4, pub.get());
        QVERIFY2(waitFor([&] { return relay.connections() >= 3; }), qPrintable(QString::number(relay.connections())));
        QCOMPARE(pub->status().text(), QStringLiteral("Broker unreachable, 4 rows waiting"));
        QCOMPARE(st.errorLines(QStringLiteral("TLS")), 1);
        pub->stop();

        // The right CA: the same rows go out over TLS.
        s.port = broker.port();
        s.caFile = broker.caPath();
        auto right = publisherFor(st, s);
        right->start();
        // No subscriber here: the publisher's own count shows that the four rows held back by the
        // failed handshake went out.
        QVERIFY(waitFor([&] { return right->status().published == 4; }));
    }

    // Two ways to be useless: text that does not parse, and a well-formed cursor naming row 500 of
    // a file with ten rows. They are logged with different words. The %1 and %2 are filled in by
    // the test, since today's date is known only then.
    void aCursorThatIsNoUseStartsFromTheNewestRow_data()
    {
        QTest::addColumn<QByteArray>("cursor");
        QTest::addColumn<QString>("logged");
        QTest::newRow("garbage") << QByteArray("\x7f\x45LF garbage\n") << "cannot be read";
        QTest::newRow("past the files") << QByteArray("file = %1\nrow = 500\noffset = 90000\nend = 90030\n"
                                                      "time = 09:00:00\nutc = %2T09:00:00Z\n")
                                        << "do not hold";
    }
    void aCursorThatIsNoUseStartsFromTheNewestRow()
    {
        QFETCH(QByteArray, cursor);
        QFETCH(QString, logged);
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub(broker.port(), kRowTopic);
        QVERIFY(sub.waitConnected(kDeadlineMs));
        Station st;
        // Written before the start and with no publisher, so nothing but the planted cursor file
        // tells the publisher where to go on.
        st.append(10);
        QFile f(cursorFilePath(st.dataFolder));
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (cursor.contains("%1"))
            cursor = QString::fromLatin1(cursor).arg(dataFileName(st.today()), st.today().toString(Qt::ISODate)).toLatin1();
        f.write(cursor);
        f.close();
        auto pub = publisherFor(st, settingsFor(broker.port()));
        pub->start();
        // Waits until the start is over before adding rows, so that the newest row at the start is
        // the tenth. Appending sooner could make a later row the starting point.
        QVERIFY(waitFor([&] { return pub->status().state == PublishState::Publishing; }));
        st.append(3, pub.get());
        QVERIFY2(waitFor([&] { return sub.messages().size() >= 4; }),
                 qPrintable(firstArrivals(sub.messages()).join(QLatin1Char(' ')) + st.errorLogText() + pub->status().text() + QString::number(pub->status().published) + QStringLiteral(" w ") + QString::number(pub->status().waiting)));
        QTest::qWait(200);
        // The row that was newest at the start is itself sent: index 9, then the three new ones,
        // 01:00:09 to 01:00:12. The nine before it must stay away, which the wait above gives them
        // time to disprove.
        QCOMPARE(firstArrivals(sub.messages()), expectedTimes(st).mid(9));
        QCOMPARE(st.errorLines(logged), 1);
    }

    // Default settings have no host, which means publishing is switched off: start() must return
    // without starting anything, and the status must not read as a failure.
    void offWithoutAHost()
    {
        Station st;
        MqttPublisher pub(MqttSettings{}, st.system(), st.log());
        pub.start();
        QVERIFY(!pub.isRunning());
        QCOMPARE(pub.status().text(), QStringLiteral("Off"));
    }
};

// No display is needed, but the application object is: the waits and the sockets depend on its
// event loop.
QTEST_GUILESS_MAIN(tst_mqttpublisher)
#include "tst_mqttpublisher.moc"
