#pragma once

#include <QString>
#include <QStringList>

namespace veska {

// What an archive may hold before it is refused whole.
struct ExtractLimits {
    qint64 maxTotalBytes = qint64(1) << 30; // all entries together, uncompressed
    int maxEntries = 10000;
    // Nor more than this many times the archive's own size (an installer
    // packs to a third or so; a bomb to a thousandth), counted while writing.
    qint64 maxRatio = 50;
};

// The archive's own name for an entry made safe to join below a folder:
// "\" read as "/", "." and empty components dropped. Empty with `problem`
// set when the name is absolute, a drive or UNC path, has a ".." component,
// a ":" anywhere or a reserved device name (CON, NUL, COM1, ...): the
// archive is for Windows, so those are refused everywhere.
QString safeEntryName(const QString &raw, QString *problem);

// Extracts every regular file of the zip archive into `destination`, a new
// folder of its own: the entries are written into a side folder beside it,
// which is renamed into place when all are complete (an older folder of the
// same name is replaced). The whole archive is judged first; any unsafe
// entry, symlink, other special file, two entries whose names differ at most
// in case, or too large a size refuses it, and nothing is written. Bytes
// beyond the limits found while writing stop it and remove what was written. Returns the extracted names; throws UpdateError.
QStringList extractArchive(const QString &zipPath, const QString &destination,
                           const ExtractLimits &limits = {});

} // namespace veska
