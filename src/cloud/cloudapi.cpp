/*
 * Makes the decisions on data that a cloud call needs, without any networking: escaping a path for
 * a header, judging URLs and tokens, reading listing pages, summing up error answers and hashing
 * content by blocks. ContentHasher alone keeps state between calls, passing the digest of each
 * finished block from one SHA-256 context into a second. The tests for an expired token and a
 * missing file build on the same summary that goes into messages. An unusable listing is reported
 * by throwing UpdateError, a failed digest call by std::bad_alloc.
 */
#include "cloudapi.h"

#include "manifest.h"

#include "core/credentials.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <openssl/evp.h>

#include <new>

namespace veska {

QByteArray dropboxApiArg(const QString &path)
{
    QByteArray out = "{\"path\":\"";
    for (QChar c : path) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            out += '\\';
            out += char(u);
        } else if (u < 0x20 || u >= 0x7F) {
            out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
        } else {
            out += char(u);
        }
    }
    out += "\"}";
    return out;
}

QString baseUrlProblem(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("the cloud address \"%1\" is not a URL").arg(url.toDisplayString());
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return {};
    // The host is compared as text, so "localhost" over plain HTTP is refused below although it
    // names the same machine.
    if (scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1"))
        return {};
    return QStringLiteral("the cloud address \"%1\" must use HTTPS").arg(url.toDisplayString());
}

namespace {

QJsonObject objectOf(const QByteArray &body)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    // Broken JSON and a top-level array both give an empty object, so callers see missing fields
    // instead of a parse error.
    return doc.isObject() ? doc.object() : QJsonObject();
}

} // namespace

ListingPage parseListingPage(const QByteArray &json)
{
    const QJsonObject o = objectOf(json);
    // An empty folder has an empty array here and passes; a body that was no JSON object fails
    // this test too.
    if (!o.value(QStringLiteral("entries")).isArray())
        throw UpdateError(QStringLiteral("the folder listing is not a listing"));
    ListingPage page;
    const QJsonArray entries = o.value(QStringLiteral("entries")).toArray();
    for (const QJsonValue &v : entries) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral(".tag")).toString() != QLatin1String("file"))
            continue;
        CloudEntry f;
        f.pathLower = e.value(QStringLiteral("path_lower")).toString();
        if (f.pathLower.isEmpty())
            f.pathLower = e.value(QStringLiteral("path_display")).toString().toLower();
        const QJsonValue size = e.value(QStringLiteral("size"));
        // -1 stands for a size that is missing or not a number, which keeps it apart from an empty
        // file's 0.
        f.size = size.isDouble() ? qint64(size.toDouble()) : -1;
        f.contentHash = e.value(QStringLiteral("content_hash")).toString().toLower();
        page.files.append(f);
    }
    page.hasMore = o.value(QStringLiteral("has_more")).toBool();
    page.cursor = o.value(QStringLiteral("cursor")).toString();
    // CloudClient::listPage takes an empty cursor for the first request, so going on without one
    // would start the listing over.
    if (page.hasMore && page.cursor.isEmpty())
        throw UpdateError(QStringLiteral("the folder listing has more pages but no cursor"));
    return page;
}

namespace {

constexpr qsizetype kSummaryChars = 120;
const QByteArray kHidden = QByteArrayLiteral("(hidden)");

} // namespace

QString answerSummary(const QByteArray &body, const QStringList &credentials)
{
    const QByteArray blanked = blankCredentials(body, credentials, kHidden);
    const QJsonObject o = objectOf(blanked);
    QString s = o.value(QStringLiteral("error_summary")).toString();
    if (s.isEmpty()) {
        const QJsonValue e = o.value(QStringLiteral("error"));
        s = e.isString() ? e.toString() : QString();
    }
    // The raw text serves only when no JSON object with content was found; an object without a
    // usable field gives an empty summary. 480 bytes are enough for 120 characters even at four
    // UTF-8 bytes each.
    if (s.isEmpty() && o.isEmpty())
        s = QString::fromUtf8(blanked.left(4 * kSummaryChars)).simplified();
    // Blanked once more after decoding (a JSON escape hides a raw form), then cut.
    return blankCredentials(s, credentials, QString::fromLatin1(kHidden)).left(kSummaryChars);
}

QString tokenRefusalSummary(const QByteArray &body, const QStringList &credentials)
{
    const QJsonObject o = objectOf(blankCredentials(body, credentials, kHidden));
    QStringList parts;
    for (const char *field : {"error", "error_description"}) {
        const QJsonValue v = o.value(QLatin1String(field));
        if (v.isString() && !v.toString().isEmpty())
            parts.append(v.toString().simplified());
    }
    if (parts.isEmpty())
        return QStringLiteral("no error given");
    // Blanking comes before the cut, because a credential cut in half would no longer be
    // recognized.
    return blankCredentials(parts.join(QStringLiteral(": ")), credentials, QString::fromLatin1(kHidden))
        .left(kSummaryChars);
}

bool isAcceptableAccessToken(const QString &token)
{
    if (token.isEmpty() || token.size() > 4096)
        return false;
    // Both loops share i: the first stops at the first character outside the alphabet, the second
    // accepts nothing but "=" from there on. "ab==" passes, "a=b" fails at the "b", and "==" fails
    // because i is still 0.
    qsizetype i = 0;
    for (; i < token.size(); ++i) {
        const char16_t c = token[i].unicode();
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                        || c == u'-' || c == u'.' || c == u'_' || c == u'~' || c == u'+' || c == u'/';
        if (!ok)
            break;
    }
    if (i == 0)
        return false;
    for (; i < token.size(); ++i)
        if (token[i] != QLatin1Char('='))
            return false;
    return true;
}

qint64 tokenFreshSeconds(const QJsonValue &expiresIn)
{
    qint64 lifetime = kDefaultTokenLifetimeSeconds;
    if (expiresIn.isDouble()) {
        const double d = expiresIn.toDouble();
        // Compared as doubles: a huge value is never converted to an integer.
        if (d != d)
            lifetime = kDefaultTokenLifetimeSeconds;
        else if (d < double(kMinTokenLifetimeSeconds))
            lifetime = kMinTokenLifetimeSeconds;
        else if (d > double(kMaxTokenLifetimeSeconds))
            lifetime = kMaxTokenLifetimeSeconds;
        else
            lifetime = qint64(d);
    }
    // An announced 14400 gives 14100 seconds; anything up to 300 gives 0.
    return std::max<qint64>(0, lifetime - kTokenRefreshMarginSeconds);
}

bool isExpiredTokenAnswer(const QByteArray &body)
{
    // The summary is empty when "error" is an object and no "error_summary" is given, so the raw
    // body is searched as well.
    return answerSummary(body).startsWith(QLatin1String("expired_access_token"))
        || body.contains("expired_access_token");
}

bool isNotFoundAnswer(const QByteArray &body)
{
    return answerSummary(body).contains(QLatin1String("not_found"));
}

namespace {

struct MdFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdFree>;

MdContext newSha256()
{
    MdContext c(EVP_MD_CTX_new());
    if (!c || EVP_DigestInit_ex(c.get(), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
    return c;
}

void update(EVP_MD_CTX *c, QByteArrayView bytes)
{
    if (EVP_DigestUpdate(c, bytes.data(), std::size_t(bytes.size())) != 1)
        throw std::bad_alloc();
}

// The digest so far; the context starts again.
QByteArray finish(EVP_MD_CTX *c)
{
    // Sized for the largest digest OpenSSL knows, then cut to the n bytes written, 32 for SHA-256.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(c, reinterpret_cast<unsigned char *>(digest.data()), &n) != 1
        || EVP_DigestInit_ex(c, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
    digest.truncate(int(n));
    return digest;
}

} // namespace

struct ContentHasher::Digests {
    MdContext block = newSha256(), overall = newSha256();
};

ContentHasher::ContentHasher() : d_(std::make_unique<Digests>()) {}
// The destructor and the moves are defined here because unique_ptr needs the complete Digests
// type. A hasher that was moved from has no contexts and must be assigned to before it is used
// again.
ContentHasher::~ContentHasher() = default;
ContentHasher::ContentHasher(ContentHasher &&) noexcept = default;
ContentHasher &ContentHasher::operator=(ContentHasher &&) noexcept = default;

void ContentHasher::addData(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        // Never takes more than the current block still lacks, so the result does not depend on
        // how the data is cut up. 5 MiB given to a new hasher close one block and leave inBlock_
        // at 1 MiB.
        const qint64 take = std::min<qint64>(kBlockBytes - inBlock_, bytes.size());
        update(d_->block.get(), bytes.first(take));
        inBlock_ += take;
        bytes = bytes.sliced(take);
        if (inBlock_ == kBlockBytes) {
            update(d_->overall.get(), finish(d_->block.get()));
            inBlock_ = 0;
        }
    }
}

QString ContentHasher::result()
{
    // Closes a short last block. After an exact multiple of 4 MiB inBlock_ is 0 and no empty block
    // is added. Both contexts start again, so the hasher can then take another file.
    if (inBlock_ > 0) {
        update(d_->overall.get(), finish(d_->block.get()));
        inBlock_ = 0;
    }
    return QString::fromLatin1(finish(d_->overall.get()).toHex());
}

} // namespace veska
