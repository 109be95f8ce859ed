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

// The node addresses a control unit can hold (its baud rates: baudrateList()).
inline constexpr int kMinNode = 1;
inline constexpr int kMaxNode = 100;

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

} // namespace veska
