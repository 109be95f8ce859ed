#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace veska {

// The three code registers of the unit, keyed by the decimal text of the
// value as the poll worker delivers it ("N/A" included). A code outside a
// table is a CodeError, never a crash.

class StatusFlagTable {
public:
    // "11" -> "Reserved, No GPS, Offset Error"; "0" -> "No Flags"; "N/A" -> "N/A".
    QString at(const QString &code) const;
    bool contains(const QString &code) const;
    // The bit names in order: "Reserved", "No GPS", "No Calibration", "Offset Error", "No Motor".
    static const QStringList &bitNames();
};

struct ParityStopBits {
    QString parity;   // "None", "Odd", "Even" or "N/A"
    QString stopbits; // "1", "2" or "N/A"
};

class ParitySBTable {
public:
    ParityStopBits at(const QString &code) const;
    bool contains(const QString &code) const;
    // 256 × parity + stop bits for a real choice, e.g. ("Even", "1") -> 513.
    int codeOf(const QString &parity, const QString &stopbits) const;
    const QList<QPair<QString, ParityStopBits>> &entries() const;
};

class ModeTable {
public:
    QString at(const QString &code) const;
    bool contains(const QString &code) const;
    // "Manual" -> 5
    int codeOf(const QString &mode) const;
    const QList<QPair<QString, QString>> &entries() const;
};

extern const StatusFlagTable StatusFlag_Dict;
extern const ParitySBTable paritySB_Dict;
extern const ModeTable rsbModeDict;

} // namespace veska
