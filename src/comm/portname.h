#pragma once

#include <QString>

#include <optional>

namespace veska {

// How a port's name says the unit is reached.
enum class PortKind {
    Serial,     // a serial port ("COM3", "/dev/ttyUSB0")
    ModbusTcp,  // "tcp://HOST:PORT": Modbus TCP, the unit identifier is the node
    RtuOverTcp, // "rtu+tcp://HOST:PORT": RTU frames carried unchanged on a TCP stream
};

struct PortName {
    PortKind kind = PortKind::Serial;
    QString host;     // without the brackets of an IPv6 literal
    quint16 port = 0; // network ports only
    QString text;     // the name as given

    bool isNetwork() const { return kind != PortKind::Serial; }
    // One line per key: the same host and port reached the same way.
    QString lineKey() const;
};

// The port a name means. A name with a network scheme must carry a host and a
// port number 1..65535; otherwise `error` names the text and what is wrong.
std::optional<PortName> parsePortName(const QString &text, QString *error = nullptr);

// True for a name with a network scheme, valid or not: baud, parity and stop
// bits mean nothing there.
bool isNetworkPortName(const QString &text);

// True when two port names reach the same line (a network name compared by
// scheme, host and port; a serial name as written). "None" is no line.
bool sameLine(const QString &a, const QString &b);

} // namespace veska
