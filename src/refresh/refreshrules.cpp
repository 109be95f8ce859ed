/*
 * Turns one poll's register values into the texts, editor positions and button changes of a
 * refresh, without touching a widget. refreshRules settles the connection state first; only a
 * connected refresh goes on to walk the model's keys in table order and then work out editors,
 * buttons and the log time. RefreshState carries the mode, the status flags, the edit holds and
 * the counters behind "Updating..." from one refresh to the next, so call it once per refresh. The
 * walk reads and writes that state as it goes, which makes the row order in readWidgetTable part
 * of the behaviour.
 */
#include "refreshrules.h"

#include "core/errors.h"
#include "core/numbertext.h"
#include "instrument/torva_dicts.h"

#include <QCoreApplication>

#include <cfenv>
#include <cmath>

namespace veska {

namespace {

// Stands both for a value that was not read and for the text shown in its place, so the rules can
// pass it straight through to the page.
const QString NA = QStringLiteral("N/A");
const QString kUpdating = QStringLiteral("Updating...");

// Text that parseReal refuses gives false here and in readsAsZero alike, so the two are not
// opposites of each other.
bool isNumberOtherThanZero(const QString &text)
{
    double v = 0;
    return parseReal(text, v) && v != 0.0;
}

bool readsAsZero(const QString &text)
{
    double v = 0;
    return parseReal(text, v) && v == 0.0;
}

// Only a single character is padded: "7" becomes "07", while "12", an empty text and "N/A" pass
// through unchanged.
QString pad2(const QString &s)
{
    return s.size() == 1 ? QStringLiteral("0") + s : s;
}

// The value arrives as hundredths: 4512 gives 45.12. "N/A" passes through, but any other text that
// is not a number throws, and nothing in refreshRules catches it.
QString hundredths(const QString &value)
{
    if (value == NA)
        return NA;
    double v = 0;
    if (!parseReal(value, v))
        throw CodeError(QStringLiteral("custom GPS value \"%1\" is not a number").arg(value));
    return realText(roundTo2(v / 100.0));
}

// Everything except "2" reads as TP-1, "N/A" included, so callers decide first whether a sensor is
// present at all.
QString sensorModelText(const QString &value)
{
    return value == QLatin1String("2") ? QStringLiteral("TP-2") : QStringLiteral("TP-1");
}

// Editing holds: the key is skipped for exactly one refresh after an edit.
bool heldByEdit(RefreshState &state, const QString &key)
{
    if (!state.editingFlagsDict.value(key))
        return false;
    // The reference writes straight into the dictionary, where a missing key starts at zero. The
    // comparison with 1 sets the length of the hold. The flag is cleared during the refresh that
    // is still skipped, so true is returned here and the next refresh writes the key again.
    int &count = state.editingTimersDict[key];
    count += 1;
    if (count >= 1) {
        count = 0;
        state.editingFlagsDict[key] = false;
    }
    return true;
}

QString baudText(const QString &value)
{
    if (value == NA)
        return NA;
    std::int64_t baud = 0;
    if (!parseInteger(value, baud))
        throw CodeError(QStringLiteral("baud rate \"%1\" is not a whole number").arg(value));
    // A reading of 11520 is shown as 115200; other rates keep their own number. The editor's list
    // position is looked up with this same text, so the reading and the editor agree.
    return baud == 11520 ? QStringLiteral("115200") : integerText(baud);
}

// Parity and stop bits of the unit's code; both unknownCodeText for a code outside the table.
ParityStopBits paritySBOf(const QString &code, RefreshResult &out)
{
    if (paritySB_Dict.contains(code))
        return paritySB_Dict.at(code);
    const QPair<QString, QString> unknown{QStringLiteral("parityStopbits"), code};
    // The walk comes here twice per refresh, for "parity" and for "stopbits", with the same code.
    // The check keeps that code from being listed twice.
    if (!out.unknownCodes.contains(unknown))
        out.unknownCodes.append(unknown);
    return {unknownCodeText(code), unknownCodeText(code)};
}

// Produces the mode text and, on model A, refreshes the mode, demo and manual GPS state that other
// rules read. Model B returns at once and leaves that state alone.
QString modeText(bool modelB, const ReadValues &values, const RefreshInputs &page, RefreshState &state,
                 RefreshResult &out)
{
    if (modelB)
        return QStringLiteral("DNI");
    // Holds "Updating..." for two refreshes: the count goes 0 to 1, then 1 to 2, and the third
    // refresh resets it and reads the unit again. While held, state.mode keeps its old value and
    // the angle fields stay empty, which means they are not written.
    if (page.modeUpdating && state.modeUpdatingCount < 2) {
        state.modeUpdatingCount += 1;
        return kUpdating;
    }
    if (state.modeUpdatingCount >= 2)
        state.modeUpdatingCount = 0;
    state.demoMode = values.value(QStringLiteral("demo_mode")) == QLatin1String("1");
    state.manualGPSMode = values.value(QStringLiteral("Manual_GPS_mode")) == QLatin1String("1");
    const QString modeCode = values.value(QStringLiteral("mode"), NA);
    if (rsbModeDict.contains(modeCode)) {
        state.mode = rsbModeDict.at(modeCode);
    } else {
        // The placeholder text also becomes the stored mode. It matches none of the mode names
        // compared below, so no demo or custom GPS variant is chosen for it.
        state.mode = unknownCodeText(modeCode);
        out.unknownCodes.append({QStringLiteral("mode"), modeCode});
    }
    if (state.demoMode)
        out.disableManualGpsButton = true;

    // Demo is tested before custom GPS, so a unit reporting both is shown as a demo. state.mode
    // keeps the plain name, since later rules compare against "RSB" and "TSB" exactly.
    QString text = state.mode;
    if (state.demoMode && state.mode == QLatin1String("RSB"))
        text = QStringLiteral("RSB Demo");
    else if (state.demoMode && state.mode == QLatin1String("TSB"))
        text = QStringLiteral("TSB Demo");
    else if (state.manualGPSMode && state.mode == QLatin1String("RSB"))
        text = QStringLiteral("RSB Custom GPS");
    else if (state.manualGPSMode && state.mode == QLatin1String("TSB"))
        text = QStringLiteral("TSB Custom GPS");

    const QString offset = values.value(QStringLiteral("bandOffset"), NA);
    // RSB and RSB Demo carry the offset in the mode text, for example "RSB    Offset: 3". RSB
    // Custom GPS leaves it out there, but still gets it in the separate angle field below.
    if (text.contains(QLatin1String("RSB")) && !text.contains(QLatin1String("Custom GPS")))
        text += QStringLiteral("    Offset: ") + offset;
    if (text.contains(QLatin1String("RSB"))) {
        out.angleCaption = QStringLiteral("Current Offset:");
        out.angleText = offset;
    } else {
        out.angleCaption = QStringLiteral("Current Band Angle:");
        out.angleText = bandAngleText(state.mode, values.value(QStringLiteral("calibrationValue"), NA),
                                      values.value(QStringLiteral("rsb_enc"), NA));
    }
    return text;
}

} // namespace

QString unknownCodeText(const QString &code)
{
    return QCoreApplication::translate("veska::refresh", "Unknown (%1)").arg(code);
}

// Key and value are joined into one entry, such as "mode=40", so the same code under another key
// counts as new. Entries are not removed, so a code that goes away and comes back is not reported
// again.
bool UnknownCodeNotes::firstSeen(const QString &key, const QString &code)
{
    const QString note = key + QLatin1Char('=') + code;
    if (seen_.contains(note))
        return false;
    seen_.insert(note);
    return true;
}

// Row order matters to refreshRules. On model A, GHI, DHI and DNI come before "mode", and
// "calibrationValue" before "STATUS_FLAGS", so those rows are judged by the mode and flags kept
// from the previous refresh. Some keys, such as "latLong", "parity" and "manGPS_date", are no
// register keys of their own: refreshRules composes their text from others.
const QList<ReadWidgetRow> &readWidgetTable(bool modelB)
{
    using P = PageField;
    using C = DashCell;
    const auto row = [](const char *key, P page, C cell = C::None) {
        return ReadWidgetRow{QString::fromLatin1(key), page, cell};
    };
    const QList<ReadWidgetRow> bothPyr2AndLine{
        row("pyr2_sensor", P::pyr2_sensor), row("pyr2_irradiance", P::pyr2_Irradiance), row("pyr2_temp", P::pyr2_Temp),
        row("pyr2_tiltX", P::pyr2_tiltX), row("pyr2_tiltY", P::pyr2_roll), row("pyr2_RH", P::pyr2_RH),
        row("baudrate", P::BaudrateReading), row("parity", P::ParityReading), row("stopbits", P::stopBitsReading),
        row("NODE_ID", P::MODBUSReading), row("pyr1_node_addr", P::GHI_NodeReading),
        row("pyr2_node_addr", P::pyr2_NodeReading)};
    // Both tables are built once and live until the program ends, so the returned reference can be
    // kept.
    static const QList<ReadWidgetRow> a = QList<ReadWidgetRow>{
        row("firmwareVersion", P::instFirmVer), row("serialNo", P::instSerialNo), row("pyr1_sensor", P::GHI_sensor),
        row("timeStamp", P::GPSTimestamp, C::Timestamp), row("GPS_SATS", P::GPS_SATS), row("latLong", P::LatLong),
        row("elevation", P::elevation), row("azimuth", P::azimuth), row("GHI", P::None, C::GHI),
        row("DHI", P::None, C::DHI), row("DNI", P::None, C::DNI), row("pyr1_reading", P::pyr1_irr),
        row("pyr1_temp", P::pyr1_temp, C::Temp), row("pyr1_tiltX", P::pyr1_tilt, C::Tilt),
        row("pyr1_tiltY", P::pyr1_roll, C::Roll), row("pyr1_RH", P::pyr1_RH, C::Hmd),
        row("calibrationValue", P::calibValue2), row("mode", P::currentMode, C::Mode),
        row("manGPS_date", P::manGPS_date), row("manGPS_time", P::manGPS_time), row("manGPS_lat", P::manGPS_lat),
        row("manGPS_long", P::manGPS_long), row("STATUS_FLAGS", P::SysStatus)} + bothPyr2AndLine;
    static const QList<ReadWidgetRow> b = QList<ReadWidgetRow>{
        row("firmwareVersion", P::instFirmVer), row("serialNo", P::instSerialNo), row("pyr1_sensor", P::GHI_sensor),
        row("timeStamp", P::GPSTimestamp, C::Timestamp), row("GPS_SATS", P::GPS_SATS), row("mode", P::None, C::Mode),
        row("latLong", P::LatLong), row("elevation", P::elevation), row("azimuth", P::azimuth),
        row("GHI", P::pyr1_irr, C::GHI), row("DHI", P::None, C::DHI), row("DNI", P::None, C::DNI),
        row("pyr1_temp", P::pyr1_temp, C::Temp), row("pyr1_tiltX", P::pyr1_tilt, C::Tilt),
        row("pyr1_tiltY", P::pyr1_roll, C::Roll), row("pyr1_RH", P::pyr1_RH, C::Hmd)} + bothPyr2AndLine
        + QList<ReadWidgetRow>{row("sensitivity", P::sensitivityReading)};
    return modelB ? b : a;
}

const QStringList &readWidgetKeys(bool modelB)
{
    // The keys are taken from the table itself, so a row added there joins the walk without a
    // second list to maintain.
    const auto keysOf = [](const QList<ReadWidgetRow> &table) {
        QStringList keys;
        for (const ReadWidgetRow &r : table)
            keys << r.key;
        return keys;
    };
    static const QStringList a = keysOf(readWidgetTable(false));
    static const QStringList b = keysOf(readWidgetTable(true));
    return modelB ? b : a;
}

QString bandAngleText(const QString &mode, const QString &calibrationValue, const QString &rsbEnc)
{
    if (mode == QLatin1String("Insufficient Sats") || calibrationValue == NA || rsbEnc == NA)
        return NA;
    double cal = 0, enc = 0;
    if (!parseReal(calibrationValue, cal) || !parseReal(rsbEnc, enc))
        return NA;
    // 1024 encoder counts make a full turn, and equal readings mean 180 degrees. Calibration 512
    // with encoder 256 gives 256 / 2.844 = 90, plus 180 is 270. Calibration 0 with encoder 768
    // gives -90, which the wrap below turns into 270. One correction is enough while the two
    // readings lie within a turn of each other.
    double angle = (cal - enc) / (1024.0 / 360.0) + 180.0;
    if (angle < 0)
        angle += 360;
    else if (angle > 360)
        angle -= 360;
    else if (angle == 360)
        angle = 0;
    // Halves to the even neighbour: the default rounding mode of nearbyint.
    const int previous = std::fegetround();
    // The caller's rounding mode is saved and put back, since it belongs to the whole thread. A
    // difference of 64 counts gives 202.5, which becomes 202.
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(angle);
    std::fesetround(previous);
    return integerText(static_cast<std::int64_t>(rounded));
}

RefreshResult refreshRules(bool modelB, ReadValues &values, bool errorFlag, bool writePending,
                           const RefreshInputs &page, RefreshState &state)
{
    RefreshResult out;
    // A key the poll did not deliver reads as "N/A", so the rules need no separate test for
    // missing values. The lambda looks into values itself and therefore sees changes made during
    // the walk.
    auto v = [&values](const char *key) { return values.value(QString::fromLatin1(key), NA); };

    // Tested before the error flag: a newly added unit that has not yet given its firmware version
    // reads as connecting, even when the poll failed.
    if (state.addingCheckpoint == QLatin1String("listen") && v("firmwareVersion") == NA) {
        out.state = ConnectionState::Connecting;
        return out;
    }
    // This return and the next leave texts empty and the state untouched, so edit holds and
    // "Updating..." counters do not advance while the unit is away or a write is pending.
    if (errorFlag) {
        out.state = ConnectionState::Disconnected;
        return out;
    }
    if (writePending) {
        out.state = ConnectionState::Updating;
        return out;
    }
    out.state = ConnectionState::Connected;
    if (state.addingCheckpoint == QLatin1String("listen"))
        state.addingCheckpoint.clear();

    // Model A counts the first sensor as present as soon as a temperature was read, even zero.
    // Model B needs a number other than zero, and applies the same test to the second sensor.
    const bool pyr1Present = modelB ? isNumberOtherThanZero(v("pyr1_temp")) : v("pyr1_temp") != NA;
    const bool pyr2PresentB = isNumberOtherThanZero(v("pyr2_temp"));
    const bool pyr2Off = v("PYR2_ENABLED") == QLatin1String("0") || v("pyr2_sensor") == QLatin1String("0");

    for (const QString &key : readWidgetKeys(modelB)) {
        QString text;
        if (key == QLatin1String("latLong")) {
            text = v("latitude") + QStringLiteral(", ") + v("longitude");
            if (!modelB) {
                if (page.timeLocationUpdating)
                    out.enableManualGpsButton = true;
                out.currentTimeLocation = v("timeStamp") + QStringLiteral("      ") + text;
            }
        } else if (key == QLatin1String("NODE_ID") || key == QLatin1String("baudrate")
                   || key == QLatin1String("parity") || key == QLatin1String("stopbits")) {
            // A held key is left out of texts altogether, so its widgets keep what they show. The
            // cursor is restored only once one of these four keys is no longer held.
            if (heldByEdit(state, key))
                continue;
            out.restoreCursor = true;
            if (key == QLatin1String("baudrate")) {
                text = baudText(v("baudrate"));
            } else if (key == QLatin1String("NODE_ID")) {
                text = v("NODE_ID");
            } else {
                const ParityStopBits ps = paritySBOf(v("parityStopbits"), out);
                text = key == QLatin1String("parity") ? ps.parity : ps.stopbits;
            }
        } else if (key == QLatin1String("STATUS_FLAGS")) {
            const QString flagsCode = v("STATUS_FLAGS");
            if (StatusFlag_Dict.contains(flagsCode)) {
                state.STATUS_FLAGS = StatusFlag_Dict.at(flagsCode);
            } else {
                state.STATUS_FLAGS = unknownCodeText(flagsCode);
                out.unknownCodes.append({QStringLiteral("STATUS_FLAGS"), flagsCode});
            }
            const QString &flags = state.STATUS_FLAGS;
            if (flags == QLatin1String("No Flags")) {
                // Texts under 20 characters are shown as they are; longer ones shrink to "error
                // flags" and bring up the info button. An unknown code such as "Unknown (40)" has
                // 12 characters, so it is shown in full and still marked as an error.
                text = flags;
            } else if (flags.size() < 20) {
                text = flags;
                out.statusFlagsError = true;
            } else {
                text = QStringLiteral("error flags");
                out.statusFlagsError = true;
                out.statusInfoButtonVisible = true;
            }
            out.installEnabled = !flags.contains(QLatin1String("No GPS"));
        } else if (key == QLatin1String("calibrationValue")) {
            // STATUS_FLAGS comes later in the walk, so these are the flags of the refresh before.
            text = state.STATUS_FLAGS.contains(QLatin1String("No Motor")) ? NA : v("calibrationValue");
        } else if (key == QLatin1String("pyr1_sensor")) {
            out.pyr1Status = pyr1Present ? QStringLiteral("Connected") : QStringLiteral("Disconnected");
            text = pyr1Present ? sensorModelText(v("pyr1_sensor")) : NA;
        } else if (key == QLatin1String("pyr2_sensor")) {
            if (modelB) {
                out.pyr2Status = pyr2PresentB ? QStringLiteral("Connected") : QStringLiteral("Disconnected");
                text = pyr2PresentB ? sensorModelText(v("pyr2_sensor")) : NA;
            } else if (page.pyr2StatusUpdating && state.updatePyr2StatFlag) {
                // The row is skipped for one refresh while the toggle's change is under way. The
                // flag is used up here, so the next refresh judges the sensor again.
                state.updatePyr2StatFlag = false;
                continue;
            } else if (v("PYR2_ENABLED") == QLatin1String("0")) {
                text = NA;
                out.pyr2Status = QStringLiteral("Deactivated");
                if (page.pyr2ToggleChecked) {
                    // The flag is raised only when the toggle differs from the unit, together with
                    // the request to change it. A toggle that already agrees leaves both alone.
                    state.changingPyr2Check = true;
                    out.pyr2ToggleChecked = false;
                }
            } else {
                if (!page.pyr2ToggleChecked) {
                    state.changingPyr2Check = true;
                    out.pyr2ToggleChecked = true;
                }
                const QString temp = v("pyr2_temp"), rh = v("pyr2_RH");
                // A zero temperature alone does not mean a missing sensor: 0 degrees with 45 %
                // humidity is connected, while zero for both is not.
                if (v("pyr2_sensor") == QLatin1String("0") || temp == NA || rh == NA
                    || (readsAsZero(temp) && readsAsZero(rh))) {
                    text = NA;
                    out.pyr2Status = QStringLiteral("Disconnected");
                } else {
                    out.pyr2Status = QStringLiteral("Connected");
                    text = sensorModelText(v("pyr2_sensor"));
                }
            }
        } else if (key.startsWith(QLatin1String("pyr2_"))
                   && key != QLatin1String("pyr2_node_addr")) {
            // On model A a switched-off or absent second sensor blanks its readings, so leftover
            // numbers are not shown. Its node address is exempt and falls through to the last
            // branch.
            text = (!modelB && pyr2Off) ? NA : values.value(key, NA);
        } else if (key == QLatin1String("manGPS_time")) {
            text = state.startingManualGPS ? kUpdating : pad2(v("manGPSHour")) + QLatin1Char(':') + pad2(v("manGPSMinute"));
        } else if (key == QLatin1String("manGPS_date")) {
            text = state.startingManualGPS ? kUpdating
                                           : v("manGPSMonth") + QLatin1Char('/') + v("manGPSDay") + QLatin1Char('/')
                                                 + v("manGPSYear");
        } else if (key == QLatin1String("manGPS_lat") || key == QLatin1String("manGPS_long")) {
            // While custom GPS is starting, hundredths is not called at all, so an unfinished
            // value cannot throw then.
            text = state.startingManualGPS ? kUpdating : hundredths(values.value(key, NA));
        } else if (key == QLatin1String("mode")) {
            text = modeText(modelB, values, page, state, out);
        } else if (key == QLatin1String("GHI") || key == QLatin1String("DHI") || key == QLatin1String("DNI")) {
            if (state.mode == QLatin1String("Manual")) {
                // Written back into the caller's values as well as shown, because the data files
                // and the graph take their numbers from there.
                values.insert(key, NA);
                text = NA;
            } else {
                text = values.value(key, NA);
            }
        } else {
            text = values.value(key, NA);
        }
        out.texts.append({key, text});
    }

    // Editors follow the unit unless the user is editing them.
    if (!state.editingCommsFlag) {
        if (v("baudrate") != NA) {
            const QStringList &bauds = baudrateList();
            // This lookup does not depend on the one-refresh hold in the walk; editingCommsFlag
            // alone keeps the editor still. A rate missing from the list leaves the box as it is
            // and is listed as unknown.
            const int at = int(bauds.indexOf(baudText(v("baudrate"))));
            if (at >= 0)
                out.baudIndex = at;
            else
                out.unknownCodes.append({QStringLiteral("baudrate"), v("baudrate")});
        }
        // A code outside the table leaves both editors where they are; the walk is where it gets
        // reported.
        if (v("parityStopbits") != NA && paritySB_Dict.contains(v("parityStopbits"))) {
            const ParityStopBits ps = paritySB_Dict.at(v("parityStopbits"));
            out.parityChoice = ps.parity;
            out.stopBitsChoice = ps.stopbits;
        }
        std::int64_t n = 0;
        // The lists start at address 1, so node 1 is position 0.
        if (v("NODE_ID") != NA && parseInteger(v("NODE_ID"), n))
            out.nodeIndex = int(n) - 1;
    }
    std::int64_t n = 0;
    if (!state.editingGHINodeFlag && v("pyr1_node_addr") != NA && parseInteger(v("pyr1_node_addr"), n))
        out.pyr1NodeIndex = int(n) - 1;
    if (!state.editingEXTNodeFlag && v("pyr2_node_addr") != NA && parseInteger(v("pyr2_node_addr"), n))
        out.pyr2NodeIndex = int(n) - 1;

    if (!modelB) {
        // Demo mode withholds the change to STOP even when the unit reports manual GPS. The change
        // back to START depends on manual GPS being off, whatever the demo state.
        const bool customGps = state.manualGPSMode && !state.demoMode;
        if (customGps && page.gpsButton == RefreshInputs::GpsButton::Set) {
            state.changeManualToStopCount += 1;
            if (state.changeManualToStopCount >= 1) {
                state.changeManualToStopCount = 0;
                out.gpsButton = RefreshResult::GpsButton::ToStop;
            }
        } else if (!state.manualGPSMode && page.gpsButton == RefreshInputs::GpsButton::Stop) {
            out.gpsButton = RefreshResult::GpsButton::ToStart;
        }
        // A radio button is proposed only when none is checked, so the refresh does not override a
        // choice already made on the page.
        if (!page.anyModeRadioChecked
            && (state.mode == QLatin1String("RSB") || state.mode == QLatin1String("TSB")
                || state.mode == QLatin1String("Manual")))
            out.checkModeRadio = state.mode;
        if (state.startingManualGPS) {
            out.dashboardTimestamp = kUpdating;
            // "Updating..." lasts two connected refreshes: the timer reaches 1, then 2, and the
            // flag drops. The walk ran earlier in this call, so the custom GPS fields still show
            // "Updating..." in the second one, and all of them change together in the third.
            state.manualGPSTransitionTimer += 1;
            if (state.manualGPSTransitionTimer >= 2) {
                state.manualGPSTransitionTimer = 0;
                state.startingManualGPS = false;
            }
        } else {
            out.dashboardTimestamp = v("timeStamp");
        }
    }

    if (state.DNI_update && v("timeStamp") != NA) {
        const QString stamp = v("timeStamp");
        // Keeps what follows the first space. Without a space indexOf gives -1, and adding 1 makes
        // the start 0, so the whole stamp is kept.
        out.logTickTime = stamp.mid(stamp.indexOf(QLatin1Char(' ')) + 1);
    }
    // True only on the first connected refresh after a gap, so the firmware check is not asked for
    // on every poll.
    out.checkFirmware = !page.wasConnected;
    // An update's last text, failed or done, stays until the power cycle it
    // asks for (the system read Disconnected or connecting in between): the
    // unit answers again within a second of its reset, before anyone read it.
    out.clearUpdatesStatus = (page.updatesStatusFailed || page.updatesStatusDone) && !page.wasConnected;
    return out;
}

} // namespace veska
