// Data, graph and backup rows, the rebuild, and one tick's file work.
#include "datafiles/datafiles.h"

#include "shell/shellstate.h"

#include "rebuildcases.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace veska;

namespace {

// An unreadable file gives "(missing)" and not an empty array, so it cannot pass for a file that
// is there but empty.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Ends the whole program when a file cannot be prepared. A QVERIFY here would leave this helper
// alone, and the calling test would go on with the wrong file.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The line counts in the tests take in the date line and the header, so three ticks make five
// lines. A file that cannot be opened gives no lines and fails those counts.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return textLines(QString::fromUtf8(f.readAll()));
}

// Values that tell which tick they came from: for i = 2 each variable is "2.5" and bandAngle is
// "102". A row that ends up under the wrong time stamp is thus seen at once.
LatestValues modelAValues(int i)
{
    LatestValues v;
    for (const QString &k : storedVariableOptions())
        v.insert(k, QStringLiteral("%1.5").arg(i));
    // Must come after the loop, which has already given bandAngle the common value.
    v.insert(QStringLiteral("bandAngle"), QStringLiteral("%1").arg(100 + i));
    return v;
}

// A system's folder and a tick factory.
struct Folder {
    // Removes the directory when the Folder goes out of scope, so each test starts without data,
    // graph or backup file.
    QTemporaryDir tmp;
    QString data() const { return tmp.path() + QStringLiteral("/Data/TX-7RXArvo_1234"); }
    Folder() { QDir().mkpath(data()); }
    // A tick at 14:03 and the given second, with values made from that second. The request for a
    // rebuild is not part of the tick: the tests keep it in their own flag and pass it beside the
    // tick.
    LogTick tick(int second, bool logging, const QString &delimiter = QStringLiteral(","),
                 QStringList vars = {QStringLiteral("GHI"), QStringLiteral("DNI")}) const
    {
        LogTick t;
        t.dataFolder = data();
        // Ends in a slash because the file name is put straight behind it. It is set apart from
        // dataFolder, which lets missingFolderIsReportedAndNextTickRetries misdirect the day file
        // alone.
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
    // The name follows from the date set in tick(); the two must be changed together.
    QString dataFile() const { return data() + QStringLiteral("/20240315.txt"); }
};

} // namespace

// The tests go from small to large: single names and rows, then rebuildDataFileOnDisk on prepared
// files, then writeLogTickFiles with ticks from a Folder. The flag handed to writeLogTickFiles is
// read and written: true asks for a rebuild of the day file, and the tick that does the rebuild
// sets it back to false. Tests that use several ticks therefore keep one flag for all of them.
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
        // 29 delimiters part 30 columns: the time stamp and 29 variables.
        QCOMPARE(backupHeader(storedVariableOptions(), QStringLiteral(",")).count(QLatin1Char(',')), 29);
    }

    // A variable without a value and one whose value is already "N/A" must look the same in the
    // row, and no column may be left out, or the later ones would move under the wrong header.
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
        // The graph row puts DNI before DHI, while the backup row above has them the other way
        // round.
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
        // A backup row with GHI and bandAngle as given and "0" for every other variable, so a
        // value taken from a wrong column shows up as "0".
        auto backupLine = [&](const QString &t, const QString &ghi, const QString &band, const QString &d) {
            QStringList cols{t};
            for (const QString &k : s)
                cols << (k == QLatin1String("GHI") ? ghi : k == QLatin1String("bandAngle") ? band : QStringLiteral("0"));
            return cols.join(d);
        };
        // The time 10:00:01 is in the backup twice. The first row counts, so the cases below
        // expect band angle 91 and not 99.
        const QStringList backup{"15/03/2024", backupHeader(s, ","), backupLine("10:00:00", "1.0", "90", ","),
                                 backupLine("10:00:01", "2.0", "91", ","), backupLine("10:00:01", "9.0", "99", ",")};
        QTest::newRow("bandAngle added, each row keeps its time stamp")
            << backup << QStringList{"15/03/2024", "timestamp,GHI", "10:00:00,1.0", "10:00:01,2.0"}
            << QStringList{"GHI", "bandAngle"} << QStringLiteral(",")
            << QStringList{"15/03/2024", "timestamp,GHI,bandAngle", "10:00:00,1.0,90", "10:00:01,2.0,91"};
        // The data file decides which rows there are: it has no row for 10:00:01, so the backup's
        // rows of that time are not added.
        QTest::newRow("comma to tab, entirely tab-delimited")
            << backup << QStringList{"15/03/2024", "timestamp,GHI", "10:00:00,1.0"} << QStringList{"GHI"}
            << QStringLiteral("\t") << QStringList{"15/03/2024", "timestamp\tGHI", "10:00:00\t1.0"};
        // The job names the new delimiter alone, so the tab of the old files has to be found from
        // the files themselves.
        QTest::newRow("tab-delimited backup read back")
            << QStringList{"15/03/2024", backupHeader(s, "\t"), backupLine("10:00:00", "7.0", "80", "\t")}
            << QStringList{"15/03/2024", "timestamp\tGHI", "10:00:00\t7.0"} << QStringList{"bandAngle"}
            << QStringLiteral(",") << QStringList{"15/03/2024", "timestamp,bandAngle", "10:00:00,80"};
        // 09:59:59 is not in the backup. Its GHI 5.5 and DNI 6.5 come from the old data row and
        // move to the new column order; bandAngle is in neither file and becomes "N/A".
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
        QTemporaryDir dir;
        const QString backupPath = dir.path() + QStringLiteral("/backup.txt");
        const QString dataPath = dir.path() + QStringLiteral("/20240315.txt");
        // An empty list stands for no backup file at all, not for an empty one.
        if (!backup.isEmpty())
            writeBytes(backupPath, (backup.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        writeBytes(dataPath, (data.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        rebuildDataFileOnDisk({storedVariableOptions(), backupPath, dataPath, chosen, delimiter, "15/03/2024"});
        QCOMPARE(readLines(dataPath), expected);
    }

    // The streamed rebuild writes the bytes the rebuild has always written.
    void rebuildMatchesTheKeptFiles_data()
    {
        // The table holds an index and not the case, so cases() has to return the same list in the
        // same order on each call.
        QTest::addColumn<int>("index");
        const QList<rebuildcases::Case> cases = rebuildcases::cases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(qPrintable(cases[i].name)) << i;
    }
    // Compares whole files byte for byte, so line ends and the date line count as well. In
    // "comma-band-angle-added" the ten morning rows are followed by the tick's row
    // "12:00:00,GHI-now,DNI-now,bandAngle-now".
    void rebuildMatchesTheKeptFiles()
    {
        QFETCH(int, index);
        const rebuildcases::Case c = rebuildcases::cases()[index];
        QTemporaryDir dir;
        const QString folder = dir.path();
        // A case with an empty backup still gets a file of zero bytes here; a case without one
        // gets no file.
        if (c.backup)
            writeBytes(folder + QStringLiteral("/backup.txt"), *c.backup);
        writeBytes(folder + QStringLiteral("/20240315.txt"), c.data);
        const QString dataPath = folder + QStringLiteral("/20240315.txt");
        // The rebuild, then the tick's own row, as the tick does.
        rebuildDataFileOnDisk({rebuildcases::storable(), folder + QStringLiteral("/backup.txt"), dataPath, c.chosen,
                               c.delimiter, QStringLiteral("15/03/2024")});
        LatestValues values;
        // Covers the storable variables. The column "remark", chosen in "changed-header", is not
        // among them and has no value at the tick.
        for (const QString &k : rebuildcases::storable())
            values.insert(k, rebuildcases::tickValue(k));
        // Collects what appendHeldRow has to report. It must stay empty: the rebuilt file has to
        // be accepted as it is, neither kept aside nor cut.
        QList<DataFileError> notes;
        appendHeldRow({dataPath, QStringLiteral("15/03/2024"), dataHeader(c.chosen, c.delimiter),
                       dataRow(rebuildcases::tickTime(), c.chosen, values, c.delimiter)},
                      notes);
        QVERIFY(notes.isEmpty());
        QCOMPARE(readBytes(folder + QStringLiteral("/20240315.txt")),
                 readBytes(QStringLiteral(VESKA_FIXTURES "/rebuild/") + c.name + QStringLiteral(".txt")));
    }

    // The new file is written aside and renamed into place: a process killed
    // in the middle leaves the old file as it was, and the next rebuild works.
    void rebuildKilledHalfWayLeavesTheOldFileWhole()
    {
#ifndef Q_OS_UNIX
        QSKIP("needs fork()");
#else
        QTemporaryDir dir;
        const QString backupPath = dir.path() + QStringLiteral("/backup.txt");
        const QString dataPath = dir.path() + QStringLiteral("/20240315.txt");
        QByteArray backup = "15/03/2024\n" + backupHeader(storedVariableOptions(), ",").toUtf8() + '\n';
        QByteArray data = "15/03/2024\ntimestamp,GHI\n";
        const int rows = 20000;
        // One row per second from 00:00:00 on. 20000 seconds are less than a day, so no time stamp
        // repeats and each data row has one backup row of its own.
        for (int i = 0; i < rows; ++i) {
            const QString t = rebuildcases::clock(i);
            backup += backupRow(storedVariableOptions(), t, modelAValues(i), ",").toUtf8() + '\n';
            data += (t + QStringLiteral(",%1.5\n").arg(i)).toUtf8();
        }
        writeBytes(backupPath, backup);
        writeBytes(dataPath, data);
        const RebuildJob job{storedVariableOptions(), backupPath, dataPath, {"GHI", "bandAngle"}, "\t", "15/03/2024"};

        // The rebuild runs in a copy of the process, so that the kill ends the copy while the test
        // goes on in the parent.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Set after the fork and thus in the child alone; the parent's rebuild further down
            // runs to its end.
            setRebuildRowHookForTests([](qsizetype n) {
                if (n == rows / 2)
                    ::kill(::getpid(), SIGKILL);
            });
            // No exception may get out of the child's branch: the child would go on as a second
            // test run, and the destructor of its QTemporaryDir would delete the folder the parent
            // still needs. For the same reason it ends with _exit, which runs no destructors.
            try {
                rebuildDataFileOnDisk(job);
            } catch (...) {
            }
            ::_exit(3); // not killed: the hook never ran
        }
        int status = 0;
        // Waits for the child to end, so that the data file is not read while a rebuild is still
        // at work.
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the rebuild was not killed half way");
        QCOMPARE(readBytes(dataPath), data);

        // The same job once more, in the folder as the killed run left it; leftovers there must
        // not get in its way.
        rebuildDataFileOnDisk(job);
        const QStringList lines = readLines(dataPath);
        // The rows and two lines above them, the date and the header.
        QCOMPARE(lines.size(), rows + 2);
        QCOMPARE(lines[1], QStringLiteral("timestamp\tGHI\tbandAngle"));
        // The last row has i = 19999: 5 h 33 min 19 s after midnight, GHI 19999.5 and band angle
        // 100 + 19999.
        QCOMPARE(lines.last(), QStringLiteral("05:33:19\t19999.5\t20099"));
#endif
    }

    void loggingOffWritesGraphAndBackupButNoDataFile()
    {
        Folder f;
        bool changed = false;
        for (int s = 0; s < 3; ++s)
            writeLogTickFiles(f.tick(s, false), changed);
        QVERIFY(!QFile::exists(f.dataFile()));
        const QStringList graph = readLines(graphFilePath(f.data()));
        // The date line, the header and one row for each of the three ticks.
        QCOMPARE(graph.size(), 5);
        QCOMPARE(graph[0], QStringLiteral("15/03/2024"));
        QCOMPARE(graph[1], QStringLiteral("timeStamp,GHI,DNI,DHI"));
        QCOMPARE(graph[4], QStringLiteral("14:03:02,2.5,2.5,2.5"));
        QCOMPARE(readLines(backupFilePath(f.data())).size(), 5);
    }

    // The flag stays false, so a new delimiter by itself leads to no rebuild: lines already in the
    // files keep their commas and the next row has tabs.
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

    // The data file never held bandAngle, so the values 100 to 102 can come from nowhere but the
    // backup. The fourth row is the tick's own, added after the rebuild.
    void addingBandAngleRebuildsFromTheBackup()
    {
        Folder f;
        bool changed = false;
        for (int s = 0; s < 3; ++s)
            writeLogTickFiles(f.tick(s, true), changed);
        // The caller asks for the rebuild by setting the flag; the tick has to clear it, or each
        // later tick would rebuild the file again.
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
        // With logging off the request is neither carried out nor forgotten.
        writeLogTickFiles(f.tick(0, false), changed);
        QVERIFY(changed);
        writeLogTickFiles(f.tick(1, true), changed); // no data file yet: created, no rebuild
        QVERIFY(changed);
        const LogTickResult r = writeLogTickFiles(f.tick(2, true, QStringLiteral("\t")), changed);
        QVERIFY(r.dataFileRebuilt);
        // 14:03:00 is missing although the backup has it: logging was off then, and a rebuild adds
        // no rows to those of the data file.
        QCOMPARE(readLines(f.dataFile()),
                 (QStringList{"15/03/2024", "timestamp\tGHI\tDNI", "14:03:01\t1.5\t1.5", "14:03:02\t2.5\t2.5"}));
    }

    void newDayReplacesGraphAndBackup()
    {
        Folder f;
        bool changed = false;
        // Making the graph file on the first tick does not count as replacing it.
        for (int s = 0; s < 3; ++s)
            QVERIFY(!writeLogTickFiles(f.tick(s, false), changed).graphFileReplaced);
        LogTick next = f.tick(4, false);
        next.today = QDate(2024, 3, 16);
        QVERIFY(writeLogTickFiles(next, changed).graphFileReplaced);
        // Needs a new time, because a row with the time stamp of the last one would not be
        // written.
        next.time = QStringLiteral("14:03:05");
        QVERIFY(!writeLogTickFiles(next, changed).graphFileReplaced);
        for (const QString &path : {graphFilePath(f.data()), backupFilePath(f.data())}) {
            const QStringList lines = readLines(path);
            // Date, header and the two rows of the new day; the three rows of the day before are
            // gone.
            QCOMPARE(lines.size(), 4);
            QCOMPARE(lines[0], QStringLiteral("16/03/2024"));
        }
    }

    // A day file that cannot be written (a spreadsheet holds it open on
    // Windows) stops neither the backup, which exists to rebuild it, nor the
    // graph. Here the day file's name is taken by a folder, which no user can
    // open for writing.
    void unwritableDayFileStopsNeitherBackupNorGraph()
    {
        Folder f;
        bool changed = false;
        // Logging is off so that the graph and backup get their first row while the day file's
        // name is still free for the folder.
        writeLogTickFiles(f.tick(0, false), changed);
        QVERIFY(QDir().mkpath(f.dataFile()));
        const LogTickResult r = writeLogTickFiles(f.tick(1, true), changed);
        QCOMPARE(r.failures.size(), 1);
        QVERIFY(r.failures[0].message().contains(QStringLiteral("20240315.txt")));
        // Date, header and both rows: the tick whose day file failed is here too.
        QCOMPARE(readLines(graphFilePath(f.data())).size(), 4);
        QCOMPARE(readLines(backupFilePath(f.data())).size(), 4);
    }

    // What a crash in the middle of a write leaves: the unfinished row is cut
    // off before the next row goes in, in each of the three files.
    void unfinishedLastLineIsDroppedBeforeAppending_data()
    {
        QTest::addColumn<int>("file"); // 0 data, 1 graph, 2 backup
        QTest::newRow("data file") << 0;
        QTest::newRow("graph file") << 1;
        QTest::newRow("backup file") << 2;
    }
    void unfinishedLastLineIsDroppedBeforeAppending()
    {
        QFETCH(int, file);
        Folder f;
        bool changed = false;
        writeLogTickFiles(f.tick(0, true), changed);
        // The number from the table picks the file to damage; the other two stay whole.
        const QString path = QStringList{f.dataFile(), graphFilePath(f.data()), backupFilePath(f.data())}[file];
        const QStringList before = readLines(path);
        QFile cut(path);
        QVERIFY(cut.open(QIODevice::Append));
        cut.write("14:03:01,81"); // "812.5" cut short
        cut.close();
        const LogTickResult r = writeLogTickFiles(f.tick(2, true), changed);
        // One failure for the one damaged file. Cutting the row is reported although the tick then
        // writes its own row as usual.
        QCOMPARE(r.failures.size(), 1);
        QVERIFY(r.failures[0].message().contains(QStringLiteral("unfinished")));
        const QStringList after = readLines(path);
        // Date, header and the rows of 14:03:00 and 14:03:02. The half row of 14:03:01 is dropped,
        // not completed.
        QCOMPARE(after.size(), 4);
        QCOMPARE(after.mid(0, 3), before);
        QVERIFY(after[3].startsWith(QStringLiteral("14:03:02,")));
    }

    // A header that lacks nothing but its line end is complete, unlike a row cut short: it is
    // kept, and nothing is reported.
    void headerWithoutLineEndGetsOne()
    {
        Folder f;
        writeBytes(f.dataFile(), "15/03/2024\ntimestamp,GHI,DNI");
        bool changed = false;
        const LogTickResult r = writeLogTickFiles(f.tick(1, true), changed);
        QVERIFY(r.failures.isEmpty());
        QCOMPARE(readLines(f.dataFile()), (QStringList{"15/03/2024", "timestamp,GHI,DNI", "14:03:01,1.5,1.5"}));
    }

    // A unit dropout repeats its last values under the same unit time stamp.
    void rowOfTheSameTimeStampIsNotWrittenAgain()
    {
        Folder f;
        bool changed = false;
        // Five ticks with three different time stamps make three rows. The skipped repeats are
        // normal and must not be reported as failures.
        for (int second : {0, 1, 1, 1, 2})
            QVERIFY(writeLogTickFiles(f.tick(second, true), changed).failures.isEmpty());
        for (const QString &path : {f.dataFile(), graphFilePath(f.data()), backupFilePath(f.data())}) {
            const QStringList lines = readLines(path);
            QCOMPARE(lines.size(), 5);
            QVERIFY(lines[3].startsWith(QStringLiteral("14:03:01")));
            QVERIFY(lines[4].startsWith(QStringLiteral("14:03:02")));
        }
    }

    // A day file whose first two lines are not the date and the header would
    // lose its first two rows to a rebuild: it is kept aside, a new one starts.
    void dayFileWithoutDateAndHeaderIsKeptAside_data()
    {
        QTest::addColumn<int>("file"); // 0 data, 1 graph, 2 backup
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("aside");
        QTest::newRow("data file of rows only") << 0 << QByteArray("14:00:00,1,2\n14:00:01,3,4\n")
                                                << QStringLiteral("20240315.aside.txt");
        QTest::newRow("data file without header") << 0 << QByteArray("15/03/2024\n14:00:00,1,2\n")
                                                  << QStringLiteral("20240315.aside.txt");
        QTest::newRow("graph file with another header")
            << 1 << QByteArray("15/03/2024\n14:00:00,1,2,3\n") << QStringLiteral("graphFile.aside.txt");
        QTest::newRow("backup file of a single line")
            << 2 << QByteArray("15/03/2024") << QStringLiteral("backup.aside.txt");
    }
    void dayFileWithoutDateAndHeaderIsKeptAside()
    {
        QFETCH(int, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, aside);
        Folder f;
        const QString path = QStringList{f.dataFile(), graphFilePath(f.data()), backupFilePath(f.data())}[file];
        writeBytes(path, content);
        bool changed = true; // a rebuild would have dropped two rows
        const LogTickResult r = writeLogTickFiles(f.tick(5, true), changed);
        // Keeping a file aside is reported once, with the new name in the message, so the old rows
        // can be found again.
        QCOMPARE(r.failures.size(), 1);
        QVERIFY(r.failures[0].message().contains(aside));
        // The file is kept byte for byte, even without a line end.
        QCOMPARE(readBytes(f.data() + QLatin1Char('/') + aside), content);
        const QStringList lines = readLines(path);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("15/03/2024"));
        // Fits both spellings, "timestamp" and "timeStamp", as the header differs between the
        // files.
        QVERIFY(lines[1].startsWith(QStringLiteral("time")));
        // A second file kept aside the same day gets a name of its own.
        writeBytes(path, content);
        // The first name is taken by now, so the second file goes to a numbered one such as
        // "20240315.aside2.txt" and overwrites nothing.
        writeLogTickFiles(f.tick(6, true), changed);
        QVERIFY(QFile::exists(f.data() + QLatin1Char('/') + QString(aside).replace(".aside.", ".aside2.")));
    }

    // An empty file has no rows to lose, so it gets its date and header in place.
    void emptyDayFileIsStartedAnew()
    {
        Folder f;
        writeBytes(f.dataFile(), QByteArray());
        bool changed = false;
        const LogTickResult r = writeLogTickFiles(f.tick(0, true), changed);
        QVERIFY(r.failures.isEmpty());
        QCOMPARE(readLines(f.dataFile()).size(), 3);
        // The data, graph and backup files; a fourth would be a needless copy kept aside.
        QCOMPARE(QDir(f.data()).entryList(QDir::Files).size(), 3);
    }

    void missingFolderIsReportedAndNextTickRetries()
    {
        Folder f;
        bool changed = false;
        LogTick t = f.tick(0, true);
        // Only the day file goes to the missing folder, hence the single failure below.
        t.dataFilepath = f.tmp.path() + QStringLiteral("/gone/");
        const LogTickResult r = writeLogTickFiles(t, changed);
        QCOMPARE(r.failures.size(), 1);
        QVERIFY(r.failures[0].message().contains(QStringLiteral("/gone/20240315.txt")));
        QDir().mkpath(f.tmp.path() + QStringLiteral("/gone"));
        // The very same tick again. Its row must still reach the day file, which was not written
        // the first time.
        writeLogTickFiles(t, changed);
        QCOMPARE(readLines(t.dataFilepath + QStringLiteral("20240315.txt")).size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestDataFiles)
#include "tst_datafiles.moc"
