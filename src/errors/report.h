#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace veska {

// What a support report is made of: the files it copies and the facts it
// states. Users asking for support send this one zip file.
struct ReportInput {
    QString errorLogPath;             // errorLog.log
    QString olderErrorLogPath;        // errorLog.old.log, when the log has been capped
    QString preferencesPath;          // Settings/settings.txt
    QStringList systemSettingsPaths;  // each registered system's settings file
    QString installationSettingsPath; // veska.conf: only the allow-listed keys are taken
    QString programVersion;
    QString platform;
    QDateTime created;                // UTC
};

struct ReportEntry {
    QString name; // path inside the zip
    QByteArray data;
};

// The veska.conf keys a report may carry. Credentials are never on it.
const QStringList &reportInstallationKeys();
// The veska.conf keys that hold credentials; their values are blanked out of
// every entry, wherever they turn up.
const QStringList &credentialKeys();

// The entries of the report, in this order: "about.txt", "errorLog.log",
// "errorLog.old.log", "Settings/<file>" for the preferences and each system,
// "veska.conf". Files that are missing are named in about.txt and left out.
QList<ReportEntry> collectReportEntries(const ReportInput &input);

// Writes the entries as a zip archive to zipPath, replacing what was there
// only once the whole archive is written. Returns "" or what went wrong.
QString writeReportZip(const QString &zipPath, const QList<ReportEntry> &entries);

// This machine, for the report: operating system, kernel, processor, Qt.
QString platformDescription();
// "VeskaReport_20261221_031500.zip"
QString defaultReportFileName(const QDateTime &utc);

} // namespace veska
