#include "mqttbroker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QThread>

#include <mosquitto.h>
#include <pwd.h>
#include <unistd.h>

#include <mutex>

namespace veska::test {

namespace {

bool run(const QString &program, const QStringList &args, const QString &dir, QString &error)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
                + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

int freeLoopbackPort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

MosquittoBroker::MosquittoBroker(const Options &options) : options_(options)
{
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

MosquittoBroker::~MosquittoBroker()
{
    stop();
}

// EC keys: openssl makes an RSA one in up to a second, three per broker.
bool MosquittoBroker::makeCertificates()
{
    const QString d = dir_.path();
    for (const QString &ca : {QStringLiteral("ca"), QStringLiteral("other-ca")}) {
        if (!run(QStringLiteral("openssl"),
                 {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                  QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                  QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Veska test %1").arg(ca), QStringLiteral("-keyout"), ca + QStringLiteral(".key"),
                  QStringLiteral("-out"), ca + QStringLiteral(".crt")},
                 d, error_))
            return false;
    }
    QFile ext(dir_.filePath(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName = IP:127.0.0.1, DNS:localhost\n");
    ext.close();
    return run(QStringLiteral("openssl"),
               {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-subj"),
                QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), QStringLiteral("server.key"),
                QStringLiteral("-out"), QStringLiteral("server.csr")},
               d, error_)
        && run(QStringLiteral("openssl"),
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"),
                QStringLiteral("server.crt")},
               d, error_);
}

bool MosquittoBroker::start()
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    const bool first = port_ == 0;
    if (first) {
        if (options_.tls && !makeCertificates())
            return false;
        if (!options_.username.isEmpty()
            && !run(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-c"), QStringLiteral("-b"), dir_.filePath(QStringLiteral("passwd")),
                     options_.username, options_.password},
                    dir_.path(), error_))
            return false;
    }
    // A port that another test took between the probe and the start: try another.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (first && attempt > 0)
            port_ = 0;
        if (port_ == 0)
            port_ = freeLoopbackPort();
        QFile conf(dir_.filePath(QStringLiteral("mosquitto.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        QByteArray text = "per_listener_settings false\n";
        text += "listener " + QByteArray::number(port_) + " 127.0.0.1\n";
        text += "persistence true\npersistence_location " + dir_.path().toUtf8() + "/\n";
        text += "log_dest stdout\n";
        // A collector's subscription takes every station's rows: its queue
        // must not be the default 1000 messages, past which QoS 1 is dropped.
        text += "max_queued_messages 1000000\n";
        // Started as root, mosquitto would become the user "mosquitto", who
        // cannot read the test's private folder.
        if (const passwd *me = getpwuid(geteuid()))
            text += QByteArray("user ") + me->pw_name + "\n";
        if (options_.username.isEmpty())
            text += "allow_anonymous true\n";
        else
            text += "allow_anonymous false\npassword_file " + dir_.filePath(QStringLiteral("passwd")).toUtf8() + "\n";
        if (options_.tls)
            text += "cafile " + caPath().toUtf8() + "\ncertfile " + dir_.filePath(QStringLiteral("server.crt")).toUtf8()
                    + "\nkeyfile " + dir_.filePath(QStringLiteral("server.key")).toUtf8() + "\n";
        conf.write(text);
        conf.close();
        // The test's preloads (the parity shim, a sanitizer's runtime) are
        // for our programs; the system's broker runs as it is installed.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LD_PRELOAD"));
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf.fileName()});
        if (!process_.waitForStarted(5000)) {
            error_ = process_.errorString();
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && process_.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(port_));
            if (probe.waitForConnected(200))
                return true;
            process_.waitForFinished(20);
        }
        error_ = QString::fromLocal8Bit(process_.readAll());
        process_.kill();
        process_.waitForFinished(2000);
        if (!first)
            return false;
    }
    return false;
}

void MosquittoBroker::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

MqttSubscriber::MqttSubscriber(int port, const QString &filter, const QString &username, const QString &password)
    : filter_(filter.toUtf8())
{
    initLibrary();
    // A session the broker keeps (it has persistence), so messages published
    // while this subscriber reconnects after a broker restart wait for it.
    static QAtomicInt counter;
    const QByteArray id = QStringLiteral("veska-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1)).toUtf8();
    mosq_ = mosquitto_new(id.constData(), false, this);
    mosquitto_connect_callback_set(mosq_, &MqttSubscriber::onConnect);
    mosquitto_message_callback_set(mosq_, &MqttSubscriber::onMessage);
    mosquitto_subscribe_callback_set(mosq_, &MqttSubscriber::onSubscribe);
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    if (!username.isEmpty())
        mosquitto_username_pw_set(mosq_, username.toUtf8().constData(), password.toUtf8().constData());
    mosquitto_connect_async(mosq_, "127.0.0.1", port, 10);
    mosquitto_loop_start(mosq_);
}

MqttSubscriber::~MqttSubscriber()
{
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

void MqttSubscriber::onConnect(mosquitto *mosq, void *obj, int rc)
{
    auto *self = static_cast<MqttSubscriber *>(obj);
    if (rc != 0)
        return;
    mosquitto_subscribe(mosq, nullptr, self->filter_.constData(), 1);
    QMutexLocker lock(&self->mutex_);
    self->connected_ = true;
}

void MqttSubscriber::onSubscribe(mosquitto *, void *obj, int, int, const int *)
{
    auto *self = static_cast<MqttSubscriber *>(obj);
    QMutexLocker lock(&self->mutex_);
    self->subscribed_ = true;
}

void MqttSubscriber::onMessage(mosquitto *, void *obj, const mosquitto_message *m)
{
    auto *self = static_cast<MqttSubscriber *>(obj);
    ReceivedMessage r{QString::fromUtf8(m->topic),
                      QByteArray(static_cast<const char *>(m->payload), m->payloadlen), m->retain,
                      QDateTime::currentMSecsSinceEpoch()};
    QMutexLocker lock(&self->mutex_);
    self->messages_.append(r);
}

bool MqttSubscriber::waitConnected(int ms)
{
    QElapsedTimer t;
    t.start();
    // Connected and subscribed: the broker's acknowledgement of the
    // subscription, after which every matching message reaches us.
    while (t.elapsed() < ms) {
        {
            QMutexLocker lock(&mutex_);
            if (connected_ && subscribed_)
                break;
        }
        QThread::msleep(5);
    }
    QMutexLocker lock(&mutex_);
    return connected_ && subscribed_;
}

QList<ReceivedMessage> MqttSubscriber::messages() const
{
    QMutexLocker lock(&mutex_);
    return messages_;
}

QList<ReceivedMessage> MqttSubscriber::messagesOn(const QString &topic) const
{
    QList<ReceivedMessage> out;
    for (const ReceivedMessage &m : messages())
        if (m.topic == topic)
            out.append(m);
    return out;
}

void MqttSubscriber::clear()
{
    QMutexLocker lock(&mutex_);
    messages_.clear();
}

TcpRelay::TcpRelay(int targetPort) : target_(targetPort)
{
    server_.setParent(this); // moves with the relay to another thread
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *in = server_.nextPendingConnection()) {
            ++connections_;
            auto *out = new QTcpSocket(this);
            in->setParent(this);
            sockets_ << in << out;
            connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
            connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
            connect(in, &QTcpSocket::disconnected, out, [out] { out->disconnectFromHost(); });
            connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
            out->connectToHost(QHostAddress::LocalHost, quint16(target_));
        }
    });
}

void TcpRelay::cut()
{
    for (const QPointer<QTcpSocket> &s : std::as_const(sockets_))
        if (s)
            s->abort();
    sockets_.clear();
}

TcpRelayThread::TcpRelayThread(int targetPort)
{
    relay_ = new TcpRelay(targetPort);
    relay_->moveToThread(&thread_);
    port_ = relay_->port();
    thread_.start();
}

TcpRelayThread::~TcpRelayThread()
{
    QMetaObject::invokeMethod(relay_, [r = relay_] { delete r; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void TcpRelayThread::cut()
{
    QMetaObject::invokeMethod(relay_, [r = relay_] { r->cut(); }, Qt::BlockingQueuedConnection);
}

int TcpRelayThread::connections() const
{
    int n = 0;
    QMetaObject::invokeMethod(relay_, [&n, r = relay_] { n = r->connections(); }, Qt::BlockingQueuedConnection);
    return n;
}

SilentServer::SilentServer()
{
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = server_.nextPendingConnection()) {
            s->setParent(this);
            sockets_.append(s);
        }
    });
}

} // namespace veska::test
