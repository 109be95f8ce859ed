#pragma once

// The register writes of the setting edits, built from what the user chose.
// Every value is checked and encoded here, before anything is handed to the
// poll worker: a list is complete or it is not made at all.

#include "comm/commthread.h"
#include "core/commsettings.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace veska {

class RegisterMap;

// What a builder decided.
struct WriteList {
    enum class Verdict {
        Write,   // pairs holds the whole list
        Nothing, // nothing to write (unchanged, or no value read yet)
        Invalid, // the entry is refused; nothing is written
    };
    Verdict verdict = Verdict::Nothing;
    WriteArray pairs;
    // For Invalid: a one-line reason shown beside the field, or "" where the
    // field's look alone tells it.
    QString reason;

    bool writes() const { return verdict == Verdict::Write; }
    static WriteList write(WriteArray pairs) { return {Verdict::Write, std::move(pairs), {}}; }
    static WriteList nothing() { return {}; }
    static WriteList invalid(QString reason = {}) { return {Verdict::Invalid, {}, std::move(reason)}; }
};

// ["update", 1]: closes every group of writes.
WritePair updatePair();

// ---- communication --------------------------------------------------------

// The "parityStopbits" code: 256 × parity (none 0, odd 1, even 2) + stop bits.
int parityStopbitsCode(Parity parity, int stopbits);
// The "baudrate" word: rates above 65535 are written divided by 10.
int baudrateWord(int baudrate);

// A connected save compared with the record, in the order node, baud rate,
// parity, stop bits. changeArray holds "node", "baudrate", "paritySB" (each
// at most once, in that order) and valueArray the matching values.
struct CommChanges {
    bool node = false, baudrate = false, parity = false, stopbits = false;
    QStringList changeArray;
    QList<int> valueArray;
    bool any() const { return !changeArray.isEmpty(); }
};
// On a network port only the node is compared: the gateway owns the serial
// line's settings.
CommChanges commChanges(const CommSettings &record, const CommSettings &chosen);
// Why a change cannot go to a unit that shares its line with other systems
// (`others`: their settings): a new baud rate, parity or stop bits would cut
// them off, a node one of them has would make two units answer. "" when it can.
QString sharedLineRefusal(const CommChanges &changes, const CommSettings &record, const CommSettings &chosen,
                          const QList<CommSettings> &others);
// The pairs of changeArray/valueArray, then ["update", 1].
WriteArray commChangeWriteArray(const QStringList &changeArray, const QList<int> &valueArray);
// After a failed communication write: the pairs that went through, given
// their old values again, without "update", so nothing is left pending in the
// unit for a later "update" to take over.
WriteArray commRestoreWriteArray(const WriteArray &failed, int pairsWritten, const CommSettings &old);

// ---- pyranometers and sensitivity -----------------------------------------

// "GHI" for pyranometer 1, "EXT" for pyranometer 2. Nothing when the choice
// equals the reading; refused when it equals the other pyranometer's address.
WriteList nodeAddressWriteList(const QString &node_type, int chosen, const QString &reading,
                               const QString &otherReading);
// Model B: nothing while the reading is not a number or equals the typed
// value; refused outside 2 to 99 or when not a number.
WriteList sensitivityWriteList(const QString &typed, const QString &reading);
inline constexpr double kSensitivityMin = 2;
inline constexpr double kSensitivityMax = 99;
// [["PYR2_ENABLED", 1 or 0], ["update", 1]]
WriteArray pyr2WriteArray(bool enabled);

// ---- measurement modes ----------------------------------------------------

// ["new_rsb_mode", m], ["set_rsb_mode", 1], ["update", 1], ["work_mode", m], ["update", 1]
WriteArray modeChangeWriteArray(int m);
inline constexpr int kModeRSB = 1;
inline constexpr int kModeTSB = 2;
inline constexpr int kModeManual = 5;

// The band offset: 0, or a whole number of degrees from 5 to 15.
std::optional<int> bandOffsetValue(const QString &text);
inline constexpr int kOffsetMin = 5;
inline constexpr int kOffsetMax = 15;
// The manual band angle: 0 to 180 degrees, in whole tenths (rounded).
std::optional<int> manualAngleTenths(const QString &text);
inline constexpr double kManualAngleMax = 180;

// ["bandOffset", offset] and the mode-change write to RSB: six pairs.
WriteList rsbModeWriteList(const QString &offsetText);
WriteArray tsbModeWriteArray();
// ["new_rsb_mode", 5], ["set_rsb_mode", 1], ["update", 1], ["manualAngle", tenths], ["setAngle", 1]
WriteList manualModeWriteList(const QString &angleText);

// ---- custom GPS -----------------------------------------------------------

// The four custom GPS fields read and checked. A field is invalid when any
// of its parts is: month 1-12, day 1-31 and within its month (29 February in
// leap years only), year 1970-2105 (the unit counts unsigned seconds from
// 1970), hour 0-23, minute 0-59, all whole numbers; latitude -90 to 90 and
// longitude -180 to 180, stored in hundredths.
struct CustomGps {
    bool dateValid = false, timeValid = false, latitudeValid = false, longitudeValid = false;
    int day = 0, month = 0, year = 0, hour = 0, minute = 0;
    int latitude = 0, longitude = 0; // hundredths of a degree, rounded
    // A one-line reason for the first invalid field whose look alone does not
    // tell it ("" otherwise).
    QString reason;
    bool valid() const { return dateValid && timeValid && latitudeValid && longitudeValid; }
};
CustomGps checkCustomGps(const QString &date, const QString &time, const QString &latitude,
                         const QString &longitude);
inline constexpr int kCustomGpsYearMin = 1970;
inline constexpr int kCustomGpsYearMax = 2105;

// The eight custom GPS pairs, then ["update", 1] when the unit is in RSB, TSB
// or Manual mode (nine pairs); otherwise the mode-change write to RSB, so the
// unit also starts measuring (thirteen pairs). gps must be valid.
WriteArray customGpsWriteArray(const CustomGps &gps, const QString &mode);
// The thirteen-pair form whatever the mode (calibration uses it).
WriteArray customGpsLongWriteArray(const CustomGps &gps);
// [["Manual_GPS_mode", 0], ["update", 1]]
WriteArray stopCustomGpsWriteArray();

// ---- the whole list ---------------------------------------------------------

// Encodes every pair against the map as the worker will; throws
// CommError(BadValue) naming the first pair the unit cannot take.
void checkWriteArray(const RegisterMap &map, const WriteArray &writeArray);

// What a failed batch tells the user: the settings it did not change, by
// their names on the page, and the unit's answer.
QString failedBatchText(const WriteArray &writeArray, const QString &failure);

} // namespace veska
