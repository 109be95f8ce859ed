#include "registermap.h"

#include <utility>

namespace veska {

const QString kModelA = QStringLiteral("TX-7RX Arvo");
const QString kModelB = QStringLiteral("TX4-Arvo");

QString registerTypeText(RegisterType type)
{
    switch (type) {
    case RegisterType::Int32: return QStringLiteral("32_int");
    case RegisterType::Float32: return QStringLiteral("32_float");
    case RegisterType::Word16: break;
    }
    return QStringLiteral("16_word");
}

RegisterMap::RegisterMap(Model model, int blockSize, std::vector<RegisterEntry> entries)
    : kind_(model), model_(modelText(model)), blockSize_(blockSize),
      entries_(std::move(entries))
{
    initialRead_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        index_.insert(entries_[i].key, i);
        initialRead_.push_back(entries_[i].read);
    }
}

const RegisterEntry *RegisterMap::find(const QString &key) const
{
    const auto it = index_.constFind(key);
    return it == index_.constEnd() ? nullptr : &entries_[*it];
}

bool RegisterMap::setRead(const QString &key, bool read)
{
    const auto it = index_.constFind(key);
    if (it == index_.constEnd())
        return false;
    entries_[*it].read = read;
    return true;
}

bool RegisterMap::isRead(const QString &key) const
{
    const RegisterEntry *e = find(key);
    return e && e->read;
}

void RegisterMap::restoreInitialReadFlags()
{
    for (std::size_t i = 0; i < entries_.size(); ++i)
        entries_[i].read = initialRead_[i];
}

namespace {

constexpr auto W = RegisterType::Word16;
constexpr auto I = RegisterType::Int32;
constexpr auto F = RegisterType::Float32;

RegisterEntry e(const char *key, int address, bool read, bool isSigned, int scale, RegisterType type)
{
    return RegisterEntry{QString::fromLatin1(key), address, read, isSigned, scale, type};
}

std::vector<RegisterEntry> modelAEntries()
{
    return {
        e("firmwareVersion", 0, true, false, 1, W),
        e("serialNo", 1, true, false, 1, W),
        e("sensorModel", 2, true, false, 1, W),
        e("STATUS_FLAGS", 3, true, false, 1, W),
        e("mode", 4, true, false, 1, W),
        e("timeStamp", 5, true, false, 1, I),
        e("GHI", 7, true, true, 10, W),
        e("DHI", 8, true, true, 10, W),
        e("DNI", 9, true, true, 10, W),
        e("DHI_GC", 10, false, true, 10, W),
        e("DNI_GC", 11, false, true, 10, W),
        e("transposed_Irr", 12, false, true, 10, W),
        e("IRR2", 13, false, true, 10, W),
        e("IRR3", 14, false, true, 10, W),
        e("IRR4", 15, false, true, 10, W),
        e("IRR5", 16, false, true, 10, W),
        e("pyr1_reading", 17, true, true, 10, W),
        e("pyr1_temp", 18, true, true, 10, W),
        e("pyr1_tiltX", 19, true, true, 10, W),
        e("pyr1_tiltY", 20, true, true, 10, W),
        e("pyr1_RH", 21, true, false, 10, W),
        e("pyr2_irradiance", 22, true, true, 10, W),
        e("pyr2_temp", 23, true, true, 10, W),
        e("pyr2_tiltX", 24, true, true, 10, W),
        e("pyr2_tiltY", 25, true, true, 10, W),
        e("pyr2_RH", 26, true, true, 10, W),
        e("GPS_SATS", 27, true, false, 1, W),
        e("GPS_HDOP", 28, false, true, 10, W),
        e("GPS_VDOP", 29, false, true, 10, W),
        e("latitude", 30, true, true, 100, W),
        e("longitude", 31, true, true, 100, W),
        e("elevation", 32, true, true, 100, W),
        e("azimuth", 33, true, true, 100, W),
        e("QC_ETN", 34, false, true, 10, W),
        e("QC_KN", 35, false, true, 1000, W),
        e("QC_KD", 36, false, true, 1000, W),
        e("QC_KT", 37, false, true, 1000, W),
        e("QC_GHI", 38, false, false, 1, W),
        e("QC_OFF", 39, false, false, 1, W),
        e("bandAngle", 40, true, false, 10, W),
        e("DT", 41, false, false, 1, W),
        e("calibrationValue", 42, true, false, 1, W),
        e("rsb_enc", 43, true, false, 1, W),
        e("sunrise", 44, false, false, 1, I),
        e("sunset", 46, false, false, 1, I),
        e("resetAll", 63, false, false, 1, W),
        e("update", 64, false, false, 1, W),
        e("baudrate", 65, true, false, 1, W),
        e("parityStopbits", 66, true, false, 1, W),
        e("NODE_ID", 67, true, false, 1, W),
        e("pyr1_sensor", 68, true, false, 1, W),
        e("pyr1_node_addr", 69, true, false, 1, W),
        e("pyr2_sensor", 70, true, false, 1, W),
        e("pyr2_node_addr", 71, true, false, 1, W),
        e("PYR2_ENABLED", 72, true, false, 1, W),
        e("work_mode", 74, false, false, 1, W),
        e("new_rsb_mode", 75, false, false, 1, W),
        e("set_rsb_mode", 76, false, false, 1, W),
        e("manualAngle", 77, false, false, 1, W),
        e("setAngle", 78, false, false, 1, W),
        e("Manual_GPS_mode", 79, true, false, 1, W),
        e("manGPSYear", 80, true, false, 1, W),
        e("manGPSMonth", 81, true, false, 1, W),
        e("manGPSDay", 82, true, false, 1, W),
        e("manGPSHour", 83, true, false, 1, W),
        e("manGPSMinute", 84, true, false, 1, W),
        e("manGPS_lat", 85, true, true, 1, W),
        e("manGPS_long", 86, true, true, 1, W),
        // "set_cal" stands before "demo_mode" in the unit's key order.
        e("set_cal", 88, false, false, 1, W),
        e("demo_mode", 87, true, false, 1, W),
        e("bandOffset", 89, true, false, 1, W),
    };
}

std::vector<RegisterEntry> modelBEntries()
{
    return {
        e("firmwareVersion", 0, true, false, 1, W),
        e("serialNo", 1, true, false, 1, W),
        e("sensorModel", 2, true, false, 1, W),
        e("boardTemp", 3, true, false, 10, W),
        e("GHI", 4, true, true, 10, F),
        e("DNI", 6, true, true, 10, F),
        e("AO", 8, false, false, 1, F),
        e("resetAll", 10, false, false, 1, W),
        e("DHI", 12, true, true, 10, F),
        e("timeStamp", 14, true, false, 1, I),
        e("update", 16, false, false, 1, W),
        e("GPS_SATS", 18, true, false, 1, W),
        e("analogMode", 19, true, false, 1, W),
        e("mode", 21, true, false, 1, W),
        e("pyr1_RH", 22, true, false, 10, F),
        e("STATUS_FLAGS", 23, false, false, 1, F),
        e("pyr1_tiltX", 24, true, true, 10, F),
        e("pyr1_tiltY", 26, true, true, 10, F),
        e("pyr1_temp", 28, true, true, 10, F),
        e("sensitivity", 32, true, false, 1, F),
        e("latitude", 34, true, true, 100, F),
        e("longitude", 36, true, true, 100, F),
        e("elevation", 40, true, true, 100, F),
        e("azimuth", 42, true, true, 100, F),
        e("baudrate", 46, true, false, 1, W),
        e("parityStopbits", 47, true, false, 1, W),
        e("NODE_ID", 50, true, false, 1, W),
        e("pyr2_sensor", 51, true, false, 1, W),
        e("pyr2_node_addr", 52, true, false, 1, W),
        e("pyr1_sensor", 53, true, false, 1, W),
        e("pyr1_node_addr", 54, true, false, 1, W),
        e("pyr2_RH", 56, true, true, 10, F),
        e("pyr2_tiltX", 58, true, true, 10, F),
        e("pyr2_tiltY", 60, true, true, 10, F),
        e("pyr2_temp", 62, true, true, 10, F),
        e("pyr2_irradiance", 64, true, true, 10, F),
    };
}

} // namespace

RegisterMap &TX7RegisterDictionary()
{
    static RegisterMap map(Model::A, 90, modelAEntries());
    return map;
}

RegisterMap &TX4RegisterDictionary()
{
    static RegisterMap map(Model::B, 64, modelBEntries());
    return map;
}

RegisterMap &RecordRegisterMaps::forModel(Model model)
{
    std::unique_ptr<RegisterMap> &map = maps_[model == Model::B ? 1 : 0];
    if (!map) {
        map = std::make_unique<RegisterMap>(registerMapFor(model));
        map->restoreInitialReadFlags();
    }
    return *map;
}

RegisterMap &registerMapFor(Model model)
{
    return model == Model::B ? TX4RegisterDictionary() : TX7RegisterDictionary();
}

const QString &modelText(Model model)
{
    return model == Model::B ? kModelB : kModelA;
}

std::optional<Model> modelFromText(const QString &text)
{
    if (text == kModelA)
        return Model::A;
    if (text == kModelB)
        return Model::B;
    return std::nullopt;
}

Model modelForName(const QString &name)
{
    return name.contains(kModelB) ? Model::B : Model::A;
}

Model modelForCode(const QString &modelCode)
{
    return !modelCode.contains(QLatin1Char('3')) && modelCode.contains(QLatin1String("9002")) ? Model::B : Model::A;
}

const QStringList &baudrateList()
{
    static const QStringList bauds{QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                                   QStringLiteral("57600"), QStringLiteral("115200")};
    return bauds;
}

bool nameIsModelB(const QString &name)
{
    return modelForName(name) == Model::B;
}

RegisterMap &registerMapForName(const QString &name)
{
    return registerMapFor(modelForName(name));
}

} // namespace veska
