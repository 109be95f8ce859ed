#include "quality.h"

#include "quality/qcfile.h"
#include "solar/spa.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace veska::cli {

const char *const kSunUsage =
    "  sun --time ISO8601 --lat D --lon D [--elevation M] [--pressure MBAR]\n"
    "      [--temperature C] [--delta-t S] [--json]\n"
    "      the sun's topocentric zenith, azimuth (eastward from north), Earth-Sun\n"
    "      distance and Sa = 1361 / R^2; a time without an offset is UTC; pressure\n"
    "      and temperature default to the standard atmosphere at the elevation,\n"
    "      delta T to the Espenak-Meeus estimate\n";
const char *const kQcUsage =
    "  qc --data-folder DIR [--date YYYY-MM-DD] [--json]\n"
    "      the data quality tests over the day's data file DIR/<yyyyMMdd>.txt (default\n"
    "      today), written to DIR/QC/<yyyyMMdd>.qc.csv, with a summary per test;\n"
    "      exit 1 when a row failed a physically possible limit\n";

namespace {

class ArgumentError {
public:
    explicit ArgumentError(QString m) : message(std::move(m)) {}
    QString message;
};

// "--name value" pairs and the flags of a command.
struct Arguments {
    QHash<QString, QString> values;
    bool json = false;
};

Arguments parseArguments(const QStringList &args, const QStringList &valueOptions)
{
    Arguments a;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--json")) {
            a.json = true;
            continue;
        }
        if (!valueOptions.contains(arg))
            throw ArgumentError(QStringLiteral("unknown option %1").arg(arg));
        if (i + 1 >= args.size())
            throw ArgumentError(QStringLiteral("%1 needs a value").arg(arg));
        if (a.values.contains(arg))
            throw ArgumentError(QStringLiteral("%1 given twice").arg(arg));
        a.values.insert(arg, args[++i]);
    }
    return a;
}

std::optional<double> realOption(const Arguments &a, const char *name)
{
    const QString key = QLatin1String(name);
    if (!a.values.contains(key))
        return std::nullopt;
    bool ok = false;
    const double v = a.values.value(key).toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw ArgumentError(QStringLiteral("%1 needs a number: %2").arg(key, a.values.value(key)));
    return v;
}

double requiredReal(const Arguments &a, const char *name)
{
    const std::optional<double> v = realOption(a, name);
    if (!v)
        throw ArgumentError(QStringLiteral("%1 is required").arg(QLatin1String(name)));
    return *v;
}

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

} // namespace

int sun(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    solar::SolarInput in;
    Arguments a;
    try {
        a = parseArguments(arguments, {QStringLiteral("--time"), QStringLiteral("--lat"), QStringLiteral("--lon"),
                                       QStringLiteral("--elevation"), QStringLiteral("--pressure"),
                                       QStringLiteral("--temperature"), QStringLiteral("--delta-t")});
        const QString timeText = a.values.value(QStringLiteral("--time"));
        if (timeText.isEmpty())
            throw ArgumentError(QStringLiteral("--time is required"));
        QDateTime t = QDateTime::fromString(timeText, Qt::ISODateWithMs);
        if (!t.isValid())
            throw ArgumentError(QStringLiteral("--time is no ISO 8601 time: %1").arg(timeText));
        if (t.timeSpec() == Qt::LocalTime)
            t.setTimeZone(QTimeZone::utc()); // no offset given: UTC
        in.unixSeconds = static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0;
        in.latitude = requiredReal(a, "--lat");
        in.longitude = requiredReal(a, "--lon");
        in.elevation = realOption(a, "--elevation").value_or(0.0);
        in.pressure = realOption(a, "--pressure");
        in.temperature = realOption(a, "--temperature");
        in.deltaT = realOption(a, "--delta-t");
    } catch (const ArgumentError &e) {
        err << "veska-cli: " << e.message << "\n\nusage: veska-cli\n" << kSunUsage;
        return 2;
    }
    solar::SolarPosition p;
    try {
        p = solar::solarPosition(in);
    } catch (const solar::SolarInputError &e) {
        err << "veska-cli: " << e.what() << "\n\nusage: veska-cli\n" << kSunUsage;
        return 2;
    }
    const double sa = quality::kSolarConstant / (p.earthSunDistance * p.earthSunDistance);
    if (a.json) {
        const QJsonObject o{{QStringLiteral("zenith"), p.zenith},
                            {QStringLiteral("azimuth"), p.azimuth},
                            {QStringLiteral("earthSunDistance"), p.earthSunDistance},
                            {QStringLiteral("sa"), sa},
                            {QStringLiteral("pressure"), p.pressure},
                            {QStringLiteral("temperature"), p.temperature},
                            {QStringLiteral("deltaT"), p.deltaT}};
        out << QJsonDocument(o).toJson(QJsonDocument::Compact) << '\n';
        return 0;
    }
    out << "zenith = " << fixed(p.zenith, 5) << '\n'
        << "azimuth = " << fixed(p.azimuth, 5) << '\n'
        << "earthSunDistance = " << fixed(p.earthSunDistance, 6) << '\n'
        << "sa = " << fixed(sa, 1) << '\n';
    return 0;
}

int qc(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    Arguments a;
    QString folder;
    QDate date = QDate::currentDate();
    try {
        a = parseArguments(arguments, {QStringLiteral("--data-folder"), QStringLiteral("--date")});
        folder = a.values.value(QStringLiteral("--data-folder"));
        if (folder.isEmpty())
            throw ArgumentError(QStringLiteral("--data-folder is required"));
        if (!QFileInfo(folder).isDir())
            throw ArgumentError(QStringLiteral("no such data folder: %1").arg(folder));
        if (a.values.contains(QStringLiteral("--date"))) {
            date = QDate::fromString(a.values.value(QStringLiteral("--date")), QStringLiteral("yyyy-MM-dd"));
            if (!date.isValid())
                throw ArgumentError(QStringLiteral("--date needs YYYY-MM-DD: %1").arg(a.values.value(QStringLiteral("--date"))));
        }
    } catch (const ArgumentError &e) {
        err << "veska-cli: " << e.message << "\n\nusage: veska-cli\n" << kQcUsage;
        return 2;
    }
    folder = QDir::cleanPath(folder);
    const QString path = folder + QLatin1Char('/') + dataFileName(date);
    quality::DayRows day;
    try {
        day = quality::readDayRows(path);
    } catch (const DataFileError &e) {
        err << "veska-cli: " << e.message() << '\n';
        return 2;
    }
    for (const QString &s : day.skipped)
        err << "veska-cli: " << path << ": not a row, skipped: " << s << '\n';

    // After the fact nothing polls the unit: a row without its own position
    // takes the last one the file held.
    quality::RowChecker checker;
    quality::DayTally tally;
    QList<quality::RowResult> results;
    quality::Site site;
    for (const quality::LoggedRow &row : day.rows) {
        bool okLat = false, okLon = false;
        const double lat = row.values.value(QStringLiteral("latitude")).toDouble(&okLat);
        const double lon = row.values.value(QStringLiteral("longitude")).toDouble(&okLon);
        if (okLat && okLon) {
            site.latitude = lat;
            site.longitude = lon;
        }
        results << checker.check(row, site);
        tally.add(date, results.last());
    }
    const QString qcPath = quality::qcFilePath(folder, date);
    try {
        quality::writeQcFile(qcPath, results);
    } catch (const DataFileError &e) {
        err << "veska-cli: " << e.message() << '\n';
        return 2;
    }

    bool impossible = false;
    for (quality::Test t : {quality::Test::GHI_PPL, quality::Test::DNI_PPL, quality::Test::DHI_PPL})
        impossible = impossible || tally.failedAll(t) > 0;
    if (a.json) {
        QJsonObject tests;
        for (quality::Test t : quality::kAllTests)
            tests.insert(quality::testCode(t),
                         QJsonObject{{QStringLiteral("run"), tally.runAll(t)},
                                     {QStringLiteral("passed"), tally.runAll(t) - tally.failedAll(t)},
                                     {QStringLiteral("failed"), tally.failedAll(t)}});
        const QJsonObject o{{QStringLiteral("date"), date.toString(Qt::ISODate)},
                            {QStringLiteral("rows"), static_cast<int>(day.rows.size())},
                            {QStringLiteral("qcFile"), qcPath},
                            {QStringLiteral("tests"), tests}};
        out << QJsonDocument(o).toJson(QJsonDocument::Compact) << '\n';
    } else {
        out << date.toString(Qt::ISODate) << ": " << day.rows.size() << " rows, " << qcPath << '\n';
        out << QStringLiteral("%1 %2 %3 %4\n").arg(QStringLiteral("test"), -10).arg(QStringLiteral("run"), 7)
                   .arg(QStringLiteral("passed"), 7).arg(QStringLiteral("failed"), 7);
        for (quality::Test t : quality::kAllTests)
            out << QStringLiteral("%1 %2 %3 %4\n")
                       .arg(quality::testCode(t), -10)
                       .arg(tally.runAll(t), 7)
                       .arg(tally.runAll(t) - tally.failedAll(t), 7)
                       .arg(tally.failedAll(t), 7);
    }
    return impossible ? 1 : 0;
}

} // namespace veska::cli
