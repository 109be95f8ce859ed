/*
 * Checks what the error log writes and how it looks after its file: the form of an entry, the
 * source position in exception texts, the folding of repeated messages, the move to an older file
 * at a size cap, and the hiding of credentials. The file tests log into a temporary directory and
 * compare the lines read back from disk. The clock, the size cap and the remembered credentials
 * are shared by the whole process, so the tests that set them put them back at their end. Folding
 * is tested with a clock that the test moves by hand, which lets minutes pass at once.
 */
#include "core/credentials.h"
#include "core/errorlog.h"
#include "core/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

using namespace veska;

namespace {
// The line end after the last entry would give one empty element, which is removed; empty lines
// elsewhere stay. A missing file reads as no lines.
QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

class TestErrorLog : public QObject {
    Q_OBJECT
private slots:
    void lineFormat()
    {
        // The hour stays in 24-hour form although AM or PM follows, so two in the afternoon is
        // "14:07:09 PM".
        const QDateTime afternoon(QDate(2024, 3, 5), QTime(14, 7, 9));
        QCOMPARE(ErrorLog::formatLine(afternoon, QStringLiteral("boom")),
                 QStringLiteral("03/05/2024 14:07:09 PM - ERROR: boom"));
        const QDateTime morning(QDate(2024, 12, 25), QTime(9, 0, 1));
        QCOMPARE(ErrorLog::formatLine(morning, QStringLiteral("x")),
                 QStringLiteral("12/25/2024 09:00:01 AM - ERROR: x"));
    }

    void ownErrorTextNamesThrowSite()
    {
        // Counts on the throw standing exactly two lines below. A line added or removed between
        // them breaks the comparison.
        const int line = __LINE__ + 2;
        try {
            throw SettingsError(QStringLiteral("cannot read settings.txt"));
        } catch (const std::exception &e) {
            QCOMPARE(errorText(e), QStringLiteral("SettingsError, line %1, in tst_errorlog.cpp, cannot read settings.txt")
                                       .arg(line));
        }
    }

    void foreignErrorTextNamesCatchSite()
    {
        try {
            throw std::out_of_range("index 3");
        } catch (const std::exception &e) {
            // A standard exception carries no source position, so the text names the line that
            // calls errorText, which has to be the very next one.
            const int line = __LINE__ + 1;
            const QString text = errorText(e);
            QCOMPARE(text, QStringLiteral("std::out_of_range, line %1, in tst_errorlog.cpp, index 3").arg(line));
        }
    }

    void appendsAndKeepsWritingAfterTruncation()
    {
        QTemporaryDir dir;
        const ErrorLog log(dir.path());
        QVERIFY(log.error(QStringLiteral("first")));
        QFile f(log.path());
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Empties the file behind the log's back. The next entry has to start at the beginning;
        // written at a remembered position, it would leave a gap of NUL bytes in front.
        f.resize(0); // the viewer clears the log
        f.close();
        // The line break must become a space, or the rest of the message would stand in the file
        // as an entry of its own.
        QVERIFY(log.error(QStringLiteral("second\nforged - ERROR: line")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 2); // one entry and the empty rest after the last line end
        QVERIFY(lines[0].endsWith("- ERROR: second forged - ERROR: line"));
        // The pattern is tied to the start of the line, so bytes left in front of the stamp fail
        // it too.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d (AM|PM) - ERROR: )"))
                    .match(QString::fromUtf8(lines[0]))
                    .hasMatch());
    }

    void concurrentWritersNeverInterleave()
    {
        QTemporaryDir dir;
        const ErrorLog log(dir.path());
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&log, t] {
                // Every text is different, so folding never drops one and the count of lines below
                // is exact. The run of 80 x at the end shows whether a line was cut or mixed with
                // another.
                for (int i = 0; i < 200; ++i)
                    log.error(QStringLiteral("thread %1 entry %2 ").arg(t).arg(i) + QString(80, QLatin1Char('x')));
            });
        for (auto &th : threads)
            th.join();
        QFile f(log.path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // 1600 entries, and the empty rest after the last line end.
        QCOMPARE(lines.size(), 8 * 200 + 1);
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            QVERIFY2(lines[i].endsWith(QByteArray(80, 'x')), lines[i].constData());
    }

    // Events: "S:text" logs text at second S, "S:tick" is the heartbeat's
    // flush at second S, "end" the flush at exit. Expected: the messages of
    // the file's lines, each "@S" naming the second its stamp shows.
    void repeatWording()
    {
        QCOMPARE(ErrorLog::repeatText(1), QStringLiteral("(the previous message repeated once)"));
        QCOMPARE(ErrorLog::repeatText(2), QStringLiteral("(the previous message repeated 2 times)"));
        QCOMPARE(ErrorLog::repeatText(59), QStringLiteral("(the previous message repeated 59 times)"));
    }

    void folding_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("lines");
        const QString r1 = ErrorLog::repeatText(1);
        QTest::newRow("different entries all written")
            << QStringList{"0:a", "1:b", "2:a"} << QStringList{"a@0", "b@1", "a@2"};
        QTest::newRow("repeats counted, written when another comes")
            << QStringList{"0:crc", "1:crc", "2:crc", "3:other"}
            << QStringList{"crc@0", ErrorLog::repeatText(2) + "@2", "other@3"};
        QTest::newRow("one repeat") << QStringList{"0:a", "5:a", "6:b"}
                                                 << QStringList{"a@0", r1 + "@5", "b@6"};
        // The entries at 30 and 59 are counted and written with the stamp of the last one. At 60
        // the minute is over, so the text is written in full and starts a new run; 61 is its only
        // repeat, written when 200 comes.
        QTest::newRow("the minute ends at the next identical entry")
            << QStringList{"0:a", "30:a", "59:a", "60:a", "61:a", "200:a"}
            << QStringList{"a@0", ErrorLog::repeatText(2) + "@59", "a@60", r1 + "@61", "a@200"};
        // The tick at 30 leaves the count alone because the minute is not over. The one at 60
        // writes it with the stamp of the repeat, 10, and the one at 61 finds nothing left.
        QTest::newRow("heartbeat writes the count once the minute ends")
            << QStringList{"0:a", "10:a", "30:tick", "60:tick", "61:tick", "70:a"}
            << QStringList{"a@0", r1 + "@10", "a@70"};
        QTest::newRow("nothing pending, nothing written by the heartbeat")
            << QStringList{"0:a", "90:tick", "91:a"} << QStringList{"a@0", "a@91"};
        QTest::newRow("pending count written at exit") << QStringList{"0:a", "1:a", "2:a", "end"}
                                                       << QStringList{"a@0", ErrorLog::repeatText(2) + "@2"};
        // The second entry lies 60 seconds before the first. It is written in full and not counted
        // as a repeat.
        QTest::newRow("a clock set back starts a new run")
            << QStringList{"100:a", "40:a"} << QStringList{"a@100", "a@40"};
    }
    void folding()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        const QDateTime base(QDate(2024, 3, 5), QTime(10, 0, 0));
        QDateTime now = base;
        // The clock reads now through a reference, so moving the variable moves the log's time. It
        // has to be taken out again before the variable goes out of scope.
        ErrorLog::setClockForTests([&now] { return now; });
        const ErrorLog log(dir.path());
        for (const QString &e : events) {
            if (e == QLatin1String("end")) {
                ErrorLog::flushAllRepeats();
                continue;
            }
            const qsizetype colon = e.indexOf(QLatin1Char(':'));
            // The time moves first, so that the entry or tick sees the second named in its event.
            now = base.addSecs(e.left(colon).toInt());
            const QString what = e.mid(colon + 1);
            if (what == QLatin1String("tick"))
                ErrorLog::flushExpiredRepeats();
            else
                QVERIFY(log.error(what));
        }
        ErrorLog::setClockForTests(nullptr);
        QStringList expected;
        for (const QString &l : lines) {
            // Searched from the end, so a message may itself contain an "@".
            const qsizetype at = l.lastIndexOf(QLatin1Char('@'));
            expected << ErrorLog::formatLine(base.addSecs(l.mid(at + 1).toInt()), l.left(at));
        }
        QCOMPARE(fileLines(log.path()), expected);
    }

    // The unit's CRC failure comes every poll with the same text: a day of it
    // is two lines a minute, not one a second.
    void noisyLineFoldsToTwoLinesAMinute()
    {
        QTemporaryDir dir;
        QDateTime now(QDate(2024, 3, 5), QTime(10, 0, 0));
        ErrorLog::setClockForTests([&now] { return now; });
        const ErrorLog log(dir.path());
        const QString crc = QStringLiteral("CommError, line 40, in modbussession.cpp, read of 90 registers at 0 failed "
                                           "(node 1 on COM3 at 19200 baud): Invalid CRC");
        // Ten minutes with one entry a second. Each minute writes its first entry and one count of
        // the other 59, which makes 2 x 10 = 20 lines.
        for (int s = 0; s < 600; ++s) {
            log.error(crc);
            ErrorLog::flushExpiredRepeats();
            now = now.addSecs(1);
        }
        // The last run began at second 540 and the clock now stands at 600, so this flush finds
        // its minute over and writes the tenth count.
        ErrorLog::flushExpiredRepeats();
        ErrorLog::setClockForTests(nullptr);
        const QStringList got = fileLines(log.path());
        QCOMPARE(got.size(), 20);
        QVERIFY(got[1].endsWith(ErrorLog::repeatText(59)));
    }

    void clearedLogDropsTheStaleCount()
    {
        QTemporaryDir dir;
        QDateTime now(QDate(2024, 3, 5), QTime(10, 0, 0));
        ErrorLog::setClockForTests([&now] { return now; });
        const ErrorLog log(dir.path());
        log.error(QStringLiteral("a"));
        // This repeat is only counted, not written, and is still pending when the file is emptied.
        log.error(QStringLiteral("a"));
        QFile f(log.path());
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.resize(0);
        f.close();
        // A different text would normally push out the pending count first. With the entry it
        // refers to gone, the count must go too and leave this line alone in the file.
        log.error(QStringLiteral("b"));
        ErrorLog::setClockForTests(nullptr);
        QCOMPARE(fileLines(log.path()), QStringList{ErrorLog::formatLine(now, QStringLiteral("b"))});
    }

    void capMovesTheFileToTheOlderOne()
    {
        QTemporaryDir dir;
        const ErrorLog log(dir.path());
        QCOMPARE(ErrorLog::olderFileName(), QStringLiteral("/errorLog.old.log"));
        QCOMPARE(log.olderPath(), dir.path() + QStringLiteral("/errorLog.old.log"));
        // The stamp has a fixed width and the numbers have two digits, so each entry takes the
        // same number of bytes; the added one is the line end.
        const qint64 entry = ErrorLog::formatLine(QDateTime::currentDateTime(), QStringLiteral("entry 00")).size() + 1;
        // Room for exactly three entries, so the fourth and the seventh each start a new file.
        ErrorLog::setMaxBytesForTests(3 * entry);
        for (int i = 0; i < 8; ++i)
            QVERIFY(log.error(QStringLiteral("entry %1").arg(i, 2, 10, QLatin1Char('0'))));
        ErrorLog::setMaxBytesForTests(0);
        auto messages = [](const QStringList &ls) {
            QStringList m;
            for (const QString &l : ls)
                m << l.mid(l.indexOf(QStringLiteral("ERROR: ")) + 7);
            return m;
        };
        // 0-2 filled the first file, 3-5 the second (now the older one), the single
        // older file before it is gone.
        QCOMPARE(messages(fileLines(log.path())), (QStringList{"entry 06", "entry 07"}));
        QCOMPARE(messages(fileLines(log.olderPath())), (QStringList{"entry 03", "entry 04", "entry 05"}));
        QVERIFY(QFileInfo(log.path()).size() <= 3 * entry);
    }

    void oversizedFileRotatesToItsNewestPart()
    {
        QTemporaryDir dir;
        const ErrorLog log(dir.path());
        {
            // A log grown far past the cap while nothing rotated it.
            QFile f(log.path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Each line is 13 characters and a line end, 14 bytes, so the file grows to 14000
            // bytes against a cap of 1000.
            for (int i = 0; i < 1000; ++i)
                f.write(QStringLiteral("old line %1\n").arg(i, 4, 10, QLatin1Char('0')).toUtf8());
        }
        ErrorLog::setMaxBytesForTests(1000);
        QVERIFY(log.error(QStringLiteral("new")));
        ErrorLog::setMaxBytesForTests(0);
        const QStringList older = fileLines(log.olderPath());
        QVERIFY(QFileInfo(log.olderPath()).size() <= 1000);
        // At most 71 whole lines of 14 bytes fit into 1000 bytes. Asking for 60 shows that most of
        // the allowed size is kept, without fixing the exact cut.
        QVERIFY(older.size() >= 60);
        QCOMPARE(older.last(), QStringLiteral("old line 0999"));
        // Whole lines only.
        QVERIFY2(older.first().startsWith(QStringLiteral("old line ")) && older.first().size() == 13,
                 qPrintable(older.first()));
        QCOMPARE(fileLines(log.path()).size(), 1);
        QVERIFY(fileLines(log.path()).first().endsWith(QStringLiteral("ERROR: new")));
    }

    void entryText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("entry");
        // Contains characters that URL, form and JSON encoding each write differently, so every
        // encoded row differs from the raw text and has to be recognised separately.
        const QString secret = QStringLiteral("rT/9f+8e=7d 6c\"5b");
        QTest::newRow("raw") << "token " + secret + " refused" << "token (hidden) refused";
        QTest::newRow("URL-encoded") << "refresh_token=rT%2F9f%2B8e%3D7d%206c%225b&x" << "refresh_token=(hidden)&x";
        QTest::newRow("lower-case hex") << "refresh_token=rT%2f9f%2b8e%3d7d%206c%225b" << "refresh_token=(hidden)";
        // Form encoding writes a space as a plus, where the rows above have %20.
        QTest::newRow("form-encoded") << "refresh_token=rT%2F9f%2B8e%3D7d+6c%225b" << "refresh_token=(hidden)";
        QTest::newRow("JSON-escaped") << "{\"t\":\"rT/9f+8e=7d 6c\\\"5b\"}" << "{\"t\":\"(hidden)\"}";
        // Control characters are written as visible escapes, so the entry stays readable as text.
        QTest::newRow("NUL and BEL") << QString("version 1") + QChar(0) + "\a" << "version 1\\x00\\x07";
        QTest::newRow("line breaks stay spaces") << "a\r\nb" << "a  b";
        QTest::newRow("tab kept") << "a\tb" << "a\tb";
        QTest::newRow("DEL and C1") << QString("a") + QChar(0x7F) + QChar(0x85) << "a\\x7f\\x85";
        // Made a credential by the line's own mending: a line break written as a space.
        QTest::newRow("space from a line break") << "a\r\nb\r\nrT/9f+8e=7d\r6c\"5b\n" << "a  b  (hidden) ";
        QTest::newRow("JSON-escaped from a line break") << "rT/9f+8e=7d\n6c\\\"5b" << "(hidden)";
    }
    void entryText()
    {
        QFETCH(QString, message);
        QFETCH(QString, entry);
        // Remembered credentials belong to the process, so the list is cleared before and after
        // each row.
        forgetCredentialsForTests();
        rememberCredentials({QStringLiteral("rT/9f+8e=7d 6c\"5b"), QString()});
        QCOMPARE(ErrorLog::entryText(message), entry);
        forgetCredentialsForTests();
    }

    void unconfiguredLogRefuses()
    {
        // A log made without a directory has nowhere to write; it reports this by returning false
        // and does not throw.
        QVERIFY(!ErrorLog().error(QStringLiteral("nowhere")));
    }
};

// Runs without an application object and so without an event loop, which is why the tests call the
// heartbeat's flush themselves.
QTEST_APPLESS_MAIN(TestErrorLog)
#include "tst_errorlog.moc"
