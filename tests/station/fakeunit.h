#pragma once

// An in-process control unit behind the transport seam: both models'
// register maps, a clock and irradiances that move with every read, the
// registers a write sets, and the line's faults (silence, exception answers,
// bad frames). No port, no pseudo-terminal.

#include "comm/registermap.h"
#include "comm/transport.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace veska::test {

class FakeUnit {
public:
    enum class Fault { None, Silence, Exception, BadFrame };

    // A unit in RSB mode (model A) with both pyranometers, at a fixed time.
    explicit FakeUnit(Model model);

    // Sets a register by key as the unit would hold it (scaled for model A,
    // a float for model B's float registers).
    void set(const QString &key, double value);
    void setTime(std::uint32_t secondsSince1970);
    void setFault(Fault fault) { fault_ = fault; }
    // Each read moves the clock this many seconds (1 by default; 0 holds it).
    void setSecondsPerRead(int seconds) { secondsPerRead_ = seconds; }

    // Writes wait at the line until released: a batch caught half-way.
    void holdWrites();
    // Writes waiting at the held line.
    int heldWrites();
    void releaseWrites();

    // What the workers open instead of a port.
    TransportOpener opener();

    int reads() const { return reads_; }
    int writes() const { return writes_; }
    // The last value written to a register address, -1 when none was.
    int written(int address) const;
    const RegisterMap &map() const { return map_; }

private:
    friend class FakeTransport;
    std::vector<std::uint16_t> read(int address, int count);
    void write(int address, const std::vector<std::uint16_t> &values);

    const RegisterMap &map_;
    mutable std::mutex mutex_;
    std::vector<std::uint16_t> regs_;
    std::vector<int> written_;
    std::uint32_t time_ = 1710511200; // 03/15/2024 14:00:00 UTC
    std::atomic<Fault> fault_{Fault::None};
    std::atomic<int> secondsPerRead_{1};
    std::atomic<int> reads_{0}, writes_{0};
    std::mutex gateMutex_;
    std::condition_variable gate_;
    bool holding_ = false;
    int waiting_ = 0;
};

} // namespace veska::test
