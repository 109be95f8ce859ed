#pragma once

// Days whose data file is rebuilt at a log tick: the backup and the old data
// file as bytes, the new choice of variables and delimiter. The expected file
// of each case (fixtures/rebuild/<name>.txt) is the rebuild's output byte for
// byte, kept so that a change of the rebuild shows up as a changed file.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace rebuildcases {

struct Case {
    QString name;                     // fixture file name, without ".txt"
    std::optional<QByteArray> backup; // nullopt: no backup file
    QByteArray data;                  // the old data file
    QStringList chosen;
    QString delimiter;
};

// The tick that runs the rebuild: its time and the value of every key.
inline QString tickTime() { return QStringLiteral("12:00:00"); }
inline QString tickValue(const QString &key) { return key + QStringLiteral("-now"); }

inline QStringList storable()
{
    return {QStringLiteral("GHI"),          QStringLiteral("DHI"),          QStringLiteral("DNI"),
            QStringLiteral("DHI_GC"),       QStringLiteral("DNI_GC"),       QStringLiteral("transposed_Irr"),
            QStringLiteral("IRR2"),         QStringLiteral("IRR3"),         QStringLiteral("IRR4"),
            QStringLiteral("IRR5"),         QStringLiteral("pyr1_reading"), QStringLiteral("pyr1_temp"),
            QStringLiteral("pyr1_tiltX"),   QStringLiteral("pyr1_tiltY"),   QStringLiteral("pyr1_RH"),
            QStringLiteral("pyr2_irradiance"), QStringLiteral("pyr2_temp"), QStringLiteral("pyr2_tiltX"),
            QStringLiteral("pyr2_tiltY"),   QStringLiteral("pyr2_RH"),      QStringLiteral("GPS_SATS"),
            QStringLiteral("GPS_HDOP"),     QStringLiteral("GPS_VDOP"),     QStringLiteral("latitude"),
            QStringLiteral("longitude"),    QStringLiteral("elevation"),    QStringLiteral("azimuth"),
            QStringLiteral("bandAngle"),    QStringLiteral("calibrationValue")};
}

inline QString clock(int secondOfDay)
{
    secondOfDay = ((secondOfDay % 86400) + 86400) % 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(secondOfDay / 3600, 2, 10, QLatin1Char('0'))
        .arg(secondOfDay / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secondOfDay % 60, 2, 10, QLatin1Char('0'));
}

// A backup row of time t: variable k holds "<k>.<tag>".
inline QByteArray backupRow(const QString &t, const QString &tag, const QString &d)
{
    QStringList cols{t};
    for (int k = 0; k < 29; ++k)
        cols << QStringLiteral("%1.%2").arg(k).arg(tag);
    return cols.join(d).toUtf8();
}

inline QByteArray join(const QList<QByteArray> &lines, const QByteArray &end = "\n")
{
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l + end;
    return out;
}

inline QByteArray header(const QStringList &vars, const QString &d, const QString &first = QStringLiteral("timestamp"))
{
    return (QStringList{first} + vars).join(d).toUtf8();
}

inline QList<Case> cases()
{
    const QString c = QStringLiteral(",");
    const QString t = QStringLiteral("\t");
    const QStringList s = storable();
    const QStringList old{QStringLiteral("GHI"), QStringLiteral("DNI")};
    const QByteArray date = "15/03/2024";

    // A morning of ten rows written at every tick to both files.
    QList<QByteArray> backupLines{date, header(s, c)};
    QList<QByteArray> dataLines{date, header(old, c)};
    for (int i = 0; i < 10; ++i) {
        const QString time = clock(8 * 3600 + i);
        backupLines << backupRow(time, QString::number(i), c);
        dataLines << (QStringList{time, QStringLiteral("0.%1").arg(i), QStringLiteral("2.%1").arg(i)}.join(c)).toUtf8();
    }
    const QByteArray morningBackup = join(backupLines);
    const QByteArray morningData = join(dataLines);

    QList<Case> out;
    out << Case{QStringLiteral("comma-band-angle-added"), morningBackup, morningData,
                {QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("bandAngle")}, c};
    out << Case{QStringLiteral("comma-to-tab"), morningBackup, morningData, old, t};
    out << Case{QStringLiteral("fewer-variables-reordered"), morningBackup, morningData,
                {QStringLiteral("pyr1_temp"), QStringLiteral("GHI")}, c};
    out << Case{QStringLiteral("no-backup-file"), std::nullopt, morningData,
                {QStringLiteral("DNI"), QStringLiteral("bandAngle"), QStringLiteral("GHI")}, t};
    out << Case{QStringLiteral("empty-backup-file"), QByteArray(), morningData, {QStringLiteral("DHI")}, c};

    {   // Tab-delimited all day, rebuilt with commas.
        QList<QByteArray> b{date, header(s, t)};
        QList<QByteArray> dd{date, header(old, t)};
        for (int i = 0; i < 6; ++i) {
            const QString time = clock(13 * 3600 + 5 * i);
            b << backupRow(time, QStringLiteral("t%1").arg(i), t);
            dd << (QStringList{time, QStringLiteral("g%1").arg(i), QStringLiteral("n%1").arg(i)}.join(t)).toUtf8();
        }
        out << Case{QStringLiteral("tab-to-comma"), join(b), join(dd), {QStringLiteral("bandAngle"), QStringLiteral("DNI")}, c};
    }
    {   // The backup was deleted at 08:00:05: the earlier rows are not in it.
        QList<QByteArray> b{date, header(s, c)};
        for (int i = 5; i < 10; ++i)
            b << backupRow(clock(8 * 3600 + i), QString::number(i), c);
        out << Case{QStringLiteral("backup-started-later"), join(b), morningData,
                    {QStringLiteral("DNI"), QStringLiteral("azimuth"), QStringLiteral("GHI")}, c};
    }
    {   // A unit dropout repeated a time stamp in both files; the first backup row counts.
        QList<QByteArray> b{date, header(s, c)};
        QList<QByteArray> dd{date, header(old, c)};
        const int times[] = {100, 101, 101, 101, 102, 50, 103};
        int n = 0;
        for (int sec : times) {
            b << backupRow(clock(sec), QStringLiteral("r%1").arg(n), c);
            dd << (QStringList{clock(sec), QStringLiteral("d%1").arg(n), QStringLiteral("e%1").arg(n)}.join(c)).toUtf8();
            ++n;
        }
        out << Case{QStringLiteral("repeated-time-stamps"), join(b), join(dd),
                    {QStringLiteral("GHI"), QStringLiteral("calibrationValue")}, t};
    }
    {   // Outside UTC a local day's rows pass 23:59:59 and go on at 00:00:00;
        // the data file holds rows in another order than the backup.
        QList<QByteArray> b{date, header(s, c)};
        for (int sec = 86400 - 4; sec < 86400 + 4; ++sec)
            b << backupRow(clock(sec), QStringLiteral("m%1").arg(sec - 86396), c);
        QList<QByteArray> dd{date, header(old, c)};
        for (int sec : {86399, 86398, 0, 2, 1, 86396, 3})
            dd << (QStringList{clock(sec), QStringLiteral("x"), QStringLiteral("y")}.join(c)).toUtf8();
        out << Case{QStringLiteral("past-midnight-out-of-order"), join(b), join(dd),
                    {QStringLiteral("DHI"), QStringLiteral("GHI")}, c};
    }
    {   // A header changed by hand: other order, an unknown column, short rows.
        QList<QByteArray> dd{date, "timestamp,DNI,remark,GHI"};
        dd << "07:00:00,1,a,2" << "07:00:01,3" << "07:00:02" << "08:00:03,5,b,6,extra";
        out << Case{QStringLiteral("changed-header"), morningBackup, join(dd),
                    {QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("remark"), QStringLiteral("IRR2")}, c};
    }
    out << Case{QStringLiteral("crlf-lines"), join(backupLines, "\r\n"), join(dataLines, "\r\n"),
                {QStringLiteral("DNI"), QStringLiteral("pyr2_RH")}, t};
    {   // Blank lines, odd time stamps, a last line without its line end.
        QList<QByteArray> b{date, header(s, c), "", backupRow(QStringLiteral("N/A"), QStringLiteral("na"), c),
                            backupRow(QStringLiteral("25:00:00"), QStringLiteral("late"), c),
                            backupRow(QStringLiteral("7:00:00"), QStringLiteral("short"), c),
                            backupRow(clock(3600), QStringLiteral("one"), c)};
        QByteArray dd = join({date, header(old, c), "", "N/A,1,2", "25:00:00,3,4", "", "7:00:00,5,6", ",7,8",
                              "01:00:00,9,10"});
        dd.chop(1);
        out << Case{QStringLiteral("blank-and-odd-lines"), join(b), dd, {QStringLiteral("GHI"), QStringLiteral("IRR3")}, c};
    }
    {   // Bytes that are not UTF-8 and a non-ASCII value.
        QList<QByteArray> b{date, header(s, c), backupRow(clock(60), QStringLiteral("\u00b5"), c),
                            QByteArray("00:01:01,\xff\xfe,x")};
        out << Case{QStringLiteral("non-utf8-bytes"), join(b), join({date, header(old, c), "00:01:00,1,2", "00:01:01,3,4"}),
                    {QStringLiteral("GHI"), QStringLiteral("DHI")}, c};
    }
    out << Case{QStringLiteral("header-only"), morningBackup, join({date, header(old, c)}), {QStringLiteral("GHI")}, t};
    out << Case{QStringLiteral("date-line-only"), morningBackup, join({date}), {QStringLiteral("GHI")}, c};
    {   // A longer day with gaps: logging was off now and then.
        QList<QByteArray> b{date, header(s, c)};
        QList<QByteArray> dd{date, header(old, c)};
        quint32 seed = 12345;
        for (int i = 0; i < 600; ++i) {
            const QString time = clock(6 * 3600 + i);
            b << backupRow(time, QString::number(i), c);
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 16) % 4 != 0)
                dd << (QStringList{time, QString::number(i), QString::number(-i)}.join(c)).toUtf8();
        }
        out << Case{QStringLiteral("long-day-with-gaps"), join(b), join(dd),
                    {QStringLiteral("bandAngle"), QStringLiteral("GHI"), QStringLiteral("latitude")}, t};
    }
    return out;
}

} // namespace rebuildcases
