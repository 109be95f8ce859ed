#pragma once

#include "bootloader.h"

#include "comm/commworker.h"
#include "comm/registermap.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <chrono>

class QSerialPort;

namespace veska {

// The bootloader worker of one record. The record hands it the register map
// and the communication settings on every save; the update flow sets the
// image file and starts it. One run: image check, update mode over Modbus,
// the bootloader at 115200 8N1 (version, erase, the image in chunks, reset).
// Each report carries its own copy of the flag and the text, so the slot never
// reads the fields while the worker runs.
class firmwareUpdateThread : public commWorker {
    Q_OBJECT
public:
    // Fixed waits of the unit's bootloader.
    static constexpr std::chrono::milliseconds kPortSettle{1000};    // after opening the bootloader port
    static constexpr std::chrono::milliseconds kReadTimeout{2000};   // for each reply
    static constexpr std::chrono::milliseconds kAfterVersion{1000};
    static constexpr std::chrono::milliseconds kEraseWait{10000};    // between the erase's acknowledgement and its status
    static constexpr std::chrono::milliseconds kAfterErase{1000};
    // The reset frame gets no reply; the port stays open this long so its
    // bytes leave at 115200 before closing puts the line back.
    static constexpr std::chrono::milliseconds kResetDrain{100};
    static constexpr int kModbusAttempts = 3;
    static constexpr int kBootloaderBaud = 115200;

    static const QString kFileIssue;      // "There was an issue with the update file."
    // An image larger than the erased area of `applicationSize` bytes.
    static QString fileTooLargeText(qint64 applicationSize);
    static const QString kNetworkPort;    // the bootloader's timing needs a serial line
    static const QString kConnecting;     // "Connecting..."
    static const QString kUpdateComplete; // "Update Complete"

    // The Modbus step answers within commWorker::kResponseTimeout.
    explicit firmwareUpdateThread(QObject *parent = nullptr) : commWorker(CommSettings::factory(QString()), parent) {}
    ~firmwareUpdateThread() override { wait(); }

    RegisterMap *registerDict = nullptr;
    QString updateFile;
    // The largest image the erased area holds (installation setting); a
    // larger setting counts as the erased area, so no byte lands beyond it.
    qint64 applicationSize = bootloader::kDefaultApplicationSize;
    QString message;

    // Test-only: shorter fixed waits; production code never calls this.
    void setTimingForTests(std::chrono::milliseconds portSettle, std::chrono::milliseconds readTimeout,
                           std::chrono::milliseconds afterVersion, std::chrono::milliseconds eraseWait,
                           std::chrono::milliseconds afterErase, std::chrono::milliseconds responseTimeout);

    // The image at `path` when it is a regular file of an accepted size,
    // judged before a byte is read; otherwise the failure's text.
    static QString readImage(const QString &path, qint64 applicationSize, QByteArray &image);

signals:
    void progressSignal(bool errorFlag, const QString &message);

protected:
    void run() override;

private:
    void report();
    void fail(const QString &text);
    bool enterUpdateMode();
    bool openBootloaderPort(QSerialPort &port);
    bool writeFrame(QSerialPort &port, const QByteArray &frame);
    bool readReply(QSerialPort &port, bootloader::Step step, std::chrono::milliseconds beforeRest,
                   bootloader::Reply &reply);
    QByteArray readBytes(QSerialPort &port, qint64 count, std::chrono::milliseconds timeout);
    void pause(std::chrono::milliseconds wait);

    bool getVersion(QSerialPort &port, bool recovering);
    bool eraseFlash(QSerialPort &port);
    bool memoryWrite(QSerialPort &port, const QByteArray &image);
    void resetUnit(QSerialPort &port);

    std::chrono::milliseconds portSettle_ = kPortSettle;
    std::chrono::milliseconds readTimeout_ = kReadTimeout;
    std::chrono::milliseconds afterVersion_ = kAfterVersion;
    std::chrono::milliseconds eraseWait_ = kEraseWait;
    std::chrono::milliseconds afterErase_ = kAfterErase;
};

} // namespace veska
