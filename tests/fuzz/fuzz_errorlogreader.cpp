// The error log as the viewer reads it, and the text an entry is written
// with: the viewer shows at most its bounds in whole lines, and an entry is
// one line without control characters or a credential.
#include "core/credentials.h"
#include "core/errorlog.h"
#include "errors/errorlogview.h"

#include "fuzzcheck.h"
#include "fuzzscratch.h"

#include <QFile>

using namespace veska;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = fuzzScratchDir() + QStringLiteral("/errorLog.log");
    static const bool remembered = [] {
        rememberCredentials({QStringLiteral("rT/9f+8e=7d 6c\"5b")});
        return true;
    }();
    (void)remembered;
    if (size < 1)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data) + 1;
    const qsizetype n = qsizetype(size - 1);
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes, n);
    }
    // Small bounds, so the cuts are reached.
    const qint64 maxBytes = 1 + data[0] % 64;
    const qsizetype maxLines = 1 + (data[0] >> 6);
    bool cut = false;
    try {
        const QStringList lines = readErrorLogLines(path, &cut, maxBytes, maxLines);
        FUZZ_CHECK(lines.size() <= maxLines, "no more lines than the bound");
        qsizetype chars = 0;
        for (const QString &l : lines) {
            FUZZ_CHECK(!l.contains(QLatin1Char('\n')) && !l.contains(QChar(0)), "a line holds no line feed or NUL");
            chars += l.size();
        }
        FUZZ_CHECK(chars <= maxBytes, "no more text than the bytes read");
        FUZZ_CHECK(cut || n <= maxBytes, "a log larger than the bound is said to be cut");
    } catch (const ErrorLogError &) {
    }

    const QString entry = ErrorLog::entryText(QString::fromUtf8(bytes, n));
    for (QChar c : entry) {
        const char16_t u = c.unicode();
        FUZZ_CHECK(u == u'\t' || (u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0)),
                   "an entry holds no control character");
    }
    FUZZ_CHECK(!entry.contains(QStringLiteral("rT/9f+8e=7d 6c\"5b")), "an entry holds no credential");
    return 0;
}
