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
