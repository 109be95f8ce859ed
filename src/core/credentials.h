#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace veska {

// A credential turns up in what was sent and in what a server echoes back in
// more than one spelling; all of them are blanked, longest first, and always
// before a text is cut, so no prefix of a secret survives either.

// The forms of one secret: as it stands, trimmed, percent-encoded (upper and
// lower-case hex), form-encoded (space as "+") and JSON-escaped (with and
// without "\/"). Empty for an empty secret.
QStringList credentialForms(const QString &secret);

// Every form of every credential in `text` replaced by `mark`.
QString blankCredentials(QString text, const QStringList &credentials, const QString &mark);
QByteArray blankCredentials(QByteArray data, const QStringList &credentials, const QByteArray &mark);

// The credentials of this installation, once read: the error log blanks them
// out of every entry whoever writes it. Adding is thread-safe.
void rememberCredentials(const QStringList &credentials);
QStringList rememberedCredentials();
// Test-only: forget them all.
void forgetCredentialsForTests();

} // namespace veska
