/*
 * Plays a control unit in memory, so that polls and writes run against an array of 16-bit
 * registers. The opener hands out transports that forward to one shared unit, whose map turns keys
 * into addresses and encodings. A read applies the chosen fault, advances the clock and copies
 * registers out; a write first passes a gate that a test can close. One mutex guards registers and
 * clock, a second the gate, so a test can steer the unit while a worker uses it.
 */
#include "fakeunit.h"

#include "comm/decode.h"

#include <cmath>

namespace veska::test {

// Holds a reference, so the unit must outlive each transport opened on it.
class FakeTransport : public Transport {
public:
    explicit FakeTransport(FakeUnit &unit) : unit_(unit) {}
    std::vector<std::uint16_t> readHoldingRegisters(int address, int count) override
    {
        return unit_.read(address, count);
    }
    void writeRegisters(int address, std::span<const std::uint16_t> values) override
    {
        unit_.write(address, std::vector<std::uint16_t>(values.begin(), values.end()));
    }

private:
    FakeUnit &unit_;
};

// The eight spare registers keep the second word of a two-word value inside regs_ even at the
// block's last address. written_ can take its size from regs_ because regs_ is declared first.
FakeUnit::FakeUnit(Model model)
    : map_(registerMapFor(model)), regs_(std::size_t(map_.blockSize()) + 8, 0),
      written_(regs_.size(), -1)
{
    const bool a = model == Model::A;
    set(QStringLiteral("firmwareVersion"), a ? 312 : 105);
    set(QStringLiteral("serialNo"), 7);
    set(QStringLiteral("mode"), 1);
    set(QStringLiteral("GHI"), 800);
    set(QStringLiteral("DHI"), 100);
    set(QStringLiteral("DNI"), 750);
    set(QStringLiteral("pyr1_reading"), 800);
    set(QStringLiteral("pyr1_temp"), 25.5);
    set(QStringLiteral("pyr1_tiltX"), 0.5);
    set(QStringLiteral("pyr1_tiltY"), -0.5);
    set(QStringLiteral("pyr1_RH"), 12);
    set(QStringLiteral("pyr2_irradiance"), 101);
    set(QStringLiteral("pyr2_temp"), 24.5);
    set(QStringLiteral("pyr2_RH"), 11);
    set(QStringLiteral("pyr1_sensor"), 1);
    set(QStringLiteral("pyr2_sensor"), 1);
    set(QStringLiteral("PYR2_ENABLED"), 1);
    set(QStringLiteral("GPS_SATS"), 9);
    set(QStringLiteral("latitude"), 35.68);
    set(QStringLiteral("longitude"), 139.69);
    set(QStringLiteral("elevation"), 40.5);
    set(QStringLiteral("azimuth"), 180.25);
    set(QStringLiteral("baudrate"), 19200);
    set(QStringLiteral("parityStopbits"), 0);
    set(QStringLiteral("NODE_ID"), 1);
    set(QStringLiteral("pyr1_node_addr"), 2);
    set(QStringLiteral("pyr2_node_addr"), 3);
    set(QStringLiteral("calibrationValue"), 512);
    set(QStringLiteral("rsb_enc"), 512);
    set(QStringLiteral("bandOffset"), 4);
}

// A key that this model's map lacks is ignored, so the constructor can run one list for both
// models. written_ is left alone: it records what came over the transport.
void FakeUnit::set(const QString &key, double value)
{
    const RegisterEntry *e = map_.find(key);
    if (!e)
        return;
    std::lock_guard lock(mutex_);
    const auto at = std::size_t(e->address);
    if (e->type == RegisterType::Float32) {
        const auto words = floatToRegisters(float(value));
        regs_[at] = words[0];
        regs_[at + 1] = words[1];
        return;
    }
    // Model A holds scaled integers here: with a scale of 10, 25.5 is stored as 255 and -0.5 as
    // -5, which the mask below turns into 65531.
    const double scaled = map_.isModelB() ? value : value * e->scale;
    const auto whole = static_cast<long long>(std::llround(scaled));
    if (e->type == RegisterType::Int32) {
        // Low word first: 70000 is stored as 4464, then 1.
        regs_[at] = std::uint16_t(whole & 0xFFFF);
        regs_[at + 1] = std::uint16_t((whole >> 16) & 0xFFFF);
        return;
    }
    regs_[at] = std::uint16_t(whole & 0xFFFF);
}

void FakeUnit::setTime(std::uint32_t secondsSince1970)
{
    std::lock_guard lock(mutex_);
    time_ = secondsSince1970;
}

TransportOpener FakeUnit::opener()
{
    return [this](const CommSettings &, std::chrono::milliseconds) -> std::unique_ptr<Transport> {
        return std::make_unique<FakeTransport>(*this);
    };
}

int FakeUnit::written(int address) const
{
    std::lock_guard lock(mutex_);
    return address >= 0 && std::size_t(address) < written_.size() ? written_[std::size_t(address)] : -1;
}

std::vector<std::uint16_t> FakeUnit::read(int address, int count)
{
    // Faults come before the counter and the clock, so a failed read neither counts in reads() nor
    // moves the time.
    switch (fault_.load()) {
    case Fault::Silence:
        throw CommError(CommFailure::NoAnswer, QStringLiteral("Connection timed out"));
    case Fault::Exception:
        throw CommError(CommFailure::ExceptionAnswer, QStringLiteral("Illegal data address"));
    case Fault::BadFrame:
        throw CommError(CommFailure::BadFrame, QStringLiteral("Invalid CRC"));
    case Fault::None:
        break;
    }
    ++reads_;
    std::uint32_t now = 0;
    {
        // The lock ends with this block because set() takes the same mutex, which is not
        // recursive; holding it across those calls would deadlock.
        std::lock_guard lock(mutex_);
        time_ += std::uint32_t(secondsPerRead_.load());
        now = time_;
    }
    set(QStringLiteral("timeStamp"), double(now));
    // The sun moves a little each second.
    set(QStringLiteral("GHI"), 800 + double(now % 60));
    std::lock_guard lock(mutex_);
    std::vector<std::uint16_t> out;
    for (int i = address; i < address + count; ++i)
        out.push_back(std::size_t(i) < regs_.size() ? regs_[std::size_t(i)] : 0);
    return out;
}

void FakeUnit::holdWrites()
{
    std::lock_guard lock(gateMutex_);
    holding_ = true;
}

int FakeUnit::heldWrites()
{
    std::lock_guard lock(gateMutex_);
    return waiting_;
}

void FakeUnit::releaseWrites()
{
    std::lock_guard lock(gateMutex_);
    holding_ = false;
    gate_.notify_all();
}

void FakeUnit::write(int address, const std::vector<std::uint16_t> &values)
{
    {
        std::unique_lock lock(gateMutex_);
        // With the gate open, wait() returns without giving up the lock, so heldWrites() sees just
        // the writes that are really blocked.
        ++waiting_;
        gate_.wait(lock, [this] { return !holding_; });
        --waiting_;
    }
    // Checked after the gate, so a fault set while a write is held applies to it. BadFrame is not
    // tested here: such a write goes through.
    if (fault_.load() == Fault::Silence)
        throw CommError(CommFailure::NoAnswer, QStringLiteral("Connection timed out"));
    if (fault_.load() == Fault::Exception)
        throw CommError(CommFailure::ExceptionAnswer, QStringLiteral("Illegal data value"));
    ++writes_;
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t at = std::size_t(address) + i;
        if (at < regs_.size()) {
            regs_[at] = values[i];
            written_[at] = values[i];
        }
    }
}

} // namespace veska::test
