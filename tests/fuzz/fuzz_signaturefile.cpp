// The ".sig" file beside an installer: only the right signature, raw or as
// base64 text, lets the installer pass; every other content is refused.
#include "platform/signature.h"

#include "fuzzcheck.h"
#include "fuzzscratch.h"

#include <QFile>

#include <openssl/evp.h>

using namespace veska;

namespace {

struct Signed {
    QString installer;
    QString publicKey; // base64
    QByteArray signature;
};

// One key pair per process, made here; it signs only this target's file.
const Signed &signedInstaller()
{
    static const Signed s = [] {
        Signed out;
        out.installer = fuzzScratchDir() + QStringLiteral("/Veska_Setup_1.0.1.0.exe");
        const QByteArray content = "MZ an installer of the fuzz target";
        QFile f(out.installer);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        f.close();
        EVP_PKEY *key = nullptr;
        EVP_PKEY_CTX *kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(kctx);
        EVP_PKEY_keygen(kctx, &key);
        EVP_PKEY_CTX_free(kctx);
        unsigned char pub[32];
        size_t pubLen = sizeof pub;
        EVP_PKEY_get_raw_public_key(key, pub, &pubLen);
        out.publicKey = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(pub), qsizetype(pubLen)).toBase64());
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key);
        unsigned char sig[64];
        size_t sigLen = sizeof sig;
        EVP_DigestSign(md, sig, &sigLen, reinterpret_cast<const unsigned char *>(content.constData()),
                       size_t(content.size()));
        EVP_MD_CTX_free(md);
        EVP_PKEY_free(key);
        out.signature = QByteArray(reinterpret_cast<const char *>(sig), qsizetype(sigLen));
        return out;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Signed &s = signedInstaller();
    const QByteArray sig(reinterpret_cast<const char *>(data), qsizetype(size));
    // Now and then the input is made the right signature, so both ends are reached.
    const QByteArray written = size == 1 && data[0] == 'S' ? s.signature : sig;
    {
        QFile f(s.installer + QStringLiteral(".sig"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(written);
    }
    const bool right = written == s.signature
                       || (written.size() != 64 && written.size() <= 4096
                           && QByteArray::fromBase64(written.trimmed()) == s.signature);
    const QString problem = ed25519SignatureProblem(s.installer, s.publicKey);
    FUZZ_CHECK(problem.isEmpty() == right, "only the right signature passes");
    return 0;
}
