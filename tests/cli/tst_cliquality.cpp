// veska-cli sun and qc: what they print and their exit codes.
#include "clirun.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using veska::test::cli;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A day at Golden (UTC rows, as the unit writes them), clear and consistent.
QByteArray goldenDay(const QByteArray &extraRows = {})
{
    return "17/10/2003\ntimestamp,GHI,DNI,DHI,latitude,longitude\n"
           "19:30:30,613.0,800.0,100.0,39.74,-105.18\n"
           "19:30:31,613.2,800.1,100.0,39.74,-105.18\n"
           + extraRows;
}

} // namespace

class TstCliQuality : public QObject {
    Q_OBJECT
private slots:
    void sunWorkedExample();
    void sunJson();
    void sunBadArguments_data();
    void sunBadArguments();
    void qcCleanDay();
    void qcImpossibleRowExitsOne();
    void qcBadArguments_data();
    void qcBadArguments();
};

void TstCliQuality::sunWorkedExample()
{
    const auto r = cli({QStringLiteral("sun"), QStringLiteral("--time"), QStringLiteral("2003-10-17T12:30:30-07:00"),
                        QStringLiteral("--lat"), QStringLiteral("39.742476"), QStringLiteral("--lon"),
                        QStringLiteral("-105.1786"), QStringLiteral("--elevation"), QStringLiteral("1830.14"),
                        QStringLiteral("--pressure"), QStringLiteral("820"), QStringLiteral("--temperature"),
                        QStringLiteral("11"), QStringLiteral("--delta-t"), QStringLiteral("67")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray("zenith = 50.11162\nazimuth = 194.34024\nearthSunDistance = 0.996542\nsa = 1370.5\n"));
}

void TstCliQuality::sunJson()
{
    // No offset: UTC; the defaults are reported.
    const auto r = cli({QStringLiteral("sun"), QStringLiteral("--time"), QStringLiteral("2003-10-17T19:30:30"),
                        QStringLiteral("--lat"), QStringLiteral("39.742476"), QStringLiteral("--lon"),
                        QStringLiteral("-105.1786"), QStringLiteral("--json")});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QVERIFY(std::fabs(o.value(QStringLiteral("zenith")).toDouble() - 50.108) < 0.001);
    QCOMPARE(o.value(QStringLiteral("pressure")).toDouble(), 1013.25);
    QCOMPARE(o.value(QStringLiteral("temperature")).toDouble(), 15.0);
    QVERIFY(std::fabs(o.value(QStringLiteral("sa")).toDouble() - 1370.46) < 0.01);
}

void TstCliQuality::sunBadArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");
    const QStringList at{QStringLiteral("--time"), QStringLiteral("2024-01-01T00:00:00Z")};
    QTest::newRow("no time") << QStringList{"--lat", "1", "--lon", "2"} << QByteArray("--time is required");
    QTest::newRow("bad time") << QStringList{"--time", "yesterday", "--lat", "1", "--lon", "2"}
                              << QByteArray("no ISO 8601 time");
    QTest::newRow("no lat") << at + QStringList{"--lon", "2"} << QByteArray("--lat is required");
    QTest::newRow("lat 91") << at + QStringList{"--lat", "91", "--lon", "2"} << QByteArray("latitude lies outside");
    QTest::newRow("lon text") << at + QStringList{"--lat", "1", "--lon", "east"} << QByteArray("--lon needs a number");
    QTest::newRow("unknown") << at + QStringList{"--lat", "1", "--lon", "2", "--refraction"}
                             << QByteArray("unknown option --refraction");
    QTest::newRow("no value") << at + QStringList{"--lat", "1", "--lon"} << QByteArray("--lon needs a value");
}

void TstCliQuality::sunBadArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    const auto r = cli(QStringList{QStringLiteral("sun")} + args);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(message), r.err.constData());
}

void TstCliQuality::qcCleanDay()
{
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/20031017.txt"), goldenDay());
    const auto r = cli({QStringLiteral("qc"), QStringLiteral("--data-folder"), dir.path(), QStringLiteral("--date"),
                        QStringLiteral("2003-10-17"), QStringLiteral("--json")});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o.value(QStringLiteral("rows")).toInt(), 2);
    const QJsonObject ppl = o.value(QStringLiteral("tests")).toObject().value(QStringLiteral("GHI_PPL")).toObject();
    QCOMPARE(ppl.value(QStringLiteral("run")).toInt(), 2);
    QCOMPARE(ppl.value(QStringLiteral("passed")).toInt(), 2);
    // No second pyranometer logged: its test never ran.
    QCOMPARE(o.value(QStringLiteral("tests")).toObject().value(QStringLiteral("PYR_DIFF")).toObject()
                 .value(QStringLiteral("run")).toInt(), 0);
    QFile qcFile(dir.path() + QStringLiteral("/QC/20031017.qc.csv"));
    QVERIFY(qcFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = qcFile.readAll().split('\n');
    QCOMPARE(lines.value(0), QByteArray("time,zenith,azimuth,sa,closure,diffuseRatio,flags"));
    QVERIFY2(lines.value(1).startsWith("19:30:30,50.1"), lines.value(1).constData());
    QVERIFY(lines.value(2).endsWith(","));

    // Run again: the QC file is written afresh, not appended to.
    QCOMPARE(cli({QStringLiteral("qc"), QStringLiteral("--data-folder"), dir.path(), QStringLiteral("--date"),
                  QStringLiteral("2003-10-17")}).code, 0);
    QFile again(dir.path() + QStringLiteral("/QC/20031017.qc.csv"));
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll().count('\n'), 3);
}

void TstCliQuality::qcImpossibleRowExitsOne()
{
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/20031017.txt"),
              goldenDay("19:30:32,2000.0,800.0,100.0,39.74,-105.18\nnot a row\n19:30:32,613.0,800.0,100.0,39.74,-105.18\n"));
    const auto r = cli({QStringLiteral("qc"), QStringLiteral("--data-folder"), dir.path(), QStringLiteral("--date"),
                        QStringLiteral("2003-10-17")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains("GHI_PPL          4       3       1"), r.out.constData());
    QVERIFY2(r.out.contains("TIME             4       3       1"), r.out.constData()); // 19:30:32 twice
    QVERIFY2(r.err.contains("not a row, skipped"), r.err.constData());
}

void TstCliQuality::qcBadArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no folder") << QStringList{} << QByteArray("--data-folder is required");
    QTest::newRow("missing folder") << QStringList{"--data-folder", "/nonexistent/veska"} << QByteArray("no such data folder");
    QTest::newRow("bad date") << QStringList{"--data-folder", "DIR", "--date", "17/10/2003"} << QByteArray("YYYY-MM-DD");
    QTest::newRow("no file that day") << QStringList{"--data-folder", "DIR", "--date", "2003-10-18"}
                                      << QByteArray("20031018.txt");
}

void TstCliQuality::qcBadArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/20031017.txt"), goldenDay());
    args.replaceInStrings(QStringLiteral("DIR"), dir.path());
    const auto r = cli(QStringList{QStringLiteral("qc")} + args);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(message), r.err.constData());
}

QTEST_GUILESS_MAIN(TstCliQuality)
#include "tst_cliquality.moc"
