#pragma once

#include <QString>

namespace veska {

enum class Parity { None, Even, Odd };

// "None", "Even", "Odd" as the settings files write them.
QString parityText(Parity parity);
// Accepts "None", "Even", "Odd" in any case, and "N", "E", "O"; false otherwise.
bool parityFromText(const QString &text, Parity &out);
// 'N', 'E', 'O' as serial libraries name them.
char parityLetter(Parity parity);

// The settings a control unit can hold: node 1 to 100, and one of the five
// baud rates of its list.
inline constexpr int kMinNode = 1;
inline constexpr int kMaxNode = 100;
bool isUnitBaudrate(int baudrate);

// The serial line and node a control unit is spoken to with.
struct CommSettings {
    QString comport = QStringLiteral("None");
    int baudrate = 19200;
    Parity parity = Parity::Even;
    int stopbits = 1;
    int node = 1;

    // The unit's factory settings: node 1, 19200 baud, 8 data bits, even, 1.
    static CommSettings factory(const QString &port = QStringLiteral("None"))
    {
        CommSettings s;
        s.comport = port;
        return s;
    }
};

// The five line fields that the record and each of its workers carry under
// the same names (comport, baudrate, parity, stopbits, node).
template <typename Holder>
CommSettings commSettingsOf(const Holder &h)
{
    CommSettings s;
    s.comport = h.comport;
    s.baudrate = h.baudrate;
    s.parity = h.parity;
    s.stopbits = h.stopbits;
    s.node = h.node;
    return s;
}

template <typename Holder>
void assignCommSettings(Holder &h, const CommSettings &s)
{
    h.comport = s.comport;
    h.baudrate = s.baudrate;
    h.parity = s.parity;
    h.stopbits = s.stopbits;
    h.node = s.node;
}

} // namespace veska
