#include "datafiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace veska {

QString delimiterFor(const QString &dataFormat)
{
    return dataFormat == QLatin1String("tab delimited") ? QStringLiteral("\t") : QStringLiteral(",");
}

QString fileDateLine(const QDate &localDate)
{
    return localDate.toString(QStringLiteral("dd/MM/yyyy"));
}

QString dataFileName(const QDate &localDate)
{
    return localDate.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

QString timeOfDay(const QString &timeStamp)
{
    const qsizetype blank = timeStamp.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : timeStamp.mid(blank + 1);
}

QString graphHeader(const QString &delimiter)
{
    return QStringList{QStringLiteral("timeStamp"), QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("DHI")}
        .join(delimiter);
}

QString backupHeader(const QStringList &storable, const QString &delimiter)
{
    return (QStringList{QStringLiteral("timestamp")} + storable).join(delimiter);
}

QString dataHeader(const QStringList &chosen, const QString &delimiter)
{
    return (QStringList{QStringLiteral("timestamp")} + chosen).join(delimiter);
}

namespace {

QString rowOf(const QString &time, const QStringList &keys, const LatestValues &values, const QString &delimiter)
{
    QString row = time;
    for (const QString &key : keys) {
        row += delimiter;
        row += values.value(key, kNotAvailableText);
    }
    return row;
}

} // namespace

QString graphRow(const QString &time, const LatestValues &values, const QString &delimiter)
{
    static const QStringList keys{QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("DHI")};
    return rowOf(time, keys, values, delimiter);
}

QString backupRow(const QStringList &storable, const QString &time, const LatestValues &values,
                  const QString &delimiter)
{
    return rowOf(time, storable, values, delimiter);
}

QString dataRow(const QString &time, const QStringList &chosen, const LatestValues &values, const QString &delimiter)
{
    return rowOf(time, chosen, values, delimiter);
}

QStringList splitRow(const QString &line)
{
    return line.contains(QLatin1Char(',')) ? line.split(QLatin1Char(',')) : line.split(QLatin1Char('\t'));
}

QStringList textLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return lines;
}

QStringList rebuildDataFile(const QStringList &storable, const QStringList &backupLines, const QStringList &dataLines,
                            const QStringList &chosen, const QString &delimiter, const QString &dateLine)
{
    // Time stamp -> the first backup row that carries it.
    QHash<QString, QStringList> backup;
    for (qsizetype i = 2; i < backupLines.size(); ++i) {
        const QStringList cols = splitRow(backupLines[i]);
        if (!backup.contains(cols[0]))
            backup.insert(cols[0], cols);
    }
    QList<qsizetype> backupColumn; // per chosen variable, its backup column or -1
    for (const QString &v : chosen) {
        const qsizetype j = storable.indexOf(v);
        backupColumn << (j < 0 ? -1 : j + 1);
    }
    // The old file's own columns, for rows the backup does not hold.
    const QStringList oldHeader = dataLines.size() > 1 ? splitRow(dataLines[1]) : QStringList{};
    QList<qsizetype> ownColumn;
    for (const QString &v : chosen) {
        const qsizetype j = oldHeader.indexOf(v);
        ownColumn << (j < 1 ? -1 : j);
    }

    QStringList out{dateLine, dataHeader(chosen, delimiter)};
    for (qsizetype i = 2; i < dataLines.size(); ++i) {
        if (dataLines[i].isEmpty())
            continue;
        const QStringList own = splitRow(dataLines[i]);
        const auto found = backup.constFind(own[0]);
        const bool inBackup = found != backup.constEnd();
        QString row = own[0];
        for (qsizetype c = 0; c < chosen.size(); ++c) {
            const QStringList &src = inBackup ? *found : own;
            const qsizetype j = inBackup ? backupColumn[c] : ownColumn[c];
            row += delimiter;
            row += (j >= 0 && j < src.size()) ? src[j] : kNotAvailableText;
        }
        out << row;
    }
    return out;
}

QString graphFilePath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/graphFile.txt");
}

QString backupFilePath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/backup.txt");
}

namespace {

QByteArray linesBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &l : lines) {
        bytes += l.toUtf8();
        bytes += '\n';
    }
    return bytes;
}

// Written afresh, all or nothing.
void writeFileAnew(const QString &path, const QStringList &lines)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        throw DataFileError(QStringLiteral("cannot create %1: %2").arg(path, f.errorString()));
    const QByteArray bytes = linesBytes(lines);
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw DataFileError(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
}

void appendLine(const QString &path, const QString &line)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        throw DataFileError(QStringLiteral("cannot open %1: %2").arg(path, f.errorString()));
    const QByteArray bytes = line.toUtf8() + '\n';
    if (f.write(bytes) != bytes.size())
        throw DataFileError(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
    f.close();
    if (f.error() != QFileDevice::NoError)
        throw DataFileError(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
}

QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DataFileError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    return QString::fromUtf8(f.readAll());
}

QString firstLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DataFileError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    QString line = QString::fromUtf8(f.readLine());
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

// Graph and backup files hold one local day: a file of another day is replaced.
bool appendToDayFile(const QString &path, const QString &dateLine, const QString &header, const QString &row)
{
    if (!QFileInfo::exists(path)) {
        writeFileAnew(path, {dateLine, header, row});
        return false;
    }
    if (firstLine(path) != dateLine) {
        if (!QFile::remove(path))
            throw DataFileError(QStringLiteral("cannot delete %1").arg(path));
        writeFileAnew(path, {dateLine, header, row});
        return true;
    }
    appendLine(path, row);
    return false;
}

} // namespace

LogTickResult writeLogTickFiles(const LogTick &tick, bool &changedStoredVariables)
{
    LogTickResult result;
    const QString dateLine = fileDateLine(tick.today);
    const QString &d = tick.delimiter;

    if (tick.loggingEnabled) {
        const QString path = tick.dataFilepath + dataFileName(tick.today);
        const QString row = dataRow(tick.time, tick.loggingVariables, tick.values, d);
        if (!QFileInfo::exists(path)) {
            writeFileAnew(path, {dateLine, dataHeader(tick.loggingVariables, d), row});
        } else if (changedStoredVariables) {
            const QString backupPath = backupFilePath(tick.dataFolder);
            const QStringList backup =
                QFileInfo::exists(backupPath) ? textLines(readAll(backupPath)) : QStringList{};
            const QStringList lines =
                rebuildDataFile(tick.storable, backup, textLines(readAll(path)), tick.loggingVariables, d, dateLine);
            writeFileAnew(path, lines);
            changedStoredVariables = false;
            result.dataFileRebuilt = true;
            appendLine(path, row);
        } else {
            appendLine(path, row);
        }
    }

    result.graphFileReplaced = appendToDayFile(graphFilePath(tick.dataFolder), dateLine, graphHeader(d),
                                               graphRow(tick.time, tick.values, d));
    appendToDayFile(backupFilePath(tick.dataFolder), dateLine, backupHeader(tick.storable, d),
                    backupRow(tick.storable, tick.time, tick.values, d));
    return result;
}

} // namespace veska
