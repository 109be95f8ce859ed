/*
 * Decides whether an installer file may be started, and starts a program as a process of its own.
 * installerSignatureProblem picks the check at compile time: Authenticode on Windows, the detached
 * Ed25519 signature elsewhere. Either check gives an empty string for a pass and a reason
 * otherwise, so callers test for emptiness. startDetachedProgram checks nothing itself, so the
 * check has to be called first and its answer heeded.
 */
#include "signature.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <openssl/evp.h>

#include <memory>

#ifdef Q_OS_WIN
#include "signature_win.h"
#endif

namespace veska {

namespace {

// A signature file is 64 bytes; anything much larger is not one.
constexpr qint64 kMaxSignatureFile = 4096;

// Owning the OpenSSL objects through unique_ptr frees them on each early return of
// ed25519SignatureProblem.
struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

} // namespace

QString ed25519SignatureProblem(const QString &file, const QString &ed25519PublicKey)
{
    // Decoding reports no error for bad text, so the decoded length is the test: 32 raw bytes,
    // which padded base64 writes as 44 characters.
    const QByteArray key = QByteArray::fromBase64(ed25519PublicKey.toLatin1());
    if (ed25519PublicKey.isEmpty() || key.size() != 32)
        return QStringLiteral("no trusted signing key is set in the installation settings");
    // Judged before it is opened: a FIFO in its place would block the open,
    // a device would never end.
    const QString sigPath = file + QStringLiteral(".sig");
    const QFileInfo sigInfo(sigPath);
    if (!sigInfo.exists())
        return QStringLiteral("it has no signature file beside it");
    if (!sigInfo.isFile() || sigInfo.size() > kMaxSignatureFile)
        return QStringLiteral("its signature file cannot be read");
    QFile sigFile(sigPath);
    if (!sigFile.open(QIODevice::ReadOnly))
        return QStringLiteral("its signature file cannot be read");
    // One byte beyond the cap tells a file that grew since it was judged.
    QByteArray signature = sigFile.read(kMaxSignatureFile + 1);
    if (sigFile.error() != QFileDevice::NoError || signature.size() > kMaxSignatureFile)
        return QStringLiteral("its signature file cannot be read");
    // A signature may also be kept as base64 text.
    if (signature.size() != 64)
        signature = QByteArray::fromBase64(signature.trimmed());
    QFile body(file);
    if (!QFileInfo(file).isFile() || !body.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be read");
    // Ed25519 in OpenSSL is verified in one call over the whole message, with no piecewise update,
    // so the file is held in memory. readAll returns what it got even after an error; comparing
    // sizes catches a short read.
    const QByteArray content = body.readAll();
    if (content.size() != body.size())
        return QStringLiteral("it cannot be read");

    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), size_t(key.size())));
    if (!pkey)
        return QStringLiteral("the trusted signing key in the installation settings is not an Ed25519 key");
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing; naming a digest makes
    // the init fail.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return QStringLiteral("its signature could not be checked");
    // A signature that is still not 64 bytes after decoding is not refused earlier: the
    // verification fails on its length.
    const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                    size_t(signature.size()),
                                    reinterpret_cast<const unsigned char *>(content.constData()),
                                    size_t(content.size()));
    // Only 1 means a match. A mismatch gives 0 and other errors may be negative, so a test for
    // non-zero would accept a failure.
    if (ok != 1)
        return QStringLiteral("its signature does not match the trusted signing key");
    return {};
}

QString installerSignatureProblem(const QString &file, const QString &ed25519PublicKey,
                                  const QString &publisherThumbprint)
{
    if (!QFileInfo(file).isFile())
        return QStringLiteral("the file does not exist");
#ifdef Q_OS_WIN
    Q_UNUSED(ed25519PublicKey);
    const std::string problem = win::authenticodeProblem(QFileInfo(file).absoluteFilePath().toStdWString(),
                                                         publisherThumbprint.toStdString());
    return QString::fromStdString(problem);
#else
    Q_UNUSED(publisherThumbprint);
    return ed25519SignatureProblem(file, ed25519PublicKey);
#endif
}

bool startDetachedProgram(const QString &program)
{
    // The path goes in as the program name and not as a command line, so blanks in it need no
    // quoting. The program's own folder becomes its working directory.
    return QProcess::startDetached(program, {}, QFileInfo(program).absolutePath());
}

} // namespace veska
