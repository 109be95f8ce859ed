// The QC file: its header and lines, its failures kept to itself, and a
// day's data file read back with each row's UTC instant.
#include "quality/qcfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;
using namespace veska::quality;

namespace {

const Site kGolden{39.742476, -105.1786, 1830.14};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TstQcFile : public QObject {
    Q_OBJECT
private slots:
    void appendsUnderItsHeader();
    void aFailureIsHandedBack();
    void readsADayAcrossUtcMidnight();
    void skipsLinesThatAreNoRow();
    void dataFileRulesLeaveTheQcFolderAlone();
};

void TstQcFile::appendsUnderItsHeader()
{
    QTemporaryDir dir;
    QualityRecorder recorder(dir.path());
    const QDate day(2003, 10, 17);
    const QDateTime noon = QDateTime::fromString(QStringLiteral("2003-10-17T19:30:30Z"), Qt::ISODate);
    LoggedRow row{noon, QStringLiteral("19:30:30"),
                  {{QStringLiteral("GHI"), QStringLiteral("613")}, {QStringLiteral("DNI"), QStringLiteral("800")},
                   {QStringLiteral("DHI"), QStringLiteral("100")}}};
    std::optional<DataFileError> failure;
    recorder.record(row, kGolden, day, &failure);
    QVERIFY(!failure);
    row.utc = row.utc.addSecs(1);
    row.time = QStringLiteral("19:30:31");
    row.values[QStringLiteral("GHI")] = QStringLiteral("2000");
    const RowResult second = recorder.record(row, kGolden, day, &failure);
    QVERIFY(!failure);
    QCOMPARE(qcFilePath(dir.path(), day), dir.path() + QStringLiteral("/QC/20031017.qc.csv"));
    const QList<QByteArray> lines = readAll(qcFilePath(dir.path(), day)).split('\n');
    QCOMPARE(lines.size(), 4); // header, two rows, the last line feed
    QCOMPARE(lines[0], QByteArray("time,zenith,azimuth,sa,closure,diffuseRatio,flags"));
    QVERIFY2(lines[1].startsWith("19:30:30,50.11"), lines[1].constData());
    QVERIFY2(lines[1].endsWith(",0.9999,0.1631,"), lines[1].constData());
    QVERIFY2(lines[2].endsWith(",GHI_PPL|GHI_ERL|CLOSURE"), lines[2].constData());
    QCOMPARE(second.grade(), Grade::Impossible);
    QCOMPARE(recorder.today().failedAll(Test::GHI_PPL), 1);

    // No sun without a place: "N/A" in its columns.
    QualityRecorder blind(dir.path() + QStringLiteral("/other"));
    blind.record(row, Site{}, day);
    QVERIFY(readAll(qcFilePath(dir.path() + QStringLiteral("/other"), day)).contains("19:30:31,N/A,N/A,N/A,N/A,N/A,\n"));
}

void TstQcFile::aFailureIsHandedBack()
{
    // The data folder's QC entry is a file: the line cannot be written, the
    // recorder says so and still gives the row's result and tally.
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/QC"), "not a folder");
    QualityRecorder recorder(dir.path());
    std::optional<DataFileError> failure;
    const QDateTime noon = QDateTime::fromString(QStringLiteral("2003-10-17T19:30:30Z"), Qt::ISODate);
    const RowResult r = recorder.record({noon, QStringLiteral("19:30:30"), {{QStringLiteral("GHI"), QStringLiteral("613")}}},
                                        kGolden, QDate(2003, 10, 17), &failure);
    QVERIFY(failure);
    QCOMPARE(r[Test::GHI_PPL].outcome, Outcome::Passed);
    QCOMPARE(recorder.today().rows(), 1);
}

void TstQcFile::readsADayAcrossUtcMidnight()
{
    // A file of a computer two hours east of UTC: local midnight is 22:00 UTC
    // of the day before, and its rows pass 23:59:59 into 00:00:00.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/20240315.txt");
    writeFile(path, "15/03/2024\r\ntimestamp,GHI,DNI,DHI\r\n22:00:00,0,0,0\r\n23:59:59,0,0,0\r\n00:00:00,0,0,0\r\n"
                    "12:00:00,800,900,100\r\n12:00:00,800,900,100\r\n");
    const DayRows day = readDayRows(path, QTimeZone(2 * 3600));
    QCOMPARE(day.date, QDate(2024, 3, 15));
    QCOMPARE(day.rows.size(), 5);
    QCOMPARE(day.rows[0].utc, QDateTime::fromString(QStringLiteral("2024-03-14T22:00:00Z"), Qt::ISODate));
    QCOMPARE(day.rows[2].utc, QDateTime::fromString(QStringLiteral("2024-03-15T00:00:00Z"), Qt::ISODate));
    QCOMPARE(day.rows[3].utc, QDateTime::fromString(QStringLiteral("2024-03-15T12:00:00Z"), Qt::ISODate));
    QCOMPARE(day.rows[4].utc, day.rows[3].utc); // a repeated stamp stays a repeat
    QCOMPARE(day.rows[3].values.value(QStringLiteral("DNI")), QStringLiteral("900"));
}

void TstQcFile::skipsLinesThatAreNoRow()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/20240315.txt");
    writeFile(path, "15/03/2024\ntimestamp,GHI\n12:00:00,1\n12:00:0\n12:00:01\n\n12:00:02,3\n");
    const DayRows day = readDayRows(path, QTimeZone::utc());
    QCOMPARE(day.rows.size(), 2);
    QCOMPARE(day.skipped.size(), 2);
    writeFile(path, "no date\nheader\n");
    QVERIFY_THROWS_EXCEPTION(DataFileError, readDayRows(path));
    QVERIFY_THROWS_EXCEPTION(DataFileError, readDayRows(dir.path() + QStringLiteral("/missing.txt")));
}

void TstQcFile::dataFileRulesLeaveTheQcFolderAlone()
{
    // The data files live in the same folder: a rebuild of the day's data
    // file and a data file kept aside touch neither the QC folder nor its file.
    QTemporaryDir dir;
    const QDate today = QDate::currentDate();
    const QDateTime noon = QDateTime::fromString(QStringLiteral("2003-10-17T19:30:30Z"), Qt::ISODate);
    appendQcLine(dir.path(), today, RowChecker().check({noon, QStringLiteral("19:30:30"), {}}, kGolden));
    const QByteArray qcBefore = readAll(qcFilePath(dir.path(), today));
    const QStringList storable{QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("DHI")};
    LogTick tick;
    tick.dataFolder = dir.path();
    tick.dataFilepath = dir.path() + QLatin1Char('/');
    tick.loggingEnabled = true;
    tick.loggingVariables = {QStringLiteral("GHI")};
    tick.storable = storable;
    tick.delimiter = QStringLiteral(",");
    tick.time = QStringLiteral("12:00:00");
    tick.values = {{QStringLiteral("GHI"), QStringLiteral("1")}};
    tick.today = today;
    bool changed = false;
    QVERIFY(writeLogTickFiles(tick, changed).failures.isEmpty());
    // The chosen variables change: the data file is rebuilt.
    tick.loggingVariables = {QStringLiteral("GHI"), QStringLiteral("DHI")};
    tick.time = QStringLiteral("12:00:01");
    changed = true;
    QVERIFY(writeLogTickFiles(tick, changed).dataFileRebuilt);
    // A data file that lost its date and header lines is kept aside.
    writeFile(dir.path() + QLatin1Char('/') + dataFileName(today), "12:00:01,1,N/A\n");
    tick.time = QStringLiteral("12:00:02");
    writeLogTickFiles(tick, changed);
    QCOMPARE(readAll(qcFilePath(dir.path(), today)), qcBefore);
    QCOMPARE(QDir(dir.path() + QStringLiteral("/QC")).entryList(QDir::Files), QStringList{QFileInfo(qcFilePath(dir.path(), today)).fileName()});
    QVERIFY(QDir(dir.path()).entryList({QStringLiteral("*.aside*")}, QDir::Files).size() == 1);
}

QTEST_GUILESS_MAIN(TstQcFile)
#include "tst_qcfile.moc"
