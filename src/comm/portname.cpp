#include "portname.h"

#include <cstring>

namespace veska {

namespace {

struct Scheme {
    const char *prefix;
    PortKind kind;
};
constexpr Scheme kSchemes[] = {{"tcp://", PortKind::ModbusTcp}, {"rtu+tcp://", PortKind::RtuOverTcp}};

} // namespace

QString PortName::lineKey() const
{
    if (kind == PortKind::Serial)
        return text;
    const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host.toLower() + QLatin1Char(']')
                                                      : host.toLower();
    return QLatin1String(kind == PortKind::ModbusTcp ? "tcp://" : "rtu+tcp://") + h + QLatin1Char(':')
        + QString::number(port);
}

bool isNetworkPortName(const QString &text)
{
    for (const Scheme &s : kSchemes)
        if (text.startsWith(QLatin1String(s.prefix), Qt::CaseInsensitive))
            return true;
    return false;
}

bool sameLine(const QString &a, const QString &b)
{
    if (a == QLatin1String("None") || b == QLatin1String("None"))
        return false;
    const std::optional<PortName> x = parsePortName(a), y = parsePortName(b);
    if (!x || !y)
        return a == b;
    return x->lineKey() == y->lineKey();
}

std::optional<PortName> parsePortName(const QString &text, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<PortName> {
        if (error)
            *error = QStringLiteral("\"%1\" is not a network port: %2").arg(text, why);
        return std::nullopt;
    };
    PortName name;
    name.text = text;
    QString rest;
    for (const Scheme &s : kSchemes) {
        if (text.startsWith(QLatin1String(s.prefix), Qt::CaseInsensitive)) {
            name.kind = s.kind;
            rest = text.mid(int(std::strlen(s.prefix)));
        }
    }
    if (name.kind == PortKind::Serial)
        return name;

    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return fail(QStringLiteral("the IPv6 address has no closing \"]\""));
        name.host = rest.mid(1, close - 1);
        if (name.host.isEmpty() || !name.host.contains(QLatin1Char(':')))
            return fail(QStringLiteral("\"[%1]\" is not an IPv6 address").arg(name.host));
        const QString after = rest.mid(close + 1);
        if (!after.startsWith(QLatin1Char(':')))
            return fail(QStringLiteral("the port number is missing (HOST:PORT)"));
        portText = after.mid(1);
    } else {
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return fail(QStringLiteral("the port number is missing (HOST:PORT)"));
        name.host = rest.left(colon);
        portText = rest.mid(colon + 1);
        if (name.host.contains(QLatin1Char(':')))
            return fail(QStringLiteral("an IPv6 address is written in brackets, [::1]:PORT"));
    }
    if (name.host.isEmpty())
        return fail(QStringLiteral("the host is missing (HOST:PORT)"));
    for (const QChar c : name.host)
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('@'))
            return fail(QStringLiteral("\"%1\" is not a host name").arg(name.host));
    if (portText.isEmpty())
        return fail(QStringLiteral("the port number is missing (HOST:PORT)"));
    bool ok = false;
    const uint number = portText.toUInt(&ok);
    for (const QChar c : portText)
        ok = ok && c.isDigit();
    if (!ok || number < 1 || number > 65535)
        return fail(QStringLiteral("\"%1\" is not a port number (1 to 65535)").arg(portText));
    name.port = quint16(number);
    return name;
}

} // namespace veska
