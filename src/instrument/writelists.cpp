#include "instrument/writelists.h"

#include "comm/portname.h"
#include "comm/registermap.h"
#include "core/numbertext.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace veska {

namespace {

WritePair pair(const char *key, const QVariant &value)
{
    return {QString::fromLatin1(key), value};
}

// A whole number within [lo, hi]; "07" and "+7" are taken, "7.0" is not.
std::optional<int> wholeIn(const QString &text, int lo, int hi)
{
    std::int64_t v = 0;
    if (!parseInteger(text.trimmed(), v) || v < lo || v > hi)
        return std::nullopt;
    return int(v);
}

// A real within [lo, hi], in hundredths rounded half away from zero.
std::optional<int> hundredthsIn(const QString &text, double lo, double hi)
{
    double v = 0;
    if (!parseReal(text.trimmed(), v) || v < lo || v > hi)
        return std::nullopt;
    return int(std::llround(v * 100.0));
}

} // namespace

WritePair updatePair()
{
    return pair("update", 1);
}

// ---- communication --------------------------------------------------------

int parityStopbitsCode(Parity parity, int stopbits)
{
    const int p = parity == Parity::None ? 0 : parity == Parity::Odd ? 1 : 2;
    return 256 * p + stopbits;
}

int baudrateWord(int baudrate)
{
    return baudrate > 65535 ? baudrate / 10 : baudrate;
}

CommChanges commChanges(const CommSettings &record, const CommSettings &chosen)
{
    CommChanges c;
    if (chosen.node != record.node) {
        c.node = true;
        c.changeArray << QStringLiteral("node");
        c.valueArray << chosen.node;
    }
    if (isNetworkPortName(record.comport))
        return c;
    if (chosen.baudrate != record.baudrate) {
        c.baudrate = true;
        c.changeArray << QStringLiteral("baudrate");
        c.valueArray << chosen.baudrate;
    }
    c.parity = chosen.parity != record.parity;
    c.stopbits = chosen.stopbits != record.stopbits;
    if (c.parity || c.stopbits) {
        c.changeArray << QStringLiteral("paritySB");
        c.valueArray << parityStopbitsCode(chosen.parity, chosen.stopbits);
    }
    return c;
}

QString sharedLineRefusal(const CommChanges &changes, const CommSettings &record, const CommSettings &chosen,
                          const QList<CommSettings> &others)
{
    QStringList sharing;
    bool nodeTaken = false;
    for (const CommSettings &other : others) {
        if (!sameLine(other.comport, record.comport))
            continue;
        sharing << QString::number(other.node);
        nodeTaken = nodeTaken || other.node == chosen.node;
    }
    if (sharing.isEmpty())
        return {};
    if (changes.baudrate || changes.parity || changes.stopbits)
        return QStringLiteral("The line settings cannot change while %1 shares its line with node %2: "
                              "the other units would stop answering.")
            .arg(record.comport, sharing.join(QStringLiteral(", ")));
    if (changes.node && nodeTaken)
        return QStringLiteral("Node %1 is taken by another system on %2.").arg(chosen.node).arg(record.comport);
    return {};
}

WriteArray commChangeWriteArray(const QStringList &changeArray, const QList<int> &valueArray)
{
    WriteArray w;
    for (qsizetype i = 0; i < changeArray.size() && i < valueArray.size(); ++i) {
        const QString &change = changeArray[i];
        if (change == QLatin1String("node"))
            w << pair("NODE_ID", valueArray[i]);
        else if (change == QLatin1String("baudrate"))
            w << pair("baudrate", baudrateWord(valueArray[i]));
        else if (change == QLatin1String("paritySB"))
            w << pair("parityStopbits", valueArray[i]);
    }
    w << updatePair();
    return w;
}

WriteArray commRestoreWriteArray(const WriteArray &failed, int pairsWritten, const CommSettings &old)
{
    WriteArray w;
    for (qsizetype i = 0; i < failed.size() && i < pairsWritten; ++i) {
        const QString &key = failed[i].first;
        if (key == QLatin1String("NODE_ID"))
            w << pair("NODE_ID", old.node);
        else if (key == QLatin1String("baudrate"))
            w << pair("baudrate", baudrateWord(old.baudrate));
        else if (key == QLatin1String("parityStopbits"))
            w << pair("parityStopbits", parityStopbitsCode(old.parity, old.stopbits));
    }
    return w;
}

// ---- pyranometers and sensitivity -----------------------------------------

WriteList nodeAddressWriteList(const QString &node_type, int chosen, const QString &reading,
                               const QString &otherReading)
{
    if (chosen < 1 || chosen > 100)
        return WriteList::invalid(QObject::tr("The node address must be from 1 to 100."));
    if (QString::number(chosen) == reading.trimmed())
        return WriteList::nothing();
    if (QString::number(chosen) == otherReading.trimmed())
        return WriteList::invalid(QObject::tr("The other pyranometer already uses node address %1.").arg(chosen));
    const char *key = node_type == QLatin1String("GHI") ? "pyr1_node_addr" : "pyr2_node_addr";
    return WriteList::write({pair(key, chosen), updatePair()});
}

WriteList sensitivityWriteList(const QString &typed, const QString &reading)
{
    double shown = 0;
    if (!parseReal(reading.trimmed(), shown))
        return WriteList::nothing();
    double value = 0;
    const bool number = parseReal(typed.trimmed(), value);
    if (number && value == shown)
        return WriteList::nothing();
    if (!number || value > kSensitivityMax || value < kSensitivityMin)
        return WriteList::invalid();
    return WriteList::write({pair("sensitivity", value), updatePair()});
}

WriteArray pyr2WriteArray(bool enabled)
{
    return {pair("PYR2_ENABLED", enabled ? 1 : 0), updatePair()};
}

// ---- measurement modes ----------------------------------------------------

WriteArray modeChangeWriteArray(int m)
{
    return {pair("new_rsb_mode", m), pair("set_rsb_mode", 1), updatePair(), pair("work_mode", m), updatePair()};
}

std::optional<int> bandOffsetValue(const QString &text)
{
    std::int64_t v = 0;
    if (!parseInteger(text.trimmed(), v))
        return std::nullopt;
    if (v == 0 || (v >= kOffsetMin && v <= kOffsetMax))
        return int(v);
    return std::nullopt;
}

std::optional<int> manualAngleTenths(const QString &text)
{
    double v = 0;
    if (!parseReal(text.trimmed(), v) || v < 0 || v > kManualAngleMax)
        return std::nullopt;
    return int(std::llround(v * 10.0));
}

WriteList rsbModeWriteList(const QString &offsetText)
{
    const std::optional<int> offset = bandOffsetValue(offsetText);
    if (!offset)
        return WriteList::invalid();
    WriteArray w{pair("bandOffset", *offset)};
    w << modeChangeWriteArray(kModeRSB);
    return WriteList::write(w);
}

WriteArray tsbModeWriteArray()
{
    return modeChangeWriteArray(kModeTSB);
}

WriteList manualModeWriteList(const QString &angleText)
{
    const std::optional<int> tenths = manualAngleTenths(angleText);
    if (!tenths)
        return WriteList::invalid();
    return WriteList::write({pair("new_rsb_mode", kModeManual), pair("set_rsb_mode", 1), updatePair(),
                             pair("manualAngle", *tenths), pair("setAngle", 1)});
}

// ---- custom GPS -----------------------------------------------------------

namespace {
// Month names of the messages, whatever the system's language.
const char *const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

int daysInMonth(int month, int year)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}
} // namespace

CustomGps checkCustomGps(const QString &date, const QString &time, const QString &latitude,
                         const QString &longitude)
{
    CustomGps g;
    const qsizetype first = date.indexOf(QLatin1Char('/'));
    const qsizetype last = date.lastIndexOf(QLatin1Char('/'));
    if (first >= 0 && last > first) {
        const auto month = wholeIn(date.left(first), 1, 12);
        const auto day = wholeIn(date.mid(first + 1, last - first - 1), 1, 31);
        // A year is checked against the unit's range only once it is a number.
        std::int64_t yearNumber = 0;
        const bool yearIsNumber = parseInteger(date.mid(last + 1).trimmed(), yearNumber);
        const auto year = wholeIn(date.mid(last + 1), kCustomGpsYearMin, kCustomGpsYearMax);
        if (month && day && year && *day > daysInMonth(*month, *year)) {
            // The unit would take 30 February as a day of March and show the
            // reading as typed: a date the calendar lacks is not sent.
            const QString monthName = QString::fromLatin1(kMonthNames[*month - 1]);
            g.reason = QObject::tr("There is no %1 %2 %3: %2 %3 has %4 days.")
                           .arg(*day)
                           .arg(monthName)
                           .arg(*year)
                           .arg(daysInMonth(*month, *year));
        } else if (month && day && year) {
            g.dateValid = true;
            g.month = *month;
            g.day = *day;
            g.year = *year;
        } else if (month && day && yearIsNumber) {
            g.reason = QObject::tr("The year must be from %1 to %2.").arg(kCustomGpsYearMin).arg(kCustomGpsYearMax);
        }
    }
    const qsizetype colon = time.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const auto hour = wholeIn(time.left(colon), 0, 23);
        const auto minute = wholeIn(time.mid(colon + 1), 0, 59);
        if (hour && minute) {
            g.timeValid = true;
            g.hour = *hour;
            g.minute = *minute;
        }
    }
    if (const auto lat = hundredthsIn(latitude, -90, 90)) {
        g.latitudeValid = true;
        g.latitude = *lat;
    }
    if (const auto lon = hundredthsIn(longitude, -180, 180)) {
        g.longitudeValid = true;
        g.longitude = *lon;
    }
    return g;
}

namespace {
WriteArray customGpsPairs(const CustomGps &g)
{
    return {pair("manGPSDay", g.day),        pair("manGPSMonth", g.month),     pair("manGPSYear", g.year),
            pair("manGPSHour", g.hour),      pair("manGPSMinute", g.minute),   pair("manGPS_lat", g.latitude),
            pair("manGPS_long", g.longitude), pair("Manual_GPS_mode", 1)};
}
} // namespace

WriteArray customGpsWriteArray(const CustomGps &gps, const QString &mode)
{
    if (mode == QLatin1String("RSB") || mode == QLatin1String("TSB") || mode == QLatin1String("Manual")) {
        WriteArray w = customGpsPairs(gps);
        w << updatePair();
        return w;
    }
    return customGpsLongWriteArray(gps);
}

WriteArray customGpsLongWriteArray(const CustomGps &gps)
{
    WriteArray w = customGpsPairs(gps);
    w << modeChangeWriteArray(kModeRSB);
    return w;
}

WriteArray stopCustomGpsWriteArray()
{
    return {pair("Manual_GPS_mode", 0), updatePair()};
}

void checkWriteArray(const RegisterMap &map, const WriteArray &writeArray)
{
    for (const WritePair &p : writeArray) {
        int address = 0;
        commThread::encodeWrite(map, p, address);
    }
}

QString failedBatchText(const WriteArray &writeArray, const QString &failure)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("NODE_ID"), QStringLiteral("Node")},
        {QStringLiteral("baudrate"), QStringLiteral("Baud Rate")},
        {QStringLiteral("parityStopbits"), QStringLiteral("Parity and Stop Bits")},
        {QStringLiteral("pyr1_node_addr"), QStringLiteral("Pyranometer 1 Node")},
        {QStringLiteral("pyr2_node_addr"), QStringLiteral("Pyranometer 2 Node")},
        {QStringLiteral("PYR2_ENABLED"), QStringLiteral("Second Pyranometer")},
        {QStringLiteral("sensitivity"), QStringLiteral("Sensitivity")},
        {QStringLiteral("bandOffset"), QStringLiteral("Offset")},
        {QStringLiteral("manualAngle"), QStringLiteral("Manual Angle")},
        {QStringLiteral("work_mode"), QStringLiteral("Mode")},
        {QStringLiteral("new_rsb_mode"), QStringLiteral("Mode")},
        {QStringLiteral("Manual_GPS_mode"), QStringLiteral("Custom GPS")},
        {QStringLiteral("resetAll"), QStringLiteral("Factory Reset")},
        {QStringLiteral("set_cal"), QStringLiteral("Band Calibration")},
    };
    // The commands that only apply what came before name nothing of their own.
    static const QStringList actions{QStringLiteral("update"), QStringLiteral("set_rsb_mode"),
                                     QStringLiteral("setAngle")};
    QStringList what;
    for (const WritePair &p : writeArray) {
        if (actions.contains(p.first))
            continue;
        QString name = names.value(p.first);
        if (name.isEmpty() && p.first.startsWith(QLatin1String("manGPS")))
            name = QStringLiteral("Custom GPS");
        if (name.isEmpty())
            name = p.first;
        if (!what.contains(name))
            what << name;
    }
    if (what.isEmpty())
        what << QStringLiteral("the requested change");
    // The log's "Type, line N, in file, " prefix is no news to a user.
    static const QRegularExpression logPrefix(QStringLiteral("^\\w+, line \\d+, in [^,]+, "));
    const QString reason = QString(failure).remove(logPrefix);
    QString text = QStringLiteral("Not changed: %1.").arg(what.join(QLatin1String(", ")));
    text += reason.isEmpty() ? QStringLiteral("\nThe TORVA did not take the write.")
                              : QStringLiteral("\nThe TORVA did not take the write: %1").arg(reason);
    return text;
}

} // namespace veska
