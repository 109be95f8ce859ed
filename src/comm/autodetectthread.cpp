#include "autodetectthread.h"

#include "transport.h"

#include "core/errors.h"

namespace veska {

autodetectThread::autodetectThread(const QString &programDirectory, QObject *parent)
    : commWorker(CommSettings::factory(), parent)
{
    errorLog = ErrorLog(programDirectory);
}

autodetectThread::~autodetectThread()
{
    wait();
}

void autodetectThread::start()
{
    exitFlag = false;
    QThread::start();
}

void autodetectThread::run()
{
    serialNo.clear();
    firmwareVersion.clear();
    sensorModel.clear();
    failureText.clear();
    failure.reset();
    try {
        {
            const std::unique_ptr<Transport> line = openLine();
            firmwareVersion = QString::number(line->readHoldingRegisters(0, 1).front());
            serialNo = QString::number(line->readHoldingRegisters(1, 1).front());
            sensorModel = QString::number(line->readHoldingRegisters(2, 1).front());
        } // port closed here
        errorFlag = false;
        detailedResponse.clear();
        if (!exitFlag)
            emit notBusy();
        return;
    } catch (const CommError &e) {
        failure = e.failure();
        failureText = errorText(e);
        // A port that cannot be opened is expected (missing, held by another
        // program); a unit that stays silent on an open port is worth a line.
        if (e.failure() != CommFailure::PortUnavailable)
            errorLog.error(failureText);
    } catch (const std::exception &e) {
        failureText = errorText(e);
        errorLog.error(failureText);
    }
    // The session is gone, so the port is free before anyone hears of the failure.
    errorFlag = true;
    detailedResponse = QStringLiteral("Error");
    emit notBusy();
}

} // namespace veska
