/*
 * Turns the [Cloud] and [Signing] groups of veska.conf into plain values, one reader for each
 * group. Both take the folder from the caller, and each call opens the file again and returns a
 * new value. Without the file they return the defaults: empty credentials and signing values, and
 * the built-in addresses.
 */
#include "cloudsettings.h"

#include "core/credentials.h"

#include <QFileInfo>
#include <QSettings>

namespace veska {

namespace {

QString confPath(const QString &executableFolder)
{
    return executableFolder + QStringLiteral("/veska.conf");
}

} // namespace

CloudSettings readCloudSettings(const QString &executableFolder)
{
    CloudSettings out;
    if (!QFileInfo::exists(confPath(executableFolder)))
        return out;
    QSettings conf(confPath(executableFolder), QSettings::IniFormat);
    conf.beginGroup(QStringLiteral("Cloud"));
    const QString key = conf.value(QStringLiteral("appKey")).toString();
    const QString secret = conf.value(QStringLiteral("appSecret")).toString();
    const QString refresh = conf.value(QStringLiteral("refreshToken")).toString();
    // From here on the error log blanks them, whoever writes it.
    rememberCredentials({key, secret, refresh});
    out.appKey = key.trimmed();
    out.appSecret = secret.trimmed();
    out.refreshToken = refresh.trimmed();
    // An absent, empty or blank apiUrl keeps the default, since assigning it would replace a
    // usable address with an empty QUrl.
    const QString api = conf.value(QStringLiteral("apiUrl")).toString().trimmed();
    if (!api.isEmpty())
        out.apiUrl = QUrl(api);
    const QString content = conf.value(QStringLiteral("contentUrl")).toString().trimmed();
    if (!content.isEmpty())
        out.contentUrl = QUrl(content);
    return out;
}

SigningSettings readSigningSettings(const QString &executableFolder)
{
    SigningSettings out;
    if (!QFileInfo::exists(confPath(executableFolder)))
        return out;
    QSettings conf(confPath(executableFolder), QSettings::IniFormat);
    conf.beginGroup(QStringLiteral("Signing"));
    // An absent key gives an empty string, and neither value is checked for its form here.
    out.publisherThumbprint = conf.value(QStringLiteral("publisherThumbprint")).toString().trimmed();
    out.ed25519PublicKey = conf.value(QStringLiteral("ed25519PublicKey")).toString().trimmed();
    return out;
}

} // namespace veska
