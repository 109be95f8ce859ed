#pragma once

#include "core/commsettings.h"
#include "core/errors.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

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

// A Modbus master speaking to one unit (the settings' node) on one line. It is
// open from construction to destruction; every failure is a CommError with its
// class, whatever carries the frames.
class Transport {
public:
    virtual ~Transport() = default;

    // Function 3: `count` holding registers from `address`.
    virtual std::vector<std::uint16_t> readHoldingRegisters(int address, int count) = 0;
    // Function 16, always (also for a single register).
    virtual void writeRegisters(int address, std::span<const std::uint16_t> values) = 0;
};

// How a worker opens its line for one run. The default is openTransport; a
// test hands an in-process unit instead of a port.
using TransportOpener =
    std::function<std::unique_ptr<Transport>(const CommSettings &settings, std::chrono::milliseconds responseTimeout)>;

// The transport the port's name asks for: a serial port, RTU through libmodbus.
std::unique_ptr<Transport> openTransport(const CommSettings &settings, std::chrono::milliseconds responseTimeout);

} // namespace veska
