#include "settingsfile.h"

#include "errors.h"
#include "savefile.h"

#include <QFile>

namespace veska {

SettingsTable parseSettingsText(const QString &text)
{
    SettingsTable table;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Written as "key = value"; a hand-edited line may lack the blanks or
        // carry more of them, and still means the same.
        const qsizetype at = line.indexOf(QLatin1Char('='));
        if (at < 0)
            continue;
        qsizetype from = at + 1;
        while (from < line.size() && (line[from] == QLatin1Char(' ') || line[from] == QLatin1Char('\t')))
            ++from;
        table.insert(line.left(at).trimmed(), line.mid(from));
    }
    return table;
}

SettingsTable readSettingsFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SettingsError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return parseSettingsText(QString::fromUtf8(file.readAll()));
}

QString formatSettingsLines(const SettingsLines &lines)
{
    QString text;
    for (const auto &[key, value] : lines)
        // An empty value leaves the line as "key =", with nothing after the sign.
        text += value.isEmpty() ? key + QStringLiteral(" =\n") : key + QStringLiteral(" = ") + value + QLatin1Char('\n');
    return text;
}

void writeSettingsFile(const QString &path, const SettingsLines &lines)
{
    const QString error = saveFile(path, formatSettingsLines(lines).toUtf8(), QIODevice::Text);
    if (!error.isEmpty())
        throw SettingsError(QStringLiteral("cannot write %1: %2").arg(path, error));
}

QString requiredValue(const SettingsTable &table, const QString &key, const QString &path)
{
    const auto it = table.constFind(key);
    if (it == table.constEnd())
        throw SettingsError(QStringLiteral("key \"%1\" missing in %2").arg(key, path));
    return *it;
}

} // namespace veska
