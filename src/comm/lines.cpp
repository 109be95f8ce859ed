#include "lines.h"

#include "modbussession.h"

#include <modbus.h>

#include <QMutex>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <map>

namespace veska {

namespace {

#ifdef _WIN32
int lastSocketError() { return WSAGetLastError(); }
constexpr int kSendFlags = 0;
#else
int lastSocketError() { return errno; }
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

using Clock = std::chrono::steady_clock;

QString describe(const PortName &name, int node)
{
    return QStringLiteral("node %1 on %2").arg(node).arg(name.text);
}

// A host that does not resolve says so, instead of the refused connection
// libmodbus reports for it.
bool resolves(const PortName &name)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray host = name.host.toUtf8();
    const QByteArray port = QByteArray::number(name.port);
    const int rc = getaddrinfo(host.constData(), port.constData(), &hints, &found);
    if (found)
        freeaddrinfo(found);
    return rc == 0;
}

// A libmodbus TCP context connected to the gateway, within `timeout`.
modbus_t *connectContext(const PortName &name, std::chrono::milliseconds timeout)
{
    const QByteArray host = name.host.toUtf8();
    const QByteArray port = QByteArray::number(name.port);
    modbus_t *ctx = modbus_new_tcp_pi(host.constData(), port.constData());
    if (!ctx)
        throw CommError(CommFailure::PortUnavailable,
                        QStringLiteral("cannot use %1: %2").arg(name.text, QString::fromLocal8Bit(modbus_strerror(errno))));
    const auto ms = timeout.count();
    // libmodbus waits for the connect as long as for an answer.
    modbus_set_response_timeout(ctx, std::uint32_t(ms / 1000), std::uint32_t((ms % 1000) * 1000));
    if (modbus_connect(ctx) != 0) {
        const int err = errno;
        modbus_free(ctx);
        if (err == ETIMEDOUT || err == EINPROGRESS)
            throw CommError(CommFailure::NoAnswer,
                            QStringLiteral("No communication with the instrument: connecting to %1 took longer "
                                           "than %2 ms")
                                .arg(name.text)
                                .arg(ms));
        if (!resolves(name))
            throw CommError(CommFailure::PortUnavailable,
                            QStringLiteral("could not open port %1: unknown host \"%2\"").arg(name.text, name.host));
        throw CommError(CommFailure::PortUnavailable,
                        QStringLiteral("could not open port %1: %2")
                            .arg(name.text, QString::fromLocal8Bit(modbus_strerror(err))));
    }
    return ctx;
}

[[noreturn]] void throwNet(CommFailure failure, const QString &what, const PortName &name, int node,
                           const QString &why)
{
    QString text = QStringLiteral("%1 (%2): %3").arg(what, describe(name, node), why);
    if (failure == CommFailure::NoAnswer)
        text.prepend(QStringLiteral("No communication with the instrument: "));
    throw CommError(failure, text);
}

// True when the stream has reached its end (the peer closed it); pending
// bytes of a late answer are dropped on the way.
bool drainAndCheckClosed(int fd)
{
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval zero{0, 0};
        const int ready = select(fd + 1, &set, nullptr, nullptr, &zero);
        if (ready <= 0)
            return ready < 0;
        char buf[512];
        const auto got = recv(fd, buf, sizeof buf, 0);
        if (got <= 0)
            return true;
    }
}

class ModbusTcpConnection final : public NetConnection {
public:
    ModbusTcpConnection(const PortName &name, std::chrono::milliseconds timeout)
        : name_(name), ctx_(connectContext(name, timeout))
    {
    }
    ~ModbusTcpConnection() override
    {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }

    std::vector<std::uint16_t> readHoldingRegisters(int node, int address, int count,
                                                    std::chrono::milliseconds timeout) override
    {
        prepare(node, timeout);
        std::vector<std::uint16_t> words(std::size_t(count), 0);
        const int got = modbus_read_registers(ctx_, address, count, words.data());
        const QString what = QStringLiteral("read of %1 registers at %2 failed").arg(count).arg(address);
        if (got < 0)
            fail(what, node, errno);
        if (got != count)
            throwNet(CommFailure::BadFrame, what, name_, node, QStringLiteral("%1 registers came back").arg(got));
        return words;
    }

    void writeRegisters(int node, int address, std::span<const std::uint16_t> values,
                        std::chrono::milliseconds timeout) override
    {
        prepare(node, timeout);
        const int done = modbus_write_registers(ctx_, address, int(values.size()), values.data());
        const QString what = QStringLiteral("write of %1 registers at %2 failed").arg(values.size()).arg(address);
        if (done < 0)
            fail(what, node, errno);
        if (done != int(values.size()))
            throwNet(CommFailure::BadFrame, what, name_, node, QStringLiteral("%1 acknowledged").arg(done));
    }

    bool closedByPeer() override { return drainAndCheckClosed(modbus_get_socket(ctx_)); }

private:
    void prepare(int node, std::chrono::milliseconds timeout)
    {
        if (modbus_set_slave(ctx_, node) != 0)
            throw CommError(CommFailure::BadValue, QStringLiteral("node %1 is not a Modbus unit identifier").arg(node));
        const auto ms = timeout.count();
        modbus_set_response_timeout(ctx_, std::uint32_t(ms / 1000), std::uint32_t((ms % 1000) * 1000));
    }
    [[noreturn]] void fail(const QString &what, int node, int err)
    {
        // A time-out, and a stream that dropped or reset: the unit is not heard,
        // as when a cable is pulled.
        throwNet(classifyModbusError(err, CommFailure::NoAnswer), what, name_, node,
                 QString::fromLocal8Bit(modbus_strerror(err)));
    }

    PortName name_;
    modbus_t *ctx_;
};

// RTU frames on a TCP stream. libmodbus only makes the connection (its
// connect is portable and bounded by the time-out); the frames are ours.
class RtuTcpConnection final : public NetConnection {
public:
    RtuTcpConnection(const PortName &name, std::chrono::milliseconds timeout)
        : name_(name), ctx_(connectContext(name, timeout)), fd_(modbus_get_socket(ctx_))
    {
    }
    ~RtuTcpConnection() override
    {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }

    std::vector<std::uint16_t> readHoldingRegisters(int node, int address, int count,
                                                    std::chrono::milliseconds timeout) override
    {
        const QString what = QStringLiteral("read of %1 registers at %2 failed").arg(count).arg(address);
        const std::uint8_t pdu[] = {0x03, std::uint8_t(address >> 8), std::uint8_t(address), std::uint8_t(count >> 8),
                                    std::uint8_t(count)};
        const std::vector<std::uint8_t> reply = transact(node, pdu, what, timeout);
        if (reply[2] != 2 * count || int(reply.size()) != 5 + 2 * count)
            throwNet(CommFailure::BadFrame, what, name_, node,
                     QStringLiteral("%1 bytes of data for %2 registers").arg(reply[2]).arg(count));
        std::vector<std::uint16_t> words(static_cast<std::size_t>(count), 0);
        for (int i = 0; i < count; ++i)
            words[std::size_t(i)] = std::uint16_t(reply[std::size_t(3 + 2 * i)] << 8 | reply[std::size_t(4 + 2 * i)]);
        return words;
    }

    void writeRegisters(int node, int address, std::span<const std::uint16_t> values,
                        std::chrono::milliseconds timeout) override
    {
        const QString what = QStringLiteral("write of %1 registers at %2 failed").arg(values.size()).arg(address);
        const int count = int(values.size());
        std::vector<std::uint8_t> pdu = {0x10, std::uint8_t(address >> 8), std::uint8_t(address),
                                         std::uint8_t(count >> 8), std::uint8_t(count), std::uint8_t(2 * count)};
        for (const std::uint16_t v : values) {
            pdu.push_back(std::uint8_t(v >> 8));
            pdu.push_back(std::uint8_t(v));
        }
        const std::vector<std::uint8_t> reply = transact(node, pdu, what, timeout);
        if (!std::equal(reply.begin() + 2, reply.begin() + 6, pdu.begin() + 1))
            throwNet(CommFailure::BadFrame, what, name_, node,
                     QStringLiteral("the acknowledgement names other registers"));
    }

    bool closedByPeer() override { return drainAndCheckClosed(fd_); }

private:
    std::vector<std::uint8_t> transact(int node, std::span<const std::uint8_t> pdu, const QString &what,
                                       std::chrono::milliseconds timeout)
    {
        if (drainAndCheckClosed(fd_))
            throwNet(CommFailure::NoAnswer, what, name_, node, QStringLiteral("the connection was closed"));
        const std::vector<std::uint8_t> request = rtuFrame(node, pdu);
        std::size_t sent = 0;
        while (sent < request.size()) {
            const auto n = send(fd_, reinterpret_cast<const char *>(request.data() + sent),
                                int(request.size() - sent), kSendFlags);
            if (n <= 0)
                throwNet(CommFailure::NoAnswer, what, name_, node,
                         QStringLiteral("sending failed: %1").arg(QString::fromLocal8Bit(std::strerror(lastSocketError()))));
            sent += std::size_t(n);
        }

        std::vector<std::uint8_t> reply;
        const auto deadline = Clock::now() + timeout;
        int want = 0;
        while (want == 0 || int(reply.size()) < want) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd_, &set);
            timeval tv{long(std::max<long long>(left.count(), 0) / 1000000),
                       long(std::max<long long>(left.count(), 0) % 1000000)};
            const int ready = left.count() > 0 ? select(fd_ + 1, &set, nullptr, nullptr, &tv) : 0;
            if (ready <= 0) {
                if (reply.empty())
                    throwNet(CommFailure::NoAnswer, what, name_, node,
                             QStringLiteral("no reply within %1 ms").arg(timeout.count()));
                // A reply cut short is the serial line's time-out too.
                throwNet(CommFailure::NoAnswer, what, name_, node,
                         QStringLiteral("the reply stopped after %1 bytes").arg(reply.size()));
            }
            std::uint8_t buf[260];
            const std::size_t room = want ? std::size_t(want) - reply.size() : 3 - std::min<std::size_t>(reply.size(), 3);
            const auto got = recv(fd_, reinterpret_cast<char *>(buf), int(std::max<std::size_t>(room, 1)), 0);
            if (got <= 0) {
                if (reply.empty())
                    throwNet(CommFailure::NoAnswer, what, name_, node, QStringLiteral("the connection was closed"));
                throwNet(CommFailure::NoAnswer, what, name_, node,
                         QStringLiteral("the connection closed after %1 bytes of the reply").arg(reply.size()));
            }
            reply.insert(reply.end(), buf, buf + got);
            if (want == 0)
                want = rtuReplyLength(reply);
            if (want < 0)
                throwNet(CommFailure::BadFrame, what, name_, node,
                         QStringLiteral("the reply's function %1 was not asked for").arg(reply[1]));
        }
        const std::uint16_t crc = modbusCrc16(std::span(reply).first(reply.size() - 2));
        if (reply[reply.size() - 2] != std::uint8_t(crc) || reply[reply.size() - 1] != std::uint8_t(crc >> 8))
            throwNet(CommFailure::BadFrame, what, name_, node, QStringLiteral("CRC error"));
        if (reply[0] != node)
            throwNet(CommFailure::BadFrame, what, name_, node, QStringLiteral("node %1 answered").arg(reply[0]));
        if (reply[1] == (pdu[0] | 0x80))
            throwNet(CommFailure::ExceptionAnswer, what, name_, node,
                     QStringLiteral("exception %1: %2")
                         .arg(reply[2])
                         .arg(QString::fromLocal8Bit(modbus_strerror(MODBUS_ENOBASE + reply[2]))));
        if (reply[1] != pdu[0])
            throwNet(CommFailure::BadFrame, what, name_, node, QStringLiteral("function %1 answered").arg(reply[1]));
        return reply;
    }

    PortName name_;
    modbus_t *ctx_;
    int fd_;
};

// One line: its lock, held by a run from open to close, and for a network
// port the kept connection.
struct Line {
    QMutex held;
    std::unique_ptr<NetConnection> connection; // guarded by `held`
    int connects = 0;                          // guarded by `held`
};

class Registry {
public:
    std::shared_ptr<Line> line(const QString &key)
    {
        QMutexLocker lock(&mutex_);
        std::shared_ptr<Line> &slot = lines_[key];
        if (!slot)
            slot = std::make_shared<Line>();
        return slot;
    }
    std::vector<std::shared_ptr<Line>> all()
    {
        QMutexLocker lock(&mutex_);
        std::vector<std::shared_ptr<Line>> out;
        for (const auto &[key, l] : lines_)
            out.push_back(l);
        return out;
    }

private:
    QMutex mutex_;
    std::map<QString, std::shared_ptr<Line>> lines_;
};

Registry &registry()
{
    static Registry r;
    return r;
}

// The transport a run holds: the line is this run's from construction to
// destruction.
class HeldLine final : public Transport {
public:
    HeldLine(std::shared_ptr<Line> line, PortName name, const CommSettings &settings,
             std::chrono::milliseconds timeout)
        : line_(std::move(line)), lock_(&line_->held), name_(std::move(name)), node_(settings.node), timeout_(timeout)
    {
        if (!name_.isNetwork()) {
            serial_ = std::make_unique<ModbusSession>(settings, timeout);
            return;
        }
        if (line_->connection && line_->connection->closedByPeer())
            line_->connection.reset();
        connection();
    }

private:
    template <class F> decltype(auto) guarded(F &&f)
    {
        try {
            return f();
        } catch (const CommError &e) {
            // After silence or a broken stream, a late answer could pass for the
            // next request's: the next run starts on a fresh connection.
            if (e.failure() == CommFailure::NoAnswer || e.failure() == CommFailure::BadFrame)
                line_->connection.reset();
            throw;
        }
    }

public:
    std::vector<std::uint16_t> readHoldingRegisters(int address, int count) override
    {
        if (serial_)
            return serial_->readHoldingRegisters(address, count);
        return guarded([&] { return connection().readHoldingRegisters(node_, address, count, timeout_); });
    }
    void writeRegisters(int address, std::span<const std::uint16_t> values) override
    {
        if (serial_)
            return serial_->writeRegisters(address, values);
        guarded([&] {
            connection().writeRegisters(node_, address, values, timeout_);
            return 0;
        });
    }

private:
    NetConnection &connection()
    {
        if (!line_->connection) {
            line_->connection = name_.kind == PortKind::ModbusTcp ? connectModbusTcp(name_, timeout_)
                                                                  : connectRtuOverTcp(name_, timeout_);
            ++line_->connects;
        }
        return *line_->connection;
    }
    std::shared_ptr<Line> line_;
    QMutexLocker<QMutex> lock_;
    PortName name_;
    int node_;
    std::chrono::milliseconds timeout_;
    std::unique_ptr<ModbusSession> serial_;
};

} // namespace


std::vector<std::uint8_t> rtuFrame(int node, std::span<const std::uint8_t> pdu)
{
    std::vector<std::uint8_t> frame;
    frame.reserve(pdu.size() + 3);
    frame.push_back(std::uint8_t(node));
    for (const std::uint8_t b : pdu)
        frame.push_back(b);
    const std::uint16_t crc = modbusCrc16(frame);
    frame.push_back(std::uint8_t(crc));
    frame.push_back(std::uint8_t(crc >> 8));
    return frame;
}

int rtuReplyLength(std::span<const std::uint8_t> head)
{
    if (head.size() < 2)
        return 0;
    const std::uint8_t function = head[1];
    if (function & 0x80)
        return 5;
    if (function == 0x10 || function == 0x06)
        return 8;
    if (function == 0x03 || function == 0x04) {
        if (head.size() < 3)
            return 0;
        return 5 + head[2];
    }
    return -1;
}

std::uint16_t modbusCrc16(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

std::unique_ptr<NetConnection> connectModbusTcp(const PortName &name, std::chrono::milliseconds timeout)
{
    return std::make_unique<ModbusTcpConnection>(name, timeout);
}

std::unique_ptr<NetConnection> connectRtuOverTcp(const PortName &name, std::chrono::milliseconds timeout)
{
    return std::make_unique<RtuTcpConnection>(name, timeout);
}

namespace lines {

void closeIdle()
{
    for (const std::shared_ptr<Line> &l : registry().all()) {
        if (l->held.tryLock()) {
            l->connection.reset();
            l->held.unlock();
        }
    }
}

int connectCount(const QString &portName)
{
    const auto name = parsePortName(portName);
    if (!name)
        return 0;
    const std::shared_ptr<Line> l = registry().line(name->lineKey());
    QMutexLocker lock(&l->held);
    return l->connects;
}

} // namespace lines

std::unique_ptr<Transport> openTransport(const CommSettings &settings, std::chrono::milliseconds responseTimeout)
{
    QString error;
    std::optional<PortName> name = parsePortName(settings.comport, &error);
    if (!name)
        throw CommError(CommFailure::PortUnavailable, error);
    std::shared_ptr<Line> line = registry().line(name->lineKey());
    return std::make_unique<HeldLine>(std::move(line), std::move(*name), settings, responseTimeout);
}

} // namespace veska
