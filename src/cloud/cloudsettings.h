#pragma once

#include <QString>
#include <QUrl>

namespace veska {

// The cloud folder's access, installation settings in veska.conf, group
// [Cloud]. The three credentials stay in this value and in that file: no log
// line, label or other file ever receives them.
struct CloudSettings {
    QString appKey;
    QString appSecret;
    QString refreshToken;
    QUrl apiUrl{QStringLiteral("https://api.dropboxapi.com")};
    QUrl contentUrl{QStringLiteral("https://content.dropboxapi.com")};

    bool hasCredentials() const
    {
        return !appKey.isEmpty() && !appSecret.isEmpty() && !refreshToken.isEmpty();
    }
};

// Whom a downloaded installer must come from, group [Signing]: on Windows the
// SHA-256 thumbprint of the signing certificate (hex) besides the system's own
// Authenticode check; elsewhere the Ed25519 public key (base64 of its 32 raw
// bytes) that verifies "<installer>.sig".
struct SigningSettings {
    QString publisherThumbprint;
    QString ed25519PublicKey;
};

// Read from "<executableFolder>/veska.conf"; missing keys keep the defaults.
CloudSettings readCloudSettings(const QString &executableFolder);
SigningSettings readSigningSettings(const QString &executableFolder);

} // namespace veska
