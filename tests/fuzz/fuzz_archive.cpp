// Zip archive bytes through the extractor, into a folder on the RAM disk: an
// archive is extracted whole below its folder, or refused with nothing left.
#include "cloud/archive.h"
#include "cloud/manifest.h"

#include "fuzzcheck.h"
#include "fuzzscratch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using namespace veska;

namespace {

QStringList everythingBelow(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString root = [] {
        const QString r = fuzzScratchDir() + QStringLiteral("/archive");
        QDir().mkpath(r);
        return r;
    }();
    const QString zip = root + QStringLiteral("/a.zip");
    const QString dest = root + QStringLiteral("/updates/1.0.1.0");
    {
        QFile f(zip);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(reinterpret_cast<const char *>(data), qsizetype(size));
    }
    ExtractLimits limits;
    limits.maxTotalBytes = 1 << 20;
    limits.maxEntries = 200;
    try {
        const QStringList names = extractArchive(zip, dest, limits);
        qint64 total = 0;
        for (const QString &name : names) {
            const QFileInfo info(dest + QLatin1Char('/') + name);
            FUZZ_CHECK(info.isFile() && !info.isSymLink(), "every name extracted is a regular file");
            FUZZ_CHECK(info.canonicalFilePath().startsWith(QFileInfo(dest).canonicalFilePath() + QLatin1Char('/')),
                       "every file lies below the folder");
            total += info.size();
        }
        FUZZ_CHECK(total <= limits.maxTotalBytes, "no more bytes than the cap");
        FUZZ_CHECK(total <= std::max<qint64>(qint64(size) * limits.maxRatio, 0), "no more than the ratio allows");
    } catch (const UpdateError &) {
        FUZZ_CHECK(!QFileInfo::exists(dest) && !QFileInfo::exists(root + QStringLiteral("/updates/.1.0.1.0.partial")),
                   "a refused archive leaves nothing");
    }
    // Nothing was written outside the updates folder.
    for (const QString &p : everythingBelow(root))
        FUZZ_CHECK(p == QLatin1String("a.zip") || p == QLatin1String("updates") || p.startsWith(QLatin1String("updates/")),
                   "nothing outside updates/");
    QDir(root + QStringLiteral("/updates")).removeRecursively();
    return 0;
}
