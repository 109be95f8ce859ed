// The rebuild on its worker thread: the tick does not wait for it, and the
// rows that come meanwhile land after the rebuilt rows, in order.
#include "datafiles/logfilewriter.h"

#include "shell/shellstate.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;

namespace {

constexpr int kDeadlineMs = 20000;

QStringList readLines(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? textLines(QString::fromUtf8(f.readAll())) : QStringList{};
}

// Seconds since midnight as hh:mm:ss: 302 gives 302 / 3600 = 0, 302 / 60 % 60 = 5 and 302 % 60 =
// 2, so 00:05:02.
QString clock(int s)
{
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The tests declare it before the writer, so the writer is destroyed first, with the folder still
// there for the rows it writes on closing.
struct Day {
    QTemporaryDir tmp;
    QString folder() const { return tmp.path(); }
    QString dataFile() const { return folder() + QStringLiteral("/20240315.txt"); }
    // Fills in a value for each storable variable, not just the chosen ones, so a rebuild for a
    // new choice can find values for older rows.
    LogTick tick(int second, const QStringList &vars) const
    {
        LogTick t;
        t.dataFolder = folder();
        t.dataFilepath = folder() + QLatin1Char('/');
        t.loggingEnabled = true;
        t.loggingVariables = vars;
        t.storable = storedVariableOptions();
        t.delimiter = QStringLiteral(",");
        t.time = clock(second);
        for (const QString &k : t.storable)
            t.values.insert(k, QStringLiteral("%1.5").arg(second));
        t.values.insert(QStringLiteral("bandAngle"), QString::number(second % 180));
        t.today = QDate(2024, 3, 15);
        return t;
    }
};

const QStringList kOld{QStringLiteral("GHI")};
const QStringList kNew{QStringLiteral("GHI"), QStringLiteral("bandAngle")};

} // namespace

class TestLogFileWriter : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test, also a failed one. The first test's hook refers to that test's local
    // semaphores and must not outlive them.
    void cleanup() { setRebuildRowHookForTests(nullptr); }

    void ticksDuringARebuildAreHeldAndAppendedInOrder()
    {
        Day day;
        LogFileWriter writer;
        bool changed = false;
        for (int s = 0; s < 300; ++s)
            QVERIFY(writer.write(day.tick(s, kOld), changed).failures.isEmpty());

        // The worker stops after its first row until the test lets it go on.
        QSemaphore started, release;
        // n is 1 for the first row, and later rows pass straight through. The two semaphores make
        // the order certain: the test goes on once the worker is inside the rebuild, and the
        // worker goes on at release.release().
        setRebuildRowHookForTests([&](qsizetype n) {
            if (n == 1) {
                started.release();
                release.acquire();
            }
        });
        // Set up before the write that starts the rebuild, so the signal cannot come before anyone
        // listens.
        QSignalSpy finished(&writer, &LogFileWriter::rebuildFinished);
        changed = true;
        const LogTickResult r = writer.write(day.tick(300, kNew), changed);
        QVERIFY(!changed);
        QVERIFY(r.heldRow.has_value());
        QVERIFY2(started.tryAcquire(1, kDeadlineMs), "the rebuild did not start");
        QVERIFY(writer.isRebuilding());
        writer.write(day.tick(301, kNew), changed);
        writer.write(day.tick(302, kNew), changed);
        // The old file is whole while the new one is being written.
        QCOMPARE(readLines(day.dataFile()).size(), 302);
        // The data file still lacks the three held ticks, with two heading lines and 300 rows,
        // while the graph file has 305 lines, three more: it took the ticks at once.
        QCOMPARE(readLines(graphFilePath(day.folder())).size(), 305);
        release.release();
        QVERIFY2(finished.wait(kDeadlineMs), "the rebuild did not finish");
        QVERIFY(!writer.rebuildFailed);
        QVERIFY(writer.failures.isEmpty());
        QVERIFY(!writer.isRebuilding());

        const QStringList lines = readLines(day.dataFile());
        QCOMPARE(lines.size(), 305);
        QCOMPARE(lines[1], QStringLiteral("timestamp,GHI,bandAngle"));
        QCOMPARE(lines[2], QStringLiteral("00:00:00,0.5,0"));
        // After two heading lines the row of second s stands at index s + 2, so index 301 is
        // second 299, the last rebuilt row, and the three held rows follow without a gap or
        // repeat.
        QCOMPARE(lines.mid(301), (QStringList{"00:04:59,299.5,119", "00:05:00,300.5,120", "00:05:01,301.5,121",
                                              "00:05:02,302.5,122"}));
        writer.write(day.tick(303, kNew), changed);
        QCOMPARE(readLines(day.dataFile()).size(), 306);
    }

    // A failed rebuild loses no row and leaves the choice to be applied again.
    void failedRebuildKeepsTheRowsAndSaysSo()
    {
        Day day;
        LogFileWriter writer;
        bool changed = false;
        for (int s = 0; s < 3; ++s)
            writer.write(day.tick(s, kOld), changed);
        setRebuildRowHookForTests([](qsizetype) { throw DataFileError(QStringLiteral("disk full")); });
        QSignalSpy finished(&writer, &LogFileWriter::rebuildFinished);
        changed = true;
        writer.write(day.tick(3, kNew), changed);
        QVERIFY2(finished.wait(kDeadlineMs), "the rebuild did not finish");
        QVERIFY(writer.rebuildFailed);
        QCOMPARE(writer.failures.size(), 1);
        QVERIFY(writer.failures[0].message().contains(QStringLiteral("disk full")));
        const QStringList lines = readLines(day.dataFile());
        // Two heading lines and four rows: the three old ones and the one held when the rebuild
        // failed.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[1], QStringLiteral("timestamp,GHI"));
        QCOMPARE(lines[5], QStringLiteral("00:00:03,3.5,3"));
    }

    void closingWaitsForTheRebuildAndWritesTheHeldRows()
    {
        Day day;
        {
            // The inner scope ends the writer before the file is read; its destructor has to
            // finish the rebuild with no event loop running.
            LogFileWriter writer;
            bool changed = false;
            writer.write(day.tick(0, kOld), changed);
            changed = true;
            writer.write(day.tick(1, kNew), changed);
        }
        QCOMPARE(readLines(day.dataFile()), (QStringList{"15/03/2024", "timestamp,GHI,bandAngle", "00:00:00,0.5,0",
                                                         "00:00:01,1.5,1"}));
    }
};

QTEST_GUILESS_MAIN(TestLogFileWriter)
#include "tst_logfilewriter.moc"
