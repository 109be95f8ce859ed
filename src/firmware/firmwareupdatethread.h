#pragma once

#include "comm/commworker.h"
#include "comm/registermap.h"

#include <QString>
#include <QThread>

namespace veska {

// The bootloader worker of one record. The record hands it the register map
// and the communication settings on every save; the update flow sets the
// image file and starts it.
class firmwareUpdateThread : public commWorker {
    Q_OBJECT
public:
    explicit firmwareUpdateThread(QObject *parent = nullptr) : commWorker({QString(), 19200, Parity::Even, 1, 1}, parent) {}
    ~firmwareUpdateThread() override { wait(); }

    RegisterMap *registerDict = nullptr;
    QString updateFile;
    QString message;

signals:
    void progressSignal();

protected:
    void run() override;
};

} // namespace veska
