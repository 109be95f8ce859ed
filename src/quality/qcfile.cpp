#include "qcfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace veska::quality {

namespace {

QString fixed(const std::optional<double> &v, int decimals)
{
    return v ? QString::number(*v, 'f', decimals) : kNotAvailableText;
}

QDateTime firstInstantFrom(const QDateTime &from, const QTime &timeOfDay)
{
    QDateTime candidate(from.toUTC().date(), timeOfDay, QTimeZone::utc());
    if (candidate < from)
        candidate = candidate.addDays(1);
    return candidate;
}

} // namespace

QString qcFilePath(const QString &dataFolder, const QDate &localDate)
{
    return dataFolder + QStringLiteral("/QC/") + localDate.toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral(".qc.csv");
}

QString qcLine(const RowResult &r)
{
    return QStringList{r.time,
                       fixed(r.zenith, 4),
                       fixed(r.azimuth, 4),
                       fixed(r.sa, 1),
                       fixed(r.closure, 4),
                       fixed(r.diffuseRatio, 4),
                       r.flags()}
        .join(QLatin1Char(','));
}

void appendQcLine(const QString &dataFolder, const QDate &localDate, const RowResult &result)
{
    const QString path = qcFilePath(dataFolder, localDate);
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw DataFileError(QStringLiteral("cannot create the folder of %1").arg(path));
    QFile f(path);
    const bool fresh = !f.exists() || f.size() == 0;
    if (!f.open(QIODevice::Append | QIODevice::Text))
        throw DataFileError(QStringLiteral("cannot open %1: %2").arg(path, f.errorString()));
    QByteArray bytes;
    if (fresh)
        bytes += kQcHeader.toUtf8() + '\n';
    bytes += qcLine(result).toUtf8() + '\n';
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw DataFileError(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
}

void writeQcFile(const QString &path, const QList<RowResult> &results)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw DataFileError(QStringLiteral("cannot create the folder of %1").arg(path));
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        throw DataFileError(QStringLiteral("cannot open %1: %2").arg(path, f.errorString()));
    QByteArray bytes = kQcHeader.toUtf8() + '\n';
    for (const RowResult &r : results)
        bytes += qcLine(r).toUtf8() + '\n';
    f.write(bytes);
    if (!f.commit())
        throw DataFileError(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
}

DayRows readDayRows(const QString &path, const QTimeZone &zone)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DataFileError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    const QStringList lines = textLines(QString::fromUtf8(f.readAll()));
    DayRows day;
    if (lines.size() < 2)
        throw DataFileError(QStringLiteral("%1 lacks its date and header lines").arg(path));
    day.date = QDate::fromString(lines[0].trimmed(), QStringLiteral("dd/MM/yyyy"));
    if (!day.date.isValid())
        throw DataFileError(QStringLiteral("%1: line 1 is no date: %2").arg(path, lines[0].left(40)));
    const QStringList header = splitRow(lines[1]);
    QDateTime from = QDateTime(day.date, QTime(0, 0), zone).addSecs(-3600);
    for (qsizetype i = 2; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        const QStringList cells = splitRow(lines[i]);
        const QTime t = QTime::fromString(cells.value(0).trimmed(), QStringLiteral("HH:mm:ss"));
        if (cells.size() != header.size() || !t.isValid()) {
            day.skipped << QStringLiteral("line %1: %2").arg(i + 1).arg(lines[i].left(60));
            continue;
        }
        LoggedRow row;
        row.time = cells[0].trimmed();
        // Rows follow the clock: each is the first instant with its time of
        // day after the previous row (a time stamp written twice stays put).
        row.utc = firstInstantFrom(from, t);
        from = row.utc;
        for (qsizetype c = 1; c < header.size(); ++c)
            row.values.insert(header[c].trimmed(), cells[c].trimmed());
        day.rows << row;
    }
    return day;
}

QualityRecorder::QualityRecorder(QString dataFolder, RowChecker::Options options)
    : dataFolder_(std::move(dataFolder)), checker_(options)
{
}

RowResult QualityRecorder::record(const LoggedRow &row, const Site &site, const QDate &localDate,
                                  std::optional<DataFileError> *failure)
{
    if (localDate != day_) {
        day_ = localDate;
        checker_.startDay();
    }
    RowResult result = checker_.check(row, site);
    tally_.add(localDate, result);
    last_ = result;
    try {
        appendQcLine(dataFolder_, localDate, result);
    } catch (const DataFileError &e) {
        if (failure)
            *failure = e;
    }
    return result;
}

} // namespace veska::quality
