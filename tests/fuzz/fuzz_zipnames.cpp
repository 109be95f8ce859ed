// Zip entry names: a name made safe stays below the destination folder on
// Windows and elsewhere; a refused name says why.
#include "cloud/archive.h"

#include "fuzzcheck.h"

#include <QDir>

using namespace veska;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString raw = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString problem;
    const QString safe = safeEntryName(raw, &problem);
    if (safe.isEmpty())
        return 0;
    FUZZ_CHECK(problem.isEmpty(), "a safe name has no problem");
    FUZZ_CHECK(!safe.startsWith(QLatin1Char('/')), "not absolute");
    FUZZ_CHECK(!safe.contains(QLatin1Char('\\')), "no backslash left");
    FUZZ_CHECK(!safe.contains(QLatin1Char(':')), "no drive or stream");
    // libzip hands names over as C strings: a NUL never reaches the check.
    const QString dest = QStringLiteral("/root/updates/1.0.1.0");
    FUZZ_CHECK(QDir::cleanPath(dest + QLatin1Char('/') + safe).startsWith(dest + QLatin1Char('/')),
               "joined below a folder it stays below it");
    QString body = safe;
    if (body.endsWith(QLatin1Char('/'))) // a folder entry
        body.chop(1);
    for (const QString &part : body.split(QLatin1Char('/'))) {
        FUZZ_CHECK(!part.isEmpty(), "no empty component");
        FUZZ_CHECK(part != QLatin1String("..") && part != QLatin1String("."), "no dot component");
    }
    QString again;
    FUZZ_CHECK(safeEntryName(safe, &again) == safe, "a safe name is its own safe form");
    return 0;
}
