#pragma once

#include "cloudapi.h"
#include "cloudsettings.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QNetworkReply>
#include <QPointer>

#include <functional>

class QNetworkAccessManager;

namespace veska {

class HttpStream;

// The short-lived access token of a client, kept between calls of one owner.
struct AccessToken {
    QByteArray value;
    QDeadlineTimer freshUntil; // refresh once this has run out
    bool isFresh() const { return !value.isEmpty() && !freshUntil.hasExpired(); }
};

// Why a call failed, in the terms the callers act on; `text` never holds a
// credential.
struct CloudResult {
    CloudFailure failure = CloudFailure::None;
    QString text;
    bool ok() const { return failure == CloudFailure::None; }
};

// The cloud folder over HTTPS, asynchronous: each call returns at once and
// ends in exactly one of its callbacks on the thread the client lives in.
// One call at a time. The access token is fetched with the refresh token when
// it is missing or near its end, and once more when the folder answers 401
// expired_access_token.
class CloudClient : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const CloudResult &)>;

    CloudClient(CloudSettings settings, AccessToken &token, QObject *parent = nullptr);
    ~CloudClient() override;

    // Aborts a transfer that moves no byte for this long.
    void setTransferTimeout(int ms) { transferTimeoutMs_ = ms; }

    // The whole content of a file, refused beyond maxBytes.
    void fetch(const QString &path, qint64 maxBytes, std::function<void(const QByteArray &)> content,
               Done done);
    // A file's content in pieces as they arrive; `chunk` returns false to
    // stop the transfer (its failure is then the text it set with fail()).
    void stream(const QString &path, std::function<bool(QByteArrayView)> chunk, Done done);
    // Every file of the folder, all pages of the recursive listing.
    void listFolder(std::function<void(const QList<CloudEntry> &)> files, Done done);

    // Ends the running call with this failure (its Done is called).
    void abort(CloudFailure failure, const QString &text);
    bool isBusy() const { return busy_; }

    // Bytes of the current answer so far, and the total its header announced (-1 unknown).
    qint64 received() const { return received_; }

private:
    struct Request {
        bool content = false;      // content host (download) or API host
        QString endpoint;          // "/2/files/download", ...
        QByteArray body;           // JSON body for API calls
        QByteArray apiArg;         // Dropbox-API-Arg for downloads
    };
    using Answer = std::function<void(const QByteArray &body)>;

    // What the client sends that no text it reports may hold.
    QStringList credentials() const;
    void begin(Done done);
    void finish(const CloudResult &r);
    void withToken(std::function<void()> next);
    void send(const Request &req, std::function<bool(QByteArrayView)> chunk, Answer answer, bool retried);
    // The end of a call, from either transport.
    void answered(const Request &req, std::function<bool(QByteArrayView)> chunk, Answer answer, bool retried,
                  int status, QNetworkReply::NetworkError error, const QString &errorText, const QByteArray &body);
    void dropTransfer();
    static QUrl endpointUrl(const QUrl &base, const QString &endpoint);
    void listPage(const QByteArray &cursor, int pages);
    QNetworkReply *post(const QUrl &base, const QString &endpoint, const QByteArray &body,
                        const QList<std::pair<QByteArray, QByteArray>> &headers);

    CloudSettings settings_;
    AccessToken &token_;
    QNetworkAccessManager *net_;
    QPointer<QNetworkReply> reply_;
    QPointer<HttpStream> stream_; // a file's content, instead of reply_
    Done done_;
    bool busy_ = false;
    CloudResult abortWith_;
    int transferTimeoutMs_ = 10000;
    qint64 received_ = 0;
    QList<CloudEntry> listed_;
    qint64 listedBytes_ = 0;
    std::function<void(const QList<CloudEntry> &)> listedDone_;
};

} // namespace veska
