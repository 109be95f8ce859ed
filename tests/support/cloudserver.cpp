/*
 * Answers HTTP on a local port like a small Dropbox, so that a client's token refresh, folder
 * listing and downloads can run against known files and chosen faults. Arriving bytes are gathered
 * per socket until a request is whole; one dispatcher then counts it, applies any fault set for
 * its path or endpoint, checks the token and answers. Files, names, hashes and faults are keyed by
 * lower-case path, so the tables match whatever the case of a request. Answered connections are
 * closed after their reply.
 */
#include "cloudserver.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrlQuery>

namespace veska::test {

namespace {

QByteArray jsonBytes(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The folder's content hash, written out here on its own: SHA-256 of the
// concatenated SHA-256 of each 4 MiB block.
QString contentHash(const QByteArray &data)
{
    constexpr qsizetype block = 4 * 1024 * 1024;
    QByteArray joined;
    // mid() cuts the last block short: 5 MiB gives blocks of 4 and 1 MiB, so 64 bytes go into the
    // outer hash. Empty data skips the loop and yields the hash of no bytes.
    for (qsizetype at = 0; at < data.size(); at += block)
        joined += QCryptographicHash::hash(data.mid(at, block), QCryptographicHash::Sha256);
    return QString::fromLatin1(QCryptographicHash::hash(joined, QCryptographicHash::Sha256).toHex());
}

const char *reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 409: return "Conflict";
    default: return "Internal Server Error";
    }
}

} // namespace

CloudServer::CloudServer()
{
    connect(&server_, &QTcpServer::newConnection, this, &CloudServer::onConnection);
    // Port 0 lets the system pick a free port; url() reports the one it got.
    server_.listen(QHostAddress::LocalHost, 0);
}

CloudServer::~CloudServer()
{
    // Open connections (a stalled one) go before the members their handlers use.
    const auto sockets = server_.findChildren<QTcpSocket *>();
    // The handlers are cut first because abort() emits disconnected. The sockets are children of
    // server_ and are deleted with it.
    for (QTcpSocket *s : sockets) {
        s->disconnect(this);
        s->abort();
    }
}

QUrl CloudServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
}

void CloudServer::putFile(const QString &path, const QByteArray &content)
{
    files_.insert(path.toLower(), content);
    displayNames_.insert(path.toLower(), path);
    // Hashed once, as the real folder does, not at every listing.
    hashes_.insert(path.toLower(), contentHash(content));
}

// The name and hash stay behind unseen: listings and downloads go by files_, and a new putFile()
// overwrites both.
void CloudServer::removeFile(const QString &path)
{
    files_.remove(path.toLower());
}

// One fault per key; a later call replaces it and Fault::None clears it. The number is a byte
// count for Truncate and a delay in milliseconds for Trickle.
void CloudServer::setFault(const QString &pathOrEndpoint, Fault fault, int truncateAt)
{
    faults_.insert(pathOrEndpoint.toLower(), {fault, truncateAt});
}

// Remembering the old tokens lets authorised() answer expired instead of invalid.
void CloudServer::expireTokens()
{
    expiredTokens_ += validTokens_;
    validTokens_.clear();
}

void CloudServer::onConnection()
{
    while (QTcpSocket *s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            buffers_.remove(s);
            s->deleteLater();
        });
    }
}

// A request may arrive in pieces, so nothing is handled until the head and its whole body are in
// the buffer. With the blank line found at 100 and a Content-Length of 20, that takes 124 bytes;
// until then the method returns and the next readyRead starts the parse again.
void CloudServer::onData(QTcpSocket *s)
{
    QByteArray &buf = buffers_[s];
    buf += s->readAll();
    for (;;) {
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        Request r;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = r.headers.value("content-length", "0").toLongLong();
        if (buf.size() < end + 4 + length)
            return;
        r.body = buf.mid(end + 4, length);
        buf.remove(0, end + 4 + length);
        handle(s, r);
    }
}

// Content-Length states the full body even when sendOnly cuts it: 1000 bytes with sendOnly 400
// promise 1000, send 400 and close, which the client sees as a broken transfer. A negative
// sendOnly sends everything.
void CloudServer::reply(QTcpSocket *s, int status, const QByteArray &body,
                        const QList<std::pair<QByteArray, QByteArray>> &headers, qint64 sendOnly)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    s->write(out);
    // The body as it is held, not copied behind the head: the server's cost
    // stays small beside the client's it is measured with.
    s->write(sendOnly >= 0 ? body.left(sendOnly) : body);
    s->disconnectFromHost();
}

// A download is keyed by the file in its argument header, so one file can fail while others work;
// other requests are keyed by their endpoint.
QString CloudServer::faultKey(const Request &r) const
{
    if (r.target == "/2/files/download") {
        const QJsonObject arg = QJsonDocument::fromJson(r.headers.value("dropbox-api-arg")).object();
        return arg.value(QStringLiteral("path")).toString().toLower();
    }
    return QString::fromLatin1(r.target).toLower();
}

// On false the 401 has already been sent, and the caller must just return.
bool CloudServer::authorised(QTcpSocket *s, const Request &r)
{
    const QByteArray auth = r.headers.value("authorization");
    const QByteArray token = auth.startsWith("Bearer ") ? auth.mid(7) : QByteArray();
    // Valid is tested first, so a fixed issuedToken that expired and was issued again is accepted.
    if (validTokens_.contains(token))
        return true;
    if (expiredTokens_.contains(token))
        reply(s, 401, R"({"error_summary": "expired_access_token/..", "error": {".tag": "expired_access_token"}})");
    else
        reply(s, 401, R"({"error_summary": "invalid_access_token/..", "error": {".tag": "invalid_access_token"}})");
    return false;
}

void CloudServer::handle(QTcpSocket *s, const Request &r)
{
    const auto [fault, truncateAt] = faults_.value(faultKey(r), {Fault::None, 0});
    // Counted before any fault, so stalled and failed requests are included.
    if (r.target == "/oauth2/token")
        ++tokenRequests;
    else if (r.target == "/2/files/download")
        ++downloadRequests;
    else if (r.target.startsWith("/2/files/list_folder"))
        ++listRequests;
    // No reply and no close: the client waits until it gives up or the destructor aborts the
    // socket.
    if (fault == Fault::Stall) {
        stalled_.append(s);
        return;
    }
    if (fault == Fault::ServerError) {
        reply(s, 500, R"({"error_summary": "internal_error/"})");
        return;
    }
    if (r.method != "POST") {
        reply(s, 400, "POST only");
        return;
    }

    // The reply repeats the posted form, client secret and refresh token included, as plain text;
    // the next case puts it inside a JSON error field.
    if (r.target == "/oauth2/token" && fault == Fault::EchoBody) {
        reply(s, 400, "bad request: " + r.body, {{"Content-Type", "text/plain"}});
        return;
    }
    if (r.target == "/oauth2/token" && fault == Fault::EchoBodyJson) {
        reply(s, 400, jsonBytes({{QStringLiteral("error"), QStringLiteral("invalid_request")},
                                 {QStringLiteral("error_description"),
                                  QStringLiteral("cannot use ") + QString::fromUtf8(r.body)}}),
              {{"Content-Type", "application/json"}});
        return;
    }
    if (r.target == "/oauth2/token") {
        const QUrlQuery form(QString::fromUtf8(r.body));
        auto field = [&form](const char *name) {
            return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
        };
        if (field("grant_type") != QLatin1String("refresh_token") || field("refresh_token") != refreshToken
            || field("client_id") != appKey || field("client_secret") != appSecret) {
            reply(s, 400, R"({"error": "invalid_grant", "error_description": "refresh token is malformed"})");
            return;
        }
        // The counter makes each generated token new: with issued_ at 1 the next is
        // sl.tok-2-AbCdEf. Earlier tokens stay valid until expireTokens().
        const QByteArray token =
            issuedToken.isEmpty() ? "sl.tok-" + QByteArray::number(++issued_) + "-AbCdEf" : issuedToken;
        validTokens_.insert(token);
        // Written out by hand: the hostile cases are not JSON a QJsonObject makes.
        const QByteArray body = "{\"access_token\": \"" + token + "\", \"expires_in\": "
                                + (expiresInJson.isEmpty() ? QByteArray::number(expiresIn) : expiresInJson)
                                + ", \"token_type\": \"bearer\"}";
        reply(s, 200, body, {{"Content-Type", "application/json"}});
        return;
    }

    if (!authorised(s, r))
        return;

    if (r.target == "/2/files/download") {
        const QByteArray rawArg = r.headers.value("dropbox-api-arg");
        apiArgs.append(rawArg);
        // The cast matters where char is signed: the byte 0xC3 would be negative and pass.
        // Non-ASCII names must therefore arrive escaped.
        for (char c : rawArg)
            if (uchar(c) >= 0x7F) {
                reply(s, 400, "Dropbox-API-Arg must be ASCII");
                return;
            }
        const QString path = faultKey(r);
        if (!files_.contains(path)) {
            reply(s, 409, R"({"error_summary": "path/not_found/..", "error": {".tag": "path", "path": {".tag": "not_found"}}})",
                  {{"Content-Type", "application/json"}});
            return;
        }
        const QByteArray content = files_.value(path);
        const QByteArray result = jsonBytes({{QStringLiteral("name"), displayNames_.value(path).section(QLatin1Char('/'), -1)},
                                             {QStringLiteral("size"), double(content.size())}});
        // Written by hand, since reply() would close the connection before the body had trickled
        // out. A delay of 0 becomes 1 ms.
        if (fault == Fault::Trickle) {
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(content.size())
                              + "\r\nContent-Type: application/octet-stream\r\nDropbox-API-Result: " + result
                              + "\r\nConnection: close\r\n\r\n";
            s->write(head);
            trickle(s, content, std::max(1, truncateAt));
            return;
        }
        reply(s, 200, content, {{"Content-Type", "application/octet-stream"}, {"Dropbox-API-Result", result}},
              fault == Fault::Truncate ? truncateAt : -1);
        return;
    }

    // Pages by position: the cursor is c plus the index of the next file. Five files with a
    // listPageSize of 2 give c2, c4 and c5, with has_more true, true and false. A cursor that does
    // not parse starts at 0.
    if (r.target == "/2/files/list_folder" || r.target == "/2/files/list_folder/continue") {
        const QJsonObject args = QJsonDocument::fromJson(r.body).object();
        int from = 0;
        if (r.target.endsWith("continue"))
            from = args.value(QStringLiteral("cursor")).toString().mid(1).toInt();
        else if (args.value(QStringLiteral("path")).toString() != QString() || !args.value(QStringLiteral("recursive")).toBool()) {
            reply(s, 400, "expected the whole folder, recursively");
            return;
        }
        QJsonArray entries;
        const QStringList paths = files_.keys();
        const int to = std::min<int>(from + listPageSize, int(paths.size()));
        for (int i = from; i < to; ++i) {
            // Unlisted, WrongSize and StaleHash alter the listing, not the download. An Unlisted
            // file keeps its position, so a page can hold fewer than listPageSize entries while
            // more follow.
            const auto [f, n] = faults_.value(paths[i], {Fault::None, 0});
            Q_UNUSED(n);
            if (f == Fault::Unlisted)
                continue;
            const QByteArray content = files_.value(paths[i]);
            // WrongSize reports one byte too many and StaleHash the hash of the content with one
            // byte added, so each disagrees with what a download delivers.
            QJsonObject e{{QStringLiteral(".tag"), QStringLiteral("file")},
                          {QStringLiteral("path_lower"), paths[i]},
                          {QStringLiteral("path_display"), displayNames_.value(paths[i])},
                          {QStringLiteral("size"), double(content.size() + (f == Fault::WrongSize ? 1 : 0))}};
            if (listHashes)
                e.insert(QStringLiteral("content_hash"), f == Fault::StaleHash ? contentHash(content + "x")
                                                                            : hashes_.value(paths[i]));
            entries.append(e);
        }
        // Looked up under the first endpoint for continue requests too, so one fault covers all
        // pages. With a listPageSize of 2 they hold /junk/0 and /junk/1, then /junk/2 and /junk/3.
        if (faults_.value(QStringLiteral("/2/files/list_folder")).first == Fault::EndlessListing) {
            // Made-up files, listPageSize to a page, and always more to come.
            QJsonArray junk;
            for (int i = 0; i < listPageSize; ++i)
                junk.append(QJsonObject{{QStringLiteral(".tag"), QStringLiteral("file")},
                                        {QStringLiteral("path_lower"), QStringLiteral("/junk/%1").arg(from + i)},
                                        {QStringLiteral("size"), 1}});
            reply(s, 200, jsonBytes({{QStringLiteral("entries"), junk},
                                     {QStringLiteral("has_more"), true},
                                     {QStringLiteral("cursor"), QStringLiteral("c%1").arg(from + listPageSize)}}),
                  {{"Content-Type", "application/json"}});
            return;
        }
        const bool more = to < paths.size();
        reply(s, 200, jsonBytes({{QStringLiteral("entries"), entries},
                                 {QStringLiteral("has_more"), more},
                                 {QStringLiteral("cursor"), QStringLiteral("c%1").arg(to)}}),
              {{"Content-Type", "application/json"}});
        return;
    }
    reply(s, 404, "no such endpoint");
}

// Sends one byte per tick, each step arming the next: three bytes at 50 ms take about 150 ms, then
// the connection closes. The QPointer turns null if the socket is deleted between ticks, and with
// this as the timer's context no tick runs after the server is gone.
void CloudServer::trickle(QTcpSocket *s, QByteArray rest, int everyMs)
{
    QPointer<QTcpSocket> socket(s);
    QTimer::singleShot(everyMs, this, [this, socket, rest, everyMs] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        socket->write(rest.left(1));
        if (rest.size() > 1)
            trickle(socket, rest.mid(1), everyMs);
        else
            socket->disconnectFromHost();
    });
}

} // namespace veska::test
