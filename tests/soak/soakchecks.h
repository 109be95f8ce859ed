#pragma once

// What the fault soak checks once the window is closed: the log files'
// lines against the seconds the unit answered, the error log's size and the
// memory figures. Pure functions of the files' bytes and the recorded
// seconds, so a table test can feed them torn and duplicated files.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace veska::soak {

struct LogFileCheck {
    QString name;
    int rows = 0;       // lines from the third on
    int tornLines = 0;  // no line feed at its end, another number of fields than the header, or no time stamp
    int duplicates = 0; // rows whose time stamp an earlier row of the file carries
    int expected = 0;   // answered seconds that must have a row here
    int written = 0;    // of those, the ones that have one
    int missing = 0;    // expected - written
    int extra = 0;      // rows of a second the unit never answered
    int wrongValues = 0; // rows whose values are not what the unit answered at their second
    bool headOk = false; // a date line and a header
    QStringList examples; // the first few problems, for the table

    bool holds() const
    {
        return headOk && tornLines == 0 && duplicates == 0 && missing == 0 && extra == 0 && wrongValues == 0;
    }
    QJsonObject toJson() const;
};

// What the unit answered at a second: register key -> value text, one
// for each answered poll of that second (two polls may share one).
using AnsweredValues = QHash<QString, QList<QHash<QString, QString>>>;

// One data, backup or graph file's bytes: whole lines only, each row as
// many fields as the header, no time stamp twice, a row for every expected
// second and none for a second outside answered (expected is a subset of
// answered; answered seconds outside expected may or may not have a row).
// With values, each row's fields are those of one poll of its second, by
// the header's names ("N/A" for a key the poll lacks).
LogFileCheck checkLogFile(const QString &name, const QByteArray &content, const QSet<QString> &expected,
                          const QSet<QString> &answered, const AnsweredValues *values = nullptr);

// "14:03:27"
bool isTimeOfDay(const QString &text);

// VmRSS and VmHWM of /proc/self/status in KiB (0 when unreadable).
struct MemoryFigures {
    qint64 rssKiB = 0;
    qint64 hwmKiB = 0;
};
MemoryFigures readMemoryFigures(const QByteArray &procStatus);
MemoryFigures currentMemoryFigures();

// The end within the allowed growth of the figure after the first minute.
bool memoryHolds(qint64 firstMinuteKiB, qint64 endKiB, double allowedGrowth = 0.10);

} // namespace veska::soak
