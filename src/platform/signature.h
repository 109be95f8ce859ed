#pragma once

#include <QByteArray>
#include <QString>

namespace veska {

// The platform's check of a downloaded or chosen installer before it is
// started. Empty when it passes; otherwise the reason, worded to end the
// sentence "The installer was not started because ...".
// Windows: Authenticode (WinVerifyTrust) and the signer's certificate
// thumbprint equal to `publisherThumbprint`. Elsewhere: "<file>.sig" is an
// Ed25519 signature of the file by `ed25519PublicKey` (base64, 32 raw bytes).
QString installerSignatureProblem(const QString &file, const QString &ed25519PublicKey,
                                  const QString &publisherThumbprint);

// The Ed25519 check alone (every platform builds it).
QString ed25519SignatureProblem(const QString &file, const QString &ed25519PublicKey);

// Starts the program as a process of its own, detached from this one and
// without a shell. False when it could not be started.
bool startDetachedProgram(const QString &program);

} // namespace veska
