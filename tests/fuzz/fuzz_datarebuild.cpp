// The data-file rebuild after a change of the chosen variables: no row is
// lost, the time stamps keep their order, and every row has at least the
// new header's fields.
#include "datafiles/datafiles.h"

#include "fuzzcheck.h"
#include "fuzzscratch.h"

#include <QFile>

using namespace veska;

namespace {

void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

QStringList readLines(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? textLines(QString::fromUtf8(f.readAll())) : QStringList{};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray all(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    // The data file, then after a NUL the backup file (without a NUL an empty
    // backup file, or none).
    const qsizetype cut = all.indexOf('\0');
    const QByteArray dataBytes = cut < 0 ? all : all.left(cut);
    const QByteArray backupBytes = cut < 0 ? QByteArray() : all.mid(cut + 1);

    RebuildJob job;
    job.storable = {QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("DHI"), QStringLiteral("pyr1_temp")};
    job.dataPath = fuzzScratchDir() + QStringLiteral("/day.txt");
    job.backupPath = fuzzScratchDir() + QStringLiteral("/backup.txt");
    job.chosen = data[0] & 1 ? QStringList{QStringLiteral("DNI"), QStringLiteral("pyr1_temp")}
                             : QStringList{QStringLiteral("GHI")};
    job.delimiter = data[0] & 2 ? QStringLiteral("\t") : QStringLiteral(",");
    job.dateLine = QStringLiteral("Date: 03/15/2024");
    put(job.dataPath, dataBytes);
    if (cut < 0 && data[0] & 4)
        QFile::remove(job.backupPath); // no backup at all: every row keeps its own values
    else
        put(job.backupPath, backupBytes);
    const QStringList before = textLines(QString::fromUtf8(dataBytes)); // as the file reads back
    try {
        rebuildDataFileOnDisk(job);
    } catch (const DataFileError &) {
        FUZZ_CHECK(readLines(job.dataPath) == before, "a refused rebuild leaves the old file whole");
        return 0;
    }
    const QStringList after = readLines(job.dataPath);
    FUZZ_CHECK(after.size() >= 2, "the new file has its date and header");
    // The old file's stamps are copied as they stand (a hand-edited stamp may
    // even hold the new delimiter), each followed by the new fields.
    QStringList oldStamps;
    for (qsizetype i = 2; i < before.size(); ++i)
        if (!before[i].isEmpty())
            oldStamps << splitRow(before[i]).value(0);
    FUZZ_CHECK(after.size() - 2 == oldStamps.size(), "no row lost, none added");
    for (qsizetype k = 0; k < oldStamps.size(); ++k) {
        const QString &row = after[k + 2];
        FUZZ_CHECK(row.startsWith(oldStamps[k] + job.delimiter), "the stamps keep their order");
        FUZZ_CHECK(row.count(job.delimiter) >= job.chosen.size(), "every row has at least the header's fields");
    }
    return 0;
}
