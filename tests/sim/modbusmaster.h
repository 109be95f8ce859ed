#pragma once
// A libmodbus RTU master on the simulator's port, as the application's workers use it.
#include <QByteArray>
#include <QString>

#include <cerrno>
#include <modbus.h>
#include <unistd.h>
#include <vector>

namespace veska::test {

class ModbusMaster {
public:
    ModbusMaster(const QString &port, int baud, char parity, int stop, int node, int timeoutMs = 1000)
    {
        ctx_ = modbus_new_rtu(port.toLocal8Bit().constData(), baud, parity, 8, stop);
        if (!ctx_)
            return;
        modbus_set_slave(ctx_, node);
        setTimeout(timeoutMs);
        connected_ = modbus_connect(ctx_) == 0;
        if (!connected_)
            error_ = errno;
    }
    ~ModbusMaster()
    {
        if (ctx_) {
            if (connected_)
                modbus_close(ctx_);
            modbus_free(ctx_);
        }
    }
    ModbusMaster(const ModbusMaster &) = delete;
    ModbusMaster &operator=(const ModbusMaster &) = delete;

    // Short where silence is expected (each silent request costs the whole wait).
    void setTimeout(int timeoutMs)
    {
        modbus_set_response_timeout(ctx_, static_cast<uint32_t>(timeoutMs / 1000),
                                    static_cast<uint32_t>(timeoutMs % 1000) * 1000);
    }
    bool connected() const { return connected_; }
    int error() const { return error_; }   // errno of the last failure
    QString errorText() const { return QString::fromLocal8Bit(modbus_strerror(error_)); }
    modbus_t *context() const { return ctx_; }

    // Reads count holding registers; true on success, else error() is set.
    bool read(int address, int count, std::vector<uint16_t> &out)
    {
        out.assign(static_cast<size_t>(count), 0);
        modbus_flush(ctx_);
        const int rc = modbus_read_registers(ctx_, address, count, out.data());
        return finish(rc == count);
    }
    bool write(int address, const std::vector<uint16_t> &values)
    {
        modbus_flush(ctx_);
        const int rc = modbus_write_registers(ctx_, address, static_cast<int>(values.size()), values.data());
        return finish(rc == static_cast<int>(values.size()));
    }
    bool write1(int address, uint16_t value) { return write(address, {value}); }
    // Raw bytes straight onto the line (noise, hand-made frames).
    bool sendRaw(const QByteArray &bytes)
    {
        return ::write(modbus_get_socket(ctx_), bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }

private:
    bool finish(bool ok)
    {
        error_ = ok ? 0 : errno;
        return ok;
    }
    modbus_t *ctx_ = nullptr;
    bool connected_ = false;
    int error_ = 0;
};

} // namespace veska::test
