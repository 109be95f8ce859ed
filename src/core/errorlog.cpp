#include "errorlog.h"

#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

namespace veska {

namespace {
QMutex &logMutex()
{
    static QMutex mutex;
    return mutex;
}
} // namespace

ErrorLog::ErrorLog(const QString &programDirectory) : path_(programDirectory + fileName()) {}

QString ErrorLog::formatLine(const QDateTime &localTime, const QString &text)
{
    // 24-hour clock followed by AM/PM, as the log has always been written.
    const QString stamp = QLocale::c().toString(localTime, QStringLiteral("MM/dd/yyyy HH:mm:ss AP"));
    return stamp + QStringLiteral(" - ERROR: ") + text;
}

bool ErrorLog::error(const QString &text) const
{
    if (path_.isEmpty())
        return false;
    // One line per entry: a message with line breaks must not forge entries.
    QString oneLine = text;
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray line = (formatLine(QDateTime::currentDateTime(), oneLine) + QLatin1Char('\n')).toUtf8();

    QMutexLocker lock(&logMutex());
    QFile file(path_);
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return false;
    return file.write(line) == line.size();
}

} // namespace veska
