// Units behind a gateway: the two network framings against torva-sim on
// loopback, and a scripted peer for the faults a simulator does not make.
#include "comm/commthread.h"
#include "comm/lines.h"
#include "comm/portname.h"
#include "comm/registermap.h"

#include "simharness.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace veska;
using namespace veska::test;
using namespace std::chrono_literals;

// Puts the enums into QVariant's type system, which the addColumn and QFETCH of the data tables
// below need. The macro specialises a Qt template, so it has to stay at global scope, outside the
// veska and unnamed namespaces.
Q_DECLARE_METATYPE(veska::PortKind)
Q_DECLARE_METATYPE(veska::CommFailure)

namespace {

QString scheme(const QString &framing) { return framing + QStringLiteral("://"); }

// A TCP peer on 127.0.0.1 that runs `script` on each connection it accepts.
class ScriptedPeer {
public:
    using Script = std::function<void(int fd, const std::atomic<bool> &stop)>;
    // Binds with port 0, so the kernel picks a free port and getsockname reads it back. The socket
    // already listens when the thread starts, so a master may connect as soon as the constructor
    // returns; its connection waits in the backlog until accepted.
    explicit ScriptedPeer(Script script) : script_(std::move(script))
    {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(listen_, 8);
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        // Serves one connection at a time: the next accept comes only after the script has
        // returned and its descriptor is closed.
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{listen_, POLLIN, 0};
                // The 20 ms limit lets the loop look at stop_ again. A bare accept would block
                // while no master connects, and the destructor's join would then never return.
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const int fd = accept(listen_, nullptr, nullptr);
                if (fd < 0)
                    continue;
                // Counted before the script runs, so a new value tells a test that the connection
                // was taken, not that it was served or closed.
                ++accepted;
                script_(fd, stop_);
                // Returning from the script is what closes the stream; scripts must not close fd
                // themselves.
                close(fd);
            }
        });
    }
    ~ScriptedPeer()
    {
        // The order matters: the flag ends both the accept loop and a script waiting in
        // nextRequest, the join waits for them, and only then is the listening descriptor closed,
        // because the thread polls it until its end.
        stop_ = true;
        thread_.join();
        close(listen_);
    }
    QString address(const QString &framing) const
    {
        return scheme(framing) + QStringLiteral("127.0.0.1:%1").arg(port);
    }

    quint16 port = 0;
    // Raised on the peer's thread while the test's thread reads it, hence atomic.
    std::atomic<int> accepted{0};

private:
    Script script_;
    int listen_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The next request's bytes, or empty once the master closed or `stop` is set.
std::vector<std::uint8_t> nextRequest(int fd, const std::atomic<bool> &stop)
{
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        // One recv is taken as one whole request, with no reassembly. The largest Modbus frame is
        // 260 bytes with an MBAP header and 256 as RTU, so the buffer holds either.
        std::uint8_t buf[300];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        // Zero is the master's orderly close and a negative value a broken connection. Both give
        // an empty vector, which the scripts' loops take as their end.
        if (n <= 0)
            return {};
        return {buf, buf + n};
    }
    return {};
}

std::uint16_t crc(const std::vector<std::uint8_t> &bytes)
{
    return modbusCrc16(bytes);
}

// A correct answer to a read (zeros) or write request, in the request's framing.
std::vector<std::uint8_t> goodAnswer(bool mbap, const std::vector<std::uint8_t> &request)
{
    // Index of the unit number: six MBAP bytes come before it, while an RTU frame starts with it.
    // From there the function is at +1, the address at +2 and +3, and the register count at +4 and
    // +5.
    const std::size_t at = mbap ? 6 : 0;
    std::vector<std::uint8_t> pdu;
    const std::uint8_t function = request[at + 1];
    if (function == 0x03) {
        // The low byte of the count is enough, since Modbus allows at most 125 registers in a
        // read. For 3 registers the PDU becomes 03 06 and six zero bytes, 8 bytes in all.
        const int count = request[at + 5];
        pdu = {0x03, std::uint8_t(2 * count)};
        pdu.resize(pdu.size() + std::size_t(2 * count), 0);
    } else {
        // A write of several registers is answered with its own function, address and count, which
        // are the five bytes after the unit number.
        pdu.assign(request.begin() + long(at) + 1, request.begin() + long(at) + 6);
    }
    std::vector<std::uint8_t> out;
    if (mbap) {
        // Repeats the request's transaction number, by which a master matches answer to request.
        // The length field counts the unit number as well as the PDU, so the 8-byte PDU of a
        // 3-register read gives 9.
        out = {request[0], request[1], 0, 0, 0, std::uint8_t(pdu.size() + 1), request[6]};
        out.insert(out.end(), pdu.begin(), pdu.end());
        return out;
    }
    out = {request[0]};
    out.insert(out.end(), pdu.begin(), pdu.end());
    // The CRC covers the unit number and the PDU, and RTU sends its low byte first.
    const std::uint16_t c = crc(out);
    out.push_back(std::uint8_t(c));
    out.push_back(std::uint8_t(c >> 8));
    return out;
}

void sendAll(int fd, const std::vector<std::uint8_t> &bytes)
{
    // MSG_NOSIGNAL turns a write to a connection the master has closed into an error return;
    // otherwise SIGPIPE would end the whole test process. The result is dropped because a lost
    // answer shows up on the master's side.
    [[maybe_unused]] auto n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Closes with a reset instead of an orderly end.
void resetConnection(int fd)
{
    // Lingering switched on with a time of zero makes the later close send a reset. Nothing
    // happens on the wire here: the reset goes out when ScriptedPeer closes fd after the script
    // has returned.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// A port on loopback where nothing listens.
quint16 closedPort()
{
    // Binding to port 0 yields a number that was free a moment ago. The socket never listens and
    // is closed again, so a connect to that number is refused.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

CommSettings at(const QString &port, int node = 1)
{
    CommSettings s = CommSettings::factory(port);
    s.node = node;
    return s;
}

// A commThread set up for one unit, with its error log in a directory of its own. programDir is
// declared before thread, so the thread object is destroyed first and its log directory outlives
// it. Each model other than "B" is treated as model A, for the dictionary and for the model
// constant alike.
struct Worker {
    QTemporaryDir programDir;
    commThread thread;
    explicit Worker(const QString &model, const QString &port, int node = 1)
        : thread(model == QLatin1String("B") ? &TX4RegisterDictionary() : &TX7RegisterDictionary())
    {
        thread.model = model == QLatin1String("B") ? kModelB : kModelA;
        thread.errorLog = ErrorLog(programDir.path());
        // The last value is the answer time-out, kept at 300 ms so that the tests with missing
        // answers end quickly.
        thread.setTimingForTests(0ms, 0ms, 300ms);
        thread.setCommSettings(at(port, node));
    }
    // Runs the worker's thread once and returns false if it has not ended after ten seconds. The
    // wait does not turn the event loop, so a test that runs the same worker again calls
    // processEvents in between.
    bool runOnce()
    {
        thread.start();
        return thread.wait(10000);
    }
    QStringList errorLines() const
    {
        // A log file that cannot be opened gives an empty list, the same as a log without entries.
        QFile f(thread.errorLog.path());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
};

// The wire bytes of the log's RX lines, the MBAP transaction number left out.
QStringList received(const SimHarness &sim, bool mbap)
{
    QStringList out;
    // "RX " takes three characters and the two transaction bytes with their spaces six more. So
    // "RX 00 05 00 00 00 09 01" becomes "00 00 00 09 01", which can be compared whatever number
    // the transaction had.
    for (const QString &line : sim.logLines())
        if (line.startsWith(QLatin1String("RX ")))
            out << (mbap ? line.mid(3 + 6) : line.mid(3));
    return out;
}

} // namespace

// The simulator plays the units wherever it can produce the behaviour; ScriptedPeer steps in for
// streams closed, reset, cut short or filled with garbage. Most tests run once per framing, with
// the rows taken from the _data slot of the same name.
class TestNetTransport : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. The dictionaries are shared
    // by all workers of the process, so read flags changed in one row would otherwise carry over
    // into the next.
    void init()
    {
        TX7RegisterDictionary().restoreInitialReadFlags();
        TX4RegisterDictionary().restoreInitialReadFlags();
    }

    void portNames_data()
    {
        // On refused rows, kind still says whether the text counts as a network name, while host
        // and port are not compared. errorPart is used on refused rows only.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<PortKind>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("serial") << "COM3" << true << PortKind::Serial << "" << 0 << "";
        QTest::newRow("device") << "/dev/ttyUSB0" << true << PortKind::Serial << "" << 0 << "";
        QTest::newRow("tcp ipv4") << "tcp://127.0.0.1:1502" << true << PortKind::ModbusTcp << "127.0.0.1" << 1502 << "";
        QTest::newRow("rtu host name") << "rtu+tcp://gateway.station:4001" << true << PortKind::RtuOverTcp
                                       << "gateway.station" << 4001 << "";
        // The brackets only separate the address from the port; the parsed host comes without
        // them.
        QTest::newRow("ipv6") << "tcp://[::1]:502" << true << PortKind::ModbusTcp << "::1" << 502 << "";
        QTest::newRow("upper scheme") << "TCP://host:1" << true << PortKind::ModbusTcp << "host" << 1 << "";
        QTest::newRow("highest port") << "tcp://h:65535" << true << PortKind::ModbusTcp << "h" << 65535 << "";
        QTest::newRow("no port") << "tcp://127.0.0.1" << false << PortKind::ModbusTcp << "" << 0 << "port number is missing";
        QTest::newRow("empty port") << "tcp://host:" << false << PortKind::ModbusTcp << "" << 0 << "port number is missing";
        QTest::newRow("port zero") << "tcp://host:0" << false << PortKind::ModbusTcp << "" << 0 << "\"0\" is not a port number";
        QTest::newRow("port too big") << "rtu+tcp://host:65536" << false << PortKind::RtuOverTcp << "" << 0
                                      << "\"65536\" is not a port number";
        QTest::newRow("port letters") << "tcp://host:50x" << false << PortKind::ModbusTcp << "" << 0 << "\"50x\"";
        // A lenient number conversion may take a leading plus, so this row holds the parser to
        // bare digits.
        QTest::newRow("signed port") << "tcp://host:+502" << false << PortKind::ModbusTcp << "" << 0 << "\"+502\"";
        QTest::newRow("no host") << "tcp://:502" << false << PortKind::ModbusTcp << "" << 0 << "host is missing";
        // Without brackets the last group could be a port or part of the address, so the text is
        // refused and not guessed at.
        QTest::newRow("bare ipv6") << "tcp://::1:502" << false << PortKind::ModbusTcp << "" << 0 << "in brackets";
        QTest::newRow("open bracket") << "tcp://[::1:502" << false << PortKind::ModbusTcp << "" << 0 << "closing";
        QTest::newRow("path") << "tcp://host/x:502" << false << PortKind::ModbusTcp << "" << 0 << "not a host name";
    }
    void portNames()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(PortKind, kind);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, errorPart);
        QString error;
        const std::optional<PortName> name = parsePortName(text, &error);
        QCOMPARE(name.has_value(), valid);
        QCOMPARE(isNetworkPortName(text), kind != PortKind::Serial);
        if (!valid) {
            // The message has to quote the whole text as entered, next to the part that tells what
            // is wrong with it.
            QVERIFY2(error.contains(QLatin1Char('"') + text + QLatin1Char('"')), qPrintable(error));
            QVERIFY2(error.contains(errorPart), qPrintable(error));
            return;
        }
        QCOMPARE(name->kind, kind);
        QCOMPARE(name->host, host);
        QCOMPARE(int(name->port), port);
    }

    void decodesBothModels_data()
    {
        QTest::addColumn<QString>("framing");
        QTest::addColumn<QString>("model");
        // Crosses framings with models into four rows, "tcp A" to "rtu+tcp B".
        for (const char *framing : {"tcp", "rtu+tcp"})
            for (const char *model : {"A", "B"})
                QTest::addRow("%s %s", framing, model) << framing << model;
    }
    void decodesBothModels()
    {
        QFETCH(QString, framing);
        QFETCH(QString, model);
        SimOptions o;
        o.model = model;
        o.serial = 4321;
        o.firmware = 107;
        // Port 0 leaves the choice of a free port to the system; portPath() gives the address to
        // connect to once the simulator has started.
        o.listen = scheme(framing) + QStringLiteral("127.0.0.1:0");
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        Worker w(model, sim.portPath());
        QVERIFY(w.runOnce());
        QVERIFY2(!w.thread.outcome().errorFlag && w.thread.outcome().failureText.isEmpty(), qPrintable(w.thread.outcome().failureText));
        QCOMPARE(w.thread.outcome().values.value(QStringLiteral("serialNo")), QStringLiteral("4321"));
        QCOMPARE(w.thread.outcome().values.value(QStringLiteral("firmwareVersion")), QStringLiteral("107"));
        // One answer for the whole run: the poll fetched its values with a single read request.
        QCOMPARE(sim.status().value(QStringLiteral("counters")).toObject().value(QStringLiteral("answers")).toInt(), 1);
        QVERIFY(!received(sim, framing == QLatin1String("tcp")).isEmpty());
    }

    // The frames of a batch, byte for byte as the unit received them.
    void writeBatchOnTheWire_data()
    {
        QTest::addColumn<QString>("framing");
        QTest::addColumn<QStringList>("expected");
        // In the first frame 00 20 is the address, 00 02 the register count and 04 the byte count.
        // The value 1.5 is the float 3FC00000, sent with its low word first as 00 00 3F C0. The
        // last two bytes are the CRC.
        QTest::newRow("rtu+tcp") << "rtu+tcp"
                                 << QStringList{"01 10 00 20 00 02 04 00 00 3F C0 E0 17",
                                                "01 10 00 32 00 01 02 00 01 63 82"};
        // The same writes without CRC, behind the protocol number 00 00 and the length. 00 0B is
        // 11: the unit number and ten PDU bytes. The second frame has nine such bytes, hence 00
        // 09.
        QTest::newRow("tcp") << "tcp"
                             << QStringList{"00 00 00 0B 01 10 00 20 00 02 04 00 00 3F C0",
                                            "00 00 00 09 01 10 00 32 00 01 02 00 01"};
    }
    void writeBatchOnTheWire()
    {
        QFETCH(QString, framing);
        QFETCH(QStringList, expected);
        SimOptions o;
        o.model = QStringLiteral("B");
        o.listen = scheme(framing) + QStringLiteral("127.0.0.1:0");
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        Worker w(QStringLiteral("B"), sim.portPath());
        w.thread.writeArray = {{QStringLiteral("sensitivity"), 1.5}, {QStringLiteral("NODE_ID"), 1}};
        // Makes the next run carry writeArray, which therefore has to be filled before the start.
        w.thread.writeFlag = true;
        QVERIFY(w.runOnce());
        QVERIFY2(!w.thread.outcome().errorFlag, qPrintable(w.thread.outcome().failureText));
        // Counts pairs, not registers: sensitivity fills two registers and still counts once.
        QCOMPARE(w.thread.outcome().writtenPairs, 2);
        // The log can lag behind the worker's end, so the frames are compared only after its lines
        // have arrived.
        QVERIFY(sim.waitForLogLines(4));
        QCOMPARE(received(sim, framing == QLatin1String("tcp")), expected);
    }

    // Two units behind one gateway: polls of both, started together, never
    // meet on the line and each gets its own unit's block.
    void sharedLinePollsNeverCollide_data()
    {
        QTest::addColumn<QString>("framing");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("rtu+tcp") << "rtu+tcp";
    }
    void sharedLinePollsNeverCollide()
    {
        QFETCH(QString, framing);
        SimOptions o;
        o.listen = scheme(framing) + QStringLiteral("127.0.0.1:0");
        // The second unit reports serial number 1235 against the first one's 1234, so an answer
        // handed to the wrong worker is noticed.
        o.moreNodes = {2};
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        Worker one(QStringLiteral("A"), sim.portPath(), 1), two(QStringLiteral("A"), sim.portPath(), 2);
        // A hundred rounds give the two threads many chances to overlap. Each round is two polls
        // of one request, which makes the 200 requests checked below.
        for (int i = 0; i < 100; ++i) {
            one.thread.start();
            two.thread.start();
            QVERIFY(one.thread.wait(10000) && two.thread.wait(10000));
            QVERIFY2(one.thread.outcome().failureText.isEmpty(), qPrintable(one.thread.outcome().failureText));
            QVERIFY2(two.thread.outcome().failureText.isEmpty(), qPrintable(two.thread.outcome().failureText));
            QCOMPARE(one.thread.outcome().values.value(QStringLiteral("serialNo")), QStringLiteral("1234"));
            QCOMPARE(two.thread.outcome().values.value(QStringLiteral("serialNo")), QStringLiteral("1235"));
            QCoreApplication::processEvents(); // the runs' ends, so the next start is allowed
        }
        const QJsonObject counters = sim.status().value(QStringLiteral("counters")).toObject();
        // Exactly 200 also rules out silent retries: a poll that failed and was repeated would
        // raise the count even if its values came out right.
        QCOMPARE(counters.value(QStringLiteral("requests")).toInt(), 200);
        QCOMPARE(counters.value(QStringLiteral("answers")).toInt(), 200);
        QCOMPARE(counters.value(QStringLiteral("crcErrors")).toInt(), 0);
        QCOMPARE(counters.value(QStringLiteral("ignored")).toInt(), 0);
        QCOMPARE(lines::connectCount(sim.portPath()), 1); // one connection, kept
    }

    // A gateway that closes the stream while idle: the next poll reconnects
    // and still gets its answer.
    void reconnectsAfterThePeerClosed_data() { sharedLinePollsNeverCollide_data(); }
    void reconnectsAfterThePeerClosed()
    {
        QFETCH(QString, framing);
        const bool mbap = framing == QLatin1String("tcp");
        // Answers one request and returns, upon which the peer closes the connection. Every later
        // poll therefore finds a stream that was closed while idle.
        ScriptedPeer peer([mbap](int fd, const std::atomic<bool> &stop) {
            const auto request = nextRequest(fd, stop);
            if (!request.empty())
                sendAll(fd, goodAnswer(mbap, request));
        });
        for (int i = 0; i < 3; ++i) {
            const std::unique_ptr<Transport> line = openTransport(at(peer.address(framing)), 300ms);
            QCOMPARE(line->readHoldingRegisters(0, 3).size(), std::size_t(3));
            QTRY_COMPARE(peer.accepted.load(), i + 1); // closed after its answer
            // Gives the peer's close time to arrive, since the accepted count rises before the
            // script has even read the request.
            QTest::qWait(20);
        }
        // One connect per round. The count is kept by address and not by Transport object, so it
        // spans the three objects opened here.
        QCOMPARE(lines::connectCount(peer.address(framing)), 3);
    }

    // Each fault fails the one request with its class; none hangs.
    void faults_data()
    {
        QTest::addColumn<QString>("framing");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<CommFailure>("expected");
        for (const char *framing : {"tcp", "rtu+tcp"}) {
            QTest::addRow("%s refused", framing) << framing << "refused" << CommFailure::PortUnavailable;
            QTest::addRow("%s unknown host", framing) << framing << "unknown host" << CommFailure::PortUnavailable;
            QTest::addRow("%s never answers", framing) << framing << "silent" << CommFailure::NoAnswer;
            QTest::addRow("%s garbage", framing) << framing << "garbage" << CommFailure::BadFrame;
            // As on the serial line: the rest of the reply never came.
            QTest::addRow("%s cut half-way", framing) << framing << "cut" << CommFailure::NoAnswer;
            QTest::addRow("%s corrupt answer", framing) << framing << "corrupt" << CommFailure::BadFrame;
            QTest::addRow("%s exception", framing) << framing << "exception" << CommFailure::ExceptionAnswer;
        }
    }
    // Produces the fault in one of four ways: a port without a listener, a name that does not
    // resolve, a scripted peer, or a command to the simulator. All of them then go through the
    // same read and the same checks.
    void faults()
    {
        QFETCH(QString, framing);
        QFETCH(QString, fault);
        QFETCH(CommFailure, expected);
        const bool mbap = framing == QLatin1String("tcp");
        std::unique_ptr<ScriptedPeer> peer;
        std::unique_ptr<SimHarness> sim;
        QString port;
        if (fault == QLatin1String("refused")) {
            port = scheme(framing) + QStringLiteral("127.0.0.1:%1").arg(closedPort());
        } else if (fault == QLatin1String("unknown host")) {
            // The top-level domain .invalid is reserved and never resolves.
            port = scheme(framing) + QStringLiteral("no-such-gateway.invalid:502");
        } else if (fault == QLatin1String("garbage") || fault == QLatin1String("cut")) {
            const bool cut = fault == QLatin1String("cut");
            peer = std::make_unique<ScriptedPeer>([mbap, cut](int fd, const std::atomic<bool> &stop) {
                for (auto request = nextRequest(fd, stop); !request.empty(); request = nextRequest(fd, stop)) {
                    std::vector<std::uint8_t> answer = goodAnswer(mbap, request);
                    // A read of 90 registers is answered with 185 bytes as RTU, of which 92 are
                    // sent. The script then waits for another request and keeps the connection
                    // open, so the reader runs into its time-out instead of seeing a close.
                    if (cut)
                        answer.resize(answer.size() / 2);
                    else
                        answer = mbap ? std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x03, 0x55, 0xAA, 0x55}
                                      : std::vector<std::uint8_t>{0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
                    sendAll(fd, answer);
                }
            });
            port = peer->address(framing);
        } else {
            SimOptions o;
            o.listen = scheme(framing) + QStringLiteral("127.0.0.1:0");
            sim = std::make_unique<SimHarness>(o);
            QVERIFY2(sim->start(), qPrintable(sim->errorText()));
            // The corrupt command serves both framings: tcp frames carry no CRC, yet the row
            // expects BadFrame there as well.
            const QString command = fault == QLatin1String("silent")    ? QStringLiteral("silent on")
                                    : fault == QLatin1String("corrupt") ? QStringLiteral("crc-corrupt on")
                                                                        : QStringLiteral("exception 2");
            QCOMPARE(sim->command(command), QStringLiteral("OK"));
            port = sim->portPath();
        }
        try {
            // Opening is inside the try block together with the read, so the test accepts the
            // error from whichever of the two raises it.
            const std::unique_ptr<Transport> line = openTransport(at(port), 300ms);
            line->readHoldingRegisters(0, 90);
            QFAIL("the read went through");
        } catch (const CommError &e) {
            QCOMPARE(e.failure(), expected);
            if (fault == QLatin1String("unknown host"))
                QVERIFY2(e.message().contains(QLatin1String("unknown host")), qPrintable(e.message()));
            // Whatever the fault, the message must name the address, so that a user with several
            // gateways can tell which one failed.
            QVERIFY2(e.message().contains(port), qPrintable(e.message()));
        }
        // Only the simulator's faults can be switched off again. The commands cover all three,
        // whichever row ran, and the read goes to the same address as the failed one.
        if (sim) {
            // The line recovers once the fault is off.
            sim->command(QStringLiteral("silent off"));
            sim->command(QStringLiteral("crc-corrupt off"));
            sim->command(QStringLiteral("exception off"));
            const std::unique_ptr<Transport> line = openTransport(at(port), 300ms);
            QCOMPARE(line->readHoldingRegisters(0, 3).size(), std::size_t(3));
        }
    }

    // A bad answer on the poll worker: that poll fails, one error line.
    void badAnswerIsLoggedOnce()
    {
        SimOptions o;
        o.listen = QStringLiteral("rtu+tcp://127.0.0.1:0");
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QCOMPARE(sim.command(QStringLiteral("crc-corrupt on")), QStringLiteral("OK"));
        Worker w(QStringLiteral("A"), sim.portPath());
        QVERIFY(w.runOnce());
        QVERIFY(w.thread.outcome().failureText.contains(QLatin1String("CRC")));
        const QStringList lines = w.errorLines();
        // Exactly one entry, so the failure must not be logged a second time on its way up through
        // the layers.
        QCOMPARE(lines.filter(QLatin1String("CRC")).size(), 1);
        QCOMPARE(sim.command(QStringLiteral("crc-corrupt off")), QStringLiteral("OK"));
        // Delivers the end of the first run, without which the worker may not be started again.
        QCoreApplication::processEvents();
        QVERIFY(w.runOnce());
        QVERIFY2(w.thread.outcome().failureText.isEmpty(), qPrintable(w.thread.outcome().failureText));
    }

    // A reset in the middle of a batch: the pairs before it went through,
    // the batch fails as a no-answer, and the next batch reconnects.
    void resetInTheMiddleOfABatch_data() { sharedLinePollsNeverCollide_data(); }
    void resetInTheMiddleOfABatch()
    {
        QFETCH(QString, framing);
        const bool mbap = framing == QLatin1String("tcp");
        // Declared before peer, so it outlives the peer's thread, which counts connections through
        // the captured reference.
        std::atomic<int> connection{0};
        ScriptedPeer peer([mbap, &connection](int fd, const std::atomic<bool> &stop) {
            const bool first = connection++ == 0;
            int answered = 0;
            for (auto request = nextRequest(fd, stop); !request.empty(); request = nextRequest(fd, stop)) {
                // On the first connection one write is answered and the second request meets the
                // reset, which leaves one pair written. Later connections answer everything.
                if (first && answered == 1) {
                    resetConnection(fd);
                    return;
                }
                sendAll(fd, goodAnswer(mbap, request));
                ++answered;
            }
        });
        Worker w(QStringLiteral("B"), peer.address(framing));
        w.thread.writeArray = {{QStringLiteral("sensitivity"), 1.5}, {QStringLiteral("NODE_ID"), 1},
                               {QStringLiteral("update"), 1}};
        w.thread.writeFlag = true;
        QVERIFY(w.runOnce());
        QVERIFY(w.thread.outcome().errorFlag);
        QCOMPARE(w.thread.outcome().writtenPairs, 1);
        QCOMPARE(w.thread.outcome().detailedResponse, commThread::kWriteFailed);
        QVERIFY2(w.thread.outcome().failureText.contains(QLatin1String("No communication")), qPrintable(w.thread.outcome().failureText));
        QCoreApplication::processEvents();
        // The batch is not set up again: this run carries the one that failed, over a new
        // connection, and ends with all three pairs counted.
        QVERIFY(w.runOnce());
        QVERIFY2(!w.thread.outcome().errorFlag, qPrintable(w.thread.outcome().failureText));
        QCOMPARE(w.thread.outcome().writtenPairs, 3);
    }
};

// Creates a QCoreApplication, which processEvents and the waiting macros need, without asking for
// a display.
QTEST_GUILESS_MAIN(TestNetTransport)
#include "tst_nettransport.moc"
