#pragma once

// The decisions of the installation guide, the band calibration and the
// factory reset: which batch each step writes, from the unit's mode as the
// refresh last showed it.

#include "comm/commthread.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace veska {

// ---- installation guide ---------------------------------------------------

// What leaving the guide writes back, from the mode the unit had at BEGIN.
struct InstallationRestore {
    enum class Kind {
        None,   // the unit stays in TSB
        RSB,    // the mode-change write to RSB
        Manual, // the Manual mode list with angleText
    };
    Kind kind = Kind::None;
    // Manual: the band angle to hold, as the page showed it.
    QString angleText;
};
// Manual restores the band angle the page showed at BEGIN when that is a
// valid manual angle, else the angle in the page's manual angle field; with
// neither there is no complete Manual list and nothing is written.
InstallationRestore installationRestoreFor(const QString &preInstallationMode, const QString &bandAngleShown,
                                           const QString &manualAngleField);

// ---- band calibration -----------------------------------------------------

// The modes "Next" may take as the one to restore: any other ("N/A", empty,
// "Insufficient Sats", "Calibration" itself) has no way back.
bool calibrationMayStart(const QString &mode);
// ["new_rsb_mode", 3], ["set_rsb_mode", 1], ["update", 1]
WriteArray calibrationModeWriteArray();
// ["set_cal", 1]
WriteArray saveBandPositionWriteArray();
// ["new_rsb_mode", code of lastMode], ["set_rsb_mode", 1], ["update", 1];
// nothing when lastMode has no code.
std::optional<WriteArray> calibrationRestoreWriteArray(const QString &lastMode);

// Whether leaving the guide writes the restore batch: while calibration mode
// was requested and not saved, and after a saved calibration while the unit
// still reports "Calibration".
bool calibrationCloseRestores(bool calbMode, bool saved, const QString &unitMode);

// ---- factory reset --------------------------------------------------------

// ["resetAll", 1], ["update", 1]
WriteArray factoryResetWriteArray();
// The unit took "resetAll": only then does the record follow it to the
// factory settings.
bool factoryResetAcknowledged(int pairsWritten);
// "<base>_before-reset_<yyyyMMdd-HHmmss>.txt" beside the settings file.
QString settingsCopyPath(const QString &settingsFilePath, const QDateTime &when);

} // namespace veska

namespace veska {

// The mode-change write to TSB, before the guide shows.
WriteArray installationStartWriteArray();
// The batch leaving the guide writes; nothing for Kind::None.
std::optional<WriteArray> installationRestoreWriteArray(const InstallationRestore &restore);

} // namespace veska
