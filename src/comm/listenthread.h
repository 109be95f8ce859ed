#pragma once

#include "core/commsettings.h"
#include "core/errorlog.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <optional>

namespace veska {

enum class CommFailure;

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
class listenThread : public QThread {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kResponseTimeout{1000};

    explicit listenThread(const QString &programDirectory, QObject *parent = nullptr);
    ~listenThread() override;

    QString comport = QStringLiteral("None");
    int node = 1;
    int baudrate = 19200;
    Parity parity = Parity::Even;
    int stopbits = 1;

    QString modelResponse;
    QString firmwareVersion;
    QString serialNumber;
    QString nodeResponse;
    QString paritySB;
    QString baudrateResponse;
    bool errorFlag = false;
    QString detailedResponse;
    // Set by stop(): no attempt reports while it is set. Only withdrawStop()
    // clears it; a new listen sequence does so before its first attempt.
    std::atomic<bool> exitFlag{false};

    // The last failure's category, for tools and tests.
    std::optional<CommFailure> failure;
    QString failureText;

    ErrorLog errorLog;

    CommSettings commSettings() const;

    void stop() { exitFlag = true; }
    void withdrawStop() { exitFlag = false; }

    // Test-only: a shorter response time-out; production code never calls this.
    void setTimeoutForTests(std::chrono::milliseconds responseTimeout) { responseTimeout_ = responseTimeout; }

signals:
    void notBusy();

protected:
    void run() override;

private:
    std::chrono::milliseconds responseTimeout_ = kResponseTimeout;
};

} // namespace veska
