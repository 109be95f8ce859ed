#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace veska {

// A failure of an update check or download (bad manifest, refused archive,
// cloud answer that cannot be used).
VESKA_ERROR_TYPE(UpdateError);

// Limits on what a manifest may hold; anything beyond is refused.
inline constexpr qsizetype kMaxManifestBytes = 64 * 1024;
inline constexpr qsizetype kMaxManifestNoteLines = 100;

// A version manifest: line 1 the version, every further line a note.
struct Manifest {
    QString version;
    QStringList notes;
};

// What a check tells its caller: newer, the manifest's version text and its
// notes; or not newer with both empty.
struct CheckOutcome {
    bool newer = false;
    QString version;
    QStringList notes;
    friend bool operator==(const CheckOutcome &, const CheckOutcome &) = default;
};

// 1 to 4 decimal numbers joined by dots, each from 0 to 65535 and written
// without leading zeros ("01.2" is not a version).
bool isValidVersion(const QString &text);

// Decodes the manifest bytes (UTF-8, a leading BOM dropped) and splits them
// into lines; a CR ending a line is dropped only where present. Throws
// UpdateError for a manifest over 64 KB, over 100 note lines, not UTF-8 or
// with a bad version line.
Manifest parseManifest(const QByteArray &bytes);

// Software versions compare number by number, missing numbers counting as 0
// (1.1.0.0 is newer than 1.0.10.0). Both must be valid versions.
int compareSoftwareVersions(const QString &a, const QString &b);

// Firmware versions compare by their digits as one decimal number, the way
// the unit counts them (1.0.5 stands for firmware 105).
int compareFirmwareVersions(const QString &a, const QString &b);

// The checks' decisions. Throw UpdateError when the current version is not
// a version.
CheckOutcome softwareOutcome(const Manifest &manifest, const QString &currentVersion);
CheckOutcome firmwareOutcome(const Manifest &manifest, const QString &currentVersion);

// The two checks on a downloaded manifest: parse it and decide. Throw
// UpdateError for a bad manifest or current version.
CheckOutcome checkForUpdates(const QByteArray &manifest, const QString &currentVersion);
CheckOutcome checkForFirmwareUpdates(const QByteArray &manifest, const QString &currentVersion);

// The firmware row shows the version with its dots removed (1.0.5 as 105).
QString firmwareDisplayVersion(const QString &version);

} // namespace veska
