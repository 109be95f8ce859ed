#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

struct mosquitto;
struct mosquitto_message;

namespace veska::test {

// A Mosquitto broker of the test's own on a free 127.0.0.1 port, with
// persistence, optionally a password file and a TLS listener (certificates
// made with openssl at test time). Stopped by its pid; start() again reuses
// the port and the stored state.
class MosquittoBroker {
public:
    struct Options {
        QString username; // with a password: anonymous clients are refused
        QString password;
        bool tls = false; // the listener speaks TLS with a server certificate of caPath()
    };
    explicit MosquittoBroker(const Options &options);
    MosquittoBroker() : MosquittoBroker(Options{}) {}
    ~MosquittoBroker();

    bool start();  // false (and why in error()) when it did not come up
    void stop();   // SIGTERM to its pid, waits
    int port() const { return port_; }
    QString error() const { return error_; }
    // TLS: the CA that signed the server certificate, and another one.
    QString caPath() const { return dir_.filePath(QStringLiteral("ca.crt")); }
    QString otherCaPath() const { return dir_.filePath(QStringLiteral("other-ca.crt")); }
    QString dir() const { return dir_.path(); }
    qint64 pid() const { return process_.processId(); }

private:
    bool makeCertificates();
    Options options_;
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    QString error_;
};

// A free TCP port on 127.0.0.1 (bound and released).
int freeLoopbackPort();

// A message as a subscriber got it.
struct ReceivedMessage {
    QString topic;
    QByteArray payload;
    bool retained = false;
    qint64 receivedMs = 0; // QDateTime::currentMSecsSinceEpoch()
};

// A libmosquitto subscriber to one topic filter at QoS 1, in a session the
// broker keeps; it reconnects on its own and subscribes again after each connect.
class MqttSubscriber {
public:
    MqttSubscriber(int port, const QString &filter, const QString &username = {}, const QString &password = {});
    ~MqttSubscriber();
    // True once connected and the broker has acknowledged the subscription.
    bool waitConnected(int ms);
    QList<ReceivedMessage> messages() const;
    QList<ReceivedMessage> messagesOn(const QString &topic) const;
    void clear();

private:
    static void onConnect(mosquitto *, void *obj, int rc);
    static void onMessage(mosquitto *, void *obj, const mosquitto_message *m);
    static void onSubscribe(mosquitto *, void *obj, int mid, int count, const int *granted);
    mosquitto *mosq_ = nullptr;
    QByteArray filter_;
    mutable QMutex mutex_;
    QList<ReceivedMessage> messages_;
    bool connected_ = false;
    bool subscribed_ = false; // the broker acknowledged the subscription
};

// A TCP relay on a free 127.0.0.1 port to a target port; cut() drops every
// relayed connection at once, as a network that goes away does.
class TcpRelay : public QObject {
public:
    explicit TcpRelay(int targetPort);
    int port() const { return server_.serverPort(); }
    void cut();
    int connections() const { return connections_; }

private:
    QTcpServer server_;
    int target_;
    int connections_ = 0;
    QList<QPointer<QTcpSocket>> sockets_;
};

// A TcpRelay on a thread of its own, so a test that blocks (a publisher's
// clean stop) does not hold up the bytes it relays.
class TcpRelayThread {
public:
    explicit TcpRelayThread(int targetPort);
    ~TcpRelayThread();
    int port() const { return port_; }
    void cut();
    int connections() const;

private:
    QThread thread_;
    TcpRelay *relay_ = nullptr;
    int port_ = 0;
};

// Accepts connections on a free 127.0.0.1 port and never says a word.
class SilentServer : public QObject {
public:
    SilentServer();
    int port() const { return server_.serverPort(); }
    int accepted() const { return int(sockets_.size()); }

private:
    QTcpServer server_;
    QList<QTcpSocket *> sockets_;
};

} // namespace veska::test
