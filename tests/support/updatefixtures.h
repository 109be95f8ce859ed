#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace veska::test {

// One entry of a zip archive made for a test; the name goes in verbatim.
struct ZipEntry {
    QString name;
    QByteArray content;
    // Unix mode for the external attributes (0: none given); 0120777 makes a symlink.
    quint32 unixMode = 0;
};

// A zip archive of these entries, as bytes.
QByteArray makeZip(const QList<ZipEntry> &entries);

// An Ed25519 key pair made for one test run; nothing that could sign a real
// installer is kept anywhere.
class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    // The public key as the installation settings hold it: base64 of 32 bytes.
    QString publicKeyBase64() const;
    // A detached signature of the content (64 bytes).
    QByteArray sign(const QByteArray &content) const;

private:
    void *key_ = nullptr;
};

} // namespace veska::test
