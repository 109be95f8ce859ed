#include "rowfollowers.h"

#include "datafiles/datafiles.h"
#include "instrument/torva.h"
#include "quality/rowchecks.h"
#include "station/station.h"

namespace veska {

namespace {

std::optional<int> frozenSecondsForTests;
std::function<QDateTime()> clockForTests;

quality::RowChecker::Options liveChecks()
{
    quality::RowChecker::Options o;
    o.live = true;
    if (frozenSecondsForTests)
        o.frozenSeconds = *frozenSecondsForTests;
    return o;
}

} // namespace

RowFollowers::RowFollowers(Station &station, TORVA &record, const MqttSettings &mqtt)
    : station_(&station), record_(record), quality_(record.dataFolder(), liveChecks()),
      dataFilepath_(record.dataFilepath)
{
    if (clockForTests)
        quality_.checker().setClockForTests(clockForTests);
    if (mqtt.enabled())
        publisher_ = std::make_unique<MqttPublisher>(
            mqtt,
            PublishedSystem{fileNameLabel(record.name) + QLatin1Char('_') + record.serialNo, record.model,
                            record.serialNo, record.dataFolder(), record.dataFilepath},
            record.commThread->errorLog);
    // The checks go first, so a row's failed tests are noted before it is published.
    station.addRowConsumer(QStringLiteral("Data quality"), [this](const LoggedRow &row) {
        if (!row.dataFileWritten)
            return;
        // The user may choose another folder for the day's files while logging.
        if (publisher_ && record_.dataFilepath != dataFilepath_) {
            dataFilepath_ = record_.dataFilepath;
            publisher_->setDataFilepath(dataFilepath_);
        }
        const quality::LoggedRow checked = quality::rowFromPoll(row.values);
        // The row's own position columns when it has them, else the latest poll's.
        const ReadValues latest = record_.commThread->outcome().values;
        quality::Site site;
        site.elevation = record_.siteElevation;
        bool ok = false;
        if (const double v = latest.value(QStringLiteral("latitude")).toDouble(&ok); ok)
            site.latitude = v;
        if (const double v = latest.value(QStringLiteral("longitude")).toDouble(&ok); ok)
            site.longitude = v;
        std::optional<DataFileError> failure;
        const quality::RowResult result = quality_.record(checked, site, row.day, &failure);
        if (publisher_ && checked.utc.isValid())
            publisher_->noteRowFlags(checked.utc, result.failedCodes());
        emit qualityChecked(result, quality_.today());
        if (failure)
            throw *failure; // the station logs it once; the data files go on
    });
    if (publisher_) {
        station.addRowConsumer(QStringLiteral("MQTT publishing"), [p = publisher_.get()](const LoggedRow &row) {
            if (row.dataFileWritten)
                p->rowsAppended();
        });
        publisher_->start();
    }
}

RowFollowers::~RowFollowers() = default;

void RowFollowers::setFrozenSecondsForTests(int seconds)
{
    frozenSecondsForTests = seconds;
}

void RowFollowers::setClockForTests(std::function<QDateTime()> clock)
{
    clockForTests = std::move(clock);
}

} // namespace veska
