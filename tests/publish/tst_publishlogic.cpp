// The publisher's pure parts: the [Mqtt] settings, the JSON of a row, the
// UTC date of a row, the cursor and reading the journal back.
#include "core/logschedule.h"
#include "core/mqttsettings.h"
#include "datafiles/datafiles.h"
#include "publish/journal.h"
#include "publish/payload.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;

namespace {

// Goes through a real file because the settings are read by QSettings in INI format. The file is
// closed first so that its text is on disk, and the directory goes away on return, when the result
// has already been read.
MqttSettingsRead readConf(const QByteArray &text)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("veska.conf")));
    f.open(QIODevice::WriteOnly);
    f.write(text);
    f.close();
    QSettings conf(f.fileName(), QSettings::IniFormat);
    return readMqttSettings(conf);
}

// Returns void because QVERIFY needs that; a failure here ends this helper but not the calling
// test. Opening with WriteOnly empties an existing file, which the rebuild in the journal test
// depends on.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

// No broker and no waiting: these tests call the functions directly with fixed dates and zones, so
// a failure points at the logic and not at timing.
class tst_publishlogic : public QObject {
    Q_OBJECT
private slots:
    // The expected port, QoS and prefix are also checked in the rows with a problem. A bad port or
    // QoS falls back to the default, while a bad prefix is kept as written; in both cases
    // publishing is off.
    void settings_data()
    {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("qos");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("problem"); // a part of it
        QTest::newRow("no group") << QByteArray("programDirectory=x\n") << false << 1883 << 1 << "veska" << "";
        QTest::newRow("host only") << QByteArray("[Mqtt]\nhost=broker.lan\n") << true << 1883 << 1 << "veska" << "";
        // With no port given, TLS changes the default from 1883 to 8883; the next row shows that a
        // port of one's own wins over it.
        QTest::newRow("tls default port") << QByteArray("[Mqtt]\nhost=b\ntls=true\n") << true << 8883 << 1 << "veska" << "";
        QTest::newRow("tls own port") << QByteArray("[Mqtt]\nhost=b\ntls=true\nport=9000\nqos=0\n") << true << 9000 << 0
                                      << "veska" << "";
        QTest::newRow("prefix levels") << QByteArray("[Mqtt]\nhost=b\ntopicPrefix=site/north\n") << true << 1883 << 1
                                       << "site/north" << "";
        // MQTT allows # and + in subscriptions but not in the topic of a message, so such a prefix
        // cannot be published to.
        QTest::newRow("prefix #") << QByteArray("[Mqtt]\nhost=b\ntopicPrefix=site/#\n") << false << 1883 << 1
                                  << "site/#" << "wildcard";
        QTest::newRow("prefix +") << QByteArray("[Mqtt]\nhost=b\ntopicPrefix=a/+/b\n") << false << 1883 << 1 << "a/+/b"
                                  << "wildcard";
        QTest::newRow("prefix empty level") << QByteArray("[Mqtt]\nhost=b\ntopicPrefix=a//b\n") << false << 1883 << 1
                                            << "a//b" << "empty level";
        QTest::newRow("prefix trailing slash") << QByteArray("[Mqtt]\nhost=b\ntopicPrefix=a/\n") << false << 1883 << 1
                                               << "a/" << "empty level";
        // An empty prefix counts as one empty level, since the topic would begin with a slash. It
        // is not replaced by the default.
        QTest::newRow("prefix empty") << QByteArray("[Mqtt]\nhost=b\ntopicPrefix=\n") << false << 1883 << 1 << ""
                                      << "empty level";
        // QoS 2 is refused rather than lowered without a word: the setting reads 1, but the
        // problem turns publishing off.
        QTest::newRow("qos 2") << QByteArray("[Mqtt]\nhost=b\nqos=2\n") << false << 1883 << 1 << "veska" << "qos";
        QTest::newRow("port text") << QByteArray("[Mqtt]\nhost=b\nport=abc\n") << false << 1883 << 1 << "veska"
                                   << "port";
        // A client certificate is of no use without its private key, so the problem names the
        // missing setting. The port is already the TLS default, as tls was read correctly.
        QTest::newRow("cert without key") << QByteArray("[Mqtt]\nhost=b\ntls=true\ncertFile=c.pem\n") << false << 8883
                                          << 1 << "veska" << "keyFile";
        // Without a host publishing is off anyway, so the unusable prefix is not reported.
        QTest::newRow("bad prefix, no host") << QByteArray("[Mqtt]\ntopicPrefix=#\n") << false << 1883 << 1 << "#"
                                             << "";
    }
    void settings()
    {
        QFETCH(QByteArray, conf);
        QFETCH(bool, enabled);
        QFETCH(int, port);
        QFETCH(int, qos);
        QFETCH(QString, prefix);
        QFETCH(QString, problem);
        const MqttSettingsRead r = readConf(conf);
        QCOMPARE(r.settings.enabled(), enabled);
        QCOMPARE(r.settings.port, port);
        QCOMPARE(r.settings.qos, qos);
        QCOMPARE(r.settings.topicPrefix, prefix);
        // An expected empty text needs its own branch: every string contains the empty one, so
        // contains() would let an unexpected problem pass. A real problem must also name the
        // group, so the user finds the place in the file.
        if (problem.isEmpty())
            QVERIFY2(r.problem.isEmpty(), qPrintable(r.problem));
        else
            QVERIFY2(r.problem.contains(problem) && r.problem.contains(QLatin1String("[Mqtt]")), qPrintable(r.problem));
    }

    void settingsKeepThePasswordOutOfTheProblem()
    {
        // The bad qos is there to bring up a problem text while a password is set. The password
        // must reach the settings unchanged and stay out of that text.
        const MqttSettingsRead r = readConf("[Mqtt]\nhost=b\nusername=u\npassword=Secr3t-pw\nqos=7\n");
        QCOMPARE(r.settings.password, QStringLiteral("Secr3t-pw"));
        QVERIFY(!r.problem.contains(QLatin1String("Secr3t")));
    }

    // Three outcomes: text that is already a JSON number goes out as it stands, so 12.0 keeps its
    // zero; a number in a form JSON forbids is written anew; everything else becomes null.
    void jsonValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("real") << "812.5" << QByteArray("812.5");
        QTest::newRow("negative") << "-0.57" << QByteArray("-0.57");
        QTest::newRow("whole") << "1234" << QByteArray("1234");
        QTest::newRow("trailing zero") << "12.0" << QByteArray("12.0");
        QTest::newRow("exponent") << "1e-3" << QByteArray("1e-3");
        QTest::newRow("N/A") << "N/A" << QByteArray("null");
        QTest::newRow("empty") << "" << QByteArray("null");
        // JSON demands a digit before the point and allows neither a plus sign nor leading zeros,
        // so this row and the next two are converted: .5 to 0.5, +2 to 2.0, 007 to 7.0.
        QTest::newRow("leading point") << ".5" << QByteArray("0.5");
        QTest::newRow("plus") << "+2" << QByteArray("2.0");
        QTest::newRow("leading zero") << "007" << QByteArray("7.0");
        // These parse as floating-point numbers, but JSON has no way to write them, so they must
        // be caught and sent as null.
        QTest::newRow("nan") << "nan" << QByteArray("null");
        QTest::newRow("inf") << "inf" << QByteArray("null");
        QTest::newRow("word") << "Updating..." << QByteArray("null");
        QTest::newRow("blanks") << " 3.5 " << QByteArray("3.5");
    }
    void jsonValues()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, json);
        // Compares the bytes and not the numbers, since 12.0 and 12 would be equal as values.
        QCOMPARE(jsonValue(text), json);
    }

    void payloadIsTheRowAsJson()
    {
        // The two folder fields stay empty because the payload does not use them.
        const PublishedSystem s{QStringLiteral("TX-7RXArvo_1234"), QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"),
                                {}, {}};
        const QDateTime utc(QDate(2026, 12, 21), QTime(9, 45), QTimeZone::utc());
        const QByteArray p = rowPayload(s, utc, {QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("DHI")},
                                        {QStringLiteral("812.5"), QStringLiteral("901.2"), QStringLiteral("N/A")});
        // Fixes the exact bytes, including the order of the keys and the absence of "flags" when
        // none are given. Comparing parsed objects would not notice a changed order.
        QCOMPARE(p, QByteArray("{\"system\":\"TX-7RXArvo_1234\",\"model\":\"TX-7RX Arvo\",\"serialNo\":1234,"
                               "\"time\":\"2026-12-21T09:45:00Z\",\"values\":{\"GHI\":812.5,\"DNI\":901.2,\"DHI\":null}}"));
        QJsonParseError e;
        QJsonDocument::fromJson(p, &e);
        QCOMPARE(e.error, QJsonParseError::NoError);
        // A short row: the missing values are null; the flags when known.
        const QByteArray q = rowPayload(s, utc, {QStringLiteral("GHI"), QStringLiteral("DNI")}, {QStringLiteral("1")},
                                        QStringList{QStringLiteral("GHI_LOW")});
        const QJsonObject o = QJsonDocument::fromJson(q).object();
        QVERIFY(o.value(QStringLiteral("values")).toObject().value(QStringLiteral("DNI")).isNull());
        QCOMPARE(o.value(QStringLiteral("flags")).toArray().first().toString(), QStringLiteral("GHI_LOW"));
    }

    // The prefix may have several levels of its own; the system and the last level are appended to
    // it with slashes.
    void topics()
    {
        QCOMPARE(rowTopic(QStringLiteral("veska"), QStringLiteral("TX4-Arvo_77")), QStringLiteral("veska/TX4-Arvo_77/row"));
        QCOMPARE(statusTopic(QStringLiteral("site/a"), QStringLiteral("X_1")), QStringLiteral("site/a/X_1/status"));
    }

    // The file's local day and the unit's UTC time of day give the row's UTC date.
    void utcDates_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QStringList>("expected");
        // In all these rows the file's day is 2026-12-21. The times are the unit's UTC times of
        // day in file order, and what is tested is the date given to each.
        QTest::newRow("UTC") << QByteArray("UTC") << QStringList{"00:00:01", "12:00:00", "23:59:59"}
                             << QStringList{"2026-12-21T00:00:01Z", "2026-12-21T12:00:00Z", "2026-12-21T23:59:59Z"};
        // The file began at midnight while the unit's clock was still two seconds short of it, so
        // the first row belongs to the 20th although the file is named for the 21st.
        QTest::newRow("UTC, unit a little behind at midnight")
            << QByteArray("UTC") << QStringList{"23:59:58", "00:00:01"}
            << QStringList{"2026-12-20T23:59:58Z", "2026-12-21T00:00:01Z"};
        // Tokyo, +9: local midnight is 15:00 UTC the day before.
        QTest::newRow("Tokyo from midnight") << QByteArray("Asia/Tokyo") << QStringList{"15:00:05", "23:59:59", "00:00:00", "14:59:59"}
                                             << QStringList{"2026-12-20T15:00:05Z", "2026-12-20T23:59:59Z",
                                                            "2026-12-21T00:00:00Z", "2026-12-21T14:59:59Z"};
        // 01:00 UTC is 10:00 in Tokyo on the file's own day, so no shift. The row above starts at
        // 15:00:05 UTC, just after local midnight, and lands on the day before.
        QTest::newRow("Tokyo from mid-morning") << QByteArray("Asia/Tokyo") << QStringList{"01:00:00"}
                                                << QStringList{"2026-12-21T01:00:00Z"};
        // New York, -5: local midnight is 05:00 UTC; evening rows are the next UTC day.
        QTest::newRow("New York evening first") << QByteArray("America/New_York") << QStringList{"04:00:00", "04:59:59"}
                                                << QStringList{"2026-12-22T04:00:00Z", "2026-12-22T04:59:59Z"};
        // 10:00 UTC is 05:00 in New York on the 21st. The step from 23:59:59 to 00:00:00 moves the
        // date on, so 03:00 is on the 22nd in UTC, though it is 22:00 on the 21st there.
        QTest::newRow("New York across UTC midnight")
            << QByteArray("America/New_York") << QStringList{"10:00:00", "23:59:59", "00:00:00", "03:00:00"}
            << QStringList{"2026-12-21T10:00:00Z", "2026-12-21T23:59:59Z", "2026-12-22T00:00:00Z", "2026-12-22T03:00:00Z"};
        // Compare the row two seconds short of midnight above: a first row at 23:40 is too far
        // from midnight to be a clock running behind, so it is taken as the evening of the file's
        // own day.
        QTest::newRow("UTC, a day's last rows") << QByteArray("UTC") << QStringList{"23:40:00", "23:59:59"}
                                                << QStringList{"2026-12-21T23:40:00Z", "2026-12-21T23:59:59Z"};
        // Picking the date nearest to the row before would go wrong here: 21:00 on the 20th is 11
        // hours from 08:00 on the 21st, while 21:00 on the 21st is 13 hours away.
        QTest::newRow("a gap of 13 hours") << QByteArray("UTC") << QStringList{"08:00:00", "21:00:00"}
                                           << QStringList{"2026-12-21T08:00:00Z", "2026-12-21T21:00:00Z"};
        // A time lower than the one before does not by itself mean a new day: an hour back stays
        // on the 21st, unlike the drop from 23:59:59 to 00:00:00.
        QTest::newRow("clock set back an hour stays on its day")
            << QByteArray("UTC") << QStringList{"10:00:00", "09:00:00"}
            << QStringList{"2026-12-21T10:00:00Z", "2026-12-21T09:00:00Z"};
    }
    void utcDates()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, times);
        QFETCH(QStringList, expected);
        // One tracker takes all the times of a row in order, because the date it gives depends on
        // the rows it has already placed.
        UtcDayTracker days(QDate(2026, 12, 21), QTimeZone(zone));
        for (qsizetype i = 0; i < times.size(); ++i)
            QCOMPARE(days.place(QTime::fromString(times[i], QStringLiteral("HH:mm:ss"))).toString(Qt::ISODate),
                     expected[i]);
    }

    void cursors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        // The base for the rows below, most of which spoil one thing in it. replace() changes its
        // array in place, hence the copies.
        const QByteArray good = "file = 20261221.txt\nrow = 4\noffset = 100\nend = 140\ntime = 09:45:00\n"
                                "utc = 2026-12-21T09:45:00Z\n";
        QTest::newRow("whole") << good << true;
        QTest::newRow("CR LF") << QByteArray(good).replace("\n", "\r\n") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("garbage") << QByteArray("\x01\x02 nonsense \xff") << false;
        QTest::newRow("no file") << QByteArray(good).replace("20261221.txt", "") << false;
        // Only a data file's name, a date and .txt, is accepted, so a cursor cannot point at some
        // other file in the folder.
        QTest::newRow("other file name") << QByteArray(good).replace("20261221.txt", "backup.txt") << false;
        QTest::newRow("negative row") << QByteArray(good).replace("row = 4", "row = -1") << false;
        // The row would end at byte 90 but start at byte 100.
        QTest::newRow("end before offset") << QByteArray(good).replace("end = 140", "end = 90") << false;
        // The time of day is stored twice and must agree; a difference of one second is enough to
        // reject the cursor.
        QTest::newRow("time and utc differ") << QByteArray(good).replace("time = 09:45:00", "time = 09:45:01") << false;
        // Forty bytes end right after "offset = 100", so end, time and utc are missing. This is
        // what a write broken off halfway leaves behind.
        QTest::newRow("cut short") << good.left(40) << false;
    }
    void cursors()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        const std::optional<JournalCursor> c = parseCursor(text);
        QCOMPARE(c.has_value(), valid);
        if (c) {
            // Written out and read again, the cursor must still parse and keep its end, 140 here,
            // so cursorText and parseCursor have to change together.
            QCOMPARE(parseCursor(cursorText(*c))->end, c->end);
            QCOMPARE(c->utc, QDateTime(QDate(2026, 12, 21), QTime(9, 45), QTimeZone::utc()));
        }
    }

    // Rows come back as written; a half-written last line waits; after a
    // rebuild for a new variable the same rows follow at their index; a
    // cursor finds its row again, at its offset or after a rebuild.
    void journalReadsRowsAsWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("20261221.txt"));
        // The last line stops in the middle of its time and has no line end, as when the reader
        // comes while the writer is at work.
        writeFile(path, "21/12/2026\r\ntimestamp,GHI,DNI\r\n09:00:00,1.5,N/A\r\n09:00:01,2.5,3\r\n09:00:0");
        // The start of the file. The index in a position is that of the next row to read: 2 once
        // rows 0 and 1 have been returned.
        JournalPosition pos{QStringLiteral("20261221.txt"), 0, -1, {}};
        UtcDayTracker days;
        JournalRead r = readJournalRows(dir.path(), pos, days, 100, QTimeZone::utc());
        // The heading's first column, the timestamp, is not among the keys; the values of a row
        // leave the time out in the same way.
        QCOMPARE(r.head.keys, (QStringList{"GHI", "DNI"}));
        QCOMPARE(r.rows.size(), 2);
        QCOMPARE(r.rows[0].values, (QStringList{"1.5", "N/A"}));
        QCOMPARE(r.rows[1].utc.toString(Qt::ISODate), QStringLiteral("2026-12-21T09:00:01Z"));
        QCOMPARE(pos.index, 2);
        // The rest of the line arrives.
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        // Completes 09:00:0 to 09:00:02. The same position and day tracker are passed in again, so
        // this one row comes back and the first two do not.
        f.write("2,4.5,5\r\n");
        f.close();
        r = readJournalRows(dir.path(), pos, days, 100, QTimeZone::utc());
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.rows[0].time, QStringLiteral("09:00:02"));

        // A cursor names the last row sent, here index 1, whereas a position names the next to
        // read. Its offsets are filled in below from the real row.
        const JournalCursor second{r.rows[0].file, 1, 0, 0, QStringLiteral("09:00:01"),
                                   QDateTime(QDate(2026, 12, 21), QTime(9, 0, 1), QTimeZone::utc())};
        // A fresh position and tracker to read the file from the top, since pos must stay where it
        // is for the rebuild further down.
        JournalPosition p2{QStringLiteral("20261221.txt"), 0, -1, {}};
        UtcDayTracker d2;
        const QList<JournalRow> all = readJournalRows(dir.path(), p2, d2, 100, QTimeZone::utc()).rows;
        JournalCursor atOffset = second;
        atOffset.offset = all[1].offset;
        atOffset.end = all[1].end;
        // Resuming after row 1 must land on the first byte of row 2.
        QCOMPARE(resumeAfter(dir.path(), atOffset, QTimeZone::utc())->position.offset, all[2].offset);

        // Rebuilt with tabs and one more variable: the offsets move, the rows stay.
        writeFile(path, "21/12/2026\ntimestamp\tGHI\tDNI\tbandAngle\n09:00:00\t1.5\tN/A\t10\n09:00:01\t2.5\t3\t11\n"
                        "09:00:02\t4.5\t5\t12\n09:00:03\t6.5\t7\t13\n");
        // pos still carries an offset into the old file, which no longer fits. Its index, 3, does:
        // three rows were read, so just 09:00:03 is new, now split at tabs and with three values.
        r = readJournalRows(dir.path(), pos, days, 100, QTimeZone::utc());
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.rows[0].time, QStringLiteral("09:00:03"));
        QCOMPARE(r.rows[0].values, (QStringList{"6.5", "7", "13"}));
        // The cursor's offset is stale as well, so the row has to be found by its index and time;
        // reading then goes on at index 2.
        const std::optional<ResumePoint> moved = resumeAfter(dir.path(), atOffset, QTimeZone::utc());
        QVERIFY(moved);
        QCOMPARE(moved->position.index, 2);
        JournalPosition p3 = moved->position;
        // The day tracker comes with the resume point, so the rows that follow are dated in
        // continuation of those before them.
        UtcDayTracker d3 = moved->days;
        QCOMPARE(readJournalRows(dir.path(), p3, d3, 1, QTimeZone::utc()).rows.first().time, QStringLiteral("09:00:02"));
        // A cursor whose row is not there.
        JournalCursor gone = atOffset;
        // Neither the index nor the time exists in the file, so there is nothing to fall back on
        // and the result must be empty rather than a guess.
        gone.index = 40;
        gone.time = QStringLiteral("23:00:00");
        QVERIFY(!resumeAfter(dir.path(), gone, QTimeZone::utc()));
    }

    void newestRowAndFiles()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("20261219.txt")), "19/12/2026\ntimestamp,GHI\n10:00:00,1\n");
        writeFile(dir.filePath(QStringLiteral("20261220.txt")), "20/12/2026\ntimestamp,GHI\n10:00:00,1\n10:00:01,2\n");
        writeFile(dir.filePath(QStringLiteral("20261221.txt")), "21/12/2026\ntimestamp,GHI\n");
        // Older than the limit of 14 December passed below, so it is left out although its name
        // and content are in order. notes.txt is left out for its name.
        writeFile(dir.filePath(QStringLiteral("20261212.txt")), "12/12/2026\ntimestamp,GHI\n10:00:00,1\n");
        writeFile(dir.filePath(QStringLiteral("notes.txt")), "x\n");
        // The files must come oldest first, because rows are published in that order.
        QCOMPARE(journalFiles(dir.path(), QDate(2026, 12, 14)), (QStringList{"20261219.txt", "20261220.txt", "20261221.txt"}));
        // The file of the 21st has headings but no row yet, so the search goes back to the 20th
        // and stops at its second row, index 1.
        ResumePoint n = newestRow(dir.path(), QDate(2026, 12, 14), QDate(2026, 12, 21), QTimeZone::utc());
        QCOMPARE(n.position.file, QStringLiteral("20261220.txt"));
        QCOMPARE(n.position.index, 1);
        // The position points at the newest row and not behind it, so reading from there returns
        // that row once. A publisher without a usable cursor therefore starts by sending it.
        JournalRead r = readJournalRows(dir.path(), n.position, n.days, 10, QTimeZone::utc());
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.rows[0].utc.toString(Qt::ISODate), QStringLiteral("2026-12-20T10:00:01Z"));
        // Counted from the start of the file: the date line and the headings are not rows.
        JournalPosition count{QStringLiteral("20261220.txt"), 0, -1, {}};
        QCOMPARE(countJournalRows(dir.path(), count), 2);
    }
};

// A core application is enough, as the tests use files and plain functions but no windows.
QTEST_GUILESS_MAIN(tst_publishlogic)
#include "tst_publishlogic.moc"
