#include "installation.h"

#include <algorithm>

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

// The group whose members may read the installed veska.conf, and how one joins it.
#ifdef Q_OS_WIN
const QString kInstallationSettingsGroup = QStringLiteral("\"Veska Users\" (net localgroup \"Veska Users\" USER /add)");
#else
const QString kInstallationSettingsGroup = QStringLiteral("veska (sudo adduser USER veska, then log in again)");
#endif

// Why a veska.conf that is there is not settings, "" when it is. QSettings
// takes almost any bytes; a settings file is UTF-8 text without NUL.
QString unreadableBecause(const QString &path, const QSettings &conf)
{
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return QStringLiteral("it is not a readable file");
    // The file is private to the installation's group: say how a user gets in.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be opened: %1; a user who runs Veska must be in the group %2")
            .arg(file.errorString(), kInstallationSettingsGroup);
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

#ifdef Q_OS_WIN
const QString kSystemInstallationSettings;
#else
const QString kSystemInstallationSettings = QStringLiteral("/etc/veska/veska.conf");
#endif

const QString kTemplateStamp = QStringLiteral("template.stamp");

QString installationSettingsPath(const QString &executableFolder, const QString &systemPath)
{
    const QString beside = executableFolder + QStringLiteral("/veska.conf");
    if (QFileInfo::exists(beside) || systemPath.isEmpty() || !QFileInfo::exists(systemPath))
        return beside;
    return systemPath;
}

InstallationSettings readInstallationSettings(const QString &executableFolder, const QString &systemPath)
{
    InstallationSettings out;
    out.programDirectory = executableFolder;
    const QString path = installationSettingsPath(executableFolder, systemPath);
    out.settingsPath = path;
    if (!QFileInfo::exists(path))
        return out;
    QSettings conf(path, QSettings::IniFormat);
    if (const QString why = unreadableBecause(path, conf); !why.isEmpty()) {
        out.problem = QStringLiteral("the installation settings %1 cannot be read (%2); the program's own folder %3 "
                                     "is the program directory")
                          .arg(path, why, executableFolder);
        out.problemReason = why;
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
        out.firmwareApplicationSize = std::min(area, kFirmwareApplicationArea);
    MqttSettingsRead mqtt = readMqttSettings(conf);
    out.mqtt = mqtt.settings;
    out.mqttProblem = mqtt.problem;
    return out;
}

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool sameContent(const QString &a, const QString &b)
{
    const QFileInfo ia(a), ib(b);
    return ia.size() == ib.size() && fileBytes(a) == fileBytes(b);
}

// Copies every file below from/sub that is missing below to/sub; with
// refresh, also every one whose content differs.
QString copyMissing(const QString &from, const QString &to, const QString &sub, bool refresh)
{
    const QString source = from + QLatin1Char('/') + sub;
    QFileInfo info(source);
    if (info.isFile()) {
        const QString target = to + QLatin1Char('/') + sub;
        if (QFileInfo::exists(target)) {
            if (!refresh || sameContent(source, target))
                return {};
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
            if (!QFile::remove(target))
                return QStringLiteral("could not replace %1").arg(target);
        }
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
        if (QString problem = copyMissing(from, to, rel, refresh); !problem.isEmpty())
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
    // A new installation's style sheets and images reach the user's copy; the
    // stamp tells it is new without reading every file at each start.
    const QByteArray stamp = fileBytes(installation.templateDirectory + QLatin1Char('/') + kTemplateStamp).trimmed();
    const QString userStamp = dir + QLatin1Char('/') + kTemplateStamp;
    const bool refresh = !stamp.isEmpty() && fileBytes(userStamp).trimmed() != stamp;
    for (const QString &sub : {QStringLiteral("Style"), QStringLiteral("Images")}) {
        if (QString problem = copyMissing(installation.templateDirectory, dir, sub, refresh); !problem.isEmpty())
            return problem;
    }
    // The fallback preferences are only ever added, like the user's own settings.
    if (QString problem = copyMissing(installation.templateDirectory, dir, QStringLiteral("Settings/default.txt"), false);
        !problem.isEmpty())
        return problem;
    if (refresh) {
        QFile f(userStamp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(stamp + '\n') < 0)
            return QStringLiteral("could not write %1").arg(userStamp);
    }
    return {};
}

} // namespace veska
