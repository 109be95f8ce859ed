#include "onboardinglogic.h"

#include <QCoreApplication>

#include "core/errors.h"
#include "comm/portname.h"
#include "core/numbertext.h"
#include "instrument/torva.h"
#include "instrument/torva_dicts.h"

namespace veska {

RecognisedModel recogniseModel(const QString &modelCode)
{
    if (modelCode.contains(QLatin1Char('3')))
        return {QStringLiteral("TX-7RX Arvo"), QStringLiteral("/TX7Arvo.jpg")};
    if (modelCode.contains(QLatin1String("9002")))
        return {QStringLiteral("TX4-Arvo"), QStringLiteral("/TX4Arvo.png")};
    return {QCoreApplication::translate("veska::onboarding", "Not supported (%1)").arg(modelCode),
            QStringLiteral("/blank.png"), false};
}

QStringList portsToCheck(const QStringList &enumerated, const QStringList &registeredPorts)
{
    QStringList ports;
    for (const QString &p : enumerated)
        if (!registeredPorts.contains(p) && !ports.contains(p))
            ports << p;
    return ports;
}

namespace {

int wholeNumber(const QString &text, const char *what)
{
    std::int64_t value = 0;
    if (!parseInteger(text, value) || value < 0 || value > 65535)
        throw CodeError(QStringLiteral("the %1 register reads \"%2\"").arg(QLatin1String(what), text));
    return int(value);
}

} // namespace

ListenSettings listenSettingsFrom(const QString &nodeText, const QString &paritySBText, const QString &baudText)
{
    ListenSettings s;
    const int node = wholeNumber(nodeText, "node");
    if (node < 1 || node > 247)
        throw CodeError(QStringLiteral("node %1 is not a slave address").arg(node));
    s.node = node;
    const int baud = wholeNumber(baudText, "baud rate");
    // Baud rates above 65535 are kept divided by 10.
    s.baudrate = baud == 11520 ? 115200 : baud;
    if (s.baudrate <= 0)
        throw CodeError(QStringLiteral("baud rate code %1 is not a baud rate").arg(baud));
    const ParityStopBits ps = paritySB_Dict.at(paritySBText);
    if (ps.parity != QLatin1String("None") && ps.parity != QLatin1String("Odd") && ps.parity != QLatin1String("Even"))
        throw CodeError(QStringLiteral("parity/stop bits code \"%1\" names no parity").arg(paritySBText));
    s.parity = ps.parity;
    s.stopbits = ps.stopbits;
    return s;
}

CommSettings manualCommSettings(const QString &comport, const QString &baudrate, const QString &parity,
                                const QString &stopbits, const QString &node)
{
    CommSettings s;
    s.comport = comport;
    s.baudrate = baudrate.toInt();
    s.parity = parity == QLatin1String("NONE")   ? Parity::None
               : parity == QLatin1String("EVEN") ? Parity::Even
                                                 : Parity::Odd;
    s.stopbits = stopbits == QLatin1String("2") ? 2 : 1;
    s.node = node.toInt();
    return s;
}

CommSettings listenCommSettings(const QString &comport, const ListenSettings &listen)
{
    CommSettings s;
    s.comport = comport;
    s.baudrate = listen.baudrate;
    s.parity = listen.parity == QLatin1String("Even")  ? Parity::Even
               : listen.parity == QLatin1String("Odd") ? Parity::Odd
                                                       : Parity::None;
    s.stopbits = listen.stopbits == QLatin1String("2") ? 2 : 1;
    s.node = listen.node;
    return s;
}

int firstEmptyTile(const std::array<bool, 4> &filled)
{
    for (int i = 0; i < 4; ++i)
        if (!filled[std::size_t(i)])
            return i + 1;
    return 0;
}

SearchEnd searchEnd(bool tile1Filled, const QString &addingCheckpoint)
{
    if (tile1Filled)
        return SearchEnd::Results;
    if (addingCheckpoint == QLatin1String("manual") || addingCheckpoint == QLatin1String("listen"))
        return SearchEnd::NoInstruments;
    return SearchEnd::PowerCycle;
}

QString registrationRefusal(const QList<CommSettings> &registered, const CommSettings &candidate)
{
    for (const CommSettings &s : registered)
        if (s.node == candidate.node && sameLine(s.comport, candidate.comport))
            return QStringLiteral("A system is already registered at node %1 on %2.")
                .arg(candidate.node)
                .arg(candidate.comport);
    return {};
}

QString storedPort(const QString &portText)
{
    return portText == QLatin1String("- Select -") ? QStringLiteral("None") : portText;
}

QString dataFolderFor(const QString &programDirectory, const QString &model, const QString &serialNo)
{
    return programDirectory + QStringLiteral("/Data/") + fileNameLabel(model) + QLatin1Char('_') + serialNo
           + QLatin1Char('/');
}

} // namespace veska
