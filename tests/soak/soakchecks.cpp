#include "soakchecks.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

namespace veska::soak {

namespace {

constexpr int kExamples = 5;

// Split at commas when the line holds one, otherwise at tabs: the files' rule.
QStringList fieldsOf(const QString &line)
{
    return line.split(line.contains(QLatin1Char(',')) ? QLatin1Char(',') : QLatin1Char('\t'));
}

void note(LogFileCheck &c, const QString &text)
{
    if (c.examples.size() < kExamples)
        c.examples << text;
}

} // namespace

bool isTimeOfDay(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$"));
    return re.match(text).hasMatch();
}

QJsonObject LogFileCheck::toJson() const
{
    return {{QStringLiteral("file"), name},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("expected"), expected},
            {QStringLiteral("written"), written},
            {QStringLiteral("missing"), missing},
            {QStringLiteral("extra"), extra},
            {QStringLiteral("wrongValues"), wrongValues},
            {QStringLiteral("duplicates"), duplicates},
            {QStringLiteral("tornLines"), tornLines},
            {QStringLiteral("headOk"), headOk},
            {QStringLiteral("examples"), QJsonArray::fromStringList(examples)}};
}

LogFileCheck checkLogFile(const QString &name, const QByteArray &content, const QSet<QString> &expected,
                          const QSet<QString> &answered, const AnsweredValues *values)
{
    LogFileCheck c;
    c.name = name;
    c.expected = int(expected.size());

    QList<QByteArray> lines = content.split('\n');
    // Text that ends in a line feed leaves one empty piece behind; anything
    // else there is a last line without its line feed.
    const QByteArray tail = lines.takeLast();
    const bool tailTorn = !tail.isEmpty();
    if (tailTorn)
        lines << tail;

    static const QRegularExpression dateLine(QStringLiteral("^\\d{2}/\\d{2}/\\d{4}$"));
    auto text = [](const QByteArray &raw) {
        QByteArray l = raw;
        if (l.endsWith('\r'))
            l.chop(1);
        return QString::fromUtf8(l);
    };
    qsizetype headerFields = 0;
    QStringList header;
    if (lines.size() >= 2 && dateLine.match(text(lines[0])).hasMatch()
        && fieldsOf(text(lines[1])).front().compare(QLatin1String("timestamp"), Qt::CaseInsensitive) == 0
        && !(tailTorn && lines.size() == 2)) {
        c.headOk = true;
        header = fieldsOf(text(lines[1]));
        headerFields = header.size();
    } else {
        note(c, QStringLiteral("no date line and header"));
    }

    QSet<QString> seen;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        ++c.rows;
        const QString line = text(lines[i]);
        const QStringList fields = fieldsOf(line);
        const bool last = i == lines.size() - 1;
        const QString stamp = fields.front();
        if ((last && tailTorn) || fields.size() != headerFields || !isTimeOfDay(stamp)) {
            ++c.tornLines;
            note(c, QStringLiteral("line %1 torn: %2").arg(i + 1).arg(line.left(60)));
            continue;
        }
        if (seen.contains(stamp)) {
            ++c.duplicates;
            note(c, QStringLiteral("line %1 repeats %2").arg(i + 1).arg(stamp));
            continue;
        }
        seen.insert(stamp);
        if (!answered.contains(stamp)) {
            ++c.extra;
            note(c, QStringLiteral("line %1: %2 was never answered").arg(i + 1).arg(stamp));
            continue;
        }
        if (values) {
            const QList<QHash<QString, QString>> polls = values->value(stamp);
            const bool matches = std::any_of(polls.begin(), polls.end(), [&](const QHash<QString, QString> &poll) {
                for (qsizetype j = 1; j < fields.size(); ++j)
                    if (fields[j] != poll.value(header[j], QStringLiteral("N/A")))
                        return false;
                return true;
            });
            if (!matches) {
                ++c.wrongValues;
                note(c, QStringLiteral("line %1: %2 holds values the unit did not answer then: %3")
                            .arg(i + 1)
                            .arg(stamp, line.left(80)));
            }
        }
    }
    for (const QString &stamp : expected)
        if (seen.contains(stamp))
            ++c.written;
    c.missing = c.expected - c.written;
    if (c.missing > 0) {
        QStringList absent;
        for (const QString &stamp : expected)
            if (!seen.contains(stamp))
                absent << stamp;
        absent.sort();
        note(c, QStringLiteral("missing %1").arg(absent.mid(0, 8).join(QLatin1Char(' '))));
    }
    return c;
}

MemoryFigures readMemoryFigures(const QByteArray &procStatus)
{
    MemoryFigures m;
    for (const QByteArray &line : procStatus.split('\n')) {
        auto value = [&line](const char *key, qint64 &out) {
            if (line.startsWith(key))
                out = line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').front().toLongLong();
        };
        value("VmRSS:", m.rssKiB);
        value("VmHWM:", m.hwmKiB);
    }
    return m;
}

MemoryFigures currentMemoryFigures()
{
    QFile f(QStringLiteral("/proc/self/status"));
    return f.open(QIODevice::ReadOnly) ? readMemoryFigures(f.readAll()) : MemoryFigures{};
}

bool memoryHolds(qint64 firstMinuteKiB, qint64 endKiB, double allowedGrowth)
{
    return firstMinuteKiB > 0 && endKiB > 0 && double(endKiB) <= double(firstMinuteKiB) * (1.0 + allowedGrowth);
}

} // namespace veska::soak
