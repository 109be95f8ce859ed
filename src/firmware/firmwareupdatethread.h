#pragma once

#include "comm/registermap.h"
#include "core/commsettings.h"

#include <QString>
#include <QThread>

namespace veska {

// The bootloader worker of one record. The record hands it the register map
// and the communication settings on every save; the update flow sets the
// image file and starts it.
class firmwareUpdateThread : public QThread {
    Q_OBJECT
public:
    explicit firmwareUpdateThread(QObject *parent = nullptr) : QThread(parent) {}
    ~firmwareUpdateThread() override { wait(); }

    QString comport;
    int node = 1;
    int baudrate = 19200;
    Parity parity = Parity::Even;
    int stopbits = 1;
    RegisterMap *registerDict = nullptr;
    QString updateFile;
    bool errorFlag = false;
    QString message;

signals:
    void progressSignal();

protected:
    void run() override;
};

} // namespace veska
