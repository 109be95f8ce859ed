#pragma once

// The topics and the JSON of a published row: an interface collectors build
// on (README, "Publishing to an MQTT broker"), so it changes only with care.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace veska {

// Who the rows are from and where they are.
struct PublishedSystem {
    QString system;     // the data folder's name, "TX-7RXArvo_1234"
    QString model;      // "TX-7RX Arvo"
    QString serialNo;   // "1234", published as a number when it is one
    QString dataFolder; // the system's data folder: the cursor file
    QString dataFilepath; // the folder of the day's data files
};

// "<prefix>/<system>/row" and the retained "<prefix>/<system>/status".
QString rowTopic(const QString &prefix, const QString &system);
QString statusTopic(const QString &prefix, const QString &system);
inline const QByteArray kStatusOnline = QByteArrayLiteral("online");
inline const QByteArray kStatusOffline = QByteArrayLiteral("offline");

// A value's JSON: the number as written when it is a JSON number, a number
// text JSON spells otherwise (".5", "+2") rewritten, "null" for "N/A" and
// anything that is not a finite number.
QByteArray jsonValue(const QString &text);

// {"system": ..., "model": ..., "serialNo": 1234, "time": "2026-12-21T09:45:00Z",
//  "values": {"GHI": 812.5, ...}}; values in column order. flags (the row's
// failed quality checks) is added when known.
QByteArray rowPayload(const PublishedSystem &system, const QDateTime &utc, const QStringList &keys,
                      const QStringList &values, const std::optional<QStringList> &flags = std::nullopt);

} // namespace veska
