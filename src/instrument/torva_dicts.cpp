#include "torva_dicts.h"

#include "core/errors.h"
#include "core/numbertext.h"

namespace veska {

const StatusFlagTable StatusFlag_Dict;
const ParitySBTable paritySB_Dict;
const ModeTable rsbModeDict;

namespace {
const QString kNA = QStringLiteral("N/A");

bool flagCode(const QString &code, std::int64_t &value)
{
    return parseInteger(code, value) && value >= 0 && value <= 31 && QString::number(value) == code;
}
} // namespace

const QStringList &StatusFlagTable::bitNames()
{
    static const QStringList names{QStringLiteral("Reserved"), QStringLiteral("No GPS"),
                                   QStringLiteral("No Calibration"), QStringLiteral("Offset Error"),
                                   QStringLiteral("No Motor")};
    return names;
}

bool StatusFlagTable::contains(const QString &code) const
{
    std::int64_t v = 0;
    return code == kNA || flagCode(code, v);
}

QString StatusFlagTable::at(const QString &code) const
{
    if (code == kNA)
        return kNA;
    std::int64_t v = 0;
    if (!flagCode(code, v))
        throw CodeError(QStringLiteral("status flags code \"%1\" is not in the table").arg(code));
    if (v == 0)
        return QStringLiteral("No Flags");
    QStringList set;
    for (int bit = 0; bit < bitNames().size(); ++bit)
        if (v & (1 << bit))
            set << bitNames()[bit];
    return set.join(QStringLiteral(", "));
}

const QList<QPair<QString, ParityStopBits>> &ParitySBTable::entries() const
{
    static const QList<QPair<QString, ParityStopBits>> table{
        {QStringLiteral("1"), {QStringLiteral("None"), QStringLiteral("1")}},
        {QStringLiteral("2"), {QStringLiteral("None"), QStringLiteral("2")}},
        {QStringLiteral("257"), {QStringLiteral("Odd"), QStringLiteral("1")}},
        {QStringLiteral("258"), {QStringLiteral("Odd"), QStringLiteral("2")}},
        {QStringLiteral("513"), {QStringLiteral("Even"), QStringLiteral("1")}},
        {QStringLiteral("514"), {QStringLiteral("Even"), QStringLiteral("2")}},
        {kNA, {kNA, kNA}},
    };
    return table;
}

bool ParitySBTable::contains(const QString &code) const
{
    for (const auto &[key, value] : entries())
        if (key == code)
            return true;
    return false;
}

ParityStopBits ParitySBTable::at(const QString &code) const
{
    for (const auto &[key, value] : entries())
        if (key == code)
            return value;
    throw CodeError(QStringLiteral("parity/stop bits code \"%1\" is not in the table").arg(code));
}

int ParitySBTable::codeOf(const QString &parity, const QString &stopbits) const
{
    for (const auto &[key, value] : entries())
        if (key != kNA && value.parity == parity && value.stopbits == stopbits)
            return key.toInt();
    throw CodeError(QStringLiteral("no parity/stop bits code for \"%1\" and \"%2\"").arg(parity, stopbits));
}

const QList<QPair<QString, QString>> &ModeTable::entries() const
{
    static const QList<QPair<QString, QString>> table{
        {QStringLiteral("0"), QStringLiteral("Insufficient Sats")},
        {QStringLiteral("1"), QStringLiteral("RSB")},
        {QStringLiteral("2"), QStringLiteral("TSB")},
        {QStringLiteral("3"), QStringLiteral("Calibration")},
        {QStringLiteral("4"), QStringLiteral("Engine Off")},
        {QStringLiteral("5"), QStringLiteral("Manual")},
        {kNA, kNA},
    };
    return table;
}

bool ModeTable::contains(const QString &code) const
{
    for (const auto &[key, value] : entries())
        if (key == code)
            return true;
    return false;
}

QString ModeTable::at(const QString &code) const
{
    for (const auto &[key, value] : entries())
        if (key == code)
            return value;
    throw CodeError(QStringLiteral("mode code \"%1\" is not in the table").arg(code));
}

int ModeTable::codeOf(const QString &mode) const
{
    for (const auto &[key, value] : entries())
        if (key != kNA && value == mode)
            return key.toInt();
    throw CodeError(QStringLiteral("no mode code for \"%1\"").arg(mode));
}

} // namespace veska
