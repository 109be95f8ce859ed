#pragma once

#include "commworker.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <optional>

namespace veska {

// Reads the identity of a control unit on one port: registers 0, 1 and 2,
// one transaction each. One worker per port probed; the caller sets the
// settings fields while the worker is idle and reads the results in the slot
// of notBusy.
class autodetectThread : public commWorker {
    Q_OBJECT
public:
    explicit autodetectThread(const QString &programDirectory, QObject *parent = nullptr);
    ~autodetectThread() override;

    QString firmwareVersion;
    QString serialNo;
    QString sensorModel;
    // Set by stop(); a successful attempt then does not report. Cleared
    // when an attempt is started.
    std::atomic<bool> exitFlag{false};

    // One attempt in the worker's thread. Hides QThread::start so that the
    // stop request is withdrawn before the thread exists: a stop() issued
    // right after start() can never be lost.
    void start();
    void stop() { exitFlag = true; }

signals:
    void notBusy();

protected:
    void run() override;
};

} // namespace veska
