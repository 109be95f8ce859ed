#include "torva.h"

#include "core/errors.h"
#include "core/numbertext.h"
#include "core/preferences.h"
#include "core/settingsfile.h"

namespace veska {

namespace {

QString trueFalse(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

int integerSetting(const SettingsTable &table, const QString &key, const QString &path)
{
    const QString text = requiredValue(table, key, path);
    std::int64_t value = 0;
    if (!parseInteger(text, value) || value < INT32_MIN || value > INT32_MAX)
        throw SettingsError(QStringLiteral("\"%1\" of %2 is not a whole number: \"%3\"").arg(key, path, text));
    return int(value);
}

} // namespace

QString fileNameLabel(const QString &name)
{
    QString label = name;
    label.remove(QLatin1Char(' '));
    return label;
}

const QStringList &TORVA::defaultLoggingVariables()
{
    static const QStringList keys{QStringLiteral("GHI"),       QStringLiteral("DNI"),
                                  QStringLiteral("DHI"),       QStringLiteral("pyr1_temp"),
                                  QStringLiteral("pyr1_RH"),   QStringLiteral("pyr1_tiltX"),
                                  QStringLiteral("pyr1_tiltY")};
    return keys;
}

const QStringList &TORVA::essentialKeys(Model model)
{
    static const QStringList modelA = QStringLiteral(
        "firmwareVersion,serialNo,sensorModel,STATUS_FLAGS,mode,GHI,DHI,DNI,pyr1_reading,pyr1_temp,"
        "pyr1_tiltX,pyr1_tiltY,pyr1_RH,pyr2_irradiance,pyr2_temp,pyr2_tiltX,pyr2_tiltY,pyr2_RH,GPS_SATS,"
        "latitude,longitude,elevation,azimuth,bandAngle,calibrationValue,baudrate,parityStopbits,NODE_ID,"
        "pyr1_sensor,pyr1_node_addr,pyr2_sensor,Manual_GPS_mode,manGPSYear,manGPSMonth,manGPSDay,"
        "manGPSHour,manGPSMinute,manGPS_lat,manGPS_long,demo_mode,bandOffset").split(QLatin1Char(','));
    static const QStringList modelBKeys = QStringLiteral(
        "firmwareVersion,serialNo,sensorModel,boardTemp,GHI,DNI,DHI,GPS_SATS,analogMode,mode,pyr1_RH,"
        "pyr1_tiltX,pyr1_tiltY,pyr1_temp,sensitivity,latitude,longitude,elevation,azimuth,baudrate,"
        "parityStopbits,NODE_ID,pyr2_sensor,pyr2_node_addr,pyr1_sensor,pyr1_node_addr,pyr2_RH,pyr2_tiltX,"
        "pyr2_tiltY,pyr2_temp,pyr2_irradiance").split(QLatin1Char(','));
    return model == Model::B ? modelBKeys : modelA;
}

TORVA::TORVA(const QString &name_, const QString &serialNo_, const QString &programDirectory)
    : name(name_), fileLbl(name_), serialNo(serialNo_), loggingVariables(defaultLoggingVariables()),
      registerDictionary(&registerMapFor(modelForName(name_))),
      commThread(std::make_unique<::veska::commThread>(registerDictionary)),
      updateFirmwareThread(std::make_unique<::veska::firmwareUpdateThread>()),
      programDirectory_(programDirectory), errorLog_(programDirectory)
{
    dataFilepath = programDirectory_ + QStringLiteral("/Data/") + fileNameLabel(fileLbl) + QLatin1Char('_')
                   + serialNo + QLatin1Char('/');
    commThread->errorLog = errorLog_;
    preferencesInit(programDirectory_);
}

TORVA::~TORVA()
{
    commThread->wait();
    updateFirmwareThread->wait();
}

QString TORVA::settingsFilePath() const
{
    return programDirectory_ + QStringLiteral("/Settings/") + fileNameLabel(fileLbl) + QLatin1Char('_') + serialNo
           + QStringLiteral(".txt");
}

void TORVA::chooseModel()
{
    const Model kind = modelForName(name);
    registerDictionary = &registerMapFor(kind);
    commThread->model = modelText(kind);
    essentialMeasureList = essentialKeys(kind);
    commThread->registerDictionary = registerDictionary;
    updateFirmwareThread->registerDict = registerDictionary;
}

void TORVA::handSettingsToPollWorker()
{
    commThread->setCommSettings(commSettings());
}

void TORVA::makeIcons()
{
    menuIcon = menuIconPath.isEmpty() ? QIcon() : QIcon(menuIconPath);
    menuIcon_lite = menuIconLitePath.isEmpty() ? QIcon() : QIcon(menuIconLitePath);
}

void TORVA::saveSettings()
{
    try {
        writeSettingsFile(settingsFilePath(), {
            {QStringLiteral("menuIconPath"), menuIconPath},
            {QStringLiteral("menuIconLitePath"), menuIconLitePath},
            {QStringLiteral("model"), model},
            {QStringLiteral("serialNo"), serialNo},
            {QStringLiteral("firmwareVersion"), firmwareVersion},
            {QStringLiteral("comport"), comm.comport},
            {QStringLiteral("baudrate"), integerText(comm.baudrate)},
            {QStringLiteral("parity"), parityText(comm.parity)},
            {QStringLiteral("stopbits"), integerText(comm.stopbits)},
            {QStringLiteral("node"), integerText(comm.node)},
            {QStringLiteral("dataFilepath"), dataFilepath},
            {QStringLiteral("dataFormat"), dataFormat},
            {QStringLiteral("loggingEnabled"), trueFalse(loggingEnabled)},
            {QStringLiteral("loggingVariables"), loggingVariables.join(QLatin1Char(','))},
        });
        chooseModel();
        updateFirmwareThread->setCommSettings(comm);
        handSettingsToPollWorker();
        makeIcons();
    } catch (const std::exception &e) {
        errorLog_.error(errorText(e));
    }
}

bool TORVA::loadSettings()
{
    try {
        const QString path = settingsFilePath();
        const SettingsTable table = readSettingsFile(path);
        menuIconPath = requiredValue(table, QStringLiteral("menuIconPath"), path);
        menuIconLitePath = requiredValue(table, QStringLiteral("menuIconLitePath"), path);
        model = requiredValue(table, QStringLiteral("model"), path);
        serialNo = requiredValue(table, QStringLiteral("serialNo"), path);
        firmwareVersion = requiredValue(table, QStringLiteral("firmwareVersion"), path);
        chooseModel();

        comm.comport = requiredValue(table, QStringLiteral("comport"), path);
        comm.baudrate = integerSetting(table, QStringLiteral("baudrate"), path);
        comm.node = integerSetting(table, QStringLiteral("node"), path);
        const QString parityValue = requiredValue(table, QStringLiteral("parity"), path);
        for (Parity p : {Parity::None, Parity::Even, Parity::Odd})
            if (parityValue == parityText(p))
                comm.parity = p;
        const QString stop = requiredValue(table, QStringLiteral("stopbits"), path);
        if (stop == QLatin1String("1") || stop == QLatin1String("2"))
            comm.stopbits = stop.toInt();
        dataFilepath = requiredValue(table, QStringLiteral("dataFilepath"), path);
        dataFormat = requiredValue(table, QStringLiteral("dataFormat"), path);
        const QString enabled = requiredValue(table, QStringLiteral("loggingEnabled"), path);
        if (enabled == QLatin1String("True"))
            loggingEnabled = true;
        else if (enabled == QLatin1String("False"))
            loggingEnabled = false;
        const QString vars = requiredValue(table, QStringLiteral("loggingVariables"), path);
        QStringList variables = vars.isEmpty() ? QStringList() : vars.split(QLatin1Char(','));
        for (const QString &key : variables)
            if (!registerDictionary->contains(key))
                throw SettingsError(
                    QStringLiteral("logging variable \"%1\" of %2 is not a register of %3")
                        .arg(key, path, registerDictionary->model()));
        loggingVariables = variables;

        for (const QString &key : loggingVariables)
            if (!essentialMeasureList.contains(key))
                registerDictionary->setRead(key, true);

        handSettingsToPollWorker();
        makeIcons();
        return false;
    } catch (const std::exception &e) {
        errorLog_.error(errorText(e));
        return true;
    }
}

void TORVA::reInit()
{
    comm.baudrate = 19200;
    comm.parity = Parity::Even;
    comm.stopbits = 1;
    comm.node = 1;
    saveSettings();
}

} // namespace veska
