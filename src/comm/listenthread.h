#pragma once

#include "commworker.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <optional>

namespace veska {

// Where a unit keeps its communication settings: the addresses of
// "baudrate", "parityStopbits" and "NODE_ID" in the register map of the
// model that the model code names (model A's for an unknown code).
struct SettingsAddresses {
    int baudrate;
    int parityStopbits;
    int node;
};
SettingsAddresses settingsAddressesForModelCode(const QString &modelCode);

// Reads, at the factory communication settings, the identity of a control
// unit and the communication settings it is configured to. One worker for
// the main window's lifetime, restarted for each attempt of a listen.
class listenThread : public commWorker {
    Q_OBJECT
public:
    explicit listenThread(const QString &programDirectory, QObject *parent = nullptr);
    ~listenThread() override;

    QString modelResponse;
    QString firmwareVersion;
    QString serialNumber;
    QString nodeResponse;
    QString paritySB;
    QString baudrateResponse;
    // Set by stop(): no attempt reports while it is set. Only withdrawStop()
    // clears it; a new listen sequence does so before its first attempt.
    std::atomic<bool> exitFlag{false};

    void stop() { exitFlag = true; }
    void withdrawStop() { exitFlag = false; }

signals:
    void notBusy();

protected:
    void run() override;
};

} // namespace veska
