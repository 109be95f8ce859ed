#include "registermap.h"

namespace torva {

namespace {

constexpr auto W = RegType::Word;
constexpr auto I = RegType::Int32;
constexpr auto F = RegType::Float32;

// key, address, type, signed, scale, writable
const std::vector<RegisterDef> modelARegisters = {
    {"firmwareVersion", 0, W, false, 1, false},
    {"serialNo", 1, W, false, 1, false},
    {"sensorModel", 2, W, false, 1, false},
    {"STATUS_FLAGS", 3, W, false, 1, false},
    {"mode", 4, W, false, 1, false},
    {"timeStamp", 5, I, false, 1, false},
    {"GHI", 7, W, true, 10, false},
    {"DHI", 8, W, true, 10, false},
    {"DNI", 9, W, true, 10, false},
    {"DHI_GC", 10, W, true, 10, false},
    {"DNI_GC", 11, W, true, 10, false},
    {"transposed_Irr", 12, W, true, 10, false},
    {"IRR2", 13, W, true, 10, false},
    {"IRR3", 14, W, true, 10, false},
    {"IRR4", 15, W, true, 10, false},
    {"IRR5", 16, W, true, 10, false},
    {"pyr1_reading", 17, W, true, 10, false},
    {"pyr1_temp", 18, W, true, 10, false},
    {"pyr1_tiltX", 19, W, true, 10, false},
    {"pyr1_tiltY", 20, W, true, 10, false},
    {"pyr1_RH", 21, W, false, 10, false},
    {"pyr2_irradiance", 22, W, true, 10, false},
    {"pyr2_temp", 23, W, true, 10, false},
    {"pyr2_tiltX", 24, W, true, 10, false},
    {"pyr2_tiltY", 25, W, true, 10, false},
    {"pyr2_RH", 26, W, true, 10, false},
    {"GPS_SATS", 27, W, false, 1, false},
    {"GPS_HDOP", 28, W, true, 10, false},
    {"GPS_VDOP", 29, W, true, 10, false},
    {"latitude", 30, W, true, 100, false},
    {"longitude", 31, W, true, 100, false},
    {"elevation", 32, W, true, 100, false},
    {"azimuth", 33, W, true, 100, false},
    {"QC_ETN", 34, W, true, 10, false},
    {"QC_KN", 35, W, true, 1000, false},
    {"QC_KD", 36, W, true, 1000, false},
    {"QC_KT", 37, W, true, 1000, false},
    {"QC_GHI", 38, W, false, 1, false},
    {"QC_OFF", 39, W, false, 1, false},
    {"bandAngle", 40, W, false, 10, false},
    {"DT", 41, W, false, 1, false},
    {"calibrationValue", 42, W, false, 1, false},
    {"rsb_enc", 43, W, false, 1, false},
    {"sunrise", 44, I, false, 1, false},
    {"sunset", 46, I, false, 1, false},
    {"resetAll", 63, W, false, 1, true},
    {"update", 64, W, false, 1, true},
    {"baudrate", 65, W, false, 1, true},
    {"parityStopbits", 66, W, false, 1, true},
    {"NODE_ID", 67, W, false, 1, true},
    {"pyr1_sensor", 68, W, false, 1, false},
    {"pyr1_node_addr", 69, W, false, 1, true},
    {"pyr2_sensor", 70, W, false, 1, false},
    {"pyr2_node_addr", 71, W, false, 1, true},
    {"PYR2_ENABLED", 72, W, false, 1, true},
    {"work_mode", 74, W, false, 1, true},
    {"new_rsb_mode", 75, W, false, 1, true},
    {"set_rsb_mode", 76, W, false, 1, true},
    {"manualAngle", 77, W, false, 1, true},
    {"setAngle", 78, W, false, 1, true},
    {"Manual_GPS_mode", 79, W, false, 1, true},
    {"manGPSYear", 80, W, false, 1, true},
    {"manGPSMonth", 81, W, false, 1, true},
    {"manGPSDay", 82, W, false, 1, true},
    {"manGPSHour", 83, W, false, 1, true},
    {"manGPSMinute", 84, W, false, 1, true},
    {"manGPS_lat", 85, W, true, 1, true},
    {"manGPS_long", 86, W, true, 1, true},
    {"demo_mode", 87, W, false, 1, false},
    {"set_cal", 88, W, false, 1, true},
    {"bandOffset", 89, W, false, 1, true},
};

// Model B holds its measurements as floats in their units, low word first.
const std::vector<RegisterDef> modelBRegisters = {
    {"firmwareVersion", 0, W, false, 1, false},
    {"serialNo", 1, W, false, 1, false},
    {"sensorModel", 2, W, false, 1, false},
    {"boardTemp", 3, W, false, 10, false},
    {"GHI", 4, F, true, 1, false},
    {"DNI", 6, F, true, 1, false},
    {"AO", 8, F, false, 1, false},
    {"resetAll", 10, W, false, 1, true},
    {"DHI", 12, F, true, 1, false},
    {"timeStamp", 14, I, false, 1, false},
    {"update", 16, W, false, 1, true},
    {"GPS_SATS", 18, W, false, 1, false},
    {"analogMode", 19, W, false, 1, false},
    {"mode", 21, W, false, 1, false},
    // The unit's status flags share register 23 with the humidity's high word;
    // the simulator keeps the humidity there.
    {"pyr1_RH", 22, F, false, 1, false},
    {"pyr1_tiltX", 24, F, true, 1, false},
    {"pyr1_tiltY", 26, F, true, 1, false},
    {"pyr1_temp", 28, F, true, 1, false},
    {"sensitivity", 32, F, false, 1, true},
    {"latitude", 34, F, true, 1, false},
    {"longitude", 36, F, true, 1, false},
    {"elevation", 40, F, true, 1, false},
    {"azimuth", 42, F, true, 1, false},
    {"baudrate", 46, W, false, 1, true},
    {"parityStopbits", 47, W, false, 1, true},
    {"NODE_ID", 50, W, false, 1, true},
    {"pyr2_sensor", 51, W, false, 1, false},
    {"pyr2_node_addr", 52, W, false, 1, true},
    {"pyr1_sensor", 53, W, false, 1, false},
    {"pyr1_node_addr", 54, W, false, 1, true},
    {"pyr2_RH", 56, F, true, 1, false},
    {"pyr2_tiltX", 58, F, true, 1, false},
    {"pyr2_tiltY", 60, F, true, 1, false},
    {"pyr2_temp", 62, F, true, 1, false},
    // "pyr2_irradiance" (64, 65) lies past the block and is not served.
};

const ModelInfo infoA{Model::A, "A", "TX-7RX Arvo", 3, 90, modelARegisters};
const ModelInfo infoB{Model::B, "B", "TX4-Arvo", 9002, 64, modelBRegisters};

} // namespace

const ModelInfo &modelInfo(Model model)
{
    return model == Model::A ? infoA : infoB;
}

const RegisterDef *findRegister(Model model, std::string_view key)
{
    for (const RegisterDef &r : modelInfo(model).registers)
        if (r.key == key)
            return &r;
    return nullptr;
}

const RegisterDef *registerAt(Model model, int address)
{
    for (const RegisterDef &r : modelInfo(model).registers)
        if (address >= r.address && address < r.address + wordCount(r.type))
            return &r;
    return nullptr;
}

} // namespace torva
