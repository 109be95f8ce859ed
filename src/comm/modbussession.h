#pragma once

#include "core/commsettings.h"
#include "core/errors.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

typedef struct _modbus modbus_t;

namespace veska {

// What went wrong talking to the unit. The logging rules of the workers are
// decisions on this, never on message texts.
enum class CommFailure {
    PortUnavailable, // missing port, access refused, cannot be configured
    NoAnswer,        // the slave stayed silent within the time-out
    BadFrame,        // CRC error, wrong length, wrong slave or function in the answer
    ExceptionAnswer, // the slave answered with a Modbus exception
    BadValue,        // a value that does not fit the register
};

QString commFailureText(CommFailure failure);

class CommError : public VeskaError {
public:
    CommError(CommFailure failure, const QString &message,
              std::source_location where = std::source_location::current())
        : VeskaError(message, where), failure_(failure) {}
    const char *typeName() const noexcept override { return "CommError"; }
    CommFailure failure() const noexcept { return failure_; }
    // Expected when no unit is attached: never logged.
    bool isExpected() const noexcept
    {
        return failure_ == CommFailure::PortUnavailable || failure_ == CommFailure::NoAnswer;
    }

private:
    CommFailure failure_;
};

// One Modbus RTU master session on a serial port: opened at construction with
// 8 data bits and the given settings, closed by the destructor. Buffers are
// flushed before every transaction.
class ModbusSession {
public:
    static constexpr std::chrono::milliseconds kResponseTimeout{1000};

    explicit ModbusSession(const CommSettings &settings,
                           std::chrono::milliseconds responseTimeout = kResponseTimeout);
    ~ModbusSession();
    ModbusSession(const ModbusSession &) = delete;
    ModbusSession &operator=(const ModbusSession &) = delete;

    // Function 3: `count` holding registers from `address`.
    std::vector<std::uint16_t> readHoldingRegisters(int address, int count);
    // Function 16, always (also for a single register).
    void writeRegisters(int address, std::span<const std::uint16_t> values);

    const CommSettings &settings() const { return settings_; }

private:
    [[noreturn]] void fail(const QString &what, int err,
                           std::source_location where = std::source_location::current()) const;
    CommSettings settings_;
    modbus_t *ctx_ = nullptr;
};

// The device path libmodbus wants for a port name ("COM10" needs "\\.\" on Windows).
QByteArray modbusDevicePath(const QString &port);

} // namespace veska
