#pragma once

#include "comm/decode.h"
#include "core/refreshstate.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace veska {

// What the user has under way on the system's page that the refresh's rules
// follow, as the station is told it; never a widget's text.
struct RefreshInputs {
    bool modeUpdating = false;         // a mode change waits for the unit ("Updating...")
    bool timeLocationUpdating = false; // a custom GPS start waits for the unit
    bool pyr2StatusUpdating = false;   // a second-pyranometer toggle waits for the unit
    bool pyr2ToggleChecked = false;
    bool wasConnected = false;         // the last refresh found the unit connected
    enum class GpsButton { None, Set, Stop } gpsButton = GpsButton::None; // the custom GPS button offers
    bool anyModeRadioChecked = false;
    bool updatesStatusDone = false;    // a firmware update's status says it is over
    bool updatesStatusFailed = false;  // ... and that it failed
};

enum class ConnectionState { Connecting, Disconnected, Updating, Connected };

// Everything one refresh shows and changes; the widget walk applies it.
struct RefreshResult {
    ConnectionState state = ConnectionState::Connected;
    // Key of the widget map -> text for every widget of the key, in walk
    // order; a skipped key is absent.
    QList<QPair<QString, QString>> texts;

    // Pyranometer connection status fields ("" leaves a field as it is).
    QString pyr1Status, pyr2Status;
    std::optional<bool> pyr2ToggleChecked; // set the toggle (changingPyr2Check is set first)

    // Status flags (model A).
    bool statusFlagsError = false;
    bool statusInfoButtonVisible = false;
    std::optional<bool> installEnabled; // and the "Waiting for GPS signal..." note hidden when true

    // Editors, as list positions.
    std::optional<int> baudIndex, nodeIndex, pyr1NodeIndex, pyr2NodeIndex;
    std::optional<QString> parityChoice, stopBitsChoice;
    bool restoreCursor = false;

    // Model A extras.
    std::optional<QString> currentTimeLocation;
    bool enableManualGpsButton = false;
    bool disableManualGpsButton = false; // demo mode
    QString angleCaption, angleText;     // "" when not written
    enum class GpsButton { Keep, ToStop, ToStart } gpsButton = GpsButton::Keep;
    QString checkModeRadio;              // "RSB", "TSB", "Manual" or ""
    std::optional<QString> dashboardTimestamp;

    // Register values outside their code table (or the baud rate list), as
    // (register key, value): shown as unknownCodeText, every other key goes on.
    QList<QPair<QString, QString>> unknownCodes;

    // Log tick: the time of day of the cycle.
    std::optional<QString> logTickTime;
    bool checkFirmware = false;
    bool clearUpdatesStatus = false;
};

// What a code outside its table shows: "Unknown (40)".
QString unknownCodeText(const QString &code);

// Remembers which unknown codes were already reported, so a unit that keeps
// sending one writes one log line, not one a second.
class UnknownCodeNotes {
public:
    // True the first time this value of this key is seen.
    bool firstSeen(const QString &key, const QString &code);

private:
    QSet<QString> seen_;
};

// Where the refresh shows a key's text: a field of the instrument page and a
// cell of the dashboard's first row (either may be None).
enum class PageField {
    None, instFirmVer, instSerialNo, GHI_sensor, GPSTimestamp, GPS_SATS, LatLong, elevation, azimuth, pyr1_irr,
    pyr1_temp, pyr1_tilt, pyr1_roll, pyr1_RH, calibValue2, currentMode, manGPS_date, manGPS_time, manGPS_lat,
    manGPS_long, SysStatus, pyr2_sensor, pyr2_Irradiance, pyr2_Temp, pyr2_tiltX, pyr2_roll, pyr2_RH,
    BaudrateReading, ParityReading, stopBitsReading, MODBUSReading, GHI_NodeReading, pyr2_NodeReading,
    sensitivityReading
};
enum class DashCell { None, Timestamp, GHI, DHI, DNI, Temp, Tilt, Roll, Hmd, Mode };
struct ReadWidgetRow {
    QString key;
    PageField page;
    DashCell cell;
};
// One table per model, in walk order: the refresh's widget map and its keys
// both come from it.
const QList<ReadWidgetRow> &readWidgetTable(bool modelB);
// The keys of the refresh's widget map, in walk order.
const QStringList &readWidgetKeys(bool modelB);

// Band angle from the calibration value and the encoder, whole degrees,
// halves to the even neighbour; "N/A" when it cannot be known.
QString bandAngleText(const QString &mode, const QString &calibrationValue, const QString &rsbEnc);

// The refresh's decisions. values may be changed: in Manual mode GHI, DHI
// and DNI become "N/A" so the data files and the graph receive that too.
// A code outside its table is shown as unknownCodeText and listed in
// unknownCodes; it never ends the refresh.
RefreshResult refreshRules(bool modelB, ReadValues &values, bool errorFlag, bool writePending,
                           const RefreshInputs &page, RefreshState &state);

} // namespace veska
