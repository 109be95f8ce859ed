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

// Reads the identity of a control unit on one port: registers 0, 1 and 2,
// one transaction each. One worker per port probed; the caller sets the
// settings fields while the worker is idle and reads the results in the slot
// of notBusy.
class autodetectThread : public QThread {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kResponseTimeout{1000};

    explicit autodetectThread(const QString &programDirectory, QObject *parent = nullptr);
    ~autodetectThread() override;

    QString comport = QStringLiteral("None");
    int node = 1;
    int baudrate = 19200;
    Parity parity = Parity::Even;
    int stopbits = 1;

    QString firmwareVersion;
    QString serialNo;
    QString sensorModel;
    bool errorFlag = false;
    QString detailedResponse;
    // Set by stop(); a successful attempt then does not report. Cleared
    // when an attempt is started.
    std::atomic<bool> exitFlag{false};

    // The last failure's text and category, for tools and tests.
    QString failureText;
    std::optional<CommFailure> failure;

    ErrorLog errorLog;

    CommSettings commSettings() const;
    void setCommSettings(const CommSettings &settings);

    // One attempt in the worker's thread. Hides QThread::start so that the
    // stop request is withdrawn before the thread exists: a stop() issued
    // right after start() can never be lost.
    void start();
    void stop() { exitFlag = true; }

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
