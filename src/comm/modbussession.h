#pragma once

#include "transport.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

typedef struct _modbus modbus_t;

namespace veska {

// One Modbus RTU master session on a serial port: opened at construction with
// 8 data bits and the given settings, closed by the destructor. Buffers are
// flushed before every transaction.
class ModbusSession : public Transport {
public:
    static constexpr std::chrono::milliseconds kResponseTimeout{1000};

    explicit ModbusSession(const CommSettings &settings,
                           std::chrono::milliseconds responseTimeout = kResponseTimeout);
    ~ModbusSession() override;
    ModbusSession(const ModbusSession &) = delete;
    ModbusSession &operator=(const ModbusSession &) = delete;

    std::vector<std::uint16_t> readHoldingRegisters(int address, int count) override;
    void writeRegisters(int address, std::span<const std::uint16_t> values) override;

    const CommSettings &settings() const { return settings_; }

private:
    [[noreturn]] void fail(const QString &what, int err,
                           std::source_location where = std::source_location::current()) const;
    CommSettings settings_;
    modbus_t *ctx_ = nullptr;
};

// The class of a libmodbus errno; `otherwise` for what libmodbus does not name
// (a serial port that cannot be opened, a network stream that dropped).
CommFailure classifyModbusError(int err, CommFailure otherwise);

// The device path libmodbus wants for a port name ("COM10" needs "\\.\" on Windows).
QByteArray modbusDevicePath(const QString &port);

} // namespace veska
