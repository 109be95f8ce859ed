#pragma once
#include "registermap.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace torva {

// Communication settings of the unit's serial line.
struct LineSettings {
    int node = 1;
    int baud = 19200;
    char parity = 'E'; // 'N', 'E', 'O'
    int stop = 1;
    bool operator==(const LineSettings &) const = default;
};

inline constexpr LineSettings factorySettings{};

struct UnitConfig {
    Model model = Model::A;
    int serial = 1234;
    int firmware = 105;
    LineSettings settings;
    std::uint32_t seed = 1;
    double latitude = 46.06;
    double longitude = 14.51;
};

// Modbus exception codes the unit answers with.
enum ExceptionCode : std::uint8_t {
    IllegalFunction = 1,
    IllegalAddress = 2,
    IllegalValue = 3,
};

// The control unit behind the serial line: its register block, the values that
// move with the sun, and what the writes of a master do to it.
class Unit {
public:
    explicit Unit(const UnitConfig &config);

    const ModelInfo &info() const { return info_; }
    // The settings the unit is configured to (taken over on "update").
    const LineSettings &configured() const { return configured_; }

    // Answers one request PDU (function code and data, no address or CRC).
    // Returns the answer PDU; a broadcast is applied and gets no answer (empty).
    std::vector<std::uint8_t> process(const std::uint8_t *pdu, std::size_t length, bool broadcast,
                                      std::int64_t unixMs);

    // After power-up: writes not yet taken over by "update" are lost.
    void powerUp(std::int64_t unixMs);
    void factoryReset();

    // Control channel.
    bool set(std::string_view key, std::string_view value, std::string &error);
    bool setFlags(int flags, std::string &error);
    bool setMode(int mode, std::string &error);
    bool setDemo(bool on, std::string &error);
    void setPyr2(bool on) { pyr2Enabled_ = on; writeWord("PYR2_ENABLED", on ? 1 : 0); }
    bool bootloaderRequested() const { return bootloaderRequested_; }
    void clearBootloaderRequest() { bootloaderRequested_ = false; }
    // After a flash: the new firmware's version in register 0.
    void setFirmwareVersion(int version);

    // Data faults: the values go wrong the way a real station's do.
    struct DataFaults {
        double dhiHighPercent = 0; // the shaded reading above the global one
        double soilingPercent = 0; // pyranometer 1 reads low
        int clockSeconds = 0;      // the time stamp off
        bool frozen = false;       // irradiances stop changing
        bool spikeArmed = false;   // the next second's GHI above the possible
    };
    const DataFaults &dataFaults() const { return faults_; }
    void setDataFaults(const DataFaults &faults);

    // Brings the live registers up to the given time.
    void refresh(std::int64_t unixMs);
    std::uint16_t word(int address) const { return words_.at(static_cast<std::size_t>(address)); }
    // JSON members "model", "settings", "registers", "values", "words" (no braces).
    std::string statusMembers() const;

    struct Counters {
        long writes = 0;
    } counters;

private:
    void loadDefaults();
    void writeWord(std::string_view key, std::uint16_t value);
    void writeFloat(std::string_view key, double value);
    void writeLive(std::string_view key, double engineeringValue);
    std::uint16_t wordOf(std::string_view key) const;
    std::optional<std::uint8_t> checkWrite(int address, int count, const std::uint8_t *data) const;
    void applyWrite(int address, int count, const std::uint8_t *data, std::int64_t unixMs);
    void applyUpdate(std::int64_t unixMs);
    std::int64_t clockSeconds(std::int64_t unixMs) const;
    double bandAngle() const;
    double encoderForAngle(double angle) const;
    double noise(std::int64_t t, int channel) const;
    void applyDataFaults(std::int64_t t, double elevation, double extraterrestrial, double &ghi, double &dni,
                         double &dhi, double &pyr1, double &pyr2) const;

    const ModelInfo &info_;
    UnitConfig config_;
    LineSettings configured_;
    std::vector<std::uint16_t> words_;
    std::set<std::string_view> pinned_;

    bool pyr2Enabled_ = true;
    bool workModeWritten_ = false;
    bool gpsWritten_ = false;
    bool bootloaderRequested_ = false;
    bool manualGps_ = false;
    std::int64_t manualGpsEpoch_ = 0;    // custom time at the moment custom GPS started
    std::int64_t manualGpsStartMs_ = 0;  // wall clock at that moment
    double encoder_ = 512;               // band position in encoder counts (0..1023)

    DataFaults faults_;
    std::int64_t spikeSecond_ = -1;
    mutable std::optional<std::array<double, 5>> frozenValues_; // GHI, DNI, DHI, pyr1, pyr2
};

} // namespace torva
