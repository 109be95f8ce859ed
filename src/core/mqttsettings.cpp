#include "mqttsettings.h"

#include <QSettings>

namespace veska {

QString topicPrefixProblem(const QString &prefix)
{
    if (prefix.contains(QLatin1Char('#')) || prefix.contains(QLatin1Char('+')))
        return QStringLiteral("the topic prefix \"%1\" holds an MQTT wildcard (# or +)").arg(prefix);
    if (prefix.isEmpty() || prefix.split(QLatin1Char('/')).contains(QString()))
        return QStringLiteral("the topic prefix \"%1\" has an empty level").arg(prefix);
    if (prefix.contains(QChar(0)))
        return QStringLiteral("the topic prefix holds a NUL character");
    return {};
}

MqttSettingsRead readMqttSettings(QSettings &conf)
{
    MqttSettingsRead out;
    MqttSettings &s = out.settings;
    conf.beginGroup(QStringLiteral("Mqtt"));
    const auto text = [&](const char *key) { return conf.value(QLatin1String(key)).toString().trimmed(); };
    s.host = text("host");
    const QString tls = text("tls").toLower();
    s.tls = tls == QLatin1String("true") || tls == QLatin1String("1") || tls == QLatin1String("yes");
    s.port = s.tls ? 8883 : 1883;
    s.caFile = text("caFile");
    s.certFile = text("certFile");
    s.keyFile = text("keyFile");
    s.username = text("username");
    // Not trimmed: blanks may be part of a password.
    s.password = conf.value(QStringLiteral("password")).toString();
    if (conf.contains(QStringLiteral("topicPrefix")))
        s.topicPrefix = text("topicPrefix");
    const QString port = text("port");
    const QString qos = text("qos");
    conf.endGroup();

    QString problem;
    if (!tls.isEmpty() && !s.tls && tls != QLatin1String("false") && tls != QLatin1String("0")
        && tls != QLatin1String("no"))
        problem = QStringLiteral("tls is \"%1\", not true or false").arg(tls);
    if (!port.isEmpty()) {
        bool ok = false;
        const int p = port.toInt(&ok);
        if (!ok || p < 1 || p > 65535)
            problem = QStringLiteral("the port \"%1\" is not a port number (1 to 65535)").arg(port);
        else
            s.port = p;
    }
    if (!qos.isEmpty()) {
        if (qos == QLatin1String("0") || qos == QLatin1String("1"))
            s.qos = qos.toInt();
        else
            problem = QStringLiteral("qos \"%1\" is neither 0 nor 1").arg(qos);
    }
    if (s.certFile.isEmpty() != s.keyFile.isEmpty())
        problem = QStringLiteral("certFile and keyFile go together");
    if (const QString p = topicPrefixProblem(s.topicPrefix); !p.isEmpty())
        problem = p;
    if (!problem.isEmpty() && s.enabled()) {
        out.problem = QStringLiteral("MQTT publishing is off: ") + problem + QStringLiteral(" ([Mqtt] in veska.conf)");
        s.host.clear();
    }
    return out;
}

} // namespace veska
