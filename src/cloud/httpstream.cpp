/*
 * Sends one POST without a body over TCP or TLS and hands the answer's content on in pieces,
 * without collecting it whole. post() builds the request and connects, onConnected() writes it,
 * and onReadyRead() feeds parseHead() until the head is complete, then takeBody() and through it
 * deliver(). The parse state lives in members, since a read may break off anywhere. Success,
 * failure and timeout all meet in end(), which emits finished() once. An object serves one
 * request: nothing here resets its state.
 */
#include "httpstream.h"

#include <QTcpSocket>
#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

#include <cstring>

namespace veska {

namespace {

// A chunk-size or trailer line longer than this is not one.
constexpr qsizetype kMaxChunkLine = 4096;

// Puts socket errors in QNetworkReply's terms, which CloudClient::answered() takes from either
// transport. A code without a case of its own becomes UnknownNetworkError.
QNetworkReply::NetworkError replyError(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::ProxyConnectionRefusedError: return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyNotFoundError: return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return QNetworkReply::SslHandshakeFailedError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

bool hasLineBreak(const QByteArray &s)
{
    return s.contains('\r') || s.contains('\n');
}

} // namespace

HttpStream::HttpStream(QObject *parent) : QObject(parent)
{
    stall_.setSingleShot(true);
    connect(&stall_, &QTimer::timeout, this, [this] {
        end(QNetworkReply::TimeoutError, QStringLiteral("no byte moved for %1 ms").arg(timeoutMs_));
    });
}

HttpStream::~HttpStream()
{
    // Disconnected first: abort() can emit disconnected(), which would call back into an object
    // being destroyed.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

// Call it once per object. An unusable address, header or TLS support ends the request before this
// returns, so finished() must be connected beforehand and can arrive inside the call.
void HttpStream::post(const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &headers,
                      std::function<bool(QByteArrayView)> chunk, qint64 errorCap)
{
    chunk_ = std::move(chunk);
    errorCap_ = errorCap;
    const bool tls = url.scheme() == QLatin1String("https");
    if (!tls && url.scheme() != QLatin1String("http")) {
        end(QNetworkReply::ProtocolUnknownError, QStringLiteral("\"%1\" is not an HTTP address").arg(url.scheme()));
        return;
    }
    // QUrl gives an IPv6 host without its brackets, but the Host header needs them: "::1" becomes
    // "[::1]".
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = tls ? 443 : 80;
    const int port = url.port(defaultPort);
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    request_ = "POST " + target + " HTTP/1.1\r\nHost: " + host
               + (port == defaultPort ? QByteArray() : ':' + QByteArray::number(port)) + "\r\n";
    for (const auto &[name, value] : headers) {
        // A value that breaks the line would add headers of its own.
        if (hasLineBreak(name) || hasLineBreak(value)) {
            end(QNetworkReply::ProtocolFailure, QStringLiteral("a request header holds a line break"));
            return;
        }
        request_ += name + ": " + value + "\r\n";
    }
    // The request has no body, so its parameters must travel in the headers. As the connection
    // closes after the answer, a body that states no length still has an end.
    request_ += "Content-Length: 0\r\nConnection: close\r\n\r\n";

    if (tls) {
#if QT_CONFIG(ssl)
        if (!QSslSocket::supportsSsl()) {
            end(QNetworkReply::UnknownNetworkError, QStringLiteral("TLS is not available on this system"));
            return;
        }
        auto *s = new QSslSocket(this);
        socket_ = s;
        // Waits for encrypted(), not connected(): the latter comes before the handshake, and the
        // request with its headers must not leave until that is done.
        connect(s, &QSslSocket::encrypted, this, &HttpStream::onConnected);
#else
        end(QNetworkReply::UnknownNetworkError, QStringLiteral("TLS is not available in this build"));
        return;
#endif
    } else {
        socket_ = new QTcpSocket(this);
        connect(socket_, &QTcpSocket::connected, this, &HttpStream::onConnected);
    }
    socket_->setReadBufferSize(kReadBuffer);
    connect(socket_, &QTcpSocket::readyRead, this, &HttpStream::onReadyRead);
    connect(socket_, &QTcpSocket::bytesWritten, this, &HttpStream::poke);
    connect(socket_, &QTcpSocket::disconnected, this, &HttpStream::onDisconnected);
    connect(socket_, &QTcpSocket::errorOccurred, this, &HttpStream::onSocketError);
    // Started before connecting, so the stall limit covers the name lookup and the TLS handshake
    // too.
    poke();
#if QT_CONFIG(ssl)
    if (tls) {
        // The system's certificates and the host's name: QSslSocket's defaults.
        static_cast<QSslSocket *>(socket_.data())->connectToHostEncrypted(url.host(), quint16(port));
        return;
    }
#endif
    socket_->connectToHost(url.host(), quint16(port));
}

void HttpStream::abort()
{
    end(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}

// Restarts the whole countdown at each sign of movement. A timeout of 0 leaves the timer off, and
// after end() a late call cannot arm it again.
void HttpStream::poke()
{
    if (timeoutMs_ > 0 && !done_)
        stall_.start(timeoutMs_);
}

void HttpStream::onConnected()
{
    poke();
    socket_->write(request_);
}

void HttpStream::onReadyRead()
{
    poke();
    if (buffer_.size() < kReadBuffer)
        buffer_.resize(kReadBuffer);
    while (!done_ && socket_ && socket_->bytesAvailable() > 0) {
        if (!inBody_) {
            // The room is at least 4 here, because parseHead() ends the request once head_ exceeds
            // kMaxHead without its closing blank line.
            const qint64 room = kMaxHead + 4 - head_.size();
            head_ += socket_->read(std::min<qint64>(room, socket_->bytesAvailable()));
            if (!parseHead())
                return;
            continue;
        }
        const qint64 n = socket_->read(buffer_.data(), buffer_.size());
        if (n <= 0 || !takeBody(buffer_.constData(), n))
            return;
    }
}

// Only a body read to the close may end well here. With a stated length or chunks, a complete
// answer has already reached end(), so a close at 600 of 1000 bytes is a failure.
void HttpStream::onDisconnected()
{
    onReadyRead(); // what the socket still holds
    if (done_)
        return;
    if (!inBody_)
        end(QNetworkReply::RemoteHostClosedError, QStringLiteral("the server closed the connection before it answered"));
    else if (body_ == Body::UntilClose)
        end();
    else
        end(QNetworkReply::RemoteHostClosedError, QStringLiteral("the server closed the connection before the end of the answer"));
}

void HttpStream::onSocketError()
{
    if (!socket_ || done_)
        return;
    // The server's close ends an answer read to the close; disconnected tells.
    if (socket_->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    end(replyError(socket_->error()), socket_->errorString());
}

// Returns true only when the body may go on. False means either that the head is incomplete or
// that the request has ended; onReadyRead() returns in both cases, and done_ tells them apart.
bool HttpStream::parseHead()
{
    for (;;) {
        qsizetype endOfHead = head_.indexOf("\r\n\r\n");
        if (endOfHead < 0) {
            if (head_.size() > kMaxHead) {
                end(QNetworkReply::ProtocolFailure, QStringLiteral("the answer's head is longer than %1 bytes").arg(kMaxHead));
                return false;
            }
            return false; // more to come
        }
        const QList<QByteArray> lines = head_.left(endOfHead).split('\n');
        const QByteArray rest = head_.mid(endOfHead + 4);
        head_.clear();
        const QByteArray first = lines.value(0).trimmed();
        const QList<QByteArray> parts = first.split(' ');
        bool ok = false;
        const int code = parts.value(1).toInt(&ok);
        if (!first.startsWith("HTTP/1.") || parts.value(1).size() != 3 || !ok || code < 100) {
            end(QNetworkReply::ProtocolFailure, QStringLiteral("the server's answer is not HTTP"));
            return false;
        }
        if (code < 200) { // an interim answer ("100 Continue"): the real one follows
            head_ = rest;
            continue;
        }
        status_ = code;
        QByteArray length;
        bool chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            if (name == "content-length") {
                // The same length given twice is accepted; two different ones would leave the end
                // of the body open.
                if (!length.isEmpty() && length != value) {
                    end(QNetworkReply::ProtocolFailure, QStringLiteral("the answer gives two lengths"));
                    return false;
                }
                length = value;
            } else if (name == "transfer-encoding") {
                chunked = value.toLower().trimmed().endsWith("chunked");
            }
        }
        inBody_ = true;
        // Chunked framing wins over a stated length, as HTTP/1.1 requires; Content-Length is then
        // not even parsed.
        if (chunked) {
            body_ = Body::Chunked;
        } else if (!length.isEmpty()) {
            const qint64 n = length.toLongLong(&ok);
            // toLongLong() alone would take a sign, so "+5" falls to the digit test. Up to 18
            // digits always fit a qint64.
            if (!ok || n < 0 || length.size() > 18 || !std::all_of(length.begin(), length.end(), [](char c) {
                    return c >= '0' && c <= '9';
                })) {
                end(QNetworkReply::ProtocolFailure, QStringLiteral("the answer's length is not a number"));
                return false;
            }
            body_ = Body::Length;
            remaining_ = n;
        } else if (status_ == 204 || status_ == 304) {
            body_ = Body::Length;
            remaining_ = 0;
        } else {
            body_ = Body::UntilClose;
        }
        // No further bytes would come to make takeBody() end an empty body, so it ends here.
        if (body_ == Body::Length && remaining_ == 0) {
            end();
            return false;
        }
        return rest.isEmpty() || takeBody(rest.constData(), rest.size());
    }
}

bool HttpStream::takeBody(const char *data, qint64 size)
{
    switch (body_) {
    case Body::UntilClose:
        return deliver(data, size);
    case Body::Length: {
        // Bytes beyond the stated length are dropped: with 10 remaining and 14 read, 10 are
        // delivered and the answer ends.
        const qint64 take = std::min(size, remaining_);
        if (!deliver(data, take))
            return false;
        remaining_ -= take;
        if (remaining_ == 0) {
            end();
            return false;
        }
        return true;
    }
    case Body::Chunked:
        return takeChunked(data, size);
    }
    return false;
}

// Gives the reader content only from a 200 answer. Another status's body, or that of a 200 without
// a reader, is kept in errorBody_ up to errorCap_: with a cap of 100 and 90 held, a piece of 30
// adds 10. The dropped rest still counts as taken, so the framing stays in step.
bool HttpStream::deliver(const char *data, qint64 size)
{
    if (size <= 0)
        return true;
    if (status_ != 200 || !chunk_) {
        errorBody_.append(data, std::min(size, std::max<qint64>(0, errorCap_ - errorBody_.size())));
        return true;
    }
    const bool more = chunk_(QByteArrayView(data, size));
    if (done_) // the reader ended the request itself
        return false;
    if (!more) {
        end(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
        return false;
    }
    return true;
}

// The state, line_ and remaining_ outlast the call, so a piece may end anywhere, even between "\r"
// and "\n". "5\r\nhello\r\n0\r\n\r\n" goes through Size (5), Data (hello), DataEnd (empty line),
// Size (0) and Trailer (empty line) to the end.
bool HttpStream::takeChunked(const char *data, qint64 size)
{
    while (size > 0) {
        if (chunkState_ == Chunk::Data) {
            const qint64 take = std::min(size, remaining_);
            if (!deliver(data, take))
                return false;
            data += take;
            size -= take;
            remaining_ -= take;
            if (remaining_ == 0)
                chunkState_ = Chunk::DataEnd;
            continue;
        }
        // A line: the next chunk's size, the line break after a chunk, or a trailer.
        const char *nl = static_cast<const char *>(std::memchr(data, '\n', size_t(size)));
        const qint64 take = nl ? nl - data + 1 : size;
        // Tested before appending, so a line that never ends cannot grow line_ past the limit over
        // many reads.
        if (line_.size() + take > kMaxChunkLine) {
            end(QNetworkReply::ProtocolFailure, QStringLiteral("a chunk line of the answer is too long"));
            return false;
        }
        line_.append(data, take);
        data += take;
        size -= take;
        if (!nl)
            return true;
        QByteArray line = line_.trimmed();
        line_.clear();
        if (chunkState_ == Chunk::DataEnd) {
            if (!line.isEmpty()) {
                end(QNetworkReply::ProtocolFailure, QStringLiteral("a chunk of the answer is longer than it says"));
                return false;
            }
            chunkState_ = Chunk::Size;
        } else if (chunkState_ == Chunk::Size) {
            // A chunk extension is cut off: "1a;x=y" becomes "1a", which is 26 bytes.
            if (const qsizetype semi = line.indexOf(';'); semi >= 0)
                line = line.left(semi).trimmed();
            bool ok = false;
            const qint64 n = line.toLongLong(&ok, 16);
            // 15 hex digits stay below 2^60, so the size cannot overflow a qint64.
            if (!ok || n < 0 || line.isEmpty() || line.size() > 15 || line.startsWith('+') || line.startsWith('-')) {
                end(QNetworkReply::ProtocolFailure, QStringLiteral("a chunk size of the answer is not a number"));
                return false;
            }
            if (n == 0) {
                chunkState_ = Chunk::Trailer;
            } else {
                remaining_ = n;
                chunkState_ = Chunk::Data;
            }
        } else if (line.isEmpty()) { // the end of the trailers: the answer is complete
            end();
            return false;
        }
    }
    return true;
}

// Later calls do nothing, so the first reason stands. done_ is set and the socket disconnected
// before it is aborted, so neither its signals nor a nested abort() can end the request twice.
// finished() comes last, when the error and its text are in place for whoever reads them.
void HttpStream::end(QNetworkReply::NetworkError e, const QString &text)
{
    if (done_)
        return;
    done_ = true;
    stall_.stop();
    error_ = e;
    errorString_ = text;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    emit finished();
}

} // namespace veska
