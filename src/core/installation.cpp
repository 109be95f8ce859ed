#include "installation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>

namespace veska {

QString resolveInstallationFolder(const QString &value, const QString &base, const QString &home)
{
    if (value == QStringLiteral("~"))
        return QDir::cleanPath(home);
    if (value.startsWith(QStringLiteral("~/")))
        return QDir::cleanPath(home + value.mid(1));
    return QDir::cleanPath(QDir(base).absoluteFilePath(value));
}

namespace {

// Why a veska.conf that is there is not settings, "" when it is. QSettings
// takes almost any bytes; a settings file is UTF-8 text without NUL.
QString unreadableBecause(const QString &path, const QSettings &conf)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("it is not a readable file");
    const QByteArray bytes = file.read(1024 * 1024);
    if (bytes.contains('\0'))
        return QStringLiteral("it holds binary data");
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QStringLiteral("it is not UTF-8 text");
    if (conf.status() != QSettings::NoError)
        return QStringLiteral("it is not in the settings format");
    return {};
}

} // namespace

InstallationSettings readInstallationSettings(const QString &executableFolder)
{
    InstallationSettings out;
    out.programDirectory = executableFolder;
    const QString path = executableFolder + QStringLiteral("/veska.conf");
    out.settingsPath = path;
    if (!QFileInfo::exists(path))
        return out;
    QSettings conf(path, QSettings::IniFormat);
    if (const QString why = unreadableBecause(path, conf); !why.isEmpty()) {
        out.problem = QStringLiteral("the installation settings %1 cannot be read (%2); the program's own folder %3 "
                                     "is the program directory")
                          .arg(path, why, executableFolder);
        return out;
    }
    const QString home = QDir::homePath();
    const QString dir = conf.value(QStringLiteral("programDirectory")).toString();
    if (!dir.isEmpty())
        out.programDirectory = resolveInstallationFolder(dir, executableFolder, home);
    const QString seed = conf.value(QStringLiteral("templateDirectory")).toString();
    if (!seed.isEmpty())
        out.templateDirectory = resolveInstallationFolder(seed, executableFolder, home);
    // A single entry reads back as a string, several as a list.
    const QVariant ports = conf.value(QStringLiteral("extraSerialPorts"));
    out.extraSerialPorts = ports.toStringList();
    out.extraSerialPorts.removeAll(QString());
    bool ok = false;
    const qint64 area = conf.value(QStringLiteral("firmwareApplicationSize")).toLongLong(&ok);
    if (ok && area > 0)
        out.firmwareApplicationSize = area;
    MqttSettingsRead mqtt = readMqttSettings(conf);
    out.mqtt = mqtt.settings;
    out.mqttProblem = mqtt.problem;
    return out;
}

namespace {

// Copies every file below from/sub that is missing below to/sub.
QString copyMissing(const QString &from, const QString &to, const QString &sub)
{
    const QString source = from + QLatin1Char('/') + sub;
    QFileInfo info(source);
    if (info.isFile()) {
        const QString target = to + QLatin1Char('/') + sub;
        if (QFileInfo::exists(target))
            return {};
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(source, target))
            return QStringLiteral("could not copy %1 to %2").arg(source, target);
        // Installed files are read-only; the user's copy is the user's.
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
        return {};
    }
    if (!info.isDir())
        return QStringLiteral("%1 is missing").arg(source);
    QDirIterator it(source, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString rel = sub + QLatin1Char('/') + QDir(source).relativeFilePath(file);
        if (QString problem = copyMissing(from, to, rel); !problem.isEmpty())
            return problem;
    }
    return {};
}

} // namespace

QString prepareProgramDirectory(const InstallationSettings &installation)
{
    const QString dir = installation.programDirectory;
    if (installation.templateDirectory.isEmpty()
        || QDir::cleanPath(installation.templateDirectory) == QDir::cleanPath(dir))
        return {};
    if (!QDir().mkpath(dir + QStringLiteral("/Data")) || !QDir().mkpath(dir + QStringLiteral("/Settings")))
        return QStringLiteral("could not create the program directory %1").arg(dir);
    for (const QString &sub : {QStringLiteral("Style"), QStringLiteral("Images"), QStringLiteral("Settings/default.txt")}) {
        if (QString problem = copyMissing(installation.templateDirectory, dir, sub); !problem.isEmpty())
            return problem;
    }
    return {};
}

} // namespace veska
