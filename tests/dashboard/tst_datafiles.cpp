// Data, graph and backup rows, the rebuild, and one tick's file work.
#include "dashboard/datafiles.h"

#include "shell/shellstate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;

namespace {

QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return textLines(QString::fromUtf8(f.readAll()));
}

LatestValues modelAValues(int i)
{
    LatestValues v;
    for (const QString &k : storedVariableOptions())
        v.insert(k, QStringLiteral("%1.5").arg(i));
    v.insert(QStringLiteral("bandAngle"), QStringLiteral("%1").arg(100 + i));
    return v;
}

// A system's folder and a tick factory.
struct Folder {
    QTemporaryDir tmp;
    QString data() const { return tmp.path() + QStringLiteral("/Data/TX-7RXArvo_1234"); }
    Folder() { QDir().mkpath(data()); }
    LogTick tick(int second, bool logging, const QString &delimiter = QStringLiteral(","),
                 QStringList vars = {QStringLiteral("GHI"), QStringLiteral("DNI")}) const
    {
        LogTick t;
        t.dataFolder = data();
        t.dataFilepath = data() + QLatin1Char('/');
        t.loggingEnabled = logging;
        t.loggingVariables = vars;
        t.storable = storedVariableOptions();
        t.delimiter = delimiter;
        t.time = QStringLiteral("14:03:%1").arg(second, 2, 10, QLatin1Char('0'));
        t.values = modelAValues(second);
        t.today = QDate(2024, 3, 15);
        return t;
    }
    QString dataFile() const { return data() + QStringLiteral("/20240315.txt"); }
};

} // namespace

class TestDataFiles : public QObject {
    Q_OBJECT
private slots:
    void namesAndFirstLines()
    {
        QCOMPARE(fileDateLine(QDate(2024, 3, 15)), QStringLiteral("15/03/2024"));
        QCOMPARE(dataFileName(QDate(2024, 3, 5)), QStringLiteral("20240305.txt"));
        QCOMPARE(delimiterFor(QStringLiteral("tab delimited")), QStringLiteral("\t"));
        QCOMPARE(delimiterFor(QStringLiteral("comma delimited")), QStringLiteral(","));
        QCOMPARE(timeOfDay(QStringLiteral("03/15/2024 14:03:27")), QStringLiteral("14:03:27"));
        QCOMPARE(graphHeader(QStringLiteral(",")), QStringLiteral("timeStamp,GHI,DNI,DHI"));
        QCOMPARE(backupHeader(storedVariableOptions(), QStringLiteral(",")).count(QLatin1Char(',')), 29);
    }

    void modelBWritesNotAvailableForMissingKeys()
    {
        LatestValues v{{QStringLiteral("GHI"), QStringLiteral("812.5")}, {QStringLiteral("DNI"), QStringLiteral("N/A")},
                       {QStringLiteral("DHI"), QStringLiteral("95.0")}};
        const QStringList cols = backupRow(storedVariableOptions(), QStringLiteral("10:00:00"), v, QStringLiteral(","))
                                     .split(QLatin1Char(','));
        QCOMPARE(cols.size(), 30);
        QCOMPARE(cols.mid(0, 4), (QStringList{"10:00:00", "812.5", "95.0", "N/A"})); // GHI, DHI, DNI order
        for (int j = 4; j < 30; ++j)
            QCOMPARE(cols[j], QStringLiteral("N/A"));
        QCOMPARE(graphRow(QStringLiteral("10:00:00"), v, QStringLiteral("\t")), QStringLiteral("10:00:00\t812.5\tN/A\t95.0"));
    }

    void rebuild_data()
    {
        QTest::addColumn<QStringList>("backup");
        QTest::addColumn<QStringList>("data");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QStringList>("expected");
        const QStringList s = storedVariableOptions();
        auto backupLine = [&](const QString &t, const QString &ghi, const QString &band, const QString &d) {
            QStringList cols{t};
            for (const QString &k : s)
                cols << (k == QLatin1String("GHI") ? ghi : k == QLatin1String("bandAngle") ? band : QStringLiteral("0"));
            return cols.join(d);
        };
        const QStringList backup{"15/03/2024", backupHeader(s, ","), backupLine("10:00:00", "1.0", "90", ","),
                                 backupLine("10:00:01", "2.0", "91", ","), backupLine("10:00:01", "9.0", "99", ",")};
        QTest::newRow("bandAngle added, each row keeps its time stamp")
            << backup << QStringList{"15/03/2024", "timestamp,GHI", "10:00:00,1.0", "10:00:01,2.0"}
            << QStringList{"GHI", "bandAngle"} << QStringLiteral(",")
            << QStringList{"15/03/2024", "timestamp,GHI,bandAngle", "10:00:00,1.0,90", "10:00:01,2.0,91"};
        QTest::newRow("comma to tab, entirely tab-delimited")
            << backup << QStringList{"15/03/2024", "timestamp,GHI", "10:00:00,1.0"} << QStringList{"GHI"}
            << QStringLiteral("\t") << QStringList{"15/03/2024", "timestamp\tGHI", "10:00:00\t1.0"};
        QTest::newRow("tab-delimited backup read back")
            << QStringList{"15/03/2024", backupHeader(s, "\t"), backupLine("10:00:00", "7.0", "80", "\t")}
            << QStringList{"15/03/2024", "timestamp\tGHI", "10:00:00\t7.0"} << QStringList{"bandAngle"}
            << QStringLiteral(",") << QStringList{"15/03/2024", "timestamp,bandAngle", "10:00:00,80"};
        QTest::newRow("row without backup keeps its own values, N/A elsewhere")
            << backup << QStringList{"15/03/2024", "timestamp,GHI,DNI", "09:59:59,5.5,6.5", "10:00:00,1.0,0"}
            << QStringList{"DNI", "bandAngle", "GHI"} << QStringLiteral(",")
            << QStringList{"15/03/2024", "timestamp,DNI,bandAngle,GHI", "09:59:59,6.5,N/A,5.5", "10:00:00,0,90,1.0"};
        QTest::newRow("no backup at all loses no row")
            << QStringList{} << QStringList{"15/03/2024", "timestamp,GHI", "10:00:00,1.0", "10:00:01,2.0"}
            << QStringList{"GHI"} << QStringLiteral("\t")
            << QStringList{"15/03/2024", "timestamp\tGHI", "10:00:00\t1.0", "10:00:01\t2.0"};
    }
    void rebuild()
    {
        QFETCH(QStringList, backup);
        QFETCH(QStringList, data);
        QFETCH(QStringList, chosen);
        QFETCH(QString, delimiter);
        QFETCH(QStringList, expected);
        QCOMPARE(rebuildDataFile(storedVariableOptions(), backup, data, chosen, delimiter, "15/03/2024"), expected);
    }

    void loggingOffWritesGraphAndBackupButNoDataFile()
    {
        Folder f;
        bool changed = false;
        for (int s = 0; s < 3; ++s)
            writeLogTickFiles(f.tick(s, false), changed);
        QVERIFY(!QFile::exists(f.dataFile()));
        const QStringList graph = readLines(graphFilePath(f.data()));
        QCOMPARE(graph.size(), 5);
        QCOMPARE(graph[0], QStringLiteral("15/03/2024"));
        QCOMPARE(graph[1], QStringLiteral("timeStamp,GHI,DNI,DHI"));
        QCOMPARE(graph[4], QStringLiteral("14:03:02,2.5,2.5,2.5"));
        QCOMPARE(readLines(backupFilePath(f.data())).size(), 5);
    }

    void tabDelimiterForNewRowsFirstLinesKept()
    {
        Folder f;
        bool changed = false;
        writeLogTickFiles(f.tick(0, true), changed);
        writeLogTickFiles(f.tick(1, true, QStringLiteral("\t")), changed);
        for (const QString &path : {f.dataFile(), graphFilePath(f.data()), backupFilePath(f.data())}) {
            const QStringList lines = readLines(path);
            QCOMPARE(lines.size(), 4);
            QVERIFY2(lines[1].contains(QLatin1Char(',')), qPrintable(path));
            QVERIFY(lines[2].contains(QLatin1Char(',')));
            QVERIFY(lines[3].startsWith(QStringLiteral("14:03:01\t")));
            QVERIFY(!lines[3].contains(QLatin1Char(',')));
        }
    }

    void addingBandAngleRebuildsFromTheBackup()
    {
        Folder f;
        bool changed = false;
        for (int s = 0; s < 3; ++s)
            writeLogTickFiles(f.tick(s, true), changed);
        changed = true;
        const QStringList vars{QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("bandAngle")};
        const LogTickResult r = writeLogTickFiles(f.tick(3, true, QStringLiteral(","), vars), changed);
        QVERIFY(r.dataFileRebuilt);
        QVERIFY(!changed);
        QCOMPARE(readLines(f.dataFile()),
                 (QStringList{"15/03/2024", "timestamp,GHI,DNI,bandAngle", "14:03:00,0.5,0.5,100",
                              "14:03:01,1.5,1.5,101", "14:03:02,2.5,2.5,102", "14:03:03,3.5,3.5,103"}));
    }

    void changedVariablesWaitWhileLoggingIsOff()
    {
        Folder f;
        bool changed = true;
        writeLogTickFiles(f.tick(0, false), changed);
        QVERIFY(changed);
        writeLogTickFiles(f.tick(1, true), changed); // no data file yet: created, no rebuild
        QVERIFY(changed);
        const LogTickResult r = writeLogTickFiles(f.tick(2, true, QStringLiteral("\t")), changed);
        QVERIFY(r.dataFileRebuilt);
        QCOMPARE(readLines(f.dataFile()),
                 (QStringList{"15/03/2024", "timestamp\tGHI\tDNI", "14:03:01\t1.5\t1.5", "14:03:02\t2.5\t2.5"}));
    }

    void newDayReplacesGraphAndBackup()
    {
        Folder f;
        bool changed = false;
        for (int s = 0; s < 3; ++s)
            QVERIFY(!writeLogTickFiles(f.tick(s, false), changed).graphFileReplaced);
        LogTick next = f.tick(4, false);
        next.today = QDate(2024, 3, 16);
        QVERIFY(writeLogTickFiles(next, changed).graphFileReplaced);
        QVERIFY(!writeLogTickFiles(next, changed).graphFileReplaced);
        for (const QString &path : {graphFilePath(f.data()), backupFilePath(f.data())}) {
            const QStringList lines = readLines(path);
            QCOMPARE(lines.size(), 4);
            QCOMPARE(lines[0], QStringLiteral("16/03/2024"));
        }
    }

    void missingFolderThrowsAndNextTickRetries()
    {
        Folder f;
        bool changed = false;
        LogTick t = f.tick(0, true);
        t.dataFilepath = f.tmp.path() + QStringLiteral("/gone/");
        QVERIFY_THROWS_EXCEPTION(DataFileError, writeLogTickFiles(t, changed));
        QDir().mkpath(f.tmp.path() + QStringLiteral("/gone"));
        writeLogTickFiles(t, changed);
        QCOMPARE(readLines(t.dataFilepath + QStringLiteral("20240315.txt")).size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestDataFiles)
#include "tst_datafiles.moc"
