#include "listenthread.h"

#include "transport.h"
#include "registermap.h"

#include "core/errors.h"

namespace veska {

SettingsAddresses settingsAddressesForModelCode(const QString &modelCode)
{
    // Same recognition as the result tiles: "3" is model A before "9002" is model B.
    const RegisterMap &map = registerMapFor(modelForCode(modelCode));
    return {map.find(QStringLiteral("baudrate"))->address, map.find(QStringLiteral("parityStopbits"))->address,
            map.find(QStringLiteral("NODE_ID"))->address};
}

listenThread::listenThread(const QString &programDirectory, QObject *parent)
    : commWorker(CommSettings::factory(), parent)
{
    errorLog = ErrorLog(programDirectory);
}

listenThread::~listenThread()
{
    wait();
}

void listenThread::run()
{
    errorFlag = false;
    baudrateResponse.clear();
    nodeResponse.clear();
    failure.reset();
    failureText.clear();
    try {
        const std::unique_ptr<Transport> line = openLine();
        auto word = [&line](int address) { return QString::number(line->readHoldingRegisters(address, 1).front()); };
        modelResponse = word(2);
        firmwareVersion = word(0);
        serialNumber = word(1);
        // Model B keeps its settings elsewhere; its block ends before model A's addresses.
        const SettingsAddresses at = settingsAddressesForModelCode(modelResponse);
        nodeResponse = word(at.node);
        paritySB = word(at.parityStopbits);
        baudrateResponse = word(at.baudrate);
    } catch (const CommError &e) {
        // Every failure here is expected while the unit is off or still at
        // other settings; the listen retries and tells the user at its end.
        errorFlag = true;
        failure = e.failure();
        failureText = errorText(e);
        detailedResponse = e.failure() == CommFailure::BadFrame ? QStringLiteral("Decoding Error")
                                                                : QStringLiteral("Connection Error");
    } catch (const std::exception &e) {
        errorFlag = true;
        failureText = errorText(e);
        detailedResponse = QStringLiteral("Connection Error");
    }
    if (!exitFlag)
        emit notBusy();
}

} // namespace veska
