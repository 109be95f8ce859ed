#include "manifest.h"

#include <QStringDecoder>

namespace veska {

namespace {

QStringList versionParts(const QString &text)
{
    return text.split(QLatin1Char('.'));
}

// A text from outside, fit to quote in a message: control characters and
// invisible marks written as \uXXXX, cut to 40 characters.
QString quoted(const QString &text)
{
    QString out;
    for (QChar c : text.left(40)) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0xFEFF || u == 0x2028 || u == 0x2029 || c.isSurrogate())
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

void requireVersion(const QString &text, const char *what)
{
    if (!isValidVersion(text))
        throw UpdateError(QStringLiteral("%1 \"%2\" is not a version (1 to 4 numbers from 0 to 65535 "
                                         "without leading zeros, joined by dots)")
                              .arg(QString::fromLatin1(what), quoted(text)));
}

} // namespace

bool isValidVersion(const QString &text)
{
    const QStringList parts = versionParts(text);
    if (parts.size() > 4)
        return false;
    for (const QString &p : parts) {
        if (p.isEmpty() || p.size() > 5 || (p.size() > 1 && p.front() == QLatin1Char('0')))
            return false;
        int value = 0;
        for (QChar c : p) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 65535)
            return false;
    }
    return true;
}

Manifest parseManifest(const QByteArray &bytes)
{
    if (bytes.size() > kMaxManifestBytes)
        throw UpdateError(QStringLiteral("manifest of %1 bytes is larger than %2 bytes")
                              .arg(bytes.size())
                              .arg(kMaxManifestBytes));
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(body);
    if (utf8.hasError())
        throw UpdateError(QStringLiteral("manifest is not UTF-8 text"));

    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    Manifest m;
    m.version = lines.takeFirst().trimmed();
    requireVersion(m.version, "manifest version");
    // Text after the final line end gives a last, empty note line.
    if (lines.size() > kMaxManifestNoteLines)
        throw UpdateError(QStringLiteral("manifest has %1 note lines, more than %2")
                              .arg(lines.size())
                              .arg(kMaxManifestNoteLines));
    m.notes = lines;
    return m;
}

int compareSoftwareVersions(const QString &a, const QString &b)
{
    requireVersion(a, "version");
    requireVersion(b, "version");
    const QStringList pa = versionParts(a), pb = versionParts(b);
    for (qsizetype i = 0; i < 4; ++i) {
        const int x = i < pa.size() ? pa[i].toInt() : 0;
        const int y = i < pb.size() ? pb[i].toInt() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

int compareFirmwareVersions(const QString &a, const QString &b)
{
    requireVersion(a, "firmware version");
    requireVersion(b, "firmware version");
    // Up to 20 digits: compared as digit strings, not as a 64-bit number.
    auto number = [](const QString &v) {
        QString digits = firmwareDisplayVersion(v);
        while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
            digits.remove(0, 1);
        return digits;
    };
    const QString x = number(a), y = number(b);
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return x == y ? 0 : (x < y ? -1 : 1);
}

CheckOutcome softwareOutcome(const Manifest &manifest, const QString &currentVersion)
{
    if (compareSoftwareVersions(manifest.version, currentVersion) > 0)
        return {true, manifest.version, manifest.notes};
    return {};
}

CheckOutcome firmwareOutcome(const Manifest &manifest, const QString &currentVersion)
{
    if (compareFirmwareVersions(manifest.version, currentVersion) > 0)
        return {true, manifest.version, manifest.notes};
    return {};
}

CheckOutcome checkForUpdates(const QByteArray &manifest, const QString &currentVersion)
{
    return softwareOutcome(parseManifest(manifest), currentVersion);
}

CheckOutcome checkForFirmwareUpdates(const QByteArray &manifest, const QString &currentVersion)
{
    return firmwareOutcome(parseManifest(manifest), currentVersion);
}

QString firmwareDisplayVersion(const QString &version)
{
    QString digits = version;
    digits.remove(QLatin1Char('.'));
    return digits;
}

} // namespace veska
