#include "firmwareupdatethread.h"

#include "comm/portname.h"
#include "comm/transport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <algorithm>
#include <array>

namespace veska {

using namespace bootloader;

const QString firmwareUpdateThread::kFileIssue = QStringLiteral("There was an issue with the update file.");
const QString firmwareUpdateThread::kNetworkPort =
    QStringLiteral("The firmware cannot be updated over a network port: connect the unit to a serial port.");
const QString firmwareUpdateThread::kConnecting = QStringLiteral("Connecting...");
const QString firmwareUpdateThread::kUpdateComplete = QStringLiteral("Update Complete");

void firmwareUpdateThread::setTimingForTests(std::chrono::milliseconds portSettle,
                                             std::chrono::milliseconds readTimeout,
                                             std::chrono::milliseconds afterVersion,
                                             std::chrono::milliseconds eraseWait,
                                             std::chrono::milliseconds afterErase,
                                             std::chrono::milliseconds responseTimeout)
{
    portSettle_ = portSettle;
    readTimeout_ = readTimeout;
    afterVersion_ = afterVersion;
    eraseWait_ = eraseWait;
    afterErase_ = afterErase;
    responseTimeout_ = responseTimeout;
}

void firmwareUpdateThread::report()
{
    emit progressSignal(errorFlag, message);
}

void firmwareUpdateThread::fail(const QString &text)
{
    errorFlag = true;
    message = text;
    report();
}

void firmwareUpdateThread::pause(std::chrono::milliseconds wait)
{
    if (wait.count() > 0)
        msleep(static_cast<unsigned long>(wait.count()));
}

QString firmwareUpdateThread::fileTooLargeText(qint64 applicationSize)
{
    return QStringLiteral("The update file is larger than the %1 KiB the unit's flash holds for it.")
        .arg(applicationSize / 1024);
}

QString firmwareUpdateThread::readImage(const QString &path, qint64 applicationSize, QByteArray &image)
{
    const qint64 area = std::clamp<qint64>(applicationSize, 1, kDefaultApplicationSize);
    // Judged before it is opened: a FIFO would block the open, a device
    // would never end, and a huge file would be read whole only to be refused.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return kFileIssue;
    if (info.size() > area)
        return fileTooLargeText(area);
    if (!imageSizeAccepted(info.size(), area))
        return kFileIssue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return kFileIssue;
    // One byte beyond the cap tells a file that grew since it was judged.
    image = file.read(area + 1);
    if (file.error() != QFileDevice::NoError)
        return kFileIssue;
    if (image.size() > area)
        return fileTooLargeText(area);
    return imageSizeAccepted(image.size(), area) ? QString() : kFileIssue;
}

void firmwareUpdateThread::run()
{
    errorFlag = false;
    message.clear();

    // The bootloader's timing needs the serial line itself, not a gateway.
    if (isNetworkPortName(comm.comport)) {
        fail(kNetworkPort);
        return;
    }

    // The whole image is read before anything else: a file changed during the
    // run cannot change what is written, and a file that would leave the unit
    // erased (empty, or larger than the erased area) never reaches it.
    QByteArray image;
    if (const QString problem = readImage(updateFile, applicationSize, image); !problem.isEmpty()) {
        fail(problem);
        report();
        return;
    }

    message = kConnecting;
    report();

    try {
        // Declared before any step, so every way out of the run closes it.
        QSerialPort port;
        bool versionDone = false;
        if (!enterUpdateMode()) {
            // A unit left erased by a failed flash no longer speaks Modbus but
            // waits in its bootloader: one get version tells.
            if (!openBootloaderPort(port) || !getVersion(port, true)) {
                errorFlag = true;
                message = kConnecting;
                report();
                return;
            }
            versionDone = true;
        } else if (!openBootloaderPort(port)) {
            report();
            return;
        }
        if (!versionDone && !getVersion(port, false))
            return;
        if (!eraseFlash(port))
            return;
        if (!memoryWrite(port, image))
            return;
        resetUnit(port);
    } catch (const std::exception &) {
        // A failure inside a step ends the run with the last text set.
        errorFlag = true;
    }
    if (!errorFlag)
        message = kUpdateComplete;
    report();
}

bool firmwareUpdateThread::enterUpdateMode()
{
    if (!registerDict)
        return false;
    const RegisterEntry *resetAll = registerDict->find(QStringLiteral("resetAll"));
    const RegisterEntry *update = registerDict->find(QStringLiteral("update"));
    if (!resetAll || !update)
        return false;
    const CommSettings &settings = comm;
    for (int attempt = 0; attempt < kModbusAttempts; ++attempt) {
        try {
            const std::unique_ptr<Transport> line = openLine(settings);
            const std::array<std::uint16_t, 1> two{2}, one{1};
            line->writeRegisters(resetAll->address, two);
            line->writeRegisters(update->address, one);
            return true;
        } catch (const CommError &) {
            // Closed by the session's end; the next attempt opens anew.
        }
    }
    return false;
}

bool firmwareUpdateThread::openBootloaderPort(QSerialPort &port)
{
    if (port.isOpen())
        port.close();
    port.setPortName(comm.comport);
    if (!port.setBaudRate(kBootloaderBaud) || !port.setDataBits(QSerialPort::Data8)
        || !port.setParity(QSerialPort::NoParity) || !port.setStopBits(QSerialPort::OneStop)
        || !port.setFlowControl(QSerialPort::NoFlowControl) || !port.open(QIODevice::ReadWrite)) {
        port.close();
        errorFlag = true;
        return false;
    }
    pause(portSettle_);
    // What the line still holds is no answer to us: a bootloader refuses the
    // update-mode requests' Modbus bytes with frames of its own.
    port.clear(QSerialPort::Input);
    return true;
}

bool firmwareUpdateThread::writeFrame(QSerialPort &port, const QByteArray &frame)
{
    // The frame goes to the port in one piece; should the port fail, it is
    // opened anew (with its settling wait) once and the bytes not yet written
    // follow.
    auto attempt = [&](const QByteArray &bytes) -> qint64 {
        if (!port.isOpen()) {
            port.setPortName(comm.comport);
            if (!port.open(QIODevice::ReadWrite))
                return -1;
        }
        if (port.write(bytes) != bytes.size())
            return -1;
        while (port.bytesToWrite() > 0)
            if (!port.waitForBytesWritten(int(readTimeout_.count())))
                return bytes.size() - port.bytesToWrite();
        return bytes.size();
    };
    const qint64 done = attempt(frame);
    if (done == frame.size())
        return true;
    const QByteArray rest = frame.mid(qMax<qint64>(done, 0));
    port.close();
    if (!openBootloaderPort(port) || attempt(rest) != rest.size()) {
        errorFlag = true;
        return false;
    }
    return true;
}

QByteArray firmwareUpdateThread::readBytes(QSerialPort &port, qint64 count, std::chrono::milliseconds timeout)
{
    QByteArray got;
    const QDeadlineTimer deadline(timeout);
    while (got.size() < count) {
        if (port.bytesAvailable() == 0) {
            const qint64 left = deadline.remainingTime();
            if (left <= 0 || !port.waitForReadyRead(int(left)))
                if (port.bytesAvailable() == 0)
                    break;
        }
        got += port.read(count - got.size());
    }
    return got;
}

bool firmwareUpdateThread::readReply(QSerialPort &port, Step step, std::chrono::milliseconds beforeRest,
                                     Reply &reply)
{
    const QByteArray header = readBytes(port, 2, readTimeout_);
    QByteArray rest;
    if (ackHeader(header)) {
        pause(beforeRest);
        rest = readBytes(port, 1, readTimeout_);
    }
    reply = decodeReply(step, header, rest);
    return reply.kind == Reply::Accepted;
}

bool firmwareUpdateThread::getVersion(QSerialPort &port, bool recovering)
{
    if (!writeFrame(port, getVersionFrame())) {
        if (!recovering)
            fail(QStringLiteral("Command Write Error"));
        return false;
    }
    Reply reply;
    if (!readReply(port, Step::Version, std::chrono::milliseconds(0), reply)) {
        if (!recovering)
            fail(bootloader::failureText(Step::Version, reply));
        return false;
    }
    message = QStringLiteral("Initiating update");
    report();
    port.clear(QSerialPort::Input);
    pause(afterVersion_);
    return true;
}

bool firmwareUpdateThread::eraseFlash(QSerialPort &port)
{
    message = QStringLiteral("Erasing Flash");
    report();
    if (!writeFrame(port, eraseFrame())) {
        fail(QStringLiteral("Command Write Error"));
        return false;
    }
    Reply reply;
    if (!readReply(port, Step::Erase, eraseWait_, reply)) {
        fail(bootloader::failureText(Step::Erase, reply));
        return false;
    }
    message = statusText(Step::Erase, 0);
    report();
    port.clear(QSerialPort::Input);
    pause(afterErase_);
    return true;
}

bool firmwareUpdateThread::memoryWrite(QSerialPort &port, const QByteArray &image)
{
    for (const Chunk &chunk : chunkPlan(image.size())) {
        const QByteArray payload = image.mid(chunk.offset, chunk.length);
        if (!writeFrame(port, memoryWriteFrame(chunk.address, payload))) {
            fail(QStringLiteral("Command Write Error"));
            return false;
        }
        message = progressText(chunk.percent);
        report();
        Reply reply;
        if (!readReply(port, Step::Write, std::chrono::milliseconds(0), reply)) {
            fail(bootloader::failureText(Step::Write, reply));
            return false;
        }
        // The port stays open from chunk to chunk: closing and opening it
        // again cost more than the frame's own line time and may pulse the
        // adapter's control lines; a port that fails is opened anew by
        // writeFrame.
        port.clear(QSerialPort::Input);
    }
    return true;
}

void firmwareUpdateThread::resetUnit(QSerialPort &port)
{
    // No reply comes; a failed write leaves errorFlag set and the last text.
    if (writeFrame(port, resetFrame()))
        pause(kResetDrain);
    if (port.isOpen())
        port.clear(QSerialPort::Input);
    port.close();
}

} // namespace veska
