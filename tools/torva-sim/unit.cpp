#include "unit.h"

#include "clearsky.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace torva {

namespace {

constexpr std::uint16_t absentWord = 55537;   // a sensor that does not answer
constexpr std::uint16_t absentCode = 65535;
constexpr int encoderCounts = 1024;
constexpr double rsbSweepPeriod = 15.0;       // s between band sweeps in RSB
constexpr double rsbSweepDuration = 2.0;

// Values that move with time; the rest are settings and state.
const std::set<std::string_view> liveKeys = {
    "timeStamp", "GHI", "DHI", "DNI", "DHI_GC", "DNI_GC", "transposed_Irr", "pyr1_reading",
    "pyr1_temp", "pyr1_tiltX", "pyr1_tiltY", "pyr1_RH", "pyr2_irradiance", "pyr2_temp", "pyr2_tiltX",
    "pyr2_tiltY", "pyr2_RH", "GPS_SATS", "GPS_HDOP", "GPS_VDOP", "latitude", "longitude", "elevation",
    "azimuth", "QC_ETN", "QC_KN", "QC_KD", "QC_KT", "bandAngle", "rsb_enc", "sunrise", "sunset",
    "boardTemp", "AO",
};

std::uint16_t toWord(double value, const RegisterDef &def)
{
    const long v = std::lround(value * def.scale);
    if (def.isSigned)
        return static_cast<std::uint16_t>(std::clamp(v, -32768L, 32767L));
    return static_cast<std::uint16_t>(std::clamp(v, 0L, 65535L));
}

// Days from 1970-01-01 of a proleptic Gregorian date (month and day may overflow).
std::int64_t daysFromCivil(std::int64_t y, int m, int d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool parseInt(std::string_view text, long long &out)
{
    const auto *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end;
}

bool parseDouble(std::string_view text, double &out)
{
    const auto *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end && std::isfinite(out);
}

std::string formatDouble(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

bool validBaudCode(int code)
{
    switch (code) {
    case 1200: case 2400: case 4800: case 9600: case 19200: case 38400: case 57600: case 11520:
        return true;
    default:
        return false;
    }
}

bool validParityCode(int code)
{
    return code == 1 || code == 2 || code == 257 || code == 258 || code == 513 || code == 514;
}

} // namespace

Unit::Unit(const UnitConfig &config)
    : info_(modelInfo(config.model)), config_(config), configured_(config.settings),
      words_(static_cast<std::size_t>(info_.blockSize), 0)
{
    loadDefaults();
    // A unit leaves the factory reset, then gets configured: keep the given settings.
    configured_ = config.settings;
    writeWord("baudrate", static_cast<std::uint16_t>(configured_.baud > 65535 ? configured_.baud / 10 : configured_.baud));
    const int parity = configured_.parity == 'N' ? 0 : configured_.parity == 'O' ? 1 : 2;
    writeWord("parityStopbits", static_cast<std::uint16_t>(256 * parity + configured_.stop));
    writeWord("NODE_ID", static_cast<std::uint16_t>(configured_.node));
}

void Unit::loadDefaults()
{
    std::fill(words_.begin(), words_.end(), 0);
    pinned_.clear();
    configured_ = factorySettings;
    writeWord("firmwareVersion", static_cast<std::uint16_t>(config_.firmware));
    writeWord("serialNo", static_cast<std::uint16_t>(config_.serial));
    writeWord("sensorModel", info_.sensorModelCode);
    writeWord("mode", 1);
    writeWord("baudrate", 19200);
    writeWord("parityStopbits", 513);
    writeWord("NODE_ID", 1);
    writeWord("pyr1_sensor", 1);
    writeWord("pyr1_node_addr", 2);
    writeWord("pyr2_sensor", 1);
    writeWord("pyr2_node_addr", 3);
    pyr2Enabled_ = true;
    workModeWritten_ = gpsWritten_ = false;
    manualGps_ = false;
    encoder_ = 512;
    if (info_.model == Model::A) {
        writeWord("STATUS_FLAGS", 0);
        for (auto key : {"IRR2", "IRR3", "IRR4", "IRR5"})
            writeWord(key, absentWord);
        writeWord("QC_GHI", 1);
        writeWord("DT", 1);
        writeWord("calibrationValue", 512);
        writeWord("PYR2_ENABLED", 1);
        writeWord("work_mode", 1);
        writeWord("new_rsb_mode", 1);
        writeWord("bandOffset", 10);
    } else {
        writeFloat("sensitivity", 10.0);
        writeWord("analogMode", 0);
    }
}

void Unit::factoryReset()
{
    const auto writes = counters.writes;
    loadDefaults();
    counters.writes = writes;
}

void Unit::setFirmwareVersion(int version)
{
    config_.firmware = version;
    writeWord("firmwareVersion", static_cast<std::uint16_t>(version));
}

void Unit::powerUp(std::int64_t unixMs)
{
    // Registers that were written but never taken over read back as configured.
    writeWord("baudrate", static_cast<std::uint16_t>(configured_.baud > 65535 ? configured_.baud / 10 : configured_.baud));
    const int parity = configured_.parity == 'N' ? 0 : configured_.parity == 'O' ? 1 : 2;
    writeWord("parityStopbits", static_cast<std::uint16_t>(256 * parity + configured_.stop));
    writeWord("NODE_ID", static_cast<std::uint16_t>(configured_.node));
    for (auto key : {"resetAll", "update", "set_rsb_mode", "setAngle", "set_cal"})
        writeWord(key, 0);
    workModeWritten_ = gpsWritten_ = false;
    bootloaderRequested_ = false;
    refresh(unixMs);
}

void Unit::writeWord(std::string_view key, std::uint16_t value)
{
    if (const RegisterDef *def = findRegister(info_.model, key); def && def->address < info_.blockSize)
        words_[static_cast<std::size_t>(def->address)] = value;
}

void Unit::writeFloat(std::string_view key, double value)
{
    const RegisterDef *def = findRegister(info_.model, key);
    if (!def || def->address + 1 >= info_.blockSize)
        return;
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    words_[static_cast<std::size_t>(def->address)] = static_cast<std::uint16_t>(bits & 0xFFFF);
    words_[static_cast<std::size_t>(def->address) + 1] = static_cast<std::uint16_t>(bits >> 16);
}

void Unit::writeLive(std::string_view key, double value)
{
    const RegisterDef *def = findRegister(info_.model, key);
    if (!def || pinned_.count(def->key))
        return;
    if (def->type == RegType::Float32)
        writeFloat(key, value);
    else
        writeWord(key, toWord(value, *def));
}

std::uint16_t Unit::wordOf(std::string_view key) const
{
    const RegisterDef *def = findRegister(info_.model, key);
    return def ? words_[static_cast<std::size_t>(def->address)] : 0;
}

std::int64_t Unit::clockSeconds(std::int64_t unixMs) const
{
    if (pinned_.count("timeStamp")) {
        const RegisterDef *def = findRegister(info_.model, "timeStamp");
        const auto a = static_cast<std::size_t>(def->address);
        return words_[a] + 65536LL * words_[a + 1];
    }
    if (manualGps_)
        return manualGpsEpoch_ + (unixMs - manualGpsStartMs_) / 1000;
    return unixMs / 1000;
}

double Unit::bandAngle() const
{
    // The application's reading of the encoder: (cal - enc) / (1024 / 360) + 180.
    double a = (wordOf("calibrationValue") - encoder_) * 360.0 / encoderCounts + 180.0;
    a = std::fmod(a, 360.0);
    return a < 0 ? a + 360.0 : a;
}

double Unit::encoderForAngle(double angle) const
{
    double e = wordOf("calibrationValue") - (angle - 180.0) * encoderCounts / 360.0;
    e = std::fmod(e, encoderCounts);
    return e < 0 ? e + encoderCounts : e;
}

double Unit::noise(std::int64_t t, int channel) const
{
    // Reproducible per seed, second and channel (splitmix64), in [-1, 1].
    std::uint64_t z = (static_cast<std::uint64_t>(config_.seed) << 32) ^ static_cast<std::uint64_t>(t) * 0x9E3779B97F4A7C15ULL
        ^ static_cast<std::uint64_t>(channel) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / static_cast<double>(1ULL << 53) * 2.0 - 1.0;
}

void Unit::setDataFaults(const DataFaults &faults)
{
    faults_ = faults;
    if (!faults_.frozen)
        frozenValues_.reset();
    if (faults_.spikeArmed)
        spikeSecond_ = -1;
}

void Unit::applyDataFaults(std::int64_t t, double elevation, double extraterrestrial, double &ghi, double &dni,
                           double &dhi, double &pyr1, double &pyr2) const
{
    const double sinEl = std::sin(std::max(elevation, 0.0) * 3.14159265358979 / 180.0);
    if (faults_.soilingPercent > 0) {
        // Pyranometer 1 measures both the global and the shaded reading.
        const double f = 1.0 - faults_.soilingPercent / 100.0;
        ghi *= f;
        dni *= f;
        dhi *= f;
        pyr1 *= f;
    }
    if (faults_.dhiHighPercent > 0) {
        // A failing shaded reading; DNI is derived from the two.
        dhi = ghi * (1.0 + faults_.dhiHighPercent / 100.0);
        dni = sinEl > 0.01 ? (ghi - dhi) / sinEl : 0.0;
    }
    if (t == spikeSecond_)
        ghi = 1.5 * extraterrestrial * std::pow(sinEl, 1.2) + 300.0;
    if (faults_.frozen) {
        if (!frozenValues_)
            frozenValues_ = std::array<double, 5>{ghi, dni, dhi, pyr1, pyr2};
        ghi = (*frozenValues_)[0];
        dni = (*frozenValues_)[1];
        dhi = (*frozenValues_)[2];
        pyr1 = (*frozenValues_)[3];
        pyr2 = (*frozenValues_)[4];
    }
}

void Unit::refresh(std::int64_t unixMs)
{
    const std::int64_t t = clockSeconds(unixMs);
    if (faults_.spikeArmed) {
        faults_.spikeArmed = false;
        spikeSecond_ = t + 1; // every read of the next second sees it, and only those
    }
    const bool custom = manualGps_ && info_.model == Model::A;
    const double lat = custom ? static_cast<std::int16_t>(wordOf("manGPS_lat")) / 100.0 : config_.latitude;
    const double lon = custom ? static_cast<std::int16_t>(wordOf("manGPS_long")) / 100.0 : config_.longitude;
    const SunPosition sun = sunPosition(t, lat, lon);
    const Irradiance sky = clearSky(t, sun.elevation);
    const double n = 1.0 + 0.004 * noise(t, 1);
    double ghi = sky.ghi * n, dni = sky.dni * n, dhi = sky.dhi * (1.0 + 0.006 * noise(t, 2));
    double pyr1 = ghi, pyr2Irradiance = ghi * 0.985;
    applyDataFaults(t, sun.elevation, sky.extraterrestrial, ghi, dni, dhi, pyr1, pyr2Irradiance);
    const double warm = 12.0 + 9.0 * sky.ghi / 1000.0;
    const double rh = std::clamp(62.0 - 25.0 * sky.ghi / 1000.0 + 0.3 * noise(t, 3), 5.0, 99.0);

    if (!pinned_.count("timeStamp")) {
        const RegisterDef *def = findRegister(info_.model, "timeStamp");
        const auto u = static_cast<std::uint32_t>(t + faults_.clockSeconds);
        words_[static_cast<std::size_t>(def->address)] = static_cast<std::uint16_t>(u & 0xFFFF);
        words_[static_cast<std::size_t>(def->address) + 1] = static_cast<std::uint16_t>(u >> 16);
    }
    writeLive("GHI", ghi);
    writeLive("DNI", dni);
    writeLive("DHI", dhi);
    writeLive("latitude", lat);
    writeLive("longitude", lon);
    writeLive("elevation", sun.elevation);
    // Azimuth from north, clockwise, given as -180..180 so that it fits a signed word.
    writeLive("azimuth", sun.azimuth > 180.0 ? sun.azimuth - 360.0 : sun.azimuth);
    writeLive("GPS_SATS", 9 + std::lround(2.0 * noise(t / 60, 4)));
    writeLive("pyr1_temp", warm + 0.1 * noise(t, 5));
    writeLive("pyr1_tiltX", 0.3 + 0.05 * noise(t, 6));
    writeLive("pyr1_tiltY", -0.2 + 0.05 * noise(t, 7));
    writeLive("pyr1_RH", rh);

    const bool pyr2 = pyr2Enabled_;
    auto pyr2Value = [&](std::string_view key, double v) {
        if (pyr2)
            writeLive(key, v);
        else if (info_.model == Model::A)
            writeWord(key, absentWord);
        else
            writeFloat(key, absentWord);
    };
    pyr2Value("pyr2_irradiance", pyr2Irradiance);
    pyr2Value("pyr2_temp", warm + 0.4 + 0.1 * noise(t, 8));
    pyr2Value("pyr2_tiltX", 0.1 + 0.05 * noise(t, 9));
    pyr2Value("pyr2_tiltY", 0.4 + 0.05 * noise(t, 10));
    pyr2Value("pyr2_RH", rh + 1.5);
    writeWord("pyr2_sensor", pyr2 ? 1 : absentCode);

    if (info_.model == Model::B) {
        writeLive("boardTemp", warm + 14.0);
        writeLive("AO", 4.0 + 16.0 * std::min(ghi, 2000.0) / 2000.0);
        return;
    }

    writeLive("DHI_GC", dhi);
    writeLive("DNI_GC", dni);
    writeLive("transposed_Irr", ghi * 1.08);
    writeLive("pyr1_reading", pyr1);
    writeLive("GPS_HDOP", 0.9);
    writeLive("GPS_VDOP", 1.3);
    writeLive("QC_ETN", sky.extraterrestrial);
    const double sinEl = std::sin(std::max(sun.elevation, 0.0) * 3.14159265358979 / 180.0);
    writeLive("QC_KN", sky.dni > 0 ? dni / sky.extraterrestrial : 0.0);
    writeLive("QC_KD", ghi > 0 ? dhi / ghi : 0.0);
    writeLive("QC_KT", sinEl > 0.01 ? ghi / (sky.extraterrestrial * sinEl) : 0.0);
    std::int64_t rise = 0, set = 0;
    sunriseSunset(t, lat, lon, rise, set);
    for (auto [key, value] : {std::pair<std::string_view, std::int64_t>{"sunrise", rise}, {"sunset", set}}) {
        if (pinned_.count(key))
            continue;
        const auto a = static_cast<std::size_t>(findRegister(Model::A, key)->address);
        words_[a] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFF);
        words_[a + 1] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) >> 16);
    }

    // The band: RSB sweeps once per period, TSB keeps the shadow on the dome,
    // the other modes hold it where it is.
    const int mode = wordOf("mode");
    if (mode == 1) {
        const double phase = std::fmod(unixMs / 1000.0, rsbSweepPeriod);
        const double angle = phase < rsbSweepDuration ? 360.0 * phase / rsbSweepDuration : 0.0;
        encoder_ = encoderForAngle(std::fmod(angle, 360.0));
    } else if (mode == 2) {
        encoder_ = encoderForAngle(180.0 - std::clamp(sun.elevation, 0.0, 90.0));
    }
    writeLive("rsb_enc", std::floor(encoder_));
    writeLive("bandAngle", bandAngle());
}

std::optional<std::uint8_t> Unit::checkWrite(int address, int count, const std::uint8_t *data) const
{
    if (address + count > info_.blockSize)
        return IllegalAddress;
    int a = address;
    while (a < address + count) {
        const RegisterDef *def = registerAt(info_.model, a);
        // Unknown, read-only, or only one half of a two-register value.
        if (!def || !def->writable || def->address != a || a + wordCount(def->type) > address + count)
            return IllegalAddress;
        const std::uint8_t *p = data + 2 * (a - address);
        const int w = (p[0] << 8) | p[1];
        const int s = static_cast<std::int16_t>(w);
        const std::string_view k = def->key;
        bool ok = true;
        if (def->type == RegType::Float32) {
            const std::uint32_t bits = static_cast<std::uint32_t>(w) | (static_cast<std::uint32_t>((p[2] << 8) | p[3]) << 16);
            const float f = std::bit_cast<float>(bits);
            ok = std::isfinite(f) && f >= 0.5f && f <= 200.0f;
        } else if (k == "baudrate") {
            ok = validBaudCode(w);
        } else if (k == "parityStopbits") {
            ok = validParityCode(w);
        } else if (k == "NODE_ID" || k == "pyr1_node_addr" || k == "pyr2_node_addr") {
            ok = w >= 1 && w <= 247;
        } else if (k == "resetAll") {
            ok = w <= 2;
        } else if (k == "update" || k == "set_rsb_mode" || k == "setAngle" || k == "set_cal"
                   || k == "Manual_GPS_mode" || k == "PYR2_ENABLED") {
            ok = w <= 1;
        } else if (k == "work_mode" || k == "new_rsb_mode") {
            ok = w >= 1 && w <= 5;
        } else if (k == "manualAngle") {
            ok = w <= 3600;
        } else if (k == "manGPSYear") {
            ok = w <= 9999;
        } else if (k == "manGPSMonth") {
            ok = w >= 1 && w <= 12;
        } else if (k == "manGPSDay") {
            ok = w >= 1 && w <= 31;
        } else if (k == "manGPSHour") {
            ok = w <= 23;
        } else if (k == "manGPSMinute") {
            ok = w <= 59;
        } else if (k == "manGPS_lat") {
            ok = s >= -9000 && s <= 9000;
        } else if (k == "manGPS_long") {
            ok = s >= -18000 && s <= 18000;
        } else if (k == "bandOffset") {
            ok = w <= 90;
        }
        if (!ok)
            return IllegalValue;
        a += wordCount(def->type);
    }
    return std::nullopt;
}

void Unit::applyWrite(int address, int count, const std::uint8_t *data, std::int64_t unixMs)
{
    ++counters.writes;
    for (int i = 0; i < count; ++i)
        words_[static_cast<std::size_t>(address + i)] = static_cast<std::uint16_t>((data[2 * i] << 8) | data[2 * i + 1]);
    // Commands act in address order, as the unit's firmware walks the block.
    for (int a = address; a < address + count; ++a) {
        const RegisterDef *def = registerAt(info_.model, a);
        if (!def || def->address != a)
            continue;
        const std::string_view k = def->key;
        const std::uint16_t w = words_[static_cast<std::size_t>(a)];
        if (k == "work_mode") {
            workModeWritten_ = true;
        } else if (k.starts_with("manGPS") || k == "Manual_GPS_mode") {
            gpsWritten_ = true;
        } else if (k == "setAngle" && w == 1) {
            encoder_ = encoderForAngle(wordOf("manualAngle") / 10.0);
            writeWord("setAngle", 0);
            refresh(unixMs);
        } else if (k == "set_cal" && w == 1) {
            refresh(unixMs);
            writeWord("calibrationValue", static_cast<std::uint16_t>(std::floor(encoder_)));
            writeWord("STATUS_FLAGS", static_cast<std::uint16_t>(wordOf("STATUS_FLAGS") & ~4));
            writeWord("set_cal", 0);
        } else if (k == "update" && w == 1) {
            applyUpdate(unixMs);
            writeWord("update", 0);
        }
    }
}

void Unit::applyUpdate(std::int64_t unixMs)
{
    const std::uint16_t reset = wordOf("resetAll");
    if (reset == 1) {
        factoryReset();
        return;
    }
    if (reset == 2) {
        // Firmware update mode: the serial bootloader takes the line.
        writeWord("resetAll", 0);
        bootloaderRequested_ = true;
        return;
    }
    const int baudCode = wordOf("baudrate");
    const int ps = wordOf("parityStopbits");
    configured_.baud = baudCode == 11520 ? 115200 : baudCode;
    configured_.parity = ps / 256 == 0 ? 'N' : ps / 256 == 1 ? 'O' : 'E';
    configured_.stop = ps % 256;
    configured_.node = wordOf("NODE_ID");

    if (info_.model == Model::B)
        return;
    if (wordOf("set_rsb_mode") == 1) {
        writeWord("mode", wordOf("new_rsb_mode"));
        writeWord("set_rsb_mode", 0);
    }
    if (workModeWritten_) {
        writeWord("mode", wordOf("work_mode"));
        workModeWritten_ = false;
    }
    pyr2Enabled_ = wordOf("PYR2_ENABLED") == 1;
    if (gpsWritten_) {
        gpsWritten_ = false;
        if (wordOf("Manual_GPS_mode") == 1) {
            const std::int64_t days = daysFromCivil(wordOf("manGPSYear"), wordOf("manGPSMonth"), wordOf("manGPSDay"));
            manualGpsEpoch_ = days * 86400 + wordOf("manGPSHour") * 3600 + wordOf("manGPSMinute") * 60;
            manualGpsStartMs_ = unixMs;
            manualGps_ = true;
        } else {
            manualGps_ = false;
        }
    }
    refresh(unixMs);
}

std::vector<std::uint8_t> Unit::process(const std::uint8_t *pdu, std::size_t length, bool broadcast, std::int64_t unixMs)
{
    const std::uint8_t fc = pdu[0];
    auto exception = [&](std::uint8_t code) {
        return broadcast ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>{static_cast<std::uint8_t>(fc | 0x80), code};
    };
    if (fc == 0x03) {
        if (length != 5 || broadcast)
            return {};
        const int address = (pdu[1] << 8) | pdu[2];
        const int count = (pdu[3] << 8) | pdu[4];
        if (count < 1 || count > 125)
            return exception(IllegalValue);
        if (address + count > info_.blockSize)
            return exception(IllegalAddress);
        refresh(unixMs);
        std::vector<std::uint8_t> answer{fc, static_cast<std::uint8_t>(2 * count)};
        for (int i = 0; i < count; ++i) {
            answer.push_back(static_cast<std::uint8_t>(words_[static_cast<std::size_t>(address + i)] >> 8));
            answer.push_back(static_cast<std::uint8_t>(words_[static_cast<std::size_t>(address + i)] & 0xFF));
        }
        return answer;
    }
    if (fc == 0x10) {
        if (length < 6)
            return {};
        const int address = (pdu[1] << 8) | pdu[2];
        const int count = (pdu[3] << 8) | pdu[4];
        const int bytes = pdu[5];
        if (count < 1 || count > 123 || bytes != 2 * count || length != static_cast<std::size_t>(6 + bytes))
            return exception(IllegalValue);
        if (auto code = checkWrite(address, count, pdu + 6))
            return exception(*code);
        applyWrite(address, count, pdu + 6, unixMs);
        if (broadcast)
            return {};
        return {fc, pdu[1], pdu[2], pdu[3], pdu[4]};
    }
    return exception(IllegalFunction);
}

bool Unit::set(std::string_view key, std::string_view value, std::string &error)
{
    const RegisterDef *def = findRegister(info_.model, key);
    if (!def || def->address + wordCount(def->type) > info_.blockSize) {
        error = "unknown key";
        return false;
    }
    if (value == "auto") {
        pinned_.erase(def->key);
        return true;
    }
    const auto a = static_cast<std::size_t>(def->address);
    if (def->type == RegType::Float32) {
        double f = 0;
        if (!parseDouble(value, f)) {
            error = "not a number";
            return false;
        }
        writeFloat(key, f);
    } else {
        long long v = 0;
        if (!parseInt(value, v)) {
            error = "not a whole number";
            return false;
        }
        if (def->type == RegType::Int32) {
            if (v < 0 || v > 0xFFFFFFFFLL) {
                error = "out of range";
                return false;
            }
            words_[a] = static_cast<std::uint16_t>(v & 0xFFFF);
            words_[a + 1] = static_cast<std::uint16_t>(v >> 16);
        } else {
            if (v < -32768 || v > 65535) {
                error = "out of range";
                return false;
            }
            words_[a] = static_cast<std::uint16_t>(v);
        }
    }
    if (liveKeys.count(def->key))
        pinned_.insert(def->key);
    if (def->key == "PYR2_ENABLED")
        pyr2Enabled_ = words_[a] == 1;
    return true;
}

bool Unit::setFlags(int flags, std::string &error)
{
    if (info_.model != Model::A) {
        error = "no status flags register on this model";
        return false;
    }
    if (flags < 0 || flags > 65535) {
        error = "out of range";
        return false;
    }
    writeWord("STATUS_FLAGS", static_cast<std::uint16_t>(flags));
    return true;
}

bool Unit::setMode(int mode, std::string &error)
{
    if (mode < 0 || mode > 5) {
        error = "unknown mode";
        return false;
    }
    writeWord("mode", static_cast<std::uint16_t>(mode));
    return true;
}

bool Unit::setDemo(bool on, std::string &error)
{
    if (info_.model != Model::A) {
        error = "no demo mode on this model";
        return false;
    }
    writeWord("demo_mode", on ? 1 : 0);
    return true;
}

std::string Unit::statusMembers() const
{
    std::string s;
    s += "\"model\":\"" + std::string(info_.letter) + "\",\"name\":\"" + std::string(info_.name) + "\",";
    s += "\"settings\":{\"node\":" + std::to_string(configured_.node) + ",\"baud\":" + std::to_string(configured_.baud)
        + ",\"parity\":\"" + std::string(1, configured_.parity) + "\",\"stop\":" + std::to_string(configured_.stop) + "},";
    std::string regs, values;
    for (const RegisterDef &def : info_.registers) {
        if (def.address + wordCount(def.type) > info_.blockSize)
            continue;
        const auto a = static_cast<std::size_t>(def.address);
        double value = 0;
        std::uint32_t raw = words_[a];
        if (def.type != RegType::Word)
            raw |= static_cast<std::uint32_t>(words_[a + 1]) << 16;
        if (def.type == RegType::Float32)
            value = std::bit_cast<float>(raw);
        else if (def.type == RegType::Int32)
            value = raw;
        else
            value = (def.isSigned ? static_cast<std::int16_t>(raw) : static_cast<int>(raw)) / static_cast<double>(def.scale);
        if (!regs.empty()) {
            regs += ',';
            values += ',';
        }
        regs += "\"" + std::string(def.key) + "\":" + std::to_string(raw);
        values += "\"" + std::string(def.key) + "\":" + formatDouble(value);
    }
    s += "\"registers\":{" + regs + "},\"values\":{" + values + "},\"words\":[";
    for (std::size_t i = 0; i < words_.size(); ++i)
        s += (i ? "," : "") + std::to_string(words_[i]);
    s += "],\"pinned\":[";
    bool first = true;
    for (auto key : pinned_) {
        s += (first ? "\"" : ",\"") + std::string(key) + "\"";
        first = false;
    }
    s += "],\"manualGps\":" + std::string(manualGps_ ? "true" : "false");
    s += ",\"pyr2\":" + std::string(pyr2Enabled_ ? "true" : "false");
    return s;
}

} // namespace torva
