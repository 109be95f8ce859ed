// The soak's file check: a check that cannot see a torn or repeated row
// would pass a broken logger.
#include "soakchecks.h"

#include <QTest>

using namespace veska::soak;

namespace {
const QByteArray kHead = "21/12/2026\ntimeStamp,GHI,DNI,DHI\n";
QSet<QString> stamps(const QString &list)
{
    const QStringList l = list.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return {l.begin(), l.end()};
}
} // namespace

class TestSoakChecks : public QObject {
    Q_OBJECT
private slots:
    void logFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("answered");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("torn");
        QTest::addColumn<int>("duplicates");
        QTest::addColumn<int>("missing");
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("holds");

        const QString two = QStringLiteral("10:00:00 10:00:01");
        QTest::newRow("whole") << kHead + "10:00:00,1,2,3\n10:00:01,1,2,3\n" << two << two << 2 << 0 << 0 << 0 << 0 << true;
        QTest::newRow("CR LF lines") << QByteArray("21/12/2026\r\ntimeStamp,GHI,DNI,DHI\r\n10:00:00,1,2,3\r\n") << "10:00:00"
                                     << "10:00:00" << 1 << 0 << 0 << 0 << 0 << true;
        QTest::newRow("tab delimited") << QByteArray("21/12/2026\ntimeStamp\tGHI\tDNI\tDHI\n10:00:00\t1\t2\t3\n")
                                       << "10:00:00" << "10:00:00" << 1 << 0 << 0 << 0 << 0 << true;
        QTest::newRow("last line without its line feed")
            << kHead + "10:00:00,1,2,3\n10:00:01,1,2,3" << two << two << 2 << 1 << 0 << 1 << 0 << false;
        QTest::newRow("a row cut short") << kHead + "10:00:00,1,2\n10:00:01,1,2,3\n" << two << two << 2 << 1 << 0 << 1 << 0
                                         << false;
        QTest::newRow("two rows glued") << kHead + "10:00:00,1,2,310:00:01,1,2,3\n" << two << two << 1 << 1 << 0 << 2 << 0
                                        << false;
        QTest::newRow("the tail of a row") << kHead + "0:00,1,2,3\n10:00:01,1,2,3\n" << "10:00:01" << two << 2 << 1 << 0 << 0
                                           << 0 << false;
        QTest::newRow("a second twice") << kHead + "10:00:00,1,2,3\n10:00:01,1,2,3\n10:00:00,1,2,3\n" << two << two << 3 << 0
                                        << 1 << 0 << 0 << false;
        QTest::newRow("a second lost") << kHead + "10:00:00,1,2,3\n" << two << two << 1 << 0 << 0 << 1 << 0 << false;
        QTest::newRow("a second never answered") << kHead + "10:00:00,1,2,3\n10:00:05,1,2,3\n" << "10:00:00" << "10:00:00"
                                                 << 2 << 0 << 0 << 0 << 1 << false;
        // A second answered while the file was read-only may be there or not.
        QTest::newRow("answered, not expected") << kHead + "10:00:00,1,2,3\n10:00:01,1,2,3\n" << "10:00:00" << two << 2 << 0
                                                << 0 << 0 << 0 << true;
        QTest::newRow("no header") << QByteArray("10:00:00,1,2,3\n") << "" << "10:00:00" << 0 << 0 << 0 << 0 << 0 << false;
        QTest::newRow("header without its line feed")
            << QByteArray("21/12/2026\ntimeStamp,GHI,DNI,DHI") << "" << "" << 0 << 0 << 0 << 0 << 0 << false;
        QTest::newRow("empty") << QByteArray() << "" << "" << 0 << 0 << 0 << 0 << 0 << false;
    }
    void logFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QFETCH(QString, answered);
        const LogFileCheck c = checkLogFile(QStringLiteral("graphFile.txt"), content, stamps(expected), stamps(answered));
        QTEST(c.rows, "rows");
        QTEST(c.tornLines, "torn");
        QTEST(c.duplicates, "duplicates");
        QTEST(c.missing, "missing");
        QTEST(c.extra, "extra");
        QTEST(c.holds(), "holds");
        QCOMPARE(c.written + c.missing, c.expected);
    }

    // Each row carries the values of a poll of its second, by the header's names.
    void logFileValues_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<int>("wrong");
        QTest::newRow("the first poll's") << QByteArray("10:00:00,1,2,3\n") << 0;
        QTest::newRow("the second poll's") << QByteArray("10:00:00,1,2,4\n") << 0;
        QTest::newRow("one value off") << QByteArray("10:00:00,1,2,5\n") << 1;
        QTest::newRow("the next second's") << QByteArray("10:00:00,7,8,9\n") << 1;
        QTest::newRow("a key the poll lacks is N/A") << QByteArray("10:00:01,1,2,N/A\n") << 0;
        QTest::newRow("a key the poll lacks, with a value") << QByteArray("10:00:01,1,2,3\n") << 1;
    }
    void logFileValues()
    {
        QFETCH(QByteArray, row);
        AnsweredValues values;
        values[QStringLiteral("10:00:00")] = {{{"GHI", "1"}, {"DNI", "2"}, {"DHI", "3"}},
                                              {{"GHI", "1"}, {"DNI", "2"}, {"DHI", "4"}}};
        values[QStringLiteral("10:00:01")] = {{{"GHI", "1"}, {"DNI", "2"}}};
        values[QStringLiteral("10:00:02")] = {{{"GHI", "7"}, {"DNI", "8"}, {"DHI", "9"}}};
        const QSet<QString> answered = stamps(QStringLiteral("10:00:00 10:00:01 10:00:02"));
        const LogFileCheck c = checkLogFile(QStringLiteral("graphFile.txt"), kHead + row, {}, answered, &values);
        QTEST(c.wrongValues, "wrong");
        QCOMPARE(c.holds(), c.wrongValues == 0);
    }

    void memoryFigures()
    {
        const QByteArray status = "Name:\tsoak_faults\nVmPeak:\t  900000 kB\nVmHWM:\t   81234 kB\nVmRSS:\t   80001 kB\n";
        const MemoryFigures m = readMemoryFigures(status);
        QCOMPARE(m.rssKiB, 80001);
        QCOMPARE(m.hwmKiB, 81234);
        QCOMPARE(readMemoryFigures("Name:\tx\n").rssKiB, 0);
        QVERIFY(memoryHolds(100000, 110000));
        QVERIFY(!memoryHolds(100000, 110001));
        QVERIFY(memoryHolds(100000, 90000));
        QVERIFY(!memoryHolds(0, 1000));
    }
};

QTEST_APPLESS_MAIN(TestSoakChecks)
#include "tst_soakchecks.moc"
