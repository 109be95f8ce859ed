#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

namespace veska {

// Pieces of the cloud folder's HTTP API that are decisions on data.

// The Dropbox-API-Arg header, {"path":"..."}. A header carries ASCII only:
// every character from 0x7F up is written as \uXXXX (UTF-16 units), and so
// are the control characters; quote and backslash are escaped as in JSON.
QByteArray dropboxApiArg(const QString &path);

// A base URL is usable when it is HTTPS with a host, or plain HTTP to
// 127.0.0.1 (the local test server). Returns the problem, empty when usable.
QString baseUrlProblem(const QUrl &url);

// What went wrong with a cloud call, as far as the caller acts on it.
enum class CloudFailure {
    None,
    Offline,      // no connection could be made at all
    Settings,     // the installation's cloud settings are missing or unusable
    Refused,      // credentials refused
    NotPublished, // the file is not in the folder (409 path/not_found)
    TimedOut,     // the check's bound or the stall limit ran out
    Server,       // any other answer that is not a success
    BadAnswer,    // a success whose content cannot be used
    Cancelled,    // stopped by the program
};

// One file of the recursive folder listing.
struct CloudEntry {
    QString pathLower;
    qint64 size = -1;
    QString contentHash; // empty when the listing gives none
};

// One page of a list_folder answer. Throws UpdateError when it is not one.
struct ListingPage {
    QList<CloudEntry> files;
    bool hasMore = false;
    QString cursor;
};
ListingPage parseListingPage(const QByteArray &json);

// Does a 401 answer say the access token ran out (refresh once and retry)?
bool isExpiredTokenAnswer(const QByteArray &body);
// Does a 409 answer say the path is not there?
bool isNotFoundAnswer(const QByteArray &body);
// The answer's "error_summary" (or "error", or the start of a body that is
// not JSON), cut to a readable length. Every form of the credentials is
// blanked out of the body before anything is taken or cut: a server may echo
// what it was sent.
QString answerSummary(const QByteArray &body, const QStringList &credentials = {});
// A token endpoint's refusal: only its "error" and "error_description", never
// the rest of the body (which may echo the request), credentials blanked.
QString tokenRefusalSummary(const QByteArray &body, const QStringList &credentials);

// An access token is one RFC 6750 b64token (letters, digits, "-._~+/",
// trailing "="), at most 4096 characters; anything else would end up raw in
// a header of every later request.
bool isAcceptableAccessToken(const QString &token);
// The seconds for which a token answer's "expires_in" keeps it fresh: a
// missing or non-numeric value counts as four hours, the rest is held within
// a minute and a day; the refresh margin comes off that (0: refresh at once).
qint64 tokenFreshSeconds(const QJsonValue &expiresIn);

// The folder's content hash: SHA-256 over the SHA-256 of every 4 MiB block,
// lower-case hex.
// Through OpenSSL's SHA-256, several times as fast as Qt's: the hash of a
// download keeps up with a local network.
class ContentHasher {
public:
    static constexpr qint64 kBlockBytes = 4 * 1024 * 1024;
    ContentHasher();
    ~ContentHasher();
    ContentHasher(ContentHasher &&) noexcept;
    ContentHasher &operator=(ContentHasher &&) noexcept;
    void addData(QByteArrayView bytes);
    QString result();

private:
    struct Digests;
    std::unique_ptr<Digests> d_;
    qint64 inBlock_ = 0;
};

// Seconds before its announced end at which an access token is refreshed.
inline constexpr int kTokenRefreshMarginSeconds = 300;
// The bounds of a token's lifetime as announced.
inline constexpr qint64 kMinTokenLifetimeSeconds = 60;
inline constexpr qint64 kMaxTokenLifetimeSeconds = 24 * 3600;
inline constexpr qint64 kDefaultTokenLifetimeSeconds = 14400;

} // namespace veska
