#include "payload.h"

#include "core/numbertext.h"
#include "datafiles/datafiles.h"

#include <cmath>

namespace veska {

namespace {

// RFC 8259's number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(QStringView s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto digit = [&](qsizetype at) { return at < n && s[at] >= u'0' && s[at] <= u'9'; };
    if (i < n && s[i] == u'-')
        ++i;
    if (!digit(i))
        return false;
    if (s[i] == u'0')
        ++i;
    else
        while (digit(i))
            ++i;
    if (i < n && s[i] == u'.') {
        ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    return i == n;
}

void appendString(QByteArray &out, const QString &text)
{
    out += '"';
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0')).toLatin1();
        } else {
            out += QString(ch).toUtf8();
        }
    }
    out += '"';
}

} // namespace

QString rowTopic(const QString &prefix, const QString &system)
{
    return prefix + QLatin1Char('/') + system + QStringLiteral("/row");
}

QString statusTopic(const QString &prefix, const QString &system)
{
    return prefix + QLatin1Char('/') + system + QStringLiteral("/status");
}

QByteArray jsonValue(const QString &text)
{
    const QString t = text.trimmed();
    if (isJsonNumber(t))
        return t.toLatin1();
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return QByteArrayLiteral("null");
    return realText(v).toLatin1();
}

QByteArray rowPayload(const PublishedSystem &system, const QDateTime &utc, const QStringList &keys,
                      const QStringList &values, const std::optional<QStringList> &flags)
{
    QByteArray out;
    out.reserve(64 + 24 * keys.size());
    out += "{\"system\":";
    appendString(out, system.system);
    out += ",\"model\":";
    appendString(out, system.model);
    out += ",\"serialNo\":";
    if (isJsonNumber(system.serialNo))
        out += system.serialNo.toLatin1();
    else
        appendString(out, system.serialNo);
    out += ",\"time\":";
    appendString(out, utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    out += ",\"values\":{";
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i)
            out += ',';
        appendString(out, keys[i]);
        out += ':';
        out += i < values.size() ? jsonValue(values[i]) : QByteArrayLiteral("null");
    }
    out += '}';
    if (flags) {
        out += ",\"flags\":[";
        for (qsizetype i = 0; i < flags->size(); ++i) {
            if (i)
                out += ',';
            appendString(out, flags->at(i));
        }
        out += ']';
    }
    out += '}';
    return out;
}

} // namespace veska
