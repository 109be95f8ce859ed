/*
 * Builds zip archives in memory with libzip, and Ed25519 keys and signatures with OpenSSL, so
 * tests need no archive or key files on disk. makeZip() adds the entries to an archive over a
 * growing buffer, closes it and reads the buffer back. A SigningKey makes its pair on
 * construction, and its methods work on that pair until the destructor frees it.
 */
#include "updatefixtures.h"

#include <openssl/evp.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace veska::test {

QByteArray makeZip(const QList<ZipEntry> &entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close() releases the archive's reference to the source; this extra one keeps the buffer
    // alive to be read afterwards.
    zip_source_keep(target);
    zip_t *za = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!za)
        return {};
    for (const ZipEntry &e : entries) {
        const QByteArray name = e.name.toUtf8();
        zip_int64_t index = -1;
        if (e.name.endsWith(QLatin1Char('/'))) {
            // libzip adds the trailing slash itself, so it is taken off here.
            index = zip_dir_add(za, name.chopped(1).constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip frees the copy with its source.
            void *copy = std::malloc(size_t(std::max<qsizetype>(1, e.content.size())));
            std::memcpy(copy, e.content.constData(), size_t(e.content.size()));
            zip_source_t *src = zip_source_buffer(za, copy, zip_uint64_t(e.content.size()), 1);
            if (e.content.isEmpty())
                std::free(copy); // an empty buffer is not taken over
            // With the overwrite flag a repeated name replaces the earlier entry, so this function
            // cannot produce two entries of one identical name.
            index = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        }
        // Unix keeps the mode in the upper 16 bits of the attributes: 0120777 is 0xA1FF and
        // becomes 0xA1FF0000.
        if (index >= 0 && e.unixMode != 0)
            zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(e.unixMode) << 16);
    }
    // The archive is written into the buffer only on closing, so the read has to follow.
    zip_close(za);
    QByteArray out;
    if (zip_source_open(target) == 0) {
        zip_source_seek(target, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(target);
        zip_source_seek(target, 0, SEEK_SET);
        out.resize(size);
        zip_source_read(target, out.data(), zip_uint64_t(size));
        zip_source_close(target);
    }
    zip_source_free(target);
    return out;
}

SigningKey::SigningKey()
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY *key = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1)
        EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    key_ = key;
}

SigningKey::~SigningKey()
{
    EVP_PKEY_free(static_cast<EVP_PKEY *>(key_));
}

QString SigningKey::publicKeyBase64() const
{
    unsigned char raw[32];
    size_t len = sizeof raw;
    if (!key_ || EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY *>(key_), raw, &len) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), qsizetype(len)).toBase64());
}

QByteArray SigningKey::sign(const QByteArray &content) const
{
    QByteArray sig(64, '\0');
    size_t len = size_t(sig.size());
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // No digest is named because Ed25519 does its own hashing; it also takes the content in one
    // call, not in pieces.
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY *>(key_)) == 1
        && EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(sig.data()), &len,
                          reinterpret_cast<const unsigned char *>(content.constData()), size_t(content.size())) == 1;
    EVP_MD_CTX_free(ctx);
    return ok ? sig.left(qsizetype(len)) : QByteArray();
}

} // namespace veska::test
