/*
 * Runs a cloud call over HTTP and reports its end through the Done callback. Each call starts in
 * begin, gets an access token in withToken and goes out in send; answered then sorts the outcome
 * into a CloudFailure or hands the body to the call's own answer function. File content travels
 * through an HttpStream in stream_, token requests and listings through a QNetworkReply in reply_.
 * A call that ends, well or badly, goes through finish, which drops the transfer before it calls
 * Done. The state (done_, abortWith_, the listing collected so far) is that of one call, so calls
 * must follow one another.
 */
#include "cloudclient.h"

#include "httpstream.h"
#include "manifest.h"

#include "core/credentials.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace veska {

namespace {

// A listing longer than this many pages, files or bytes is taken for a
// server that loops: the folder holds a few dozen files.
constexpr int kMaxListingPages = 50;
constexpr qsizetype kMaxListingFiles = 10000;
constexpr qint64 kMaxListingTotalBytes = 32 * 1024 * 1024;
// Error answers are read only this far (their summary is all that is used).
constexpr qint64 kMaxErrorBody = 64 * 1024;
// A listing page larger than this is not a listing.
constexpr qint64 kMaxListingBody = 16 * 1024 * 1024;

// Sorts a transport error that came without a usable HTTP answer. Offline is kept for errors where
// no connection came about.
CloudFailure networkFailure(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return CloudFailure::Offline;
    case QNetworkReply::TimeoutError:
    // CloudClient::abort cancels replies too, but the finished handlers look at abortWith_ first,
    // so such a cancel is not taken for a timeout.
    case QNetworkReply::OperationCanceledError: // the transfer timeout aborts this way
        return CloudFailure::TimedOut;
    // Takes in, among others, a failed TLS handshake and a connection closed by the host.
    default:
        return CloudFailure::Server;
    }
}

QByteArray formValue(const QString &v)
{
    // Escapes the characters that have a meaning in a form body: "a+b&c" becomes "a%2Bb%26c". A
    // bare "+" would be read as a space, and "&" would end the field.
    return QUrl::toPercentEncoding(v);
}

} // namespace

QStringList CloudClient::credentials() const
{
    // Put together at each use, so that a token fetched during the call is blanked as well.
    return {settings_.appKey, settings_.appSecret, settings_.refreshToken, QString::fromLatin1(token_.value)};
}

CloudClient::CloudClient(CloudSettings settings, AccessToken &token, QObject *parent)
    : QObject(parent), settings_(std::move(settings)), token_(token),
      net_(new QNetworkAccessManager(this))
{
}

// Aborting a reply emits its finished signal at once. The signals are disconnected first so that
// no handler runs finish on a client being destroyed; Done is therefore not called for a call cut
// off here.
CloudClient::~CloudClient()
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
    if (stream_)
        stream_->disconnect(this);
}

// Expects that no call is running, since done_ holds a single callback and a second begin would
// replace it. Clearing abortWith_ keeps an earlier failure from ending the new call.
void CloudClient::begin(Done done)
{
    busy_ = true;
    done_ = std::move(done);
    abortWith_ = {};
    received_ = 0;
}

void CloudClient::finish(const CloudResult &r)
{
    busy_ = false;
    dropTransfer();
    // The copy has to come before abortWith_ is cleared: r is often a reference to abortWith_
    // itself.
    CloudResult out = r;
    // A server may echo what it was sent; nothing sent leaves this client.
    out.text = blankCredentials(out.text, credentials(), QStringLiteral("(hidden)"));
    abortWith_ = {};
    listedDone_ = nullptr;
    // The callback is moved out and busy_ is already false when it runs, so Done may start the
    // next call at once; the begin of that call sets a done_ which nothing here touches
    // afterwards.
    Done d = std::move(done_);
    done_ = nullptr;
    if (d)
        d(out);
}

void CloudClient::abort(CloudFailure failure, const QString &text)
{
    // The first failure wins: a later abort, for example a cancel after a size limit was hit, does
    // not change what is reported. Without a running call nothing happens.
    if (!busy_ || abortWith_.failure != CloudFailure::None)
        return;
    // Must be set before the transfer is stopped, as the finished handler may run inside abort()
    // and reads it. If no transfer is under way at this moment, send finds it when it starts.
    abortWith_ = {failure, text};
    // Their finished handlers report abortWith_.
    if (reply_)
        reply_->abort();
    else if (stream_)
        stream_->abort();
}

QUrl CloudClient::endpointUrl(const QUrl &base, const QString &endpoint)
{
    QUrl url = base;
    // Keeps a path in the base URL and avoids a double slash: "/base/" and "/2/files/download"
    // give "/base/2/files/download".
    url.setPath(url.path().chopped(url.path().endsWith(QLatin1Char('/')) ? 1 : 0) + endpoint);
    return url;
}

QNetworkReply *CloudClient::post(const QUrl &base, const QString &endpoint, const QByteArray &body,
                                 const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest req(endpointUrl(base, endpoint));
    // A redirect could carry the token elsewhere: none is followed.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(transferTimeoutMs_);
    for (const auto &[name, value] : headers)
        req.setRawHeader(name, value);
    return net_->post(req, body);
}

void CloudClient::withToken(std::function<void()> next)
{
    // Both addresses are judged before a credential or token goes anywhere, even if this call
    // needs only one of them. A failure here calls Done before fetch, stream or listFolder has
    // returned.
    for (const QUrl &base : {settings_.apiUrl, settings_.contentUrl}) {
        if (const QString problem = baseUrlProblem(base); !problem.isEmpty()) {
            finish({CloudFailure::Settings, problem});
            return;
        }
    }
    // A token that is still fresh is enough by itself, so missing credentials matter only once a
    // new one is needed. next runs directly, without a turn of the event loop.
    if (token_.isFresh()) {
        next();
        return;
    }
    if (!settings_.hasCredentials()) {
        finish({CloudFailure::Settings, QStringLiteral("the installation has no cloud credentials")});
        return;
    }
    const QByteArray body = "grant_type=refresh_token&refresh_token=" + formValue(settings_.refreshToken)
        + "&client_id=" + formValue(settings_.appKey) + "&client_secret=" + formValue(settings_.appSecret);
    reply_ = post(settings_.apiUrl, QStringLiteral("/oauth2/token"), body,
                  {{"Content-Type", "application/x-www-form-urlencoded"}});
    QNetworkReply *r = reply_;
    connect(r, &QNetworkReply::finished, this, [this, r, next] {
        // Looked at before the reply, because an aborted one would otherwise be reported by its
        // own network error.
        if (abortWith_.failure != CloudFailure::None) {
            finish(abortWith_);
            return;
        }
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = r->read(kMaxErrorBody);
        // The attribute is missing, and so reads as 0, when no HTTP answer came at all.
        if (status == 0) {
            finish({networkFailure(r->error()),
                    QStringLiteral("token request failed: %1").arg(r->errorString())});
            return;
        }
        // OAuth reports an invalid refresh token as 400 (invalid_grant) and may report a wrong
        // client as 401; both mean that the credentials do not work.
        if (status == 400 || status == 401) {
            finish({CloudFailure::Refused,
                    QStringLiteral("the cloud refused the installation's credentials (%1)")
                        .arg(tokenRefusalSummary(answer, credentials()))});
            return;
        }
        if (status != 200) {
            finish({CloudFailure::Server,
                    QStringLiteral("token request answered HTTP %1 (%2)")
                        .arg(status)
                        .arg(tokenRefusalSummary(answer, credentials()))});
            return;
        }
        // An answer that is not JSON gives an empty object and ends as a missing access token just
        // below.
        const QJsonObject o = QJsonDocument::fromJson(answer).object();
        const QString access = o.value(QStringLiteral("access_token")).toString();
        if (access.isEmpty()) {
            finish({CloudFailure::BadAnswer, QStringLiteral("token answer without an access token")});
            return;
        }
        // The message does not quote the value: credentials() does not hold it yet, so finish
        // could not blank it. The accepted alphabet is ASCII, which makes toLatin1 below lossless.
        if (!isAcceptableAccessToken(access)) {
            finish({CloudFailure::BadAnswer, QStringLiteral("token answer with an access token that is not a token")});
            return;
        }
        token_.value = access.toLatin1();
        // QDeadlineTimer counts milliseconds: an expires_in of 14400 keeps the token for 14100
        // seconds, or 14100000 ms.
        token_.freshUntil = QDeadlineTimer(tokenFreshSeconds(o.value(QStringLiteral("expires_in"))) * 1000);
        // The token reply is let go before next(), which usually leads to send and puts a new
        // transfer into reply_ or stream_. It is deleted later because this code runs inside its
        // finished signal.
        r->disconnect(this);
        r->deleteLater();
        reply_ = nullptr;
        next();
    });
}

// Disconnects first, so that no late signal of the old transfer reaches a later call, and deletes
// later, since the caller is often a handler of that very transfer.
void CloudClient::dropTransfer()
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->deleteLater();
        reply_ = nullptr;
    }
    if (stream_) {
        stream_->disconnect(this);
        stream_->deleteLater();
        stream_ = nullptr;
    }
}

// Sends the request with the current token, read here so that a retry carries the new one. A chunk
// function selects the streaming transport, none the collected reply. retried marks the second
// attempt, which answered does not repeat.
void CloudClient::send(const Request &req, std::function<bool(QByteArrayView)> chunk, Answer answer,
                       bool retried)
{
    if (abortWith_.failure != CloudFailure::None) {
        finish(abortWith_);
        return;
    }
    QList<std::pair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + token_.value}};
    // Content calls carry their arguments in a header and go to the content address; the others
    // send them as a JSON body to the API address.
    if (req.content) {
        headers.append(std::pair<QByteArray, QByteArray>("Dropbox-API-Arg", req.apiArg));
        headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/octet-stream"));
    } else {
        headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    }
    if (chunk) {
        // A file's content: read at the pace its consumer takes it, through
        // a buffer of fixed size (Qt's reply let it grow to tens of MiB).
        auto *s = new HttpStream(this);
        stream_ = s;
        s->setTransferTimeout(transferTimeoutMs_);
        connect(s, &HttpStream::finished, this, [this, s, req, chunk, answer, retried] {
            if (abortWith_.failure != CloudFailure::None) {
                finish(abortWith_);
                return;
            }
            answered(req, chunk, answer, retried, s->status(), s->error(), s->errorString(), s->errorBody());
        });
        s->post(endpointUrl(req.content ? settings_.contentUrl : settings_.apiUrl, req.endpoint), headers,
                [this, chunk](QByteArrayView bytes) {
                    received_ += bytes.size();
                    return chunk(bytes);
                },
                kMaxErrorBody);
        return;
    }
    reply_ = post(req.content ? settings_.contentUrl : settings_.apiUrl, req.endpoint, req.body, headers);
    QNetworkReply *r = reply_;
    // Shared pointers, because the handlers below run after send has returned and work on the same
    // buffer and flag.
    auto errorBody = std::make_shared<QByteArray>();
    auto stopped = std::make_shared<bool>(false);
    auto take = [this, r, errorBody, stopped] {
        if (*stopped)
            return;
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const qint64 cap = status == 200 ? kMaxListingBody : kMaxErrorBody;
        // Appends only what still fits under the cap; the surplus is read and dropped. With 60 KiB
        // of an error answer held and 10 KiB arriving, 4 KiB are kept and 6 KiB thrown away, which
        // is enough for a summary. A listing cut short would be useless, so for status 200 the
        // call is aborted instead.
        errorBody->append(r->read(cap - errorBody->size()));
        if (r->bytesAvailable() > 0) {
            r->readAll();
            if (status == 200) {
                *stopped = true;
                abort(CloudFailure::BadAnswer, QStringLiteral("answer larger than %1 bytes").arg(cap));
            }
        }
    };
    connect(r, &QNetworkReply::readyRead, this, take);
    connect(r, &QNetworkReply::finished, this, [this, r, req, chunk, answer, retried, take, errorBody] {
        // Collects the bytes that came with the end of the reply. take can itself set abortWith_,
        // which is why the test for it follows.
        if (abortWith_.failure == CloudFailure::None)
            take();
        if (abortWith_.failure != CloudFailure::None) {
            finish(abortWith_);
            return;
        }
        answered(req, chunk, answer, retried, r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                 r->error(), r->errorString(), *errorBody);
    });
}

void CloudClient::answered(const Request &req, std::function<bool(QByteArrayView)> chunk, Answer answer,
                           bool retried, int status, QNetworkReply::NetworkError error, const QString &errorText,
                           const QByteArray &body)
{
    // Names the call in messages: the header argument, which holds the path, for content calls,
    // otherwise the endpoint.
    const QString what = req.content ? QString::fromUtf8(req.apiArg) : req.endpoint;
    if (status == 0) {
        finish({networkFailure(error), QStringLiteral("%1 failed: %2").arg(what, errorText)});
        return;
    }
    // Goes back to the token step once. The old transfer is dropped first because withToken and
    // send set up new ones; the retry passes true for retried, so a second 401 ends in the refusal
    // below and cannot loop.
    if (status == 401 && !retried && isExpiredTokenAnswer(body)) {
        dropTransfer();
        token_.value.clear();
        received_ = 0;
        withToken([this, req, chunk, answer] { send(req, chunk, answer, true); });
        return;
    }
    if (status == 401) {
        finish({CloudFailure::Refused,
                QStringLiteral("the cloud refused the access token (%1)").arg(answerSummary(body, credentials()))});
        return;
    }
    // A 409 for another reason falls through to the general Server failure.
    if (status == 409 && isNotFoundAnswer(body)) {
        finish({CloudFailure::NotPublished,
                QStringLiteral("%1 is not published in the cloud folder (%2)").arg(what, answerSummary(body, credentials()))});
        return;
    }
    // Redirects end here too, since none is followed.
    if (status != 200) {
        finish({CloudFailure::Server,
                QStringLiteral("%1 answered HTTP %2 (%3)").arg(what).arg(status).arg(answerSummary(body, credentials()))});
        return;
    }
    // Status 200 came with the headers, but the connection can still break in the body. Errors
    // that count as Offline elsewhere become Server here, because the host had already answered.
    if (error != QNetworkReply::NoError) {
        finish({networkFailure(error) == CloudFailure::TimedOut ? CloudFailure::TimedOut : CloudFailure::Server,
                QStringLiteral("%1 broke off: %2").arg(what, errorText)});
        return;
    }
    answer(body); // for non-streamed calls the body was collected there
}

void CloudClient::fetch(const QString &path, qint64 maxBytes, std::function<void(const QByteArray &)> content,
                        Done done)
{
    begin(std::move(done));
    auto buffer = std::make_shared<QByteArray>();
    Request req{true, QStringLiteral("/2/files/download"), {}, dropboxApiArg(path)};
    auto chunk = [this, buffer, maxBytes, path](QByteArrayView bytes) {
        // Tested before appending, so the buffer never grows beyond maxBytes. With a limit of 100
        // and 60 bytes held, 40 more are taken and 41 are refused.
        if (buffer->size() + bytes.size() > maxBytes) {
            abort(CloudFailure::BadAnswer,
                  QStringLiteral("\"%1\" is larger than %2 bytes").arg(path).arg(maxBytes));
            return false;
        }
        buffer->append(bytes);
        return true;
    };
    withToken([this, req, chunk, buffer, content] {
        // content receives the complete file while the call still counts as busy, and Done
        // follows. After a failure only Done is called.
        send(req, chunk, [this, buffer, content](const QByteArray &) {
            content(*buffer);
            finish({});
        }, false);
    });
}

// Chunks are passed on as they arrive, so the consumer may hold part of a file when the call
// fails; only a Done without a failure says that it is complete.
void CloudClient::stream(const QString &path, std::function<bool(QByteArrayView)> chunk, Done done)
{
    begin(std::move(done));
    Request req{true, QStringLiteral("/2/files/download"), {}, dropboxApiArg(path)};
    withToken([this, req, chunk] {
        send(req, chunk, [this](const QByteArray &) { finish({}); }, false);
    });
}

void CloudClient::listFolder(std::function<void(const QList<CloudEntry> &)> files, Done done)
{
    begin(std::move(done));
    listed_.clear();
    listedBytes_ = 0;
    // Set after begin and cleared by finish, so it lasts exactly as long as this call.
    listedDone_ = std::move(files);
    withToken([this] { listPage({}, 0); });
}

void CloudClient::listPage(const QByteArray &cursor, int pages)
{
    QJsonObject args;
    // The first request names the root, as an empty path, and asks for the whole tree. Later ones
    // send nothing but the cursor, which stands for the rest of the listing.
    if (cursor.isEmpty()) {
        args.insert(QStringLiteral("path"), QString());
        args.insert(QStringLiteral("recursive"), true);
    } else {
        args.insert(QStringLiteral("cursor"), QString::fromUtf8(cursor));
    }
    Request req{false,
                cursor.isEmpty() ? QStringLiteral("/2/files/list_folder") : QStringLiteral("/2/files/list_folder/continue"),
                QJsonDocument(args).toJson(QJsonDocument::Compact),
                {}};
    send(req, nullptr, [this, pages](const QByteArray &body) {
        ListingPage page;
        // Caught here because this runs inside a signal handler, and Qt does not support
        // exceptions passing through one.
        try {
            page = parseListingPage(body);
        } catch (const UpdateError &e) {
            finish({CloudFailure::BadAnswer, e.message()});
            return;
        }
        listed_.append(page.files);
        listedBytes_ += body.size();
        // Checked for the last page as well, unlike the page and byte limits, which matter only if
        // more is to be fetched.
        if (listed_.size() > kMaxListingFiles) {
            finish({CloudFailure::BadAnswer,
                    QStringLiteral("the folder listing goes on beyond %1 files").arg(kMaxListingFiles)});
            return;
        }
        if (page.hasMore) {
            // pages counts those before this one: the 50th arrives with 49 and is refused only if
            // it announces another.
            if (pages + 1 >= kMaxListingPages) {
                finish({CloudFailure::BadAnswer,
                        QStringLiteral("the folder listing goes on beyond %1 pages").arg(kMaxListingPages)});
                return;
            }
            if (listedBytes_ > kMaxListingTotalBytes) {
                finish({CloudFailure::BadAnswer,
                        QStringLiteral("the folder listing goes on beyond %1 bytes").arg(kMaxListingTotalBytes)});
                return;
            }
            // This page's reply must be let go before the next send overwrites reply_, or it would
            // stay connected.
            if (reply_) {
                reply_->disconnect(this);
                reply_->deleteLater();
                reply_ = nullptr;
            }
            listPage(page.cursor.toUtf8(), pages + 1);
            return;
        }
        // Has to come before finish, which clears listedDone_. The caller gets the files of all
        // pages in one list, and none of them if a page failed.
        if (listedDone_)
            listedDone_(listed_);
        finish({});
    }, false);
}

} // namespace veska
