// The streamed POST that downloads a file's content, against a loopback
// server that sends scripted bytes: how answers are framed, cut short or
// malformed, the request it sends, its stall limit and its one end.
#include "waits.h"
#include "cloud/httpstream.h"

#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace veska;

namespace {

// A ceiling for waits that should end much sooner; the one transfer timeout set in this file is
// 200 ms.
constexpr int kWaitMs = 10000;

// Answers each connection's request with `pieces`, one every `everyMs`
// (0: all at once), then closes the connection when `close` is set.
class ScriptedServer : public QObject {
public:
    QList<QByteArray> pieces;
    int everyMs = 0;
    // When set, the server's own close also raises peerClosed. A test that wants to see the stream
    // close the connection has to clear this first.
    bool close = true;
    bool answer = true;   // false: accept, read, say nothing
    // Stays empty until a whole head has arrived, and also when `answer` is false.
    QByteArray request;   // the last request's head, as received
    int connections = 0;
    bool peerClosed = false;

    // Port 0 lets the system choose a free one, which url() then reads back. The server listens
    // from here on, but connections are taken up only after start().
    ScriptedServer() { server_.listen(QHostAddress::LocalHost, 0); }
    QUrl url(const QString &path = QStringLiteral("/2/files/download")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }
    void start()
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                ++connections;
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
                connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    peerClosed = true;
                    s->deleteLater();
                });
            }
        });
    }

private:
    // A head may arrive in several reads, so bytes gather until the blank line. The + 4 keeps that
    // blank line in `request`, which requestAsSent() compares to the last byte. The buffer is
    // shared by all connections, which suits one request at a time.
    void onData(QTcpSocket *s)
    {
        buffer_ += s->readAll();
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0 || !answer)
            return;
        request = buffer_.left(end + 4);
        buffer_.clear();
        send(s, 0);
    }
    // Sends piece `next` and then calls itself for the one after, directly or by timer. The
    // QPointer matters for the timer: the client may have gone in between, and the socket with it.
    void send(QPointer<QTcpSocket> s, qsizetype next)
    {
        if (!s)
            return;
        if (next >= pieces.size()) {
            // disconnectFromHost() still sends what is waiting to be written, so the last piece is
            // not cut. With no pieces at all the connection closes right after the request, which
            // is the "closed before an answer" case.
            if (close)
                s->disconnectFromHost();
            return;
        }
        s->write(pieces[next]);
        if (everyMs == 0) {
            send(s, next + 1);
            return;
        }
        // Pushes the piece out now, so that the client has a chance to read it apart from the next
        // one.
        s->flush();
        QTimer::singleShot(everyMs, this, [this, s, next] { send(s, next + 1); });
    }

    QTcpServer server_;
    QByteArray buffer_;
};

// One piece per byte puts a possible read boundary at every position, such as inside a line end or
// a chunk size, where a parser that expects whole lines would fail.
QList<QByteArray> bytewise(const QByteArray &all)
{
    QList<QByteArray> out;
    for (char c : all)
        out.append(QByteArray(1, c));
    return out;
}

// Filled by the callbacks of post(), which hold it by reference. `finished` is a count and not a
// flag, so that a second end can be seen.
struct Run {
    QByteArray body;
    int finished = 0;
    qsizetype largestPiece = 0;
};

// Posts to the server and waits for the end; the stream stays for reading.
bool post(HttpStream &stream, const QUrl &url, Run &run, const QList<std::pair<QByteArray, QByteArray>> &headers = {})
{
    // Connected before the request starts, because a request that is refused at once may end
    // before post() returns. The connection stays after the wait, so a late second end is still
    // counted.
    QObject::connect(&stream, &HttpStream::finished, &stream, [&run] { ++run.finished; });
    stream.post(url, headers,
                [&run](QByteArrayView b) {
                    run.body.append(b.data(), b.size());
                    run.largestPiece = std::max(run.largestPiece, b.size());
                    return true;
                },
                1024);
    // True for any end, with or without an error; the caller looks at stream.error(). It tests the
    // count and not a change of it, so an end that came before the wait is enough.
    return veska::test::waitFor([&] { return run.finished > 0; }, kWaitMs, 2);
}

} // namespace

// The tests share no members: each makes its own server and stream, so there is no init() and
// their order does not matter.
class tst_httpstream : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void requestAsSent();
    void headerWithLineBreakIsNotSent();
    void stallEndsAtTheTransferTimeout();
    void readerThatStopsEndsTheTransfer();
    void abortFromTheReaderEndsOnce();
    void largeAnswerComesInBoundedPieces();
    void untrustedCertificateIsRefused();
    void trustedCertificateCarriesTheAnswer();
};

void tst_httpstream::answers_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    // 0 stands for an answer whose status line was never accepted.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");       // what the reader received
    QTest::addColumn<QByteArray>("errorBody");  // kept of a non-200 answer
    QTest::addColumn<int>("error");             // QNetworkReply::NetworkError

    const QByteArray length = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: x\r\n\r\nhello";
    // Two chunks, 5 and 6 bytes, give the 11 bytes "hello world". The extension after the first
    // size and the trailer after the last chunk must not reach the reader.
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "5;name=value\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n";
    const int ok = QNetworkReply::NoError;
    const int closed = QNetworkReply::RemoteHostClosedError;
    const int protocol = QNetworkReply::ProtocolFailure;
    QTest::newRow("by its length") << QList<QByteArray>{length} << 200 << QByteArray("hello") << QByteArray() << ok;
    QTest::newRow("by its length, a byte at a time") << bytewise(length) << 200 << QByteArray("hello") << QByteArray() << ok;
    // The length decides: the body ends after 5 bytes, and what follows is dropped without an
    // error.
    QTest::newRow("length, then bytes beyond it")
        << QList<QByteArray>{length + "EXTRA"} << 200 << QByteArray("hello") << QByteArray() << ok;
    QTest::newRow("chunked, extensions and trailers")
        << QList<QByteArray>{chunked} << 200 << QByteArray("hello world") << QByteArray() << ok;
    QTest::newRow("chunked, a byte at a time") << bytewise(chunked) << 200 << QByteArray("hello world") << QByteArray() << ok;
    // With neither a length nor chunks, the close is the regular end of the body. The same close
    // is an error in the rows below where more was announced.
    QTest::newRow("to the close") << QList<QByteArray>{"HTTP/1.1 200 OK\r\n\r\nabc"} << 200 << QByteArray("abc")
                                  << QByteArray() << ok;
    // A 1xx answer is skipped; status and body are those of the answer behind it.
    QTest::newRow("interim answer first")
        << QList<QByteArray>{"HTTP/1.1 100 Continue\r\n\r\n" + length} << 200 << QByteArray("hello") << QByteArray() << ok;
    QTest::newRow("empty by its length") << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"} << 200
                                         << QByteArray() << QByteArray() << ok;
    // The reader gets nothing of a non-200 answer; the text is kept in errorBody(). error() is
    // NoError, since the transfer itself went well, so callers have to check status() too.
    QTest::newRow("other status keeps its body")
        << QList<QByteArray>{"HTTP/1.1 409 Conflict\r\nContent-Length: 9\r\n\r\nnot found"} << 409 << QByteArray()
        << QByteArray("not found") << ok;
    // The 3 of 10 bytes have already gone to the reader when the close comes. Only the error tells
    // that the body is incomplete.
    QTest::newRow("cut short of its length")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"} << 200 << QByteArray("abc")
        << QByteArray() << closed;
    // Every chunk here is whole, but without the final chunk of size 0 the body has no proven end.
    QTest::newRow("chunked, cut before the last chunk")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"} << 200
        << QByteArray("abc") << QByteArray() << closed;
    QTest::newRow("closed before an answer") << QList<QByteArray>{} << 0 << QByteArray() << QByteArray() << closed;
    QTest::newRow("head cut short") << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Le"} << 0 << QByteArray()
                                    << QByteArray() << closed;
    QTest::newRow("chunk size not hex")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"} << 200
        << QByteArray() << QByteArray() << protocol;
    // Three bytes are passed on as announced; then a 'd' stands where the line end after the chunk
    // should be.
    QTest::newRow("chunk longer than it says")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcd\r\n0\r\n\r\n"} << 200
        << QByteArray("abc") << QByteArray() << protocol;
    // With 3 and 4 both claimed there is no telling where the body ends, so no byte of it is
    // passed on.
    QTest::newRow("two lengths")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"} << 200
        << QByteArray() << QByteArray() << protocol;
    QTest::newRow("length not a number") << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\nabc"}
                                         << 200 << QByteArray() << QByteArray() << protocol;
    // The blank line completes the head, so this fails on its first line and not for want of more
    // bytes.
    QTest::newRow("not HTTP") << QList<QByteArray>{"SSH-2.0-OpenSSH\r\n\r\n"} << 0 << QByteArray() << QByteArray()
                              << protocol;
    // The padding line has no end, so no line end will ever complete this head; only the limit on
    // its size can stop it. Ten bytes above kMaxHead are enough for that.
    QTest::newRow("endless head")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(HttpStream::kMaxHead + 10, 'a')} << 200
        << QByteArray() << QByteArray() << protocol;
}

void tst_httpstream::answers()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, errorBody);
    QFETCH(int, error);
    ScriptedServer server;
    server.pieces = pieces;
    // A single piece goes out at once; several go 1 ms apart, so that they can arrive as separate
    // reads.
    server.everyMs = pieces.size() > 1 ? 1 : 0;
    server.start();
    HttpStream stream;
    Run run;
    QVERIFY2(post(stream, server.url(), run), "the request did not end");
    QTest::qWait(20); // a second end would come now
    QCOMPARE(run.finished, 1);
    QCOMPARE(stream.error(), QNetworkReply::NetworkError(error));
    // After a protocol failure the status is left open unless the row says 0. "two lengths" is
    // thus not checked for its 200, while "not HTTP" must give 0.
    if (error != QNetworkReply::ProtocolFailure || status == 0)
        QCOMPARE(stream.status(), status);
    QCOMPARE(run.body, body);
    QCOMPARE(stream.errorBody(), errorBody);
    if (error != QNetworkReply::NoError)
        QVERIFY(!stream.errorString().isEmpty());
}

// Compares the whole head byte for byte: the query stays in the target, Host carries the port, the
// caller's headers come in the order given, and a length of 0 says that the POST has no body.
void tst_httpstream::requestAsSent()
{
    ScriptedServer server;
    server.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};
    server.start();
    HttpStream stream;
    Run run;
    QUrl url = server.url();
    url.setQuery(QStringLiteral("a=1"));
    QVERIFY(post(stream, url, run, {{"Authorization", "Bearer t0k"}, {"Dropbox-API-Arg", R"({"path":"/a b"})"}}));
    QCOMPARE(stream.error(), QNetworkReply::NoError);
    const QByteArray expected = "POST /2/files/download?a=1 HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(url.port())
                                + "\r\nAuthorization: Bearer t0k\r\nDropbox-API-Arg: {\"path\":\"/a b\"}\r\n"
                                  "Content-Length: 0\r\nConnection: close\r\n\r\n";
    QCOMPARE(server.request, expected);
}

void tst_httpstream::headerWithLineBreakIsNotSent()
{
    ScriptedServer server;
    server.start();
    HttpStream stream;
    Run run;
    // Sent as it is, the value would end its own header line and start a new one, X-Injected. The
    // stream has to refuse it before it connects.
    QVERIFY(post(stream, server.url(), run, {{"Dropbox-API-Arg", "{}\r\nX-Injected: 1"}}));
    QCOMPARE(stream.error(), QNetworkReply::ProtocolFailure);
    // Gives a connection time to reach the server, whose count changes only while events are
    // processed.
    QTest::qWait(50);
    QCOMPARE(server.connections, 0);
}

void tst_httpstream::stallEndsAtTheTransferTimeout()
{
    ScriptedServer server;
    // The server accepts and reads the request but stays silent, so nothing except the stream's
    // own timeout can end this.
    server.answer = false;
    server.start();
    HttpStream stream;
    stream.setTransferTimeout(200);
    Run run;
    QElapsedTimer t;
    t.start();
    QVERIFY(post(stream, server.url(), run));
    QCOMPARE(stream.error(), QNetworkReply::TimeoutError);
    // The lower bound shows that the stream really waited. It is 150 and not 200 because timers
    // may fire a little early.
    QVERIFY2(t.elapsed() >= 150, qPrintable(QString::number(t.elapsed())));
}

void tst_httpstream::readerThatStopsEndsTheTransfer()
{
    ScriptedServer server;
    server.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", QByteArray(100000, 'x')};
    // The server keeps the connection open, so peerClosed can only come from the stream's side.
    server.close = false;
    server.start();
    HttpStream stream;
    int finished = 0;
    int pieces = 0;
    connect(&stream, &HttpStream::finished, this, [&] { ++finished; });
    // The first call makes pieces 1, and 1 < 1 is false, so the reader stops at its first piece. A
    // further call would raise the count checked below.
    stream.post(server.url(), {}, [&](QByteArrayView) { return ++pieces < 1; }, 0);
    QVERIFY(veska::test::waitFor([&] { return finished > 0; }, kWaitMs));
    QCOMPARE(pieces, 1);
    QCOMPARE(stream.error(), QNetworkReply::OperationCanceledError);
    QVERIFY2(veska::test::waitFor([&] { return server.peerClosed; }, kWaitMs), "the connection stayed open");
    QCOMPARE(finished, 1);
}

void tst_httpstream::abortFromTheReaderEndsOnce()
{
    ScriptedServer server;
    server.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789"};
    server.start();
    HttpStream stream;
    int finished = 0;
    connect(&stream, &HttpStream::finished, this, [&] { ++finished; });
    // Two reasons to end in one call: abort() from inside the reader and then its false. The
    // stream must report one end for both, and must cope with being ended while it is still
    // handing out data.
    stream.post(server.url(), {}, [&](QByteArrayView) {
        stream.abort();
        return false;
    }, 0);
    QVERIFY(veska::test::waitFor([&] { return finished > 0; }, kWaitMs));
    QTest::qWait(20);
    QCOMPARE(finished, 1);
    QCOMPARE(stream.error(), QNetworkReply::OperationCanceledError);
}

void tst_httpstream::largeAnswerComesInBoundedPieces()
{
    // 8 MiB sent at once: the reader gets it all, never more than the
    // socket's buffer in one piece, so nothing piles up ahead of it.
    QByteArray content(8 * 1024 * 1024, Qt::Uninitialized);
    // The 7 gives a pattern that repeats every 256 bytes, and i / 4096 shifts it by one for each
    // 4096-byte block: byte 0 is 0, byte 4096 is 1. Neighbouring blocks that were lost or swapped
    // would therefore not compare equal.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + i / 4096);
    ScriptedServer server;
    server.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(content.size()) + "\r\n\r\n", content};
    server.start();
    HttpStream stream;
    Run run;
    QVERIFY(post(stream, server.url(), run));
    QCOMPARE(stream.error(), QNetworkReply::NoError);
    QVERIFY(run.body == content);
    QVERIFY2(run.largestPiece <= HttpStream::kReadBuffer, qPrintable(QString::number(run.largestPiece)));
}

namespace {

// A TLS server on loopback with a fresh self-signed certificate for
// 127.0.0.1 (an EC key: an RSA one takes openssl up to a second to make); answers each request with `answer`.
struct TlsServer {
    // Holds the key and certificate files and removes them together with the server.
    QTemporaryDir dir;
    QSslServer server;
    QSslCertificate certificate;
    QByteArray received;
    QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret";

    // False when openssl is absent, fails or takes over 30 s, or when the port cannot be opened;
    // the tests then skip instead of failing. `context` receives the signals, and its handlers use
    // this struct, so the struct must live as long as events for the server are processed.
    bool start(QObject *context)
    {
        QProcess openssl;
        // The subjectAltName names the address the client connects to. The host check thus passes,
        // and whether the certificate is accepted depends on trust alone.
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
                       "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                       dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return false;
        QFile keyFile(dir.filePath("key.pem")), certFile(dir.filePath("cert.pem"));
        if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly))
            return false;
        certificate = QSslCertificate(certFile.readAll());
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // The algorithm has to match the key type asked of openssl above, or the key would load as
        // null.
        config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        config.setLocalCertificate(certificate);
        server.setSslConfiguration(config);
        // QSslServer hands out a connection only after its TLS handshake, so a client that breaks
        // off the handshake never gets a socket here and leaves `received` empty.
        QObject::connect(&server, &QSslServer::pendingConnectionAvailable, context, [this, context] {
            while (QTcpSocket *s = server.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, context, [this, s] {
                    // Decrypted bytes gather until the blank line that ends the head, as it may
                    // come in several reads.
                    received += s->readAll();
                    if (received.contains("\r\n\r\n"))
                        s->write(answer);
                });
        });
        return server.listen(QHostAddress::LocalHost, 0);
    }
    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(server.serverPort())); }
};

} // namespace

void tst_httpstream::untrustedCertificateIsRefused()
{
    // A certificate no authority of the system signed: refused before a
    // byte of the request (its token) leaves.
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    TlsServer tls;
    if (!tls.start(this))
        QSKIP("openssl cannot make a certificate here");
    HttpStream stream;
    Run run;
    QVERIFY(post(stream, tls.url(), run));
    // 0 because no answer was read. The refusal still counts as a regular end, so post() returned
    // true above.
    QCOMPARE(stream.status(), 0);
    QCOMPARE(stream.error(), QNetworkReply::SslHandshakeFailedError);
    QVERIFY(tls.received.isEmpty());
}

void tst_httpstream::trustedCertificateCarriesTheAnswer()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    TlsServer tls;
    if (!tls.start(this))
        QSKIP("openssl cannot make a certificate here");
    // The default configuration holds for the whole process. It is set before the stream is made
    // and put back after the request, so the added certificate is not trusted by later tests.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    trusting.addCaCertificate(tls.certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    HttpStream stream;
    Run run;
    // The result is kept and checked only after the old configuration is back, because a failing
    // QVERIFY returns from the function at once.
    const bool ended = post(stream, tls.url(), run);
    QSslConfiguration::setDefaultConfiguration(before);
    QVERIFY(ended);
    QCOMPARE(stream.error(), QNetworkReply::NoError);
    QCOMPARE(stream.status(), 200);
    QCOMPARE(run.body, QByteArray("secret"));
    // Over TLS the request has the same form as over plain TCP. The port is left out of the
    // comparison as it differs from run to run.
    QVERIFY(tls.received.startsWith("POST /x HTTP/1.1\r\nHost: 127.0.0.1:"));
}

QTEST_GUILESS_MAIN(tst_httpstream)
#include "tst_httpstream.moc"
