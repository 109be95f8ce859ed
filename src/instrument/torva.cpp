/*
 * Keeps the record of one instrument: its settings, its poll and bootloader workers, and the text
 * file that carries the settings between sessions. Saving writes the file, then chooses the
 * register map by the record's name and gives map and communication settings to the workers.
 * Loading fills the fields from the file, refusing the whole load for some bad values and only
 * logging others. Changes for the poll worker go through the write queue's handOver, while the
 * bootloader worker is set directly and so should be at rest. The file's name comes from label and
 * serial number, which must therefore stay the same between save and load.
 */
#include "torva.h"

#include <QGuiApplication>

#include "core/errors.h"
#include "core/numbertext.h"
#include "core/preferences.h"
#include "core/settingsfile.h"

#include <QFileInfo>

namespace veska {

namespace {

QString trueFalse(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

int integerSetting(const SettingsTable &table, const QString &key, const QString &path)
{
    const QString text = requiredValue(table, key, path);
    // Parsed into 64 bits and then checked, so that 2147483648, one above the largest int, is
    // refused instead of wrapping to a negative number.
    std::int64_t value = 0;
    if (!parseInteger(text, value) || value < INT32_MIN || value > INT32_MAX)
        throw SettingsError(QStringLiteral("\"%1\" of %2 is not a whole number: \"%3\"").arg(key, path, text));
    return int(value);
}

// Items of a comma list, each without blanks around it ("GHI, DNI" is a valid list).
QStringList listItems(const QString &value)
{
    QStringList items;
    // Splitting an empty text would give one empty item, not none. Empty items between commas do
    // stay: "GHI,,DNI" gives three, the middle one empty.
    if (value.trimmed().isEmpty())
        return items;
    for (const QString &item : value.split(QLatin1Char(',')))
        items << item.trimmed();
    return items;
}

} // namespace

QString fileNameLabel(const QString &name)
{
    QString label = name;
    // Only the space character goes: "Unit A 2" becomes "UnitA2". Folder and settings file names
    // are built on this, so a change here would make existing files unreachable.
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

// The lists are built once and returned by reference, valid for the rest of the program. Every
// model other than B gets the first list. loadSettings switches reading on only for logged keys
// that are missing here.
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
      registerDictionary(&registerMaps.forModel(modelForName(name_))),
      commThread(std::make_unique<::veska::commThread>(registerDictionary)),
      updateFirmwareThread(std::make_unique<::veska::firmwareUpdateThread>()),
      writeQueue(std::make_unique<WriteQueue>(*commThread)), programDirectory_(programDirectory), errorLog_(programDirectory)
{
    // With the name "Unit A 2" and the serial number 1234 this ends in "/Data/UnitA2_1234/". It is
    // only the starting value: loadSettings replaces it with the path in the file.
    dataFilepath = programDirectory_ + QStringLiteral("/Data/") + fileNameLabel(fileLbl) + QLatin1Char('_')
                   + serialNo + QLatin1Char('/');
    commThread->errorLog = errorLog_;
    preferencesInit(programDirectory_);
}

TORVA::~TORVA()
{
    // A QThread must not be destroyed while it runs, and the workers use the record's register
    // map. wait does not ask a worker to stop, so this blocks until its current run has ended.
    commThread->wait();
    updateFirmwareThread->wait();
}

QString TORVA::dataFolder() const
{
    return programDirectory_ + QStringLiteral("/Data/") + fileNameLabel(name) + QLatin1Char('_') + serialNo;
}

QString TORVA::settingsFilePath() const
{
    return programDirectory_ + QStringLiteral("/Settings/") + fileNameLabel(fileLbl) + QLatin1Char('_') + serialNo
           + QStringLiteral(".txt");
}

// The kind follows from the record's name, not from the model text read from the file. Map,
// essential keys and both workers are switched together so that they keep to one model.
void TORVA::chooseModel()
{
    const Model kind = modelForName(name);
    registerDictionary = &registerMaps.forModel(kind);
    essentialMeasureList = essentialKeys(kind);
    RegisterMap *map = registerDictionary;
    const QString text = modelText(kind);
    // Map pointer and text are captured by value, so the hand-over does not read the record's
    // fields at whatever time it runs.
    writeQueue->handOver([map, text](::veska::commThread &worker) {
        worker.model = text;
        worker.registerDictionary = map;
    });
    updateFirmwareThread->registerDict = registerDictionary;
}

void TORVA::handSettingsToPollWorker()
{
    // A copy taken now: later edits of comm reach the poll worker only through another hand-over.
    const CommSettings settings = commSettings();
    writeQueue->handOver([settings](::veska::commThread &worker) { worker.setCommSettings(settings); });
}

void TORVA::makeIcons()
{
    // A headless process (the command-line logger) shows no menu; a pixmap
    // cannot even be made there.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    menuIcon = menuIconPath.isEmpty() ? QIcon() : QIcon(menuIconPath);
    menuIcon_lite = menuIconLitePath.isEmpty() ? QIcon() : QIcon(menuIconLitePath);
}

// The two steps are tried separately, so the workers get the new settings even when the file
// cannot be written. Each failure is logged; the caller gets the first one's text, or an empty
// string when both steps succeeded.
QString TORVA::saveSettings()
{
    QString problem;
    try {
        writeSettingsFileChecked();
    } catch (const std::exception &e) {
        problem = errorText(e);
        errorLog_.error(problem);
    }
    try {
        applySettingsToWorkers();
    } catch (const std::exception &e) {
        const QString text = errorText(e);
        errorLog_.error(text);
        if (problem.isEmpty())
            problem = text;
    }
    return problem;
}

// Unlike saveSettings this throws, and a failed write leaves the workers with their old settings.
void TORVA::writeSettings()
{
    writeSettingsFileChecked();
    applySettingsToWorkers();
}

void TORVA::writeSettingsFileChecked()
{
    // loadSettings requires every key of this list, so one dropped or renamed here makes the next
    // load fail. The spellings must match too: "True" and "False", the words of parityText, and
    // commas between the logging variables.
    SettingsLines lines{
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
    };
    // A zero elevation is left out, and loading takes a missing key as zero, so the value survives
    // the round trip.
    if (siteElevation != 0)
        lines.append({QStringLiteral("siteElevation"), realText(siteElevation)});
    writeSettingsFile(settingsFilePath(), lines);
    // A folder or other non-file under the name would take the write and read nothing back.
    if (!QFileInfo(settingsFilePath()).isFile())
        throw SettingsError(QStringLiteral("the settings file %1 is not a file").arg(settingsFilePath()));
}

void TORVA::applySettingsToWorkers()
{
    // This comes first because it points registerDictionary at the map that belongs to the
    // record's name, before the communication settings follow.
    chooseModel();
    updateFirmwareThread->setCommSettings(comm);
    handSettingsToPollWorker();
    makeIcons();
}

// Returns true on failure, after logging the reason. Fields are filled as the file is read, so
// those set before a refused value keep what the file said, and the poll worker is not given the
// new communication settings.
bool TORVA::loadSettings()
{
    try {
        const QString path = settingsFilePath();
        const SettingsTable table = readSettingsFile(path);
        menuIconPath = requiredValue(table, QStringLiteral("menuIconPath"), path);
        menuIconLitePath = requiredValue(table, QStringLiteral("menuIconLitePath"), path);
        model = requiredValue(table, QStringLiteral("model"), path);
        // The file's serial number names this record's files: one that is not
        // the registered one would move every later save to another file, and
        // one holding a path would write outside the program directory.
        const QString fileSerial = requiredValue(table, QStringLiteral("serialNo"), path);
        if (fileSerial != serialNo)
            throw SettingsError(QStringLiteral("\"serialNo\" of %1 is \"%2\", not the registered \"%3\"")
                                    .arg(path, fileSerial, serialNo));
        firmwareVersion = requiredValue(table, QStringLiteral("firmwareVersion"), path);
        // Needed before the logging variables are looked at: they are checked against this model's
        // register map and later compared with its essential keys.
        chooseModel();

        comm.comport = requiredValue(table, QStringLiteral("comport"), path);
        const int baud = integerSetting(table, QStringLiteral("baudrate"), path);
        // Node 0 is a broadcast nobody answers; a rate outside the unit's list never meets it.
        if (!baudrateList().contains(QString::number(baud)))
            throw SettingsError(QStringLiteral("\"baudrate\" of %1 is not a baud rate of the unit: %2").arg(path).arg(baud));
        const int nodeValue = integerSetting(table, QStringLiteral("node"), path);
        if (nodeValue < kMinNode || nodeValue > kMaxNode)
            throw SettingsError(QStringLiteral("\"node\" of %1 is not a node address %2 to %3: %4")
                                    .arg(path)
                                    .arg(kMinNode)
                                    .arg(kMaxNode)
                                    .arg(nodeValue));
        // Both numbers are stored only after both have passed, so a valid rate beside a bad node
        // address changes neither.
        comm.baudrate = baud;
        comm.node = nodeValue;

        // A garbled choice keeps the field as it was, and says so once.
        auto garbled = [this, &path](const QString &key, const QString &value) {
            errorLog_.error(errorText(SettingsError(
                QStringLiteral("\"%1\" of %2 is not understood, the setting is kept: \"%3\"").arg(key, path, value))));
        };
        const QString parityValue = requiredValue(table, QStringLiteral("parity"), path);
        // Only the exact words that parityText writes are accepted, which keeps loading in step
        // with saving.
        bool parityKnown = false;
        for (Parity p : {Parity::None, Parity::Even, Parity::Odd})
            if (parityValue == parityText(p)) {
                comm.parity = p;
                parityKnown = true;
            }
        if (!parityKnown)
            garbled(QStringLiteral("parity"), parityValue);
        const QString stop = requiredValue(table, QStringLiteral("stopbits"), path);
        // Compared as text, so toInt cannot fail here; a "3" or "1.5" is logged and the old value
        // stays.
        if (stop == QLatin1String("1") || stop == QLatin1String("2"))
            comm.stopbits = stop.toInt();
        else
            garbled(QStringLiteral("stopbits"), stop);
        dataFilepath = requiredValue(table, QStringLiteral("dataFilepath"), path);
        dataFormat = requiredValue(table, QStringLiteral("dataFormat"), path);
        const QString enabled = requiredValue(table, QStringLiteral("loggingEnabled"), path);
        if (enabled == QLatin1String("True"))
            loggingEnabled = true;
        else if (enabled == QLatin1String("False"))
            loggingEnabled = false;
        else
            garbled(QStringLiteral("loggingEnabled"), enabled);
        const QStringList variables = listItems(requiredValue(table, QStringLiteral("loggingVariables"), path));
        // One unknown key refuses the whole load, and the check runs before the assignment, so the
        // previous list is still in place then. An empty list passes and means that nothing is
        // logged.
        for (const QString &key : variables)
            if (!registerDictionary->contains(key))
                throw SettingsError(
                    QStringLiteral("logging variable \"%1\" of %2 is not a register of %3")
                        .arg(key, path, registerDictionary->model()));
        loggingVariables = variables;

        // Optional (files of earlier versions lack it): the sea level.
        siteElevation = 0;
        if (table.contains(QStringLiteral("siteElevation"))) {
            const QString text = table.value(QStringLiteral("siteElevation"));
            bool ok = false;
            const double metres = text.trimmed().toDouble(&ok);
            if (ok && metres >= kMinSiteElevation && metres <= kMaxSiteElevation)
                siteElevation = metres;
            else
                garbled(QStringLiteral("siteElevation"), text);
        }

        // Essential keys need no switch here: GHI is in both models' lists and is skipped. Reading
        // is only ever turned on, never off for a key that has left the logging list.
        for (const QString &key : loggingVariables)
            if (!essentialMeasureList.contains(key))
                registerDictionary->setRead(key, true);

        // Only the poll worker gets the communication settings on a load; the bootloader worker
        // receives its own on the next save.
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
    // Back to 19200 baud, even parity, one stop bit and node 1, the same values a new bootloader
    // worker starts with. The comport stays as it is. The text returned by saveSettings is not
    // passed on, so a failure shows only in the error log.
    comm.baudrate = 19200;
    comm.parity = Parity::Even;
    comm.stopbits = 1;
    comm.node = 1;
    saveSettings();
}

} // namespace veska
