#pragma once

#include "core/mqttsettings.h"
#include "publish/mqttpublisher.h"
#include "quality/qcfile.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace veska {

class Station;
class TORVA;

// The consumers of one station's logged rows: each row is checked the moment
// it is written (QC/<date>.qc.csv beside the data) and, when a broker is set,
// published with its failed tests. They live as long as the station logs.
class RowFollowers : public QObject {
    Q_OBJECT
public:
    // Attaches to the station; `mqtt` off (no host) publishes nothing.
    RowFollowers(Station &station, TORVA &record, const MqttSettings &mqtt);
    ~RowFollowers() override;
    RowFollowers(const RowFollowers &) = delete;
    RowFollowers &operator=(const RowFollowers &) = delete;

    const Station *station() const { return station_; }
    // Null when publishing is off.
    const MqttPublisher *publisher() const { return publisher_.get(); }
    // The last logged row's checks, none before the first.
    const std::optional<quality::RowResult> &lastQuality() const { return quality_.last(); }
    const quality::DayTally &qualityToday() const { return quality_.today(); }

    // Test-only: how long the irradiances may stay still, for followers made afterwards.
    static void setFrozenSecondsForTests(int seconds);
    // Test-only: the computer's clock the rows' times are checked against, for
    // followers made afterwards (a simulated unit whose clock runs faster).
    static void setClockForTests(std::function<QDateTime()> clock);

signals:
    // Each checked row, with the day's tally after it; the screens follow it
    // through queued connections.
    void qualityChecked(const veska::quality::RowResult &result, const veska::quality::DayTally &today);

private:
    const Station *station_;
    TORVA &record_;
    quality::QualityRecorder quality_;
    QString dataFilepath_;
    std::unique_ptr<MqttPublisher> publisher_;
};

} // namespace veska
