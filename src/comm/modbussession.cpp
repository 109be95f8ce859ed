#include "modbussession.h"

#include <modbus.h>

#include <cerrno>
#include <cstring>

namespace veska {

QString commFailureText(CommFailure failure)
{
    switch (failure) {
    case CommFailure::PortUnavailable: return QStringLiteral("port unavailable");
    case CommFailure::NoAnswer: return QStringLiteral("no answer");
    case CommFailure::BadFrame: return QStringLiteral("bad frame");
    case CommFailure::ExceptionAnswer: return QStringLiteral("exception answer");
    case CommFailure::BadValue: return QStringLiteral("bad value");
    }
    return QStringLiteral("unknown");
}

QByteArray modbusDevicePath(const QString &port)
{
#ifdef Q_OS_WIN
    if (port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return (QStringLiteral("\\\\.\\") + port).toLocal8Bit();
#endif
    return port.toLocal8Bit();
}

CommFailure classifyModbusError(int err, CommFailure otherwise)
{
    switch (err) {
    case ETIMEDOUT:
        return CommFailure::NoAnswer;
    case EMBBADCRC:
    case EMBBADDATA:
    case EMBBADSLAVE:
    case EMBBADEXC:
    case EMBUNKEXC:
    case EMBMDATA:
        return CommFailure::BadFrame;
    default:
        break;
    }
    if (err > MODBUS_ENOBASE && err <= EMBXGTAR)
        return CommFailure::ExceptionAnswer;
    return otherwise;
}

void ModbusSession::fail(const QString &what, int err, std::source_location where) const
{
    const CommFailure failure = classifyModbusError(err, CommFailure::PortUnavailable);
    QString text = QStringLiteral("%1 (node %2 on %3 at %4 baud): %5")
                       .arg(what)
                       .arg(settings_.node)
                       .arg(settings_.comport)
                       .arg(settings_.baudrate)
                       .arg(QString::fromLocal8Bit(modbus_strerror(err)));
    if (failure == CommFailure::NoAnswer)
        text.prepend(QStringLiteral("No communication with the instrument: "));
    throw CommError(failure, text, where);
}

ModbusSession::ModbusSession(const CommSettings &settings, std::chrono::milliseconds responseTimeout)
    : settings_(settings)
{
    const QByteArray device = modbusDevicePath(settings.comport);
    ctx_ = modbus_new_rtu(device.constData(), settings.baudrate, parityLetter(settings.parity), 8,
                          settings.stopbits);
    if (!ctx_)
        throw CommError(CommFailure::PortUnavailable,
                        QStringLiteral("cannot use port %1 at %2 baud: %3")
                            .arg(settings.comport)
                            .arg(settings.baudrate)
                            .arg(QString::fromLocal8Bit(modbus_strerror(errno))));
    if (modbus_set_slave(ctx_, settings.node) != 0) {
        const int err = errno;
        modbus_free(ctx_);
        ctx_ = nullptr;
        throw CommError(CommFailure::BadValue,
                        QStringLiteral("node %1 is not a Modbus slave address: %2")
                            .arg(settings.node)
                            .arg(QString::fromLocal8Bit(modbus_strerror(err))));
    }
    const auto ms = responseTimeout.count();
    modbus_set_response_timeout(ctx_, std::uint32_t(ms / 1000), std::uint32_t((ms % 1000) * 1000));
    if (modbus_connect(ctx_) != 0) {
        const int err = errno;
        modbus_free(ctx_);
        ctx_ = nullptr;
        throw CommError(CommFailure::PortUnavailable,
                        QStringLiteral("could not open port %1: %2")
                            .arg(settings.comport, QString::fromLocal8Bit(modbus_strerror(err))));
    }
}

ModbusSession::~ModbusSession()
{
    if (ctx_) {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
}

std::vector<std::uint16_t> ModbusSession::readHoldingRegisters(int address, int count)
{
    std::vector<std::uint16_t> words(std::size_t(count), 0);
    modbus_flush(ctx_);
    const int got = modbus_read_registers(ctx_, address, count, words.data());
    if (got < 0)
        fail(QStringLiteral("read of %1 registers at %2 failed").arg(count).arg(address), errno);
    if (got != count)
        throw CommError(CommFailure::BadFrame,
                        QStringLiteral("read of %1 registers at %2 returned %3").arg(count).arg(address).arg(got));
    return words;
}

void ModbusSession::writeRegisters(int address, std::span<const std::uint16_t> values)
{
    modbus_flush(ctx_);
    const int done = modbus_write_registers(ctx_, address, int(values.size()), values.data());
    if (done < 0)
        fail(QStringLiteral("write of %1 registers at %2 failed").arg(values.size()).arg(address), errno);
    if (done != int(values.size()))
        throw CommError(CommFailure::BadFrame,
                        QStringLiteral("write of %1 registers at %2 acknowledged %3")
                            .arg(values.size())
                            .arg(address)
                            .arg(done));
}

} // namespace veska
