/*
 * Turns what is known of the unit's mode into the batches that the installation guide, band
 * calibration and factory reset write, or into a yes or no. The functions keep no state and send
 * nothing: the caller remembers the earlier mode and writes the returned batch. For the guide,
 * installationRestoreFor makes the decision as a value to keep, and installationRestoreWriteArray
 * later turns it into pairs.
 */
#include "procedurelogic.h"

#include "instrument/torva_dicts.h"
#include "instrument/writelists.h"

#include <QFileInfo>


namespace veska {

namespace {

WritePair pair(const char *key, int value)
{
    return {QString::fromLatin1(key), value};
}

bool validManualAngle(const QString &text)
{
    return manualAngleTenths(text.trimmed()).has_value();
}

} // namespace

// An earlier mode other than RSB or Manual gives Kind::None. The angle is kept as trimmed text,
// the same form validManualAngle judged, and is parsed again when the batch is built.
InstallationRestore installationRestoreFor(const QString &preInstallationMode, const QString &bandAngleShown,
                                           const QString &manualAngleField)
{
    if (preInstallationMode == QLatin1String("RSB"))
        return {InstallationRestore::Kind::RSB, {}};
    if (preInstallationMode != QLatin1String("Manual"))
        return {};
    if (validManualAngle(bandAngleShown))
        return {InstallationRestore::Kind::Manual, bandAngleShown.trimmed()};
    if (validManualAngle(manualAngleField))
        return {InstallationRestore::Kind::Manual, manualAngleField.trimmed()};
    return {};
}

bool calibrationMayStart(const QString &mode)
{
    // The match is exact and case-sensitive: "rsb" is refused.
    for (const char *known : {"RSB", "TSB", "Manual", "Engine Off"})
        if (mode == QLatin1String(known))
            return true;
    return false;
}

WriteArray calibrationModeWriteArray()
{
    return {pair("new_rsb_mode", 3), pair("set_rsb_mode", 1), pair("update", 1)};
}

WriteArray saveBandPositionWriteArray()
{
    return {pair("set_cal", 1)};
}

std::optional<WriteArray> calibrationRestoreWriteArray(const QString &lastMode)
{
    // The dictionary leads from code to text, so the code is found by searching the entries; the
    // first match wins, and an entry whose code is not an integer is passed over.
    for (const auto &[code, text] : rsbModeDict.entries()) {
        bool ok = false;
        const int c = code.toInt(&ok);
        if (ok && text == lastMode)
            return WriteArray{pair("new_rsb_mode", c), pair("set_rsb_mode", 1), pair("update", 1)};
    }
    return std::nullopt;
}

// A pending calibration mode restores whatever else holds. Otherwise, saved with the unit at "RSB"
// gives false, and so does an unsaved calibration even if the unit reports "Calibration".
bool calibrationCloseRestores(bool calbMode, bool saved, const QString &unitMode)
{
    if (calbMode)
        return true;
    return saved && unitMode == QLatin1String("Calibration");
}

WriteArray factoryResetWriteArray()
{
    return {pair("resetAll", 1), pair("update", 1)};
}

bool factoryResetAcknowledged(int pairsWritten)
{
    // "resetAll" is the first pair of the batch, so a count of 1 already means it was taken, even
    // when "update" was not.
    return pairsWritten >= 1;
}

QString settingsCopyPath(const QString &settingsFilePath, const QDateTime &when)
{
    // completeBaseName drops only the last suffix, so "unit.a.txt" keeps "unit.a" before
    // "_before-reset_".
    const QFileInfo info(settingsFilePath);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_before-reset_")
           + when.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QLatin1Char('.') + info.suffix();
}

} // namespace veska

namespace veska {

WriteArray installationStartWriteArray()
{
    return modeChangeWriteArray(kModeTSB);
}

std::optional<WriteArray> installationRestoreWriteArray(const InstallationRestore &restore)
{
    switch (restore.kind) {
    case InstallationRestore::Kind::None:
        return std::nullopt;
    case InstallationRestore::Kind::RSB:
        return modeChangeWriteArray(kModeRSB);
    case InstallationRestore::Kind::Manual:
        // A list that writes() turns down becomes nullopt, so the caller sees the same answer as
        // for Kind::None.
        if (const WriteList list = manualModeWriteList(restore.angleText); list.writes())
            return list.pairs;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace veska
