#pragma once

#include "comm/commthread.h"
#include "comm/registermap.h"
#include "comm/writequeue.h"
#include "core/commsettings.h"
#include "core/errorlog.h"
#include "bootloader/firmwareupdatethread.h"

#include <QIcon>
#include <QString>
#include <QStringList>

#include <memory>

namespace veska {

// One registered system: identity, communication and logging settings, the
// register map of its model and its two workers. Persists itself in
// "/Settings/<name without spaces>_<serial>.txt".
// The elevations a site may have (the Dead Sea shore to a high summit), metres.
inline constexpr double kMinSiteElevation = -500;
inline constexpr double kMaxSiteElevation = 9000;

class TORVA {
public:
    TORVA(const QString &name, const QString &serialNo, const QString &programDirectory);
    ~TORVA();
    TORVA(const TORVA &) = delete;
    TORVA &operator=(const TORVA &) = delete;

    QString name;
    QString fileLbl;
    QString serialNo;
    QString model;
    QString firmwareVersion;
    // Until loaded or saved: no port, 19200 baud, no parity, 1 stop bit, node 1.
    CommSettings comm{QString(), 19200, Parity::None, 1, 1};
    QString dataFilepath;
    QString dataFormat = QStringLiteral("comma delimited");
    // The site's height above sea level in metres, for the sun's position of
    // the data quality checks; kept in the settings file only when not 0.
    double siteElevation = 0;
    bool loggingEnabled = false;
    QStringList loggingVariables;
    QString menuIconPath;
    QString menuIconLitePath;
    QIcon menuIcon;
    QIcon menuIcon_lite;
    QString instState = QStringLiteral("disconnected");
    RecordRegisterMaps registerMaps;
    RegisterMap *registerDictionary; // registerMaps' table of the record's model
    QStringList essentialMeasureList;
    std::unique_ptr<::veska::commThread> commThread;
    std::unique_ptr<::veska::firmwareUpdateThread> updateFirmwareThread;
    // Every write and every change of the poll worker's fields goes through it.
    std::unique_ptr<WriteQueue> writeQueue;

    // Writes the settings file and hands the settings to both workers (the
    // poll worker's once it is idle). A failure of the file is logged and
    // returned as its error text ("" when saved); the workers get the
    // settings either way, as they are what the unit now speaks.
    QString saveSettings();
    // The same, for a caller that must know the file is there before going
    // on: throws SettingsError when it could not be written as a file, and
    // then leaves the workers as they were.
    void writeSettings();
    // Reads the settings file; false on success, true on failure (logged).
    bool loadSettings();
    // The unit's settings after a factory reset, saved.
    void reInit();

    QString settingsFilePath() const;
    // "<program>/Data/<name without spaces>_<serial>": the graph and backup
    // files and the logging lock; the data files go to dataFilepath.
    QString dataFolder() const;
    const QString &programDirectory() const { return programDirectory_; }
    const CommSettings &commSettings() const { return comm; }

    static const QStringList &defaultLoggingVariables();
    static const QStringList &essentialKeys(Model model);

private:
    void chooseModel();
    void handSettingsToPollWorker();
    void writeSettingsFileChecked();
    void applySettingsToWorkers();
    void makeIcons();

    QString programDirectory_;
    ErrorLog errorLog_;
};

// File and folder names drop every space of the name.
QString fileNameLabel(const QString &name);

} // namespace veska
