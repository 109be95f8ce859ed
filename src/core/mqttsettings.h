#pragma once

#include <QString>

class QSettings;

namespace veska {

// The broker the logged rows are published to, group [Mqtt] of veska.conf.
// The password is a credential: it stays in this value and in that file, and
// no log line, label, report or other file receives it.
struct MqttSettings {
    QString host; // "": publishing is off
    int port = 1883;
    bool tls = false;
    QString caFile;
    QString certFile;
    QString keyFile;
    QString username;
    QString password;
    QString topicPrefix = QStringLiteral("veska");
    int qos = 1;

    bool enabled() const { return !host.isEmpty(); }
};

// Why a topic prefix cannot be used ("" when it can): MQTT wildcards or an
// empty level would make the topics something other than the system's own.
QString topicPrefixProblem(const QString &prefix);

// Reads the [Mqtt] group of an open veska.conf. A group that cannot be used
// (a bad topic prefix, port or qos) leaves publishing off and says why in
// problem, for the error log; a group without host is simply off.
struct MqttSettingsRead {
    MqttSettings settings;
    QString problem;
};
MqttSettingsRead readMqttSettings(QSettings &conf);

} // namespace veska
