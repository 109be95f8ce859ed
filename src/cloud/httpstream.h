#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>

class QTcpSocket;

namespace veska {

// One bodiless HTTP/1.1 POST whose answer is read through a socket buffer
// of a fixed size, on the thread it lives in: the consumer sets the pace,
// and no block of the answer is held longer than the consumer takes.
// TLS for https URLs with the system's certificates and the host's name
// checked; no redirect is followed; no proxy other than the application's.
// Ends in exactly one `finished`.
class HttpStream : public QObject {
    Q_OBJECT
public:
    // What the socket holds before it stops reading, and the largest piece
    // handed on (under the allocator's 128 KiB: reused, never mapped anew).
    static constexpr qint64 kReadBuffer = 64 * 1024;
    // A head (status line and headers) larger than this is not an answer.
    static constexpr qsizetype kMaxHead = 64 * 1024;

    explicit HttpStream(QObject *parent = nullptr);
    ~HttpStream() override;

    // Ends the request when no byte moves for this long (0: never).
    void setTransferTimeout(int ms) { timeoutMs_ = ms; }
    // A 200 answer's body goes to `chunk` in pieces (false stops the
    // transfer; the request then ends as cancelled); any other status keeps
    // the first `errorCap` bytes of its body for errorBody().
    void post(const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &headers,
              std::function<bool(QByteArrayView)> chunk, qint64 errorCap);
    // Ends a running request at once, as cancelled (`finished` is sent now).
    void abort();

    int status() const { return status_; } // 0 until a status line arrived
    QNetworkReply::NetworkError error() const { return error_; }
    QString errorString() const { return errorString_; }
    const QByteArray &errorBody() const { return errorBody_; }

signals:
    void finished();

private:
    enum class Body { Length, Chunked, UntilClose };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onSocketError();
    bool parseHead();
    // Takes what the body part of `bytes` holds; false when the transfer ended.
    bool takeBody(const char *data, qint64 size);
    bool deliver(const char *data, qint64 size);
    bool takeChunked(const char *data, qint64 size);
    void end(QNetworkReply::NetworkError e = QNetworkReply::NoError, const QString &text = {});
    void poke();

    QPointer<QTcpSocket> socket_;
    QTimer stall_;
    int timeoutMs_ = 0;
    QByteArray request_;
    std::function<bool(QByteArrayView)> chunk_;
    qint64 errorCap_ = 0;
    bool done_ = false;

    QByteArray head_;
    bool inBody_ = false;
    int status_ = 0;
    Body body_ = Body::UntilClose;
    qint64 remaining_ = 0; // of the body (Length) or of the current chunk
    Chunk chunkState_ = Chunk::Size;
    QByteArray line_;      // a chunk size or trailer line being read
    QByteArray buffer_;    // one read's bytes, kept for the whole transfer
    QByteArray errorBody_;
    QNetworkReply::NetworkError error_ = QNetworkReply::NoError;
    QString errorString_;
};

} // namespace veska
