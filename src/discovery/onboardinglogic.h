#pragma once

// The decisions of finding and adding a system, as plain functions of data.

#include "core/commsettings.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace veska {

// The model a sensor model code names, and its tile image.
struct RecognisedModel {
    QString model;
    QString image;
    bool supported = true;
};
// A substring test on the decimal text: "3" (so 13 or 9003 too) is
// "TX-7RX Arvo", else "9002" is "TX4-Arvo". Any other code is no model this
// program can speak to: its tile says so ("Not supported (5)") and cannot be saved.
RecognisedModel recogniseModel(const QString &modelCode);

// The enumerated ports that no registered system uses, in enumeration order.
QStringList portsToCheck(const QStringList &enumerated, const QStringList &registeredPorts);

// The settings a unit is configured to, as a listen read them.
struct ListenSettings {
    int node = 1;
    int baudrate = 19200;
    QString parity;   // "None", "Odd" or "Even"
    QString stopbits; // "1" or "2"
};
// From the node, parity/stop-bits and baud-rate register texts; 11520 stands
// for 115200. Throws CodeError for a parity/stop-bits code outside the table
// and for register texts that are no settings a unit can have, so a listen
// never registers half-known settings.
ListenSettings listenSettingsFrom(const QString &nodeText, const QString &paritySBText, const QString &baudText);

// The manual-add form's texts as line settings: "NONE"/"EVEN"/other = odd,
// "1"/"2" stop bits; baud rate and node as integers.
CommSettings manualCommSettings(const QString &comport, const QString &baudrate, const QString &parity,
                                const QString &stopbits, const QString &node);
// The listen texts as line settings ("Even", "Odd", "None"; "1", "2").
CommSettings listenCommSettings(const QString &comport, const ListenSettings &listen);

// The first empty tile 1 to 4, or 0 when all four are taken.
int firstEmptyTile(const std::array<bool, 4> &filled);

// The screen a completed search ends on.
enum class SearchEnd { Results, NoInstruments, PowerCycle };
SearchEnd searchEnd(bool tile1Filled, const QString &addingCheckpoint);

// Why a unit at `candidate` cannot be registered: a registered system is
// already at its line and node. "" when it can.
QString registrationRefusal(const QList<CommSettings> &registered, const CommSettings &candidate);

// A port text of the form as stored in a record: "- Select -" is "None".
QString storedPort(const QString &portText);

// "<programDirectory>/Data/<model without spaces>_<serial>/"
QString dataFolderFor(const QString &programDirectory, const QString &model, const QString &serialNo);

} // namespace veska
