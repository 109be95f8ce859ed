#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace veska::test {

// A stand-in for the cloud folder: a real HTTP/1.1 server on 127.0.0.1 that
// speaks the token, download and listing calls, and can refuse, fail, stall
// or cut answers short. It runs on the thread that made it.
class CloudServer : public QObject {
    Q_OBJECT
public:
    CloudServer();
    ~CloudServer() override;

    bool isListening() const { return server_.isListening(); }
    QUrl url() const;

    // The credentials it accepts (the forms the installation uses).
    QString appKey = QStringLiteral("k3x9q2m7v5b1n8z");
    QString appSecret = QStringLiteral("s8d4f6g1h3j5k7l");
    QString refreshToken = QStringLiteral("rT-9f8e7d6c5b4a3210_ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrqponmlkji");
    int expiresIn = 14400;
    // When not empty, the token answer's "expires_in" as raw JSON ("1e300", "\"soon\"").
    QByteArray expiresInJson;
    // When not empty, the access token issued (as a JSON string's content), instead of a fresh one.
    QByteArray issuedToken;
    // Files in each listing page.
    int listPageSize = 2;
    // The listing gives content_hash for each file.
    bool listHashes = true;

    void putFile(const QString &path, const QByteArray &content);
    void removeFile(const QString &path);

    enum class Fault {
        None,
        ServerError, // 500
        Stall,       // accepts and never answers
        Truncate,    // announces the whole size, sends `truncateAt` bytes, closes
        Unlisted,    // downloadable but missing from the listing
        WrongSize,   // listed one byte larger than it is
        StaleHash,   // listed with the content hash of other bytes
        EchoBody,    // 400 with the request's body echoed as plain text
        EchoBodyJson, // 400 with the request's body echoed in a JSON error_description
        Trickle,     // announces the whole size, then one byte every `truncateAt` ms
        EndlessListing, // every listing page says has_more, with a new cursor
    };
    // A fault for a download path ("/VersionNotes.txt") or an endpoint ("/oauth2/token").
    void setFault(const QString &pathOrEndpoint, Fault fault, int truncateAt = 0);

    // Every access token issued so far answers 401 expired_access_token.
    void expireTokens();

    int tokenRequests = 0;
    int downloadRequests = 0;
    int listRequests = 0;
    // The Dropbox-API-Arg headers received, as sent.
    QList<QByteArray> apiArgs;

private:
    struct Request {
        QByteArray method, target;
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
    };
    void onConnection();
    void onData(QTcpSocket *s);
    void handle(QTcpSocket *s, const Request &r);
    void reply(QTcpSocket *s, int status, const QByteArray &body,
               const QList<std::pair<QByteArray, QByteArray>> &headers = {}, qint64 sendOnly = -1);
    bool authorised(QTcpSocket *s, const Request &r);
    QString faultKey(const Request &r) const;

    QTcpServer server_;
    QHash<QTcpSocket *, QByteArray> buffers_;
    QMap<QString, QByteArray> files_; // lower-case path -> content
    QHash<QString, QString> displayNames_;
    QHash<QString, QString> hashes_; // lower-case path -> content hash
    QHash<QString, std::pair<Fault, int>> faults_;
    QSet<QByteArray> validTokens_, expiredTokens_;
    QList<QPointer<QTcpSocket>> stalled_;
    void trickle(QTcpSocket *s, QByteArray rest, int everyMs);
    int issued_ = 0;
};

} // namespace veska::test
